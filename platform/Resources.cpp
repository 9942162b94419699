/*
 * Reads, edits and writes an archive of typed resources appended to the end of a file, and serves
 * the running program's own resources from a cached copy. Writer and serialise lay out the entry
 * data, then a directory, then a 24-byte trailer. Reader and parse walk that layout back from the
 * end, and any out-of-range field rejects the whole archive. read loads only the trailer and the
 * archive from disk, writeTo swaps the archive that follows the payload, and Resources::self
 * parses its source once under a mutex until setSource clears the cache.
 */
#include "platform/Resources.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <mutex>
#include <stdexcept>

namespace platform {

namespace {

constexpr char kMagic[8] = {'L', 'R', 'E', 'S', 'A', 'R', 'C', '1'};
// Trailer layout: directory offset (u64 LE) at byte 0, archive size including the trailer (u64 LE)
// at byte 8, magic at byte 16.
constexpr uint64_t kTrailerSize = 24;

class Writer
{
public:
    void u8(uint8_t v) { bytes.push_back(v); }
    void u16(uint16_t v) { le(v, 2); }
    void u32(uint32_t v) { le(v, 4); }
    void u64(uint64_t v) { le(v, 8); }
    void raw(const void* p, size_t n)
    {
        auto b = static_cast<const uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n);
    }
    std::vector<uint8_t> bytes;

private:
    // Emits the low n bytes of v, least significant first: u16(0x1234) pushes 0x34 then 0x12.
    void le(uint64_t v, int n)
    {
        for (int i = 0; i < n; ++i)
            bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
};

// Reads little-endian fields from a bounded range; any read past its end marks the
// reader as failed and yields zeros.
class Reader
{
public:
    Reader(const uint8_t* p, uint64_t n) : p_(p), n_(n) { }
    // Advances first and then assembles the bytes just passed, so a failed take returns 0 without
    // reading memory.
    uint64_t le(int width)
    {
        if (!take(width))
            return 0;
        uint64_t v = 0;
        for (int i = 0; i < width; ++i)
            v |= uint64_t{p_[pos_ - width + i]} << (8 * i);
        return v;
    }
    bool take(uint64_t n)
    {
        // Written as n > n_ - pos_ so a huge n cannot wrap; pos_ never exceeds n_. Failure is
        // sticky: once set, every later take fails.
        if (failed || n > n_ - pos_) {
            failed = true;
            return false;
        }
        pos_ += n;
        return true;
    }
    const uint8_t* at() const { return p_ + pos_; }
    bool failed = false;

private:
    const uint8_t* p_;
    uint64_t n_;
    uint64_t pos_ = 0;
};

// The Reader is bounded to exactly width bytes, so this just reads width bytes at p; the caller
// must ensure they exist.
uint64_t readLe(const uint8_t* p, int width)
{
    Reader r(p, width);
    return r.le(width);
}

} // namespace

bool sameResourceName(const ResourceName& a, const ResourceName& b)
{
    if (a.index() != b.index())
        return false;
    if (a.index() == 0)
        return std::get<0>(a) == std::get<0>(b);
    const auto& x = std::get<1>(a);
    const auto& y = std::get<1>(b);
    UErrorCode status = U_ZERO_ERROR;
    // ICU default case folding; a failing status makes the names compare unequal.
    return u_strCaseCompare(x.data(), static_cast<int32_t>(x.size()), y.data(), static_cast<int32_t>(y.size()),
               U_FOLD_CASE_DEFAULT, &status)
        == 0
        && U_SUCCESS(status);
}

ResourceArchive ResourceArchive::parse(const std::vector<uint8_t>& bytes, uint64_t* payloadSize)
{
    ResourceArchive archive;
    const uint64_t total = bytes.size();
    // Until an archive is accepted, the whole input counts as payload.
    if (payloadSize)
        *payloadSize = total;
    if (total < kTrailerSize)
        return archive;
    const uint8_t* trailer = bytes.data() + total - kTrailerSize;
    if (std::memcmp(trailer + 16, kMagic, sizeof kMagic) != 0)
        return archive;
    const uint64_t directoryOffset = readLe(trailer, 8);
    const uint64_t archiveSize = readLe(trailer + 8, 8);
    // Rejects a size too small for a trailer or larger than the input, and a directory that would
    // start inside the trailer.
    if (archiveSize < kTrailerSize || archiveSize > total || directoryOffset > archiveSize - kTrailerSize)
        return archive;

    // Offsets in the archive are relative to its first byte, archiveSize bytes before the end of
    // the input.
    const uint8_t* base = bytes.data() + (total - archiveSize);
    const uint64_t dataEnd = directoryOffset;
    Reader dir(base + directoryOffset, archiveSize - kTrailerSize - directoryOffset);
    // Directory: u32 entry count, then for each entry a u16 type, a u8 name kind, the name, a u64
    // data offset and a u64 data size.
    const uint64_t count = dir.le(4);
    std::vector<ResourceEntry> entries;
    // A count larger than the directory can hold ends with dir failing, not with an overrun.
    for (uint64_t i = 0; i < count && !dir.failed; ++i) {
        ResourceEntry e;
        e.type = static_cast<ResourceType>(dir.le(2));
        const auto kind = dir.le(1);
        // Kind 0 carries a u32 id; any other kind carries a u16 length in UTF-16 units followed by
        // that many little-endian units.
        if (kind == 0) {
            e.name = static_cast<uint32_t>(dir.le(4));
        } else {
            const auto units = dir.le(2);
            const uint8_t* text = dir.at();
            if (!dir.take(units * 2))
                break;
            std::u16string name(units, u'\0');
            for (uint64_t k = 0; k < units; ++k)
                name[k] = static_cast<char16_t>(readLe(text + 2 * k, 2));
            e.name = std::move(name);
        }
        const uint64_t offset = dir.le(8);
        const uint64_t size = dir.le(8);
        // One bad entry discards every entry. Entry data must end by the directory start, and size
        // > dataEnd - offset is the wrap-free form of offset + size > dataEnd.
        if (dir.failed || offset > dataEnd || size > dataEnd - offset)
            return ResourceArchive{};
        e.data.assign(base + offset, base + offset + size);
        entries.push_back(std::move(e));
    }
    if (dir.failed)
        return ResourceArchive{};
    archive.entries_ = std::move(entries);
    // Only a fully parsed archive moves the payload boundary back to its start.
    if (payloadSize)
        *payloadSize = total - archiveSize;
    return archive;
}

ResourceArchive ResourceArchive::read(const std::filesystem::path& file, uint64_t* payloadSize)
{
    // Only the archive at the file's end is read: the program before it is large,
    // and the launcher reads its own executable at every start.
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (payloadSize)
        *payloadSize = 0;
    if (!in)
        return {};
    // The file is opened at its end, so tellg gives its length; an error (-1) is clamped to 0.
    const auto end = static_cast<uint64_t>(std::max<std::streamoff>(0, in.tellg()));
    auto readRange = [&](uint64_t from, uint64_t size) {
        std::vector<uint8_t> bytes(size);
        in.seekg(static_cast<std::streamoff>(from));
        in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
        // A short read shrinks the result to what was read, so the size checks after each call see
        // it.
        bytes.resize(static_cast<size_t>(std::max<std::streamsize>(0, in.gcount())));
        return bytes;
    };
    uint64_t archiveSize = 0;
    if (end >= kTrailerSize) {
        const auto trailer = readRange(end - kTrailerSize, kTrailerSize);
        if (trailer.size() == kTrailerSize && std::memcmp(trailer.data() + 16, kMagic, sizeof kMagic) == 0)
            archiveSize = readLe(trailer.data() + 8, 8);
    }
    if (archiveSize < kTrailerSize || archiveSize > end) {
        if (payloadSize)
            *payloadSize = end; // no archive: the whole file is the program
        return {};
    }
    const uint64_t start = end - archiveSize;
    // parse sees the archive alone, so it reports 0 on success or the archive's length on
    // rejection. Adding start then gives the payload length: with a 56-byte archive at the end of
    // a 1000-byte file, the result is 944, or 1000 if the archive is rejected.
    auto archive = parse(readRange(start, archiveSize), payloadSize);
    if (payloadSize)
        *payloadSize += start;
    return archive;
}

std::vector<uint8_t> ResourceArchive::serialise() const
{
    // The data blocks come first, so each entry's offset is the buffer length just before its
    // bytes.
    Writer data;
    std::vector<uint64_t> offsets;
    for (const auto& e : entries_) {
        offsets.push_back(data.bytes.size());
        data.raw(e.data.data(), e.data.size());
    }
    // Example: one id-named entry with 5 data bytes gives directoryOffset 5, a 27-byte directory
    // (4 + 2 + 1 + 4 + 8 + 8) and archiveSize 5 + 27 + 24 = 56.
    const uint64_t directoryOffset = data.bytes.size();
    data.u32(static_cast<uint32_t>(entries_.size()));
    for (size_t i = 0; i < entries_.size(); ++i) {
        const auto& e = entries_[i];
        data.u16(static_cast<uint16_t>(e.type));
        if (e.name.index() == 0) {
            data.u8(0);
            data.u32(std::get<0>(e.name));
        } else {
            const auto& name = std::get<1>(e.name);
            // The length is stored as a u16, so a longer name throws rather than being written
            // with a wrong length.
            if (name.size() > 0xFFFF)
                throw std::length_error("resource name too long");
            data.u8(1);
            data.u16(static_cast<uint16_t>(name.size()));
            for (char16_t c : name)
                data.u16(c);
        }
        data.u64(offsets[i]);
        data.u64(e.data.size());
    }
    const uint64_t archiveSize = data.bytes.size() + kTrailerSize;
    data.u64(directoryOffset);
    data.u64(archiveSize);
    data.raw(kMagic, sizeof kMagic);
    return data.bytes;
}

void ResourceArchive::writeTo(const std::filesystem::path& file) const
{
    uint64_t payload = 0;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + file.string());
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    // Only the payload length is wanted. A file without a valid archive keeps all its bytes; a
    // file with one loses it before the new archive is appended.
    parse(bytes, &payload);
    bytes.resize(payload);
    const auto archive = serialise();
    bytes.insert(bytes.end(), archive.begin(), archive.end());

