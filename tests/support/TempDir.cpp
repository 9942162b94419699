/*
 * Makes a unique folder with mkdtemp under the system temporary directory and removes it
 * recursively on destruction, ignoring errors; write creates parent folders and replaces any file;
 * readFile gives "" when platform::readFile returns nothing.
 */
#include "support/TempDir.h"

#include "platform/Files.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

TempDir::TempDir()
{
    auto pattern = (std::filesystem::temp_directory_path() / "launcher-test-XXXXXX").string();
    // mkdtemp fills in the X's in place.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::write(const std::filesystem::path& relative, std::string_view content) const
{
    auto p = path_ / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    return p;
}

std::string readFile(const std::filesystem::path& p)
{
    return platform::readFile(p).value_or("");
}
