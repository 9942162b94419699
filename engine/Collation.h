#pragma once
// Path comparison under the user's default locale with case ignored: the order of
// the manifest set. Sort keys give the same order and are faster to compare many
// times over.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// <0, 0 or >0 as a sorts before, equal to or after b.
int comparePaths(std::u16string_view a, std::u16string_view b);

// A byte string whose plain byte order is the order of comparePaths.
std::string pathSortKey(std::u16string_view path);

// The positions of `paths` in path order; of paths that compare equal, only the
// first.
std::vector<uint32_t> firstsInPathOrder(const std::vector<std::u16string_view>& paths);
