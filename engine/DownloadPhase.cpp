// The download phase: folders first, then one GET per large entry, then the small
// entries in download.php batches. onFileData decodes, hashes and writes every
// reply and moves `current` along the list; this file decides which requests to
// send, when to retry and how to fail.

#include "engine/DownloadPhase.h"

#include "engine/DownloaderThread.h"
#include "engine/FileUtils.h"
#include "engine/Manifest.h"
#include "engine/SystemError.h"
#include "platform/Resources.h"
#include "platform/Text.h"

#include <bzlib.h>

#include <cerrno>
#include <memory>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

namespace {

std::string replaceAll(std::string text, std::string_view from, std::string_view to)
{
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// The folders that the entries need, each parent before its children.
std::set<std::u16string> foldersOf(const std::vector<File>& list)
{
    std::set<std::u16string> folders;
    for (const File& f : list)
        for (size_t at = f.path.find(u'\\'); at != std::u16string::npos; at = f.path.find(u'\\', at + 1))
            folders.insert(f.path.substr(0, at));
    return folders;
}

} // namespace

std::string encodeFilePath(CURL* handle, std::u16string_view path)
{
    const std::string utf8 = toUtf8(slashedPath(std::u16string(path)));
    return replaceAll(curlEscape(handle, utf8), "%2F", "/");
}

std::string batchFilesValue(CURL* handle, std::string_view names)
{
    const std::string compressed = compressBuffer(names.data(), static_cast<unsigned>(names.size()), 9, 0, 0);
    return curlEscape(handle, compressed);
}

std::u16string batchFailureMessage(std::u16string_view reply, std::u16string_view hint)
{
    std::u16string text(reply);
    if (text.starts_with(u"Missing"))
        text = text.size() >= 12 ? text.substr(8, text.size() - 12) : std::u16string();
    return text + u"\n" + std::u16string(hint);
}

std::filesystem::path TDownloaderThread::launcherFolderPath() const
{
    return launcherFolder.empty() ? platform::Resources::executablePath().parent_path() : launcherFolder;
}

bool TDownloaderThread::prepareDirectories(const std::vector<File>& list)
{
    for (const File& f : list) {
        // Verification never hands over such a path (the manifest refuses it); the
        // check keeps this phase from ever creating anything outside the game folder.
        if (!f.path.empty() && !isSafeRelativePath(f.path)) {
            noteFailure(f.path, u"Invalid path");
            platform::messageBox(f.path, u"Invalid path", kNoIcon);
            return false;
        }
    }
    for (const std::u16string& folder : foldersOf(list)) {
        const fs::path local(localPath(folder));
        std::error_code ec;
        if (fs::is_directory(local, ec))
            continue;
        fs::create_directory(local, ec);
        if (!fs::is_directory(local)) {
            const std::u16string caption = errorCaption(ec ? ec.value() : EEXIST);
            noteFailure(folder, caption);
            platform::messageBox(folder, caption, kNoIcon);
            return false;
        }
    }
    return true;
}

bool TDownloaderThread::downloadFiles(std::vector<File>& list)
{
    hashMismatch = false;
    // Before anything is written, also the folders.
    if (!checkDiskSpace(list))
        return false;
    if (!prepareDirectories(list)) {
        reportText(textCouldNotUpdate);
        return false;
    }
    if (list.empty()) {
        reportText(textUpToDate);
        return true;
    }

    std::error_code ec;
    const fs::path clientFolder = (launcherFolderPath() / localPath(clientPath)).parent_path();
    fs::create_directories(clientFolder, ec);
    if (!fs::is_directory(clientFolder, ec))
        platform::messageBox(u"Nie utworzono dla run_custom", u"", platform::MessageIcon::Error);

    if (TaskbarPort* bar = taskbar ? *taskbar : nullptr)
        Synchronize([bar] { bar->SetProgressState(TaskbarState::Normal); });

    current = list.data();
    bytesReceived = 0;
    pending.setTotalPosition(0).setTotalMax(bytesToDownload);
    syncApplyPending();
    setFileOptions(easyHandle);
    intervalStart = performanceCounter();

    while (current->size > largeFileLimit)
        if (!downloadLargeFile())
            return false;
    return downloadBatches(list);
}

bool TDownloaderThread::checkDiskSpace(const std::vector<File>& list)
{
    if (list.empty())
        return true;
    std::error_code ec;
    const fs::path folder = fs::current_path(ec);
    const auto space = freeSpaceQuery ? freeSpaceQuery(folder) : std::nullopt;
    if (!space)
        return true;
    const uint64_t needed = bytesToWrite(list, space->blockSize);
    if (needed <= space->bytes)
        return true;
    reportFailure(diskSpaceText(needed, space->bytes, folder), kDiskSpaceCaption);
    return false;
}

void TDownloaderThread::commitJournal()
{
    if (resumeJournal)
        resumeJournal->commit();
}

bool TDownloaderThread::failRequest(std::u16string_view message)
{
    abandonTransfer();
    reportRequestFailure(message);
    return false;
}

bool TDownloaderThread::downloadLargeFile()
{
    const File* entry = current;
    const bool entryIsFirst = bytesReceived == 0;
    for (bool resent = false;; resent = true) {
        const CurlHandle handle = makeCurlHandle();
        if (!handle)
            return failRequest(current->path);
        requestUrl = platform::utf16ToUtf8(updateUrl) + encodeFilePath(handle.get(), current->path) + ".bz2";
        setFileOptions(handle.get());
        curl_easy_setopt(handle.get(), CURLOPT_URL, requestUrl.c_str());
        const CURLcode result = perform(handle.get());
        commitJournal();
        if (result == CURLE_OK && current != entry)
            return true;
        if (current != entry && requestStalled())
            return true; // the stream was complete; only the reply's end was missing
        // A stalled reply is asked for once more, from the entry's start: a new
        // stream cannot continue the unfinished one.
        if (resent || !requestStalled() || !restartCurrentEntry(entryIsFirst))
            break;
    }
    // A reply that ends inside the entry's stream leaves `current` on it: asking
    // again would feed a new stream into the unfinished one.
    return failRequest(current->path);
}

bool TDownloaderThread::downloadBatches(std::vector<File>& list)
{
    requestUrl = platform::utf16ToUtf8(updateUrl) + "download.php";
    curl_easy_reset(easyHandle);
    setFileOptions(easyHandle);
    curl_easy_setopt(easyHandle, CURLOPT_POST, 1L);
    curl_easy_setopt(easyHandle, CURLOPT_URL, requestUrl.c_str());

    std::u16string retriedPath;
    bool resentAfterStall = false;
    const size_t end = list.size() - 1; // the terminating record
    size_t i = static_cast<size_t>(current - list.data());
    uint32_t sum = 0;
    std::string names;
    while (i < end) {
        sum += static_cast<uint32_t>(list[i].size);
        names += std::string(toUtf8(list[i].path)) + ".bz2*";
        if (sum <= batchLimit && i + 1 != end) {
            ++i;
            continue;
        }
        names.pop_back();
        const std::string body = "files=" + batchFilesValue(easyHandle, names);
        curl_easy_setopt(easyHandle, CURLOPT_POSTFIELDS, body.c_str());
        const CURLcode result = perform(easyHandle);
        commitJournal();
        sum = 0;
        names.clear();
        if (result == CURLE_OK && current > &list[i]) {
            i = static_cast<size_t>(current - list.data());
            resentAfterStall = false;
            continue;
        }
        if (requestStalled()) {
            // Every stream of the batch arrived before the reply stalled.
            if (current > &list[i]) {
                i = static_cast<size_t>(current - list.data());
                continue;
            }
            // Asked for once more from the entry being written, which starts again.
            if (!resentAfterStall && restartCurrentEntry(current == list.data())) {
                resentAfterStall = true;
                i = static_cast<size_t>(current - list.data());
                continue;
            }
            return failRequest(current->path);
        }
        if (result != CURLE_OK && bzError == BZ_DATA_ERROR_MAGIC && current->path != retriedPath) {
            // The reply turned into text where current's stream must start; the
            // entries before it are complete. Ask once more from there.
            retriedPath = current->path;
            i = static_cast<size_t>(current - list.data());
            continue;
        }
        if (result == CURLE_OK) // the reply ended inside current's stream
            return failRequest(current->path);
        return failRequest(batchFailureMessage(lastReply, text(textCaseSensitive)));
    }
    if (hashMismatch) {
        // Every file has been written, but at least one is not what the manifest
        // names: the next start must fetch it again rather than trust it.
        failure_.reason = "Could not update files: a written file differs from its entry";
        reportText(textCouldNotUpdate);
        return false;
    }
    reportText(textDownloadComplete);
    return true;
}
