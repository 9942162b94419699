#include "engine/Collation.h"

#include "engine/AsciiRanks.h"

#include <unicode/locid.h>
#include <unicode/ucol.h>
#include <unicode/uniset.h>
#include <unicode/usetiter.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// Secondary strength: letters and accents count, letter case does not. A collator
// is safe to share between threads for comparisons once it is set up.
struct PathCollator
{
    std::unique_ptr<icu::Collator> collator;
    std::optional<AsciiRanks> ascii;
};

const PathCollator& pathCollator()
{
    static const PathCollator instance = [] {
        // The C/POSIX locale maps to a collation that orders by code point, with
        // capitals apart from small letters; the root collation stands in for it.
        icu::Locale locale = icu::Locale::getDefault();
        if (std::string_view(locale.getName()) == "en_US_POSIX")
            locale = icu::Locale::getRoot();
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(locale, status));
        if (U_FAILURE(status) || !c) {
            status = U_ZERO_ERROR;
            c.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
        }
        if (U_FAILURE(status) || !c)
            throw std::runtime_error("no collator for the default locale");
        c->setStrength(icu::Collator::SECONDARY);
        PathCollator made{std::move(c), std::nullopt};
        made.ascii = AsciiRanks::of(*made.collator);
        return made;
    }();
    return instance;
}

bool allPrintable(const icu::UnicodeString& text)
{
    for (int32_t i = 0; i < text.length(); ++i)
        if (!AsciiRanks::isPrintable(text[i]))
            return false;
    return true;
}

// Whether some text made only of printable ASCII is a contraction or expands to
// more than one weight.
bool joinsOrSplitsAscii(const icu::Collator& collator)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeSet contractions;
    icu::UnicodeSet expansions;
    ucol_getContractionsAndExpansions(
        collator.toUCollator(), contractions.toUSet(), expansions.toUSet(), true, &status);
    if (U_FAILURE(status))
        return true;
    if (!expansions.containsNone(0x20, 0x7E))
        return true;
    icu::UnicodeSetIterator it(contractions);
    while (it.next())
        if (it.isString() && allPrintable(it.getString()))
            return true;
    return false;
}

// Room that holds most paths' sort keys at the first attempt.
int32_t sortKeyBound(std::u16string_view path)
{
    return static_cast<int32_t>(path.size() * 3 + 16);
}

// The sort keys of many paths one after the other, each ending in a zero byte that
// occurs nowhere else in it: the collator's own keys, or where the collator and
// every path allow, the ranks of the paths' characters.
std::vector<uint8_t> sortKeys(const std::vector<std::u16string_view>& paths, std::vector<size_t>& starts)
{
    const auto& collation = pathCollator();
    std::vector<uint8_t> keys;
    starts.resize(paths.size());
    const bool byRanks = collation.ascii
        && std::all_of(paths.begin(), paths.end(), [](std::u16string_view p) { return AsciiRanks::isPrintable(p); });
    if (byRanks) {
        size_t total = 0;
        for (const auto& p : paths)
            total += p.size() + 1;
        keys.resize(total);
        uint8_t* out = keys.data();
        for (size_t i = 0; i < paths.size(); ++i) {
            starts[i] = static_cast<size_t>(out - keys.data());
            for (const char16_t c : paths[i])
                *out++ = collation.ascii->rank(c);
            *out++ = 0;
        }
        return keys;
    }
    const auto& c = *collation.collator;
    for (size_t i = 0; i < paths.size(); ++i) {
        const auto path = paths[i];
        const auto length = static_cast<int32_t>(path.size());
        const size_t start = keys.size();
        starts[i] = start;
        keys.resize(start + static_cast<size_t>(sortKeyBound(path)));
        auto room = static_cast<int32_t>(keys.size() - start);
        auto size = c.getSortKey(path.data(), length, keys.data() + start, room);
        if (size > room) {
            keys.resize(start + static_cast<size_t>(size));
            size = c.getSortKey(path.data(), length, keys.data() + start, size);
        }
        if (size <= 0) { // no key: sorts first
            size = 1;
            keys[start] = 0;
        }
        keys.resize(start + static_cast<size_t>(size));
    }
    return keys;
}

struct Keyed
{
    const uint8_t* key;
    uint32_t index;
};

// Orders by key, then by index, the keys compared from byte `depth` on.
bool keyedLess(const Keyed& a, const Keyed& b, size_t depth)
{
    const int order =
        std::strcmp(reinterpret_cast<const char*>(a.key + depth), reinterpret_cast<const char*>(b.key + depth));
    return order != 0 ? order < 0 : a.index < b.index;
}

