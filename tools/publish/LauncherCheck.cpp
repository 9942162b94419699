/*
 * Looks up the settings resource in the launcher's resource archive and returns only when it is
 * present and decodeSettings accepts it. Otherwise it throws PublishError, whose text tells a
 * missing resource from a damaged one.
 */
#include "LauncherCheck.h"

#include "Publish.h"

#include "engine/Settings.h"
#include "platform/Resources.h"

namespace publish {

void checkLauncherSettings(const std::filesystem::path& launcher, const std::string& name)
{
    const auto archive = platform::ResourceArchive::read(launcher);
    const auto* entry = archive.find(platform::ResourceType::RcData, kSettingsResourceId);
    if (entry && decodeSettings(entry->data))
        return;
    throw PublishError("the launcher " + name + (entry ? " carries damaged settings" : " carries no settings")
        + ": players' launchers would replace themselves with one that has no settings. Write them with "
          "setwright first, or publish it anyway with --allow-unconfigured");
}

} // namespace publish
