/*
 * Tests how the launcher reads its settings and its data.dat stamp. Settings are six UTF-16
 * values, each with a two-byte little-endian count, scrambled with a table that repeats every 512
 * bytes. They decode into four texts and two flags. A missing or short settings resource shows an
 * error box and then throws LauncherError. data.dat is an eight-byte little-endian double beside
 * the client program; the tests cover where it lives, how short or odd files read, and how it is
 * rewritten. The resource fixture points the shared platform::Resources source at a temporary file
 * and resets it after each test.
 */
#include "engine/Error.h"
#include "engine/Settings.h"
#include "platform/Resources.h"
#include "support/TempDir.h"
#include "support/TestHost.h"

#include <gtest/gtest.h>

#include <cstring>

using platform::ResourceArchive;
using platform::ResourceType;

namespace {

// Serialises raw value texts (unscrambled) the way the resource stores them.
std::vector<uint8_t> serialise(const std::vector<std::u16string>& values)
{
    // Each value is written as a two-byte little-endian count of UTF-16 units followed by its
    // UTF-16LE bytes. Six empty values therefore make 12 bytes.
    std::vector<uint8_t> out;
    for (const auto& v : values) {
        out.push_back(static_cast<uint8_t>(v.size() & 0xFF));
        out.push_back(static_cast<uint8_t>(v.size() >> 8));
        const auto b = platform::utf16ToLe(v);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

std::vector<uint8_t> scrambled(std::vector<uint8_t> bytes)
{
    // Takes the vector by value and scrambles the copy, leaving the caller's plain bytes intact.
    scrambleSettings(bytes);
    return bytes;
}

class SettingsResource : public ::testing::Test
{
protected:
    void install(const std::vector<uint8_t>& resource)
    {
        // Writes a resource archive holding only the settings entry into a file named launcher,
        // and makes it the source that Settings reads.
        ResourceArchive a;
        a.put({ResourceType::RcData, kSettingsResourceId, resource});
        const auto file = dir.write("launcher", "binary");
        a.writeTo(file);
        platform::Resources::setSource(file);
    }
    // Clears the shared resource source so that later tests do not read this test's file.
    void TearDown() override { platform::Resources::setSource({}); }

    TempDir dir;
    TestHost host;
};

} // namespace

TEST(SettingsDecoding, ValuesAndFlags)
{
    struct Case
    {
        const char* name;
        std::vector<std::u16string> values;
        bool noShortcut;
        bool reservedFlag;
    };
    // Values 3 and 4 are the flags. Only the exact text "0" reads false; empty text, "1", "00", "
    // 0" and "false" all read true.
    const Case cases[] = {
        {"all empty: empty flags read true", {u"", u"", u"", u"", u"", u""}, true, true},
        {"single zero is false", {u"r", u"http://h/", u"Play", u"0", u"0", u"system\\D2.odo"}, false, false},
        {"one is true", {u"", u"http://h/", u"", u"1", u"0", u""}, true, false},
        {"two zeros are true", {u"", u"", u"", u"00", u"0", u""}, true, false},
        {"space zero is true", {u"", u"", u"", u" 0", u"0", u""}, true, false},
        {"the word false is true", {u"", u"", u"", u"false", u"0", u""}, true, false},
    };
    for (const auto& c : cases) {
        const auto raw = serialise(c.values);
        // Only the all-empty case satisfies this, and its six counts come to 2 bytes each, 12 in
        // all.
        if (c.values[0].empty() && c.values[1].empty() && c.values[5].empty() && c.values[3].empty()) {
            EXPECT_EQ(raw.size(), 12u) << c.name;
        }
        const auto s = decodeSettings(scrambled(raw));
        ASSERT_TRUE(s.has_value()) << c.name;
        EXPECT_EQ(s->reservedText, c.values[0]) << c.name;
        EXPECT_EQ(s->updateUrl, c.values[1]) << c.name;
        EXPECT_EQ(s->shortcutName, c.values[2]) << c.name;
        EXPECT_EQ(s->clientPath, c.values[5]) << c.name;
        EXPECT_EQ(s->noShortcut, c.noShortcut) << c.name;
        EXPECT_EQ(s->reservedFlag, c.reservedFlag) << c.name;
    }
}

TEST(SettingsDecoding, TableIsUsedCyclicallyPast512Bytes)
{
    // 400 UTF-16 units take 800 bytes, plus a 2-byte count, so the first value alone runs to byte
    // 802.
    const std::u16string longText(400, u'x'); // 802 bytes: past byte 512
    const auto raw = serialise({longText, u"https://h/", u"", u"0", u"0", u"c"});
    auto bytes = scrambled(raw);
    // Byte 512 uses the table's first entry again, and byte 700 uses entry 188, showing that the
    // table is applied modulo 512.
    EXPECT_EQ(bytes[512], raw[512] ^ settingsScrambleTable[0]);
    EXPECT_EQ(bytes[700], raw[700] ^ settingsScrambleTable[700 - 512]);
    const auto s = decodeSettings(bytes);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->reservedText, longText);
    EXPECT_EQ(s->updateUrl, u"https://h/");
    EXPECT_EQ(s->clientPath, u"c");
}

TEST(SettingsDecoding, EncodeRoundTripsAndTrailingBytesAreIgnored)
{
    Settings in;
    in.reservedText = u"ü";
    in.updateUrl = u"https://example.test/xml/";
    in.shortcutName = u"Play Brindleway";
    in.clientPath = u"system\\D2.odo";
    in.noShortcut = true;
    // encodeSettings returns bytes that are already scrambled, so they go straight to
    // decodeSettings.
    auto bytes = encodeSettings(in);
    // The three bytes added after the sixth value must not stop decoding.
    bytes.push_back(0x55);
    bytes.push_back(0x66);
    bytes.push_back(0x77);
    const auto out = decodeSettings(bytes);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->reservedText, in.reservedText);
    EXPECT_EQ(out->updateUrl, in.updateUrl);
    EXPECT_EQ(out->shortcutName, in.shortcutName);
    EXPECT_EQ(out->clientPath, in.clientPath);
    EXPECT_TRUE(out->noShortcut);
    EXPECT_FALSE(out->reservedFlag);
}

