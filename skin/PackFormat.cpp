#include "skin/PackFormat.h"

#include "skin/SkinError.h"

#include <openssl/evp.h>

#include <array>
#include <tuple>

namespace skin {

Digest sha1(std::span<const uint8_t> bytes)
{
    Digest digest{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha1(), nullptr) != 1
        || length != digest.size()) {
        throw SkinError("SHA-1 digest failed");
    }
    return digest;
}

void scramble(std::span<uint8_t> payload, const Digest& digest)
{
    // The digest repeated to a whole number of vector widths, so that the loop over
    // each stretch needs no division and the compiler can vectorise it; the pack is
    // unscrambled on every start.
    constexpr std::size_t stretch = 16 * std::tuple_size_v<Digest>;
    std::array<uint8_t, stretch> key;
    for (std::size_t i = 0; i < stretch; ++i) {
        key[i] = digest[i % digest.size()];
    }
    std::size_t at = 0;
    for (; payload.size() - at >= stretch; at += stretch) {
        uint8_t* p = payload.data() + at;
        for (std::size_t i = 0; i < stretch; ++i) {
            p[i] ^= key[i];
        }
    }
    for (std::size_t i = 0; at + i < payload.size(); ++i) {
        payload[at + i] ^= key[i];
    }
}

uint32_t readLe32(const uint8_t* p)
{
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

void writeLe32(uint8_t* p, uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

} // namespace skin
