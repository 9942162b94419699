/*
 * Turns a string-table source file into String resource entries. readStringTable splits each kept
 * line at its first tab and parses the id before it. The rest goes through unescape, then
 * utf8ToUtf16 and utf16ToLe, so each entry's data holds the text as UTF-16 bytes.
 */
#include "StringTable.h"

#include "platform/Text.h"

#include <charconv>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

std::string unescape(const std::string& text, int lineNumber)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out.push_back(text[i]);
            continue;
        }
        // A backslash at the end of the text reads as '\0' and falls to the unknown-escape error,
        // so "abc\" is refused.
        const char next = i + 1 < text.size() ? text[++i] : '\0';
        if (next == 'n')
            out.push_back('\n');
        else if (next == '\\')
            out.push_back('\\');
        else
            throw std::runtime_error("line " + std::to_string(lineNumber) + ": unknown escape");
    }
    return out;
}

} // namespace

std::vector<platform::ResourceEntry> readStringTable(const std::filesystem::path& source)
{
    std::ifstream in(source);
    if (!in)
        throw std::runtime_error("cannot read " + source.string());
    std::vector<platform::ResourceEntry> entries;
    std::string line;
    for (int lineNumber = 1; std::getline(in, line); ++lineNumber) {
        if (line.empty() || line[0] == '#')
            continue;
        const auto tab = line.find('\t');
        uint32_t id = 0;
        // With no tab the range is empty and from_chars fails. The id must also fill all of the
        // text before the tab, so "12x<TAB>Hi" and " 12<TAB>Hi" are refused.
        const auto [end, ec] = std::from_chars(line.data(), line.data() + (tab == std::string::npos ? 0 : tab), id);
        if (tab == std::string::npos || ec != std::errc{} || end != line.data() + tab)
            throw std::runtime_error("line " + std::to_string(lineNumber) + ": expected ID<TAB>TEXT");
        // Only the first tab splits; later tabs stay in the text.
        const auto text = platform::utf8ToUtf16(unescape(line.substr(tab + 1), lineNumber));
        entries.push_back({platform::ResourceType::String, id, platform::utf16ToLe(text)});
    }
    return entries;
}
