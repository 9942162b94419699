// The update run's signature step: a launcher that carries its publisher's key
// installs only manifests that key signed, and none older than the newest it
// accepted before. It runs between the manifest transfer and the parse, so that
// a refused manifest is never read, nothing is requested after it and nothing is
// written.

#include "engine/DownloaderThread.h"
#include "engine/Settings.h"
#include "engine/Signature.h"
#include "platform/Text.h"

namespace {

constexpr std::u16string_view kRefusedCaption = u"Update refused";
constexpr std::u16string_view kNothingChanged = u" Nothing was changed.";

// What the signature transfer collects: the reply's bytes, and whether the reply passed
// kSignatureFileLimit, in which case the text holds only what came before.
struct SignatureReply
{
    std::string text;
    bool tooLong = false;
};

// libcurl's write callback, handed size * count bytes per call. Returning 0, fewer than it was
// handed, makes libcurl end the transfer with an error, which checkSignedManifest tells apart by
// tooLong.
size_t onSignatureData(char* data, size_t size, size_t count, void* target)
{
    auto* reply = static_cast<SignatureReply*>(target);
    const size_t n = size * count;
    if (reply->text.size() + n > kSignatureFileLimit) {
        reply->tooLong = true;
        return 0; // ends the transfer: a signature file is never this long
    }
    reply->text.append(data, n);
    return n;
}

std::u16string widen(const std::string& text)
{
    return platform::utf8ToUtf16(text);
}

} // namespace

// Shows the reason with " Nothing was changed." added through reportFailure, and returns false so
// that each refusal can be returned as the step's result.
bool TDownloaderThread::refuseManifest(std::u16string_view reason)
{
    reportFailure(std::u16string(reason) + std::u16string(kNothingChanged), kRefusedCaption);
    return false;
}

// A launcher without a publisher key accepts any manifest unchecked. With a key, it fetches
// files.xml.sig from the update URL and hands it to acceptSignedManifest.
bool TDownloaderThread::checkSignedManifest()
{
    if (!publisherKey)
        return true;
    const auto key = publisherKey->key();
    if (!key)
        return refuseManifest(u"This launcher's publisher key is damaged; please install the launcher again.");

    SignatureReply reply;
    const std::string url = platform::utf16ToUtf8(updateUrl) + "files.xml.sig";
    curl_easy_setopt(easyHandle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easyHandle, CURLOPT_WRITEFUNCTION, &onSignatureData);
    curl_easy_setopt(easyHandle, CURLOPT_WRITEDATA, &reply);
    setTlsOptions(easyHandle);
    const CURLcode result = perform(easyHandle);
    long status = 0;
    curl_easy_getinfo(easyHandle, CURLINFO_RESPONSE_CODE, &status);
    // The reset comes after the status is read, so the next request on this handle does not write
    // into this function's reply.
    curl_easy_reset(easyHandle);

    // A transfer cut for length is not a failed request: it goes on to the check with an empty
    // signature text.
    if (result != CURLE_OK && !reply.tooLong) {
        reportRequestFailure(u"files.xml.sig");
        return false;
    }
    // Status 0, where no HTTP response code was recorded, passes on to the check as 200 does.
    if (status != 0 && status != 200)
        return refuseManifest(u"The update list is not signed: the server has no files.xml.sig (HTTP "
            + widen(std::to_string(status)) + u").");
    return acceptSignedManifest(*key, reply.tooLong ? std::string() : reply.text);
}

bool TDownloaderThread::acceptSignedManifest(const PublicKey& key, std::string_view signatureFile)
{
    switch (checkManifestSignature(key, *manifestBuffer, signatureFile)) {
    case SignatureCheck::Valid: break;
    case SignatureCheck::Unreadable:
        return refuseManifest(u"The update list's signature file files.xml.sig is damaged.");
    case SignatureCheck::OtherKey:
        return refuseManifest(u"The update list is signed with another key than this launcher's (key "
            + widen(keyFingerprint(key).substr(0, 16)) + u"...).");
    case SignatureCheck::NotThisList:
        return refuseManifest(u"The signature does not match the update list: the list was changed after it was "
                              u"signed, or a new update is being published right now. Please try again later.");
    }

    const auto signedAt = manifestSignedTime(*manifestBuffer);
    if (!signedAt)
        return refuseManifest(u"The update list carries no signing time.");
    const auto statePath = signedStatePath(dataDatPath(launcherFolderPath() / ownFileName, clientPath));
    const int64_t newestAccepted = readSignedState(statePath);
    // The signing time must not go back. A time equal to the newest accepted passes, as when the
    // same list is fetched twice.
    if (*signedAt < newestAccepted)
        return refuseManifest(u"The update list was signed at " + widen(formatSignedTime(*signedAt))
            + u", before the one this launcher accepted last (" + widen(formatSignedTime(newestAccepted))
            + u"): the server sends an old update list.");
    // The state is written only when the time moves forward, so an equal time leaves the state
    // file untouched.
    if (*signedAt > newestAccepted) {
        std::error_code ec;
        std::filesystem::create_directories(statePath.parent_path(), ec);
        writeSignedState(statePath, *signedAt);
    }
    return true;
}
