/*
 * Tests a resource archive appended after a program's bytes: writing it, reading it back with the
 * length of the program part ("payload"), and looking up entries by type plus numeric id or name.
 * Names match without regard to case, and a put with an existing name replaces that entry. Any
 * file whose tail does not hold a whole, valid archive reads as no entries, with the entire file
 * counted as payload. The last test covers the static Resources source, which holds global state
 * and is reset at the end.
 */
#include "platform/Resources.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace platform;

namespace {

std::vector<uint8_t> bytes(std::string_view s)
{
    return {s.begin(), s.end()};
}

// Four entries mixing an id and a name under RcData, an id under String, and one with empty data.
// All later counts of 4 or 3 come from here.
ResourceArchive sample()
{
    ResourceArchive a;
    a.put({ResourceType::RcData, 1u, bytes("pack")});
    a.put({ResourceType::RcData, std::u16string(u"Philosopher"), bytes("font")});
    a.put({ResourceType::String, 4u, utf16ToLe(u"Downloading ")});
    // The empty data shows that a zero-length entry survives a round trip and is still found.
    a.put({ResourceType::RcData, 64832u, {}});
    return a;
}

} // namespace

TEST(ResourceArchive, RoundTripsAfterAPayloadAndFindsByIdAndNameWithoutCase)
{
    TempDir dir;
    // The literal is split after "\x7f" because a hex escape would otherwise also swallow the
    // following 'E', which is a hex digit.
    const auto file = dir.write("prog",
        "\x7f"
        "ELF payload bytes");
    sample().writeTo(file);

    uint64_t payload = 0;
    const auto a = ResourceArchive::read(file, &payload);
    // 1 byte of 0x7f plus the 17 characters of "ELF payload bytes" gives 18, so the archive starts
    // right after them.
    EXPECT_EQ(payload, 18u);
    ASSERT_EQ(a.entries().size(), 4u);
    EXPECT_EQ(a.find(ResourceType::RcData, 1u)->data, bytes("pack"));
    EXPECT_EQ(a.find(ResourceType::RcData, std::u16string(u"PHILOSOPHER"))->data, bytes("font"));
    EXPECT_EQ(utf16FromLe(a.find(ResourceType::String, 4u)->data), u"Downloading ");
    EXPECT_TRUE(a.find(ResourceType::RcData, 64832u)->data.empty());
    EXPECT_EQ(a.find(ResourceType::String, 1u), nullptr) << "types are separate";
    // A name entry spelled like a number does not match the id-1 entry.
    EXPECT_EQ(a.find(ResourceType::RcData, std::u16string(u"1")), nullptr) << "a name never equals an id";
    EXPECT_EQ(readFile(file).substr(0, 18),
        std::string("\x7f"
                    "ELF payload bytes"));
}

TEST(ResourceArchive, ReplacingKeepsThePayloadAndOneEntryPerName)
{
    TempDir dir;
    const auto file = dir.write("prog", "payload");
    sample().writeTo(file);
    auto a = ResourceArchive::read(file);
    // Lower-case "philosopher" replaces "Philosopher" because names ignore case. After also
    // removing id 1, 4 - 1 = 3 entries remain.
    a.put({ResourceType::RcData, std::u16string(u"philosopher"), bytes("new font")});
    EXPECT_TRUE(a.remove(ResourceType::RcData, 1u));
    EXPECT_FALSE(a.remove(ResourceType::RcData, 1u));
    a.writeTo(file);

    uint64_t payload = 0;
    const auto b = ResourceArchive::read(file, &payload);
    // The rewrite replaces the old archive instead of stacking a second one behind it, so the
    // payload is still the 7 bytes of "payload".
    EXPECT_EQ(payload, 7u);
    EXPECT_EQ(b.entries().size(), 3u);
    EXPECT_EQ(b.find(ResourceType::RcData, std::u16string(u"Philosopher"))->data, bytes("new font"));
    EXPECT_EQ(readFile(file).substr(0, 7), "payload");
}

// Reading takes only the archive at the file's end; a file without a valid one is
// all program.
TEST(ResourceArchive, AFileWithoutAValidArchiveIsAllPayload)
{
    TempDir dir;
    // Builds a 24-byte tail with a little-endian size in bytes 8-15 and the real archive's last 8
    // bytes in bytes 16-23. It looks like an archive trailer whose size cannot fit the file.
    auto trailerClaiming = [](uint64_t archiveSize) {
        std::string trailer(24, '\0');
        for (int i = 0; i < 8; ++i) {
            trailer[8 + i] = static_cast<char>((archiveSize >> (8 * i)) & 0xff);
        }
        const auto good = sample().serialise();
        std::copy(good.end() - 8, good.end(), trailer.begin() + 16); // the magic
        return trailer;
    };
    // 1000 is larger than the 25-byte file, and 3 is smaller than the trailer itself; both must be
    // ignored.
    const std::string cases[] = {"", "short", "a program without resources, longer than a trailer",
        "x" + trailerClaiming(1000), "x" + trailerClaiming(3)};
    for (const std::string& content : cases) {
        const auto file = dir.write("prog", content);
        // Starting at 99 proves that read always sets the payload length.
        uint64_t payload = 99;
        EXPECT_TRUE(ResourceArchive::read(file, &payload).entries().empty()) << content.size();
        EXPECT_EQ(payload, content.size());
    }
    uint64_t payload = 99;
    // A missing file yields no entries and a payload of 0.
    EXPECT_TRUE(ResourceArchive::read(dir.path() / "missing", &payload).entries().empty());
    EXPECT_EQ(payload, 0u);
}

TEST(ResourceArchive, DamagedArchivesReadAsEmptyAndNeverPastTheirEnd)
{
    const auto good = sample().serialise();
    // Every truncation and every single-byte change of the directory and trailer
    // gives either the full list or none, never a crash.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        // Every strict prefix of the serialised archive must parse to nothing.
        std::vector<uint8_t> shorter(good.begin(), good.begin() + static_cast<long>(cut));
        EXPECT_TRUE(ResourceArchive::parse(shorter).entries().empty()) << "cut at " << cut;
    }
    for (size_t i = 0; i < good.size(); ++i) {
        auto damaged = good;
        // Flipping all bits of one byte at a time must give all four entries or none, never a
        // partial list.
        damaged[i] ^= 0xFF;
        const auto a = ResourceArchive::parse(damaged);
        EXPECT_TRUE(a.entries().empty() || a.entries().size() == 4u) << "byte " << i;
    }
}

TEST(Resources, ReadsFromTheChosenSource)
{
    TempDir dir;
    const auto file = dir.write("prog", "x");
    sample().writeTo(file);
    // The source is process-wide state; 644 clears it so later tests do not read this file.
    Resources::setSource(file);
    EXPECT_EQ(Resources::rcdata(1), bytes("pack"));
    EXPECT_EQ(Resources::rcdata(u"philosopher"), bytes("font"));
    EXPECT_EQ(Resources::string(4), u"Downloading ");
    EXPECT_FALSE(Resources::rcdata(2).has_value());
    Resources::setSource({});
    // With no source set, lookups fall back to the running test binary, which carries no archive.
    EXPECT_FALSE(Resources::rcdata(1).has_value()) << "the test program itself carries no resources";
}
