// The parameter of a status text, placed and found again across languages.

#include "engine/StatusText.h"

#include <gtest/gtest.h>

#include <array>

namespace {

// Where the text has no %s, the parameter is appended to it. Otherwise it replaces the first %s
// only, so "%s of %s" with "x" gives "x of %s". An empty parameter leaves the text unchanged.
TEST(StatusText, PlacesTheParameter)
{
    struct Case
    {
        const char* what;
        std::u16string_view text;
        std::u16string_view parameter;
        std::u16string_view line;
    };
    const std::array cases = {
        Case{"a text without %s is followed by it", u"Downloading ", u"data\\a.bin", u"Downloading data\\a.bin"},
        Case{"%s takes it in its place", u"تحميل %s", u"a.bin", u"تحميل a.bin"},
        Case{"only the first %s", u"%s of %s", u"x", u"x of %s"},
        Case{"an empty parameter", u"Downloading ", u"", u"Downloading "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(withParameter(c.text, c.parameter), c.line) << c.what;
    }
}

// The inverse of withParameter. The text around %s, or the whole text when there is no %s, is
// stripped from the line. A line still holding the literal %s yields whatever follows it. A line
// that fits neither form is returned whole.
TEST(StatusText, RecoversTheParameter)
{
    struct Case
    {
        const char* what;
        std::u16string_view text;
        std::u16string_view line;
        std::u16string_view parameter;
    };
    const std::array cases = {
        Case{"after a first-language text", u"Downloading ", u"Downloading data\\a.bin", u"data\\a.bin"},
        Case{"in place of %s", u"تحميل %s", u"تحميل a.bin", u"a.bin"},
        Case{"with text after %s", u"[%s] done", u"[a.bin] done", u"a.bin"},
        Case{"appended after a text with %s", u"تحميل %s", u"تحميل %sa.bin", u"a.bin"},
        Case{"a line that does not match is taken whole", u"Downloading ", u"something else", u"something else"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(recoverParameter(c.text, c.line), c.parameter) << c.what;
    }
}

// An English line, rebuilt as an Arabic one through its recovered path and then turned back, must
// give the starting line exactly.
TEST(StatusText, SurvivesARoundTripThroughBothLanguages)
{
    const std::u16string english = u"Downloading ";
    const std::u16string arabic = u"تحميل %s";
    const std::u16string path = u"system\\maps\\m1.dat";
    const std::u16string shownInArabic = withParameter(arabic, recoverParameter(english, english + path));
    EXPECT_EQ(shownInArabic, u"تحميل " + path);
    EXPECT_EQ(withParameter(english, recoverParameter(arabic, shownInArabic)), english + path);
}

} // namespace