// Multikey quicksort: a range whose keys agree in their first `depth` bytes is split
// three ways by the byte at `depth`, and only the middle part goes on to the next
// byte. Paths share long beginnings (their folders); this reads each of those bytes
// about once per split instead of once per comparison. A range that does not shrink
// as it should is sorted by whole comparisons instead, so no input makes it slow.
void sortKeyed(std::vector<Keyed>& items)
{
    struct Range
    {
        size_t begin;
        size_t end;
        size_t depth;
        unsigned splitsLeft;
    };
    unsigned splits = 2;
    for (size_t n = items.size(); n > 1; n >>= 1)
        splits += 2;
    std::vector<Range> pending{{0, items.size(), 0, splits}};
    while (!pending.empty()) {
        const Range r = pending.back();
        pending.pop_back();
        const auto first = items.begin() + static_cast<ptrdiff_t>(r.begin);
        const auto last = items.begin() + static_cast<ptrdiff_t>(r.end);
        const size_t depth = r.depth;
        if (r.end - r.begin < 16 || r.splitsLeft == 0) {
            std::sort(first, last, [depth](const Keyed& a, const Keyed& b) { return keyedLess(a, b, depth); });
            continue;
        }
        const uint8_t a = first->key[depth];
        const uint8_t b = items[r.begin + (r.end - r.begin) / 2].key[depth];
        const uint8_t c = (last - 1)->key[depth];
        const uint8_t pivot = std::max(std::min(a, b), std::min(std::max(a, b), c));
        size_t lower = r.begin;
        size_t i = r.begin;
        size_t upper = r.end;
        while (i < upper) {
            const uint8_t byte = items[i].key[depth];
            if (byte < pivot)
                std::swap(items[lower++], items[i++]);
            else if (byte > pivot)
                std::swap(items[i], items[--upper]);
            else
                ++i;
        }
        if (lower - r.begin > 1)
            pending.push_back({r.begin, lower, depth, r.splitsLeft - 1});
        if (r.end - upper > 1)
            pending.push_back({upper, r.end, depth, r.splitsLeft - 1});
        if (upper - lower > 1) {
            if (pivot != 0)
                pending.push_back({lower, upper, depth + 1, splits});
            else // equal keys: document order
                std::sort(items.begin() + static_cast<ptrdiff_t>(lower), items.begin() + static_cast<ptrdiff_t>(upper),
                    [](const Keyed& x, const Keyed& y) { return x.index < y.index; });
        }
    }
}

} // namespace

std::optional<AsciiRanks> AsciiRanks::of(const icu::Collator& collator)
{
    UErrorCode status = U_ZERO_ERROR;
    if (collator.getAttribute(UCOL_NUMERIC_COLLATION, status) != UCOL_OFF
        || collator.getAttribute(UCOL_ALTERNATE_HANDLING, status) != UCOL_NON_IGNORABLE
        || collator.getAttribute(UCOL_CASE_LEVEL, status) != UCOL_OFF || U_FAILURE(status))
        return std::nullopt;
    if (joinsOrSplitsAscii(collator))
        return std::nullopt;

    // With one weight per character and none joined, text is ordered by its
    // characters' weights one after the other. Characters the collator tells apart
    // must differ in their base letters (the first level): a difference in accents
    // alone counts only where the whole texts' base letters are equal.
    std::unique_ptr<icu::Collator> firstLevel(collator.clone());
    if (!firstLevel)
        return std::nullopt;
    firstLevel->setStrength(icu::Collator::PRIMARY);
    std::array<char16_t, 0x7F - 0x20> characters;
    for (size_t i = 0; i < characters.size(); ++i)
        characters[i] = static_cast<char16_t>(0x20 + i);
    const auto compare = [&status](const icu::Collator& c, char16_t a, char16_t b) {
        return c.compare(&a, 1, &b, 1, status);
    };
    std::stable_sort(characters.begin(), characters.end(),
        [&](char16_t a, char16_t b) { return compare(collator, a, b) == UCOL_LESS; });

    AsciiRanks made;
    uint8_t rank = 1;
    const char16_t none = 0;
    for (size_t i = 0; i < characters.size(); ++i) {
        const char16_t c = characters[i];
        if (collator.compare(&c, 1, &none, 0, status) == UCOL_EQUAL)
            return std::nullopt; // ignored altogether
        if (i > 0 && compare(collator, characters[i - 1], c) != UCOL_EQUAL) {
            if (compare(*firstLevel, characters[i - 1], c) == UCOL_EQUAL)
                return std::nullopt;
            ++rank;
        }
        made.ranks_[c] = rank;
    }
    if (U_FAILURE(status))
        return std::nullopt;
    return made;
}

int comparePaths(std::u16string_view a, std::u16string_view b)
{
    const auto& paths = pathCollator();
    if (paths.ascii && AsciiRanks::isPrintable(a) && AsciiRanks::isPrintable(b))
        return paths.ascii->compare(a, b);
    UErrorCode status = U_ZERO_ERROR;
    return paths.collator->compare(
        a.data(), static_cast<int32_t>(a.size()), b.data(), static_cast<int32_t>(b.size()), status);
}

std::vector<uint32_t> firstsInPathOrder(const std::vector<std::u16string_view>& paths)
{
    std::vector<size_t> starts;
    const std::vector<uint8_t> keys = sortKeys(paths, starts);
    std::vector<Keyed> items(paths.size());
    for (size_t i = 0; i < items.size(); ++i)
        items[i] = {keys.data() + starts[i], static_cast<uint32_t>(i)};
    sortKeyed(items);
    std::vector<uint32_t> order;
    order.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i)
        if (i == 0
            || std::strcmp(reinterpret_cast<const char*>(items[i - 1].key), reinterpret_cast<const char*>(items[i].key))
                != 0)
            order.push_back(items[i].index);
    return order;
}

std::string pathSortKey(std::u16string_view path)
{
    const auto& c = *pathCollator().collator;
    const auto length = static_cast<int32_t>(path.size());
    std::string key(static_cast<size_t>(sortKeyBound(path)), '\0');
    auto size =
        c.getSortKey(path.data(), length, reinterpret_cast<uint8_t*>(key.data()), static_cast<int32_t>(key.size()));
    if (size > static_cast<int32_t>(key.size())) {
        key.resize(static_cast<size_t>(size));
        size = c.getSortKey(path.data(), length, reinterpret_cast<uint8_t*>(key.data()), size);
    }
    key.resize(size > 0 ? static_cast<size_t>(size) - 1 : 0); // drop the terminating zero
    return key;
}
