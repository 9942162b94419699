/*
 * Builds manifest entries, orders them by path and turns hexadecimal hash text into the 16-byte
 * digest. The constructor stores its fields and then fills the hash through parseHash, so a bad
 * hash throws LauncherError out of construction. pathLess passes both paths to comparePaths and is
 * the comparator that makeFileSet gives every FileSet.
 */
#include "engine/File.h"

#include "engine/Collation.h"
#include "engine/Error.h"

#include <utility>

File::File(
    bool isCritical, bool isOnce, std::u16string filePath, std::string_view hashText, int64_t fileSize, double stamp)
    : critical(isCritical), once(isOnce), path(std::move(filePath)), size(fileSize), timestamp(stamp)
{
    parseHash(*this, hashText);
}

bool pathLess(const File& a, const File& b)
{
    return comparePaths(a.path, b.path) < 0;
}

namespace {

// The value of each hexadecimal digit, -1 for any other character.
constexpr std::array<int8_t, 256> kHexDigits = [] {
    std::array<int8_t, 256> digits{};
    for (auto& d : digits)
        d = -1;
    for (int i = 0; i < 10; ++i)
        digits['0' + i] = static_cast<int8_t>(i);
    for (int i = 0; i < 6; ++i) {
        digits['a' + i] = static_cast<int8_t>(10 + i);
        digits['A' + i] = static_cast<int8_t>(10 + i);
    }
    return digits;
}();

} // namespace

void parseHash(File& file, std::string_view hashText, bool exact)
{
    // Entry rules accept longer text and read only its first 32 characters; self rules need
    // exactly 32.
    const bool badLength = exact ? hashText.size() != 32 : hashText.size() < 32;
    if (badLength)
        throw LauncherError("Invalid hash: " + std::string(hashText));
    std::array<uint8_t, 16> digest{};
    for (size_t i = 0; i < digest.size(); ++i) {
        const int high = kHexDigits[static_cast<uint8_t>(hashText[2 * i])];
        const int low = kHexDigits[static_cast<uint8_t>(hashText[2 * i + 1])];
        if (high < 0 || low < 0)
            throw LauncherError("Invalid hash: " + std::string(hashText));
        // Two digits make one byte, high digit first: "3f" gives 3 << 4 | 15 = 0x3f.
        digest[i] = static_cast<uint8_t>(high << 4 | low);
    }
    file.hash = digest;
}
