/*
 * Returns the English text at an index of a generated string table.
 */
#include "engine/EnglishTexts.h"

#include "EnglishStrings.h" // generated from resources/strings.txt

std::u16string EnglishTexts::Strings(int index) const
{
    // Out-of-range indexes, negative or past the end, give an empty string.
    return index >= 0 && index < int(englishStrings.size()) ? std::u16string(englishStrings[size_t(index)])
                                                            : std::u16string();
}
