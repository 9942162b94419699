#pragma once
// Walks the chunks of a PNG datastream without decoding it.

#include <cstddef>
#include <cstdint>
#include <span>

namespace skin {

struct PngHeader
{
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t bitDepth = 0;
    uint8_t colourType = 0;
};

// The length of the PNG datastream at the start of `bytes`, from its signature
// through its IEND chunk, and its header. Throws SkinError when the signature, the
// header chunk or the chunk framing is broken or runs past the end of `bytes`.
std::size_t pngDatastreamLength(std::span<const uint8_t> bytes, PngHeader* header = nullptr);

} // namespace skin
