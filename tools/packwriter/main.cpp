// packwriter: builds an image pack from PNG files and identifiers.

#include "LauncherPack.h"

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

// Printed for -h and after every usage error.
constexpr const char* usage = R"(Usage: packwriter -o PACK ID=IMAGE.png [ID=IMAGE.png ...]

Builds an image pack: the PNG images under their 32-bit identifiers (negative
ones such as -1 included), scrambled and sealed with the SHA-1 digest of their
plain form, ready to be attached as an RCDATA resource.

  -o, --output PACK   the pack file to write
  --launcher          check that the images are the launcher's pack: the
                      background (-1, 1100 x 830), the Full check pictures
                      (50-52 and 150-152, 154 x 26), the disabled Start
                      pictures (53 and 153, 142 x 141) and the Start strips
                      (54, 55, 154, 155: 48 frames of 142 x 141 one under the
                      other, 142 x 6768); see docs/skin.md
  -h, --help          show this help

Images are stored in the order given. When an identifier appears more than once,
the image given last is the one a reader finds.
)";

struct Options
{
    std::string output;
    bool launcher = false;
    // Kept in command-line order, duplicates included, and read in that order by main.
    std::vector<std::pair<int32_t, std::string>> images; // identifier, file
};

// Splits at the first '=', so a file name may itself contain '='. Arguments such as "=a.png" and
// "5=" are refused. from_chars accepts a leading minus, so "-1=bg.png" gives -1. It refuses a plus
// sign, trailing characters such as "5x=a.png", and values outside int32_t.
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
            // -1 tells main to stop after the help text with exit code 0.
            return -1;
        }
        if (arg == "-o" || arg == "--output") {
            // -o takes the next argument whatever it is, even one starting with a dash; when -o is
            // given twice, the last one wins.
            if (++i == argc) {
                std::cerr << "packwriter: " << arg << " needs a file name\n";
                return 2;
            }
            options.output = argv[i];
        } else if (arg == "--launcher") {
            options.launcher = true;
        } else if (!parseImage(arg, options)) {
            std::cerr << "packwriter: not an ID=IMAGE.png argument: " << arg << "\n" << usage;
            return 2;
        }
    }
    // Both an output file and at least one image are required; missing either prints the usage and
    // gives exit code 2.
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
        // Exit codes are 2 for a usage error and 0 after help. Any failure below gives 1,
        // including anything thrown as std::exception while reading, checking or writing the pack.
        if (const int code = parse(argc, argv, options)) {
            return code < 0 ? 0 : code;
        }
        std::vector<skin::PackImage> images;
        for (const auto& [id, file] : options.images) {
            images.push_back(skin::readPackImage(id, file));
        }
        // The launcher check runs before the output file is opened, so a refused pack leaves that
        // file untouched.
        if (options.launcher) {
            packwriter::checkLauncherPack(images);
        }
        const std::vector<uint8_t> pack = skin::writePngPack(images);
        std::ofstream out(options.output, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(pack.data()), static_cast<std::streamsize>(pack.size()));
        // A file that cannot be opened leaves the stream failed, so this one test after write and
        // flush catches both kinds of failure.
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
