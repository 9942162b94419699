// launcher-cli: one update run of the launcher's engine without a window, for
// servers, scripts and benchmarks.

#include "ConsoleUi.h"
#include "Sign.h"

#include "engine/DownloaderThread.h"
#include "engine/FolderLock.h"
#include "engine/Settings.h"
#include "platform/Host.h"
#include "platform/Resources.h"
#include "platform/Text.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Printed on --help and after every argument error; the exit codes it lists are the ones main
// returns.
const char* kUsage = R"usage(usage: launcher-cli --url URL [--dir FOLDER] [--client CLIENTPATH] [--full] [--key PUBKEY]

Brings the game folder FOLDER (default: the current folder) up to date from the
update folder at URL (http or https, ending in "/"), as the launcher does at
start. data.dat is read from and written to FOLDER + the folder part of
CLIENTPATH (default: system\client).

  --full    hash every file (the launcher's Full check) instead of trusting
            the time stamps of files installed by an earlier update
  --key PUBKEY
            install only what the publisher's key in the file PUBKEY (as
            publish keygen writes it) signed, as a launcher that carries it

Standard output: the status lines, then on a terminal a progress line (bytes,
speed, time left), or on a pipe one line per fetched file, "fetched PATH
(N bytes)"; at the end a summary (files checked and fetched, bytes received and
written, time, average speed). Standard error: message boxes as "caption:
text", a failed request's reason ("reason: ..." with libcurl's error text or
the HTTP status), and the end of a failed run.

Exit codes:
  0   the game files are up to date or complete
  1   the update failed (the reasons are on standard error)
  2   wrong arguments, or FOLDER cannot be made or entered

While another launcher runs in FOLDER, launcher-cli says so and exits 0 at once.
launcher-cli does not update a launcher: when FOLDER holds the launcher the
manifest names and the server has another build, it says so.
)usage";

// The defaults hold when a flag is absent; publisherKey is filled from the key file only when
// --key is given.
struct Arguments
{
    std::string url;
    fs::path dir = ".";
    std::string client = "system\\client";
    bool full = false;
    std::string key;
    std::optional<PublisherKey> publisherKey;
};

// Process-wide pointers for CliHost, which the engine calls without any context; main sets them
// before the run and clears runThread after it.
Console* console = nullptr;
ConsoleStatusLabel* statusLabel = nullptr;
const TDownloaderThread* runThread = nullptr;

// The reason libcurl or the server gave for a failed run's request, after the
// boxes that told what failed.
void printRequestFailure(const UpdateOutcome& outcome)
{
    // Only a failed run with a recorded reason prints it; up-to-date and updated outcomes print
    // nothing here.
    if (outcome.result == UpdateOutcome::Result::failed && !outcome.requestFailure.empty())
        console->printError("reason: " + outcome.requestFailure);
}

class CliHost : public platform::Host
{
public:
    void messageBox(std::u16string_view text, std::u16string_view caption, platform::MessageIcon) override
    {
        console->printError(platform::utf16ToUtf8(caption) + ": " + platform::utf16ToUtf8(text));
    }
    void showException(std::string_view message) override { console->printError("Error: " + std::string(message)); }
    // The engine ends the process after a failed download phase with code 0, as the
    // window's Close command does; for a script that run has failed. The update
    // thread calls it once it has set the run's outcome.
    [[noreturn]] void exitProcess(int code) override
    {
        // runThread is null outside the run, in which case the reason line is skipped.
        if (runThread)
            printRequestFailure(runThread->outcome);
        console->printSummary();
        console->printError("launcher-cli: the update failed");
        std::fflush(stdout);
        std::fflush(stderr);
        // _Exit ends the process at once without destructors or atexit handlers, so both streams
        // are flushed by hand above; a code of 0 becomes 1 so scripts see the failure.
        std::_Exit(code == 0 ? 1 : code);
    }
};

int parse(int argc, char** argv, Arguments& args)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument as this flag's value and moves i past it, throwing when the flag
        // is the last argument.
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw std::runtime_error(a + " needs a value");
            return argv[++i];
        };
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            // 0 tells main to exit successfully after the help text; the -1 below means go on and
            // run.
            return 0;
        } else if (a == "--url")
            args.url = value();
        else if (a == "--dir")
            args.dir = value();
        else if (a == "--client")
            args.client = value();
        else if (a == "--full")
            args.full = true;
        else if (a == "--key")
            args.key = value();
        else
            throw std::runtime_error("unknown argument " + a);
    }
    if (args.url.empty())
        throw std::runtime_error("--url is required");
    // Reading the key file here makes an unreadable key an argument error with exit code 2.
    if (!args.key.empty()) {
        const PublicKey key = publish::readPublicKeyFile(args.key);
        args.publisherKey = PublisherKey{std::vector<uint8_t>(key.begin(), key.end())};
    }
    return -1;
}

