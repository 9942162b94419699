// The parallel bzip2 decoder against libbz2's sequential one: the same bytes and
// the same result for valid, damaged and hostile replies, cut into random chunks.

#include "engine/DownloaderThread.h"
#include "engine/ParallelBzip2.h"
#include "fuzz/Bzip2Compare.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The 48-bit markers that open each bzip2 block and the end-of-stream record. Blocks are not
// byte-aligned, so the helpers below work at bit offsets.
constexpr uint64_t kBlockMagic = 0x314159265359;
constexpr uint64_t kEndMagic = 0x177245385090;

std::string compress(const std::string& data, int level)
{
    // level is the bzip2 block-size digit, 1 to 9.
    return compressBuffer(data.data(), static_cast<unsigned>(data.size()), level, 0, 0);
}

// Text lines, sparse tables and incompressible stretches, like game files.
std::string gameData(size_t size, uint32_t seed)
{
    // A fixed seed makes the same bytes each run. Stretches are 300 words, 2048 mostly-zero bytes
    // (about one in four random), or 1024 random bytes, and the total is then cut to size.
    std::mt19937 random(seed);
    const char* words[] = {"sword ", "shield ", "level=", "texture ", "0.125 ", "\n", "map_", "npc "};
    std::string out;
    while (out.size() < size) {
        switch (random() % 3) {
        case 0:
            for (int i = 0; i < 300; ++i)
                out += words[random() % 8];
            break;
        case 1:
            for (int i = 0; i < 2048; ++i)
                out.push_back(random() % 4 == 0 ? char(random()) : '\0');
            break;
        default:
            for (int i = 0; i < 1024; ++i)
                out.push_back(char(random()));
        }
    }
    out.resize(size);
    return out;
}

// Bytes whose block's table of used byte values spells a magic: the compressed
// block then holds a false magic right after its header fields.
std::string falseMagicData(size_t size, bool endMagic, uint32_t seed)
{
    // Used ranges, then per used range the bitmap of its 16 values.
    const std::vector<std::pair<int, uint16_t>> blockSet = {
        {2, 0x5926}, {3, 0x5359}, {7, 0x8000}, {9, 0x8000}, {15, 0x8000}}; // 0x3141 5926 5359
    const std::vector<std::pair<int, uint16_t>> endSet = {{3, 0x4538}, {5, 0x5090}, {6, 0x8000}, {7, 0x8000},
        {9, 0x8000}, {10, 0x8000}, {11, 0x8000}, {14, 0x8000}}; // 0x1772 4538 5090
    // Each listed range of 16 values adds the values whose bit is set, counting from the top bit:
    // {7, 0x8000} adds only 0x70. The block set uses ranges 2, 3, 7, 9 and 15, so the range map
    // reads 0x3000 | 0x0100 | 0x0040 | 0x0001 = 0x3141, followed by the maps 0x5926 and 0x5359.
    std::vector<char> values;
    for (const auto& [range, bits] : endMagic ? endSet : blockSet)
        for (int i = 0; i < 16; ++i)
            if (bits & (0x8000 >> i))
                values.push_back(char(range * 16 + i));
    std::mt19937 random(seed);
    std::string out;
    while (out.size() < size) {
        const char c = values[random() % values.size()];
        // No run of four: the run-length stage would add count bytes.
        if (out.size() >= 3 && out[out.size() - 1] == c && out[out.size() - 2] == c && out[out.size() - 3] == c)
            continue;
        out.push_back(c);
    }
    return out;
}

// Reads count bits, top bit first, starting at a bit offset; bits past the end read as 0, so scans
// near the end stay inside the string.
uint64_t bitsAt(const std::string& s, int64_t bit, int count)
{
    uint64_t v = 0;
    for (int i = 0; i < count; ++i) {
        const int64_t b = bit + i;
        const auto byte = static_cast<size_t>(b / 8);
        v = (v << 1) | (byte < s.size() ? (static_cast<uint8_t>(s[byte]) >> (7 - b % 8)) & 1u : 0u);
    }
    return v;
}

