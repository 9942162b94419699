// launcher-cli: one update run of the launcher's engine without a window, for
// servers, scripts and benchmarks.

#include "ConsoleUi.h"

#include "engine/DownloaderThread.h"
#include "engine/FolderLock.h"
#include "engine/Settings.h"
#include "platform/Host.h"
#include "platform/Resources.h"
#include "platform/Text.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const char* kUsage = R"(usage: launcher-cli --url URL [--dir FOLDER] [--client CLIENTPATH] [--full]

Brings the game folder FOLDER (default: the current folder) up to date from the
update folder at URL (http or https, ending in "/"), as the launcher does at
start: status lines on standard output, a progress bar on a terminal, message
boxes as "caption: text" on standard error. data.dat is read from and written to
FOLDER + the folder part of CLIENTPATH (default: system\client).

  --full    hash every file (the launcher's Full check) instead of trusting
            the time stamps of files installed by an earlier update

Exits 0 when the game files ended up to date or complete, non-zero otherwise;
exits 0 at once, after saying so, while another launcher runs in FOLDER.
launcher-cli does not update a launcher; it says so when the server has one.
)";

struct Arguments
{
    std::string url;
    fs::path dir = ".";
    std::string client = "system\\client";
    bool full = false;
};

Console* console = nullptr;
ConsoleStatusLabel* statusLabel = nullptr;
std::atomic<bool> errorShown{false};

class CliHost : public platform::Host
{
public:
    void messageBox(std::u16string_view text, std::u16string_view caption, platform::MessageIcon) override
    {
        console->printError(platform::utf16ToUtf8(caption) + ": " + platform::utf16ToUtf8(text));
    }
    void showException(std::string_view message) override
    {
        errorShown = true;
        console->printError("Error: " + std::string(message));
    }
    // The engine ends the process after a failed download phase with code 0, as the
    // window's Close command does; for a script that run has failed.
    [[noreturn]] void exitProcess(int code) override
    {
        console->printError("launcher-cli: the update failed");
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(code == 0 ? 1 : code);
    }
};

int parse(int argc, char** argv, Arguments& args)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw std::runtime_error(a + " needs a value");
            return argv[++i];
        };
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--url")
            args.url = value();
        else if (a == "--dir")
            args.dir = value();
        else if (a == "--client")
            args.client = value();
        else if (a == "--full")
            args.full = true;
        else
            throw std::runtime_error("unknown argument " + a);
    }
    if (args.url.empty())
        throw std::runtime_error("--url is required");
    return -1;
}

// The launcher in the game folder is the launcher's own business.
void noteLauncherEntry(const File& self)
{
    std::array<uint8_t, 16> md{};
    const std::string local = localPath(self.path);
    const bool same = fileExists(local) && hashFile(self.path, md) && md == self.hash;
    if (!same)
        console->printError("launcher-cli: the server has a new launcher (" + platform::utf16ToUtf8(self.path)
            + "); launcher-cli does not update it, the launcher updates itself at its next start");
}

} // namespace

int main(int argc, char** argv)
{
    Arguments args;
    try {
        if (const int rc = parse(argc, argv, args); rc >= 0)
            return rc;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "launcher-cli: %s\n%s", e.what(), kUsage);
        return 2;
    }

    Console out(::isatty(STDOUT_FILENO) == 1);
    console = &out;
    CliHost host;
    platform::setHost(&host);

    std::error_code ec;
    fs::create_directories(args.dir, ec);
    const fs::path folder = fs::absolute(args.dir, ec);
    fs::current_path(folder, ec);
    if (ec) {
        std::fprintf(stderr, "launcher-cli: cannot enter %s: %s\n", args.dir.c_str(), ec.message().c_str());
        return 2;
    }

    // A second launcher in the same folder refuses, as the window does.
    const auto folderLock = claimGameFolder(folder);
    if (!folderLock)
        return 0;

    const std::u16string clientPath = platform::utf8ToUtf16(args.client);
    double checkedUpTo = 0.0;
    try {
        checkedUpTo = readDataDat(dataDatPath(folder / "launcher-cli", clientPath));
    } catch (const std::exception& e) {
        host.showException(e.what());
        return 1;
    }

    LoopMainThread mainLoop;
    ConsoleStatusLabel status(out);
    statusLabel = &status;
    ConsoleTextLabel sizeLine, speedLine;
    ConsoleBar fileBar(nullptr, &sizeLine, &speedLine);
    ConsoleBar totalBar(&out, &sizeLine, &speedLine);
    ConsoleButton startButton, checkButton;
    EnglishTexts texts;
    TaskbarPort* taskbar = nullptr;

    DownloadSettings settings(platform::utf8ToUtf16(args.url), clientPath, args.full, &status, &sizeLine, &speedLine,
        &fileBar, &totalBar, &startButton, &checkButton, &texts, false, false);
    TDownloaderThread thread(true, settings, &taskbar, &checkedUpTo);
    thread.launcherFolder = folder;
    thread.foreignSelfEntry = noteLauncherEntry;
    thread.Start();
    mainLoop.runUntil([&] { return thread.Finished(); });
    thread.WaitFor();
    out.clearBar();
    std::fflush(stdout);

    const int tag = status.Tag();
    const bool finished = startButton.enabled() && checkButton.enabled();
    const bool ok = finished && !errorShown && !thread.FatalException()
        && (tag == textDownloadComplete || tag == textUpToDate);
    if (!ok)
        out.printError("launcher-cli: the update did not complete"
            + (status.caption().empty() ? std::string() : " (" + status.caption() + ")"));
    return ok ? 0 : 1;
}
