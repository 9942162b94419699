// An operator's own skin, built the way docs/skin.md shows (packwriter
// --launcher, restool add) from PNG files, and looked at in the window.

#include "AppTestSupport.h"

#include "support/Run.h"

#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

namespace fs = std::filesystem;

namespace {

// The IDs packwriter's launcher pack needs. Its messages below name them: -1 is the window
// background, 51 is Full check (normal), 54 is Start (normal) and 155 is Start (mouse over, second
// language). Each becomes ID.png and an ID=FILE argument.
constexpr std::array<int32_t, 13> kPackIds = {-1, 50, 51, 52, 53, 54, 55, 150, 151, 152, 153, 154, 155};

// The second skin: the default pictures with red and blue exchanged. Strips keep
// their shape, and their XOR-coded frames stay XOR-coded.
QImage secondSkin(const QImage& picture)
{
    // Converting to ARGB32 first gives rgbSwapped a known pixel layout. Alpha is untouched, so
    // transparent parts stay transparent and only red and blue trade places.
    return picture.convertToFormat(QImage::Format_ARGB32).rgbSwapped();
}

class CustomSkinTest : public ::testing::Test
{
protected:
    // AppSettings is reset so each test starts from the default settings, not from whatever an
    // earlier test left.
    CustomSkinTest() { AppSettings = Settings(); }

    // Writes the second skin's PNG files; returns packwriter's ID=FILE arguments.
    std::vector<std::string> writePackPictures()
    {
        std::vector<std::string> arguments;
        for (int32_t id : kPackIds) {
            const fs::path file = pictures_ / (std::to_string(id) + ".png");
            // Each second-skin picture comes from the launcher's own pack image, so it already has
            // the size and strip shape that packwriter checks.
            EXPECT_TRUE(secondSkin(packImage(id).image()).save(QString::fromStdString(file.string())));
            arguments.push_back(std::to_string(id) + "=" + file.string());
        }
        return arguments;
    }
    RunResult packwriter(std::vector<std::string> images)
    {
        // The output file comes first, then the ID=FILE pairs. --launcher selects the launcher
        // pack's checks, whose messages the second test expects.
        std::vector<std::string> argv = {PACKWRITER_PROGRAM, "--launcher", "-o", (pictures_ / "skin.pack").string()};
        argv.insert(argv.end(), images.begin(), images.end());
        return runProgram(argv);
    }
    RunResult restoolAdd(const std::string& name, const fs::path& file)
    {
        // Adds the file as an rcdata resource of the given name to the test's resource file. The
        // windows read that file only after Resources::setSource points at it.
        return runProgram({RESTOOL_PROGRAM, "add", resources_.file().string(), "rcdata", name, file.string()});
    }

