// Update runs of a launcher that carries its publisher's key, against update-server
// and folders published with real signatures: what it installs, what it refuses
// (and that a refusal requests nothing more and writes nothing), the signing
// time against rollback, and a keyless launcher against a signed server.

#include "SigningSupport.h"

#include "engine/update/RunHarness.h"

#include <gmock/gmock.h>

using namespace update_test;
using namespace signing_test;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

class SignedUpdateTest : public RunHarness
{
protected:
    TestKey key = makeKey(dir.path(), "publisher.key");
    TestKey otherKey = makeKey(dir.path(), "other.key");

    SignedUpdateTest()
    {
        write("a.txt", "alpha");
        write("data/b.dat", gameData(30'000, 3));
        publisherKey = key.carried();
    }

    void publishSigned(const TestKey& k, std::vector<std::string> options = {})
    {
        options.insert(options.begin(), {"--sign", k.privateFile.string()});
        update_test::publish(source, out, options);
    }

    // The game folder holds nothing but what the test put there.
    std::vector<std::string> gameFiles() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(game))
            names.push_back(fs::relative(e.path(), game).string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path signedState() const { return game / "system" / "signed.dat"; }

    // Publishes the launcher as the self entry too.
    const std::vector<std::string> withLauncher = {"--self", "launcher", "--allow-unconfigured"};

    // The refusal: one box naming the problem, status "Could not update files",
    // the buttons enabled again, only the manifest and its signature requested,
    // nothing written.
    void expectRefused(const RunOutcome& o, UpdateServer& server, const std::string& problem,
        const std::vector<std::string>& filesBefore = {})
    {
        ASSERT_EQ(o.boxes.size(), 1u) << boxesText(o);
        EXPECT_EQ(o.boxes[0].caption, u"Update refused");
        EXPECT_EQ(o.boxes[0].icon, platform::MessageIcon::Error);
        EXPECT_THAT(narrow(o.boxes[0].text), HasSubstr(problem));
        EXPECT_THAT(narrow(o.boxes[0].text), HasSubstr("Nothing was changed."));
        EXPECT_EQ(o.tag, textCouldNotUpdate);
        EXPECT_EQ(o.status, u"Could not update files");
        EXPECT_TRUE(o.buttonsEnabled);
        EXPECT_THAT(server.requests(), ElementsAre("GET /files.xml", "GET /files.xml.sig"));
        EXPECT_EQ(gameFiles(), filesBefore);
    }
};

TEST_F(SignedUpdateTest, ASignedManifestIsInstalledAndItsSigningTimeKept)
{
    publishSigned(key);
    UpdateServer server(out, {}, log);
    const RunOutcome o = start(server.url16());
    EXPECT_EQ(o.tag, textDownloadComplete) << boxesText(o);
    EXPECT_THAT(o.boxes, IsEmpty());
    EXPECT_EQ(server.requests().at(1), "GET /files.xml.sig");
    EXPECT_EQ(gameFile("a.txt"), "alpha");
    EXPECT_EQ(readSignedState(signedState()), manifestSignedTime(readFile(out / "files.xml")));
}

TEST_F(SignedUpdateTest, ManifestsTheKeyDidNotSignAreRefused)
{
    struct Case
    {
        const char* name;
        std::function<void()> serve;
        const char* problem;
    };
    const std::vector<Case> cases = {
        {"tampered manifest bytes",
            [this] {
                publishSigned(key, withLauncher);
                std::string text = readFile(out / "files.xml");
                text.replace(text.find("size=\"5\""), 8, "size=\"6\"");
                TempDir().write(out / "files.xml", text);
            },
            "The signature does not match the update list"},
        {"the signature of another manifest",
            [this] {
                publishSigned(key, withLauncher);
                const std::string signature = readFile(out / "files.xml.sig");
                write("c.txt", "gamma");
                update_test::publish(source, out, withLauncher); // a new manifest, unsigned: its signature file is gone
                TempDir().write(out / "files.xml.sig", signature);
            },
            "The signature does not match the update list"},
        {"no signature on the server", [this] { update_test::publish(source, out, withLauncher); },
            "The update list is not signed: the server has no files.xml.sig (HTTP 404)."},
        {"signed with another key", [this] { publishSigned(otherKey, withLauncher); },
            "The update list is signed with another key than this launcher's"},
        {"a damaged signature file",
            [this] {
                publishSigned(key, withLauncher);
                TempDir().write(out / "files.xml.sig", "<html>Moved</html>\n");
            },
            "The update list's signature file files.xml.sig is damaged."},
        {"a signature file without end",
            [this] {
                publishSigned(key, withLauncher);
                const std::string line = readFile(out / "files.xml.sig");
                std::string endless;
                while (endless.size() < 4 * kSignatureFileLimit)
                    endless += line;
                TempDir().write(out / "files.xml.sig", endless);
            },
            "The update list's signature file files.xml.sig is damaged."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(out);
        fs::remove(log);
        // The launcher itself is published too: a refused manifest never starts a self-update.
        write("launcher", "a new launcher build");
        c.serve();
        ASSERT_NE(readFile(out / "files.xml").find("<self path=\"launcher\""), std::string::npos);
        UpdateServer server(out, {}, log);
        const RunOutcome o = start(server.url16());
        expectRefused(o, server, c.problem);
        if (HasFailure())
            return;
    }
}

TEST_F(SignedUpdateTest, ADamagedKeyInTheLauncherRefusesEveryManifest)
{
    publishSigned(key);
    publisherKey = PublisherKey{std::vector<uint8_t>(31, 7)};
    UpdateServer server(out, {}, log);
    const RunOutcome o = start(server.url16());
    ASSERT_EQ(o.boxes.size(), 1u) << boxesText(o);
    EXPECT_THAT(narrow(o.boxes[0].text), HasSubstr("This launcher's publisher key is damaged"));
    EXPECT_THAT(server.requests(), ElementsAre("GET /files.xml"));
    EXPECT_THAT(gameFiles(), IsEmpty());
}

TEST_F(SignedUpdateTest, AnOldSignedManifestServedAgainIsRefused)
{
    publishSigned(key);
    const fs::path old = dir / "old";
    fs::copy(out, old, fs::copy_options::recursive);
    write("a.txt", "alpha 2");
    std::this_thread::sleep_for(std::chrono::milliseconds(1100)); // a later second, as a real publish
    publishSigned(key);
    {
        UpdateServer server(out, {}, log);
        ASSERT_EQ(start(server.url16()).tag, textDownloadComplete);
    }
    const int64_t accepted = readSignedState(signedState());
    EXPECT_EQ(accepted, manifestSignedTime(readFile(out / "files.xml")));
    const std::vector<std::string> installed = gameFiles();

    // The server (or one in the middle) serves the first signed manifest again:
    // validly signed, but older than the one accepted.
    fs::remove(log);
    UpdateServer server(old, {}, log);
    const RunOutcome o = start(server.url16());
    const std::string oldTime = formatSignedTime(*manifestSignedTime(readFile(old / "files.xml")));
    expectRefused(o, server,
        "The update list was signed at " + oldTime + ", before the one this launcher accepted last ("
            + formatSignedTime(accepted) + "): the server sends an old update list.",
        installed);
    EXPECT_EQ(gameFile("a.txt"), "alpha 2");
    EXPECT_EQ(readSignedState(signedState()), accepted);

    // The same signed manifest again is not older: it is accepted.
    fs::remove(log);
    UpdateServer current(out, {}, log);
    EXPECT_EQ(start(current.url16()).tag, textUpToDate);
}

TEST_F(SignedUpdateTest, ALauncherWithoutAKeyUpdatesFromASignedServerAsBefore)
{
    publishSigned(key);
    publisherKey = std::nullopt;
    UpdateServer server(out, {}, log);
    const RunOutcome o = start(server.url16());
    EXPECT_EQ(o.tag, textDownloadComplete) << boxesText(o);
    EXPECT_THAT(o.boxes, IsEmpty());
    for (const std::string& request : server.requests())
        EXPECT_EQ(request.find("files.xml.sig"), std::string::npos) << request;
    EXPECT_EQ(gameFile("a.txt"), "alpha");
    EXPECT_EQ(gameFile("data/b.dat"), gameData(30'000, 3));
    EXPECT_FALSE(fs::exists(signedState()));
}

TEST_F(SignedUpdateTest, LauncherCliChecksWithAKeyFile)
{
    publishSigned(otherKey);
    UpdateServer server(out, {}, log);
    RunResult r =
        runProgram({LAUNCHER_CLI, "--url", server.url(), "--dir", game.string(), "--key", key.publicFile.string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.err, HasSubstr("Update refused: The update list is signed with another key"));
    EXPECT_THAT(gameFiles(), IsEmpty());

    publishSigned(key);
    r = runProgram({LAUNCHER_CLI, "--url", server.url(), "--dir", game.string(), "--key", key.publicFile.string()});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(gameFile("a.txt"), "alpha");
}

} // namespace

namespace {

// A program that updates itself as the launcher does (tests/engine/probe), with
// the publisher's key put into each build by setwright.
TEST_F(SignedUpdateTest, ASignedLauncherReplacesItselfOnlyWithWhatItsKeySigned)
{
    const auto carryKey = [&](const fs::path& program) {
        const RunResult r = runProgram({SETWRIGHT, "key", program.string(), key.publicFile.string()});
        ASSERT_EQ(r.exitCode, 0) << r.err;
    };
    TempDir().write(game / "probe", readFile(SELF_UPDATE_PROBE));
    fs::permissions(game / "probe", fs::perms::owner_all);
    carryKey(game / "probe");
    const std::string oldBuild = readFile(game / "probe");
    // The new build: the same program with other bytes, and the key again.
    write("probe", readFile(SELF_UPDATE_PROBE) + "new build");
    carryKey(source / "probe");
    const std::string newBuild = readFile(source / "probe");

    // Signed by another key: the launcher stays as it is and nothing is fetched.
    publishSigned(otherKey, {"--self", "probe", "--allow-unconfigured"});
    UpdateServer server(out, {}, log);
    TempDir().write(game / "url.txt", server.url());
    RunResult r = runProgram({(game / "probe").string()}, game.string());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.err, HasSubstr("Update refused: The update list is signed with another key"));
    EXPECT_EQ(readFile(game / "probe.log"), "run ended, tag 3, size " + std::to_string(oldBuild.size()) + "\n");
    EXPECT_THAT(server.requests(), ElementsAre("GET /files.xml", "GET /files.xml.sig"));
    EXPECT_FALSE(fs::exists(game / "probe.new"));
    EXPECT_FALSE(fs::exists(game / "update.sh"));

    // Signed by its key: it replaces itself, and the new build (which carries the
    // key too) checks the same signature and installs the game files.
    fs::remove(game / "probe.log");
    publishSigned(key, {"--self", "probe", "--allow-unconfigured"});
    r = runProgram({(game / "probe").string()}, game.string());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(probeLogAfterHandOver(game, oldBuild.size(), newBuild.size()),
        "handed over, size " + std::to_string(oldBuild.size()) + "\nrun ended, tag 6, size "
            + std::to_string(newBuild.size()) + "\n");
    EXPECT_EQ(readFile(game / "probe"), newBuild);
    EXPECT_EQ(gameFile("data/b.dat"), gameData(30'000, 3));
    EXPECT_EQ(readSignedState(signedState()), manifestSignedTime(readFile(out / "files.xml")));
}

} // namespace
