/*
 * Tests parseManifest, which reads an XML file list into a FileSet plus a separate self entry, and
 * the UTF-8/UTF-16 conversions with their length limit. Documents are built from small helpers:
 * entry() writes one element and doc() wraps elements in a files root. Failures show up in two
 * ways: a message box recorded by TestHost, or a LauncherError whose message raised() returns.
 * Each test creates a TestHost before parsing, so the boxes shown can be read back.
 */
#include "engine/Error.h"
#include "engine/FileUtils.h"
#include "engine/Manifest.h"
#include "support/TestHost.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// 32 hex digits in both letter cases, so the parse must accept either case; digest() gives the 16
// bytes they decode to, with "ef" and "EF" both becoming 0xef.
const std::string kHash = "0123456789abcdef0123456789ABCDEF";

std::array<uint8_t, 16> digest()
{
    return {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
}

// Every entry gets size 10 and kHash. The caller supplies extra with its leading space, and it is
// placed inside the tag.
std::string entry(const std::string& name, const std::string& path, const std::string& extra = "")
{
    return "<" + name + " path=\"" + path + "\" size=\"10\" hash=\"" + kHash + "\"" + extra + " />\n";
}

std::string doc(const std::string& body)
{
    return "<?xml version=\"1.0\"?>\n<files>\n" + body + "</files>\n";
}

struct Parsed
{
    bool ok;
    // Starts from makeFileSet so the set keeps its path ordering; self stays default unless a self
    // element is taken.
    FileSet set = makeFileSet();
    File self;
};

Parsed parse(const std::string& text)
{
    Parsed p;
    p.ok = parseManifest(text, p.set, p.self);
    return p;
}

// Returns the LauncherError message, or "(nothing raised)" so a missing error shows as a readable
// mismatch. Other exception types are not caught.
std::string raised(const std::string& text)
{
    try {
        parse(text);
    } catch (const LauncherError& e) {
        return e.what();
    }
    return "(nothing raised)";
}

// Reads 64 bits as a double, matching how a hex timestamp attribute is read: "3ff0000000000000"
// below becomes 1.0.
double bitsToDouble(uint64_t bits)
{
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

} // namespace

TEST(Manifest, SelfFirstIsTheLauncherAndElsewhereAnOrdinaryEntry)
{
    TestHost host;
    // A self element placed first gets its own size (77) and is not added to the set.
    auto p = parse(doc("<self path=\"launcher\" hash=\"" + kHash + "\" size=\"77\" />\n" + entry("normal", "a.txt")));
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.self.path, u"launcher");
    EXPECT_EQ(p.self.size, 77);
    EXPECT_EQ(p.self.hash, digest());
    EXPECT_FALSE(p.self.critical || p.self.once);
    ASSERT_EQ(p.set.size(), 1u);
    EXPECT_EQ(p.set.begin()->path, u"a.txt");

    // A self element after any entry is not taken as self: it becomes an ordinary entry, so the
    // set has 2.
    p = parse(doc(entry("normal", "a.txt") + "<self path=\"launcher\" hash=\"" + kHash + "\" />\n"));
    ASSERT_TRUE(p.ok);
    EXPECT_TRUE(p.self.path.empty());
    EXPECT_EQ(p.set.size(), 2u);

    p = parse(doc("<self path=\"launcher\" hash=\"" + kHash + "\" />\n"));
    // A self element without a size reads as -1, while an entry without one reads as 0.
    EXPECT_EQ(p.self.size, -1) << "self without size";
    EXPECT_TRUE(p.set.empty());
}

TEST(Manifest, EntryAttributes)
{
    TestHost host;
    // Only the exact tag name "critical" marks an entry critical; any other name, even "x", gives
    // an ordinary entry. The last element has a 33-character hash and an escaped "&amp;".
    const auto p = parse(doc(entry("critical", "c") + entry("Critical", "d") + entry("normal", "e", " once=\"\"")
        + entry("x", "f", " once=\"0\"") + "<normal path=\"g\" hash=\"" + kHash
        + "\" timestamp=\"3ff0000000000000\" />\n" + entry("normal", "h", " timestamp=\"0\"")
        + entry("normal", "i", " timestamp=\"3FF\"") + "<normal path=\"a &amp; b\" size=\"9223372036854775807\" hash=\""
        + kHash + "f\" />\n"));
    ASSERT_TRUE(p.ok);
    std::map<std::u16string, File> byPath;
    for (const auto& f : p.set)
        byPath[f.path] = f;
    EXPECT_TRUE(byPath[u"c"].critical);
    EXPECT_FALSE(byPath[u"d"].critical) << "the name is case-sensitive";
    EXPECT_TRUE(byPath[u"e"].once);
    EXPECT_TRUE(byPath[u"f"].once) << "any value sets once";
    EXPECT_FALSE(byPath[u"c"].once);
    EXPECT_EQ(byPath[u"g"].timestamp, 1.0);
    EXPECT_EQ(byPath[u"g"].size, 0) << "missing size reads as 0";
    EXPECT_EQ(byPath[u"h"].timestamp, 0.0);
    // "3FF" is not padded on the right: it fills only the low bits, giving a tiny double rather
    // than 1.0.
    EXPECT_EQ(byPath[u"i"].timestamp, bitsToDouble(0x3FF));
    EXPECT_EQ(byPath[u"c"].timestamp, 0.0);
    // Size takes the full signed 64-bit range, up to 9223372036854775807.
    EXPECT_EQ(byPath[u"a & b"].size, INT64_MAX);
    EXPECT_EQ(byPath[u"a & b"].hash, digest()) << "characters after the 32nd are ignored";
}

