#pragma once
// Starting the game client. Qt-free.

#include <filesystem>
#include <string_view>

// The client's program: the launcher's folder followed by `clientPath`, whose
// backslashes separate folders.
std::filesystem::path clientProgram(const std::filesystem::path& launcherExecutable, std::u16string_view clientPath);

// Starts `program` as a new process with no shell and no arguments (argv[0] is the
// path itself), inheriting the environment and the current working folder. A
// program file without execute permission (as the updater writes files) gets it
// first. Returns false when it cannot be started; the caller does not report it.
bool startProgram(const std::filesystem::path& program);
