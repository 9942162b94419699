// The skinned progress bar, checked pixel by pixel against fill and peak
// rectangles worked out by hand for each case.

#include "SkinTestSupport.h"

#include "skin/TALProgressBar.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <array>
#include <limits>
#include <optional>

namespace {

// No pixel of the patterned bar can have this colour, since the bar's green is at least 100 and
// its blue at least 137.
const QColor backgroundColour(10, 20, 30);
// The pattern's blue never falls below 137, so yellow with blue 0 cannot come from the bar.
const QColor peakColour(255, 255, 0);

// A bar image whose every pixel differs from its neighbours, so that a stretched or
// shifted copy shows.
QImage patternedBar(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Red follows the low byte of x, green also carries x >> 8 and y, and blue follows y.
            // So a copy shifted along either axis differs.
            image.setPixel(x, y, qRgb(x & 0xff, 100 + (x >> 8) * 50 + (y & 0x3f), 200 - (y & 0x3f)));
        }
    }
    return image;
}

QRgb bufferPixel(const TALProgressBar& bar, int x, int y)
{
    // Alpha is forced to opaque, so pixels compare by colour alone.
    return bar.buffer().pixel(x, y) | 0xff000000u;
}

struct Rect
{
    int left, top, right, bottom; // right and bottom exclusive
    bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

struct BarCase
{
    const char* name;
    TProgressDirection direction;
    int width, height; // of the control
    // Size of the peak image, which is centred on the end of the fill.
    int peakW, peakH;
    // Shift added to the fill's end before the peak is centred on it.
    int peakX;
    int64_t min, max, position;
    // nullopt means no pixel of that layer is drawn.
    std::optional<Rect> fill;
    std::optional<Rect> peak;
};

// Fill and peak rectangles worked out by hand from the drawing rules.
const std::array barCases{
    BarCase{"worked example: file bar at 50", pdLeftToRight, 648, 24, 187, 24, -56, 0, 100, 50, Rect{0, 0, 324, 24},
        Rect{175, 0, 361, 24}},
    BarCase{"position at min: nothing", pdLeftToRight, 648, 24, 187, 24, 0, 0, 100, 0, std::nullopt, std::nullopt},
    BarCase{"position below min: nothing", pdLeftToRight, 648, 24, 187, 24, 0, 0, 100, -7, std::nullopt, std::nullopt},
    BarCase{"max equal to min: nothing", pdLeftToRight, 648, 24, 187, 24, 0, 30, 30, 50, std::nullopt, std::nullopt},
    BarCase{"max below min: nothing", pdLeftToRight, 648, 24, 187, 24, 0, 10, 5, 7, std::nullopt, std::nullopt},
    BarCase{"position at max: full, no peak", pdLeftToRight, 648, 24, 187, 24, 0, 0, 100, 100, Rect{0, 0, 648, 24},
        std::nullopt},
    BarCase{"position far above max: full, no peak", pdLeftToRight, 648, 24, 187, 24, 0, 0, 100, 1000000,
        Rect{0, 0, 648, 24}, std::nullopt},
    BarCase{"filled length truncates: 1 % of 648 is 6", pdLeftToRight, 648, 24, 21, 24, 0, 0, 100, 1, Rect{0, 0, 6, 24},
        Rect{-4, 0, 16, 24}},
    BarCase{
        "negative min", pdLeftToRight, 648, 24, 187, 24, 0, -100, 100, 0, Rect{0, 0, 324, 24}, Rect{231, 0, 417, 24}},
    BarCase{"right to left at 25 %", pdRightToLeft, 648, 24, 187, 24, 0, 0, 100, 25, Rect{486, 0, 648, 24},
        Rect{393, 0, 579, 24}},
    BarCase{"right to left with offset", pdRightToLeft, 648, 24, 187, 24, -56, 0, 100, 25, Rect{486, 0, 648, 24},
        Rect{337, 0, 523, 24}},
    BarCase{"bottom to top at 25 %", pdBottomToTop, 30, 200, 20, 41, 0, 0, 100, 25, Rect{0, 150, 30, 200},
        Rect{5, 130, 25, 170}},
    BarCase{"top to bottom at 25 %", pdTopToBottom, 30, 200, 20, 41, 0, 0, 100, 25, Rect{0, 0, 30, 50},
        Rect{5, 30, 25, 70}},
    BarCase{"top to bottom, odd peak width on an even control loses no pixel", pdTopToBottom, 30, 200, 21, 40, 0, 0,
        100, 50, Rect{0, 0, 30, 100}, Rect{4, 80, 25, 120}},
    BarCase{"peak shorter than the control, parity differs", pdLeftToRight, 648, 24, 187, 21, 0, 0, 100, 50,
        Rect{0, 0, 324, 24}, Rect{231, 1, 417, 22}},
    BarCase{"huge values do not overflow", pdLeftToRight, 648, 24, 187, 24, 0, std::numeric_limits<int64_t>::min(),
        std::numeric_limits<int64_t>::max(), int64_t{1} << 62, Rect{0, 0, 486, 24}, Rect{393, 0, 579, 24}},
};

class ProgressBarTest : public ::testing::TestWithParam<BarCase>
{
protected:
    void SetUp() override { ensureQtApplication(); }
};

TEST_P(ProgressBarTest, DrawsFillAndPeakWhereWorkedOut)
{
    const BarCase& c = GetParam();
    const QImage barImage = patternedBar(c.width, c.height);
    TALProgressBar bar;
    bar.SetBackground(png(solid(c.width, c.height, backgroundColour)));
    bar.SetBar(png(barImage));
    bar.SetPeak(png(solid(c.peakW, c.peakH, peakColour)));
    bar.SetPeakX(c.peakX);
    bar.SetProgressDirection(c.direction);
    bar.SetMin(c.min);
    bar.SetMax(c.max);
    bar.SetPosition(c.position);
    // The buffer takes the background's size, which each case makes equal to the control's.
    ASSERT_EQ(bar.buffer().size(), QSize(c.width, c.height));

    int wrong = 0;
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            QRgb expected = backgroundColour.rgb();
            // The peak is tested first because it is drawn over the fill.
            if (c.peak && c.peak->contains(x, y)) {
                expected = peakColour.rgb();
            } else if (c.fill && c.fill->contains(x, y)) {
                // The fill shows the bar image at the same coordinates, neither stretched nor
                // shifted.
                expected = barImage.pixel(x, y);
            }
            // Only the first five wrong pixels are reported, though all are counted.
            if (bufferPixel(bar, x, y) != expected && ++wrong <= 5) {
                ADD_FAILURE() << c.name << ": pixel (" << x << ", " << y << ") is " << std::hex
                              << bufferPixel(bar, x, y) << ", expected " << expected;
            }
        }
    }
    EXPECT_EQ(wrong, 0) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgressBarTest, ::testing::ValuesIn(barCases),
    [](const auto& row) { return "case" + std::to_string(row.index); });

