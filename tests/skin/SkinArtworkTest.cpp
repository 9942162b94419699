// The generated skin: the pack loads through TPngPack with every picture the window
// asks for, the stored pictures have their controls' sizes, and a picture of the
// whole skin is rendered for people to look at.

#include "SkinTestSupport.h"

#include "skin/TALProgressBar.h"
#include "skin/TImgBtn.h"
#include "skin/TPngPack.h"

#include "support/TempDir.h"
#include "support/TestHost.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <array>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>

namespace {

namespace fs = std::filesystem;

TPngImage stored(const std::string& control, const std::string& picture)
{
    TPngImage image;
    // Stored pictures are files named control.picture.png in SKIN_PICTURES_DIR.
    image.LoadFromFile(fs::path(SKIN_PICTURES_DIR) / (control + "." + picture + ".png"));
    return image;
}

class SkinArtworkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureQtApplication();
        // The pack file made for the skin is installed and loaded as resource 1 before each test.
        installPack(dir, bytesOf(readFile(SKIN_PACK_FILE)));
        pack.LoadFromResource(1u);
    }

    static std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

    // GetImage throws SkinError for a missing ID, which fails the calling test.
    TPngImage image(int32_t id) const
    {
        TPngImage result;
        pack.GetImage(id, result);
        return result;
    }

    TempDir dir;
    TestHost host;
    ResourceSourceGuard guard;
    TPngPack pack;
};

