// The crash sweep: launcher-cli updating version 1 to version 2 (Stage.h) is
// killed with SIGKILL at many points, then run again without a kill. Every point
// must end complete and correct: the files of version 2 and its data.dat.
//
// Points inside replies are exact: update-server stops sending after N bytes of
// the reply and keeps the connection open; once launcher-cli has used what it got
// and waits, it is killed. Points by time cover the rest of a run (verification,
// the end of the phase, data.dat).

#include "Stage.h"

#include "engine/ResumeJournal.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <sstream>
#include <thread>

namespace hardening {
namespace {

struct KillPoint
{
    std::string what;
    std::vector<std::string> switches; // the stall; none: killed after `delay`
    bool largeFileMissing = false;     // the large file is fetched again too
    bool firstInstall = false;         // and there is no data.dat either
    std::chrono::milliseconds delay{0};
    // Before the killed run, a run fetched the large file again and then failed on
    // the batch (the server had none of its files).
    bool earlierRunFailedOnBatch = false;
};

// Version 2's update folder without the batch's files: download.php answers
// "Missing" for them.
const fs::path& updateWithoutBatch()
{
    static const fs::path folder = [] {
        const fs::path f = versions().dir / "out2-without-batch";
        fs::copy(versions().out2, f, fs::copy_options::recursive);
        for (const std::string& path : batchOrder)
            fs::remove(f / (path + ".bz2"));
        return f;
    }();
    return folder;
}

// Ticks of CPU time the process has used.
long cpuTicks(pid_t pid)
{
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stol(field);
        if (i == 15)
            stime = std::stol(field);
    }
    return utime + stime;
}

// Waits until the process has used no CPU time for a while: it waits for bytes
// that do not come.
void waitUntilIdle(pid_t pid)
{
    long last = -2;
    int quiet = 0;
    for (int i = 0; i < 300 && quiet < 4; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const long now = cpuTicks(pid);
        quiet = now == last ? quiet + 1 : 0;
        last = now;
    }
}

std::vector<KillPoint> killPoints()
{
    const fs::path out = versions().out2;
    std::vector<KillPoint> points;
    const auto stallAt = [&](const std::string& what, int64_t n, bool large, std::vector<std::string> more = {},
                             bool first = false) {
        std::vector<std::string> switches = {"--stall-after", std::to_string(n), "--fault-times", "1"};
        switches.insert(switches.end(), more.begin(), more.end());
        points.push_back({what + " at byte " + std::to_string(n), switches, large, first});
    };

    for (const int64_t n : {0, 100, 1000})
        stallAt("manifest", n, false, {"--fault-on", "manifest"});

    // The large file fetched again (its time stamp is older than data.dat), and
    // fetched by a first install.
    const auto big = int64_t(fs::file_size(out / "system/big.pak.bz2"));
    for (int64_t n : {int64_t(0), int64_t(1), big - 1})
        stallAt("large file", n, true);
    for (int i = 1; i < 8; ++i)
        stallAt("large file", big * i / 8, true);
    for (int64_t n : {int64_t(1), big / 2})
        stallAt("large file of a first install", n, true, {}, true);

    // The batch: at, just before and just after every stream boundary, and every
    // 16 KiB inside the streams.
    int64_t end = 0;
    std::vector<int64_t> offsets = {0, 1};
    for (const std::string& path : batchOrder) {
        const int64_t start = end;
        end += int64_t(fs::file_size(out / (path + ".bz2")));
        for (int64_t n = start + 16384; n < end - 1; n += 16384)
            offsets.push_back(n);
        for (const int64_t n : {end - 1, end, end + 1})
            offsets.push_back(n);
    }
    for (const int64_t n : offsets)
        stallAt("batch", n, false);

    // The batch after an earlier run fetched the large file again and failed: the
    // journal keeps the large file.
    for (const int64_t n : {int64_t(0), offsets[offsets.size() / 2], offsets.back()}) {
        stallAt("batch after a failed run", n, true);
        points.back().earlierRunFailedOnBatch = true;
    }

    for (const int ms : {2, 10, 25, 50, 75, 100, 150, 200, 300, 500})
        points.push_back({"after " + std::to_string(ms) + " ms", {}, false, false, std::chrono::milliseconds(ms)});
    return points;
}

// The files a run asked for, from update-server's log ("/" between folders).
std::set<std::string> requestedFiles(const UpdateServer& server)
{
    std::set<std::string> files;
    const auto add = [&](std::string name) {
        std::replace(name.begin(), name.end(), '\\', '/');
        if (name.starts_with("/"))
            name.erase(0, 1);
        if (name.ends_with(".bz2"))
            files.insert(name.substr(0, name.size() - 4));
    };
    for (const std::string& line : server.requests()) {
        if (line.starts_with("GET "))
            add(line.substr(4));
        else if (line.starts_with("POST ")) {
            std::istringstream names(line.substr(line.find(' ', 5) + 1));
            for (std::string name; std::getline(names, name, '*');)
                add(name);
        }
    }
    return files;
}

// What one kill cost: the bytes of the new version written before it, and those
// of them that the next run fetched again.
struct Refetch
{
    int64_t written = 0;       // bytes of files the killed run had (re)written
    int64_t again = 0;         // of those, bytes in files the next run fetched again
    int64_t inFlight = 0;      // of those, bytes in files left unfinished by the kill
    int64_t completeAgain = 0; // bytes of finished files fetched again
    size_t completeFilesAgain = 0;
};

Refetch measureRefetch(const Tree& before, const Tree& afterKill, const std::set<std::string>& fetchedAgain)
{
    Refetch r;
    for (const auto& [path, content] : versions().v2) {
        const auto now = afterKill.find(path);
        const auto was = before.find(path);
        if (now == afterKill.end() || (was != before.end() && was->second == now->second))
            continue; // not touched by the killed run
        const auto bytes = int64_t(now->second.size());
        const bool complete = now->second == content;
        r.written += bytes;
        r.inFlight += complete ? 0 : bytes;
        if (!fetchedAgain.count(path))
            continue;
        r.again += bytes;
        if (complete) {
            r.completeAgain += bytes;
            ++r.completeFilesAgain;
        }
    }
    return r;
}

TEST(CrashSweep, KilledAtAnyPointTheNextRunEndsCompleteAndCorrect)
{
    const Versions& v = versions();
    const std::vector<KillPoint> points = killPoints();
    int recovered = 0;
    Refetch total;
    int64_t worstComplete = 0;
    for (const KillPoint& point : points) {
        SCOPED_TRACE(point.what);
        TempDir sandbox;
        const fs::path game = sandbox / "game";
        installVersion1(game);
        if (point.largeFileMissing)
            fs::remove(game / "system/big.pak");
        if (point.firstInstall)
            fs::remove(dataDatOf(game));
        const Tree before = readTree(game);
        if (point.earlierRunFailedOnBatch) {
            UpdateServer missing(updateWithoutBatch());
            EXPECT_NE(runLauncherCli(missing.url(), game).exitCode, 0);
        }
        {
            UpdateServer server(v.out2, point.switches);
            ChildProcess cli = startLauncherCli(server.url(), game);
            if (point.switches.empty())
                std::this_thread::sleep_for(point.delay);
            else
                waitUntilIdle(cli.pid());
            cli.stop();
        }
        const Tree afterKill = readTree(game);
        UpdateServer clean(v.out2, {}, sandbox / "requests.log");
        const RunResult next = runLauncherCli(clean.url(), game);
        const std::string difference = treeDifference(v.installed2(), filesOf(readTree(game)));
        EXPECT_EQ(next.exitCode, 0) << outputOf(next);
        EXPECT_EQ(difference, "") << outputOf(next);
        recovered += next.exitCode == 0 && difference.empty();

        // Fetched again: at most the files in flight and the journal groups that had
        // not reached the disk (the one being written, the one being collected).
        const Refetch r = measureRefetch(before, afterKill, requestedFiles(clean));
        EXPECT_LT(r.completeFilesAgain, 2 * ResumeJournal::groupFiles);
        EXPECT_LT(r.completeAgain, 2 * ResumeJournal::groupBytes);
        std::printf("  %-40s written %9lld, fetched again %9lld (%lld of them in finished files)\n", point.what.c_str(),
            (long long)r.written, (long long)r.again, (long long)r.completeAgain);
        total.written += r.written;
        total.again += r.again;
        total.inFlight += r.inFlight;
        total.completeAgain += r.completeAgain;
        worstComplete = std::max(worstComplete, r.completeAgain);
    }
    std::printf("crash sweep: %zu kill points, %d recovered (%.0f %%)\n", points.size(), recovered,
        100.0 * recovered / double(points.size()));
    std::printf("crash sweep: %lld bytes written before the kills, %lld fetched again (%lld in unfinished files, "
                "%lld in finished files; at most %lld at one kill, two groups are below %lld)\n",
        (long long)total.written, (long long)total.again, (long long)total.inFlight, (long long)total.completeAgain,
        (long long)worstComplete, 2 * (long long)ResumeJournal::groupBytes);
}

} // namespace
} // namespace hardening
