// The image pack: sealing and scrambling, the backwards table walk, lookups, and
// every way a pack can be missing or damaged.

#include "SkinTestSupport.h"

#include "skin/PackFormat.h"
#include "skin/PackWriter.h"
#include "skin/PngStream.h"
#include "skin/SkinError.h"
#include "skin/TPngPack.h"

#include "support/TempDir.h"
#include "support/TestHost.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string_view>

namespace {

std::vector<uint8_t> imageOf(QColor colour, int w = 3, int h = 2)
{
    return pngBytes(solid(w, h, colour));
}

// A pack built by hand from a plain payload: sealed with its digest, then scrambled.
std::vector<uint8_t> seal(std::vector<uint8_t> payload)
{
    // The digest covers the plain payload before scrambling, so a reader must unscramble first and
    // only then check the digest.
    const skin::Digest digest = skin::sha1(payload);
    skin::scramble(payload, digest);
    // The digest takes the last 20 bytes, so a sealed pack is always 20 bytes longer than its
    // payload.
    payload.insert(payload.end(), digest.begin(), digest.end());
    return payload;
}

// A record is 12 bytes: ID, spare and offset as three 32-bit words, each stored least significant
// byte first.
void appendRecord(std::vector<uint8_t>& payload, int32_t id, uint32_t spare, uint32_t offset)
{
    for (uint32_t word : {static_cast<uint32_t>(id), spare, offset}) {
        for (int i = 0; i < 4; ++i) {
            payload.push_back(static_cast<uint8_t>(word >> (8 * i)));
        }
    }
}

QRgb pixelOf(const TPngPack& pack, int32_t id)
{
    TPngImage image;
    pack.GetImage(id, image);
    // Only the top-left pixel is read, with alpha forced to opaque; the test images are solid, so
    // one pixel stands for the whole image.
    return image.image().pixel(0, 0) | 0xff000000u;
}

class PngPackTest : public ::testing::Test
{
protected:
    // Decoding PNG data through Qt needs the application object, so it is set up before each test.
    void SetUp() override { ensureQtApplication(); }

