/*
 * Parses, checks and writes Ed25519 signature lines for the manifest, reads the manifest's signing
 * time, and keeps the newest accepted time on disk. A signature file is split on LF, and each line
 * is parsed into a key and a signature from lower-case hex. checkManifestSignature then verifies
 * the manifest bytes through OpenSSL's one-shot EVP verify, but only against lines whose key
 * equals the launcher's. readSignedState and writeSignedState store such a time as eight
 * little-endian bytes, and the write goes through a temporary file, fsync and rename.
 */
#include "engine/Signature.h"

#include "engine/Error.h"
#include "platform/Resources.h"

#include <openssl/evp.h>
#include <pugixml.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>

namespace {

constexpr std::string_view kAlgorithm = "ed25519";

// Only lower-case digits count: 'A' to 'F' give -1, so a line written in upper-case hex is
// refused.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Exactly 2 * N lower-case hex digits.
template<size_t N>
bool readHex(std::string_view text, std::array<uint8_t, N>& out)
{
    if (text.size() != 2 * N)
        return false;
    // Byte i comes from characters 2i (high nibble) and 2i+1 (low nibble); e.g. "a7" gives 10 << 4
    // | 7 = 0xA7.
    for (size_t i = 0; i < N; ++i) {
        const int high = hexDigit(text[2 * i]);
        const int low = hexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        out[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return true;
}

std::optional<SignatureLine> parseLine(std::string_view line)
{
    const size_t first = line.find(' ');
    // Both spaces must exist: with no first space the second search is skipped and npos rejects
    // the line, and a third space would fall inside the signature field, whose length or digits
    // then fail.
    const size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    if (second == std::string_view::npos || line.substr(0, first) != kAlgorithm)
        return std::nullopt;
    SignatureLine parsed;
    if (!readHex(line.substr(first + 1, second - first - 1), parsed.key)
        || !readHex(line.substr(second + 1), parsed.signature))
        return std::nullopt;
    return parsed;
}

using PkeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

std::string systemErrorText(int error)
{
    return std::strerror(error);
}

} // namespace

std::string hexText(const uint8_t* bytes, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * n);
    for (size_t i = 0; i < n; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

std::optional<std::vector<SignatureLine>> parseSignatureFile(std::string_view text)
{
    // A final LF means every find below succeeds, so end is never npos; an empty line, as from a
    // doubled LF, has no space and fails parseLine, and one bad line refuses the whole file.
    if (text.size() > kSignatureFileLimit || text.empty() || text.back() != '\n')
        return std::nullopt;
    std::vector<SignatureLine> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        auto line = parseLine(text.substr(start, end - start));
        if (!line)
            return std::nullopt;
        lines.push_back(*line);
        start = end + 1;
    }
    return lines;
}

std::string signatureLineText(const SignatureLine& line)
{
    return std::string(kAlgorithm) + " " + hexText(line.key.data(), line.key.size()) + " "
        + hexText(line.signature.data(), line.signature.size()) + "\n";
}

bool verifyEd25519(const PublicKey& key, std::string_view message, const std::array<uint8_t, kSignatureSize>& signature)
{
    // Ed25519 signs the message itself, so no digest is named; the unique_ptrs free the key and
    // the context on every return.
    PkeyPtr pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()), &EVP_PKEY_free);
    MdCtxPtr ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!pkey || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return false;
    return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(),
               reinterpret_cast<const unsigned char*>(message.data()), message.size())
        == 1;
}

SignatureCheck checkManifestSignature(const PublicKey& key, std::string_view manifest, std::string_view signatureFile)
{
    const auto lines = parseSignatureFile(signatureFile);
    if (!lines)
        return SignatureCheck::Unreadable;
    bool ownKey = false;
    // Lines of other keys are skipped unverified. E.g. lines [K2, K1 old, K1 new] checked for K1
    // try K1 old, then K1 new: Valid if either signs the manifest, NotThisList if neither,
    // OtherKey had no line held K1.
    for (const SignatureLine& line : *lines) {
        if (line.key != key)
            continue;
        ownKey = true;
        if (verifyEd25519(key, manifest, line.signature))
            return SignatureCheck::Valid;
    }
    return ownKey ? SignatureCheck::NotThisList : SignatureCheck::OtherKey;
}

std::optional<int64_t> manifestSignedTime(std::string_view manifest)
{
    pugi::xml_document doc;
    if (!doc.load_buffer(manifest.data(), manifest.size(), pugi::parse_default, pugi::encoding_utf8))
        return std::nullopt;
    const std::string_view text = doc.document_element().attribute(kSignedAttribute).value();
    // At most 18 digits keeps the value below 10^18, under the int64_t maximum of about 9.2 *
    // 10^18, so the loop cannot overflow; a sign, space or any other character gives nothing.
    if (text.empty() || text.size() > 18)
        return std::nullopt;
    int64_t seconds = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        seconds = seconds * 10 + (c - '0');
    }
    return seconds;
}

std::string formatSignedTime(int64_t seconds)
{
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    char text[64] = "?";
    if (gmtime_r(&t, &tm))
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &tm);
    return text;
}

std::string keyFingerprint(const PublicKey& key)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (EVP_Digest(key.data(), key.size(), md, &n, EVP_sha256(), nullptr) != 1)
        throw LauncherError("SHA-256 is not available");
    return hexText(md, n);
}

std::optional<PublicKey> PublisherKey::key() const
{
    // Only exactly 32 resource bytes make a key; any other length gives nothing rather than a cut
    // or padded key.
    if (bytes.size() != kPublicKeySize)
        return std::nullopt;
    PublicKey key;
    std::memcpy(key.data(), bytes.data(), key.size());
    return key;
}

std::optional<PublisherKey> loadPublisherKey()
{
    auto bytes = platform::Resources::rcdata(kPublisherKeyResource);
    if (!bytes)
        return std::nullopt;
    return PublisherKey{std::move(*bytes)};
}

std::filesystem::path signedStatePath(const std::filesystem::path& dataDat)
{
    return dataDat.parent_path() / kSignedStateFile;
}

int64_t readSignedState(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // Asking for nine bytes tells a file of exactly eight from a longer one: only a read that
    // stops at eight counts, so a short, long or missing file gives 0.
    char bytes[9] = {};
    in.read(bytes, sizeof bytes);
    if (in.gcount() != 8)
        return 0; // missing, or not a state this launcher wrote
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = bits << 8 | static_cast<uint8_t>(bytes[i]);
    return static_cast<int64_t>(bits);
}

void writeSignedState(const std::filesystem::path& path, int64_t seconds)
{
    uint8_t bytes[8];
    // Byte i holds bits 8i to 8i+7, the little-endian order readSignedState reads back.
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<uint8_t>(static_cast<uint64_t>(seconds) >> (8 * i));
    const std::filesystem::path temporary = path.string() + ".part";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw LauncherError("Cannot create file \"" + temporary.string() + "\". " + systemErrorText(errno));
    // fsync before the rename puts the bytes on disk before the name points at them, so a crash
    // leaves the old state or the complete new one.
    const bool written = ::write(fd, bytes, sizeof bytes) == static_cast<ssize_t>(sizeof bytes) && ::fsync(fd) == 0;
    // errno is saved before close, which may change it, so a failed write or fsync reports its own
    // error.
    const int error = errno;
    ::close(fd);
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        // After a good write the failure was the rename, whose error is in errno; otherwise the
        // saved write or fsync error is reported.
        const int renameError = written ? errno : error;
        ::unlink(temporary.c_str());
        throw LauncherError("Cannot write file \"" + path.string() + "\". " + systemErrorText(renameError));
    }
}
