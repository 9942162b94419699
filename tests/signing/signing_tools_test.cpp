// The operator's side: publish keygen, publish --sign over a series of
// publishes, and setwright key / show.

#include "SigningSupport.h"

#include "engine/update/UpdateServer.h"
#include "platform/Resources.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace signing_test;
using namespace update_test;
using ::testing::HasSubstr;

namespace {

RunResult run(std::vector<std::string> argv)
{
    return runProgram(argv);
}

TEST(PublishKeygen, WritesAPrivateKeyForItsOwnerAndNeverReplacesOne)
{
    TempDir dir;
    const fs::path keyFile = dir / "publisher.key";
    RunResult r = run({PUBLISH, "keygen", keyFile.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    struct stat st
    {
    };
    ASSERT_EQ(::stat(keyFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_THAT(readFile(keyFile), HasSubstr("-----BEGIN PRIVATE KEY-----"));
    EXPECT_THAT(readFile(dir / "publisher.key.pub"), HasSubstr("-----BEGIN PUBLIC KEY-----"));
    const PublicKey key = publish::readPublicKeyFile(dir / "publisher.key.pub");
    EXPECT_THAT(r.out, HasSubstr("fingerprint: " + keyFingerprint(key) + "\n"));
    EXPECT_EQ(publish::loadSigningKey(keyFile).publicKey, key);

    const std::string before = readFile(keyFile);
    r = run({PUBLISH, "keygen", keyFile.string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.err, HasSubstr("exists already"));
    EXPECT_EQ(readFile(keyFile), before);
}

TEST(PublishSign, EachPublishSignsItsManifestAndKeepsThePreviousSignature)
{
    TempDir dir;
    const TestKey key = makeKey(dir.path(), "publisher.key");
    dir.write("game/a.txt", "alpha");
    const fs::path out = dir / "update";
    const fs::path manifest = out / "files.xml";
    const fs::path signature = out / "files.xml.sig";

    RunResult r = run({PUBLISH, "--sign", key.privateFile.string(), (dir / "game").string(), out.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("signed files.xml with 1 key(s) at "));
    const std::string first = readFile(manifest);
    const auto firstTime = manifestSignedTime(first);
    ASSERT_TRUE(firstTime);
    EXPECT_EQ(checkManifestSignature(key.publicKey, first, readFile(signature)), SignatureCheck::Valid);
    EXPECT_EQ(parseSignatureFile(readFile(signature))->size(), 1u);

    // The next publish, even within the same second, is signed later; its
    // signature file still signs the manifest it replaced, for clients that
    // fetched that one just before.
    dir.write("game/b.txt", "beta");
    r = run({PUBLISH, "--sign", key.privateFile.string(), (dir / "game").string(), out.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string second = readFile(manifest);
    EXPECT_GT(manifestSignedTime(second).value_or(0), *firstTime);
    EXPECT_EQ(parseSignatureFile(readFile(signature))->size(), 2u);
    EXPECT_EQ(checkManifestSignature(key.publicKey, second, readFile(signature)), SignatureCheck::Valid);
    EXPECT_EQ(checkManifestSignature(key.publicKey, first, readFile(signature)), SignatureCheck::Valid);

    // Two publishes later the first manifest's signature is gone.
    r = run({PUBLISH, "--sign", key.privateFile.string(), (dir / "game").string(), out.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(parseSignatureFile(readFile(signature))->size(), 2u);
    EXPECT_EQ(checkManifestSignature(key.publicKey, first, readFile(signature)), SignatureCheck::NotThisList);
    EXPECT_FALSE(fs::exists(out / "files.xml.part"));
    EXPECT_FALSE(fs::exists(out / "files.xml.sig.part"));

    // Publishing without a key leaves no stale signature behind, and says so.
    r = run({PUBLISH, (dir / "game").string(), out.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(fs::exists(signature));
    EXPECT_FALSE(manifestSignedTime(readFile(manifest)));
    EXPECT_THAT(r.err, HasSubstr("removed the earlier files.xml.sig"));
}

TEST(PublishSign, TwoKeysSignOneManifestForAKeyChange)
{
    TempDir dir;
    const TestKey oldKey = makeKey(dir.path(), "old.key");
    const TestKey newKey = makeKey(dir.path(), "new.key");
    dir.write("game/a.txt", "alpha");
    const RunResult r = run({PUBLISH, "--sign", oldKey.privateFile.string(), "--sign", newKey.privateFile.string(),
        (dir / "game").string(), (dir / "update").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string manifest = readFile(dir / "update/files.xml");
    const std::string signature = readFile(dir / "update/files.xml.sig");
    EXPECT_EQ(checkManifestSignature(oldKey.publicKey, manifest, signature), SignatureCheck::Valid);
    EXPECT_EQ(checkManifestSignature(newKey.publicKey, manifest, signature), SignatureCheck::Valid);
}

TEST(PublishSign, AnUnusableKeyStopsPublishingBeforeAnythingIsWritten)
{
    TempDir dir;
    const TestKey key = makeKey(dir.path(), "publisher.key");
    dir.write("game/a.txt", "alpha");
    dir.write("notakey", "hello");
    struct Case
    {
        fs::path keyFile;
        const char* message;
    };
    for (const Case& c :
        {Case{dir / "missing.key", "cannot read the key file"}, Case{dir / "notakey", "is not an Ed25519 private key"},
            Case{key.publicFile, "is not an Ed25519 private key"}}) {
        SCOPED_TRACE(c.keyFile);
        const RunResult r =
            run({PUBLISH, "--sign", c.keyFile.string(), (dir / "game").string(), (dir / "update").string()});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_THAT(r.err, HasSubstr(c.message));
        EXPECT_FALSE(fs::exists(dir / "update"));
    }
}

TEST(SetwrightKey, StoresThePublicKeyBesideTheSettingsAndShowsItsFingerprint)
{
    TempDir dir;
    const TestKey key = makeKey(dir.path(), "publisher.key");
    const fs::path launcher = dir / "launcher";
    fs::copy_file(SELF_UPDATE_PROBE, launcher);
    RunResult r = run({SETWRIGHT, "write", launcher.string(), "--url", "http://127.0.0.1:1/"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = run({SETWRIGHT, "show", launcher.string()});
    EXPECT_THAT(r.out, ::testing::Not(HasSubstr("publisherKey")));

    r = run({SETWRIGHT, "key", launcher.string(), key.publicFile.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string line = "publisherKey: SHA256 " + keyFingerprint(key.publicKey) + "\n";
    EXPECT_EQ(r.out, line);
    r = run({SETWRIGHT, "show", launcher.string()});
    EXPECT_THAT(r.out, HasSubstr("updateUrl: http://127.0.0.1:1/\n"));
    EXPECT_THAT(r.out, HasSubstr(line));

    // The resource holds the 32 key bytes, and the settings stay as they were.
    const auto archive = platform::ResourceArchive::read(launcher);
    const auto* entry = archive.find(platform::ResourceType::RcData, std::u16string(kPublisherKeyResource));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->data, std::vector<uint8_t>(key.publicKey.begin(), key.publicKey.end()));

    // A private key is refused, so that it does not travel to players.
    r = run({SETWRIGHT, "key", launcher.string(), key.privateFile.string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.err, HasSubstr("is a private key"));

    r = run({SETWRIGHT, "key", launcher.string(), "--remove"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = run({SETWRIGHT, "show", launcher.string()});
    EXPECT_THAT(r.out, ::testing::Not(HasSubstr("publisherKey")));
    EXPECT_THAT(r.out, HasSubstr("updateUrl: http://127.0.0.1:1/\n"));
}

} // namespace
