// The folder lock on POSIX systems: flock on the folder itself, so that nothing is
// created in the game folder. The descriptor is closed on exec: the game client
// and the hand-over script must not inherit the lock.

#include "engine/FolderLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

FolderLock::FolderLock(const std::filesystem::path& folder)
{
    handle_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle_ < 0)
        return;
    int result;
    do
        result = ::flock(handle_, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result == 0)
        return;
    heldElsewhere_ = errno == EWOULDBLOCK;
    ::close(handle_);
    handle_ = -1;
}

FolderLock::~FolderLock()
{
    if (handle_ >= 0)
        ::close(handle_);
}
