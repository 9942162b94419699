#pragma once
// The image pack's resource format, shared by the reader and the writer.
//
// A pack resource of N bytes is a payload of N - 20 bytes followed by the 20-byte
// SHA-1 digest of the plain payload. The payload is stored scrambled: byte i is
// XORed with digest byte i mod 20 (descrambling is the same operation). The plain
// payload holds PNG datastreams, the first at byte 0, and ends with a table of
// 12-byte records (Id, Spare, Offset: little-endian 32-bit words). The record with
// Offset 0 comes first in the table and ends the backwards walk from the last one.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace skin {

inline constexpr std::size_t digestSize = 20;
inline constexpr std::size_t entrySize = 12;

using Digest = std::array<uint8_t, digestSize>;

Digest sha1(std::span<const uint8_t> bytes);
// XORs byte i with digest byte i mod 20; applying it twice restores the bytes.
void scramble(std::span<uint8_t> payload, const Digest& digest);

uint32_t readLe32(const uint8_t* p);
void writeLe32(uint8_t* p, uint32_t value);

} // namespace skin
