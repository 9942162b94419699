// The update thread's construction, its pending block and the main-thread
// operations that apply it.

#include "engine/DownloaderThread.h"
#include "engine/support/UiRecorder.h"
#include "support/TestHost.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using ::testing::ElementsAre;

namespace {

struct AddressCase
{
    const char* name;
    std::u16string updateUrl;
};

// Each of these must be refused when the thread is made: an address with no '/' at its end, an
// empty one, and one ending in a backslash.
const std::array<AddressCase, 3> badAddresses = {{
    {"no trailing slash", u"http://127.0.0.1/update"},
    {"empty", u""},
    {"backslash instead of slash", u"http://127.0.0.1/update\\"},
}};

TEST(DownloaderThreadTest, AddressWithoutTrailingSlashEndsTheProcessWithCode1)
{
    for (const AddressCase& c : badAddresses) {
        SCOPED_TRACE(c.name);
        TestHost host;
        RecordingWindow window;
        try {
            // makeThread itself checks the address; the ProcessExit thrown under the test host
            // carries the code the process would end with.
            window.makeThread(c.updateUrl);
            FAIL() << "the process went on";
        } catch (const ProcessExit& exit) {
            EXPECT_EQ(exit.code, 1);
        }
        ASSERT_EQ(host.boxes().size(), 1u);
        EXPECT_EQ(host.boxes()[0].text, u"Address is not ending with \"/\"! (Did you use Setwright?)");
        EXPECT_EQ(host.boxes()[0].caption, u"Error");
        EXPECT_EQ(host.boxes()[0].icon, platform::MessageIcon::Error);
        // The refusal comes before anything is written to the window's controls.
        EXPECT_TRUE(window.log.entries().empty());
    }
}

TEST(DownloaderThreadTest, NewThreadStartsWithNothingPending)
{
    TestHost host;
    RecordingWindow window;
    auto thread = window.makeThread();
    EXPECT_EQ(thread->current, nullptr);
    EXPECT_TRUE(thread->requestUrl.empty());
    EXPECT_EQ(thread->manifestBuffer, nullptr);
    EXPECT_EQ(thread->bytesReceived, 0);
    EXPECT_EQ(thread->counterFrequency, 1'000'000'000);
    thread->applyPending();
    EXPECT_TRUE(window.log.entries().empty());
    EXPECT_TRUE(host.boxes().empty());
}

TEST(DownloaderThreadTest, ApplyPendingAppliesInTheFixedOrderAndMirrorsTheTotalOnTheTaskbar)
{
    RecordingWindow window;
    window.taskbar = &window.taskbarObject;
    auto thread = window.makeThread();
    // Set in reverse so that the order comes from applyPending alone.
    thread->pending.setSpeedText(u"5 KB/s")
        .setDownloadText(u"1 MB of 2 MB (50%)")
        .setStatusText(u"Downloading a")
        .setTotalMax(400)
        .setTotalPosition(250)
        .setFileMax(70)
        .setFilePosition(7);
    // Applied order: file position and maximum, total position, the taskbar mirroring that
    // position, total maximum, then the status, download and speed captions. The taskbar takes its
    // value from the bar, so a position is clamped by whatever maximum the bar holds at that
    // moment.
    thread->applyPending();
    EXPECT_THAT(window.log.entries(),
        ElementsAre("fileBar.Position=7", "fileBar.Max=70", "totalBar.Position=250",
            // The taskbar reads the bar back: its old maximum (100) still holds the position.
            "taskbar.Value=100/100", "totalBar.Max=400", "status.Caption=Downloading a",
            "download.Caption=1 MB of 2 MB (50%)", "speed.Caption=5 KB/s"));

    window.log.clear();
    thread->applyPending();
    EXPECT_TRUE(window.log.entries().empty()) << "flags are cleared once applied";

    thread->pending.setTotalMax(1000);
    thread->applyPending();
    EXPECT_THAT(window.log.entries(), ElementsAre("totalBar.Max=1000")) << "a maximum alone does not reach the taskbar";
}

TEST(DownloaderThreadTest, WithoutTaskbarOnlyTheBarChanges)
{
    // No taskbar is attached to this window, so a total position changes only the bar.
    RecordingWindow window;
    auto thread = window.makeThread();
    thread->pending.setTotalPosition(3);
    thread->applyPending();
    EXPECT_THAT(window.log.entries(), ElementsAre("totalBar.Position=3"));
}

TEST(DownloaderThreadTest, TheLastOfTwoValuesIsShown)
{
    RecordingWindow window;
    auto thread = window.makeThread();
    // A later set of the same field replaces the earlier value, and each control is written once.
    thread->pending.setStatusText(u"first").setStatusText(u"second").setFilePosition(1).setFilePosition(2);
    thread->applyPending();
    EXPECT_THAT(window.log.entries(), ElementsAre("fileBar.Position=2", "status.Caption=second"));
}

TEST(DownloaderThreadTest, StatusTagHoldsTheTextNumberNegativeWhenAPathFollows)
{
    RecordingWindow window;
    auto thread = window.makeThread();
    // The tag is the text's number, negated when a path is appended: textDownloading gives -4 with
    // the path after its text, and textCouldNotUpdate gives 3 with no path.
    thread->reportTextWithPath(textDownloading, u"data\\a.pak");
    EXPECT_EQ(window.statusLabel.Tag(), -4);
    EXPECT_EQ(window.statusLabel.caption(), u"Downloading data\\a.pak");
    thread->reportText(textCouldNotUpdate);
    EXPECT_EQ(window.statusLabel.Tag(), 3);
    EXPECT_EQ(window.statusLabel.caption(), u"Could not update files");
}

TEST(DownloaderThreadTest, ApplyButtonsSetsBothButtons)
{
    RecordingWindow window;
    auto thread = window.makeThread();
    thread->buttonsEnabled = false;
    // Each call writes start and then check from buttonsEnabled.
    thread->applyButtons();
    thread->buttonsEnabled = true;
    thread->applyButtons();
    EXPECT_THAT(
        window.log.entries(), ElementsAre("start.Enabled=0", "check.Enabled=0", "start.Enabled=1", "check.Enabled=1"));
}

// A run that reports from the update thread and takes its time.
class ReportingThread : public TDownloaderThread
{
public:
    using TDownloaderThread::TDownloaderThread;
    // The destructor waits for Execute to end; the destruction test below relies on that.
    ~ReportingThread() override { WaitFor(); }
    std::atomic<bool>* ended = nullptr;

protected:
    // Reports from the worker thread, then sleeps 100 ms so that a test can destroy it while it is
    // still running; ended is set last.
    void Execute() override
    {
        showTransferLabels(true);
        reportTextWithPath(textDownloading, u"a.txt");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (ended)
            *ended = true;
    }
};

TEST(DownloaderThreadTest, ReportsReachTheControlsOnTheMainThread)
{
    RecordingWindow window;
    PumpedMainThread mainLoop;
    auto thread = std::make_unique<ReportingThread>(true, window.settings(), &window.taskbar, &window.checkedUpTo);
    thread->Start();
    // The reports reach the controls only while the main loop is pumped; ASSERT_TRUE fails if
    // pumping stops before the thread has finished.
    ASSERT_TRUE(mainLoop.pumpUntil([&] { return thread->Finished(); }));
    EXPECT_EQ(window.statusLabel.caption(), u"Downloading a.txt");
    EXPECT_TRUE(window.downloadLabel.visible());
    EXPECT_TRUE(window.speedLabel.visible());
    // Every recorded call to the labels came from this main thread, none from the worker.
    for (std::thread::id caller : window.statusLabel.callers())
        EXPECT_EQ(caller, std::this_thread::get_id());
    for (std::thread::id caller : window.speedLabel.callers())
        EXPECT_EQ(caller, std::this_thread::get_id());
}

TEST(DownloaderThreadTest, DestroyingARunningThreadWaitsAndAFinishedOneReturnsAtOnce)
{
    RecordingWindow window;
    std::atomic<bool> ended{false};
    auto running = std::make_unique<ReportingThread>(true, window.settings(), &window.taskbar, &window.checkedUpTo);
    running->ended = &ended;
    running->Start();
    // reset runs the destructor while Execute is still sleeping; it must not return before ended
    // is set.
    running.reset();
    EXPECT_TRUE(ended) << "the destructor returned before the run ended";

    auto finished = std::make_unique<ReportingThread>(true, window.settings(), &window.taskbar, &window.checkedUpTo);
    finished->Start();
    finished->WaitFor();
    EXPECT_TRUE(finished->Finished());
    const auto start = std::chrono::steady_clock::now();
    // A finished thread leaves nothing to wait for, so its destruction must end well within five
    // seconds.
    finished.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(PublishedCurlHandleTest, TheNameFollowsItsOwnerOnly)
{
    CURL* name = nullptr;
    {
        // running owns a handle made by open and publishes it through name.
        PublishedCurlHandle running(name);
        ASSERT_TRUE(running.open());
        CURL* const handle = name;
        ASSERT_NE(handle, nullptr);
        {
            // A second owner of the same name is reset while running is live; name must keep
            // running's handle.
            PublishedCurlHandle idle(name); // an earlier run's owner, ending while this one runs
            idle.reset();
        }
        EXPECT_EQ(name, handle);
        // Opening again keeps name pointing at a live handle.
        ASSERT_TRUE(running.open());
        EXPECT_NE(name, nullptr);
    }
    EXPECT_EQ(name, nullptr); // the owner ended: the name never outlives its handle
}

TEST(DownloaderThreadTest, TransferLibraryStaysUsableWhileAnotherThreadObjectExists)
{
    RecordingWindow window;
    // Two thread objects exist at once; destroying the first must leave the transfer library
    // working for a handle made afterwards, which is checked by escaping a space.
    auto first = window.makeThread();
    auto second = window.makeThread();
    first.reset();
    const CurlHandle handle = makeCurlHandle();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(curlEscape(handle.get(), "a b"), "a%20b");
}

} // namespace
