// The POSIX hand-over: update.sh, run by /bin/sh in a session of its own with no
// terminal, so that it outlives the launcher that started it.

#include "engine/SelfUpdate.h"

#include "engine/TransferFile.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

uint64_t currentProcessId()
{
    return static_cast<uint64_t>(::getpid());
}

void startHandOver(const std::filesystem::path& folder, const HandOver& h)
{
    const std::filesystem::path script = folder / "update.sh";
    writeWholeFile(script, updateShellScript(h), 0755);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int stream = 0; stream < 3; ++stream)
        posix_spawn_file_actions_addopen(&actions, stream, "/dev/null", stream == 0 ? O_RDONLY : O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    const std::string path = script.string();
    char shell[] = "/bin/sh";
    char* argv[] = {shell, const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = 0;
    // As on Windows, a script that does not start is not detected: the launcher
    // terminates either way.
    posix_spawn(&pid, shell, &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
}
