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

// Secondary strength: letters and accents count, letter case does not; with the
// ranks of printable text where the collator allows them. A collator is safe to
// share between threads for comparisons once it is set up.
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
        if (it.isString()
            && AsciiRanks::isPrintable(std::u16string_view(it.getString().getBuffer(), it.getString().length())))
            return true;
    return false;
}

// Appends a path's sort key to a block of keys: bytes whose plain order is the
// paths' order, ending in a zero byte that occurs nowhere else in the key.
using KeyWriter = void (*)(std::u16string_view path, std::vector<uint8_t>& keys);

void writeRankKey(std::u16string_view path, std::vector<uint8_t>& keys)
{
    const AsciiRanks& ranks = *pathCollator().ascii;
    const size_t start = keys.size();
    keys.resize(start + path.size() + 1);
    uint8_t* out = keys.data() + start;
    for (const char16_t c : path)
        *out++ = ranks.rank(c);
    *out = 0;
}

void writeCollatorKey(std::u16string_view path, std::vector<uint8_t>& keys)
{
    const auto& c = *pathCollator().collator;
    const auto length = static_cast<int32_t>(path.size());
    const size_t start = keys.size();
    keys.resize(start + path.size() * 3 + 16); // most keys fit at the first attempt
    const auto room = static_cast<int32_t>(keys.size() - start);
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

// The chosen positions in the order of their keys; of equal keys, only the first.
std::vector<uint32_t> firstsByKeys(
    const std::vector<std::u16string_view>& paths, const std::vector<uint32_t>& chosen, KeyWriter writeKey)
{
    std::vector<uint8_t> keys;
    std::vector<size_t> starts(chosen.size());
    size_t total = 0;
    for (const uint32_t i : chosen)
        total += paths[i].size() + 1;
    keys.reserve(total);
    for (size_t k = 0; k < chosen.size(); ++k) {
        starts[k] = keys.size();
        writeKey(paths[chosen[k]], keys);
    }
    std::vector<Keyed> items(chosen.size());
    for (size_t k = 0; k < items.size(); ++k)
        items[k] = {keys.data() + starts[k], chosen[k]};
    sortKeyed(items);
    std::vector<uint32_t> order;
    order.reserve(items.size());
    for (size_t k = 0; k < items.size(); ++k)
        if (k == 0
            || std::strcmp(reinterpret_cast<const char*>(items[k - 1].key), reinterpret_cast<const char*>(items[k].key))
                != 0)
            order.push_back(items[k].index);
    return order;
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
    std::vector<uint32_t> all(paths.size());
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = static_cast<uint32_t>(i);
    if (!pathCollator().ascii)
        return firstsByKeys(paths, all, writeCollatorKey);

    // Printable paths by their ranks, the others by the collator's keys, then the
    // two merged. The merge compares through the collator, so where the others
    // are many their keys serve for all.
    std::vector<uint32_t> printable;
    std::vector<uint32_t> others;
    printable.reserve(paths.size());
    for (const uint32_t i : all)
        (AsciiRanks::isPrintable(paths[i]) ? printable : others).push_back(i);
    if (others.empty())
        return firstsByKeys(paths, printable, writeRankKey);
    if (others.size() > paths.size() / 8)
        return firstsByKeys(paths, all, writeCollatorKey);
    const auto a = firstsByKeys(paths, printable, writeRankKey);
    const auto b = firstsByKeys(paths, others, writeCollatorKey);
    std::vector<uint32_t> order;
    order.reserve(a.size() + b.size());
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        const int c = comparePaths(paths[a[i]], paths[b[j]]);
        if (c < 0)
            order.push_back(a[i++]);
        else if (c > 0)
            order.push_back(b[j++]);
        else // each side holds one of them at most
            order.push_back(std::min(a[i++], b[j++]));
    }
    order.insert(order.end(), a.begin() + static_cast<ptrdiff_t>(i), a.end());
    order.insert(order.end(), b.begin() + static_cast<ptrdiff_t>(j), b.end());
    return order;
}

std::string pathSortKey(std::u16string_view path)
{
    std::vector<uint8_t> key;
    writeCollatorKey(path, key);
    return std::string(key.begin(), key.end() - 1); // without the terminating zero
}
