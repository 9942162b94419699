#pragma once
// One launcher per game folder: an advisory lock on the folder, held for the life
// of the process. The system drops it when the process ends in any way, so a
// launcher that was killed never keeps the next one from starting.

#include <filesystem>
#include <memory>
#include <string>

class FolderLock
{
public:
    // Tries to lock `folder`. On a file system without such locks nothing is held
    // and the lock counts as taken: the launcher then runs as before.
    explicit FolderLock(const std::filesystem::path& folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // True when another process holds the folder.
    bool heldElsewhere() const { return heldElsewhere_; }

private:
    int handle_ = -1;
    bool heldElsewhere_ = false;
};

// The box shown to a second launcher in the same folder.
inline constexpr std::u16string_view kFolderInUseCaption = u"Launcher already running";
std::u16string folderInUseText(const std::filesystem::path& folder);

// Locks the game folder for this process. When another launcher holds it, shows
// the box and returns nothing: the caller ends with exit code 0.
std::unique_ptr<FolderLock> claimGameFolder(const std::filesystem::path& folder);
