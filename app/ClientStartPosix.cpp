#include "app/ClientStart.h"

#include "engine/Settings.h"

#include <signal.h>
#include <spawn.h>
#include <string>

extern char** environ;

namespace fs = std::filesystem;

fs::path clientProgram(const fs::path& launcherExecutable, std::u16string_view clientPath)
{
    return inFolder(launcherExecutable.parent_path(), clientPath);
}

namespace {

// Files the updater writes carry no execute permission (the manifest has no modes),
// so the client as downloaded could not be started. The client path names the
// program to run; it gets execute permission wherever it may be read.
void makeExecutable(const fs::path& program)
{
    std::error_code ec;
    const fs::file_status status = fs::status(program, ec);
    if (ec || !fs::is_regular_file(status)) {
        return;
    }
    const fs::perms p = status.permissions();
    fs::perms add = fs::perms::none;
    if ((p & fs::perms::owner_read) != fs::perms::none) {
        add |= fs::perms::owner_exec;
    }
    if ((p & fs::perms::group_read) != fs::perms::none) {
        add |= fs::perms::group_exec;
    }
    if ((p & fs::perms::others_read) != fs::perms::none) {
        add |= fs::perms::others_exec;
    }
    if ((p & add) != add) {
        fs::permissions(program, add, fs::perm_options::add, ec);
    }
}

} // namespace

bool startProgram(const fs::path& program)
{
    makeExecutable(program);
    std::string path = program.string();
    char* argv[] = {path.data(), nullptr};
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0) {
        return false;
    }
    // The client is a program of its own: it starts in its own process group, with
    // the default signal dispositions, so that ending the launcher leaves it running.
    sigset_t defaults;
    sigfillset(&defaults);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    pid_t pid = 0;
    const int result = posix_spawn(&pid, path.c_str(), nullptr, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    return result == 0;
}
