#pragma once
// Whole-file reading for the places that take a file in one piece (a journal, a
// manifest, a key): small files, read at once.

#include <filesystem>
#include <optional>
#include <string>

namespace platform {

// The bytes of `file`; nullopt when it cannot be opened or read.
std::optional<std::string> readFile(const std::filesystem::path& file);

} // namespace platform
