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

// Entries are put in path order once, then handed to the set in that order, so
// that the set compares only at its insertion points. Of equal paths the first in
// document order stays.
void fillSet(FileSet& set, std::vector<File>& entries)
{
    std::vector<std::u16string_view> paths;
    paths.reserve(entries.size());
    for (const File& e : entries)
        paths.push_back(e.path);
    for (const uint32_t i : firstsInPathOrder(paths))
        set.insert(set.end(), std::move(entries[i]));
}

// The attributes an entry reads, the first of each name as xml_node::attribute
// finds it, in one pass over the element's attributes.
struct EntryAttributes
{
    pugi::xml_attribute path, hash, size, timestamp, once;

    explicit EntryAttributes(const pugi::xml_node& node)
    {
        for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
            const char* name = a.name();
            pugi::xml_attribute* slot = nullptr;
            switch (name[0]) {
            case 'p': slot = std::strcmp(name, "path") == 0 ? &path : nullptr; break;
            case 'h': slot = std::strcmp(name, "hash") == 0 ? &hash : nullptr; break;
            case 's': slot = std::strcmp(name, "size") == 0 ? &size : nullptr; break;
            case 't': slot = std::strcmp(name, "timestamp") == 0 ? &timestamp : nullptr; break;
            case 'o': slot = std::strcmp(name, "once") == 0 ? &once : nullptr; break;
            default: break;
            }
            if (slot && !*slot)
                *slot = a;
        }
    }
};

void readEntries(pugi::xml_node node, std::vector<File>& entries)
{
    for (; node; node = node.next_sibling()) {
        const EntryAttributes a(node);
        std::u16string path = checkedPath(a.path.value());
        const double timestamp = a.timestamp ? parseTimestamp(a.timestamp.value()) : 0.0;
        entries.emplace_back(std::strcmp(node.name(), "critical") == 0, static_cast<bool>(a.once), std::move(path),
            a.hash.value(), a.size.as_llong(0), timestamp);
    }
}

size_t countSiblings(pugi::xml_node node)
{
    size_t count = 0;
    for (; node; node = node.next_sibling())
        ++count;
    return count;
}

} // namespace

bool isSafeRelativePath(std::u16string_view path)
{
    // No drive or stream colon, no NUL, and each part between separators a name:
    // not empty, not "..".
    size_t partStart = 0;
    for (size_t i = 0; i <= path.size(); ++i) {
        const char16_t c = i < path.size() ? path[i] : u'\\';
        if (c == u':' || c == u'\0')
            return false;
        if (c != u'\\' && c != u'/')
            continue;
        const size_t length = i - partStart;
        if (length == 0 || (length == 2 && path[partStart] == u'.' && path[partStart + 1] == u'.'))
            return false;
        partStart = i + 1;
    }
    return true;
}

bool parseManifest(std::string_view manifest, FileSet& set, File& self)
{
    std::string text = joinLines(manifest);
    pugi::xml_document doc; // parses `text` where it stands, so that it must outlive the document
    const auto result = doc.load_buffer_inplace(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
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
    std::vector<File> entries;
    entries.reserve(countSiblings(node));
    try {
        readEntries(node, entries);
    } catch (...) {
        fillSet(set, entries); // the entries before the failing one stay, as read so far
        throw;
    }
    fillSet(set, entries);
    return true;
}
