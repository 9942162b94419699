#pragma once
// What publish checks in the launcher it publishes as the self entry.

#include <filesystem>
#include <string>

namespace publish {

// Raises PublishError when `launcher` carries no readable settings: every player's
// launcher would replace itself with it and start without an update address.
void checkLauncherSettings(const std::filesystem::path& launcher, const std::string& name);

} // namespace publish
