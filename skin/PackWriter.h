#pragma once
// Builds image packs in the format TPngPack reads (see PackFormat.h).

#include <cstdint>
#include <filesystem>
#include <vector>

namespace skin {

struct PackImage
{
    int32_t id = 0;
    std::vector<uint8_t> png; // one complete PNG datastream
};

// The scrambled, sealed pack of `images`, stored in the given order. When several
// images share an identifier, the reader finds the one given last. Throws SkinError
// for an empty list, data that is not exactly one PNG datastream, or a payload
// beyond 32-bit offsets.
std::vector<uint8_t> writePngPack(const std::vector<PackImage>& images);

// Reads a PNG file for writePngPack.
PackImage readPackImage(int32_t id, const std::filesystem::path& file);

} // namespace skin
