// The shapes of the two windows: premultiplied background, the foreground's
// region, the colour key and the drag mask.

#include "app/WindowShape.h"

#include <gtest/gtest.h>

#include <array>

namespace {

QImage filled(int w, int h, QRgb colour)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// Every point of `area` that `region` contains, as a string of '#' and '.', row by row.
std::string picture(const QRegion& region, const QRect& area)
{
    std::string out;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            out += region.contains(QPoint(x, y)) ? '#' : '.';
        }
        out += '\n';
    }
    return out;
}

TEST(Premultiply, RoundsEachChannelToTheNearestInteger)
{
    struct Case
    {
        const char* what;
        uint8_t colour;
        uint8_t alpha;
        uint8_t expected;
    };
    constexpr std::array cases = {
        Case{"alpha 0 clears the colour", 200, 0, 0},
        Case{"alpha 255 keeps the colour", 200, 255, 200},
        Case{"1 at alpha 128 rounds up to 1", 1, 128, 1},
        Case{"1 at alpha 127 rounds down to 0", 1, 127, 0},
        Case{"255 at alpha 1 is 1", 255, 1, 1},
        Case{"128 at alpha 128 is 64 (64.25)", 128, 128, 64},
        Case{"3 at alpha 85 is 1 (exactly 1)", 3, 85, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(premultiplyChannel(c.colour, c.alpha), c.expected) << c.what;
        const QImage result = premultiplied(filled(1, 1, qRgba(c.colour, c.colour, c.colour, c.alpha)));
        ASSERT_EQ(result.format(), QImage::Format_ARGB32_Premultiplied);
        // QImage::pixel converts back; read the stored word instead.
        const QRgb stored = reinterpret_cast<const QRgb*>(result.constScanLine(0))[0];
        EXPECT_EQ(qRed(stored), c.expected) << c.what;
        EXPECT_EQ(qGreen(stored), c.expected) << c.what;
        EXPECT_EQ(qBlue(stored), c.expected) << c.what;
        EXPECT_EQ(qAlpha(stored), c.alpha) << c.what;
    }
}

TEST(Premultiply, TreatsChannelsSeparately)
{
    const QImage result = premultiplied(filled(1, 1, qRgba(10, 100, 250, 51)));
    const QRgb stored = reinterpret_cast<const QRgb*>(result.constScanLine(0))[0];
    EXPECT_EQ(qRed(stored), 2);    // 2.0
    EXPECT_EQ(qGreen(stored), 20); // 20.0
    EXPECT_EQ(qBlue(stored), 50);  // 50.0
}

TEST(OpaqueRegion, HoldsThePixelsWithAnyAlpha)
{
    QImage image = filled(3, 2, qRgba(0, 0, 0, 0));
    image.setPixel(0, 0, qRgba(9, 9, 9, 1));
    image.setPixel(2, 1, qRgba(9, 9, 9, 255));
    const QRegion region = opaqueRegion(image, QPoint(10, 20));
    EXPECT_EQ(picture(region, QRect(10, 20, 3, 2)), "#..\n..#\n");
    EXPECT_FALSE(region.contains(QPoint(0, 0)));
}

// Without a compositor: a shadow (black, partly opaque) must show nowhere, and
// what is shown is opaque in its own colour.
TEST(SolidPicture, ShowsOnlyPixelsFromTheLeastAlphaOnOpaque)
{
    QImage image = filled(4, 1, qRgba(0, 0, 0, 0));
    image.setPixel(1, 0, qRgba(0, 0, 0, 200));      // shadow
    image.setPixel(2, 0, qRgba(200, 150, 90, 254)); // smoothed edge
    image.setPixel(3, 0, qRgba(10, 20, 30, 255));
    const QImage solid = solidPicture(image, 255);
    EXPECT_EQ(solid.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(solid.pixel(0, 0), 0u);
    EXPECT_EQ(solid.pixel(1, 0), 0u);
    EXPECT_EQ(solid.pixel(2, 0), 0u);
    EXPECT_EQ(solid.pixel(3, 0), qRgba(10, 20, 30, 255));
    EXPECT_EQ(picture(opaqueRegion(image, {}, 255), QRect(0, 0, 4, 1)), "...#\n");
    const QImage half = solidPicture(image, 128);
    EXPECT_EQ(half.pixel(1, 0), qRgba(0, 0, 0, 255)); // what a lower limit would show: black
    EXPECT_EQ(half.pixel(2, 0), qRgba(200, 150, 90, 255));
    EXPECT_EQ(picture(opaqueRegion(image, {}, 128), QRect(0, 0, 4, 1)), ".###\n");
}

TEST(WindowRegion, IsTheUnionOfThePanelAndTheControls)
{
    const QRegion region = windowRegion(QRect(0, 0, 8, 4), QRect(0, 0, 2, 1), {{QRect(4, 1, 3, 2), {}}});
    EXPECT_EQ(picture(region, QRect(0, 0, 8, 4)),
        "##......\n"
        "....###.\n"
        "....###.\n"
        "........\n");
}

TEST(WindowRegion, CutsTheFullyTransparentPixelsOfAButton)
{
    // Opaque, half transparent and fully transparent pixels: only the last are cut.
    QImage button = filled(3, 2, qRgba(50, 50, 50, 255));
    button.setPixel(1, 0, qRgba(50, 50, 50, 0));
    button.setPixel(2, 1, qRgba(50, 50, 50, 0));
    button.setPixel(0, 1, qRgba(50, 50, 50, 100));
    const QRegion region = windowRegion(QRect(0, 0, 5, 3), QRect(), {{QRect(1, 1, 3, 2), button}});
    EXPECT_EQ(picture(region, QRect(0, 0, 5, 3)),
        ".....\n"
        ".#.#.\n"
        ".##..\n");
}

TEST(WindowRegion, AnOpaqueButtonGivesItsWholeRectangle)
{
    const QImage opaque = filled(2, 2, qRgba(1, 2, 3, 255));
    QImage noAlpha(2, 2, QImage::Format_RGB32);
    noAlpha.fill(qRgb(0, 0, 0));
    for (const QImage& image : {opaque, noAlpha}) {
        const QRegion region = windowRegion(QRect(0, 0, 4, 4), QRect(), {{QRect(1, 1, 2, 2), image}});
        EXPECT_TRUE(region.xored(QRegion(1, 1, 2, 2)).isEmpty());
    }
}

TEST(WindowRegion, WhereTwoButtonsOverlapTheLaterOneDecides)
{
    // The first button covers columns 0-3 and is transparent at columns 1 and 2; the
    // second, drawn above it, covers columns 1-4 and is transparent at 2 and 3.
    QImage first = filled(4, 1, qRgba(0, 0, 0, 255));
    first.setPixel(1, 0, 0);
    first.setPixel(2, 0, 0);
    QImage second = filled(4, 1, qRgba(0, 0, 0, 255));
    second.setPixel(1, 0, 0);
    second.setPixel(2, 0, 0);
    const QRegion region =
        windowRegion(QRect(0, 0, 6, 1), QRect(), {{QRect(0, 0, 4, 1), first}, {QRect(1, 0, 4, 1), second}});
    // Column 1: cut by the first, opaque in the second: kept. Column 2: transparent
    // in both: the toggles do not cancel, it stays cut. Column 3: cut by the second.
    EXPECT_EQ(picture(region, QRect(0, 0, 6, 1)), "##..#.\n");
}

TEST(WindowRegion, ALabelAfterAButtonBringsBackItsPixels)
{
    QImage button = filled(2, 1, 0);
    const QRegion region =
        windowRegion(QRect(0, 0, 3, 1), QRect(), {{QRect(0, 0, 2, 1), button}, {QRect(1, 0, 2, 1), {}}});
    EXPECT_EQ(picture(region, QRect(0, 0, 3, 1)), ".##\n");
}

TEST(WindowRegion, AStripShownWholeIsCutToTheWindow)
{
    // A 2 x 6 strip of three 2 x 2 frames at (1, 1) in a 4 x 4 window: the rows below
    // the window are dropped, the transparent pixels inside it cut.
    QImage strip = filled(2, 6, qRgba(0, 0, 0, 255));
    strip.setPixel(0, 0, 0);
    strip.setPixel(1, 2, 0);
    strip.setPixel(0, 5, 0);
    const QRegion region = windowRegion(QRect(0, 0, 4, 4), QRect(), {{QRect(1, 1, 2, 6), strip}});
    EXPECT_EQ(picture(region, QRect(0, 0, 4, 8)),
        "....\n"
        "..#.\n"
        ".##.\n"
        ".#..\n"
        "....\n"
        "....\n"
        "....\n"
        "....\n");
}

TEST(WindowRegion, UsesThePicturesOwnSizeWhateverTheControlsSize)
{
    QImage small = filled(1, 1, 0); // one transparent pixel
    const QRegion region = windowRegion(QRect(0, 0, 3, 1), QRect(), {{QRect(0, 0, 3, 1), small}});
    EXPECT_EQ(picture(region, QRect(0, 0, 3, 1)), ".##\n");
}

TEST(ColourKey, CutsExactlyTheKeyColour)
{
    QImage rendered(3, 1, QImage::Format_RGB32);
    rendered.setPixel(0, 0, qRgb(255, 255, 255));
    rendered.setPixel(1, 0, qRgb(255, 255, 254));
    rendered.setPixel(2, 0, qRgb(0, 0, 0));
    const QRegion region = cutColourKey(QRegion(0, 0, 3, 1), rendered, qRgb(255, 255, 255));
    EXPECT_EQ(picture(region, QRect(0, 0, 3, 1)), ".##\n");
}

TEST(DragMask, IsWhiteInsideTheDragAreasOnly)
{
    const QImage mask = dragMaskImage(QSize(5, 3), {QRect(1, 0, 2, 2), QRect(4, 2, 9, 9)});
    ASSERT_EQ(mask.format(), QImage::Format_Grayscale8);
    std::string seen;
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) {
            seen += isDragArea(mask, QPoint(x, y)) ? '#' : '.';
        }
        seen += '\n';
    }
    EXPECT_EQ(seen, ".##..\n.##..\n....#\n");
    EXPECT_FALSE(isDragArea(mask, QPoint(-1, 0)));
    EXPECT_FALSE(isDragArea(mask, QPoint(5, 2)));
}

} // namespace