TEST(Manifest, SetIsOrderedByPathIgnoringCaseAndTheFirstDuplicateWins)
{
    TestHost host;
    // The second and fourth elements repeat the first two paths in another case. Only the first of
    // each survives, so the once flag stays on b\Data.pak.
    const auto p = parse(doc(entry("normal", "b\\Data.pak", " once=\"once\"") + entry("normal", "A.txt")
        + entry("normal", "B\\data.PAK") + entry("normal", "a.TXT") + entry("critical", "c")));
    ASSERT_TRUE(p.ok);
    std::vector<std::u16string> paths;
    for (const auto& f : p.set)
        paths.push_back(f.path);
    // The set compares paths without case, so "A.txt" sorts before "b\Data.pak".
    EXPECT_EQ(paths, (std::vector<std::u16string>{u"A.txt", u"b\\Data.pak", u"c"}));
    EXPECT_TRUE(std::next(p.set.begin())->once) << "the first in document order stays";
}

TEST(Manifest, LineEndingsAreJoinedAndLayoutDoesNotMatter)
{
    TestHost host;
    // CR, CRLF and LF all work as whitespace between attributes, and no XML declaration is needed.
    const std::string crlf = "<files>\r\n<normal\rpath=\"x\"\r\nhash=\"" + kHash + "\"\n size=\"3\"/>\r</files>";
    const auto p = parse(crlf);
    ASSERT_TRUE(p.ok);
    ASSERT_EQ(p.set.size(), 1u);
    EXPECT_EQ(p.set.begin()->size, 3);

    // A self-closed root gives success with an empty set and no self.
    const auto empty = parse("<files/>");
    EXPECT_TRUE(empty.ok);
    EXPECT_TRUE(empty.set.empty());
    EXPECT_TRUE(empty.self.path.empty());
}

TEST(Manifest, RejectedDocumentsShowTheBoxAndReturnFalse)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::u16string boxText;
    };
    // A timestamp element anywhere, even nested inside an entry, rejects the whole document.
    const Case cases[] = {
        {"timestamp element at depth", doc("<normal path=\"a\" hash=\"" + kHash + "\"><x><timestamp/></x></normal>"),
            u"Invalid XML (contains <timestamp />)!"},
        {"timestamp element as an entry", doc(entry("normal", "a") + "<timestamp />"),
            u"Invalid XML (contains <timestamp />)!"},
        {"not well-formed", "<files><normal path=\"a\"></files>", u"Start-end tags mismatch"},
        {"empty", "", u"No document element found"},
    };
    for (const auto& c : cases) {
        // A fresh host for each case, so the box count starts at zero.
        TestHost host;
        auto set = makeFileSet();
        File self;
        self.path = u"kept";
        EXPECT_FALSE(parseManifest(c.text, set, self)) << c.name;
        ASSERT_EQ(host.boxes().size(), 1u) << c.name;
        EXPECT_EQ(host.boxes()[0].text, c.boxText) << c.name;
        EXPECT_EQ(host.boxes()[0].caption, u"Error in XML file!") << c.name;
        // On rejection, self keeps its previous value and the set stays empty.
        EXPECT_EQ(self.path, u"kept") << c.name;
        EXPECT_TRUE(set.empty()) << c.name;
    }
}

