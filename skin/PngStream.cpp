/*
 * Measures a PNG datastream by walking its chunks. After the 8-byte signature, each chunk is a
 * 4-byte big-endian length, a 4-byte type, the data and a 4-byte CRC, and the walk ends just past
 * IEND. The first chunk must be a 13-byte IHDR, which fills the optional header; CRCs are not
 * checked.
 */
#include "skin/PngStream.h"

#include "skin/SkinError.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace skin {

namespace {

constexpr std::array<uint8_t, 8> signature{137, 80, 78, 71, 13, 10, 26, 10};
// Chunk lengths are limited to 2^31 - 1 by the format.
constexpr uint32_t maxChunkLength = 0x7fffffffu;

uint32_t bigEndian32(const uint8_t* p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

[[noreturn]] void invalid(const char* why)
{
    throw SkinError(std::string("Invalid PNG image: ") + why);
}

} // namespace

std::size_t pngDatastreamLength(std::span<const uint8_t> bytes, PngHeader* header)
{
    if (bytes.size() < signature.size() || !std::equal(signature.begin(), signature.end(), bytes.begin())) {
        invalid("no PNG signature");
    }
    std::size_t pos = signature.size();
    bool first = true;
    for (;;) {
        // length, type, data, CRC
        if (bytes.size() - pos < 12) {
            invalid("truncated chunk");
        }
        const uint32_t length = bigEndian32(&bytes[pos]);
        // Compared against the remaining bytes so that a large length cannot wrap pos; the check
        // above keeps that subtraction nonnegative.
        if (length > maxChunkLength || bytes.size() - pos - 12 < length) {
            invalid("truncated chunk");
        }
        const uint8_t* type = &bytes[pos + 4];
        if (first) {
            if (std::memcmp(type, "IHDR", 4) != 0 || length != 13) {
                invalid("no header chunk");
            }
            if (header) {
                const uint8_t* data = &bytes[pos + 8];
                *header = {bigEndian32(data), bigEndian32(data + 4), data[8], data[9]};
            }
            first = false;
        }
        // Example: a signature, an IHDR and an empty IEND give 8 + 25 + 12 = 45.
        pos += 12 + std::size_t{length};
        if (std::memcmp(type, "IEND", 4) == 0) {
            return pos;
        }
    }
}

} // namespace skin
