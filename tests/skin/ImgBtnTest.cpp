// The image button: cutting XOR-delta strips into frames, the size check and its
// message, the animation tick and the mouse states.

#include "SkinTestSupport.h"

#include "skin/SkinError.h"
#include "skin/TImgBtn.h"

#include "support/TestHost.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEnterEvent>
#include <QMouseEvent>

#include <array>
#include <string>

namespace {

constexpr int W = 142;
constexpr int H = 141;

// Frame k of a test animation: a colour that changes with k and with the pixel.
QRgb frameColour(int k, int x, int y)
{
    return qRgb((k * 5 + x) & 0xff, (255 - k * 3 + y) & 0xff, (k * 37 + x * y) & 0xff);
}

// Block 0's alpha, which every frame takes.
int frameAlpha(int x, int y)
{
    return (x * 7 + y * 3) & 0xff;
}

// The strip of `count` frames, encoded here independently of the control: block 0
// is frame 0, block k the colour XOR of frames k and k - 1, with an alpha that must
// not be used.
QImage makeStrip(int count)
{
    QImage strip(W, H * count, QImage::Format_ARGB32);
    for (int k = 0; k < count; ++k) {
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                QRgb colour = frameColour(k, x, y);
                int alpha = frameAlpha(x, y);
                if (k > 0) {
                    colour ^= frameColour(k - 1, x, y);
                    alpha = (x + y + 11 * k) & 0xff;
                }
                strip.setPixel(x, k * H + y, qRgba(qRed(colour), qGreen(colour), qBlue(colour), alpha));
            }
        }
    }
    return strip;
}

void assignPng(TPicture& picture, const QImage& image)
{
    picture.Assign(png(image));
}

// The frame number a shown picture is, or -1.
int shownFrame(const TImgBtn& button, int count)
{
    const QImage& shown = button.Picture().image();
    if (shown.size() != QSize(W, H)) {
        return -1;
    }
    for (int k = 0; k < count; ++k) {
        if ((shown.pixel(3, 5) & 0xffffffu) == (frameColour(k, 3, 5) & 0xffffffu)
            && (shown.pixel(100, 90) & 0xffffffu) == (frameColour(k, 100, 90) & 0xffffffu)) {
            return k;
        }
    }
    return -1;
}

class ImgBtnTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureQtApplication();
        button.setObjectName("StartBtn");
        button.SetAutoSize(true);
        button.resize(W, H);
    }

    TestHost host;
    TImgBtn button;
};

TEST_F(ImgBtnTest, StartsAsDescribed)
{
    EXPECT_EQ(button.FramesCount(), 1u);
    EXPECT_EQ(button.Interval(), 1000u);
    EXPECT_EQ(button.Timer().interval(), 1000);
    EXPECT_TRUE(button.Timer().isActive());
    EXPECT_TRUE(button.Enabled());
    EXPECT_EQ(button.State(), ibUp);
    EXPECT_FALSE(button.Pressed());
    EXPECT_FALSE(button.FramesReady());
    EXPECT_EQ(button.FrameIndex(), 0u);
    button.SetInterval(30);
    EXPECT_EQ(button.Timer().interval(), 30);
}

TEST_F(ImgBtnTest, CutsAStripOf48FramesByXor)
{
    button.SetFramesCount(48);
    assignPng(button.UpPict(), makeStrip(48));
    ASSERT_EQ(button.UpFrames().size(), 48u);
    for (int k : {0, 1, 3, 47}) {
        const QImage& frame = button.UpFrames()[static_cast<size_t>(k)]->image();
        ASSERT_EQ(frame.size(), QSize(W, H));
        int wrong = 0;
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                const QRgb expected = (frameColour(k, x, y) & 0xffffffu) | (uint32_t(frameAlpha(x, y)) << 24);
                wrong += frame.pixel(x, y) != expected;
            }
        }
        EXPECT_EQ(wrong, 0) << "frame " << k;
    }
    EXPECT_TRUE(host.boxes().empty());
}

