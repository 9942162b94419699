// The signature file, the Ed25519 check, the signing time and the state file,
// with keys and signatures made at test time.

#include "SigningSupport.h"

#include "engine/Signature.h"

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;
using namespace signing_test;

namespace {

// The root's signed attribute, 1800000000, is the value the time tests expect back.
const std::string kManifest = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<files signed=\"1800000000\">\n"
                              "<normal path=\"a.txt\" size=\"5\" hash=\"2c1743a391305fbf367df8e4f069f9f9\" />\n"
                              "</files>\n";

class SignatureTest : public ::testing::Test
{
protected:
    TempDir dir;
    // Each fixture instance runs the publish keygen twice, giving two distinct key pairs in its
    // own temporary folder.
    TestKey key = makeKey(dir.path(), "publisher.key");
    TestKey otherKey = makeKey(dir.path(), "other.key");

    std::string sign(const TestKey& k, const std::string& manifest) const
    {
        return publish::signatureLines(k.signing(), manifest);
    }
};

TEST_F(SignatureTest, SignatureFileLinesAreReadExactlyOrNotAtAll)
{
    const std::string good = sign(key, kManifest);
    const std::string hexKey = hexText(key.publicKey.data(), key.publicKey.size());
    // A line is "ed25519 " (8 characters), 64 hex digits of key and a space (65), then 128 hex
    // digits of signature.
    const std::string hexSig = good.substr(8 + 65, 128);
    std::string tooLong;
    // Repeats valid lines until the text passes kSignatureFileLimit, so only the size can cause
    // the refusal.
    while (tooLong.size() <= kSignatureFileLimit)
        tooLong += good;
    struct Case
    {
        const char* name;
        std::string text;
        // Expected count of parsed lines; 0 means the whole file must be refused.
        size_t lines; // 0: refused
    };
    const std::vector<Case> cases = {
        {"one line", good, 1},
        {"two lines", good + sign(otherKey, kManifest), 2},
        {"empty", "", 0},
        {"no line end", good.substr(0, good.size() - 1), 0},
        {"CR LF", good.substr(0, good.size() - 1) + "\r\n", 0},
        {"empty line", good + "\n", 0},
        {"another algorithm", "ed448 " + hexKey + " " + hexSig + "\n", 0},
        {"upper-case digits", "ed25519 " + std::string(64, 'A') + " " + hexSig + "\n", 0},
        {"short key", "ed25519 " + hexKey.substr(2) + " " + hexSig + "\n", 0},
        {"long signature", "ed25519 " + hexKey + " " + hexSig + "00\n", 0},
        {"two spaces", "ed25519  " + hexKey + " " + hexSig + "\n", 0},
        {"a third field", "ed25519 " + hexKey + " " + hexSig + " x\n", 0},
        {"not hex", "ed25519 " + hexKey + " " + std::string(128, 'g') + "\n", 0},
        {"longer than the limit", tooLong, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = parseSignatureFile(c.text);
        if (c.lines == 0) {
            EXPECT_FALSE(parsed);
        } else {
            ASSERT_TRUE(parsed);
            EXPECT_EQ(parsed->size(), c.lines);
            // Checks the first line's key because the own key's line comes first in both accepted
            // cases.
            EXPECT_EQ(parsed->front().key, key.publicKey);
        }
    }
}

TEST_F(SignatureTest, OnlyTheExactBytesSignedWithTheLaunchersKeyPass)
{
    const std::string signature = sign(key, kManifest);
    EXPECT_EQ(checkManifestSignature(key.publicKey, kManifest, signature), SignatureCheck::Valid);

    // Any changed byte, one byte more or less, another manifest.
    std::string tampered = kManifest;
    // Offset 6 into size="5" is the digit, which is turned into 6.
    tampered[tampered.find("size=\"5\"") + 6] = '6';
    for (const std::string& other :
        {tampered, kManifest + " ", kManifest.substr(0, kManifest.size() - 1), std::string("<files/>")}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(checkManifestSignature(key.publicKey, other, signature), SignatureCheck::NotThisList);
    }
    // Signed by another key; a line naming our key with another key's signature.
    EXPECT_EQ(checkManifestSignature(key.publicKey, kManifest, sign(otherKey, kManifest)), SignatureCheck::OtherKey);
    std::string forged = sign(otherKey, kManifest);
    const std::string hexKey = hexText(key.publicKey.data(), key.publicKey.size());
    // Overwrites the 64-digit key field with our key. The other key's signature then fails under
    // our key, giving NotThisList rather than OtherKey.
    forged.replace(8, 64, hexKey);
    EXPECT_EQ(checkManifestSignature(key.publicKey, kManifest, forged), SignatureCheck::NotThisList);
    // The launcher's line may stand anywhere among others.
    EXPECT_EQ(
        checkManifestSignature(key.publicKey, kManifest, sign(otherKey, kManifest) + signature), SignatureCheck::Valid);
    // Text that does not parse as a signature file is Unreadable, whatever the manifest is.
    EXPECT_EQ(checkManifestSignature(key.publicKey, kManifest, "<html>404</html>\n"), SignatureCheck::Unreadable);
}

TEST(SignedTimeTest, TheRootAttributeInDecimalSeconds)
{
    EXPECT_EQ(manifestSignedTime(kManifest), 1800000000);
    EXPECT_EQ(manifestSignedTime("<files signed=\"0\"/>"), 0);
    for (const char* refused : {"<files/>", "<files signed=\"\"/>", "<files signed=\"-5\"/>", "<files signed=\"1e9\"/>",
             "<files signed=\"0x10\"/>", "<files signed=\"1234567890123456789\"/>", "<files", ""}) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(manifestSignedTime(refused));
    }
    // Only the document element carries it.
    EXPECT_FALSE(manifestSignedTime("<files><normal signed=\"5\"/></files>"));
    EXPECT_EQ(formatSignedTime(1800000000), "2027-01-15 08:00:00 UTC");
}

TEST(SignedStateTest, KeptBesideDataDatAndReplacedWhole)
{
    TempDir dir;
    // The state path sits in the same folder as data.dat, only with the file name signed.dat.
    const fs::path state = signedStatePath(dir / "system" / "data.dat");
    EXPECT_EQ(state, dir / "system" / "signed.dat");
    fs::create_directories(state.parent_path());
    // A state file that does not exist yet reads as 0.
    EXPECT_EQ(readSignedState(state), 0);
    writeSignedState(state, 1800000000);
    EXPECT_EQ(readSignedState(state), 1800000000);
    // The state is exactly 8 bytes, and no ".part" file is left beside it.
    EXPECT_EQ(fs::file_size(state), 8u);
    EXPECT_FALSE(fs::exists(state.string() + ".part"));
    // A state of another size is not one this launcher wrote.
    for (size_t size : {0u, 7u, 9u}) {
        std::ofstream(state, std::ios::binary | std::ios::trunc) << std::string(size, '\x7f');
        EXPECT_EQ(readSignedState(state), 0) << size;
    }
}

} // namespace