    // Write beside the file and rename over it, so that a failure never leaves a
    // half-written executable, and the file keeps its permissions.
    auto temp = file;
    temp += ".tmp-resources";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // flush reports failure if the open or the write failed, since both set the stream's error
        // state.
        if (!out.flush())
            throw std::runtime_error("cannot write " + temp.string());
    }
    std::error_code ec;
    // Copies the original file's mode; an error here stays in ec and the rename still happens.
    std::filesystem::permissions(temp, std::filesystem::status(file).permissions(), ec);
    // This overload throws filesystem_error on failure, leaving the temporary file in place.
    std::filesystem::rename(temp, file);
}

const ResourceEntry* ResourceArchive::find(ResourceType type, const ResourceName& name) const
{
    // Linear scan; the first entry with the same type and an equal name wins, as in put and
    // remove.
    for (const auto& e : entries_)
        if (e.type == type && sameResourceName(e.name, name))
            return &e;
    return nullptr;
}

void ResourceArchive::put(ResourceEntry entry)
{
    for (auto& e : entries_)
        if (e.type == entry.type && sameResourceName(e.name, entry.name)) {
            e = std::move(entry);
            return;
        }
    entries_.push_back(std::move(entry));
}

bool ResourceArchive::remove(ResourceType type, const ResourceName& name)
{
    auto it = std::find_if(entries_.begin(), entries_.end(),
        [&](const ResourceEntry& e) { return e.type == type && sameResourceName(e.name, name); });
    if (it == entries_.end())
        return false;
    entries_.erase(it);
    return true;
}