TEST(SettingsDecoding, EveryTruncationIsRefusedNeverReadPastTheEnd)
{
    const auto full = serialise({u"a", u"http://h/", u"Play", u"1", u"0", u"system\\c.exe"});
    // Every proper prefix of the data, from 0 bytes up to one short of the full length, must be
    // refused.
    for (size_t n = 0; n < full.size(); ++n) {
        std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<long>(n));
        EXPECT_FALSE(decodeSettings(scrambled(cut))) << n << " bytes";
    }
    EXPECT_TRUE(decodeSettings(scrambled(full)));
    // A count that runs past the end.
    auto huge = serialise({u"", u"", u"", u"", u"", u""});
    // Bytes 10 and 11 are the sixth value's count. Setting them to 0xFFFF claims far more units
    // than the data holds.
    huge[10] = 0xFF;
    huge[11] = 0xFF;
    EXPECT_FALSE(decodeSettings(scrambled(huge)));
}

TEST_F(SettingsResource, ConstructorDecodesTheResourceAndKeepsTheStamp)
{
    Settings in;
    in.updateUrl = u"http://127.0.0.1/";
    in.clientPath = u"system\\D2.odo";
    install(encodeSettings(in));
    // The second argument is kept as checkedUpTo unchanged.
    const Settings s(kSettingsResourceId, 2.5);
    EXPECT_EQ(s.updateUrl, in.updateUrl);
    EXPECT_EQ(s.clientPath, in.clientPath);
    EXPECT_EQ(s.checkedUpTo, 2.5);
    EXPECT_TRUE(host.boxes().empty());
}

TEST_F(SettingsResource, MissingOrTruncatedResourceShowsTheBoxThenRaises)
{
    const std::vector<std::vector<uint8_t>> resources = {
        {},                                  // present but empty
        scrambled({0x05, 0x00, 0x41, 0x00}), // count runs past the end
    };
    for (const auto& r : resources) {
        install(r);
        host.clear();
        // The error box must already be shown when the exception leaves the constructor.
        try {
            Settings s(kSettingsResourceId, 0);
            FAIL() << "no exception";
        } catch (const LauncherError& e) {
            EXPECT_STREQ(e.what(), "No resource!");
        }
        const auto boxes = host.boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, u"No settings. Please use Setwright.exe");
        EXPECT_EQ(boxes[0].caption, u"Error");
        EXPECT_EQ(boxes[0].icon, platform::MessageIcon::Error);
    }
    install({}); // now remove it entirely
    // An archive with no entries replaces the file, so the resource is absent altogether rather
    // than empty.
    ResourceArchive().writeTo(dir / "launcher");
    platform::Resources::setSource(dir / "launcher");
    EXPECT_THROW(Settings(kSettingsResourceId, 0), LauncherError);
}

