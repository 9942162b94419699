// A hostile update server: manifest paths that try to leave the game folder,
// texts that a rich-text display would turn into markup or requests, and launcher
// names built to break out of the hand-over script.

#include "Stage.h"

#include <gmock/gmock.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace hardening {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

std::string hexDigest(std::string_view content)
{
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (const uint8_t b : md5Of(content)) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

// An XML attribute value: the markup characters escaped, control characters as
// character references.
std::string attribute(std::string_view text)
{
    std::string out;
    for (const char ch : text) {
        switch (ch) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default:
            if (static_cast<unsigned char>(ch) < 0x20)
                out += "&#" + std::to_string(int(ch)) + ";";
            else
                out += ch;
        }
    }
    return out;
}

std::string entry(const char* kind, std::string_view path, std::string_view content)
{
    return std::string("<") + kind + " path=\"" + attribute(path) + "\" size=\"" + std::to_string(content.size())
        + "\" hash=\"" + hexDigest(content) + "\" />\n";
}

// ------------------------------------------------------------ the path table

struct PathRow
{
    const char* what;
    std::string path;    // as the manifest has it
    std::string message; // what the user is told
};

const std::string longName(4096, 'n');
const std::string longPath = "dir\\" + std::string(4092, 'n');

const std::vector<PathRow> pathRows = {
    {"parent folder", "..\\x", "Error: Invalid path: ..\\x"},
    {"parent of a folder's parent", "a\\..\\..\\x", "Error: Invalid path: a\\..\\..\\x"},
    {"leading backslash", "\\abs", "Error: Invalid path: \\abs"},
    {"drive letter", "C:\\x", "Error: Invalid path: C:\\x"},
    {"absolute path", "/abs", "Error: Invalid path: /abs"},
    {"a name with a colon", "a:b", "Error: Invalid path: a:b"},
    {"an empty name", "", "Error: Invalid path: \n"},
    {"a name of 4,096 units", longName, "Warning: Too long: \""},
    {"a path of 4,096 units", longPath, "Warning: Too long: \""},
};

TEST(MaliciousServer, PathsOutsideTheGameFolderAreRefusedAndNothingIsWritten)
{
    for (const PathRow& row : pathRows) {
        SCOPED_TRACE(row.what);
        TempDir sandbox;
        const fs::path out = sandbox / "out", game = sandbox / "game";
        fs::create_directories(game);
        writeFile(out / "files.xml",
            "<?xml version=\"1.0\"?>\n<files>\n" + entry("normal", "good.txt", "good") + entry("normal", row.path, "x")
                + "</files>\n");
        writeFile(out / "good.txt.bz2", bz("good"));
        const auto outsideTheGame = [&] {
            Tree tree = readTree(sandbox.path());
            std::erase_if(tree, [](const auto& item) { return item.first.starts_with("game/"); });
            return tree;
        };
        const Tree before = outsideTheGame();
        TempDir logs;
        UpdateServer server(out, {}, logs / "log");

        const RunResult r = runLauncherCli(server.url(), game);

        EXPECT_EQ(r.exitCode, 1) << outputOf(r);
        EXPECT_THAT(outputOf(r), HasSubstr(row.message));
        EXPECT_EQ(treeDifference(before, outsideTheGame()), "") << "written outside the game folder";
        EXPECT_FALSE(fs::exists("/abs")); // the two rows naming it
        for (const auto& [path, content] : readTree(game))
            EXPECT_TRUE(content == "<folder>" || path == "good.txt") << path;
        if (row.message.starts_with("Error: Invalid path")) {
            EXPECT_THAT(server.requests(), ElementsAre("GET /files.xml")) << "a refused manifest fetched files";
        }
    }
}

// ------------------------------------------------------------ texts shown literally

struct TextRow
{
    const char* what;
    std::vector<std::string> switches;
    std::string missingPath; // a manifest entry the server does not have, or none
    std::string shown;       // exactly what the user must see
};

TEST(MaliciousServer, MarkupInServerTextsAndPathsIsShownAsItIsAndFetchesNothing)
{
    TempDir sandbox;
    const fs::path out = sandbox / "out";
    TempDir logs;
    // The address the markup points at: this very server, which must see no request.
    UpdateServer probe(sandbox.path(), {}, logs / "probe");
    const std::string beacon = probe.url() + "beacon.png";
    const std::vector<TextRow> rows = {
        {"an image in the server's text",
            {"--text-at", "0", "--text", "<img src=\"" + beacon + "\">Service <b>down</b>"}, "",
            "Unable to download...: <img src=\"" + beacon + "\">Service <b>down</b>\n"},
        {"a link in the server's text", {"--text-at", "0", "--text", "<a href=\"" + beacon + "\">update</a>"}, "",
            "Unable to download...: <a href=\"" + beacon + "\">update</a>\n"},
        {"markup in a missing file's path", {}, "maps\\<b>bold <img src=beacon.png>.dat",
            "Unable to download...: maps\\<b>bold <img src=beacon.png>.dat\n"},
    };
    for (const TextRow& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(out);
        TempDir game;
        std::string manifest = "<files>\n" + entry("normal", "a.txt", "alpha");
        if (!row.missingPath.empty())
            manifest += entry("normal", row.missingPath, "never served");
        writeFile(out / "files.xml", manifest + "</files>\n");
        writeFile(out / "a.txt.bz2", bz("alpha"));
        UpdateServer server(out, row.switches);

        const RunResult r = runLauncherCli(server.url(), game.path());

        EXPECT_EQ(r.exitCode, 1);
        EXPECT_THAT(outputOf(r), HasSubstr(row.shown));
    }
    EXPECT_THAT(probe.requests(), ElementsAre()) << "markup was followed";
}

