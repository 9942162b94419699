#pragma once
// Typed resources carried by an executable: an archive appended to the end of the
// file (format in docs/resources.md). RCDATA entries are found by integer id or by
// a name compared without case; string-table entries by integer id.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform {

enum class ResourceType : uint16_t
{
    String = 6,  // string-table entry: UTF-16LE text, no terminator
    RcData = 10, // raw bytes
    Font = 8,    // a font file
};

// An entry is named either by an integer id or by a text name.
using ResourceName = std::variant<uint32_t, std::u16string>;

struct ResourceEntry
{
    ResourceType type = ResourceType::RcData;
    ResourceName name = uint32_t{0};
    std::vector<uint8_t> data;
};

// Compares two resource names: ids by value, text names without case (ASCII and
// Latin letters as the platform folds them). An id never equals a text name.
bool sameResourceName(const ResourceName& a, const ResourceName& b);

// The archive as a list of entries. Reading never fails: a file without a valid
// archive has no entries. Writing replaces whatever archive the file had.
class ResourceArchive
{
public:
    ResourceArchive() = default;

    // Reads the archive at the end of `file`; an absent or malformed archive gives
    // an empty list. `payloadSize` receives the length of the file before it.
    static ResourceArchive read(const std::filesystem::path& file, uint64_t* payloadSize = nullptr);
    // Parses an archive from bytes that end with it (a whole file or just the archive).
    static ResourceArchive parse(const std::vector<uint8_t>& bytes, uint64_t* payloadSize = nullptr);

    // Serialises the entries as an archive to append to a payload.
    std::vector<uint8_t> serialise() const;
    // Rewrites `file` as its payload followed by this archive, keeping its mode.
    void writeTo(const std::filesystem::path& file) const;

    const ResourceEntry* find(ResourceType type, const ResourceName& name) const;
    // Adds the entry, replacing one of the same type and name.
    void put(ResourceEntry entry);
    bool remove(ResourceType type, const ResourceName& name);

    const std::vector<ResourceEntry>& entries() const { return entries_; }

private:
    std::vector<ResourceEntry> entries_;
};

// The resources of the running program. By default they are read once from the
// running executable's own file; tests point them at another file.
class Resources
{
public:
    static const ResourceArchive& self();
    // Reads resources from `file` from now on (an empty path: the executable again).
    static void setSource(const std::filesystem::path& file);
    static std::filesystem::path executablePath();

    static std::optional<std::vector<uint8_t>> rcdata(uint32_t id);
    static std::optional<std::vector<uint8_t>> rcdata(std::u16string_view name);
    static std::optional<std::u16string> string(uint32_t id);
};

std::u16string utf16FromLe(const std::vector<uint8_t>& bytes);
std::vector<uint8_t> utf16ToLe(std::u16string_view text);

} // namespace platform
