// Languages and fonts: the blocks of the string table, the status line by its Tag,
// the pack pictures by language, the language buttons and the font failures.

#include "AppTestSupport.h"

#include "engine/Error.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QThread>

namespace {

class LanguageTest : public ::testing::Test
{
protected:
    // AppSettings is reset so each test's windows start from the default settings.
    LanguageTest() { AppSettings = Settings(); }

    TestHost host_;
    LauncherResources resources_;
    ThreadRecorder threads_;
};

TEST_F(LanguageTest, TheStatusLineFollowsTheTag)
{
    Windows windows;
    TMainForm& fg = windows.foreground();
    struct Case
    {
        const char* what;
        int tag;
        std::u16string parameter;
        QString expected;
    };
    // A positive tag shows the text at that index. A negative tag shows the text at its absolute
    // value followed by the parameter, so -4 gives "Downloading " plus the file. Tag 17 is the
    // last of the 18 texts.
    const std::array cases = {
        Case{"a positive tag shows the text", 8, u"", "Downloading updates list"},
        Case{"a negative tag appends the parameter", -4, u"system\\maps\\m1.dat", "Downloading system\\maps\\m1.dat"},
        Case{"the last text of the block", 17, u"", "Path is case-sensitive - try to correct it."},
    };
    for (const Case& c : cases) {
        fg.lblStatus->SetTag(c.tag);
        fg.ApplyLanguage(c.parameter);
        EXPECT_EQ(fg.lblStatus->Caption(), c.expected) << c.what;
        EXPECT_EQ(fg.lblStatus->font().family(), "Philosopher") << c.what;
    }
}

TEST_F(LanguageTest, TagZeroLeavesTheStatusLineAndTheFontsAlone)
{
    Windows windows;
    TMainForm& fg = windows.foreground();
    // Tag 0 keeps the status caption and both labels' fonts, yet ApplyLanguage still sets the
    // other captions.
    fg.lblStatus->SetTag(0);
    fg.lblStatus->SetCaption(QStringLiteral("a server's own words"));
    QFont tahoma("Tahoma");
    tahoma.setPixelSize(16);
    fg.lblStatus->setFont(tahoma);
    fg.speedStatus->setFont(tahoma);
    fg.ApplyLanguage(u"ignored");
    EXPECT_EQ(fg.lblStatus->Caption(), "a server's own words");
    EXPECT_EQ(fg.lblStatus->font(), tahoma);
    EXPECT_EQ(fg.speedStatus->font(), tahoma);
    EXPECT_EQ(fg.fileProgress->Caption(), "File Progress"); // the captions are set all the same
}

TEST_F(LanguageTest, ATagBeyondTheBlockChangesOnlyTheTexts)
{
    Windows windows;
    TMainForm& fg = windows.foreground();
    fg.lblStatus->SetTag(8);
    // The status line is first set from tag 8, so its caption before the failing call is known.
    fg.ApplyLanguage(u"");
    resources_.setString(11, u"Fortschritt");
    resources_.apply();
    // Tag 20 lies past the 18 texts. ApplyLanguage reloads the texts, so text 11 is the new one,
    // then throws before setting any caption. The status and progress captions stay as they were.
    fg.lblStatus->SetTag(20);
    EXPECT_THROW(fg.ApplyLanguage(u""), LauncherError);
    EXPECT_EQ(fg.texts->Count(), 18);
    EXPECT_EQ((*fg.texts)[11], u"Fortschritt");
    EXPECT_EQ(fg.lblStatus->Caption(), "Downloading updates list");
    EXPECT_EQ(fg.fileProgress->Caption(), "File Progress");
}

TEST_F(LanguageTest, AShortBlockEndsAtItsFirstEmptyEntry)
{
    // With entry 5 empty, the block stops there and texts holds entries 0 to 4 only.
    resources_.setString(5, std::nullopt);
    resources_.apply();
    Windows windows;
    TMainForm& fg = windows.foreground();
    EXPECT_EQ(fg.texts->Count(), 5);
    EXPECT_EQ((*fg.texts)[4], u"Downloading ");
    // The status line was set; the progress captions then ran past the block, which
    // ended the foreground's set-up: no region, no drag mask, no update run.
    EXPECT_EQ(fg.lblStatus->Caption(), "Checking files, please wait...");
    // The host caught the one exception raised by reading index 11 during the foreground's set-up.
    ASSERT_EQ(host_.exceptions().size(), 1u);
    EXPECT_EQ(host_.exceptions()[0], "List index out of bounds (11)");
    EXPECT_TRUE(fg.windowRegion().isEmpty());
    EXPECT_TRUE(fg.dragMask.isNull());
    EXPECT_TRUE(threads_.starts.empty());
}

TEST_F(LanguageTest, TheButtonsTakeTheirLanguagesPackPictures)
{
    Windows windows;
    TMainForm& fg = windows.foreground();
    // For base 0, Full check uses 50 when disabled, 51 up and down, and 52 over; Start uses 53, 54
    // and 55. Base 100 moves each to 150–155.
    auto expectPictures = [&](int base) {
        EXPECT_EQ(fg.FullCheckBtn->DisPict().image(), packImage(base + 50).image());
        EXPECT_EQ(fg.FullCheckBtn->UpPict().image(), packImage(base + 51).image());
        EXPECT_EQ(fg.FullCheckBtn->DownPict().image(), packImage(base + 51).image());
        EXPECT_EQ(fg.FullCheckBtn->OverPict().image(), packImage(base + 52).image());
        EXPECT_EQ(fg.StartBtn->DisPict().image(), packImage(base + 53).image());
        EXPECT_EQ(fg.StartBtn->UpPict().image(), packImage(base + 54).image());
        EXPECT_EQ(fg.StartBtn->OverPict().image(), packImage(base + 55).image());
    };
    // The disabled Start button's strips come after the first frame.
    EXPECT_EQ(fg.StartBtn->Picture().image(), packImage(53).image());
    // The Start button's up and over strips are set some time after the first frame. Events are
    // processed for up to about two seconds (400 × 5 ms) until the up strip exists.
    for (int i = 0; i < 400 && fg.StartBtn->UpPict().image().isNull(); ++i) {
        QApplication::processEvents();
        QThread::msleep(5);
    }
    expectPictures(0);
    // Disabled buttons show their disabled picture; an enabled one its up picture.
    EXPECT_EQ(fg.StartBtn->Picture().image(), packImage(53).image());
    // After the switch to base 100, the enabled Full check button shows 151, its up picture, while
    // the disabled Start button shows 153.
    fg.FullCheckBtn->SetEnabled(true);
    fg.languageBase = 100;
    fg.ApplyLanguage(u"");
    expectPictures(100);
    EXPECT_EQ(fg.FullCheckBtn->Picture().image(), packImage(151).image());
    EXPECT_EQ(fg.StartBtn->Picture().image(), packImage(153).image());
}

// Enabled by the update run before the first frame, the Start button shows its
// strip at once.
TEST_F(LanguageTest, EnablingStartBeforeTheFirstFrameShowsItsStrip)
{
    Windows windows;
    TMainForm& fg = windows.foreground();
    ASSERT_EQ(threads_.starts.size(), 1u);
    // starts[0] holds the settings passed to the one update run. Enabling Start through them
    // before any frame is drawn must load its strips at once.
    threads_.starts[0].settings.startButton->SetEnabled(true);
    EXPECT_EQ(fg.StartBtn->UpPict().image(), packImage(54).image());
    EXPECT_EQ(fg.StartBtn->OverPict().image(), packImage(55).image());
    EXPECT_FALSE(fg.StartBtn->Picture().image().isNull());
}

TEST_F(LanguageTest, SwitchingLanguagesCarriesTheFileAcross)
{
    Windows windows;
    TMainForm& fg = windows.foreground();
    fg.lblStatus->SetTag(-4);
    fg.ApplyLanguage(u"data\\x.bin");
    ASSERT_EQ(fg.lblStatus->Caption(), "Downloading data\\x.bin");
    // The second-language button sets languageBase to 100 and applies the language again. The file
    // name carries over behind that language's text.
    fg.secondlangBtnClick(fg.secondlangBtn);
    EXPECT_EQ(fg.languageBase, 100);
    EXPECT_EQ(fg.lblStatus->Caption(), QString::fromUtf8("تحميل data\\x.bin"));
    EXPECT_EQ(fg.fileProgress->Caption(), QString::fromUtf8("حميل"));
    // The button of the language in force changes nothing.
    fg.lblStatus->SetCaption(QStringLiteral("untouched"));
    // A second click on the language already in force applies nothing, so the caption set by hand
    // stays.
    fg.secondlangBtnClick(fg.secondlangBtn);
    EXPECT_EQ(fg.lblStatus->Caption(), "untouched");
    fg.lblStatus->SetCaption(QString::fromUtf8("تحميل data\\x.bin"));
    fg.engBtnClick(fg.engBtn);
    EXPECT_EQ(fg.languageBase, 0);
    EXPECT_EQ(fg.lblStatus->Caption(), "Downloading data\\x.bin");
}

TEST_F(LanguageTest, AFontThatCannotBeRegisteredEndsTheProgram)
{
    // EMPTYFONT is removed, then stored again with no bytes, and NOTAFONT is stored with bytes
    // that are no font. The archive is written back and made the source.
    resources_.removeRcData(u"EMPTYFONT");
    resources_.setString(0, u"Philosopher|Philosopher Bold");
    resources_.apply();
    platform::ResourceArchive extra = platform::ResourceArchive::read(resources_.file());
    extra.put({platform::ResourceType::RcData, std::u16string(u"EMPTYFONT"), {}});
    extra.put({platform::ResourceType::RcData, std::u16string(u"NOTAFONT"), {'n', 'o', 't', ' ', 'a', ' ', 'f'}});
    extra.writeTo(resources_.file());
    platform::Resources::setSource(resources_.file());
    struct Case
    {
        std::u16string_view resource;
        std::u16string_view caption;
    };
    // Each failure shows one error box with the text "Failure" and a caption naming the step that
    // failed, then throws ProcessExit with code 1. An empty or unknown name fails at FindResource,
    // empty data at LoadResource, bad data at AddFontMemResourceEx.
    const std::array cases = {
        Case{u"", u"FindResource"},
        Case{u"MISSING", u"FindResource"},
        Case{u"EMPTYFONT", u"LoadResource"},
        Case{u"NOTAFONT", u"AddFontMemResourceEx"},
    };
    for (const Case& c : cases) {
        host_.clear();
        try {
            TMainForm::LoadFontResource(c.resource);
            FAIL() << "no exit";
        } catch (const ProcessExit& e) {
            EXPECT_EQ(e.code, 1);
        }
        ASSERT_EQ(host_.boxes().size(), 1u);
        EXPECT_EQ(host_.boxes()[0].text, u"Failure");
        EXPECT_EQ(host_.boxes()[0].caption, c.caption);
        EXPECT_EQ(host_.boxes()[0].icon, platform::MessageIcon::Error);
    }
    host_.clear();
    // The resource name is compared without case, so the lower-case name still finds it.
    EXPECT_NO_THROW(TMainForm::LoadFontResource(u"philosopher")); // names compare without case
}

TEST_F(LanguageTest, AFontEntryWithoutABarNamesNoResource)
{
    // String 100 holds no "|", and the test expects registration to fail at FindResource, as for
    // an unknown name.
    resources_.setString(100, u"Philosopher Bold");
    resources_.apply();
    try {
        TMainForm::RegisterLanguageFonts();
        FAIL() << "no exit";
    } catch (const ProcessExit& e) {
        EXPECT_EQ(e.code, 1);
    }
    ASSERT_EQ(host_.boxes().size(), 1u);
    EXPECT_EQ(host_.boxes()[0].caption, u"FindResource");
}

} // namespace