TEST_F(ImgBtnTest, RgbStripsCutTooAndStillPicturesGiveNoFrames)
{
    button.SetFramesCount(48);
    assignPng(button.OverPict(), makeStrip(48).convertToFormat(QImage::Format_RGB32));
    EXPECT_EQ(button.OverFrames().size(), 48u);
    assignPng(button.UpPict(), solid(W, H, Qt::red, 128)); // still, whatever FramesCount says
    EXPECT_TRUE(button.UpFrames().empty());
    button.SetFramesCount(1);
    assignPng(button.DownPict(), solid(W, H, Qt::blue));
    EXPECT_TRUE(button.DownFrames().empty());
    EXPECT_TRUE(host.boxes().empty());
}

TEST_F(ImgBtnTest, PicturesThatDoNotFitShowAMessageWithBothSizes)
{
    struct Case
    {
        const char* name;
        uint32_t frames;
        QImage picture;
        const char16_t* caption;
    };
    const std::array cases{
        Case{"too tall for 2 frames", 2, solid(W, 200, Qt::red), u"142x200; 142x282"},
        Case{"one frame short", 48, solid(W, H * 47, Qt::red), u"142x6627; 142x6768"},
        Case{"one row too many", 48, solid(W, H * 48 + 1, Qt::red), u"142x6769; 142x6768"},
        Case{"one column too wide", 48, solid(W + 1, H * 48, Qt::red), u"143x6768; 142x6768"},
        Case{"tiny", 48, solid(1, 1, Qt::red), u"1x1; 142x6768"},
        Case{"palette pixels", 2, makeStrip(2).convertToFormat(QImage::Format_Indexed8), u"142x282; 142x282"},
        Case{"grey pixels", 2, makeStrip(2).convertToFormat(QImage::Format_Grayscale8), u"142x282; 142x282"},
        Case{"16-bit pixels", 2, makeStrip(2).convertToFormat(QImage::Format_RGBA64), u"142x282; 142x282"},
    };
    for (const Case& c : cases) {
        host.clear();
        button.SetFramesCount(c.frames);
        assignPng(button.DisPict(), c.picture);
        EXPECT_TRUE(button.DisFrames().empty()) << c.name;
        const auto boxes = host.boxes();
        ASSERT_EQ(boxes.size(), 1u) << c.name;
        EXPECT_EQ(boxes[0].caption, c.caption) << c.name;
        EXPECT_EQ(boxes[0].text, u"Wymiarowości się nie zgadzają w \"StartBtn\".") << c.name;
    }
}

TEST_F(ImgBtnTest, SettersCutTwiceAndTheFirstTickAfterACountChangeOnceMore)
{
    button.SetFramesCount(2);
    TPicture wrong;
    assignPng(wrong, solid(W, 200, Qt::red));
    button.SetUpPict(wrong);
    EXPECT_EQ(host.boxes().size(), 2u);
    button.OnTimer();
    EXPECT_EQ(host.boxes().size(), 3u);
    button.OnTimer();
    EXPECT_EQ(host.boxes().size(), 3u);
    // The state shows the picture whole.
    EXPECT_EQ(button.Picture().size(), QSize(W, 200));
}

TEST_F(ImgBtnTest, NonPngPicturesAreShownWholeWithoutAMessage)
{
    button.SetFramesCount(48);
    button.UpPict().AssignBitmap(solid(W, H * 48, Qt::red));
    EXPECT_TRUE(button.UpFrames().empty());
    EXPECT_TRUE(host.boxes().empty());
}

TEST_F(ImgBtnTest, AForeignPictureIsRefused)
{
    TPicture stranger;
    try {
        button.OnChange(&stranger);
        FAIL() << "no exception";
    } catch (const SkinError& e) {
        EXPECT_STREQ(e.what(), "Invalid picture!");
    }
}