class ProgressBarControl : public ::testing::Test
{
protected:
    void SetUp() override { ensureQtApplication(); }
};

TEST_F(ProgressBarControl, StartsAsDescribedAndReadsBackUnclampedValues)
{
    TALProgressBar bar;
    // The control starts at 200 by 20, with the range 0 to 100 and the position at 0.
    EXPECT_EQ(bar.size(), QSize(200, 20));
    EXPECT_EQ(bar.Min(), 0);
    EXPECT_EQ(bar.Max(), 100);
    EXPECT_EQ(bar.Position(), 0);
    EXPECT_EQ(bar.Direction(), pdLeftToRight);
    EXPECT_EQ(bar.buffer().format(), QImage::Format_RGB888);
    bar.SetPosition(-5);
    bar.SetMax(-10);
    bar.SetMin(7);
    // The setters store values as given, even when position, min and max are out of order.
    EXPECT_EQ(bar.Position(), -5);
    EXPECT_EQ(bar.Max(), -10);
    EXPECT_EQ(bar.Min(), 7);
}

TEST_F(ProgressBarControl, SetBackgroundDropsTransparencyAndTakesTheImageSize)
{
    TALProgressBar bar;
    // Fully transparent pixels keep their colour once the alpha channel is gone.
    bar.SetBackground(png(solid(300, 30, QColor(50, 60, 70), 0)));
    EXPECT_EQ(bar.size(), QSize(300, 30));
    EXPECT_EQ(bufferPixel(bar, 10, 10), qRgb(50, 60, 70));
    bar.SetBar(png(solid(300, 30, QColor(90, 80, 70), 0)));
    bar.SetPosition(50);
    // Position 50 of 0 to 100 fills 150 of 300 columns, so x 10 shows the bar and x 200 the
    // background.
    EXPECT_EQ(bufferPixel(bar, 10, 10), qRgb(90, 80, 70));
    EXPECT_EQ(bufferPixel(bar, 200, 10), qRgb(50, 60, 70));
}

