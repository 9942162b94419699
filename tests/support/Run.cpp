/*
 * Starts programs with posix_spawn, wiring their standard streams through spawn file actions built
 * from StartOptions. runProgram points output and error at files in a temporary folder, waits,
 * then reads both back. ChildProcess can instead hand the child the write end of a pipe and keep
 * the read end for readLine; on destruction it closes that end, then kills and reaps a program
 * still running.
 */
#include "support/Run.h"

#include "support/TempDir.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

extern char** environ;

namespace {

// The file actions that connect the standard streams as `options` says.
class FileActions
{
public:
    // `outputPipe`: the write end of the output pipe, when options ask for one.
    FileActions(const StartOptions& options, int outputPipe)
    {
        posix_spawn_file_actions_init(&actions_);
        if (!options.input.empty())
            posix_spawn_file_actions_addopen(&actions_, 0, options.input.c_str(), O_RDONLY, 0);
        if (outputPipe >= 0)
            posix_spawn_file_actions_adddup2(&actions_, outputPipe, 1);
        else if (!options.output.empty())
            openForWriting(1, options.output);
        // With one path for both streams, fd 2 becomes a duplicate of the fd 1 opened just before,
        // so both share one file and offset instead of two truncating opens overwriting each
        // other; with a pipe the error file is opened on its own.
        if (!options.error.empty() && options.error == options.output && outputPipe < 0)
            posix_spawn_file_actions_adddup2(&actions_, 1, 2);
        else if (!options.error.empty())
            openForWriting(2, options.error);
        // Last, so that relative stream paths name files of the test's folder.
        if (!options.workingDir.empty())
            posix_spawn_file_actions_addchdir_np(&actions_, options.workingDir.c_str());
    }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;

    const posix_spawn_file_actions_t* get() const { return &actions_; }

private:
    void openForWriting(int fd, const std::filesystem::path& path)
    {
        posix_spawn_file_actions_addopen(&actions_, fd, path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }

    posix_spawn_file_actions_t actions_;
};

// Starts `argv`; `outputPipe` is the write end of its output pipe or -1.
pid_t start(const std::vector<std::string>& argv, const StartOptions& options, int outputPipe)
{
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const FileActions actions(options, outputPipe);
    pid_t pid = 0;
    // posix_spawn, not posix_spawnp: PATH is not searched, so args[0] must be a path.
    if (posix_spawn(&pid, args[0], actions.get(), nullptr, args.data(), environ) != 0)
        throw std::runtime_error("cannot start " + argv[0]);
    return pid;
}

} // namespace

int exitCodeOf(int waitStatus)
{
    // A program killed by SIGKILL (9) gives 128 + 9 = 137.
    return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
}

RunResult runProgram(const std::vector<std::string>& argv, const std::string& workingDir)
{
    // The output and error files live in a folder removed when this returns, after they were read.
    const TempDir streams;
    StartOptions options;
    options.workingDir = workingDir;
    // The program reads end of file at once instead of waiting on the test's own input.
    options.input = "/dev/null";
    options.output = streams / "out";
    options.error = streams / "err";
    ChildProcess child(argv, options);
    RunResult result;
    // Waiting first makes both files complete; it also clears the pid, so the destructor kills
    // nothing.
    result.exitCode = exitCodeOf(child.wait());
    result.out = readFile(options.output);
    result.err = readFile(options.error);
    return result;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const StartOptions& options)
{
    if (!options.outputPipe) {
        pid_ = start(argv, options, -1);
        return;
    }
    // Close-on-exec: the program keeps only the write end, as its standard output.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    output_ = fds[0];
    try {
        pid_ = start(argv, options, fds[1]);
    } catch (...) {
        close(fds[1]);
        closeOutput();
        throw;
    }
    // The parent's copy of the write end must go, or readLine would never see end of file after
    // the program exits.
    close(fds[1]);
}

ChildProcess::~ChildProcess()
{
    closeOutput();
    stop();
}

std::string ChildProcess::readLine()
{
    std::string line;
    char ch;
    // One byte per read, so nothing past the line feed is taken from the pipe and no buffer is
    // kept between calls; at end of output, on a read error or with the pipe closed the loop stops
    // with the partial line or "".
    while (output_ >= 0 && read(output_, &ch, 1) == 1 && ch != '\n')
        line += ch;
    return line;
}

void ChildProcess::closeOutput()
{
    if (output_ >= 0)
        close(output_);
    output_ = -1;
}

int ChildProcess::wait()
{
    if (pid_ <= 0)
        return -1;
    int status = 0;
    const pid_t reaped = waitpid(pid_, &status, 0);
    // Cleared even when waitpid fails, so stop never signals this pid again.
    pid_ = 0;
    return reaped > 0 ? status : -1;
}

void ChildProcess::stop()
{
    if (pid_ > 0) {
        // SIGKILL cannot be caught, so the wait that follows returns.
        kill(pid_, SIGKILL);
        wait();
    }
}
