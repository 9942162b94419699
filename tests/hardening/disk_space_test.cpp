// The disk-space check on a real small file system: a tmpfs mounted on the game
// folder inside a user and mount namespace of its own (no privileges needed where
// the system allows such namespaces; skipped where it does not).

#include "Stage.h"

#include "engine/DiskSpace.h"
#include "platform/Text.h"

#include <gmock/gmock.h>

namespace hardening {
namespace {

using ::testing::HasSubstr;

// Runs launcher-cli on version 1 copied onto a tmpfs of `kib` KiB mounted on the
// game folder, then lists the folder's files with their digests.
RunResult runOnTmpfs(const std::string& url, const fs::path& sandbox, int kib)
{
    const fs::path game = sandbox / "game";
    const fs::path v1 = sandbox / "v1";
    fs::create_directories(game);
    installVersion1(v1);
    const std::string script = "set -e; mount -t tmpfs -o size=" + std::to_string(kib)
        + "k tmpfs \"$1\"; "
          "cp -a \"$2/.\" \"$1/\"; "
          "\"$3\" --url \"$4\" --dir \"$1\" && echo exit=0 || echo exit=$?; "
          "echo --files--; cd \"$1\" && find . -type f | sort | xargs md5sum";
    return runProgram({"/usr/bin/unshare", "--user", "--map-root-user", "--mount", "/bin/sh", "-c", script, "sh",
        game.string(), v1.string(), LAUNCHER_CLI, url});
}

// The listing after "--files--".
std::string filesListed(const RunResult& r)
{
    const size_t at = r.out.find("--files--\n");
    return at == std::string::npos ? std::string() : r.out.substr(at + 10);
}

std::string listing(const Tree& tree)
{
    TempDir dir;
    writeTree(dir.path(), tree);
    const RunResult r =
        runProgram({"/bin/sh", "-c", "cd \"$1\" && find . -type f | sort | xargs md5sum", "sh", dir.path().string()});
    return r.out;
}

bool namespacesAllowed()
{
    return runProgram({"/usr/bin/unshare", "--user", "--map-root-user", "--mount", "/bin/sh", "-c",
                          "mount -t tmpfs -o size=64k tmpfs /mnt"})
               .exitCode
        == 0;
}

TEST(DiskSpace, AnUpdateThatDoesNotFitTheFileSystemWritesNothing)
{
    if (!namespacesAllowed())
        GTEST_SKIP() << "no user and mount namespaces on this machine";
    const Versions& v = versions();
    Tree v1Files = v.v1;
    v1Files["system/data.dat"] = dataDatBytes(v.newest1);
    // Version 1 takes about 9.8 MB; version 2 adds about 50 KB.
    uint64_t installed = 0;
    for (const auto& [path, content] : v1Files)
        installed += (content.size() + 4095) / 4096 * 4096;
    UpdateServer server(v.out2);

    TempDir tight;
    const RunResult refused = runOnTmpfs(server.url(), tight.path(), int(installed / 1024) + 24);
    EXPECT_THAT(refused.err, HasSubstr(platform::utf16ToUtf8(kDiskSpaceCaption) + ": The update needs "));
    EXPECT_THAT(refused.err, HasSubstr("Game folder: " + (tight / "game").string()));
    EXPECT_THAT(refused.out, HasSubstr("exit=1"));
    EXPECT_EQ(filesListed(refused), listing(v1Files)) << outputOf(refused);

    TempDir roomy;
    const RunResult updated = runOnTmpfs(server.url(), roomy.path(), int(installed / 1024) + 1024);
    EXPECT_THAT(updated.out, HasSubstr("exit=0")) << outputOf(updated);
    EXPECT_EQ(filesListed(updated), listing(v.installed2())) << outputOf(updated);
}

} // namespace
} // namespace hardening
