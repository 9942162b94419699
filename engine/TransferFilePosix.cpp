/*
 * Implements the file operations with POSIX calls on raw descriptors: stat for existence and size,
 * open with close-on-exec, and read and write loops that retry on EINTR.
 */
#include "engine/TransferFile.h"

#include "engine/File.h"

#include "platform/Text.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::string localPath(std::u16string_view manifestPath)
{
    return platform::utf16ToUtf8(slashedPath(std::u16string(manifestPath)));
}

bool fileExists(const std::string& path)
{
    // A folder at an entry's path is no file: the entry still needs its file.
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::optional<int64_t> existingFileSize(const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return std::nullopt;
    return static_cast<int64_t>(st.st_size);
}

bool OutputFile::create(const std::string& path, int& error, unsigned mode)
{
    close();
    // O_TRUNC empties an existing file and keeps its permissions; mode applies only when the file
    // is created.
    handle_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(mode));
    if (handle_ < 0)
        error = errno;
    return handle_ >= 0;
}

size_t OutputFile::write(const void* data, size_t size, int& error)
{
    const auto* bytes = static_cast<const char*>(data);
    size_t written = 0;
    while (written < size) {
        const ssize_t n = ::write(handle_, bytes + written, size - written);
        // A call interrupted by a signal is retried; a zero return is reported as EIO so the loop
        // cannot spin without progress.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            break;
        }
        written += static_cast<size_t>(n);
    }
    return written;
}

void OutputFile::close()
{
    if (handle_ >= 0)
        ::close(handle_);
    // Resetting to -1 makes close idempotent, so the destructor after an explicit close does
    // nothing.
    handle_ = -1;
}

bool InputFile::open(const std::string& path, int& error)
{
    close();
    handle_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (handle_ < 0) {
        error = errno;
        return false;
    }
    // open() succeeds on a folder, whose "content" would hash as an empty file.
    struct stat st;
    if (::fstat(handle_, &st) == 0 && S_ISDIR(st.st_mode)) {
        close();
        error = EISDIR;
        return false;
    }
    return true;
}

int64_t InputFile::read(void* data, size_t size)
{
    for (;;) {
        // Returns what read returns once EINTR is retried: a byte count, 0 at end of file, or -1
        // with errno set.
        const ssize_t n = ::read(handle_, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        return n;
    }
}

size_t InputFile::readUpTo(void* data, size_t size)
{
    auto* bytes = static_cast<char*>(data);
    size_t got = 0;
    while (got < size) {
        const int64_t n = read(bytes + got, size - got);
        // End of file and a read error both stop the loop, so the count alone does not tell them
        // apart; e.g. a 10-byte file asked for 16 gives 10.
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    return got;
}

void InputFile::close()
{
    if (handle_ >= 0)
        ::close(handle_);
    handle_ = -1;
}
