/*
 * Builds the text for a game folder already in use and claims the folder lock. Only a lock that
 * another process holds shows the information box and yields null; any other outcome returns the
 * lock, even one that holds nothing.
 */
#include "engine/FolderLock.h"

#include "platform/Host.h"
#include "platform/Text.h"

std::u16string folderInUseText(const std::filesystem::path& folder)
{
    return u"Another launcher is already running in this game folder. Close it first, or wait until it has "
           u"finished.\n\n"
        + platform::utf8ToUtf16(folder.string());
}

std::unique_ptr<FolderLock> claimGameFolder(const std::filesystem::path& folder)
{
    auto lock = std::make_unique<FolderLock>(folder);
    if (!lock->heldElsewhere())
        return lock;
    platform::messageBox(folderInUseText(folder), kFolderInUseCaption, platform::MessageIcon::Information);
    return nullptr;
}
