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

int hexNibble(char c)
{
    if (c >= 'A' && c <= 'Z')
        c = static_cast<char>(c - 'A' + 'a');
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

void parseHash(File& file, std::string_view hashText, bool exact)
{
    const bool badLength = exact ? hashText.size() != 32 : hashText.size() < 32;
    if (badLength)
        throw LauncherError("Invalid hash: " + std::string(hashText));
    std::array<uint8_t, 16> digest{};
    for (size_t i = 0; i < digest.size(); ++i) {
        const int high = hexNibble(hashText[2 * i]);
        const int low = hexNibble(hashText[2 * i + 1]);
        if (high < 0 || low < 0)
            throw LauncherError("Invalid hash: " + std::string(hashText));
        digest[i] = static_cast<uint8_t>(high << 4 | low);
    }
    file.hash = digest;
}
