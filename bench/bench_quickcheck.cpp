// The quick check of a game folder that an earlier update installed: verifyFiles
// in the time-stamp mode over every entry of the game's manifest, with data.dat's
// checkedUpTo, against a bare stat pass over the same files (one stat per file on
// one thread, the paths already made). The two run alternately, and the medians of
// the rounds are compared. bench/run-quickcheck.sh prepares the folder through
// launcher-cli and update-server.
//
//   bench_quickcheck GAME MANIFEST [rounds]
//
// GAME is the game folder (data.dat in GAME/system), MANIFEST the files.xml it was
// installed from. The program fails when the check finds anything to fetch: then
// the folder is not in the state a successful update leaves.

#include "bench_verify_window.h"

#include "engine/DownloaderThread.h"
#include "engine/Manifest.h"
#include "engine/Settings.h"
#include "engine/TransferFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The window's main thread as a program without a window has it: a queue of calls
// that this thread runs while the update thread verifies, so that the hand-overs
// to the bar cost what they cost a player.
class ServedMainThread : public MainThread
{
public:
    ServedMainThread() { setMainThread(this); }
    ~ServedMainThread() override { setMainThread(nullptr); }

    void synchronize(const std::function<void()>& call) override
    {
        bool done = false;
        queue([&] {
            call();
            std::lock_guard lock(mutex_);
            done = true;
            ran_.notify_all();
        });
        std::unique_lock lock(mutex_);
        ran_.wait(lock, [&] { return done; });
    }
    void queue(std::function<void()> call) override
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
        wake_.notify_all();
    }
    // Runs `work` on another thread and the calls it hands over here until it ends.
    void serve(const std::function<void()>& work)
    {
        std::atomic<bool> ended{false};
        std::thread worker([&] {
            work();
            std::lock_guard lock(mutex_);
            ended = true;
            wake_.notify_all();
        });
        std::unique_lock lock(mutex_);
        while (!ended || !calls_.empty()) {
            wake_.wait(lock, [&] { return ended || !calls_.empty(); });
            while (!calls_.empty()) {
                auto call = std::move(calls_.front());
                calls_.pop_front();
                lock.unlock();
                call();
                lock.lock();
            }
        }
        lock.unlock();
        worker.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_, ran_;
    std::deque<std::function<void()>> calls_;
};

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_quickcheck GAME MANIFEST [rounds]\n");
        return 2;
    }
    const int rounds = argc > 3 ? std::max(1, std::stoi(argv[3])) : 7;
    std::error_code error;
    std::string text(static_cast<size_t>(fs::file_size(argv[2], error)), '\0');
    std::ifstream(argv[2], std::ios::binary).read(text.data(), static_cast<std::streamsize>(text.size()));
    auto set = makeFileSet();
    File self;
    if (!parseManifest(text, set, self)) {
        std::fprintf(stderr, "%s is no manifest\n", argv[2]);
        return 1;
    }
    const std::vector<File> entries(set.begin(), set.end());
    fs::current_path(argv[1]);
    const double checkedUpTo = readDataDat(dataDatPath(fs::absolute("launcher"), u"system\\client"));
    if (checkedUpTo == 0.0) {
        std::fprintf(stderr, "no data.dat in %s/system: the folder was never updated\n", argv[1]);
        return 1;
    }
    std::vector<std::string> paths;
    for (const File& f : entries)
        paths.push_back(localPath(f.path));

    ServedMainThread mainThread;
    NullWindow window;
    auto thread = window.makeThread();
    std::vector<double> statPass, quickCheck;
    for (int round = 0; round < rounds; ++round) {
        auto start = std::chrono::steady_clock::now();
        size_t found = 0;
        for (const std::string& path : paths) {
            struct stat st;
            found += ::stat(path.c_str(), &st) == 0;
        }
        statPass.push_back(seconds(start));
        if (found != paths.size()) {
            std::fprintf(stderr, "%zu of %zu files are missing\n", paths.size() - found, paths.size());
            return 1;
        }

        std::vector<File> list = entries;
        start = std::chrono::steady_clock::now();
        mainThread.serve([&] { thread->verifyFiles(list, 1, checkedUpTo); });
        quickCheck.push_back(seconds(start));
        if (!list.empty()) {
            std::fprintf(stderr, "the quick check found %zu entries to fetch\n", list.size() - 1);
            return 1;
        }
        std::printf("round %d: stat pass %.1f ms, quick check %.1f ms\n", round + 1, statPass.back() * 1e3,
            quickCheck.back() * 1e3);
    }
    const double base = median(statPass);
    const double quick = median(quickCheck);
    std::printf("%zu files, %u checkers; medians of %d rounds: stat pass %.1f ms, quick check %.1f ms, "
                "ratio %.2f\n",
        entries.size(), thread->checkerCount, rounds, base * 1e3, quick * 1e3, quick / base);
    return 0;
}
