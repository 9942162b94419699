/*
 * Puts a parameter into a status text and extracts it again from a shown line, matching around the
 * text's first "%s".
 */
#include "engine/StatusText.h"

namespace {

constexpr std::u16string_view placeholder = u"%s";

} // namespace

std::u16string withParameter(std::u16string_view text, std::u16string_view parameter)
{
    std::u16string line(text);
    // Only the first "%s" is replaced: "Copying %s" with "a.dat" gives "Copying a.dat"; a text
    // without one, such as "Done: ", gives "Done: a.dat".
    const auto at = line.find(placeholder);
    if (at == std::u16string::npos) {
        return line.append(parameter);
    }
    return line.replace(at, placeholder.size(), parameter);
}

std::u16string recoverParameter(std::u16string_view text, std::u16string_view line)
{
    if (line.starts_with(text)) {
        return std::u16string(line.substr(text.size()));
    }
    const auto at = text.find(placeholder);
    if (at != std::u16string_view::npos) {
        const auto prefix = text.substr(0, at);
        const auto suffix = text.substr(at + placeholder.size());
        // E.g. text "Got %s files" and line "Got 12 files" give prefix "Got ", suffix " files" and
        // result "12"; the size check stops prefix and suffix from overlapping.
        if (line.size() >= prefix.size() + suffix.size() && line.starts_with(prefix) && line.ends_with(suffix)) {
            return std::u16string(line.substr(prefix.size(), line.size() - prefix.size() - suffix.size()));
        }
    }
    return std::u16string(line);
}
