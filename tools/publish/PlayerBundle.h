#pragma once
// The player bundle (scripts/bundle.sh): the launcher's shared libraries and Qt
// plugins in lib/ beside it. Players get that folder with the bundle, never by
// an update: writing a library in place kills every launcher that has it mapped,
// and the self-update replaces the executable alone. So publish leaves the
// folder out of the manifest and refuses a launcher that would not run with it.

#include "ElfDeps.h"

#include <filesystem>
#include <string>
#include <vector>

namespace publish {

// The file that marks a folder as a player bundle's lib/.
inline constexpr const char* kPlayerBundleMarker = "player-bundle.txt";

bool isPlayerBundleLib(const std::filesystem::path& dir);

// The bundle's lib/ and the qt.conf beside it, which points Qt at lib/plugins and
// would send a launcher without the bundle to a folder that is not there.
bool isPartOfPlayerBundle(const std::filesystem::path& entry);

// Why `launcher` would not start with the bundle in `lib`; empty when it would:
// every library it needs is in the bundle or one the bundle already expects from
// the players' systems, every symbol version is defined there (or, for a system
// library, no newer than the bundle already needs), and it looks in lib/.
std::vector<std::string> bundleMismatches(const ElfDeps& launcher, const std::filesystem::path& lib);

// Throws PublishError, saying that players need a new bundle, when a bundle lies
// in lib/ beside `launcher` and the launcher would not start with it. Without a
// bundle there it checks nothing.
void checkLauncherAgainstBundle(const std::filesystem::path& launcher);

} // namespace publish
