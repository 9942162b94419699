// The packwriter tool, run as a program.

#include "SkinTestSupport.h"

#include "skin/TPngPack.h"

#include "support/Run.h"
#include "support/TempDir.h"
#include "support/TestHost.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

// Runs packwriter with `arguments`; what it prints goes to out.txt in `dir`.
int run(const std::vector<std::string>& arguments, const TempDir& dir)
{
    // The program path goes first, so the caller's arguments become the tool's own arguments.
    std::vector<std::string> argv = {PACKWRITER_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    StartOptions options;
    // Standard output and standard error share one file, so a test can search a single text for
    // either the usage text or an error message.
    options.output = options.error = dir / "out.txt";
    // Waits for the child to finish and gives its exit code, which the tests compare with 0, 1 or
    // 2.
    return exitCodeOf(ChildProcess(argv, options).wait());
}

std::vector<uint8_t> bytesOf(const std::string& text)
{
    // Copies each char as one byte, so text read back from a file compares byte for byte with what
    // the tool wrote.
    return {text.begin(), text.end()};
}

TEST(PackWriterTool, BuildsAPackThatLoads)
{
    ensureQtApplication();
    TempDir dir;
    TestHost host;
    ResourceSourceGuard guard;
    const auto red = pngBytes(solid(5, 4, Qt::red));
    const auto blue = pngBytes(solid(2, 3, Qt::blue));
    dir.write("red.png", std::string(red.begin(), red.end()));
    dir.write("blue.png", std::string(blue.begin(), blue.end()));
    // The tool takes -o and the pack path, then ID=IMAGE.png pairs; the first pair's ID of -1
    // checks that a leading minus is read as a negative ID and not as an option.
    ASSERT_EQ(run({"-o", (dir / "skin.pack").string(), "-1=" + (dir / "red.png").string(),
                      "7=" + (dir / "blue.png").string()},
                  dir),
        0)
        << readFile(dir / "out.txt");
    // The written file is installed and then loaded as resource 1, so the test checks the tool's
    // output through the same reader as the packs built in code.
    installPack(dir, bytesOf(readFile(dir / "skin.pack")));
    TPngPack pack(1u);
    ASSERT_EQ(pack.entries().size(), 2u);
    // The table is read back last record first, so index 1 holds the first image written: ID -1,
    // the red image's byte length in the middle field, and offset 0.
    EXPECT_EQ(pack.entries()[1], (TEntry{-1, static_cast<uint32_t>(red.size()), 0}));
    TPngImage image;
    pack.GetImage(7, image);
    EXPECT_EQ(image.image().size(), QSize(2, 3));
    pack.GetImage(-1, image);
    // Alpha is forced to opaque, so only the colour is compared.
    EXPECT_EQ(image.image().pixel(0, 0) | 0xff000000u, QColor(Qt::red).rgb());
}

TEST(PackWriterTool, HelpAndBadArguments)
{
    TempDir dir;
    dir.write("text.png", "not a picture");
    struct Case
    {
        const char* name;
        std::vector<std::string> arguments;
        int exitCode;
        const char* output;
    };
    // Exit code 2 marks a bad command line, where usage or argument text is printed; 1 marks a
    // file that cannot be opened or is not a PNG.
    const std::array cases{
        Case{"help", {"--help"}, 0, "Usage: packwriter"},
        Case{"nothing", {}, 2, "Usage: packwriter"},
        Case{"no output", {"1=x.png"}, 2, "Usage: packwriter"},
        Case{"not an identifier", {"-o", "p", "x=y.png"}, 2, "not an ID=IMAGE.png argument"},
        Case{"missing file", {"-o", "p", "1=/nonexistent/x.png"}, 1, "Cannot open"},
        Case{"not a PNG", {"-o", "p", "1=" + (dir / "text.png").string()}, 1, "Invalid PNG image"},
    };
    for (const Case& c : cases) {
        // The case name tags each failure, since all cases run in one test.
        EXPECT_EQ(run(c.arguments, dir), c.exitCode) << c.name;
        EXPECT_NE(readFile(dir / "out.txt").find(c.output), std::string::npos)
            << c.name << ": " << readFile(dir / "out.txt");
    }
}

} // namespace
