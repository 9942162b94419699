#pragma once
// Most paths are printable ASCII. Under most collators such text is ordered one
// character at a time, each character by its own weight: then the collator's order
// of two such paths is the plain order of their characters' ranks, found once from
// the collator itself, and costs a table look-up per character instead of the
// collation algorithm.

#include <unicode/coll.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

class AsciiRanks
{
public:
    // The ranks of the printable ASCII characters under `collator`, or nothing when it
    // does not order text made of them one character at a time: a contraction of
    // such characters (as "ch" in Czech), a character that expands to several
    // weights, numeric ordering, ignored punctuation, a case level, or two characters
    // told apart by their accents' level alone.
    static std::optional<AsciiRanks> of(const icu::Collator& collator);

    static bool isPrintable(char16_t c) { return c >= 0x20 && c < 0x7F; }
    static bool isPrintable(std::u16string_view text)
    {
        for (const char16_t c : text)
            if (!isPrintable(c))
                return false;
        return true;
    }

    // 1 and up; equal for characters the collator does not tell apart.
    uint8_t rank(char16_t printable) const { return ranks_[printable]; }

    // <0, 0 or >0 as the collator orders a and b; both printable ASCII.
    int compare(std::u16string_view a, std::u16string_view b) const
    {
        const size_t common = std::min(a.size(), b.size());
        for (size_t i = 0; i < common; ++i) {
            const int difference = int(ranks_[a[i]]) - int(ranks_[b[i]]);
            if (difference != 0)
                return difference;
        }
        return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
    }

private:
    std::array<uint8_t, 128> ranks_{};
};