TEST(DataDat, PathFollowsTheClientFolder)
{
    struct Case
    {
        const char16_t* clientPath;
        const char* expected;
    };
    // The client path's folder part, with backslashes turned into separators, is appended as text
    // to the launcher's folder. A client path with no folder part, including the empty one, puts
    // data.dat beside the launcher. Leading separators, drive letters and .. stay inside the
    // joined text.
    const Case cases[] = {
        {u"system\\D2.odo", "/games/x/system/data.dat"},
        {u"client.exe", "/games/x/data.dat"},
        {u"", "/games/x/data.dat"},
        {u"a\\b\\c.exe", "/games/x/a/b/data.dat"},
        {u"bin\\", "/games/x/bin/data.dat"},
        // The folder part is joined as text, as the client program's path is: it
        // never replaces the launcher's folder.
        {u"\\x\\client", "/games/x/x/data.dat"},
        {u"/x\\client", "/games/x/x/data.dat"},
        {u"D:\\x\\client", "/games/x/D:/x/data.dat"},
        {u"..\\x\\client", "/games/x/../x/data.dat"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dataDatPath("/games/x/launcher", c.clientPath), std::filesystem::path(c.expected)) << c.expected;
}

TEST(DataDat, ReadsUpToEightBytesLittleEndian)
{
    TempDir dir;
    // The existing comment gives 1.0's bytes as 00 00 00 00 00 00 F0 3F.
    const double one = 1.0; // 00 00 00 00 00 00 F0 3F
    std::string full(8, '\0');
    std::memcpy(full.data(), &one, 8);
    struct Case
    {
        const char* name;
        std::string content;
        double expected;
    };
    double upperZero;
    // The last four bytes of 1.0 are 00 00 F0 3F. Read into the low half, they give the 64-bit
    // value 0x3FF00000 with the upper half zero, and that bit pattern is the expected double.
    const uint64_t lowBits = 0x3FF00000u;
    std::memcpy(&upperZero, &lowBits, 8);
    const Case cases[] = {
        {"empty", "", 0.0},
        {"four bytes leave the upper half zero", full.substr(4) + std::string(), upperZero},
        {"eight bytes", full, 1.0},
        {"longer is read to its first eight", full + "trailing", 1.0},
    };
    for (const auto& c : cases) {
        const auto p = dir.write("data.dat", c.content);
        EXPECT_EQ(readDataDat(p), c.expected) << c.name;
    }
    // A missing file reads as 0.0, but a folder in its place throws LauncherError.
    EXPECT_EQ(readDataDat(dir / "absent.dat"), 0.0);
    std::filesystem::create_directory(dir / "folder.dat");
    EXPECT_THROW(readDataDat(dir / "folder.dat"), LauncherError) << "a folder is not readable";
}

TEST(DataDat, WriteThenReadRoundTrips)
{
    TempDir dir;
    writeDataDat(dir / "data.dat", 1234.5);
    EXPECT_EQ(std::filesystem::file_size(dir / "data.dat"), 8u);
    EXPECT_EQ(readDataDat(dir / "data.dat"), 1234.5);
    dir.write("blocker", "a file");
    // The parent path is a file, so the write cannot happen and throws.
    EXPECT_THROW(writeDataDat(dir / "blocker" / "data.dat", 1.0), LauncherError);
}

TEST(DataDat, IsReplacedWholeAndAFolderThatTakesNoNewFileStillGetsIt)
{
    TempDir dir;
    writeDataDat(dir / "data.dat", 1.0);
    writeDataDat(dir / "data.dat", 2.0);
    EXPECT_EQ(readDataDat(dir / "data.dat"), 2.0);
    // The new value is written to data.dat.tmp and renamed over the old file, so no .tmp file is
    // left behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "data.dat.tmp")) << "the file is written beside and renamed";

    // Where the temporary name cannot be created, the file is rewritten in place.
    std::filesystem::create_directory(dir / "data.dat.tmp");
    writeDataDat(dir / "data.dat", 3.0);
    EXPECT_EQ(readDataDat(dir / "data.dat"), 3.0);
}
