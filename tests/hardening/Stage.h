#pragma once
// The stage of the hardening tests: a sandbox folder holding the update folder
// (`out`), the game folder (`game`) and nothing else, the real tools (publish,
// update-server, launcher-cli) run as processes, and helpers that compare whole
// folders.

#include "engine/Manifest.h"
#include "engine/Settings.h"
#include "engine/support/TransferFixture.h"
#include "engine/update/UpdateServer.h"
#include "support/Run.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace hardening {

namespace fs = std::filesystem;
using update_test::newestStamp;
using update_test::UpdateServer;

// A folder's regular files: path relative to it ("/" between folders) → content.
using Tree = std::map<std::string, std::string>;

inline void writeFile(const fs::path& file, std::string_view content)
{
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

inline void writeTree(const fs::path& root, const Tree& tree)
{
    for (const auto& [path, content] : tree)
        writeFile(root / path, content);
}

// Every entry under `root` (links not followed): files with their content,
// folders and other kinds with a mark, so that any change shows.
inline Tree readTree(const fs::path& root)
{
    Tree tree;
    if (!fs::exists(root))
        return tree;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(e.path(), root).generic_string();
        if (e.is_symlink())
            tree[name] = "<link>";
        else if (e.is_regular_file())
            tree[name] = readFile(e.path());
        else if (e.is_directory())
            tree[name + "/"] = "<folder>";
        else
            tree[name] = "<other>";
    }
    return tree;
}

// The files of `tree` that differ in `actual`, for a readable failure.
inline std::string treeDifference(const Tree& expected, const Tree& actual)
{
    std::string text;
    for (const auto& [path, content] : expected) {
        const auto it = actual.find(path);
        if (it == actual.end())
            text += "missing " + path + "; ";
        else if (it->second != content)
            text += "differs " + path + " (" + std::to_string(it->second.size()) + " bytes, expected "
                + std::to_string(content.size()) + "); ";
    }
    for (const auto& [path, content] : actual)
        if (!expected.count(path))
            text += "extra " + path + "; ";
    return text;
}

// Only the files: folders left out.
inline Tree filesOf(const Tree& tree)
{
    Tree files;
    for (const auto& [path, content] : tree)
        if (path.empty() || path.back() != '/')
            files[path] = content;
    return files;
}

inline void publishFolder(const fs::path& source, const fs::path& out)
{
    const RunResult r = runProgram({PUBLISH, "--threads", "2", source.string(), out.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
}

// launcher-cli updating `game` from `url`; `prefix` runs it under another program
// (prlimit, a shell).
inline RunResult runLauncherCli(const std::string& url, const fs::path& game, std::vector<std::string> prefix = {})
{
    std::vector<std::string> argv = std::move(prefix);
    for (const std::string& a :
        {std::string(LAUNCHER_CLI), std::string("--url"), url, std::string("--dir"), game.string()})
        argv.push_back(a);
    return runProgram(argv);
}

// launcher-cli started in the background, its output thrown away.
inline ChildProcess startLauncherCli(const std::string& url, const fs::path& game)
{
    StartOptions options;
    options.output = options.error = "/dev/null";
    return ChildProcess({LAUNCHER_CLI, "--url", url, "--dir", game.string()}, options);
}

inline std::string outputOf(const RunResult& r)
{
    return r.out + r.err;
}

// The data.dat of a game folder updated by launcher-cli (client path system\client).
inline fs::path dataDatOf(const fs::path& game)
{
    return game / "system" / "data.dat";
}

inline std::string dataDatBytes(double value)
{
    std::string bytes(8, '\0');
    std::memcpy(bytes.data(), &value, 8);
    return bytes;
}

inline const std::vector<std::string> batchOrder = {"maps/a.dat", "maps/b.dat", "maps/c.dat", "system/config.ini"};

// The game of the update tests. Version 1 is installed (files and data.dat);
// version 2 changes two files of the maps folder and adds two files, so that an
// update fetches one batch of four streams (maps\a.dat, maps\b.dat, maps\c.dat,
// system\config.ini) while system\big.pak (a large file) and readme.txt stay good.
// Both versions are published once per test program.
struct Versions
{
    TempDir dir;
    fs::path out1 = dir / "out1";
    fs::path out2 = dir / "out2";
    Tree v1;
    Tree v2;
    double newest1 = 0;
    double newest2 = 0;

    Versions()
    {
        v1 = {
            {"system/big.pak", gameData(largeFileLimit + 1, 1)},
            {"readme.txt", "Welcome"},
            {"maps/a.dat", gameData(200'000, 2)},
            {"maps/b.dat", gameData(100'000, 3)},
        };
        v2 = v1;
        v2["maps/a.dat"] = gameData(200'000, 12);
        v2["maps/b.dat"] = gameData(100'000, 13);
        v2["maps/c.dat"] = gameData(50'000, 14);
        v2["system/config.ini"] = "volume=7\n";
        writeTree(dir / "v1", v1);
        writeTree(dir / "v2", v2);
        publishFolder(dir / "v1", out1);
        fs::copy(out1, out2, fs::copy_options::recursive);
        publishFolder(dir / "v2", out2);
        newest1 = newestStamp(out1);
        newest2 = newestStamp(out2);
    }

    // What a completed update to version 2 leaves in the game folder.
    Tree installed2() const
    {
        Tree t = v2;
        t["system/data.dat"] = dataDatBytes(newest2);
        return t;
    }
};

inline Versions& versions()
{
    static Versions v;
    return v;
}

// Version 1 as an earlier update left it: its files and data.dat.
inline void installVersion1(const fs::path& game)
{
    writeTree(game, versions().v1);
    writeFile(dataDatOf(game), dataDatBytes(versions().newest1));
}

} // namespace hardening
