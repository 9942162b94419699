// packwriter: builds an image pack from PNG files and identifiers.

#include "skin/PackWriter.h"
#include "skin/SkinError.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* usage = R"(Usage: packwriter -o PACK ID=IMAGE.png [ID=IMAGE.png ...]

Builds an image pack: the PNG images under their 32-bit identifiers (negative
ones such as -1 included), scrambled and sealed with the SHA-1 digest of their
plain form, ready to be attached as an RCDATA resource.

  -o, --output PACK   the pack file to write
  -h, --help          show this help

Images are stored in the order given. When an identifier appears more than once,
the image given last is the one a reader finds.
)";

struct Options
{
    std::string output;
    std::vector<std::pair<int32_t, std::string>> images; // identifier, file
};

bool parseImage(std::string_view arg, Options& options)
{
    const auto eq = arg.find('=');
    if (eq == std::string_view::npos || eq == 0 || eq + 1 == arg.size()) {
        return false;
    }
    int32_t id = 0;
    const auto [end, ec] = std::from_chars(arg.data(), arg.data() + eq, id);
    if (ec != std::errc() || end != arg.data() + eq) {
        return false;
    }
    options.images.emplace_back(id, std::string(arg.substr(eq + 1)));
    return true;
}

// Returns 0 to go on, or the exit code.
int parse(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::cout << usage;
            return -1;
        }
        if (arg == "-o" || arg == "--output") {
            if (++i == argc) {
                std::cerr << "packwriter: " << arg << " needs a file name\n";
                return 2;
            }
            options.output = argv[i];
        } else if (!parseImage(arg, options)) {
            std::cerr << "packwriter: not an ID=IMAGE.png argument: " << arg << "\n" << usage;
            return 2;
        }
    }
    if (options.output.empty() || options.images.empty()) {
        std::cerr << usage;
        return 2;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        Options options;
        if (const int code = parse(argc, argv, options)) {
            return code < 0 ? 0 : code;
        }
        std::vector<skin::PackImage> images;
        for (const auto& [id, file] : options.images) {
            images.push_back(skin::readPackImage(id, file));
        }
        const std::vector<uint8_t> pack = skin::writePngPack(images);
        std::ofstream out(options.output, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(pack.data()), static_cast<std::streamsize>(pack.size()));
        if (!out.flush()) {
            std::cerr << "packwriter: cannot write " << options.output << "\n";
            return 1;
        }
        std::cout << options.output << ": " << options.images.size() << " images, " << pack.size() << " bytes\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "packwriter: " << e.what() << "\n";
        return 1;
    }
}
