// Self-update: when the running launcher differs from the manifest's `self` entry,
// the new launcher is fetched beside it (as ‹path›.new when it has the launcher's
// own name), its digest is checked, and a hand-over script replaces and restarts it.

#include "engine/SelfUpdate.h"

#include "engine/DownloaderThread.h"
#include "engine/Error.h"
#include "engine/FileUtils.h"
#include "platform/Resources.h"
#include "platform/Text.h"

#include <mutex>

namespace {

std::mutex terminateMutex;
std::function<void()> terminateCall;

// A batch line runs "%NAME%" expansions even inside double quotes, and a quote or
// a line break would end the name early.
std::string batchName(std::string_view name)
{
    std::string out;
    for (char ch : name) {
        if (ch == '"' || static_cast<unsigned char>(ch) < 0x20)
            throw LauncherError("Invalid name for update.bat: " + std::string(name));
        out += ch;
        if (ch == '%')
            out += '%';
    }
    return out;
}

} // namespace

std::vector<std::string> updateBatchLines(const HandOver& h)
{
    const std::string exe = batchName(h.exeName);
    const std::string path = batchName(h.path);
    std::vector<std::string> lines = {
        "@echo off",
        "chcp 65001",
        "taskkill /PID " + std::to_string(h.pid),
        "ping 127.0.0.1 -n 3 > nul",
        "del \"" + exe + "\"",
    };
    if (h.renameNew)
        lines.push_back("ren \"" + path + ".new\" \"" + path + "\"");
    lines.push_back("start \"\" \"" + path + "\"");
    lines.push_back("del update.bat");
    return lines;
}

std::string updateBatchText(const HandOver& h)
{
    std::string text;
    for (const std::string& line : updateBatchLines(h))
        text += line + "\r\n";
    return text;
}

std::string shellQuote(std::string_view text)
{
    std::string out = "'";
    for (char ch : text) {
        if (ch == '\'')
            out += "'\\''";
        else
            out += ch;
    }
    return out + "'";
}

std::string updateShellScript(const HandOver& h)
{
    const std::string exe = shellQuote(h.exeName);
    const std::string path = slashedPath(h.path);
    // "./" keeps a bare name from being looked up in PATH.
    const std::string program = shellQuote("./" + path);
    std::string script = "#!/bin/sh\n"
                         "# Written by the launcher: replaces it with its new version and starts that.\n";
    // The launcher is closing by itself: it gets two seconds before it is ended,
    // as a close request would give it.
    const std::string pid = std::to_string(h.pid);
    script += "kill -0 " + pid + " 2>/dev/null && sleep 1\n";
    script += "kill -0 " + pid + " 2>/dev/null && sleep 1\n";
    script += "kill " + pid + " 2>/dev/null\n";
    script += "sleep 2\n";
    script += "rm -f -- " + exe + "\n";
    if (h.renameNew)
        script += "mv -f -- " + shellQuote(path + ".new") + " " + shellQuote(path) + "\n";
    script += "chmod +x -- " + shellQuote(path) + "\n";
    script += program + " </dev/null >/dev/null 2>&1 &\n";
    script += "rm -f -- update.sh\n";
    return script;
}

void setTerminateApplication(std::function<void()> terminate)
{
    std::lock_guard lock(terminateMutex);
    terminateCall = std::move(terminate);
}

void terminateApplication()
{
    std::function<void()> call;
    {
        std::lock_guard lock(terminateMutex);
        call = terminateCall;
    }
    if (call)
        call();
}

int TDownloaderThread::selfUpdate(File self)
{
    const std::filesystem::path executable = platform::Resources::executablePath();
    std::array<uint8_t, 16> md{};
    // A launcher that cannot read its own file has shown why; it goes on with the
    // game files rather than hand over on a comparison it could not make.
    if (!hashFile(executable.u16string(), md) || md == self.hash)
        return 0;

    reportTextWithPath(textDownloading, self.path);
    std::vector<File> list = {self, File()};
    current = list.data();
    bytesToDownload = self.size;
    bytesReceived = 0;
    hashMismatch = false;

    const std::string name = platform::utf16ToUtf8(slashedPath(self.path) + u".bz2");
    requestUrl = platform::utf16ToUtf8(updateUrl) + curlEscape(easyHandle, name);
    curl_easy_setopt(easyHandle, CURLOPT_URL, requestUrl.c_str());
    setFileOptions(easyHandle);
    intervalStart = performanceCounter();

    const bool toNewName = self.path == ownFileName;
    const std::u16string written = toNewName ? self.path + u".new" : self.path;
    const auto fail = [&](std::u16string_view boxText) {
        abandonTransfer();
        // A launcher that failed to arrive is never left beside the running one,
        // where a later hand-over could take it for the new build.
        if (toNewName) {
            std::error_code ignored;
            std::filesystem::remove(localPath(written), ignored);
        }
        reportRequestFailure(boxText);
        current = nullptr;
        return -1;
    };
    selfDownload = true;
    CURLcode result = perform(easyHandle);
    if (result != CURLE_OK && requestStalled()) {
        // The stream was complete and only the reply's end was missing; else the
        // stalled reply is asked for once more, from the start, as the download
        // phase asks for a stalled large file.
        if (current != list.data())
            result = CURLE_OK;
        else if (restartCurrentEntry(true))
            result = perform(easyHandle);
    }
    selfDownload = false;
    if (result != CURLE_OK)
        return fail(current->path);

    std::array<uint8_t, 16> writtenMd{};
    if (!hashFile(written, writtenMd) || writtenMd != self.hash)
        return fail(self.path);
    current = nullptr;

    // Released before the hand-over starts, so that the script inherits no connection.
    runHandle_.reset();

    const std::filesystem::path folder = executable.parent_path();
    HandOver handOver;
    handOver.pid = currentProcessId();
    handOver.exeName = executable.filename().string();
    handOver.path = toUtf8(self.path);
    handOver.renameNew = std::filesystem::exists(folder / (localPath(self.path) + ".new"));
    startHandOver(folder, handOver);
    terminateApplication();
    return 1;
}