    TempDir dir;
    TestHost host;
    ResourceSourceGuard guard;
};

TEST(PackFormat, Sha1MatchesTheStandardTestVector)
{
    const std::string_view abc = "abc";
    const skin::Digest expected{0xa9, 0x99, 0x3e, 0x36, 0x47, 0x06, 0x81, 0x6a, 0xba, 0x3e, 0x25, 0x71, 0x78, 0x50,
        0xc2, 0x6c, 0x9c, 0xd0, 0xd8, 0x9d};
    // The published SHA-1 digest of "abc" shows that skin::sha1 is the standard algorithm.
    EXPECT_EQ(skin::sha1({reinterpret_cast<const uint8_t*>(abc.data()), abc.size()}), expected);
}

TEST(PackFormat, ScramblingRepeatsTheDigestEveryTwentyBytesAndUndoesItself)
{
    skin::Digest digest{};
    for (size_t i = 0; i < digest.size(); ++i) {
        // Digest bytes become 0x11, 0x22, and so on; byte 19 is 0x11 * 20 = 0x154, cut to 0x54.
        digest[i] = static_cast<uint8_t>(0x11 * (i + 1));
    }
    std::vector<uint8_t> zeros(45, 0);
    skin::scramble(zeros, digest);
    EXPECT_EQ(zeros[0], digest[0]);
    EXPECT_EQ(zeros[19], digest[19]);
    EXPECT_EQ(zeros[20], digest[0]);
    // Byte 44 takes digest byte 44 % 20 = 4.
    EXPECT_EQ(zeros[44], digest[4]);
    // Scrambling the result again gives back all zeros, so one call both scrambles and
    // unscrambles.
    skin::scramble(zeros, digest);
    EXPECT_EQ(zeros, std::vector<uint8_t>(45, 0));
    // Longer payloads are scrambled in stretches: every byte still follows the rule.
    for (const size_t size : {319, 320, 321, 1001}) {
        std::vector<uint8_t> bytes(size, 0);
        skin::scramble(bytes, digest);
        for (size_t i = 0; i < size; ++i) {
            ASSERT_EQ(bytes[i], digest[i % digest.size()]) << "byte " << i << " of " << size;
        }
    }
}

TEST_F(PngPackTest, OneImagePackHoldsOneRecordAtOffsetZero)
{
    const auto red = imageOf(Qt::red);
    installPack(dir, skin::writePngPack({{42, red}}));
    TPngPack pack(1u);
    ASSERT_EQ(pack.entries().size(), 1u);
    EXPECT_EQ(pack.entries()[0], (TEntry{42, static_cast<uint32_t>(red.size()), 0}));
    // The payload is the plain, unsealed data: the image plus one 12-byte record, with the 20-byte
    // digest not counted.
    EXPECT_EQ(pack.payload().size(), red.size() + 12);
    EXPECT_EQ(pixelOf(pack, 42), QColor(Qt::red).rgb());
}

TEST_F(PngPackTest, ReadsAHandBuiltPackAndKeepsTheTableInReverseOrder)
{
    // Images stored out of table order: the walk needs only the Offset-0 record first.
    const auto a = imageOf(Qt::red);
    const auto b = imageOf(Qt::green);
    const auto c = imageOf(Qt::blue);
    // The images lie in the order a, b, c, but the records below list a, then c, then b.
    std::vector<uint8_t> payload = a;
    payload.insert(payload.end(), b.begin(), b.end());
    payload.insert(payload.end(), c.begin(), c.end());
    const auto offB = static_cast<uint32_t>(a.size());
    const auto offC = static_cast<uint32_t>(a.size() + b.size());
    // The spare word 0xdeadbeef is read back unchanged in the entries below.
    appendRecord(payload, 10, 0xdeadbeef, 0);
    appendRecord(payload, -1, 0, offC);
    appendRecord(payload, 7, 1, offB);
    installPack(dir, seal(payload));

    TPngPack pack(1u);
    // The walk starts at the last record and moves backwards, so entries list the records in
    // reverse order and end with the Offset-0 record.
    const std::vector<TEntry> expected{{7, 1, offB}, {-1, 0, offC}, {10, 0xdeadbeef, 0}};
    EXPECT_EQ(pack.entries(), expected);
    EXPECT_EQ(pixelOf(pack, 10), QColor(Qt::red).rgb());
    EXPECT_EQ(pixelOf(pack, 7), QColor(Qt::green).rgb());
    EXPECT_EQ(pixelOf(pack, -1), QColor(Qt::blue).rgb());
    // -1 is stored as FF FF FF FF in the table.
    const auto& plain = pack.payload();
    // The table fills the last 36 bytes of the payload: the ID 10 record sits at end - 36, -1 at
    // end - 24, and 7 at end - 12. So the 4 bytes at end - 24 hold the -1 ID.
    const std::vector<uint8_t> minusOne(plain.end() - 24, plain.end() - 20);
    EXPECT_EQ(minusOne, (std::vector<uint8_t>{0xff, 0xff, 0xff, 0xff}));
}

TEST_F(PngPackTest, DuplicateIdentifierFindsTheRecordNearerTheEnd)
{
    installPack(dir,
        skin::writePngPack(
            {{5, imageOf(Qt::red)}, {-1, imageOf(Qt::green)}, {5, imageOf(Qt::blue)}, {6, imageOf(Qt::yellow)}}));
    TPngPack pack(1u);
    // The two records for ID 5 are red (written first) and blue (written third); blue is found
    // because the backwards walk reaches the record nearer the end first.
    EXPECT_EQ(pixelOf(pack, 5), QColor(Qt::blue).rgb());
    EXPECT_EQ(pixelOf(pack, -1), QColor(Qt::green).rgb());
    EXPECT_EQ(pixelOf(pack, 6), QColor(Qt::yellow).rgb());
}

TEST_F(PngPackTest, UnknownIdentifierThrowsAndLeavesTheCallersImage)
{
    // A default-constructed pack has no entries, so any lookup fails.
    TPngPack empty;
    TPngImage image = png(solid(4, 4, Qt::cyan));
    try {
        empty.GetImage(0, image);
        FAIL() << "no exception";
    } catch (const SkinError& e) {
        EXPECT_STREQ(e.what(), "No such image!");
    }
    // Width 4 shows that the failed lookup left the caller's cyan image in place.
    EXPECT_EQ(image.Width(), 4);

    installPack(dir, skin::writePngPack({{1, imageOf(Qt::red)}}));
    TPngPack pack(1u);
    EXPECT_THROW(pack.GetImage(2, image), SkinError);
    // ID -1 is not in this pack, so it throws like any other missing ID.
    EXPECT_THROW(pack.GetImage(-1, image), SkinError);
    EXPECT_EQ(image.image().pixel(0, 0), QColor(Qt::cyan).rgb());
}

TEST_F(PngPackTest, LoadingAgainGivesTheSamePackAndNulloptChangesNothing)
{
    // The pack is installed as resource 1 with the name "Skin", so it can be loaded by number and
    // by name.
    installPack(dir, skin::writePngPack({{1, imageOf(Qt::red)}, {2, imageOf(Qt::green)}}), 1, u"Skin");
    TPngPack pack(1u);
    const auto first = pack.entries();
    pack.LoadFromResource(1u);
    EXPECT_EQ(pack.entries(), first);
    pack.LoadFromResource(u"SKIN"); // names compare without case
    EXPECT_EQ(pack.entries(), first);
    // Loading with nullopt keeps what is already loaded.
    pack.LoadFromResource(std::nullopt);
    EXPECT_EQ(pack.entries(), first);
    EXPECT_EQ(pixelOf(pack, 2), QColor(Qt::green).rgb());
}

TEST_F(PngPackTest, AnyChangedByteEndsTheProcessWithCodeOne)
{
    const auto good = skin::writePngPack({{1, imageOf(Qt::red, 1, 1)}, {-1, imageOf(Qt::blue, 1, 1)}});
    for (size_t i = 0; i < good.size(); ++i) {
        auto bad = good;
        // Flipping the lowest bit of each byte in turn changes the payload, the table or the
        // digest itself; every such change must be caught.
        bad[i] ^= 0x01;
        installPack(dir, bad);
        TPngPack pack;
        try {
            pack.LoadFromResource(1u);
            ADD_FAILURE() << "byte " << i << " changed, yet the pack loaded";
        } catch (const ProcessExit& exit) {
            EXPECT_EQ(exit.code, 1) << "byte " << i;
        }
    }
    // No box was recorded for any damaged pack.
    EXPECT_TRUE(host.boxes().empty());
}

TEST_F(PngPackTest, MissingShortOrMalformedPacksEndTheProcessWithoutAMessage)
{
    const auto png = imageOf(Qt::red);
    std::vector<uint8_t> noZeroOffset = png;
    // Both records point past offset 0, so the backwards walk never finds the record that marks
    // the table's start.
    appendRecord(noZeroOffset, 1, 0, 4);
    appendRecord(noZeroOffset, 2, 0, 8);
    // 11 bytes are one short of a whole 12-byte record.
    std::vector<uint8_t> partialRecord(png.begin(), png.begin() + 11);

    struct Case
    {
        const char* name;
        std::optional<std::vector<uint8_t>> resource; // nullopt: no such resource
    };
    const std::array cases{
        Case{"missing resource", std::nullopt},
        Case{"empty resource", std::vector<uint8_t>{}},
        Case{"19 bytes", std::vector<uint8_t>(19, 0)},
        Case{"only a digest", seal({})},
        Case{"payload shorter than a record", seal(partialRecord)},
        Case{"no record with offset 0", seal(noZeroOffset)},
        Case{"random bytes", std::vector<uint8_t>(200, 0x5a)},
    };
    for (const Case& c : cases) {
        if (c.resource) {
            installPack(dir, *c.resource);
        } else {
            // The good pack is installed under 99, so resource 1, which the loop asks for, does
            // not exist.
            installPack(dir, seal(png), 99);
        }
        TPngPack pack;
        try {
            pack.LoadFromResource(1u);
            ADD_FAILURE() << c.name << ": loaded";
        } catch (const ProcessExit& exit) {
            EXPECT_EQ(exit.code, 1) << c.name;
        }
        // A failed load leaves the entries empty.
        EXPECT_TRUE(pack.entries().empty()) << c.name;
    }
    EXPECT_TRUE(host.boxes().empty());
}

TEST_F(PngPackTest, BrokenImageDataThrowsWithoutReadingPastThePayload)
{
    std::vector<uint8_t> payload = imageOf(Qt::red);
    payload.resize(payload.size() - 5); // the image loses its IEND chunk
    // The garbage bytes start where the truncated image ends; the table starts 4 bytes later.
    const auto offGarbage = static_cast<uint32_t>(payload.size());
    payload.insert(payload.end(), {1, 2, 3, 4});
    appendRecord(payload, 0, 0, 0);              // truncated PNG
    appendRecord(payload, 1, 0, offGarbage);     // not a PNG
    appendRecord(payload, 2, 0, 0xfffffff0u);    // far past the end
    appendRecord(payload, 3, 0, offGarbage + 4); // at the table itself
    installPack(dir, seal(payload));
    // The load succeeds even though every record is bad: images are checked only when looked up.
    TPngPack pack(1u);
    ASSERT_EQ(pack.entries().size(), 4u);
    TPngImage image = png(solid(2, 2, Qt::cyan));
    for (int32_t id : {0, 1, 2, 3}) {
        EXPECT_THROW(pack.GetImage(id, image), SkinError) << id;
    }
    // None of the failed lookups touched the caller's image.
    EXPECT_EQ(image.image().pixel(0, 0), QColor(Qt::cyan).rgb());
}

// Sealed packs of random payloads get past the digest, so the table walk and the
// lookups see arbitrary bytes: every one must load or end the process, and every
// lookup must give an image or throw.
TEST_F(PngPackTest, RandomSealedPayloadsLoadOrEndTheProcess)
{
    // A fixed seed makes every run use the same 400 payloads.
    std::mt19937 random(12345);
    const auto png = imageOf(Qt::red, 1, 1);
    int loaded = 0;
    for (int round = 0; round < 400; ++round) {
        std::vector<uint8_t> payload;
        if (round % 2 == 0) {
            payload = png; // a real image at offset 0 now and then
        }
        // Between 0 and 63 extra bytes, so many payloads are shorter than one record or hold only
        // part of a table.
        const size_t extra = random() % 64;
        for (size_t i = 0; i < extra; ++i) {
            // Mostly zero bytes, so that Offset 0 turns up often.
            payload.push_back(random() % 3 == 0 ? static_cast<uint8_t>(random()) : 0);
        }
        installPack(dir, seal(payload));
        TPngPack pack;
        try {
            pack.LoadFromResource(1u);
        } catch (const ProcessExit& exit) {
            EXPECT_EQ(exit.code, 1);
            continue;
        }
        ++loaded;
        // Each ID the walk produced is looked up; a lookup may throw SkinError, but it must not
        // crash or end the process.
        for (const TEntry& entry : pack.entries()) {
            TPngImage image;
            try {
                pack.GetImage(entry.Id, image);
            } catch (const SkinError&) {
            }
        }
    }
    // At least one round must load, or the lookup loop above never ran.
    EXPECT_GT(loaded, 0);
}

TEST(PackWriter, RefusesWhatAReaderCouldNotUse)
{
    ensureQtApplication();
    const auto png = imageOf(Qt::red);
    auto trailing = png;
    trailing.push_back(0);
    // Dropping the last byte breaks the IEND chunk.
    const auto truncated = std::vector<uint8_t>(png.begin(), png.end() - 1);
    struct Case
    {
        const char* name;
        std::vector<skin::PackImage> images;
    };
    const std::array cases{
        Case{"no images", {}},
        Case{"not a PNG", {{1, {1, 2, 3}}}},
        Case{"bytes after IEND", {{1, trailing}}},
        Case{"truncated PNG", {{1, png}, {2, truncated}}},
    };
    for (const Case& c : cases) {
        // Each case must fail while writing, not later when a reader loads the pack.
        EXPECT_THROW(skin::writePngPack(c.images), SkinError) << c.name;
    }
}

TEST(PngStream, FindsTheEndOfOneDatastreamAndRefusesBrokenFraming)
{
    ensureQtApplication();
    auto png = imageOf(Qt::red);
    const size_t length = png.size();
    // The bytes appended after IEND start like a new PNG signature; the length must stop at the
    // end of the first datastream.
    png.insert(png.end(), {0x89, 'P', 'N', 'G'});
    skin::PngHeader header;
    EXPECT_EQ(skin::pngDatastreamLength(png, &header), length);
    EXPECT_EQ(header.width, 3u);
    EXPECT_EQ(header.height, 2u);
    EXPECT_EQ(header.bitDepth, 8);
    // The cuts leave nothing, less than the 8-byte signature, only the signature, part of IHDR,
    // and all but the last byte.
    for (size_t cut : {size_t{0}, size_t{7}, size_t{8}, size_t{20}, length - 1}) {
        EXPECT_THROW(skin::pngDatastreamLength(std::span(png).first(cut)), SkinError) << cut;
    }
    // A chunk length beyond the format's limit.
    auto huge = png;
    // Byte 8 is the top byte of the first chunk's length, which PNG stores big-endian after the
    // 8-byte signature. 0xff there gives a length above 2^31 - 1, the largest PNG allows.
    huge[8] = 0xff;
    EXPECT_THROW(skin::pngDatastreamLength(huge), SkinError);
}

} // namespace