// Appends bits top bit first. used is the number of bits already filled in the last byte, where 0
// means the next bit starts a new byte; unfilled low bits stay zero.
struct BitString
{
    std::string bytes;
    int used = 0;

    void put(uint64_t value, int count)
    {
        for (int k = count - 1; k >= 0; --k) {
            if (used == 0)
                bytes.push_back('\0');
            if ((value >> k) & 1u)
                bytes.back() = char(bytes.back() | (0x80 >> used));
            used = (used + 1) % 8;
        }
    }

    // Copies bits start to end (exclusive) one at a time, so a block can move to any bit offset.
    void copy(const std::string& from, int64_t start, int64_t end)
    {
        for (int64_t b = start; b < end; ++b)
            put(bitsAt(from, b, 1), 1);
    }
};

// The blocks of a stream from libbz2's compressor (no false magics in it).
struct Blocks
{
    std::vector<int64_t> starts; // then the end marker
    int64_t endBit = 0;
};

// Starts at bit 32, after the four header bytes, and tests every bit offset. If the end magic is
// found more than once, the last match wins.
Blocks findBlocks(const std::string& stream)
{
    Blocks blocks;
    const int64_t bits = int64_t(stream.size()) * 8;
    for (int64_t b = 32; b + 48 <= bits; ++b) {
        const uint64_t v = bitsAt(stream, b, 48);
        if (v == kBlockMagic)
            blocks.starts.push_back(b);
        else if (v == kEndMagic)
            blocks.endBit = b;
    }
    return blocks;
}

uint32_t blockCrc(const std::string& stream, int64_t start)
{
    // A block's CRC is the 32 bits right after its magic.
    return static_cast<uint32_t>(bitsAt(stream, start + 48, 32));
}

// The stream with its blocks in `order` (indices, repeats allowed), with the stored
// combined CRC or one computed for the new order.
std::string reorder(const std::string& stream, const std::vector<size_t>& order, bool fixCrc)
{
    // An index past the last block throws, so a fourBlocks() that came out with too few blocks
    // fails loudly.
    const Blocks blocks = findBlocks(stream);
    for (const size_t i : order)
        if (i >= blocks.starts.size())
            throw std::logic_error("the stream has only " + std::to_string(blocks.starts.size()) + " blocks");
    BitString out;
    out.copy(stream, 0, 32);
    uint32_t combined = 0;
    for (const size_t i : order) {
        // A block runs up to the next block's start, or to the end marker for the last block.
        const int64_t end = i + 1 < blocks.starts.size() ? blocks.starts[i + 1] : blocks.endBit;
        out.copy(stream, blocks.starts[i], end);
        // Each block CRC is mixed in with bzip2's rule: rotate left by one, then xor. Blocks with
        // CRCs A and B give rotl(A, 1) ^ B.
        combined = ((combined << 1) | (combined >> 31)) ^ blockCrc(stream, blocks.starts[i]);
    }
    out.put(kEndMagic, 48);
    // Without fixCrc, the original stream's combined CRC is kept even though the blocks changed.
    out.put(fixCrc ? combined : bitsAt(stream, blocks.endBit + 48, 32), 32);
    return out.bytes;
}

std::string flipBit(std::string s, int64_t bit)
{
    s[static_cast<size_t>(bit / 8)] = char(s[static_cast<size_t>(bit / 8)] ^ (0x80 >> (bit % 8)));
    return s;
}

struct Case
{
    const char* name;
    std::function<std::string()> reply;
};

std::string multiBlock(int level)
{
    // Input is twice the level's nominal block size plus 12345 bytes (612345 at level 3), with a
    // seed that depends on the level.
    return compress(gameData(size_t(level) * 100000 * 2 + 12345, 7u + level), level);
}