TEST_F(ImgBtnTest, EveryStateAnimatesWithOneSharedFrameIndex)
{
    button.SetFramesCount(48);
    button.SetInterval(30);
    for (TPicture* picture : {&button.UpPict(), &button.OverPict(), &button.DownPict(), &button.DisPict()}) {
        assignPng(*picture, makeStrip(48));
    }
    // One tick after another shows frames 0, 1, ... 47, 0, ... whatever the state.
    int expected = 0;
    auto tick = [&](const char* state) {
        button.OnTimer();
        EXPECT_EQ(shownFrame(button, 48), expected) << state;
        expected = (expected + 1) % 48;
        EXPECT_EQ(button.FrameIndex(), static_cast<uint32_t>(expected)) << state;
    };
    for (int i = 0; i < 50; ++i) {
        tick("up");
    }
    button.OnMouseEnter();
    EXPECT_EQ(button.State(), ibOver);
    EXPECT_EQ(shownFrame(button, 48), expected) << "entering shows the current frame";
    for (int i = 0; i < 10; ++i) {
        tick("over");
    }
    button.SetEnabled(false);
    EXPECT_EQ(button.State(), ibDisabled);
    EXPECT_EQ(button.Picture().size(), QSize(W, H * 48)) << "the whole strip until the next tick";
    for (int i = 0; i < 40; ++i) {
        tick("disabled");
    }
    EXPECT_EQ(button.size(), QSize(W, H));
}

TEST_F(ImgBtnTest, EnablingShowsTheWholeStripUntilTheNextTick)
{
    button.SetFramesCount(48);
    assignPng(button.UpPict(), makeStrip(48));
    assignPng(button.DisPict(), solid(W, H, Qt::gray));
    button.SetEnabled(false);
    EXPECT_EQ(button.Picture().image().pixel(0, 0), QColor(Qt::gray).rgb());
    button.SetEnabled(true);
    EXPECT_EQ(button.size(), QSize(W, H * 48));
    button.OnTimer();
    EXPECT_EQ(button.size(), QSize(W, H));
    EXPECT_EQ(shownFrame(button, 48), 0);
}

TEST_F(ImgBtnTest, PicturesAssignedWhileAWholeStripIsShownAreCutAtTheFrameSize)
{
    button.SetFramesCount(48);
    assignPng(button.UpPict(), makeStrip(48));
    button.Picture().Assign(button.UpPict()); // as a language change does
    EXPECT_EQ(button.size(), QSize(W, H * 48));
    assignPng(button.OverPict(), makeStrip(48));
    EXPECT_EQ(button.OverFrames().size(), 48u);
    assignPng(button.DisPict(), solid(W, H, Qt::gray));
    EXPECT_TRUE(button.DisFrames().empty());
    EXPECT_TRUE(host.boxes().empty());
    button.OnTimer();
    EXPECT_EQ(button.size(), QSize(W, H));
    EXPECT_EQ(button.UpFrames().size(), 48u);
}

TEST_F(ImgBtnTest, FramesCountZeroStoresOne)
{
    button.SetFramesCount(48);
    button.OnTimer();
    button.OnTimer();
    EXPECT_TRUE(button.FramesReady());
    EXPECT_EQ(button.FrameIndex(), 2u);
    button.SetFramesCount(0);
    EXPECT_EQ(button.FramesCount(), 1u);
    EXPECT_EQ(button.FrameIndex(), 0u);
    EXPECT_TRUE(button.FramesReady()) << "a zero leaves the frames as they were";
    button.OnTimer();
    EXPECT_EQ(button.FrameIndex(), 0u);
    button.SetFramesCount(3);
    EXPECT_FALSE(button.FramesReady());
}

// Mouse sequences on a button with one still colour per state.
enum class Step
{
    Enter,
    Leave,
    LeftDown,
    LeftUpInside,
    LeftUpOutside,
    RightDown,
    RightUp,
};

struct Expect
{
    Step step;
    TImgBtnState state;
    bool pressed;
};

struct MouseCase
{
    const char* name;
    bool enabled;
    std::vector<Expect> steps;
    int clicks;
};

