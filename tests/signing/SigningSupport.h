#pragma once
// Keys made at test time by the real publish keygen, read back with the
// publisher's own code.

#include "Sign.h"
#include "support/Run.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace signing_test {

struct TestKey
{
    std::filesystem::path privateFile;
    std::filesystem::path publicFile;
    PublicKey publicKey{};

    PublisherKey carried() const { return PublisherKey{std::vector<uint8_t>(publicKey.begin(), publicKey.end())}; }
    std::vector<publish::SigningKey> signing() const { return {publish::loadSigningKey(privateFile)}; }
};

inline TestKey makeKey(const std::filesystem::path& folder, const std::string& name)
{
    TestKey key;
    key.privateFile = folder / name;
    key.publicFile = folder / (name + ".pub");
    const RunResult r = runProgram({PUBLISH, "keygen", key.privateFile.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    key.publicKey = publish::readPublicKeyFile(key.publicFile);
    return key;
}

} // namespace signing_test