    TestHost host_;
    LauncherResources resources_;
    TempDir dir_;
    // pictures_ is initialised from dir_, which is declared above it. Members initialise in
    // declaration order, so moving pictures_ above dir_ would read an unbuilt TempDir.
    fs::path pictures_ = dir_.path();
};

TEST_F(CustomSkinTest, ALauncherWithASecondSkinShowsIt)
{
    // The default pictures are taken before the resource file is changed and made the source, so
    // they are the default skin's.
    const QImage defaultBackground = packImage(-1).image().convertToFormat(QImage::Format_ARGB32);
    const QImage defaultClose = storedPng(u"CloseBtn.Picture").image().convertToFormat(QImage::Format_ARGB32);

    const RunResult pack = packwriter(writePackPictures());
    ASSERT_EQ(pack.exitCode, 0) << pack.err;
    // The pack goes in as rcdata "1". The close button's picture is stored separately under its
    // own name.
    ASSERT_EQ(restoolAdd("1", pictures_ / "skin.pack").exitCode, 0);
    const fs::path close = pictures_ / "close.png";
    ASSERT_TRUE(secondSkin(defaultClose).save(QString::fromStdString(close.string())));
    const RunResult stored = restoolAdd("CloseBtn.Picture", close);
    ASSERT_EQ(stored.exitCode, 0) << stored.err;
    // The windows are built only after this, so they load the changed resource file.
    platform::Resources::setSource(resources_.file());

    Windows windows;
    const QImage background = windows.background().grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage foreground = windows.foreground().grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // The screenshots are only saved for a person to look at; nothing compares them.
    const fs::path shots = fs::path(LAUNCHER_BINARY_DIR) / "test-output";
    fs::create_directories(shots);
    background.save(QString::fromStdString((shots / "second-skin-background.png").string()));
    foreground.save(QString::fromStdString((shots / "second-skin-foreground.png").string()));
    std::printf("second skin screenshots: %s/second-skin-*.png\n", shots.c_str());

    // An opaque pixel of the background and of the close button show the second
    // skin's colours, and differ from the default skin's.
    const auto near = [](QRgb a, QRgb b) {
        // Each colour channel may differ by up to 2; alpha is not compared.
        return std::abs(qRed(a) - qRed(b)) <= 2 && std::abs(qGreen(a) - qGreen(b)) <= 2
            && std::abs(qBlue(a) - qBlue(b)) <= 2;
    };
    const QPoint middle(550, 300);
    // The sampled pixel must be opaque in the default background. That way whatever lies behind
    // the window cannot blend into the colour compared.
    ASSERT_EQ(qAlpha(defaultBackground.pixel(middle)), 255);
    const QRgb expected = secondSkin(defaultBackground).pixel(middle);
    EXPECT_TRUE(near(background.pixel(middle), expected)) << std::hex << background.pixel(middle) << " " << expected;
    // If red equalled blue there, the swap would change nothing. The check above would then pass
    // even with the default skin shown.
    EXPECT_NE(qRed(expected), qBlue(expected)); // the two skins differ there

    const QRect closeBounds = windows.foreground().CloseBtn->geometry();
    int compared = 0;
    const QImage swappedClose = secondSkin(defaultClose);
    for (int y = 0; y < defaultClose.height(); ++y)
        for (int x = 0; x < defaultClose.width(); ++x) {
            const QRgb original = defaultClose.pixel(x, y);
            // For the same two reasons, only opaque pixels whose red and blue differ are compared.
            // The check that compared is above zero keeps the loop from passing by skipping every
            // pixel.
            if (qAlpha(original) != 255 || qRed(original) == qBlue(original))
                continue; // the two skins do not differ there
            ++compared;
            // The close button is drawn at its geometry's top-left in the foreground window, so
            // picture pixel (x, y) is looked up at that offset.
            const QRgb shown = foreground.pixel(closeBounds.topLeft() + QPoint(x, y));
            EXPECT_TRUE(near(shown, swappedClose.pixel(x, y))) << x << "," << y;
        }
    EXPECT_GT(compared, 0);
}

TEST_F(CustomSkinTest, PicturesOfTheWrongSizeOrStripsOfTheWrongShapeAreRefused)
{
    std::vector<std::string> images = writePackPictures();
    // Each case starts from the full valid list and swaps the file of one ID only. That makes the
    // one bad picture the sole cause of exit code 1 and the message.
    const auto replace = [&](int32_t id, const QImage& picture) {
        const fs::path file = pictures_ / ("bad" + std::to_string(id) + ".png");
        EXPECT_TRUE(picture.save(QString::fromStdString(file.string())));
        std::vector<std::string> changed = images;
        for (std::string& a : changed)
            if (a.starts_with(std::to_string(id) + "="))
                a = std::to_string(id) + "=" + file.string();
        return packwriter(changed);
    };
    struct Case
    {
        const char* name;
        int32_t id;
        QImage picture;
        std::string message;
    };
    // A Start strip holds 48 frames of 142 x 141 one under the other: 48 × 141 = 6768 rows, while
    // 47 frames give 6627. The 141 x 6768 picture has the right height, but its width fits no such
    // frame.
    const std::vector<Case> cases = {
        {"background one row short", -1, QImage(1100, 829, QImage::Format_ARGB32),
            "image -1 (the window background) must be 1100 x 830, not 1100 x 829"},
        {"strip of 47 frames", 54, QImage(142, 141 * 47, QImage::Format_ARGB32),
            "image 54 (Start, normal) must be a strip of 48 frames of 142 x 141 one under the other (142 x 6768); it "
            "holds 47 frames"},
        {"strip of frames of another width", 155, QImage(141, 6768, QImage::Format_ARGB32),
            "141 x 6768 is no strip of such frames"},
        {"Full check picture of the Start button's size", 51, QImage(142, 141, QImage::Format_ARGB32),
            "image 51 (Full check, normal) must be 154 x 26, not 142 x 141"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = replace(c.id, c.picture);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // Dropping the last ID=FILE pair leaves out image 155, which packwriter must name as missing.
    images.pop_back();
    const RunResult missing = packwriter(images);
    EXPECT_NE(
        missing.err.find("the launcher's pack needs image 155 (Start, mouse over, second language)"), std::string::npos)
        << missing.err;

    const fs::path small = pictures_ / "small.png";
    // restool add refuses a replacement whose size differs from the stored picture: 20 x 24
    // against 24 x 24 here.
    ASSERT_TRUE(QImage(20, 24, QImage::Format_ARGB32).save(QString::fromStdString(small.string())));
    const RunResult stored = restoolAdd("CloseBtn.Picture", small);
    EXPECT_EQ(stored.exitCode, 1);
    EXPECT_NE(
        stored.err.find("CloseBtn.Picture: the picture is 20 x 24, the one it replaces 24 x 24"), std::string::npos)
        << stored.err;
}

} // namespace