namespace {

// Guards sourcePath and cached together; self and setSource both take it.
std::mutex sourceMutex;
std::filesystem::path sourcePath;
std::optional<ResourceArchive> cached;

} // namespace

std::filesystem::path Resources::executablePath()
{
    std::error_code ec;
    // Linux-specific. On failure the empty path cannot be opened, so self() yields an empty
    // archive.
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path{} : p;
}

const ResourceArchive& Resources::self()
{
    std::lock_guard lock(sourceMutex);
    // Loaded once per source; later calls return the same object without reading the file.
    if (!cached)
        cached = ResourceArchive::read(sourcePath.empty() ? executablePath() : sourcePath);
    return *cached;
}

void Resources::setSource(const std::filesystem::path& file)
{
    std::lock_guard lock(sourceMutex);
    sourcePath = file;
    cached.reset();
}

std::optional<std::vector<uint8_t>> Resources::rcdata(uint32_t id)
{
    if (auto e = self().find(ResourceType::RcData, id))
        return e->data;
    return std::nullopt;
}

std::optional<std::vector<uint8_t>> Resources::rcdata(std::u16string_view name)
{
    // Wrapping the view in u16string selects the text alternative, so the name is compared without
    // case.
    if (auto e = self().find(ResourceType::RcData, std::u16string(name)))
        return e->data;
    return std::nullopt;
}

std::optional<std::u16string> Resources::string(uint32_t id)
{
    if (auto e = self().find(ResourceType::String, id))
        return utf16FromLe(e->data);
    return std::nullopt;
}

std::u16string utf16FromLe(const std::vector<uint8_t>& bytes)
{
    // An odd trailing byte is dropped: 5 bytes give 2 units.
    std::u16string text(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return text;
}

std::vector<uint8_t> utf16ToLe(std::u16string_view text)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() * 2);
    for (char16_t c : text) {
        bytes.push_back(static_cast<uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    return bytes;
}

} // namespace platform