// At least four blocks of level 1 (the zero runs of gameData shrink before blocking).
std::string fourBlocks()
{
    return compress(gameData(700000, 99), 1);
}

const std::vector<Case>& cases()
{
    // Built once and used for both the parameter count and the test names. Each reply is a lambda,
    // so large inputs are only built when their case runs.
    static const std::vector<Case> table = {
        {"level 1", [] { return multiBlock(1); }},
        {"level 2", [] { return multiBlock(2); }},
        {"level 3", [] { return multiBlock(3); }},
        {"level 4", [] { return multiBlock(4); }},
        {"level 5", [] { return multiBlock(5); }},
        {"level 6", [] { return multiBlock(6); }},
        {"level 7", [] { return multiBlock(7); }},
        {"level 8", [] { return multiBlock(8); }},
        {"level 9", [] { return multiBlock(9); }},
        {"empty stream", [] { return compress("", 9); }},
        {"empty streams back to back", [] { return compress("", 9) + compress("", 1) + compress("x", 5); }},
        {"many small streams",
            [] {
                std::string reply;
                for (uint32_t i = 0; i < 60; ++i)
                    reply += compress(gameData(100 + i * 997, i), 1 + i % 9);
                return reply;
            }},
        {"one huge run between blocks",
            [] { return compress(gameData(250000, 1) + std::string(20000000, 'z') + gameData(150000, 2), 1); }},
        {"false block magic", [] { return compress(falseMagicData(300000, false, 3), 1); }},
        {"false end magic", [] { return compress(falseMagicData(300000, true, 4), 1); }},
        {"false magics after good blocks",
            [] { return compress(gameData(230000, 5) + falseMagicData(250000, false, 6) + gameData(90000, 7), 1); }},
        {"blocks swapped",
            [] {
                return reorder(fourBlocks(), {1, 0, 2}, false);
            }},
        {"blocks swapped, combined CRC fixed",
            [] {
                return reorder(fourBlocks(), {1, 0, 2}, true);
            }},
        {"block duplicated",
            [] {
                return reorder(fourBlocks(), {0, 1, 1, 2}, false);
            }},
        {"block removed",
            [] {
                return reorder(fourBlocks(), {0, 2}, false);
            }},
        {"block removed, combined CRC fixed",
            [] {
                return reorder(fourBlocks(), {0, 2}, true);
            }},
        {"block CRC flipped",
            [] {
                const std::string s = fourBlocks();
                // Offset 60 lies inside the second block's CRC, which occupies bits 48 to 79 after
                // its start.
                return flipBit(s, findBlocks(s).starts[1] + 60);
            }},
        {"block magic flipped",
            [] {
                const std::string s = fourBlocks();
                // Offset 5 lies inside the second block's magic.
                return flipBit(s, findBlocks(s).starts[1] + 5);
            }},
        {"first block magic flipped", [] { return flipBit(multiBlock(1), 32 + 40); }},
        {"end magic flipped",
            [] {
                const std::string s = fourBlocks();
                return flipBit(s, findBlocks(s).endBit + 20);
            }},
        {"combined CRC flipped",
            [] {
                const std::string s = fourBlocks();
                // Offset 70 lies inside the combined CRC, which follows the 48-bit end magic.
                return flipBit(s, findBlocks(s).endBit + 70);
            }},
        {"data bit flipped",
            [] {
                const std::string s = multiBlock(2);
                return flipBit(s, findBlocks(s).starts[1] + 4000);
            }},
        {"level digit too high", [] { return flipBit(multiBlock(1), 28); }},
        {"truncated inside a block", [] { return multiBlock(1).substr(0, 30000); }},
        {"truncated after a block magic",
            [] {
                const std::string s = fourBlocks();
                // Keeps whole bytes up to the end of the third block's magic, rounding up.
                return s.substr(0, static_cast<size_t>((findBlocks(s).starts[2] + 48 + 7) / 8));
            }},
        {"truncated in the end marker",
            [] {
                const std::string s = fourBlocks();
                // Cuts 20 bits into the end marker, rounding down to a byte.
                return s.substr(0, static_cast<size_t>((findBlocks(s).endBit + 20) / 8));
            }},
        {"truncated in a header", [] { return compress("abc", 1) + "BZ"; }},
        {"garbage between streams", [] { return compress("first", 9) + "Missing file\n" + compress("second", 9); }},
        {"text reply", [] { return std::string("Missing files.bz2"); }},
        {"bytes after the last stream", [] { return multiBlock(1) + std::string(5, '\0'); }},
    };
    return table;
}

