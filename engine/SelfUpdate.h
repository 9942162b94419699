#pragma once
// The hand-over of self-update: a script beside the launcher that waits for the
// running launcher to end, puts the new executable in its place and starts it.
// Windows runs update.bat; POSIX systems run update.sh with the same steps.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct HandOver
{
    uint64_t pid = 0;       // the running launcher's process id
    std::string exeName;    // its file name, no folder (UTF-8)
    std::string path;       // the manifest's self path, exactly as given (UTF-8)
    bool renameNew = false; // ‹path›.new exists and takes the name ‹path›
};

// The lines of update.bat, without line ends. Names are quoted and "%" doubled; a
// name that a batch line cannot carry safely (a double quote or a control
// character) raises LauncherError.
std::vector<std::string> updateBatchLines(const HandOver& h);
// update.bat as written: UTF-8, every line ended with CR LF.
std::string updateBatchText(const HandOver& h);

// update.sh: the same steps in POSIX sh, every name single-quoted; the manifest's
// backslashes become "/".
std::string updateShellScript(const HandOver& h);
// `text` as one single-quoted sh word.
std::string shellQuote(std::string_view text);

// Writes the hand-over script into `folder` and starts it detached, without a
// terminal, in the current working directory. Raises LauncherError when the script
// cannot be written.
void startHandOver(const std::filesystem::path& folder, const HandOver& h);
// The running process's id.
uint64_t currentProcessId();

// How the application is asked to terminate once the hand-over runs: the window
// quits its event loop, launcher-cli and tests end their run. Nothing by default.
void setTerminateApplication(std::function<void()> terminate);
void terminateApplication();
