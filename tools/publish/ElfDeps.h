#pragma once
// What an ELF file asks of the dynamic loader and what it offers: its needed
// libraries, search paths and symbol versions. Read from the section headers,
// so that data appended after the ELF image (the launcher's resources) is
// ignored.

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace publish {

struct ElfDeps
{
    uint16_t machine = 0; // e_machine
    std::string soname;
    std::vector<std::string> needed; // DT_NEEDED, in order
    std::string rpath;               // DT_RPATH, "" when absent
    std::string runpath;             // DT_RUNPATH, "" when absent
    // Versions it needs, by the library that must define them (.gnu.version_r).
    std::map<std::string, std::set<std::string>> versionsNeeded;
    // Versions it defines (.gnu.version_d), its own base name included.
    std::set<std::string> versionsDefined;
};

class ElfError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// True when the file starts with the ELF magic.
bool isElf(const std::filesystem::path& file);

// Throws ElfError when the file is not a well-formed little-endian ELF file.
ElfDeps readElfDeps(const std::filesystem::path& file);

} // namespace publish
