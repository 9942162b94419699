// The fault catalogue: whole updates by launcher-cli against update-server and real
// folders, one row per thing the network, the server or the disk does wrong. Every
// row checks the same promises: the user is told (the row's message), nothing is
// written outside the game folder, files that were already good stay good,
// data.dat is not raised by a failed run, and the next run without the fault ends
// complete. The game and its two versions are described in Stage.h.

#include "Stage.h"

#include <gmock/gmock.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <string_view>

namespace hardening {
namespace {

using ::testing::HasSubstr;

// One row's world: a copy of the version 2 update folder and the version 1 game.
struct Stage
{
    TempDir sandbox;
    fs::path out = sandbox / "out";
    fs::path game = sandbox / "game";
    std::string url;                    // set when no server is started by the row itself
    std::unique_ptr<ChildProcess> busy; // a program the row started from the game folder

    Stage()
    {
        fs::copy(versions().out2, out, fs::copy_options::recursive);
        installVersion1(game);
    }

    int64_t bz2Size(const std::string& path) const { return int64_t(fs::file_size(out / (path + ".bz2"))); }
    // Where stream `k` of the batch ends in its reply.
    int64_t batchEnd(size_t k) const
    {
        int64_t end = 0;
        for (size_t i = 0; i <= k; ++i)
            end += bz2Size(batchOrder[i]);
        return end;
    }
    void replaceStream(const std::string& path, std::string_view bytes) const
    {
        writeFile(out / (path + ".bz2"), bytes);
    }
    std::string stream(const std::string& path) const { return readFile(out / (path + ".bz2")); }