TEST_F(ProgressBarControl, StoredImagesKeepTheControlSize)
{
    TALProgressBar bar;
    bar.resize(648, 24);
    bar.loadStoredImages(png(solid(300, 30, Qt::red)), png(solid(648, 24, Qt::green)), TPngImage(), TPngImage());
    // Stored images do not resize the control, unlike SetBackground.
    EXPECT_EQ(bar.size(), QSize(648, 24));
}

TEST_F(ProgressBarControl, LayersAreBackgroundBarPeakDecorationAndEmptyOnesAreSkipped)
{
    TALProgressBar bar;
    bar.SetBackground(png(solid(100, 10, QColor(0, 0, 0))));
    bar.SetBar(png(solid(100, 10, QColor(0, 0, 200))));
    bar.SetPosition(50);
    EXPECT_EQ(bufferPixel(bar, 49, 5), qRgb(0, 0, 200)) << "no peak, no decoration";
    // The fill ends at 50 of 100, so column 49 is the last bar column.
    EXPECT_EQ(bufferPixel(bar, 50, 5), qRgb(0, 0, 0));

    // Half-transparent peak (10 x 10, drawn at 45..55) and decoration (at 40..60 from x).
    bar.SetPeak(png(solid(10, 10, QColor(200, 0, 0), 128)));
    // The decoration is 20 by 4 at x 40 and y 3, so it covers rows 3 to 6.
    bar.SetDecoration(png(solid(20, 4, QColor(0, 200, 0), 128)));
    bar.SetDecorX(40);
    bar.SetDecorY(3);
    // A tolerance of 1 allows for rounding in alpha blending.
    const auto near = [](QRgb actual, int r, int g, int b) {
        return std::abs(qRed(actual) - r) <= 1 && std::abs(qGreen(actual) - g) <= 1 && std::abs(qBlue(actual) - b) <= 1;
    };
    // Peak over bar: 200 * 128 / 255 red, 200 * 127 / 255 blue.
    EXPECT_TRUE(near(bufferPixel(bar, 46, 1), 100, 0, 100)) << std::hex << bufferPixel(bar, 46, 1);
    // Peak over background.
    EXPECT_TRUE(near(bufferPixel(bar, 52, 1), 100, 0, 0)) << std::hex << bufferPixel(bar, 52, 1);
    // Decoration over peak over bar.
    EXPECT_TRUE(near(bufferPixel(bar, 46, 4), 50, 100, 50)) << std::hex << bufferPixel(bar, 46, 4);
    // Decoration over the background, also with no fill at all.
    EXPECT_TRUE(near(bufferPixel(bar, 58, 4), 0, 100, 0)) << std::hex << bufferPixel(bar, 58, 4);
    // Position 0 draws neither fill nor peak, but the decoration is still drawn.
    bar.SetPosition(0);
    EXPECT_TRUE(near(bufferPixel(bar, 46, 4), 0, 100, 0)) << std::hex << bufferPixel(bar, 46, 4);
    EXPECT_EQ(bufferPixel(bar, 46, 1), qRgb(0, 0, 0));
}

TEST_F(ProgressBarControl, ReusesOneBufferAndShowsItOnScreenAtOnce)
{
    TALProgressBar bar;
    bar.SetBackground(png(solid(648, 24, backgroundColour)));
    bar.SetBar(png(patternedBar(648, 24)));
    bar.show();
    // The buffer's memory address is taken after the first draw and compared after two more
    // updates, to show the buffer is not reallocated.
    const uchar* memory = bar.buffer().constBits();
    bar.SetPosition(50);
    bar.SetPosition(75);
    EXPECT_EQ(bar.buffer().constBits(), memory);
    // Images are turned to RGB32 on both sides, because the buffer itself is RGB888.
    const QImage onScreen = bar.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(onScreen, bar.buffer().convertToFormat(QImage::Format_RGB32));
    // 75 % of 648 is 486, and no peak is set, so column 485 is the last filled one and 486 is
    // background.
    EXPECT_EQ(onScreen.pixel(485, 3), patternedBar(648, 24).pixel(485, 3));
    EXPECT_EQ(onScreen.pixel(486, 3), backgroundColour.rgb());
}

} // namespace
