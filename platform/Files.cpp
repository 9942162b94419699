#include "platform/Files.h"

#include <fstream>
#include <sstream>

namespace platform {

std::optional<std::string> readFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream bytes;
    // An empty file inserts nothing, which marks `bytes` failed: that is no error.
    if (in.peek() != std::ifstream::traits_type::eof() && !(bytes << in.rdbuf()))
        return std::nullopt;
    if (in.bad())
        return std::nullopt;
    return std::move(bytes).str();
}

} // namespace platform
