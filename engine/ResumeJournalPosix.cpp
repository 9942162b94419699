// The file-system calls of the resume journal on POSIX systems.

#include "engine/ResumeJournal.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::optional<FileIdentity> identityOf(const struct stat& st)
{
    // Directories, devices and other kinds get no identity, so no record can vouch for them.
    if (!S_ISREG(st.st_mode))
        return std::nullopt;
    FileIdentity id;
    id.device = static_cast<uint64_t>(st.st_dev);
    id.inode = static_cast<uint64_t>(st.st_ino);
    id.size = static_cast<int64_t>(st.st_size);
    // Seconds and nanoseconds combine into one count: 2 s plus 5 ns gives 2000000005.
    id.modifiedNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    id.changedNs = int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return id;
}

// Closes a descriptor when it goes out of scope.
struct Descriptor
{
    int fd;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

std::optional<FileIdentity> identifyFile(const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return identityOf(st);
}

std::optional<FileIdentity> identifyOpenFile(int descriptor)
{
    struct stat st;
    if (::fstat(descriptor, &st) != 0)
        return std::nullopt;
    return identityOf(st);
}

bool syncFileSystemOf(const std::filesystem::path& folder)
{
    // `O_DIRECTORY` makes the open fail when `folder` is not a directory, and the sync then
    // reports false.
    const Descriptor dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (dir.fd < 0)
        return false;
#ifdef __linux__
    // One call writes every file of the group, however many there are.
    return ::syncfs(dir.fd) == 0;
#else
    ::sync();
    // `sync` reports no result, so this branch always claims success.
    return true;
#endif
}

bool appendDurably(const std::filesystem::path& file, std::string_view bytes)
{
    // `O_APPEND` puts every write at the current end; mode 0644 applies only when the file is
    // created.
    const Descriptor out{::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644)};
    if (out.fd < 0)
        return false;
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(out.fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        // A write that returns zero counts as a failure, so the loop cannot spin without progress.
        if (n <= 0)
            return false;
        written += static_cast<size_t>(n);
    }
    // `fdatasync` waits for the appended data and the file length to reach the disk.
    return ::fdatasync(out.fd) == 0;
}
