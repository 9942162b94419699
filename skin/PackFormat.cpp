#include "skin/PackFormat.h"

#include "skin/SkinError.h"

#include <openssl/evp.h>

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
    for (std::size_t i = 0; i < payload.size(); ++i) {
        payload[i] ^= digest[i % digest.size()];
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
