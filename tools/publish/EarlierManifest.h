#pragma once
// The update folder's earlier files.xml, read by the launcher's own manifest
// reader: what publishing again compares the game folder with.

#include "Publish.h"

#include <filesystem>
#include <map>
#include <string>

namespace publish {

struct Earlier
{
    std::map<std::string, Entry> entries; // by manifest path (UTF-8), exactly
    bool hasSelf = false;
    Entry self;
    double newest = 0.0; // the newest finite time stamp
};

// Nothing for a folder without files.xml; a manifest the launcher would refuse is
// reported on standard error and ignored, so every entry gets a new time stamp.
Earlier readEarlier(const std::filesystem::path& manifest);

// The launcher's rule for a manifest path that stays inside the game folder.
bool isInsidePath(const std::string& manifestPath);

} // namespace publish
