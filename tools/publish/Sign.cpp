/*
 * Handles the Ed25519 side of publishing through OpenSSL EVP. generateKeyPair writes PEM key
 * files, loadSigningKey and readPublicKeyFile read them back, and signatureLines signs the exact
 * manifest text once per key. writeManifest ties these together: it writes files.xml and
 * files.xml.sig to .part files, keeps the earlier signature lines that still verify the earlier
 * manifest, and renames the signature file before the manifest. earlierSignedTime and
 * nextSignedTime keep signing times strictly increasing.
 */
#include "Sign.h"

#include "Publish.h"
#include "platform/Files.h"

#include <openssl/pem.h>
#include <pugixml.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>

namespace fs = std::filesystem;

namespace publish {

namespace {

using BioPtr = std::unique_ptr<BIO, decltype(&BIO_free)>;

// found tells a missing file apart from an empty one; a missing file yields an empty string.
std::string slurp(const fs::path& file, bool& found)
{
    auto bytes = platform::readFile(file);
    found = bytes.has_value();
    return std::move(bytes).value_or("");
}

std::string readKeyFile(const fs::path& file)
{
    bool found = false;
    std::string text = slurp(file, found);
    if (!found)
        throw PublishError("cannot read the key file " + file.string());
    return text;
}

std::shared_ptr<EVP_PKEY> adopt(EVP_PKEY* pkey)
{
    return std::shared_ptr<EVP_PKEY>(pkey, &EVP_PKEY_free);
}

// Fails unless the raw key fills a PublicKey exactly.
PublicKey rawPublicKey(EVP_PKEY* pkey)
{
    PublicKey key{};
    size_t n = key.size();
    if (EVP_PKEY_get_raw_public_key(pkey, key.data(), &n) != 1 || n != key.size())
        throw PublishError("cannot read the public key");
    return key;
}

// Writes a new file readable by its owner only (mode `mode`); never replaces one.
void writeNewFile(const fs::path& file, const std::string& bytes, mode_t mode)
{
    // O_EXCL makes open fail when the file already exists, even if it appeared after an earlier
    // check; the umask further reduces the mode the file is created with.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        throw PublishError(errno == EEXIST ? file.string() + " exists already; publish keygen never replaces a key"
                                           : "cannot create " + file.string() + ": " + std::strerror(errno));
    // Uses a single write, and anything short of all the bytes counts as a failure.
    const bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    if (::close(fd) != 0 || !written)
        throw PublishError("cannot write " + file.string());
}

template<typename Write>
std::string pemText(Write write)
{
    BioPtr bio(BIO_new(BIO_s_mem()), &BIO_free);
    if (!bio || write(bio.get()) != 1)
        throw PublishError("cannot encode the key");
    char* data = nullptr;
    // The bytes are copied out before the BIO, which owns them, is freed.
    const long n = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(n));
}

std::shared_ptr<EVP_PKEY> readPem(const std::string& text, bool privateKey)
{
    BioPtr bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())), &BIO_free);
    // No passphrase callback is given. A parse failure returns null instead of throwing, so
    // callers choose the message.
    EVP_PKEY* pkey = privateKey ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr)
                                : PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr);
    return pkey ? adopt(pkey) : nullptr;
}

void writeFile(const fs::path& file, const std::string& text)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush())
        throw PublishError("cannot write " + file.string());
}

// The lines of the earlier signature file that sign the earlier manifest: the
// signatures a client fetching the earlier manifest still needs.
std::string earlierLines(const fs::path& manifest, const fs::path& signature)
{
    bool haveManifest = false, haveSignature = false;
    const std::string earlier = slurp(manifest, haveManifest);
    const std::string text = slurp(signature, haveSignature);
    // Nothing is kept without both files. Each parsed line is checked against the earlier
    // manifest's bytes, so lines from two publishes back, which signed an older manifest, drop out
    // and the file does not keep growing.
    const auto lines = haveManifest && haveSignature ? parseSignatureFile(text) : std::nullopt;
    std::string kept;
    for (const SignatureLine& line : lines.value_or(std::vector<SignatureLine>{}))
        if (verifyEd25519(line.key, earlier, line.signature))
            kept += signatureLineText(line);
    return kept;
}

} // namespace

