// Any lines as paths. They are put in order as a stable sort through the collator
// would, keeping the first of equal paths; and under each of a few collations that
// offer ranks, the ranks order every two printable lines as that collation does.

#include "engine/AsciiRanks.h"
#include "engine/Collation.h"
#include "platform/Text.h"

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

namespace {

// Pairs a collator with the ranks AsciiRanks::of derives from it; when ranks is empty, only the
// path order is checked for that collation.
struct Collation
{
    std::unique_ptr<icu::Collator> collator;
    std::optional<AsciiRanks> ranks;
};

// Built once on first use, at secondary strength, for six locales; byte 0 modulo 6 picks one, so
// byte 0 = 8 picks "de".
const std::array<Collation, 6>& collations()
{
    static const std::array<Collation, 6> made = [] {
        const char* locales[] = {"root", "en_US", "de", "sv", "tr", "ja"};
        std::array<Collation, 6> all;
        for (size_t i = 0; i < all.size(); ++i) {
            UErrorCode status = U_ZERO_ERROR;
            all[i].collator.reset(icu::Collator::createInstance(icu::Locale(locales[i]), status));
            all[i].collator->setStrength(icu::Collator::SECONDARY);
            all[i].ranks = AsciiRanks::of(*all[i].collator);
        }
        return all;
    }();
    return made;
}

// Reduces a comparison to -1, 0 or 1, so only the direction of the collator's and the ranks'
// results is compared.
int sign(int v)
{
    return (v > 0) - (v < 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const Collation& collation = collations()[data[0] % collations().size()];
    std::vector<std::u16string> lines;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    // The `<=` keeps a last empty line, so "a\n" gives "a" and "" and empty text gives one empty
    // line; at most 4000 lines are taken.
    for (size_t start = 0; start <= text.size() && lines.size() < 4000;) {
        const size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(platform::utf8ToUtf16(text.substr(start, end - start)));
        start = end + 1;
    }

    if (collation.ranks) {
        UErrorCode status = U_ZERO_ERROR;
        // Only the first 64 lines are paired, in both orders, which gives at most 4096
        // comparisons; pairs with a non-printable line are skipped.
        const size_t checked = std::min<size_t>(lines.size(), 64);
        for (size_t i = 0; i < checked; ++i)
            for (size_t j = 0; j < checked; ++j) {
                const auto& a = lines[i];
                const auto& b = lines[j];
                if (!AsciiRanks::isPrintable(a) || !AsciiRanks::isPrintable(b))
                    continue;
                const int expected = sign(collation.collator->compare(
                    a.data(), static_cast<int32_t>(a.size()), b.data(), static_cast<int32_t>(b.size()), status));
                if (sign(collation.ranks->compare(a, b)) != expected)
                    __builtin_trap();
            }
    }

    // A stable sort by comparePaths puts equal paths in input order, and unique then keeps the
    // earliest index of each run. For lines "b", "a", "b" this gives {1, 0}, which
    // firstsInPathOrder must return.
    const std::vector<std::u16string_view> paths(lines.begin(), lines.end());
    std::vector<uint32_t> expected(paths.size());
    std::iota(expected.begin(), expected.end(), 0u);
    std::stable_sort(
        expected.begin(), expected.end(), [&](uint32_t a, uint32_t b) { return comparePaths(paths[a], paths[b]) < 0; });
    expected.erase(std::unique(expected.begin(), expected.end(),
                       [&](uint32_t a, uint32_t b) { return comparePaths(paths[a], paths[b]) == 0; }),
        expected.end());
    if (firstsInPathOrder(paths) != expected)
        __builtin_trap();
    return 0;
}
