/*
 * The space that statvfs reports as available to unprivileged users, in units of the fragment
 * size, or the block size when the fragment size is zero.
 */
#include "engine/DiskSpace.h"

#include <sys/statvfs.h>

std::optional<FreeSpace> queryFreeSpace(const std::filesystem::path& folder)
{
    struct statvfs st;
    if (::statvfs(folder.c_str(), &st) != 0)
        return std::nullopt;
    const uint64_t block = st.f_frsize ? st.f_frsize : st.f_bsize;
    return FreeSpace{uint64_t(st.f_bavail) * block, block ? block : 1};
}