PublicKey generateKeyPair(const fs::path& keyFile)
{
    const auto pkey = adopt(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    if (!pkey)
        throw PublishError("cannot make an Ed25519 key");
    const std::string privateText = pemText(
        [&](BIO* bio) { return PEM_write_bio_PrivateKey(bio, pkey.get(), nullptr, nullptr, 0, nullptr, nullptr); });
    const std::string publicText = pemText([&](BIO* bio) { return PEM_write_bio_PUBKEY(bio, pkey.get()); });
    const fs::path publicFile = keyFile.string() + ".pub";
    // Checked first so that neither file is written when the .pub file exists; O_EXCL on the
    // private file covers the other case.
    if (fs::exists(publicFile))
        throw PublishError(publicFile.string() + " exists already; publish keygen never replaces a key");
    writeNewFile(keyFile, privateText, 0600);
    writeNewFile(publicFile, publicText, 0644);
    return rawPublicKey(pkey.get());
}

SigningKey loadSigningKey(const fs::path& keyFile)
{
    const auto pkey = readPem(readKeyFile(keyFile), true);
    if (!pkey || EVP_PKEY_get_id(pkey.get()) != EVP_PKEY_ED25519)
        throw PublishError(keyFile.string() + " is not an Ed25519 private key (make one with publish keygen)");
    return {pkey, rawPublicKey(pkey.get())};
}

PublicKey readPublicKeyFile(const fs::path& file)
{
    const std::string text = readKeyFile(file);
    // Trying a private-key parse first lets a private key given here be refused with its own
    // message.
    if (readPem(text, true))
        throw PublishError(
            file.string() + " is a private key; give the public key (the .pub file publish keygen wrote)");
    const auto pkey = readPem(text, false);
    if (!pkey || EVP_PKEY_get_id(pkey.get()) != EVP_PKEY_ED25519)
        throw PublishError(file.string() + " is not an Ed25519 public key (made by publish keygen)");
    return rawPublicKey(pkey.get());
}

std::string signatureLines(const std::vector<SigningKey>& keys, std::string_view manifest)
{
    std::string lines;
    for (const SigningKey& key : keys) {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        SignatureLine line{key.publicKey, {}};
        size_t n = line.signature.size();
        // Ed25519 signs the whole message in one call with no separate digest, hence the null
        // digest argument.
        if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.pkey.get()) != 1
            || EVP_DigestSign(ctx.get(), line.signature.data(), &n,
                   reinterpret_cast<const unsigned char*>(manifest.data()), manifest.size())
                != 1
            || n != line.signature.size())
            throw PublishError("cannot sign the manifest");
        lines += signatureLineText(line);
    }
    return lines;
}

int64_t earlierSignedTime(const fs::path& manifest)
{
    bool found = false;
    const std::string text = slurp(manifest, found);
    return found ? manifestSignedTime(text).value_or(0) : 0;
}

int64_t nextSignedTime(int64_t earlier)
{
    const int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // Example: an earlier time of 1000 with the clock at 990 gives 1001.
    return std::max(now, earlier + 1);
}

void writeManifest(
    const fs::path& out, const std::string& text, const std::vector<SigningKey>& keys, bool* removedSignature)
{
    const fs::path manifest = out / "files.xml";
    const fs::path signature = out / "files.xml.sig";
    const fs::path temporary = out / "files.xml.part";
    writeFile(temporary, text);
    if (!keys.empty()) {
        const fs::path signatureTemporary = out / "files.xml.sig.part";
        // The earlier lines are read while files.xml is still the earlier manifest.
        writeFile(signatureTemporary, signatureLines(keys, text) + earlierLines(manifest, signature));
        fs::rename(signatureTemporary, signature);
    }
    fs::rename(temporary, manifest);
    if (keys.empty()) {
        std::error_code ec;
        // Runs only after the new unsigned manifest is in place; a missing signature file just
        // gives false.
        const bool removed = fs::remove(signature, ec);
        if (removedSignature)
            *removedSignature = removed;
    }
}

} // namespace publish
