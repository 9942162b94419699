#pragma once
// The real tools behind the update tests: publish run as a process (and the newest
// stamp of what it published), and update-server started as a process on
// 127.0.0.1 with the port it prints. PUBLISH and UPDATE_SERVER name the built
// programs.

#include "engine/Manifest.h"
#include "support/Run.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace update_test {

// Publishes `source` into `out`; fails the test when publish does.
inline void publish(
    const std::filesystem::path& source, const std::filesystem::path& out, std::vector<std::string> options = {})
{
    std::vector<std::string> argv = {PUBLISH};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(source.string());
    argv.push_back(out.string());
    const RunResult r = runProgram(argv);
    ASSERT_EQ(r.exitCode, 0) << r.err;
}

// The newest time stamp of the entries in the manifest of a published folder.
inline double newestStamp(const std::filesystem::path& out)
{
    FileSet set = makeFileSet();
    File self;
    EXPECT_TRUE(parseManifest(readFile(out / "files.xml"), set, self));
    double newest = 0.0;
    for (const File& f : set)
        newest = std::max(newest, f.timestamp);
    return newest;
}

// The self-update probe's log once the hand-over script has started the new build
// and that build's run has ended (the script waits two seconds first), or as it
// stands after 15 s.
inline std::string probeLogAfterHandOver(const std::filesystem::path& game, size_t oldSize, size_t newSize)
{
    const std::string expected =
        "handed over, size " + std::to_string(oldSize) + "\nrun ended, tag 6, size " + std::to_string(newSize) + "\n";
    for (int i = 0; i < 300 && readFile(game / "probe.log") != expected; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return readFile(game / "probe.log");
}

// update-server serving `folder`, with extra switches (faults, --log). Stopped
// (killed) when destroyed.
class UpdateServer
{
public:
    UpdateServer(
        const std::filesystem::path& folder, std::vector<std::string> options = {}, std::filesystem::path log = {})
        : log_(std::move(log))
    {
        std::vector<std::string> args = {UPDATE_SERVER};
        args.insert(args.end(), options.begin(), options.end());
        if (!log_.empty()) {
            args.push_back("--log");
            args.push_back(log_.string());
        }
        args.push_back(folder.string());
        StartOptions streams;
        streams.outputPipe = true;
        process_ = std::make_unique<ChildProcess>(args, streams);
        // The first line names the address: "... on http://127.0.0.1:PORT/".
        const std::string line = process_->readLine();
        process_->closeOutput();
        const auto at = line.find("http://127.0.0.1:");
        if (at == std::string::npos)
            throw std::runtime_error("update-server printed: " + line);
        url_ = line.substr(at);
        port_ = std::stoi(line.substr(at + 17));
    }
    // Kills the server (it is killed when destroyed too).
    void stop() { process_->stop(); }
    // "http://127.0.0.1:PORT/"
    const std::string& url() const { return url_; }
    std::u16string url16() const { return std::u16string(url_.begin(), url_.end()); }
    int port() const { return port_; }
    // The request lines logged so far ("GET /a.bz2", "POST /download.php a.bz2*b.bz2").
    std::vector<std::string> requests() const
    {
        std::vector<std::string> lines;
        std::ifstream in(log_);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

private:
    std::unique_ptr<ChildProcess> process_;
    std::string url_;
    int port_ = 0;
    std::filesystem::path log_;
};

} // namespace update_test
