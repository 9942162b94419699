// Self-update: the hand-over scripts as text and as run by /bin/sh, the checks of
// what was downloaded, and a real program that replaces and restarts itself.

#include "engine/Error.h"
#include "engine/SelfUpdate.h"
#include "engine/update/RunHarness.h"
#include "platform/Resources.h"
#include "platform/Text.h"

#include <gmock/gmock.h>

#include <functional>

#include <signal.h>
#include <sys/wait.h>

using namespace update_test;
using ::testing::ElementsAre;

namespace {

// Each HandOver holds a process id, the old path, the new path and whether a .new file is present.
// The ren line appears only when that flag is set. chcp 65001 switches the console to UTF-8 so
// that names given as UTF-8 bytes stay intact. Percent signs are doubled so that the batch
// interpreter expands nothing.
TEST(UpdateBatchTest, LinesAreBuiltAsTheTableSays)
{
    struct Case
    {
        const char* name;
        HandOver handOver;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"same name, new file present", {4242, "launcher.exe", "launcher.exe", true},
            {"@echo off", "chcp 65001", "taskkill /PID 4242", "ping 127.0.0.1 -n 3 > nul", "del \"launcher.exe\"",
                "ren \"launcher.exe.new\" \"launcher.exe\"", "start \"\" \"launcher.exe\"", "del update.bat"}},
        {"other path, no rename line", {7, "old.exe", "bin\\launcher.exe", false},
            {"@echo off", "chcp 65001", "taskkill /PID 7", "ping 127.0.0.1 -n 3 > nul", "del \"old.exe\"",
                "start \"\" \"bin\\launcher.exe\"", "del update.bat"}},
        {"non-ASCII name as UTF-8 bytes", {1, "Spiel\xC3\xA4.exe", "Spiel\xC3\xA4.exe", true},
            {"@echo off", "chcp 65001", "taskkill /PID 1", "ping 127.0.0.1 -n 3 > nul", "del \"Spiel\xC3\xA4.exe\"",
                "ren \"Spiel\xC3\xA4.exe.new\" \"Spiel\xC3\xA4.exe\"", "start \"\" \"Spiel\xC3\xA4.exe\"",
                "del update.bat"}},
        {"percent signs are doubled so that nothing expands", {9, "a%PATH%.exe", "a & b %x%.exe", false},
            {"@echo off", "chcp 65001", "taskkill /PID 9", "ping 127.0.0.1 -n 3 > nul", "del \"a%%PATH%%.exe\"",
                "start \"\" \"a & b %%x%%.exe\"", "del update.bat"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(updateBatchLines(c.handOver), c.lines);
    }
    // The text form joins the lines with CRLF and also ends the last line with CRLF.
    EXPECT_EQ(updateBatchText(cases[1].handOver),
        "@echo off\r\nchcp 65001\r\ntaskkill /PID 7\r\nping 127.0.0.1 -n 3 > nul\r\ndel \"old.exe\"\r\n"
        "start \"\" \"bin\\launcher.exe\"\r\ndel update.bat\r\n");
}

// A quote would close the quoted name, and CR or LF would start a new command. Names holding
// either are refused by throwing LauncherError.
TEST(UpdateBatchTest, NamesABatchLineCannotCarryAreRefused)
{
    for (const char* path : {"a\".exe", "a\r\ndel x.exe", "a\nb.exe"}) {
        SCOPED_TRACE(path);
        EXPECT_THROW(updateBatchLines({1, "launcher.exe", path, true}), LauncherError);
    }
}

// Runs update.sh for real in a folder: it must end the "old launcher" (a sleeping
// process), replace the file and start the new one, whatever the name holds.
TEST(UpdateScriptTest, HostileNamesStayNames)
{
    // The names hold command substitution, backticks, a semicolon, a leading dash and non-ASCII
    // bytes. The script must quote them and use -- so that each stays a plain name.
    const std::vector<std::string> names = {
        "launcher",
        "my launcher's $(touch pwned) `touch pwned2`; rm -rf x",
        "-n",
        "bin\\launcher ; touch pwned3",
        "unicode \xC3\xA4\xE2\x82\xAC",
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        TempDir dir;
        std::string local = name;
        // The old path uses slashes for the file system. The new path keeps the backslash form,
        // which the script has to convert itself.
        std::replace(local.begin(), local.end(), '\\', '/');
        fs::create_directories((dir / local).parent_path());
        dir.write("x/keep", "keep");
        dir.write(local, "old");
        // The new launcher leaves a mark and its working folder.
        dir.write(local + ".new", "#!/bin/sh\npwd > started\n");

        // A sleeping process stands in for the running old launcher. The script must end it by the
        // process id it is given.
        ChildProcess old({"/bin/sleep", "60"});
        HandOver h{static_cast<uint64_t>(old.pid()), local, name, true};
        // A throwaway TempDir is used only for its write helper. The script itself goes into dir.
        TempDir().write(dir / "update.sh", updateShellScript(h));
        const RunResult r = runProgram({"/bin/sh", (dir / "update.sh").string()}, dir.path().string());
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // The old process must have died from a signal, meaning the script's kill reached it, and
        // not by finishing its sleep.
        const int status = old.wait();
        ASSERT_NE(status, -1);
        EXPECT_TRUE(WIFSIGNALED(status)) << "the old process was not ended";

        // The new launcher runs in the background. The test polls up to 100 times at 20 ms each,
        // about 2 seconds, for its mark.
        for (int i = 0; i < 100 && readFile(dir / "started").empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The expected folder is compared in canonical form, since dir's path may differ textually
        // from the folder pwd reports.
        EXPECT_EQ(readFile(dir / "started"), fs::canonical(dir.path()).string() + "\n");
        // After the run, .new has been renamed into place, the script has deleted itself, the
        // unrelated file remains and none of the injected commands ran.
        EXPECT_FALSE(fs::exists(dir / (local + ".new")));
        EXPECT_FALSE(fs::exists(dir / "update.sh"));
        EXPECT_TRUE(fs::exists(dir / "x/keep"));
        for (const char* mark : {"pwned", "pwned2", "pwned3"})
            EXPECT_FALSE(fs::exists(dir / mark)) << mark;
    }
}

TEST(UpdateScriptTest, WithoutNewFileTheScriptStartsThePathItself)
{
    // No new file is present, so there is no rename line. The script waits up to two seconds while
    // process 12 lives, kills it, waits two seconds, deletes the old file, makes the new path
    // executable and starts it in the background. The backslash becomes a slash and a ./ prefix is
    // added.
    const std::string script = updateShellScript({12, "old launcher", "bin\\launcher", false});
    EXPECT_EQ(script,
        "#!/bin/sh\n"
        "# Written by the launcher: replaces it with its new version and starts that.\n"
        "kill -0 12 2>/dev/null && sleep 1\n"
        "kill -0 12 2>/dev/null && sleep 1\n"
        "kill 12 2>/dev/null\n"
        "sleep 2\n"
        "rm -f -- 'old launcher'\n"
        "chmod +x -- 'bin/launcher'\n"
        "'./bin/launcher' </dev/null >/dev/null 2>&1 &\n"
        "rm -f -- update.sh\n");
}

// ---------------------------------------------------------------- in this process

class SelfUpdateRunTest : public RunHarness
{
protected:
    // The test executable's own bytes let the published launcher entry match the program that is
    // running.
    std::string ownContent = readFile(platform::Resources::executablePath());
};

// The launcher entry equals the running program, so only a.txt is fetched and no hand-over script
// is written.
TEST_F(SelfUpdateRunTest, LauncherThatMatchesItsEntryGoesOnWithTheGameFiles)
{
    const std::string name = platform::Resources::executablePath().filename().string();
    write(name, ownContent);
    write("a.txt", "alpha");
    publish(source, out, {"--self", name, "--allow-unconfigured"});
    UpdateServer server(out, {}, log);
    RunOutcome o = start(server.url16());
    EXPECT_EQ(o.tag, textDownloadComplete) << boxesText(o);
    EXPECT_THAT(server.requests(), ElementsAre("GET /files.xml", "POST /download.php a.txt.bz2"));
    EXPECT_FALSE(fs::exists(game / "update.sh"));
}

TEST_F(SelfUpdateRunTest, DownloadedLauncherWithAnotherDigestIsNotHandedOver)
{
    write("bin/launcher", "new launcher build");
    write("a.txt", "alpha");
    publish(source, out, {"--self", "bin/launcher", "--allow-unconfigured"});
    // The launcher's published stream is replaced with a.txt's, so the download succeeds but its
    // digest differs from the entry.
    fs::copy_file(out / "a.txt.bz2", out / "bin/launcher.bz2", fs::copy_options::overwrite_existing);
    fs::create_directories(game / "bin"); // the launcher's folder
    UpdateServer server(out, {}, log);
    RunOutcome o = start(server.url16());
    // The launcher is fetched with its own GET before any batch. After it fails, a.txt is never
    // requested.
    EXPECT_THAT(server.requests(), ElementsAre("GET /files.xml", "GET /bin/launcher.bz2"));
    ASSERT_EQ(o.boxes.size(), 2u) << boxesText(o);
    EXPECT_EQ(o.boxes[0].text, u"Hashes mismatch!");
    EXPECT_EQ(o.boxes[1].caption, u"Unable to download...");
    EXPECT_EQ(o.boxes[1].text, u"bin\\launcher");
    EXPECT_EQ(o.tag, textCouldNotUpdate);
    EXPECT_EQ(o.engine.result, UpdateOutcome::Result::failed);
    EXPECT_EQ(o.engine.reason, "Unable to download...: bin\\launcher");
    EXPECT_TRUE(o.buttonsEnabled);
    EXPECT_FALSE(fs::exists(game / "update.sh"));
    EXPECT_FALSE(fs::exists(platform::Resources::executablePath().parent_path() / "update.sh"));
    // The mismatched download keeps the a.txt bytes at bin/launcher, and a.txt itself is not
    // installed.
    EXPECT_EQ(gameFile("bin/launcher"), "alpha"); // stays where it was written
    EXPECT_FALSE(fs::exists(game / "a.txt"));
}

TEST_F(SelfUpdateRunTest, AFailedLauncherDownloadFinishesTheRunAndLeavesNoNewFile)
{
    const std::string name = platform::Resources::executablePath().filename().string();
    const fs::path newFile = game / (name + ".new");
    struct Row
    {
        const char* what;
        std::function<void()> breakIt;
    };
    // Each row breaks the launcher's stream after publishing: removed, swapped for another file's
    // stream, or cut to half its length.
    const std::array<Row, 3> rows = {{
        {"no file on the server", [&] { fs::remove(out / (name + ".bz2")); }},
        {"another file's stream",
            [&] { fs::copy_file(out / "a.txt.bz2", out / (name + ".bz2"), fs::copy_options::overwrite_existing); }},
        {"cut in the middle",
            [&] {
                const std::string whole = readFile(out / (name + ".bz2"));
                TempDir().write(out / (name + ".bz2"), whole.substr(0, whole.size() / 2));
            }},
    }};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The content is published again for each row, because the previous row's breakIt changed
        // out.
        write(name, "new launcher build");
        write("a.txt", gameData(30'000, 4));
        publish(source, out, {"--self", name, "--allow-unconfigured"});
        row.breakIt();
        UpdateServer server(out);
        RunOutcome o = start(server.url16());
        ASSERT_FALSE(o.boxes.empty());
        EXPECT_EQ(o.boxes.back().caption, u"Unable to download...");
        EXPECT_EQ(o.boxes.back().text, platform::utf8ToUtf16(name));
        EXPECT_EQ(o.status, u"Could not update files");
        EXPECT_TRUE(o.buttonsEnabled);
        // After each failure, no .new file is left beside the game's copy of the launcher.
        EXPECT_FALSE(fs::exists(newFile));
    }
}

TEST_F(SelfUpdateRunTest, AStalledLauncherDownloadIsAskedForOnceMore)
{
    write("bin/launcher", "new launcher build");
    write("a.txt", "alpha");
    publish(source, out, {"--self", "bin/launcher", "--allow-unconfigured"});
    // Another file's stream: the digest check after the second request keeps the
    // test program from handing over.
    fs::copy_file(out / "a.txt.bz2", out / "bin/launcher.bz2", fs::copy_options::overwrite_existing);
    fs::create_directories(game / "bin");
    // A 1.5-second stall limit lets the test notice the stalled reply quickly.
    prepareThread = [](TDownloaderThread& thread) { thread.stallLimit = std::chrono::milliseconds(1500); };
    // The server stalls before sending any byte, and does so only once, so the request that
    // follows gets the whole reply.
    UpdateServer server(out, {"--stall-after", "0", "--fault-times", "1"}, log);
    RunOutcome o = start(server.url16());
    // The stalled launcher download is asked for exactly once more.
    EXPECT_THAT(server.requests(), ElementsAre("GET /files.xml", "GET /bin/launcher.bz2", "GET /bin/launcher.bz2"));
    ASSERT_EQ(o.boxes.size(), 2u) << boxesText(o);
    EXPECT_EQ(o.boxes[0].text, u"Hashes mismatch!"); // the second reply arrived whole
    EXPECT_EQ(o.boxes[1].caption, u"Unable to download...");
    EXPECT_EQ(gameFile("bin/launcher"), "alpha");
}

// ---------------------------------------------------------------- a real hand-over

// A manifest may give the launcher's entry no size (or size 0): the hand-over works
// the same.
class SelfUpdateHandOverTest : public SelfUpdateRunTest, public ::testing::WithParamInterface<const char*>
{
};

// Runs the hand-over with the self entry's size attribute left as published, removed, or set to 0.
// Each parameter also names its test.
INSTANTIATE_TEST_SUITE_P(SelfEntrySize, SelfUpdateHandOverTest, ::testing::Values("given", "missing", "zero"),
    [](const auto& row) { return std::string(row.param); });

// Rewrites the size attribute of the manifest's <self> element.
void setSelfSize(const fs::path& manifest, std::string_view form)
{
    std::string text = readFile(manifest);
    // Finds the size attribute that comes after the start of the self element.
    const size_t self = text.find("<self ");
    const size_t at = text.find(" size=\"", self);
    const size_t end = text.find('"', at + 7);
    ASSERT_NE(self, std::string::npos);
    // A size attribute found beyond the self element's closing > would belong to another element,
    // so the test stops there.
    ASSERT_LT(at, text.find('>', self));
    // The erased span runs from the space before size up to and including its closing quote. The
    // "given" form leaves the text unchanged.
    if (form == std::string_view("missing"))
        text.erase(at, end + 1 - at);
    else if (form == std::string_view("zero"))
        text.replace(at, end + 1 - at, " size=\"0\"");
    TempDir().write(manifest, text);
}

TEST_P(SelfUpdateHandOverTest, ProgramReplacesAndRestartsItself)
{
    const std::string oldBuild = readFile(SELF_UPDATE_PROBE);
    // The new build: the same program with bytes after it, so another digest.
    const std::string newBuild = oldBuild + "new build";
    write("probe", newBuild);
    write("data/level.dat", gameData(40'000, 9));
    publish(source, out, {"--self", "probe", "--allow-unconfigured"});
    setSelfSize(out / "files.xml", GetParam());
    UpdateServer server(out);

    TempDir().write(game / "probe", oldBuild);
    // The old build is copied in as an ordinary file, so it must be made executable before it can
    // be started.
    fs::permissions(game / "probe", fs::perms::owner_all);
    TempDir().write(game / "url.txt", server.url());
    // The old build runs in the game folder, where it reads url.txt and appends to probe.log
    // there.
    const RunResult r = runProgram({(game / "probe").string()}, game.string());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The first line is the old build's record of handing over, logged with its own size.
    EXPECT_EQ(readFile(game / "probe.log"), "handed over, size " + std::to_string(oldBuild.size()) + "\n");

    // The script waits two seconds, swaps the files and starts the new build,
    // which updates the game files and logs its own run.
    EXPECT_EQ(probeLogAfterHandOver(game, oldBuild.size(), newBuild.size()),
        "handed over, size " + std::to_string(oldBuild.size()) + "\nrun ended, tag 6, size "
            + std::to_string(newBuild.size()) + "\n");
    EXPECT_EQ(readFile(game / "probe"), newBuild);
    EXPECT_FALSE(fs::exists(game / "probe.new"));
    EXPECT_FALSE(fs::exists(game / "update.sh"));
    // The new build also installed the game data file.
    EXPECT_EQ(readFile(game / "data/level.dat"), gameData(40'000, 9));
}

} // namespace
