// Any reply, cut into chunks by a seed, through the sequential and the parallel
// bzip2 decoders: both must see the same streams end at the same places, the same
// result, and the same decoded bytes (see bzip2Mismatch for a failing stream).
//
// Input: bytes 0-3 seed the chunk cuts and byte 4 picks the workers (1 to 4); the
// rest is the reply. A reply may also be given as streams to damage: when byte 5 is
// '!', the rest is compressed at level (byte 6 % 9 + 1) and bit (bytes 7-8) is
// flipped, so that the fuzzer reaches the blocks of real streams.

#include "Bzip2Compare.h"
#include "engine/DownloaderThread.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 5)
        return 0;
    const uint32_t seed = data[0] | (data[1] << 8) | (data[2] << 16) | (uint32_t(data[3]) << 24);
    const unsigned workers = 1 + data[4] % 4;
    std::string reply(reinterpret_cast<const char*>(data) + 5, size - 5);
    if (reply.size() >= 4 && reply[0] == '!') {
        const int level = 1 + static_cast<uint8_t>(reply[1]) % 9;
        const unsigned flip = static_cast<uint8_t>(reply[2]) | (static_cast<uint8_t>(reply[3]) << 8);
        const std::string plain = reply.substr(4);
        reply = compressBuffer(plain.data(), static_cast<unsigned>(plain.size()), level, 0, 0);
        if (flip != 0 && flip / 8 < reply.size())
            reply[flip / 8] = static_cast<char>(reply[flip / 8] ^ (0x80 >> (flip % 8)));
    }
    Bzip2Sequential sequential;
    Bzip2Parallel parallel(workers);
    const Bzip2Outcome expected = decodeReply(sequential, reply, seed);
    const Bzip2Outcome actual = decodeReply(parallel, reply, seed);
    if (const std::string mismatch = bzip2Mismatch(expected, actual); !mismatch.empty()) {
        std::fprintf(stderr, "parallel decoder differs: %s\n", mismatch.c_str());
        std::abort();
    }
    return 0;
}
