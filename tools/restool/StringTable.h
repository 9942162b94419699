#pragma once
// The string table's source form: one entry a line, "ID<TAB>TEXT", UTF-8, with
// \n and \\ as escapes; blank lines and lines starting with # are skipped.

#include "platform/Resources.h"

#include <filesystem>
#include <vector>

// Raises std::runtime_error naming the line of a malformed entry.
std::vector<platform::ResourceEntry> readStringTable(const std::filesystem::path& source);
