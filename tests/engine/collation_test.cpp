#include "engine/AsciiRanks.h"
#include "engine/Collation.h"

#include <gtest/gtest.h>
#include <unicode/coll.h>
#include <unicode/locid.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <random>

namespace {

std::unique_ptr<icu::Collator> makeCollator(const char* locale, icu::Collator::ECollationStrength strength)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(icu::Locale(locale), status));
    if (c)
        c->setStrength(strength);
    return c;
}

// Printable ASCII text, with the letters that tailorings join or set apart
// drawn more often.
std::vector<std::u16string> randomTexts(size_t count, size_t maxLength, std::mt19937& random)
{
    const std::u16string favoured = u"aAcChHlLsSzZdDyYvVwWiI.\\_- 0912";
    std::vector<std::u16string> texts(count);
    for (auto& t : texts) {
        const size_t length = random() % (maxLength + 1);
        for (size_t i = 0; i < length; ++i)
            t.push_back(random() % 2 ? favoured[random() % favoured.size()] : char16_t(0x20 + random() % 95));
    }
    return texts;
}

int sign(int v)
{
    return (v > 0) - (v < 0);
}

} // namespace

// Where ranks are offered they must order every text exactly as the collator does;
// where a collator joins, splits or skips characters they must not be offered.
TEST(AsciiRanksTest, OrderAsTheCollatorOrOfferNothing)
{
    struct Case
    {
        const char* locale;
        icu::Collator::ECollationStrength strength;
        bool offered;
    };
    const Case cases[] = {
        {"root", icu::Collator::SECONDARY, true}, {"en_US", icu::Collator::SECONDARY, true},
        {"de", icu::Collator::SECONDARY, true}, {"tr", icu::Collator::SECONDARY, true},
        {"sv", icu::Collator::SECONDARY, true}, {"ja", icu::Collator::SECONDARY, true},
        {"root", icu::Collator::PRIMARY, true}, {"cs", icu::Collator::SECONDARY, false}, // "ch" is one letter
        {"da", icu::Collator::SECONDARY, false},                                         // "aa" is one letter
        {"hu", icu::Collator::SECONDARY, false},                                         // "cs", "dzs", ...
        {"es@collation=traditional", icu::Collator::SECONDARY, false}, {"cy", icu::Collator::SECONDARY, false},
        {"fi@collation=traditional", icu::Collator::SECONDARY, false}, // "v" and "w" differ as accents do
        {"en@colNumeric=yes", icu::Collator::SECONDARY, false},        // digits read as numbers
        {"en-u-ka-shifted", icu::Collator::SECONDARY, false},          // punctuation ignored
        {"root", icu::Collator::TERTIARY, false},                      // "a" and "A" differ, yet only after the letters
    };
    std::mt19937 random(7);
    const auto texts = randomTexts(3000, 6, random);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " strength " + std::to_string(c.strength));
        const auto collator = makeCollator(c.locale, c.strength);
        ASSERT_TRUE(collator);
        const auto ranks = AsciiRanks::of(*collator);
        ASSERT_EQ(ranks.has_value(), c.offered);
        if (!ranks)
            continue;
        // Both are total orders: agreeing on each neighbouring pair of the
        // collator's order, they agree on every pair.
        auto sorted = texts;
        UErrorCode status = U_ZERO_ERROR;
        const auto icuCompare = [&](const std::u16string& a, const std::u16string& b) {
            return sign(collator->compare(a.data(), int32_t(a.size()), b.data(), int32_t(b.size()), status));
        };
        std::sort(sorted.begin(), sorted.end(), [&](const auto& a, const auto& b) { return icuCompare(a, b) < 0; });
        for (size_t i = 1; i < sorted.size(); ++i)
            ASSERT_EQ(sign(ranks->compare(sorted[i - 1], sorted[i])), icuCompare(sorted[i - 1], sorted[i]))
                << "after " << i << " texts";
    }
}

// The manifest's order: a stable sort by comparePaths that keeps the first of
// equal paths, whichever keys stand behind it.
TEST(PathOrderTest, IsAStableSortByTheCollatorKeepingTheFirstOfEqualPaths)
{
    std::mt19937 random(11);
    const auto casedCopies = [&random](std::vector<std::u16string> paths) {
        for (size_t i = 0, n = paths.size(); i < n; i += 3) {
            auto copy = paths[i];
            for (auto& ch : copy)
                if (ch < 0x80 && random() % 2)
                    ch = static_cast<char16_t>(std::toupper(ch));
            paths.push_back(copy);
        }
        std::shuffle(paths.begin(), paths.end(), random);
        return paths;
    };
    std::vector<std::u16string> folders;
    for (const auto& t : randomTexts(400, 3, random))
        folders.push_back(u"data\\" + t + u"\\");
    auto ascii = randomTexts(3000, 8, random);
    for (auto& p : ascii)
        p = folders[random() % folders.size()] + p;
    // Every `step`th path gets another character; some of them then equal a
    // printable path (a full-width "Ａ" differs from "A" only as case does).
    const auto withOthers = [&](size_t step) {
        const std::u16string others[] = {u"é", u"e\u0301", u"Ä", u"ß", u"ss", u"日本", u"ق", u"\u00A0"};
        auto paths = ascii;
        for (size_t i = 0; i < paths.size(); i += step) {
            auto& p = paths[i];
            const size_t a = p.find_last_of(u"aA");
            if ((i / step) % 2 && a != std::u16string::npos)
                paths.push_back(p.substr(0, a) + u"Ａ" + p.substr(a + 1));
            else
                p.insert(random() % (p.size() + 1), others[random() % std::size(others)]);
        }
        return paths;
    };
    std::vector<std::u16string> longShared;
    for (int i = 0; i < 300; ++i)
        longShared.push_back(std::u16string(3000, u'x') + char16_t(u'a' + random() % 26));

    struct Case
    {
        const char* name;
        std::vector<std::u16string> paths;
    };
    const Case cases[] = {
        {"printable ASCII", casedCopies(ascii)},
        {"a few other characters among them", casedCopies(withOthers(20))},
        {"many other characters among them", casedCopies(withOthers(3))},
        {"one path many times", std::vector<std::u16string>(500, u"Same\\Path.pak")},
        {"long shared beginnings", casedCopies(longShared)},
        {"none", {}},
    };
    for (const auto& c : cases) {
        std::vector<std::u16string_view> views(c.paths.begin(), c.paths.end());
        std::vector<uint32_t> expected(views.size());
        std::iota(expected.begin(), expected.end(), 0u);
        std::stable_sort(expected.begin(), expected.end(),
            [&](uint32_t a, uint32_t b) { return comparePaths(views[a], views[b]) < 0; });
        expected.erase(std::unique(expected.begin(), expected.end(),
                           [&](uint32_t a, uint32_t b) { return comparePaths(views[a], views[b]) == 0; }),
            expected.end());
        EXPECT_EQ(firstsInPathOrder(views), expected) << c.name;
    }
}