    void startBusy(const fs::path& program)
    {
        busy = std::make_unique<ChildProcess>(std::vector<std::string>{program.string(), "60"});
        // The program counts as running once it has been executed.
        for (int i = 0;
             i < 200 && readFile("/proc/" + std::to_string(busy->pid()) + "/cmdline").find("60") == std::string::npos;
             ++i)
            usleep(10'000);
    }
    void stopBusy() { busy.reset(); }
};

using Switches = std::function<std::vector<std::string>(const Stage&)>;
using Change = std::function<void(Stage&)>;

Switches fixed(std::vector<std::string> switches)
{
    return [switches](const Stage&) { return switches; };
}

const Change nothing = [](Stage&) {};

enum class Outcome
{
    fails,     // the run reports the fault and ends without completing
    completes, // the run ends complete with version 2 despite the fault
    // The run ends without an error, trusting a data.dat of unknown value: each file
    // is version 1 or version 2, never anything else.
    trustsDataDat,
};

struct FaultRow
{
    const char* what; // what the server or the disk does
    Switches switches;
    Change arrange = nothing; // the fault in the update or game folder
    std::string message;      // what the user is told
    Outcome outcome = Outcome::fails;
    Change repair = nothing; // takes a local fault away before the next run
    std::vector<std::string> prefix = {};
    std::string neverRequested = {}; // a request line the server must not see
};

std::string flipByte(std::string bytes, size_t at)
{
    bytes[at] = static_cast<char>(bytes[at] ^ 0x55);
    return bytes;
}

// A bzip2 stream whose first block declares no selectors: the decoder must refuse
// it rather than read a table that is not there.
std::string streamWithoutSelectors()
{
    std::string out = "BZh9";
    uint64_t bits = 0;
    int count = 0;
    auto put = [&](uint64_t value, int n) {
        for (int i = n - 1; i >= 0; --i) {
            bits = (bits << 1) | ((value >> i) & 1);
            if (++count == 8) {
                out += static_cast<char>(bits);
                bits = 0;
                count = 0;
            }
        }
    };
    put(0x314159265359ull, 48); // block header
    put(0x12345678, 32);        // block CRC
    put(0, 1);                  // not randomised
    put(0, 24);                 // origPtr
    put(0x8000, 16);            // symbols in group 0 only
    put(0x4000, 16);            // symbol 1
    put(2, 3);                  // two Huffman tables
    put(0, 15);                 // no selectors
    put(0, 8 - count);
    return out + std::string(64, '\0');
}

const Change noLargeFile = [](Stage& s) { fs::remove(s.game / "system/big.pak"); };
const Change soundDataDat = [](Stage& s) {
    fs::remove_all(dataDatOf(s.game));
    writeFile(dataDatOf(s.game), dataDatBytes(versions().newest1));
};
const auto fails = Outcome::fails;
const auto completes = Outcome::completes;

const std::vector<FaultRow> rows = {
    // ------------------------------------------------------------ network
    {"connection refused", nullptr,
        [](Stage& s) {
            UpdateServer gone(s.out);
            s.url = gone.url();
        },
        "Unable to download..."},
    {"large GET cut at byte 0", fixed({"--drop-after", "0"}), noLargeFile, "Unable to download...: system\\big.pak"},
    {"large GET cut at byte 1", fixed({"--drop-after", "1"}), noLargeFile, "Unable to download...: system\\big.pak"},
    {"large GET cut in the middle",
        [](const Stage& s) {
            return std::vector<std::string>{"--drop-after", std::to_string(s.bz2Size("system/big.pak") / 2)};
        },
        noLargeFile, "Unable to download...: system\\big.pak"},
    {"large GET cut one byte before its end",
        [](const Stage& s) {
            return std::vector<std::string>{"--drop-after", std::to_string(s.bz2Size("system/big.pak") - 1)};
        },
        noLargeFile, "Unable to download...: system\\big.pak"},
    {"batch cut inside the first stream",
        [](const Stage& s) {
            return std::vector<std::string>{"--drop-after", std::to_string(s.batchEnd(0) / 2)};
        },
        nothing, "Unable to download..."},
    {"batch cut at a stream boundary",
        [](const Stage& s) {
            return std::vector<std::string>{"--drop-after", std::to_string(s.batchEnd(1))};
        },
        nothing, "Unable to download..."},
    {"batch cut inside a later stream",
        [](const Stage& s) {
            return std::vector<std::string>{
                "--drop-after", std::to_string(s.batchEnd(1) + s.bz2Size("maps/c.dat") / 2)};
        },
        nothing, "Unable to download..."},
    {"redirect for the manifest (not followed: the page is the manifest, its elements have no path)",
        fixed({"--redirect", "/files.xml", "--fault-on", "manifest", "--fault-times", "1"}), nothing,
        "Error: Invalid path: \n", fails, nothing, {}, "GET /files.xml#2"},
    {"redirect for a file (not followed: the page is the reply)", fixed({"--redirect", "/maps/a.dat.bz2"}), nothing,
        "Unable to download...: <!DOCTYPE html>", fails, nothing, {}, "GET /maps/a.dat.bz2"},
    // ------------------------------------------------------------ server
    {"404 for the manifest", fixed({"--status", "404", "--fault-on", "manifest"}), nothing, "Error in XML file!"},
    {"500 for the manifest", fixed({"--status", "500", "--fault-on", "manifest"}), nothing, "Error in XML file!"},
    {"HTML page as the manifest",
        fixed(
            {"--text-at", "0", "--text", "<html><body>Maintenance <b>tonight</body></html>", "--fault-on", "manifest"}),
        nothing, "Error in XML file!"},
    {"truncated manifest", fixed({}),
        [](Stage& s) {
            const std::string xml = readFile(s.out / "files.xml");
            writeFile(s.out / "files.xml", xml.substr(0, xml.size() * 2 / 3));
        },
        "Error in XML file!"},
    {"manifest cut by the connection", fixed({"--drop-after", "200", "--fault-on", "manifest"}), nothing,
        "Unable to download..."},
    {"404 for a file", fixed({"--status", "404"}), nothing, "Unable to download...: <!DOCTYPE html>"},
    {"500 for a file", fixed({"--status", "500"}), nothing, "Unable to download...: <!DOCTYPE html>"},
    {"HTML page for a file", fixed({"--text-at", "0", "--text", "<html><body>Not here</body></html>"}), nothing,
        "Unable to download...: <html><body>Not here</body></html>"},
    {"\"Missing\" for one file", fixed({}), [](Stage& s) { fs::remove(s.out / "maps/b.dat.bz2"); },
        "Unable to download...: maps\\b.dat\n"},
    {"fewer streams than names", fixed({"--text-at", "1", "--text", ""}), nothing,
        "Unable to download...: maps\\b.dat"},
    {"an extra stream after the last", fixed({}),
        [](Stage& s) { s.replaceStream("system/config.ini", s.stream("system/config.ini") + bz("extra")); },
        "BZ_Error: -2"},
    {"two streams swapped", fixed({}),
        [](Stage& s) {
            const std::string a = s.stream("maps/a.dat");
            s.replaceStream("maps/a.dat", s.stream("maps/b.dat"));
            s.replaceStream("maps/b.dat", a);
        },
        "maps\\a.dat: Hashes mismatch!"},
    {"bzip2 block with a bad CRC", fixed({}),
        [](Stage& s) { s.replaceStream("maps/b.dat", flipByte(s.stream("maps/b.dat"), 12)); }, "BZ_Error: -4"},
    {"bzip2 stream with a bad signature", fixed({}),
        [](Stage& s) { s.replaceStream("maps/b.dat", flipByte(s.stream("maps/b.dat"), 0)); },
        "Unable to download...: "},
    {"bzip2 stream with an invalid selector count", fixed({}),
        [](Stage& s) { s.replaceStream("maps/c.dat", streamWithoutSelectors()); }, "BZ_Error: -4"},
    {"stream decoding to more than the entry's size", fixed({}),
        [](Stage& s) {
            s.replaceStream("maps/c.dat", bz(versions().v2.at("maps/c.dat") + std::string(4'000'000, 'z')));
        },
        "BZ_Error: -4"},
    {"Content-Length shorter than the body", fixed({"--length-delta", "-1000"}), nothing, "Unable to download..."},
    {"Content-Length longer than the body", fixed({"--length-delta", "1000"}), nothing, "Unable to download..."},
    // ------------------------------------------------------------ local
    {"disk full in the middle of a file (file size limit)", fixed({}), nothing, "27: n = ", fails, nothing,
        {"/bin/sh", "-c", "trap '' XFSZ; exec prlimit --fsize=150000 -- \"$@\"", "sh"}},
    {"a file where a folder must be created", fixed({}),
        [](Stage& s) {
            fs::remove_all(s.game / "maps");
            writeFile(s.game / "maps", "not a folder");
        },
        "17: maps", fails, [](Stage& s) { fs::remove(s.game / "maps"); }},
    {"the target is a running program (ETXTBSY)", fixed({}),
        [](Stage& s) {
            fs::copy_file("/bin/sleep", s.game / "maps/a.dat", fs::copy_options::overwrite_existing);
            s.startBusy(s.game / "maps/a.dat");
        },
        "26: FILE IN USE!", fails, [](Stage& s) { s.stopBusy(); }},
    {"data.dat of 0 bytes", fixed({}), [](Stage& s) { writeFile(dataDatOf(s.game), ""); }, "", completes, soundDataDat},
    {"data.dat of 4 bytes", fixed({}), [](Stage& s) { writeFile(dataDatOf(s.game), "\x01\x02\x03\x04"); }, "",
        completes, soundDataDat},
    {"data.dat of 7 bytes", fixed({}),
        [](Stage& s) { writeFile(dataDatOf(s.game), dataDatBytes(versions().newest1).substr(0, 7)); }, "", completes,
        soundDataDat},
    {"data.dat of 9 bytes", fixed({}),
        [](Stage& s) { writeFile(dataDatOf(s.game), dataDatBytes(versions().newest1) + "x"); }, "", completes,
        soundDataDat},
    {"data.dat of random bytes", fixed({}),
        [](Stage& s) {
            std::mt19937 random(7);
            std::string bytes(8, '\0');
            for (char& ch : bytes)
                ch = static_cast<char>(random());
            writeFile(dataDatOf(s.game), bytes);
        },
        "", Outcome::trustsDataDat, soundDataDat},
    {"data.dat is a folder", fixed({}),
        [](Stage& s) {
            fs::remove(dataDatOf(s.game));
            fs::create_directories(dataDatOf(s.game));
        },
        "Error: Cannot open file", fails, soundDataDat},
};

// Everything in the sandbox but the update and game folders.
Tree outsideTheGame(const Stage& s)
{
    Tree tree = readTree(s.sandbox.path());
    std::erase_if(
        tree, [](const auto& item) { return item.first.starts_with("out/") || item.first.starts_with("game/"); });
    return tree;
}

// A row's test name: the words of what it describes, each capitalised, up to any
// parenthesis ("large GET cut at byte 0" is LargeGETCutAtByte0, "the entry's size"
// is TheEntrysSize).
std::string rowName(const ::testing::TestParamInfo<FaultRow>& info)
{
    const std::string_view what = info.param.what;
    std::string name;
    bool wordStart = true;
    for (const char c : what.substr(0, what.find('('))) {
        if (c == '\'')
            continue;
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            wordStart = true;
            continue;
        }
        name += wordStart ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        wordStart = false;
    }
    return name;
}

void PrintTo(const FaultRow& row, std::ostream* os)
{
    *os << row.what;
}

class FaultCatalogue : public ::testing::TestWithParam<FaultRow>
{
};

TEST_P(FaultCatalogue, IsReportedLosesNothingAndTheNextRunCompletes)
{
    const Versions& v = versions();
    const FaultRow& row = GetParam();
    Stage stage;
    TempDir requestLog;
    row.arrange(stage);
    const Tree before = readTree(stage.game);
    const Tree outside = outsideTheGame(stage);

    RunResult faulty;
    {
        std::unique_ptr<UpdateServer> server;
        if (row.switches) {
            server = std::make_unique<UpdateServer>(stage.out, row.switches(stage), requestLog.path() / "log");
            stage.url = server->url();
        }
        faulty = runLauncherCli(stage.url, stage.game, row.prefix);
        if (server && !row.neverRequested.empty()) {
            // "#2": the line's second appearance.
            const std::string line = row.neverRequested.substr(0, row.neverRequested.find('#'));
            const auto requests = server->requests();
            const auto seen = std::count(requests.begin(), requests.end(), line);
            EXPECT_LT(seen, row.neverRequested.ends_with("#2") ? 2 : 1) << "the redirect was followed";
        }
    }
    const std::string output = outputOf(faulty);
    EXPECT_THAT(output, HasSubstr(row.message));
    EXPECT_LT(faulty.exitCode, 128) << "the run died of a signal:\n" << output;
    EXPECT_EQ(outsideTheGame(stage), outside) << "something was written outside the game folder";

    const Tree after = readTree(stage.game);
    if (row.outcome == Outcome::completes) {
        EXPECT_EQ(faulty.exitCode, 0) << output;
        EXPECT_EQ(treeDifference(v.installed2(), filesOf(after)), "") << output;
    } else if (row.outcome == Outcome::trustsDataDat) {
        EXPECT_EQ(faulty.exitCode, 0) << output;
        for (const auto& [path, content] : v.v2)
            EXPECT_TRUE(after.count(path)
                && (after.at(path) == content || (v.v1.count(path) && after.at(path) == v.v1.at(path))))
                << path << " is neither version";
    } else {
        EXPECT_EQ(faulty.exitCode, 1) << output;
        const std::string dataDat = "system/data.dat";
        EXPECT_EQ(after.count(dataDat) ? after.at(dataDat) : "", before.count(dataDat) ? before.at(dataDat) : "")
            << "a failed run changed data.dat";
        for (const auto& [path, content] : before)
            if (v.v2.count(path) && v.v2.at(path) == content) {
                EXPECT_TRUE(after.count(path) && after.at(path) == content) << path << " was good";
            }
    }

    row.repair(stage);
    UpdateServer clean(v.out2);
    const RunResult next = runLauncherCli(clean.url(), stage.game);
    EXPECT_EQ(next.exitCode, 0) << outputOf(next);
    EXPECT_EQ(treeDifference(v.installed2(), filesOf(readTree(stage.game))), "") << outputOf(next);
}

INSTANTIATE_TEST_SUITE_P(Rows, FaultCatalogue, ::testing::ValuesIn(rows), rowName);

} // namespace
} // namespace hardening
