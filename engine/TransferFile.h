#pragma once
// The file operations of the transfer pipeline and of verification: output files
// created in place, input files read for hashing, existence tests. Manifest paths
// use backslashes and are relative to the game folder (the working directory).
// The system-specific part lives in TransferFilePosix.cpp.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The manifest path as a path for the file system: separators turned into the
// system's, UTF-8 encoded.
std::string localPath(std::u16string_view manifestPath);

// True when something other than a folder exists at the path (links followed).
bool fileExists(const std::string& path);

// The size of what exists at the path, when it is not a folder (links followed);
// nothing when there is no such file. One look at the file system, as fileExists.
std::optional<int64_t> existingFileSize(const std::string& path);

// A file being written; closed when destroyed.
class OutputFile
{
public:
    OutputFile() = default;
    ~OutputFile() { close(); }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates or truncates the file for writing; a new file gets the permission
    // bits `mode` (less the process's mask). On failure returns false and sets
    // `error` to the system error number; a running executable fails with the
    // system's "file in use" error.
    bool create(const std::string& path, int& error, unsigned mode = 0666);
    // Writes all `size` bytes unless the system refuses; returns the bytes written
    // and sets `error` when fewer than `size` were written.
    size_t write(const void* data, size_t size, int& error);
    void close();
    bool isOpen() const { return handle_ >= 0; }
    int descriptor() const { return handle_; }

private:
    int handle_ = -1;
};

// A file being read; closed when destroyed.
class InputFile
{
public:
    InputFile() = default;
    ~InputFile() { close(); }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Opens an existing file for reading; false with `error` set when it cannot.
    bool open(const std::string& path, int& error);
    // Reads up to `size` bytes; 0 at the end of the file, -1 on a read error.
    int64_t read(void* data, size_t size);
    // Reads until `size` bytes are in or the file ends; returns how many are in.
    size_t readUpTo(void* data, size_t size);
    void close();

private:
    int handle_ = -1;
};

// Replaces `path` by a file holding `bytes` (new: permission bits `mode`), written
// under a temporary name beside it and renamed into place. Raises LauncherError
// "Cannot create file ..." or "Cannot write file ..." with the system's text.
void writeWholeFile(const std::filesystem::path& path, std::string_view bytes, unsigned mode);
