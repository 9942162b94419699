#pragma once
// One manifest entry and the manifest set ordered by path.

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

struct File
{
    bool critical = false;
    bool once = false;
    std::u16string path;
    std::array<uint8_t, 16> hash{};
    int64_t size = 0;
    double timestamp = 0.0;

    File() = default;
    // Builds an entry and parses `hashText` by the entry rules (first 32 characters).
    File(bool critical, bool once, std::u16string path, std::string_view hashText, int64_t size, double timestamp);
};

// True when a's path sorts before b's under the user's locale, case ignored; an
// empty path sorts before any other.
bool pathLess(const File& a, const File& b);

using FileSet = std::set<File, bool (*)(const File&, const File&)>;
inline FileSet makeFileSet()
{
    return FileSet(&pathLess);
}

// Fills file.hash from hexadecimal text. Entry rules: the first 32 characters are
// read. Self rules (`exact`): the text must be exactly 32 characters. Raises
// LauncherError "Invalid hash: <text>" otherwise.
void parseHash(File& file, std::string_view hashText, bool exact = false);

// `path` with "/" between its folders in place of the manifest's backslash: as addresses,
// POSIX file systems and sh scripts name it. For UTF-16 and UTF-8 text alike.
template<typename Text>
Text slashedPath(Text path)
{
    using Char = typename Text::value_type;
    std::replace(path.begin(), path.end(), Char('\\'), Char('/'));
    return path;
}
