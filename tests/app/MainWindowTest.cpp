// The two windows made from the built launcher's resources: the background's
// premultiplied picture, the foreground's controls, region, drag mask, the update
// threads it starts, dragging, moving and the commands.

#include "AppTestSupport.h"

#include "app/DesktopIcon.h"
#include "app/Links.h"
#include "app/StoredForm.h"
#include "app/WindowShape.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QIcon>
#include <QMouseEvent>
#include <QWindow>

namespace {

// Each test gets a host that records message boxes and exceptions, the launcher's resources, and a
// recorder of every update run started.
class MainWindowTest : public ::testing::Test
{
protected:
    // AppSettings is a global. Resetting it for each test keeps a value such as checkedUpTo from
    // leaking from one test into the next.
    MainWindowTest() { AppSettings = Settings(); }

    TestHost host_;
    LauncherResources resources_;
    ThreadRecorder threads_;
};

TEST_F(MainWindowTest, TheBackgroundShowsThePremultipliedPictureAndKeepsNoControl)
{
    Windows windows;
    TMainForm& bg = windows.background();
    // The background window is sized to the picture that packImage(-1) gives. It holds that
    // picture premultiplied for drawing with per-pixel alpha.
    const TPngImage picture = packImage(-1);
    EXPECT_EQ(bg.size(), QSize(picture.Width(), picture.Height()));
    EXPECT_EQ(bg.layeredPicture(), premultiplied(picture.image()));
    EXPECT_TRUE(bg.storedControls().empty());
    // Only direct children are searched. The foreground window is owned by the background, so it
    // is the one child allowed.
    for (QWidget* child : bg.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        EXPECT_EQ(child, MainFormFG); // the owned foreground window only
    }
    EXPECT_EQ(bg.lblStatus, nullptr);
    EXPECT_TRUE(bg.testAttribute(Qt::WA_TranslucentBackground));
    // A fully transparent pixel of the picture lets the mouse through.
    EXPECT_TRUE(bg.mask().xored(opaqueRegion(picture.image())).isEmpty());
    EXPECT_TRUE(host_.exceptions().empty());
    EXPECT_TRUE(host_.boxes().empty());
}

TEST_F(MainWindowTest, TheForegroundCarriesTheStoredControls)
{
    Windows windows;
    TMainForm& fg = windows.foreground();
    EXPECT_EQ(fg.size(), QSize(1100, 830));
    EXPECT_EQ(fg.windowTitle(), "Brindleway");
    const auto controls = fg.storedControls();
    // The controls must come in the same order as storedForm::controls(), because they are paired
    // by index below.
    ASSERT_EQ(controls.size(), 21u);
    for (size_t i = 0; i < controls.size(); ++i) {
        const StoredControl& stored = storedForm::controls()[i];
        SCOPED_TRACE(std::string(stored.name));
        EXPECT_EQ(controls[i]->objectName().toStdString(), stored.name);
        EXPECT_EQ(controls[i]->isHidden(), !stored.visible);
        EXPECT_EQ(controlTag(controls[i]), stored.tag);
        if (stored.name != "background" && stored.name != "StartBtn") {
            EXPECT_EQ(controls[i]->geometry(), stored.bounds);
        }
    }
    EXPECT_EQ(fg.background->geometry(), QRect(0, 0, 1100, 830)); // the picture's size
    EXPECT_FALSE(fg.StartBtn->Enabled());
    EXPECT_FALSE(fg.FullCheckBtn->Enabled());
    EXPECT_TRUE(fg.CloseBtn->Enabled());
    EXPECT_EQ(fg.lblStatus->Caption(), "Checking files, please wait...");
    EXPECT_EQ(fg.fileProgress->Caption(), "File Progress");
    EXPECT_EQ(fg.totalProgress->Caption(), "Total Progress");
    for (TLabel* label : {fg.lblStatus, fg.downloadStatus, fg.speedStatus, fg.fileProgress, fg.totalProgress}) {
        EXPECT_EQ(label->font().family(), "Philosopher") << label->objectName().toStdString();
        EXPECT_EQ(label->font().weight(), QFont::Bold) << label->objectName().toStdString();
    }
    EXPECT_EQ(fg.lblStatus->font().pixelSize(), 16);
    EXPECT_EQ(fg.speedStatus->font().pixelSize(), 15);
    EXPECT_EQ(fg.downloadStatus->Alignment(), Qt::AlignRight);
    EXPECT_EQ(fg.downloadStatus->Colour(), QColor(136, 126, 104));
    EXPECT_EQ(fg.fileProgress->Colour(), QColor(204, 195, 168));
    EXPECT_EQ(fg.texts->Count(), 18);
    EXPECT_EQ(fg.taskbar, nullptr); // no session bus in the tests
    // The web panel exists but stays hidden until pageLoaded() turns true on the first complete
    // page.
    ASSERT_NE(fg.browser, nullptr);
    EXPECT_FALSE(fg.browser->isVisible());
    EXPECT_EQ(fg.browser->bounds(), QRect(1116, 8, 752, 21));
    EXPECT_FALSE(fg.pageLoaded());
}

TEST_F(MainWindowTest, TheRegionIsTheVisibleControlsWithoutTheButtonsTransparentPixels)
{
    Windows windows;
    TMainForm& fg = windows.foreground();
    const QRegion& region = fg.windowRegion();
    // Labels and bars whole.
    for (QWidget* w : {static_cast<QWidget*>(fg.lblStatus), static_cast<QWidget*>(fg.file_progress),
             static_cast<QWidget*>(fg.speedStatus)}) {
        EXPECT_EQ(region.intersected(w->geometry()), QRegion(w->geometry())) << w->objectName().toStdString();
    }
    // Nothing of hidden controls, nor outside every control.
    EXPECT_FALSE(region.contains(QPoint(720, 10))); // ForumBtn, hidden
    EXPECT_FALSE(region.contains(QPoint(50, 50)));
    // The buttons' fully transparent pixels are cut, the others kept.
    const QImage close = storedPng(u"CloseBtn.Picture").image();
    // Every pixel of the close picture is checked. Alpha 0 must be cut, and any other alpha, even
    // 1, must be kept. ASSERT stops at the first mismatch rather than reporting thousands.
    for (int y = 0; y < close.height(); ++y) {
        for (int x = 0; x < close.width(); ++x) {
            const bool transparent = qAlpha(close.pixel(x, y)) == 0;
            ASSERT_EQ(region.contains(fg.CloseBtn->pos() + QPoint(x, y)), !transparent) << x << "," << y;
        }
    }
    // The Start button shows its still disabled picture.
    const QImage start = packImage(53).image();
    EXPECT_EQ(fg.StartBtn->size(), start.size());
    // The region is not compared pixel by pixel here. The test only needs the disabled Start
    // picture to have some transparent pixels that could be cut.
    int cut = 0;
    for (int y = 0; y < start.height(); ++y) {
        for (int x = 0; x < start.width(); ++x) {
            cut += qAlpha(start.pixel(x, y)) == 0;
        }
    }
    EXPECT_GT(cut, 0);
}

TEST_F(MainWindowTest, TheDragMaskCoversTheBarsAndStatusLabelsOnly)
{
    Windows windows;
    TMainForm& fg = windows.foreground();
    // The drag mask is built from these five rectangles, and the form's mask must equal it pixel
    // for pixel.
    std::vector<QRect> expected;
    for (QWidget* w : {static_cast<QWidget*>(fg.file_progress), static_cast<QWidget*>(fg.total_progress),
             static_cast<QWidget*>(fg.downloadStatus), static_cast<QWidget*>(fg.lblStatus),
             static_cast<QWidget*>(fg.speedStatus)}) {
        expected.push_back(w->geometry());
    }
    EXPECT_EQ(fg.dragMask, dragMaskImage(fg.size(), expected));
    // Button centres lie outside the mask, so pressing a button never begins a drag.
    EXPECT_FALSE(isDragArea(fg.dragMask, fg.StartBtn->geometry().center()));
    EXPECT_FALSE(isDragArea(fg.dragMask, fg.CloseBtn->geometry().center()));
}

TEST_F(MainWindowTest, FullCheckStartsARunThatDiffersOnlyInFullCheck)
{
    Windows windows;
    TMainForm& fg = windows.foreground();
    // Building the windows already starts one run. The full check must add exactly one more.
    ASSERT_EQ(threads_.starts.size(), 1u);
    // Both buttons are enabled first, so that the checks below show the click disabling them
    // again.
    fg.StartBtn->SetEnabled(true);
    fg.FullCheckBtn->SetEnabled(true);
    fg.FullCheckBtnClick(fg.FullCheckBtn);
    EXPECT_FALSE(fg.StartBtn->Enabled());
    EXPECT_FALSE(fg.FullCheckBtn->Enabled());
    ASSERT_EQ(threads_.starts.size(), 2u);
    const auto& first = threads_.starts[0];
    const auto& second = threads_.starts[1];
    EXPECT_FALSE(first.settings.fullCheck);
    EXPECT_TRUE(second.settings.fullCheck);
    // Every field except fullCheck is compared. A field added to DownloadSettings is only covered
    // once it is added here.
    auto same = [](const DownloadSettings& a, const DownloadSettings& b) {
        return a.updateUrl == b.updateUrl && a.clientPath == b.clientPath && a.statusLabel == b.statusLabel
            && a.downloadLabel == b.downloadLabel && a.speedLabel == b.speedLabel && a.fileBar == b.fileBar
            && a.totalBar == b.totalBar && a.startButton == b.startButton && a.checkButton == b.checkButton
            && a.texts == b.texts && a.skipPeerCheck == b.skipPeerCheck && a.skipHostCheck == b.skipHostCheck;
    };
    EXPECT_TRUE(same(first.settings, second.settings));
    EXPECT_EQ(first.settings.updateUrl, quietSettings().updateUrl);
    EXPECT_EQ(first.settings.statusLabel, fg.lblStatus);
    EXPECT_EQ(first.settings.texts, fg.texts.get());
    EXPECT_FALSE(first.settings.skipPeerCheck);
    EXPECT_FALSE(first.settings.skipHostCheck);
    // The runs get the addresses of the form's taskbar member and of AppSettings.checkedUpTo, so
    // they work on those very objects.
    EXPECT_EQ(first.taskbar, &fg.taskbar);
    EXPECT_EQ(first.checkedUpTo, &AppSettings.checkedUpTo);
    EXPECT_EQ(second.taskbar, &fg.taskbar);
}

TEST_F(MainWindowTest, TheEngineDrivesTheControlsThroughItsPorts)
{
    Windows windows;
    TMainForm& fg = windows.foreground();
    // The settings hold the ports the engine drives. Calls through them must show up on the form's
    // own controls.
    const DownloadSettings& s = threads_.starts.at(0).settings;
    s.totalBar->SetMax(400);
    s.totalBar->SetPosition(100);
    EXPECT_EQ(fg.total_progress->Position(), 100);
    EXPECT_EQ(fg.total_progress->Max(), 400);
    s.statusLabel->SetCaption(u"Downloading updates list");
    EXPECT_EQ(fg.lblStatus->Caption(), "Downloading updates list");
    s.speedLabel->SetVisible(false);
    EXPECT_TRUE(fg.speedStatus->isHidden());
    s.startButton->SetEnabled(true);
    EXPECT_TRUE(fg.StartBtn->Enabled());
    // String 8 matches the status caption set above, and an index past the 18 strings reads as
    // empty.
    EXPECT_EQ(s.texts->Strings(8), u"Downloading updates list");
    EXPECT_EQ(s.texts->Strings(18), u"");
}

TEST_F(MainWindowTest, DraggingAStatusLabelMovesBothWindows)
{
    Windows windows;
    TMainForm& fg = windows.foreground();
    TMainForm& bg = windows.background();
    const QPoint start = fg.pos();
    ASSERT_EQ(bg.pos(), start);
    // (10, 5) lies inside lblStatus, which is one of the drag-mask rectangles.
    const QPoint local(10, 5);
    const QPoint global = fg.lblStatus->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(fg.lblStatus, &press);
    // Only a press inside the drag mask sets the global dragArea.
    EXPECT_TRUE(dragArea);
    QMouseEvent move(QEvent::MouseMove, local + QPoint(30, 20), global + QPoint(30, 20), Qt::NoButton, Qt::LeftButton,
        Qt::NoModifier);
    QApplication::sendEvent(fg.lblStatus, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, local + QPoint(30, 20), global + QPoint(30, 20), Qt::LeftButton,
        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(fg.lblStatus, &release);
    // Pending events are processed, so that the background's follow-up move has run before the two
    // positions are compared.
    QApplication::processEvents();
    EXPECT_EQ(fg.pos(), start + QPoint(30, 20));
    EXPECT_EQ(bg.pos(), fg.pos());
}

TEST_F(MainWindowTest, PressingStartOrTheBackgroundPictureStartsNoDrag)
{
    Windows windows;
    TMainForm& fg = windows.foreground();
    const QPoint start = fg.pos();
    for (QWidget* w : {static_cast<QWidget*>(fg.StartBtn), static_cast<QWidget*>(fg.background)}) {
        const QPoint local = w == fg.background ? QPoint(50, 50) : QPoint(70, 70);
        const QPoint global = w->mapToGlobal(local);
        QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &press);
        EXPECT_FALSE(dragArea);
        QMouseEvent move(QEvent::MouseMove, local + QPoint(40, 0), global + QPoint(40, 0), Qt::NoButton, Qt::LeftButton,
            Qt::NoModifier);
        QApplication::sendEvent(w, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w, &release);
    }
    QApplication::processEvents();
    EXPECT_EQ(fg.pos(), start);
}

// A press that goes less than the platform's drag distance is a click: nothing
// moves, also after the release while the pointer goes on.
TEST_F(MainWindowTest, APressIsNoDragUntilThePointerGoesTheDragDistance)
{
    Windows windows;
    TMainForm& bg = windows.background();
    TMainForm& fg = windows.foreground();
    const QPoint start = bg.pos();
    // The distance must exceed 1, so that a move of distance - 1 is still a real move that stays
    // under the limit.
    const int distance = QApplication::startDragDistance();
    ASSERT_GT(distance, 1);
    // Moves carry no button of their own, only the held buttons. Presses and releases carry the
    // left button.
    auto send = [](QWidget* w, QEvent::Type type, QPoint local, Qt::MouseButtons buttons) {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(type, local, w->mapToGlobal(local), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    };
    // The same click sequence is tried on the background window itself and on a foreground status
    // label.
    for (QWidget* w : {static_cast<QWidget*>(&bg), static_cast<QWidget*>(fg.lblStatus)}) {
        const QPoint local = w == &bg ? QPoint(550, 700) : QPoint(10, 5);
        send(w, QEvent::MouseButtonPress, local, Qt::LeftButton);
        send(w, QEvent::MouseMove, local + QPoint(distance - 1, 0), Qt::LeftButton);
        send(w, QEvent::MouseButtonRelease, local + QPoint(distance - 1, 0), Qt::NoButton);
        // After the release, a long move with no button held must not start a drag that was never
        // begun.
        send(w, QEvent::MouseMove, local + QPoint(80, 60), Qt::NoButton);
        QApplication::processEvents();
        EXPECT_EQ(bg.pos(), start) << w->objectName().toStdString();
        EXPECT_EQ(fg.pos(), start) << w->objectName().toStdString();
    }
    // Past the distance the window follows the pointer from the press on.
    send(&bg, QEvent::MouseButtonPress, QPoint(550, 700), Qt::LeftButton);
    // Crossing the limit moves the window by the whole offset from the press, (distance, 3), not
    // just by the part beyond the limit.
    send(&bg, QEvent::MouseMove, QPoint(550 + distance, 700 + 3), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(bg.pos(), start + QPoint(distance, 3));
    EXPECT_EQ(fg.pos(), bg.pos());
    // The release ends the drag, so no drag stays active when the windows are destroyed.
    send(&bg, QEvent::MouseButtonRelease, QPoint(550, 700), Qt::NoButton);
}

TEST_F(MainWindowTest, TheForegroundIsAToolWindowOfTheBackgroundAndBothCarryTheIcon)
{
    Windows windows;
    TMainForm& bg = windows.background();
    TMainForm& fg = windows.foreground();
    EXPECT_EQ(fg.windowType(), Qt::Tool);
    EXPECT_TRUE(fg.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(fg.testAttribute(Qt::WA_ShowWithoutActivating));
    ASSERT_NE(fg.windowHandle(), nullptr);
    // The transient parent keeps the foreground tied to the background's window handle.
    EXPECT_EQ(fg.windowHandle()->transientParent(), bg.windowHandle());
    EXPECT_EQ(bg.windowType(), Qt::Window);
    for (TMainForm* w : {&bg, &fg}) {
        const QIcon icon = w->windowIcon();
        ASSERT_FALSE(icon.isNull());
        EXPECT_EQ(icon.availableSizes(), QList<QSize>{QSize(128, 128)});
    }
    // The desktop file name is derived from the settings' shortcut name, so the desktop can match
    // the windows to their launcher entry.
    EXPECT_EQ(
        QGuiApplication::desktopFileName(), QString::fromStdU16String(desktopEntryId(quietSettings().shortcutName)));
}

TEST_F(MainWindowTest, DraggingTheBackgroundBringsTheForegroundAlong)
{
    Windows windows;
    TMainForm& bg = windows.background();
    TMainForm& fg = windows.foreground();
    const QPoint start = bg.pos();
    const QPoint local(550, 700);
    const QPoint global = bg.mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&bg, &press);
    // Pressing the background window does not set dragArea, yet the drag still moves both windows.
    EXPECT_FALSE(dragArea);
    QMouseEvent move(QEvent::MouseMove, local - QPoint(15, 25), global - QPoint(15, 25), Qt::NoButton, Qt::LeftButton,
        Qt::NoModifier);
    QApplication::sendEvent(&bg, &move);
    QApplication::processEvents();
    // A move of (-15, -25) from the press shifts the background by the same offset, and the
    // foreground follows it.
    EXPECT_EQ(bg.pos(), start - QPoint(15, 25));
    EXPECT_EQ(fg.pos(), bg.pos());
}

TEST_F(MainWindowTest, AMoveOfTheForegroundThatIsNoDragLeavesTheBackground)
{
    Windows windows;
    TMainForm& bg = windows.background();
    TMainForm& fg = windows.foreground();
    const QPoint start = bg.pos();
    // With dragArea false, this is a plain move of the foreground, and the background must stay
    // where it was.
    dragArea = false;
    fg.move(fg.pos() + QPoint(5, 5));
    QApplication::processEvents();
    EXPECT_EQ(bg.pos(), start);
}

TEST_F(MainWindowTest, CloseEndsTheProcessAtOnceWithCodeZero)
{
    Windows windows;
    // In the tests, ending the process surfaces as a thrown ProcessExit. Reaching the FAIL means
    // no exit happened.
    try {
        windows.foreground().CloseBtnClick(windows.foreground().CloseBtn);
        FAIL() << "no exit";
    } catch (const ProcessExit& e) {
        EXPECT_EQ(e.code, 0);
    }
}

TEST_F(MainWindowTest, AMissingStoredPictureIsFatalAndNamed)
{
    // Removing either picture must end construction with code 1, after exactly one error box that
    // names the missing resource.
    for (const char16_t* name : {u"CloseBtn.OverPict", u"total_progress.Peak"}) {
        LauncherResources resources;
        resources.removeRcData(std::u16string(name));
        resources.apply();
        host_.clear();
        try {
            // The constructor must not return. The exit is thrown out of it before anything could
            // be kept.
            new TMainForm(MainForm);
            FAIL() << "no exit";
        } catch (const ProcessExit& e) {
            EXPECT_EQ(e.code, 1);
        }
        // Cleared, so that no later code sees a form from this failed attempt.
        MainForm = nullptr;
        ASSERT_EQ(host_.boxes().size(), 1u);
        EXPECT_EQ(host_.boxes()[0].text, name);
        EXPECT_EQ(host_.boxes()[0].caption, u"FindResource");
        EXPECT_EQ(host_.boxes()[0].icon, platform::MessageIcon::Error);
    }
    resources_.apply();
}

TEST_F(MainWindowTest, WithoutSettingsTheBackgroundSaysSoAndTheRunIsStillStarted)
{
    // Without the settings resource, building the windows must still succeed, after an error box
    // and a recorded exception.
    resources_.removeRcData(kSettingsResourceId);
    resources_.apply();
    Windows windows;
    ASSERT_FALSE(host_.boxes().empty());
    EXPECT_EQ(host_.boxes()[0].text, u"No settings. Please use Setwright.exe");
    EXPECT_EQ(host_.boxes()[0].caption, u"Error");
    ASSERT_EQ(host_.exceptions().size(), 1u);
    EXPECT_EQ(host_.exceptions()[0], "No resource!");
    // The background skipped its painting and kept its controls, with the stored
    // pictures they show.
    TMainForm& bg = windows.background();
    EXPECT_TRUE(bg.layeredPicture().isNull());
    // Here the background keeps all 21 controls, unlike the painted case in the first test, which
    // has none.
    EXPECT_EQ(bg.storedControls().size(), 21u);
    ASSERT_NE(bg.CloseBtn, nullptr);
    EXPECT_EQ(bg.CloseBtn->Picture().image(), storedPng(u"CloseBtn.Picture").image());
    EXPECT_EQ(bg.CloseBtn->OverPict().image(), storedPng(u"CloseBtn.OverPict").image());
    // A disabled button shows its disabled picture.
    EXPECT_EQ(bg.secondlangBtn->Picture().image(), storedPng(u"secondlangBtn.DisPict").image());
    ASSERT_EQ(threads_.starts.size(), 1u);
    // The run is still started, with an empty update address, since there are no settings to read
    // one from.
    EXPECT_EQ(threads_.starts[0].settings.updateUrl, u"");
}

// The program reads the skin on worker threads while it starts; the first window
// that needs it takes it from them, with what the reading raised.
TEST_F(MainWindowTest, TheSkinReadBesideTheStartIsTakenByTheWindows)
{
    const QImage picture = packImage(-1).image();
    // Reading and decoding start before any window exists. The windows take the results instead of
    // reading again, and endReadingSkin closes the work after the block.
    TMainForm::beginReadingSkin();
    TMainForm::beginDecodingSkin();
    {
        Windows windows;
        EXPECT_EQ(windows.background().layeredPicture(), premultiplied(picture));
        // The foreground's background control shows the picture as stored, while the background
        // window holds the premultiplied copy.
        EXPECT_EQ(windows.foreground().background->Picture().image(), picture);
        EXPECT_EQ(windows.foreground().FullCheckBtn->DisPict().image(), packImage(50).image());
        EXPECT_TRUE(host_.exceptions().empty());
    }
    TMainForm::endReadingSkin();

    // A missing pack, found by the reading, ends the program as the window's own
    // reading does.
    resources_.removeRcData(1u);
    resources_.apply();
    TMainForm::beginReadingSkin();
    TMainForm::beginDecodingSkin();
    // The failure found on the worker threads surfaces when the window takes the skin, with exit
    // code 1.
    try {
        new TMainForm(MainForm);
        FAIL() << "no exit";
    } catch (const ProcessExit& e) {
        EXPECT_EQ(e.code, 1);
    }
    MainForm = nullptr;
    // Called even after the exit, so that the next test starts with no reading under way.
    TMainForm::endReadingSkin();
}

TEST_F(MainWindowTest, WebPanelShowsItsFirstCompletePageAndKeepsIt)
{
    Windows windows;
    TMainForm& fg = windows.foreground();
    std::vector<std::u16string> opened;
    const AddressOpener previous = setAddressOpener([&](const std::u16string& a) { opened.push_back(a); });
    bool cancel = false;
    // Before the first complete page, the panel may navigate and open new windows freely.
    fg.WebBeforeNavigate2(u"https://news.example/", cancel);
    EXPECT_FALSE(cancel);
    fg.WebNewWindow2(cancel);
    EXPECT_FALSE(cancel);
    // false marks a frame completing, which does not show the panel. true marks the page itself.
    fg.WebDocumentComplete(false);
    EXPECT_FALSE(fg.browser->isVisible());
    fg.WebDocumentComplete(true);
    EXPECT_TRUE(fg.browser->isVisible());
    // After the page, navigation is cancelled and the address goes to the opener. The file address
    // is cancelled too, but it is not opened.
    fg.WebBeforeNavigate2(u"https://news.example/story", cancel);
    EXPECT_TRUE(cancel);
    cancel = false;
    fg.WebBeforeNavigate2(u"file:///etc/passwd", cancel);
    EXPECT_TRUE(cancel);
    cancel = false;
    fg.WebNewWindow2(cancel);
    EXPECT_TRUE(cancel);
    // Only the web address reached the opener, and the refused new window produced one information
    // box.
    EXPECT_EQ(opened, std::vector<std::u16string>{u"https://news.example/story"});
    ASSERT_EQ(host_.boxes().size(), 1u);
    EXPECT_EQ(host_.boxes()[0].caption, u"NewWindow2");
    EXPECT_EQ(host_.boxes()[0].icon, platform::MessageIcon::Information);
    setAddressOpener(previous);
}

TEST_F(MainWindowTest, LinkButtonsOpenTheirPages)
{
    Windows windows;
    TMainForm& fg = windows.foreground();
    std::vector<std::u16string> opened;
    const AddressOpener previous = setAddressOpener([&](const std::u16string& a) { opened.push_back(a); });
    // Six buttons are clicked but only four addresses are opened. Account, Donate, Discord and
    // Website give sign-up, sign-in, chat and website, while Forum and Fb have empty addresses and
    // open nothing.
    fg.AccountBtnClick(fg.AccountBtn);
    fg.DonateBtnClick(fg.DonateBtn);
    fg.DiscordBtnClick(fg.DiscordBtn);
    fg.WebsiteBtnClick(fg.WebsiteBtn);
    fg.ForumBtnClick(fg.ForumBtn);
    fg.FbBtnClick(fg.FbBtn);
    setAddressOpener(previous);
    // A launcher without a "LINKS" resource opens the placeholders.
    EXPECT_EQ(opened,
        (std::vector<std::u16string>{links::placeholders.signUp, links::placeholders.signIn, links::placeholders.chat,
            links::placeholders.website}));
}

} // namespace
