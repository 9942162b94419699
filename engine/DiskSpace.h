#pragma once
// The disk-space check before the first file request: the bytes the run will
// write against the free space of the game folder's file system.

#include "engine/File.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct FreeSpace
{
    uint64_t bytes = 0;     // free for an ordinary user
    uint64_t blockSize = 1; // files take whole blocks
};

// The free space of the file system holding `folder`; nothing when the system
// cannot tell, and then the run goes on unchecked.
std::optional<FreeSpace> queryFreeSpace(const std::filesystem::path& folder);

// The bytes that writing the list's entries adds to the disk: each entry's size,
// less what its current file holds, in whole blocks.
uint64_t bytesToWrite(const std::vector<File>& list, uint64_t blockSize);

// The box's caption and text: what is needed, what is free, the folder.
inline constexpr std::u16string_view kDiskSpaceCaption = u"Not enough disk space";
std::u16string diskSpaceText(uint64_t needed, uint64_t free, const std::filesystem::path& folder);
