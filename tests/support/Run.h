#pragma once
// Starts programs with arguments (no shell): to completion, collecting what they
// printed, or in the background for as long as a test needs them.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

struct RunResult
{
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Where a started program runs and where its standard streams go. An empty path
// leaves a stream as the test's own; output and error files are created or
// truncated, and one path given for both shares one file.
struct StartOptions
{
    std::filesystem::path workingDir;
    std::filesystem::path input;
    std::filesystem::path output;
    std::filesystem::path error;
    bool outputPipe = false; // instead of `output`: a pipe the test reads with readLine
};

// Runs `argv` to its end. The exit code is 128 + the signal for a program that
// died of one.
RunResult runProgram(const std::vector<std::string>& argv, const std::string& workingDir = {});

// A program started in the background, killed (SIGKILL) and reaped when the test
// is done with it.
class ChildProcess
{
public:
    // Throws when the program cannot be started.
    explicit ChildProcess(const std::vector<std::string>& argv, const StartOptions& options = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // The next line the program printed on its output pipe, without the line feed;
    // what is left at the end of the output.
    std::string readLine();
    // Closes the output pipe: the program's further output fails (SIGPIPE).
    void closeOutput();
    // Waits for the program to end: its wait status, or -1 when it was reaped already.
    int wait();
    // Kills the program and waits for it; nothing when it has ended and been reaped.
    void stop();

private:
    int output_ = -1; // the read end of the output pipe
    pid_t pid_ = 0;
};

// The exit code of a wait status; 128 + the signal for a program that died of one.
int exitCodeOf(int waitStatus);