class ParallelBzip2Test : public ::testing::TestWithParam<size_t>
{
};

TEST_P(ParallelBzip2Test, SameBytesAndResultAsSequential)
{
    const Case& c = cases()[GetParam()];
    const std::string reply = c.reply();
    // Both decoders get the same seed, so they see the reply cut the same way. An empty mismatch
    // string means the bytes and the result agree.
    for (const unsigned workers : {1u, 3u})
        for (uint32_t seed = 1; seed <= 3; ++seed) {
            Bzip2Sequential sequential;
            Bzip2Parallel parallel(workers);
            const Bzip2Outcome expected = decodeReply(sequential, reply, seed);
            const Bzip2Outcome actual = decodeReply(parallel, reply, seed);
            EXPECT_EQ(bzip2Mismatch(expected, actual), "") << c.name << ", " << workers << " workers, seed " << seed;
        }
}

// Test names allow only letters, digits and underscores, so "level 1" becomes "level_1".
INSTANTIATE_TEST_SUITE_P(Streams, ParallelBzip2Test, ::testing::Range(size_t(0), cases().size()),
    [](const ::testing::TestParamInfo<size_t>& row) {
        std::string name = cases()[row.param].name;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

// The cases above must reach the paths they are named for.
TEST(ParallelBzip2PathsTest, FalseMagicsGoSequentialHugeRunsAreDecodedInOrder)
{
    struct Paths
    {
        unsigned fallbacks;
        unsigned ordered;
    };
    // Feeds the whole reply in one call to a sink that accepts everything, expects the stream end,
    // and reads the decoder's counters of sequential fallbacks and blocks decoded in order.
    const auto paths = [](const std::string& reply) {
        Bzip2Parallel parallel(2);
        parallel.start();
        const Bzip2Step step = parallel.feed(reply.data(), reply.size(), [](const char*, size_t) { return BZ_OK; });
        EXPECT_EQ(step.result, BZ_STREAM_END);
        return Paths{parallel.sequentialFallbacks(), parallel.orderedBlocks()};
    };
    // A valid level-9 stream takes neither the fallback nor the in-order path.
    const Paths valid = paths(multiBlock(9));
    EXPECT_EQ(valid.fallbacks, 0u);
    EXPECT_EQ(valid.ordered, 0u);
    EXPECT_GT(paths(compress(falseMagicData(300000, false, 3), 1)).fallbacks, 0u);
    EXPECT_GT(paths(compress(falseMagicData(300000, true, 4), 1)).fallbacks, 0u);
    // A block that decodes past a job's output is valid: it is decoded again in
    // order, and the rest of its stream stays parallel.
    const Paths huge = paths(compress(gameData(250000, 1) + std::string(20000000, 'z') + gameData(250000, 2), 1));
    EXPECT_EQ(huge.fallbacks, 0u);
    EXPECT_GT(huge.ordered, 0u);
}

TEST(ParallelBzip2PathsTest, BlockCrcMatchesLibbz2)
{
    const std::string s = compress("hello, blocks", 9);
    // compress() gives a single block at bit 32, and its stored CRC must equal the CRC computed
    // over the 13 input bytes.
    EXPECT_EQ(bzip2BlockCrc("hello, blocks", 13), blockCrc(s, 32));
}

} // namespace
