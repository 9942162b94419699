/*
 * Builds a pack by checking that each image is exactly one PNG datastream and concatenating the
 * images while recording where each starts. One 12-byte record per image follows, holding the id,
 * the image's byte length in the spare word, and its offset. The SHA-1 of this plain payload is
 * computed, then used to scramble the payload in place, and is appended last.
 */
#include "skin/PackWriter.h"

#include "skin/PackFormat.h"
#include "skin/PngStream.h"
#include "skin/SkinError.h"

#include <fstream>
#include <iterator>
#include <limits>
#include <string>

namespace skin {

namespace {

void checkImage(const PackImage& image)
{
    const std::size_t length = pngDatastreamLength(image.png);
    if (length != image.png.size()) {
        throw SkinError("Image " + std::to_string(image.id) + " has data after its PNG datastream");
    }
}

void appendEntry(std::vector<uint8_t>& payload, int32_t id, uint32_t spare, uint32_t offset)
{
    uint8_t record[entrySize];
    writeLe32(record, static_cast<uint32_t>(id));
    writeLe32(record + 4, spare);
    writeLe32(record + 8, offset);
    payload.insert(payload.end(), record, record + entrySize);
}

} // namespace

std::vector<uint8_t> writePngPack(const std::vector<PackImage>& images)
{
    if (images.empty()) {
        throw SkinError("A pack needs at least one image");
    }
    std::vector<uint8_t> payload;
    std::vector<uint32_t> offsets;
    for (const PackImage& image : images) {
        checkImage(image);
        // Keeps every image offset and the end of the image data within 32 bits; the record table
        // and the digest added later are not counted.
        if (payload.size() + image.png.size() > std::numeric_limits<uint32_t>::max()) {
            throw SkinError("The images do not fit in a pack (4 GiB at most)");
        }
        offsets.push_back(static_cast<uint32_t>(payload.size()));
        payload.insert(payload.end(), image.png.begin(), image.png.end());
    }
    // In image order: the record of the image at byte 0 comes first, as the walk
    // needs, and a later image stands nearer the end, where the reader looks first.
    for (std::size_t i = 0; i < images.size(); ++i) {
        appendEntry(payload, images[i].id, static_cast<uint32_t>(images[i].png.size()), offsets[i]);
    }
    const Digest digest = sha1(payload);
    scramble(payload, digest);
    payload.insert(payload.end(), digest.begin(), digest.end());
    return payload;
}

PackImage readPackImage(int32_t id, const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw SkinError("Cannot open " + file.string());
    }
    // The file's bytes as they are; writePngPack checks that they form one PNG datastream.
    PackImage image{id, {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}};
    return image;
}

} // namespace skin
