#include "engine/Manifest.h"

#include "engine/Collation.h"
#include "engine/Error.h"
#include "engine/FileUtils.h"
#include "platform/Host.h"
#include "platform/Text.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Lines end in CR, LF or CR LF; each is written back followed by one LF.
std::string joinLines(std::string_view text)
{
    // Without a CR every line already ends in one LF, but perhaps the last.
    if (text.find('\r') == std::string_view::npos) {
        std::string joined(text);
        if (!joined.empty() && joined.back() != '\n')
            joined.push_back('\n');
        return joined;
    }
    std::string joined;
    joined.reserve(text.size() + 1);
    size_t i = 0;
    while (i < text.size()) {
        const size_t end = text.find_first_of("\r\n", i);
        if (end == std::string_view::npos) {
            joined.append(text.substr(i));
            joined.push_back('\n');
            break;
        }
        joined.append(text.substr(i, end - i));
        joined.push_back('\n');
        i = end + 1;
        if (text[end] == '\r' && i < text.size() && text[i] == '\n')
            ++i;
    }
    return joined;
}

bool containsTimestampElement(const pugi::xml_node& root)
{
    return static_cast<bool>(
        root.find_node([](const pugi::xml_node& n) { return std::strcmp(n.name(), "timestamp") == 0; }));
}

void xmlError(std::u16string_view text)
{
    platform::messageBox(text, u"Error in XML file!", platform::MessageIcon::Error);
}

// The attribute holds the double's bit pattern as 1 to 16 hexadecimal digits.
double parseTimestamp(const char* value)
{
    const std::string_view text(value);
    uint64_t bits = 0;
    bool valid = !text.empty();
    for (char c : text) {
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0 || (bits >> 60) != 0) {
            valid = false;
            break;
        }
        bits = bits << 4 | static_cast<uint64_t>(digit);
    }
    if (!valid)
        throw LauncherError("'0x" + std::string(text) + "' is not a valid integer value");
    double result;
    std::memcpy(&result, &bits, sizeof result);
    return result;
}

std::u16string checkedPath(const char* value)
{
    std::u16string path = fromUtf8(value);
    if (!isSafeRelativePath(path))
        throw LauncherError("Invalid path: " + platform::utf16ToUtf8(path));
    return path;
}

struct Parsed
{
    File file;
    std::string key;
};

// Entries are sorted by their collation keys once, then handed to the set in order,
// so that the set's own comparisons run only at the insertion points. The stable
// sort keeps document order among equal keys: the first one stays. It moves the
// entries' numbers rather than the entries.
void fillSet(FileSet& set, std::vector<Parsed>& entries)
{
    std::vector<uint32_t> order(entries.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<uint32_t>(i);
    std::stable_sort(
        order.begin(), order.end(), [&entries](uint32_t a, uint32_t b) { return entries[a].key < entries[b].key; });
    const std::string* previous = nullptr;
    for (const uint32_t i : order) {
        Parsed& e = entries[i];
        if (previous && *previous == e.key)
            continue;
        set.insert(set.end(), std::move(e.file));
        previous = &e.key;
    }
}

void readEntries(pugi::xml_node node, std::vector<Parsed>& entries)
{
    for (; node; node = node.next_sibling()) {
        std::u16string path = checkedPath(node.attribute("path").value());
        const auto stamp = node.attribute("timestamp");
        const double timestamp = stamp ? parseTimestamp(stamp.value()) : 0.0;
        File entry(std::strcmp(node.name(), "critical") == 0, static_cast<bool>(node.attribute("once")),
            std::move(path), node.attribute("hash").value(), node.attribute("size").as_llong(0), timestamp);
        std::string key = pathSortKey(entry.path);
        entries.push_back({std::move(entry), std::move(key)});
    }
}

} // namespace

bool isSafeRelativePath(std::u16string_view path)
{
    if (path.empty())
        return false;
    if (path.find(u':') != std::u16string_view::npos || path.find(u'\0') != std::u16string_view::npos)
        return false;
    size_t start = 0;
    while (true) {
        const size_t end = path.find_first_of(u"\\/", start);
        const auto part =
            path.substr(start, end == std::u16string_view::npos ? std::u16string_view::npos : end - start);
        if (part.empty() || part == u"..")
            return false;
        if (end == std::u16string_view::npos)
            return true;
        start = end + 1;
    }
}

bool parseManifest(std::string_view manifest, FileSet& set, File& self)
{
    const std::string text = joinLines(manifest);
    pugi::xml_document doc;
    const auto result = doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!result) {
        xmlError(platform::utf8ToUtf16(result.description()));
        return false;
    }
    const pugi::xml_node root = doc.document_element();
    if (!root) {
        xmlError(u"No document element found");
        return false;
    }
    if (containsTimestampElement(doc)) {
        xmlError(u"Invalid XML (contains <timestamp />)!");
        return false;
    }

    pugi::xml_node node = root.first_child();
    if (node && std::strcmp(node.name(), "self") == 0) {
        File launcher;
        launcher.path = checkedPath(node.attribute("path").value());
        parseHash(launcher, node.attribute("hash").value(), true);
        launcher.size = node.attribute("size").as_llong(-1);
        self = std::move(launcher);
        node = node.next_sibling();
    } else {
        self = File();
    }

    set.clear();
    std::vector<Parsed> entries;
    try {
        readEntries(node, entries);
    } catch (...) {
        fillSet(set, entries); // the entries before the failing one stay, as read so far
        throw;
    }
    fillSet(set, entries);
    return true;
}
