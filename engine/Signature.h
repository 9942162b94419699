#pragma once
// Signed manifests: the publisher's Ed25519 key carried by the launcher, the
// detached signature file files.xml.sig, and the signing time that guards
// against an old manifest served again. Ed25519 runs in OpenSSL's EVP interface.
//
// files.xml.sig is ASCII text, one signature a line, each line
//     ed25519 <public key: 64 hex digits> <signature: 128 hex digits>
// ending in LF. Publishing writes the lines of the new manifest, one per signing
// key, followed by the lines that signed the manifest it replaces: a client that
// fetched the manifest just before a publish still finds its signature in the
// signature file fetched just after.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr size_t kPublicKeySize = 32;
inline constexpr size_t kSignatureSize = 64;
// A signature file longer than this is refused without reading further.
inline constexpr size_t kSignatureFileLimit = 64 * 1024;
// The launcher's resource that holds the publisher's public key (RCDATA by name).
inline constexpr std::u16string_view kPublisherKeyResource = u"PUBLISHERKEY";
// The manifest's root attribute that carries the signing time.
inline constexpr const char* kSignedAttribute = "signed";
// The file beside data.dat that keeps the newest signing time accepted.
inline constexpr const char* kSignedStateFile = "signed.dat";

using PublicKey = std::array<uint8_t, kPublicKeySize>;

struct SignatureLine
{
    PublicKey key{};
    std::array<uint8_t, kSignatureSize> signature{};
};

// Parses a signature file; nothing when it is not one (a line of another form,
// no line at all, more than kSignatureFileLimit bytes).
std::optional<std::vector<SignatureLine>> parseSignatureFile(std::string_view text);
// The text of one line, LF included.
std::string signatureLineText(const SignatureLine& line);

// True when `signature` is `key`'s Ed25519 signature of exactly `message`.
bool verifyEd25519(
    const PublicKey& key, std::string_view message, const std::array<uint8_t, kSignatureSize>& signature);

enum class SignatureCheck
{
    Valid,
    Unreadable,  // the file is not a signature file
    OtherKey,    // no line of the launcher's key
    NotThisList, // lines of the launcher's key, none of them signs these bytes
};

// Checks `manifest` against the signature file `signatureFile` for `key`.
SignatureCheck checkManifestSignature(const PublicKey& key, std::string_view manifest, std::string_view signatureFile);

// The signing time of a manifest: its root element's `signed` attribute, decimal
// seconds since 1970-01-01 UTC. Nothing when the document or the attribute is
// missing or not such a number.
std::optional<int64_t> manifestSignedTime(std::string_view manifest);
// "2026-12-15 10:32:00 UTC"
std::string formatSignedTime(int64_t seconds);

// The fingerprint operators compare: SHA-256 of the 32 key bytes, lower-case hex.
std::string keyFingerprint(const PublicKey& key);
std::string hexText(const uint8_t* bytes, size_t n);

// What the launcher carries in its resource: nothing (no key: manifests are not
// checked), or the resource bytes, which make a key only when there are 32.
struct PublisherKey
{
    std::vector<uint8_t> bytes;
    std::optional<PublicKey> key() const;
};
std::optional<PublisherKey> loadPublisherKey();

// The newest signing time accepted, kept in signed.dat beside data.dat as an
// 8-byte little-endian signed integer. A missing file or one of another size
// reads as 0; saving goes through a temporary file and a rename.
std::filesystem::path signedStatePath(const std::filesystem::path& dataDat);
int64_t readSignedState(const std::filesystem::path& path);
void writeSignedState(const std::filesystem::path& path, int64_t seconds);
