/*
 * Loads the image pack from a resource, checks it against its digest and walks its table of
 * records, then decodes single images on request. Each load clears the old content first. Every
 * failure while loading ends the process, while GetImage reports its problems with exceptions.
 */
#include "skin/TPngPack.h"

#include "skin/PackFormat.h"
#include "skin/SkinError.h"

#include "platform/Host.h"
#include "platform/Resources.h"

#include <algorithm>

TPngPack::TPngPack(uint32_t id)
{
    LoadFromResource(id);
}

TPngPack::TPngPack(std::u16string_view name)
{
    LoadFromResource(name);
}

void TPngPack::LoadFromResource(uint32_t id)
{
    Stream.clear();
    Entries.clear();
    load(platform::Resources::rcdata(id));
}

void TPngPack::LoadFromResource(std::u16string_view name)
{
    Stream.clear();
    Entries.clear();
    load(platform::Resources::rcdata(name));
}

void TPngPack::load(std::optional<std::vector<uint8_t>> resource)
{
    using skin::digestSize;
    if (!resource || resource->size() < digestSize) {
        platform::exitProcess(1);
    }
    std::vector<uint8_t>& bytes = *resource;
    skin::Digest stored;
    // The digest is the resource's last digestSize bytes. It is split off before the rest is
    // unscrambled and hashed.
    std::copy(bytes.end() - digestSize, bytes.end(), stored.begin());
    bytes.resize(bytes.size() - digestSize);
    skin::scramble(bytes, stored);
    if (skin::sha1(bytes) != stored) {
        platform::exitProcess(1);
    }
    Stream = std::move(bytes);
    // A table that cannot be walked is as unusable as a damaged pack.
    if (!readTable()) {
        Stream.clear();
        Entries.clear();
        platform::exitProcess(1);
    }
}

// Reads the table backwards from the last record through the record with Offset 0.
bool TPngPack::readTable()
{
    using skin::entrySize;
    std::size_t end = Stream.size();
    for (;;) {
        // Running out of bytes before a record with Offset 0 means the table has no start.
        if (end < entrySize) {
            return false;
        }
        const uint8_t* record = Stream.data() + end - entrySize;
        const TEntry entry{
            static_cast<int32_t>(skin::readLe32(record)), skin::readLe32(record + 4), skin::readLe32(record + 8)};
        // Records are kept in the order read, last first. With duplicate identifiers, GetImage
        // therefore finds the record stored later.
        Entries.push_back(entry);
        if (entry.Offset == 0) {
            return true;
        }
        end -= entrySize;
    }
}

void TPngPack::GetImage(int32_t id, TPngImage& image) const
{
    const auto found = std::find_if(Entries.begin(), Entries.end(), [id](const TEntry& e) { return e.Id == id; });
    if (found == Entries.end()) {
        throw SkinError("No such image!");
    }
    // An offset at or past the end leaves no bytes, which no PNG decoder accepts.
    const std::size_t offset = std::min<std::size_t>(found->Offset, Stream.size());
    TPngImage loaded;
    loaded.LoadFromStream(std::span(Stream).subspan(offset));
    image = std::move(loaded);
}