// The launcher in the game folder is the launcher's own business; a folder
// without it (a server's copy of the game) has nothing to say about it.
void noteLauncherEntry(const File& self)
{
    // hashFile fills md with a 16-byte digest of the local launcher; a failed hash is treated like
    // a different one.
    std::array<uint8_t, 16> md{};
    const std::string local = localPath(self.path);
    // A folder without the launcher's file gets no message.
    if (!fileExists(local))
        return;
    if (!hashFile(self.path, md) || md != self.hash)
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

    // The in-place progress line is used only when standard output is a terminal; otherwise
    // per-file lines are printed.
    Console out(::isatty(STDOUT_FILENO) == 1);
    console = &out;
    CliHost host;
    platform::setHost(&host);

    std::error_code ec;
    fs::create_directories(args.dir, ec);
    const fs::path folder = fs::absolute(args.dir, ec);
    fs::current_path(folder, ec);
    // Failing to enter the folder ends with exit code 2, as the usage text states.
    if (ec) {
        std::fprintf(stderr, "launcher-cli: cannot enter %s: %s\n", args.dir.c_str(), ec.message().c_str());
        return 2;
    }

    // A second launcher in the same folder refuses, as the window does.
    const auto folderLock = claimGameFolder(folder);
    // When the folder is already claimed the run ends with 0, as the usage text promises for a
    // second launcher.
    if (!folderLock)
        return 0;

    const std::u16string clientPath = platform::utf8ToUtf16(args.client);
    double checkedUpTo = 0.0;
    try {
        // data.dat is located from a launcher path inside the folder plus the client path's
        // folder; a read failure prints an Error line and ends with 1.
        checkedUpTo = readDataDat(dataDatPath(folder / "launcher-cli", clientPath));
    } catch (const std::exception& e) {
        host.showException(e.what());
        return 1;
    }

    LoopMainThread mainLoop;
    ConsoleStatusLabel status(out);
    statusLabel = &status;
    ConsoleTextLabel sizeLine, speedLine;
    // The file bar gets no console, so only the total bar drives the progress line.
    ConsoleBar fileBar(nullptr, &status);
    ConsoleBar totalBar(&out, &status);
    ConsoleButton startButton, checkButton;
    EnglishTexts texts;
    // There is no taskbar without a window; the thread is given the address of this null pointer.
    TaskbarPort* taskbar = nullptr;

    DownloadSettings settings(platform::utf8ToUtf16(args.url), clientPath, args.full, &status, &sizeLine, &speedLine,
        &fileBar, &totalBar, &startButton, &checkButton, &texts, false, false);
    // The thread keeps pointers to these locals and to checkedUpTo, so they must outlive it; main
    // waits for the thread before returning.
    TDownloaderThread thread(true, settings, &taskbar, &checkedUpTo);
    thread.launcherFolder = folder;
    thread.foreignSelfEntry = noteLauncherEntry;
    if (args.publisherKey)
        thread.publisherKey = args.publisherKey;
    // Each written entry goes to the console, which prints a fetched line only on a pipe.
    thread.entryWritten = [&out](const File& entry, bool digestMatches) {
        out.fetched(platform::utf16ToUtf8(entry.path), entry.size, digestMatches);
    };
    runThread = &thread;
    thread.Start();
    // The main thread runs the update thread's queued and synchronous calls until the thread
    // reports it has finished, and only then joins it.
    mainLoop.runUntil([&] { return thread.Finished(); });
    thread.WaitFor();
    printRequestFailure(thread.outcome);
    out.printSummary();
    // Cleared so that a later exitProcess call does not read the finished thread's outcome.
    runThread = nullptr;

    // Only up-to-date and updated outcomes count as success; any other outcome exits 1, with the
    // last status caption appended when there is one.
    const bool ok = thread.outcome.result == UpdateOutcome::Result::upToDate
        || thread.outcome.result == UpdateOutcome::Result::updated;
    if (!ok)
        out.printError("launcher-cli: the update did not complete"
            + (status.caption().empty() ? std::string() : " (" + status.caption() + ")"));
    return ok ? 0 : 1;
}
