#pragma once
// The publisher's side of signed updates: Ed25519 key pairs in PEM files, the
// signature file files.xml.sig, and writing it together with files.xml so that
// a client never meets a manifest whose signature is not in the signature file.

#include "engine/Signature.h"

#include <openssl/evp.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace publish {

struct SigningKey
{
    std::shared_ptr<EVP_PKEY> pkey;
    PublicKey publicKey{};
};

// Makes a key pair: the private key in `keyFile` (PKCS#8 PEM, readable by its
// owner only) and the public key in `keyFile` + ".pub". Never overwrites a file.
// Returns the public key.
PublicKey generateKeyPair(const std::filesystem::path& keyFile);
// Reads an Ed25519 private key from a PEM file; raises PublishError otherwise.
SigningKey loadSigningKey(const std::filesystem::path& keyFile);
// Reads an Ed25519 public key from a PEM file (as keygen writes it); a private key
// is refused, so that it is not copied where public keys go.
PublicKey readPublicKeyFile(const std::filesystem::path& file);

// One line per key, each the Ed25519 signature of exactly `manifest`.
std::string signatureLines(const std::vector<SigningKey>& keys, std::string_view manifest);

// The signing time of the files.xml at `manifest` (0 when none), and one for the
// next manifest: now, in seconds, but always later than the earlier one.
int64_t earlierSignedTime(const std::filesystem::path& manifest);
int64_t nextSignedTime(int64_t earlier);

// Writes `text` as files.xml in `out`. With keys, files.xml.sig gets the new
// signatures followed by those that signed the earlier files.xml, and is renamed
// into place before files.xml is, so that a client that fetches the manifest and
// then its signature finds it between the renames, and after them unless two
// publishes come between its two requests. Without keys a signature file left
// from earlier is removed after files.xml is replaced; `removedSignature` says so.
void writeManifest(const std::filesystem::path& out, const std::string& text, const std::vector<SigningKey>& keys,
    bool* removedSignature = nullptr);

} // namespace publish
