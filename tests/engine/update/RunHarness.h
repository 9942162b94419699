#pragma once
// One update run of the real engine in this process: a game folder, a source
// folder published into an update folder, update-server serving it, and the
// window's objects recorded.

#include "engine/DownloaderThread.h"
#include "engine/Settings.h"
#include "engine/support/TransferFixture.h"
#include "engine/support/UiRecorder.h"
#include "engine/update/UpdateServer.h"
#include "support/TempDir.h"
#include "support/TestHost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>

namespace update_test {

namespace fs = std::filesystem;

struct RunOutcome
{
    int tag = 0;
    std::u16string status;
    bool buttonsEnabled = false;
    std::optional<int> exitCode; // the run ended the process
    UpdateOutcome engine;        // what the run says of its end
    std::vector<RecordedBox> boxes;
    std::vector<std::string> exceptions;

    bool hasBox(std::u16string_view caption) const
    {
        for (const auto& b : boxes)
            if (b.caption == caption)
                return true;
        return false;
    }
};

class RunHarness : public ::testing::Test
{
protected:
    TempDir dir;
    fs::path source = dir / "source";
    fs::path out = dir / "out";
    fs::path game = dir / "game";
    fs::path log = dir / "requests.log";

    RunHarness() { fs::create_directories(game); }

    void write(const fs::path& relative, std::string_view content) const
    {
        fs::create_directories((source / relative).parent_path());
        std::ofstream f(source / relative, std::ios::binary | std::ios::trunc);
        f.write(content.data(), static_cast<std::streamsize>(content.size()));
    }
    std::string gameFile(const fs::path& relative) const { return readFile(game / relative); }
    fs::path dataDat() const { return game / "system" / "data.dat"; }
    double storedCheckedUpTo() const { return readDataDat(dataDat()); }

    // Runs one update against `url`. `whileRunning` is called on the test thread
    // while the run goes on (to stop a stalled server, for instance).
    RunOutcome run(const std::u16string& url, bool fullCheck = false,
        const std::function<void(std::chrono::milliseconds elapsed)>& whileRunning = {})
    {
        TestHost host;
        PumpedMainThread mainThread;
        RecordingWindow window;
        window.checkedUpTo = checkedUpTo;
        WorkingDirectory cwd(game);
        DownloadSettings settings(url, u"system\\client", fullCheck, &window.statusLabel, &window.downloadLabel,
            &window.speedLabel, &window.fileBar, &window.totalBar, &window.startButton, &window.checkButton,
            &window.texts, false, false);
        window.startButton.SetEnabled(false);
        window.checkButton.SetEnabled(false);
        auto thread = std::make_unique<TDownloaderThread>(true, settings, &window.taskbar, &window.checkedUpTo);
        thread->launcherFolder = game;
        if (publisherKey)
            thread->publisherKey = publisherKey;
        if (prepareThread)
            prepareThread(*thread);
        thread->Start();
        const auto start = std::chrono::steady_clock::now();
        const bool ended = mainThread.pumpUntil([&] {
            if (whileRunning)
                whileRunning(
                    std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start));
            return thread->Finished();
        });
        EXPECT_TRUE(ended) << "the run did not end in time";
        thread->WaitFor();

        RunOutcome outcome;
        outcome.tag = window.statusLabel.Tag();
        outcome.status = window.statusLabel.caption();
        outcome.buttonsEnabled = window.startButton.enabled() && window.checkButton.enabled();
        outcome.engine = thread->outcome;
        if (const auto fatal = thread->FatalException()) {
            try {
                std::rethrow_exception(fatal);
            } catch (const ProcessExit& exit) {
                outcome.exitCode = exit.code;
            } catch (...) {
                ADD_FAILURE() << "the run ended with an unexpected exception";
            }
        }
        speedTexts.clear();
        for (const std::string& entry : window.log.entries())
            if (entry.starts_with("speed.Caption="))
                speedTexts.push_back(entry.substr(14));
        outcome.boxes = host.boxes();
        outcome.exceptions = host.exceptions();
        checkedUpTo = window.checkedUpTo;
        return outcome;
    }

    // The key the launcher carries; nothing: as the test program's own resources say.
    std::optional<PublisherKey> publisherKey;
    // Called with each run's thread before it starts (to shorten its time limits).
    std::function<void(TDownloaderThread&)> prepareThread;
    // Every caption the window's speed line showed in the last run.
    std::vector<std::string> speedTexts;

    // The checkedUpTo the window holds between runs (read from data.dat at start).
    double checkedUpTo = 0.0;

    // Starts a run as the launcher does: checkedUpTo from data.dat.
    RunOutcome start(const std::u16string& url, bool fullCheck = false)
    {
        checkedUpTo = storedCheckedUpTo();
        return run(url, fullCheck);
    }
};

inline std::string boxesText(const RunOutcome& o)
{
    std::string text;
    for (const auto& b : o.boxes)
        text += "[" + narrow(b.caption) + ": " + narrow(b.text.substr(0, 60)) + "] ";
    for (const auto& e : o.exceptions)
        text += "[exception: " + e + "] ";
    return text;
}

} // namespace update_test