void send(TImgBtn& button, Step step)
{
    const QPointF inside(10, 10);
    const QPointF outside(W + 30, H + 30);
    auto mouse = [&](QEvent::Type type, Qt::MouseButton which, QPointF at) {
        const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::MouseButtons(which) : Qt::NoButton;
        QMouseEvent event(type, at, button.mapToGlobal(at), which, held, Qt::NoModifier);
        QCoreApplication::sendEvent(&button, &event);
    };
    switch (step) {
    case Step::Enter: {
        QEnterEvent event(inside, inside, button.mapToGlobal(inside));
        QCoreApplication::sendEvent(&button, &event);
        break;
    }
    case Step::Leave: {
        QEvent event(QEvent::Leave);
        QCoreApplication::sendEvent(&button, &event);
        break;
    }
    case Step::LeftDown: mouse(QEvent::MouseButtonPress, Qt::LeftButton, inside); break;
    case Step::LeftUpInside: mouse(QEvent::MouseButtonRelease, Qt::LeftButton, inside); break;
    case Step::LeftUpOutside: mouse(QEvent::MouseButtonRelease, Qt::LeftButton, outside); break;
    case Step::RightDown: mouse(QEvent::MouseButtonPress, Qt::RightButton, inside); break;
    case Step::RightUp: mouse(QEvent::MouseButtonRelease, Qt::RightButton, inside); break;
    }
}

QRgb colourOf(TImgBtnState state)
{
    switch (state) {
    case ibDisabled: return qRgb(90, 90, 90);
    case ibDown: return qRgb(0, 0, 255);
    case ibOver: return qRgb(0, 255, 0);
    case ibUp:
    default: return qRgb(255, 0, 0);
    }
}

TEST_F(ImgBtnTest, MouseSequences)
{
    const std::vector<MouseCase> cases{
        {"click", true,
            {{Step::Enter, ibOver, false}, {Step::LeftDown, ibDown, true}, {Step::LeftUpInside, ibUp, false},
                {Step::Leave, ibUp, false}},
            1},
        {"press, leave, release outside", true,
            {{Step::Enter, ibOver, false}, {Step::LeftDown, ibDown, true}, {Step::Leave, ibDown, true},
                {Step::LeftUpOutside, ibUp, false}, {Step::Enter, ibOver, false}},
            0},
        {"enter and leave while pressed change nothing", true,
            {{Step::LeftDown, ibDown, true}, {Step::Leave, ibDown, true}, {Step::Enter, ibDown, true},
                {Step::LeftUpInside, ibUp, false}},
            1},
        {"right button changes no state", true,
            {{Step::Enter, ibOver, false}, {Step::RightDown, ibOver, false}, {Step::RightUp, ibOver, false}}, 0},
        {"right release clears Pressed", true,
            {{Step::LeftDown, ibDown, true}, {Step::RightUp, ibDown, false}, {Step::Leave, ibUp, false}}, 0},
        {"disabled ignores the mouse", false,
            {{Step::Enter, ibDisabled, false}, {Step::LeftDown, ibDisabled, false},
                {Step::LeftUpInside, ibDisabled, false}, {Step::Leave, ibDisabled, false}},
            0},
    };
    for (const MouseCase& c : cases) {
        TImgBtn b;
        b.SetAutoSize(true);
        assignPng(b.UpPict(), solid(W, H, QColor(colourOf(ibUp))));
        assignPng(b.OverPict(), solid(W, H, QColor(colourOf(ibOver))));
        assignPng(b.DownPict(), solid(W, H, QColor(colourOf(ibDown))));
        assignPng(b.DisPict(), solid(W, H, QColor(colourOf(ibDisabled))));
        b.SetEnabled(c.enabled);
        int clicks = 0;
        QObject::connect(&b, &TImage::clicked, [&clicks] { ++clicks; });
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Expect& e = c.steps[i];
            send(b, e.step);
            EXPECT_EQ(b.State(), e.state) << c.name << ", step " << i;
            EXPECT_EQ(b.Pressed(), e.pressed) << c.name << ", step " << i;
            EXPECT_EQ(b.Picture().image().pixel(1, 1), colourOf(e.state)) << c.name << ", step " << i;
        }
        EXPECT_EQ(clicks, c.clicks) << c.name;
    }
}

TEST_F(ImgBtnTest, RendersTheShownPicture)
{
    assignPng(button.UpPict(), solid(W, H, QColor(200, 30, 40)));
    button.SetEnabled(true);
    const QImage rendered = button.grab().toImage();
    ASSERT_EQ(rendered.size(), QSize(W, H));
    EXPECT_EQ(rendered.pixel(70, 70) | 0xff000000u, qRgb(200, 30, 40));
}

} // namespace