// ------------------------------------------------------------ the hand-over

// A launcher (the self-update probe) whose manifest names its successor `name`:
// the hand-over script must end the old one, start `name` once and do nothing
// else, whatever the name holds.
struct HandOverRow
{
    const char* what;
    std::string name;
};

const std::vector<HandOverRow> handOverRows = {
    {"single quote", "it's $(touch pwned)"},
    {"double quote", "say \"hi\" \"; touch pwned; \""},
    {"command substitution", "$(touch pwned)"},
    {"backquotes", "`touch pwned`"},
    {"ampersand", "a & touch pwned &"},
    {"pipe", "a | touch pwned"},
    {"percent, caret and bang", "100% ^up^ !! %PATH%"},
    {"semicolon", "a; touch pwned;"},
    {"space", "new launcher"},
    {"newline", "new\ntouch pwned\n"},
    {"leading dash", "-rf"},
    {"in a folder", "bin\\$(touch pwned)"},
};

struct HandOverStage
{
    TempDir sandbox;
    fs::path out = sandbox / "out";
    fs::path game = sandbox / "game";
    std::unique_ptr<UpdateServer> server;
};

std::string logLine(const char* how, int tag, size_t size)
{
    return std::string(how) + (tag >= 0 ? ", tag " + std::to_string(tag) : std::string()) + ", size "
        + std::to_string(size) + "\n";
}

// Publishes a successor called `name` whose content is `served`, listed with the
// digest of `listed`, and starts the old launcher in the game folder.
void startOldLauncher(HandOverStage& s, const std::string& name, const std::string& served, const std::string& listed)
{
    writeFile(s.out / "files.xml",
        "<files>\n" + entry("self", name, listed) + entry("normal", "level.dat", "level") + "</files>\n");
    std::string local = name;
    std::replace(local.begin(), local.end(), '\\', '/');
    writeFile(s.out / (local + ".bz2"), bz(served));
    writeFile(s.out / "level.dat.bz2", bz("level"));
    s.server = std::make_unique<UpdateServer>(s.out);
    // The successor's folder is there already: the self download creates none.
    fs::create_directories((s.game / local).parent_path());
    writeFile(s.game / "probe", readFile(SELF_UPDATE_PROBE));
    fs::permissions(s.game / "probe", fs::perms::owner_all);
    writeFile(s.game / "url.txt", s.server->url());
    // The script ends the old launcher: it may be gone before it logs its hand-over.
    const RunResult r = runProgram({(s.game / "probe").string()}, s.game.string());
    EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 128 + SIGTERM) << r.exitCode << r.err;
}

bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

TEST(MaliciousServer, HostileLauncherNamesGetExactlyOneHandOverAndNothingElse)
{
    const std::string oldBuild = readFile(SELF_UPDATE_PROBE);
    const std::string newBuild = oldBuild + "new build";
    // All rows hand over at once: each script waits two seconds before its swap.
    std::vector<std::unique_ptr<HandOverStage>> stages;
    for (const HandOverRow& row : handOverRows) {
        SCOPED_TRACE(row.what);
        stages.push_back(std::make_unique<HandOverStage>());
        startOldLauncher(*stages.back(), row.name, newBuild, newBuild);
    }
    for (size_t i = 0; i < handOverRows.size(); ++i) {
        const HandOverRow& row = handOverRows[i];
        const HandOverStage& s = *stages[i];
        SCOPED_TRACE(row.what);
        std::string local = row.name;
        std::replace(local.begin(), local.end(), '\\', '/');
        // The old launcher's line, when it got to write it, then exactly one run of the
        // successor.
        const std::string successor = logLine("run ended", textDownloadComplete, newBuild.size());
        const auto handedOver = [&] {
            const std::string log = readFile(s.game / "probe.log");
            return log == successor || log == logLine("handed over", -1, oldBuild.size()) + successor;
        };
        EXPECT_TRUE(waitFor(handedOver, std::chrono::seconds(20))) << readFile(s.game / "probe.log");
        // Nothing else happens afterwards either.
        std::this_thread::sleep_for(std::chrono::milliseconds(i == 0 ? 500 : 0));
        EXPECT_TRUE(handedOver()) << readFile(s.game / "probe.log");
        EXPECT_TRUE(readFile(s.game / local) == newBuild) << "the successor is not in place";
        EXPECT_FALSE(fs::exists(s.game / "probe"));
        EXPECT_FALSE(fs::exists(s.game / "update.sh"));
        EXPECT_EQ(readFile(s.game / "level.dat"), "level");
        for (const auto& [path, content] : readTree(s.sandbox.path()))
            EXPECT_NE(fs::path(path).filename(), "pwned") << "the name ran a command";
    }
}

TEST(MaliciousServer, ASuccessorWithAnotherDigestIsNeverStarted)
{
    const std::string oldBuild = readFile(SELF_UPDATE_PROBE);
    HandOverStage s;
    startOldLauncher(s, "successor", oldBuild + "tampered", oldBuild + "what the manifest promised");

    const std::string expected = logLine("run ended", textCouldNotUpdate, oldBuild.size());
    EXPECT_EQ(readFile(s.game / "probe.log"), expected);
    // Longer than a hand-over script would wait before it starts anything.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_EQ(readFile(s.game / "probe.log"), expected) << "the successor ran";
    EXPECT_FALSE(fs::exists(s.game / "update.sh"));
    EXPECT_TRUE(readFile(s.game / "probe") == oldBuild) << "the launcher was replaced";
}

} // namespace
} // namespace hardening