TEST_F(SkinArtworkTest, PackHoldsEveryPictureTheWindowAsksFor)
{
    const TPngImage background = image(-1);
    // ID -1 is the window background, the same 1100 by 830 as the form built below.
    EXPECT_EQ(background.image().size(), QSize(1100, 830));
    EXPECT_TRUE(background.hasAlphaChannel());
    EXPECT_TRUE(background.isTrueColour8());
    // Soft edges: transparent corners, partly transparent pixels, an opaque middle.
    EXPECT_EQ(qAlpha(background.image().pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(background.image().pixel(550, 650)), 255);
    bool partial = false;
    // Row 500 is scanned from x 0 up to x 109 for one pixel that is neither clear nor opaque.
    for (int x = 0; x < 110 && !partial; ++x) {
        const int a = qAlpha(background.image().pixel(x, 500));
        partial = a > 0 && a < 255;
    }
    EXPECT_TRUE(partial);

    struct Expected
    {
        int32_t offset;
        QSize size;
    };
    // IDs 50 to 52 are the full check looks. 53 is the still start picture, and 54 and 55 are 48
    // start frames stacked one above another. The same set is checked again 100 IDs higher.
    const std::array expected{Expected{50, {154, 26}}, Expected{51, {154, 26}}, Expected{52, {154, 26}},
        Expected{53, {142, 141}}, Expected{54, {142, 141 * 48}}, Expected{55, {142, 141 * 48}}};
    for (int32_t base : {0, 100}) {
        for (const Expected& e : expected) {
            EXPECT_EQ(image(base + e.offset).image().size(), e.size) << base + e.offset;
        }
    }
}

TEST_F(SkinArtworkTest, StartStripsCutIntoFortyEightFramesThatShareTheDisabledShape)
{
    for (int32_t base : {0, 100}) {
        TImgBtn start;
        start.setObjectName("StartBtn");
        start.SetAutoSize(true);
        start.resize(142, 141);
        // With 48 frames, the 142 by 6768 strips split into 48 pictures of 142 by 141.
        start.SetFramesCount(48);
        start.DisPict().Assign(image(base + 53));
        start.UpPict().Assign(image(base + 54));
        start.OverPict().Assign(image(base + 55));
        ASSERT_EQ(start.UpFrames().size(), 48u);
        ASSERT_EQ(start.OverFrames().size(), 48u);
        // Only a single disabled picture was assigned, so no disabled frames exist.
        EXPECT_TRUE(start.DisFrames().empty());
        // The frames pulse: frame 24 differs from frame 0.
        EXPECT_NE(start.UpFrames()[0]->image(), start.UpFrames()[24]->image());
        // The region is cut from the disabled picture, so every look keeps its alpha.
        const QImage& still = start.DisPict().image();
        const QImage& frame = start.OverFrames()[17]->image();
        bool sameAlpha = true;
        for (int y = 0; y < 141; ++y) {
            for (int x = 0; x < 142; ++x) {
                sameAlpha = sameAlpha && qAlpha(still.pixel(x, y)) == qAlpha(frame.pixel(x, y));
            }
        }
        EXPECT_TRUE(sameAlpha) << base;
    }
    EXPECT_TRUE(host.boxes().empty());
}

struct StoredButton
{
    const char* name;
    QPoint at;
    QSize size;
    std::vector<const char*> pictures;
    bool visible;
};

const std::vector<StoredButton>& storedButtons()
{
    // Each entry holds the button's position on the form, its size, the stored pictures it loads,
    // and whether it is shown.
    static const std::vector<StoredButton> buttons{
        {"CloseBtn", {946, 233}, {24, 24}, {"Picture", "OverPict", "DownPict", "UpPict"}, true},
        {"MinBtn", {1116, 71}, {9, 9}, {"Picture", "OverPict", "DownPict", "UpPict"}, true},
        {"FbBtn", {698, 8}, {15, 16}, {"OverPict", "DownPict", "UpPict"}, false},
        {"engBtn", {1116, 53}, {19, 12}, {"Picture", "OverPict", "DownPict", "UpPict", "DisPict"}, false},
        {"secondlangBtn", {1116, 35}, {19, 12}, {"Picture", "OverPict", "DownPict", "UpPict", "DisPict"}, false},
        {"WebsiteBtn", {673, 8}, {19, 18}, {"OverPict", "DownPict", "UpPict"}, false},
        {"AccountBtn", {170, 560}, {123, 27}, {"Picture", "OverPict", "DownPict", "UpPict"}, true},
        {"DiscordBtn", {322, 560}, {123, 27}, {"Picture", "OverPict", "DownPict", "UpPict"}, true},
        {"DonateBtn", {654, 560}, {123, 27}, {"Picture", "OverPict", "DownPict", "UpPict"}, true},
    };
    return buttons;
}

TEST_F(SkinArtworkTest, StoredPicturesHaveTheirControlsSizes)
{
    for (const StoredButton& b : storedButtons()) {
        for (const char* picture : b.pictures) {
            EXPECT_EQ(stored(b.name, picture).image().size(), b.size) << b.name << "." << picture;
        }
    }
    for (const char* bar : {"file_progress", "total_progress"}) {
        // Background and Bar must be opaque and as large as the bar. The Peak keeps its alpha and
        // is 187 wide, the width of the worked example in the progress bar tests.
        EXPECT_EQ(stored(bar, "Background").image().size(), QSize(648, 24)) << bar;
        EXPECT_FALSE(stored(bar, "Background").hasAlphaChannel()) << bar;
        EXPECT_EQ(stored(bar, "Bar").image().size(), QSize(648, 24)) << bar;
        EXPECT_FALSE(stored(bar, "Bar").hasAlphaChannel()) << bar;
        EXPECT_EQ(stored(bar, "Decoration").image().size(), QSize(648, 24)) << bar;
        EXPECT_EQ(stored(bar, "Peak").image().size(), QSize(187, 24)) << bar;
        EXPECT_TRUE(stored(bar, "Peak").hasAlphaChannel()) << bar;
    }
}

// The stored form's skinned controls, built from the generated pictures.
class SkinForm
{
public:
    explicit SkinForm(const TPngPack& pack)
    {
        // The form takes the background picture's size.
        form.resize(1100, 830);
        // Children are created first to last, so the background is made first and the later
        // controls paint over it.
        background = new TImage(&form);
        background->SetAutoSize(true);
        TPngImage picture;
        pack.GetImage(-1, picture);
        background->Picture().Assign(picture);
        fileBar = bar("file_progress", {150, 633});
        totalBar = bar("total_progress", {150, 663});
        for (const StoredButton& b : storedButtons()) {
            TImgBtn* button = storedButton(b);
            button->setVisible(b.visible);
            buttons[b.name] = button;
        }
        // From pack ID 53, packButton takes the disabled, up and over looks from 53, 54 and 55.
        start = packButton("StartBtn", {807, 589}, {142, 141}, pack, 53);
        start->SetFramesCount(48);
        start->SetInterval(30);
        fullCheck = packButton("FullCheckBtn", {663, 697}, {154, 26}, pack, 50);
        labels();
    }

    QImage render()
    {
        QImage image(form.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // The image starts transparent, and only DrawChildren is passed, so the form's own
        // background is not painted and the soft edges keep their alpha.
        form.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }

    QWidget form;
    // These pointers do not own their controls: each is made with the form as parent, and the form
    // deletes it.
    TImage* background;
    TALProgressBar* fileBar;
    TALProgressBar* totalBar;
    TImgBtn* start;
    TImgBtn* fullCheck;
    std::map<std::string, TImgBtn*> buttons;

private:
    TALProgressBar* bar(const std::string& name, QPoint at)
    {
        auto* control = new TALProgressBar(&form);
        control->setObjectName(QString::fromStdString(name));
        control->setGeometry(QRect(at, QSize(648, 24)));
        control->loadStoredImages(
            stored(name, "Background"), stored(name, "Bar"), stored(name, "Decoration"), stored(name, "Peak"));
        control->SetMax(100);
        // Max 100 and peak shift -56 are the settings of the progress bar worked example.
        control->SetPeakX(-56);
        return control;
    }

    TImgBtn* storedButton(const StoredButton& b)
    {
        auto* button = new TImgBtn(&form);
        button->setObjectName(b.name);
        button->setGeometry(QRect(b.at, b.size));
        button->SetAutoSize(true);
        for (const std::string picture : b.pictures) {
            // Any name not listed falls through to Picture.
            TPicture* target = picture == "OverPict" ? &button->OverPict()
                : picture == "DownPict"              ? &button->DownPict()
                : picture == "UpPict"                ? &button->UpPict()
                : picture == "DisPict"               ? &button->DisPict()
                                                     : &button->Picture();
            target->Assign(stored(b.name, picture));
        }
        return button;
    }

    TImgBtn* packButton(const char* name, QPoint at, QSize size, const TPngPack& pack, int32_t first)
    {
        auto* button = new TImgBtn(&form);
        button->setObjectName(name);
        button->setGeometry(QRect(at, size));
        button->SetAutoSize(true);
        TPngImage picture;
        pack.GetImage(first, picture);
        button->DisPict().Assign(picture);
        pack.GetImage(first + 1, picture);
        button->UpPict().Assign(picture);
        // The down look reuses the up picture, since the pack holds only three looks per button.
        button->DownPict().Assign(picture);
        pack.GetImage(first + 2, picture);
        button->OverPict().Assign(picture);
        return button;
    }

    void labels()
    {
        // The font file is added so that the Philosopher family below can be found.
        QFontDatabase::addApplicationFont(SKIN_FONT_FILE);
        auto label = [this](const QString& text, QRect at, int pixels, Qt::Alignment align) {
            auto* l = new QLabel(text, &form);
            QFont font(QStringLiteral("Philosopher"));
            font.setBold(true);
            font.setPixelSize(pixels);
            l->setFont(font);
            l->setStyleSheet(QStringLiteral("color: rgb(136, 126, 104); background: transparent;"));
            l->setAlignment(align | Qt::AlignVCenter);
            l->setGeometry(at);
        };
        // The doubled backslashes print as single backslashes in the path.
        label(QStringLiteral("Downloading data\\maps\\riverlands.pak"), {166, 700, 475, 19}, 16, Qt::AlignLeft);
        label(QStringLiteral("212.4 MB / 424.8 MB"), {581, 607, 201, 17}, 15, Qt::AlignRight);
        label(QStringLiteral("3.42 MB/s"), {166, 607, 92, 17}, 15, Qt::AlignLeft);
    }
};

// A backdrop like a desktop, so that the soft edges show.
QImage onBackdrop(const QImage& window)
{
    QImage out(window.size(), QImage::Format_ARGB32_Premultiplied);
    QPainter p(&out);
    QLinearGradient desk(0, 0, 0, out.height());
    desk.setColorAt(0.0, QColor(58, 72, 92));
    desk.setColorAt(1.0, QColor(28, 34, 46));
    p.fillRect(out.rect(), desk);
    // The window is drawn over the gradient, so its partly transparent edge pixels blend with the
    // backdrop.
    p.drawImage(0, 0, window);
    return out;
}

TEST_F(SkinArtworkTest, RendersTheSkinWithBothBarsAtHalfAndEveryButton)
{
    SkinForm skin(pack);
    skin.fileBar->SetPosition(50);
    skin.totalBar->SetPosition(50);
    skin.fullCheck->SetEnabled(true);
    skin.start->SetEnabled(true);
    for (int tick = 0; tick < 20; ++tick) {
        skin.start->OnTimer(); // into the bright part of the pulse
        skin.fullCheck->OnTimer();
    }
    // The hover look shows only on the Discord button.
    skin.buttons["DiscordBtn"]->OnMouseEnter(); // one button in its hover look
    EXPECT_EQ(skin.start->size(), QSize(142, 141));
    const QImage rendered = skin.render();

    // The bars sit where the form puts them, exactly as they composed themselves.
    for (TALProgressBar* bar : {skin.fileBar, skin.totalBar}) {
        int wrong = 0;
        for (int y = 0; y < 24; ++y) {
            for (int x = 0; x < 648; ++x) {
                // Alpha is dropped on both sides, since the rendered image is premultiplied ARGB
                // and the buffer has no alpha.
                wrong += (rendered.pixel(bar->x() + x, bar->y() + y) | 0xff000000u)
                    != (bar->buffer().pixel(x, y) | 0xff000000u);
            }
        }
        EXPECT_EQ(wrong, 0) << bar->objectName().toStdString();
    }
    // The file bar at 50 %: the fill's end (x 323) is lit by the peak, which ends at 361.
    EXPECT_NE(rendered.pixel(150 + 100, 633 + 12), rendered.pixel(150 + 500, 633 + 12));

    // The preview is written to the build directory so it can be looked at after the run.
    const fs::path out = fs::path(LAUNCHER_BINARY_DIR) / "skin-preview.png";
    ASSERT_TRUE(onBackdrop(rendered).save(QString::fromStdString(out.string())));
    std::cout << "Skin preview: " << out.string() << std::endl;
}

// Every button of the form in each of its pictures, twice the size, side by side.
TEST_F(SkinArtworkTest, RendersASheetOfEveryButtonPicture)
{
    std::vector<std::pair<std::string, std::vector<TPngImage>>> rows;
    for (const StoredButton& b : storedButtons()) {
        std::vector<TPngImage> looks;
        for (const char* picture : b.pictures) {
            looks.push_back(stored(b.name, picture));
        }
        rows.emplace_back(b.name, looks);
    }
    // The three full check looks, and below them the set 100 IDs higher.
    rows.emplace_back("FullCheckBtn", std::vector<TPngImage>{image(50), image(51), image(52)});
    rows.emplace_back("FullCheckBtn (2)", std::vector<TPngImage>{image(150), image(151), image(152)});
    const TPngImage stillStart = image(53);
    TImgBtn start;
    start.resize(142, 141);
    start.SetFramesCount(48);
    start.UpPict().Assign(image(54));
    start.OverPict().Assign(image(55));
    rows.emplace_back("StartBtn",
        std::vector<TPngImage>{stillStart, TPngImage::fromImage(start.UpFrames()[0]->image()),
            TPngImage::fromImage(start.UpFrames()[24]->image()),
            TPngImage::fromImage(start.OverFrames()[24]->image())});
    // A new up strip is assigned, so the frames read next come from ID 154.
    start.UpPict().Assign(image(154));
    rows.emplace_back(
        "StartBtn (2)", std::vector<TPngImage>{image(153), TPngImage::fromImage(start.UpFrames()[24]->image())});

    int height = 20;
    for (const auto& row : rows) {
        // Each row is twice as tall as its first look, plus a 16-pixel gap. CloseBtn's 24-pixel
        // looks take 64; the sheet also has 20 pixels of margin.
        height += 2 * row.second.front().Height() + 16;
    }
    // The widest row is StartBtn with four 284-pixel looks: 160 + 4 * 300 - 16 = 1344, within
    // 1560.
    QImage sheet(1560, height, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&sheet);
    p.fillRect(sheet.rect(), QColor(22, 26, 38));
    p.setPen(QColor(200, 190, 160));
    int y = 10;
    for (const auto& [name, looks] : rows) {
        p.drawText(QRect(10, y, 140, 20), Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(name));
        int x = 160;
        for (const TPngImage& look : looks) {
            p.drawImage(QRect(x, y, 2 * look.Width(), 2 * look.Height()), look.image());
            x += 2 * look.Width() + 16;
        }
        y += 2 * looks.front().Height() + 16;
    }
    // The painter is ended before the sheet is saved, so all drawing is finished.
    p.end();
    const fs::path out = fs::path(LAUNCHER_BINARY_DIR) / "skin-buttons.png";
    ASSERT_TRUE(sheet.save(QString::fromStdString(out.string())));
    std::cout << "Skin buttons: " << out.string() << std::endl;
}

} // namespace