TEST(Manifest, RaisedErrors)
{
    TestHost host;
    const std::string h33 = kHash + "a";
    struct Case
    {
        const char* name;
        std::string text;
        std::string error;
    };
    // A self hash must be exactly 32 hex digits, unlike an entry, where a 33rd character is
    // ignored. Each timestamp message shows the text with "0x" put in front, so up to 16 hex
    // digits are accepted, and an empty value, a non-hex digit, 17 digits or its own "0x" are
    // refused.
    const Case cases[] = {
        {"self hash of 33", doc("<self path=\"l\" hash=\"" + h33 + "\" />"), "Invalid hash: " + h33},
        {"self hash of 31", doc("<self path=\"l\" hash=\"" + kHash.substr(1) + "\" />"),
            "Invalid hash: " + kHash.substr(1)},
        {"entry hash short", doc("<normal path=\"a\" hash=\"abc\" />"), "Invalid hash: abc"},
        {"entry hash not hex", doc("<normal path=\"a\" hash=\"g" + kHash.substr(1) + "\" />"),
            "Invalid hash: g" + kHash.substr(1)},
        {"timestamp not hex", doc(entry("normal", "a", " timestamp=\"12x\"")), "'0x12x' is not a valid integer value"},
        {"timestamp empty", doc(entry("normal", "a", " timestamp=\"\"")), "'0x' is not a valid integer value"},
        {"timestamp of 17 digits", doc(entry("normal", "a", " timestamp=\"10000000000000000\"")),
            "'0x10000000000000000' is not a valid integer value"},
        {"timestamp with prefix", doc(entry("normal", "a", " timestamp=\"0x1\"")),
            "'0x0x1' is not a valid integer value"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(raised(c.text), c.error) << c.name;
}

TEST(Manifest, PathsLeavingTheGameFolderAreRefused)
{
    TestHost host;
    // Refused: paths that climb above the folder, start at a root or drive, hold a colon, are
    // empty, have an empty segment, end in a separator, or use the forward-slash forms listed.
    const char* refused[] = {
        "..\\x",
        "a\\..\\..\\x",
        "\\abs",
        "C:\\x",
        "/abs",
        "a:b",
        "",
        "a\\\\b",
        "a\\",
        "a/../x",
        "..",
    };
    for (const char* path : refused) {
        // The same rule holds for entries and for self, and the message repeats the path.
        EXPECT_EQ(raised(doc(entry("normal", path))), std::string("Invalid path: ") + path) << path;
        EXPECT_EQ(raised(doc("<self path=\"" + std::string(path) + "\" hash=\"" + kHash + "\" />")),
            std::string("Invalid path: ") + path)
            << "self " << path;
    }
    // Dots inside a name, a "." segment and spaces are allowed.
    const char* accepted[] = {"a", "a\\b\\c.txt", "..a\\b..", ".\\x", "dir with space\\f"};
    for (const char* path : accepted)
        EXPECT_EQ(parse(doc(entry("normal", path))).set.size(), 1u) << path;
    // Invalid paths raise an error instead of showing a box.
    EXPECT_TRUE(host.boxes().empty());
}

TEST(FileUtils, TooLongBoundary)
{
    struct Case
    {
        size_t units;
        bool warns;
        size_t kept;
    };
    // fromUtf8 keeps at most 4095 units. It already warns at exactly 4095, although nothing is cut
    // there; 4096 and 9000 are cut to 4095.
    const Case cases[] = {{4094, false, 4094}, {4095, true, 4095}, {4096, true, 4095}, {9000, true, 4095}};
    for (const auto& c : cases) {
        TestHost host;
        const std::string text(c.units, 'p');
        const std::u16string out = fromUtf8(text);
        EXPECT_EQ(out.size(), c.kept) << c.units;
        ASSERT_EQ(host.boxes().size(), c.warns ? 1u : 0u) << c.units;
        if (c.warns) {
            EXPECT_EQ(host.boxes()[0].caption, u"Warning");
            EXPECT_EQ(host.boxes()[0].icon, platform::MessageIcon::Warning);
            EXPECT_EQ(host.boxes()[0].text, u"Too long: \"" + out + u"\"");
        }
    }
}

TEST(FileUtils, ConversionsRoundTripAndToUtf8KeepsWholeCharacters)
{
    TestHost host;
    // The final character lies outside the BMP, so the round trip covers a surrogate pair.
    const std::u16string mixed = u"system\\Ünïcode\\ملف\\\U0001F600.dat";
    const std::string utf8 = toUtf8(mixed);
    EXPECT_EQ(std::u16string(fromUtf8(utf8)), mixed);

    // 2047 two-byte characters fit (4094 bytes); one more needs 4096 bytes: cut at a
    // character boundary, never inside one.
    const std::u16string twoByte(2048, u'é');
    const std::string cut = toUtf8(twoByte);
    EXPECT_EQ(cut.size(), 4094u);
    ASSERT_EQ(host.boxes().size(), 1u);
    // Like fromUtf8's, the warning shows the text that is kept.
    EXPECT_EQ(host.boxes()[0].text, u"Too long: \"" + std::u16string(2047, u'é') + u"\"");
    host.clear();
    EXPECT_EQ(std::string(toUtf8(std::u16string(2047, u'é'))).size(), 4094u);
    EXPECT_TRUE(host.boxes().empty());
}
