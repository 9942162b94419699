// A stand-in for the launcher: loads its own settings and data.dat as the launcher
// does at start, and prints what it read.

#include "engine/Error.h"
#include "engine/Settings.h"
#include "platform/Text.h"

#include <cstdio>

int main()
{
    try {
        LoadSettings();
    } catch (const LauncherError& e) {
        std::printf("error: %s\n", e.what());
        return 1;
    }
    const auto& s = AppSettings;
    const auto t = [](const std::u16string& v) { return platform::utf16ToUtf8(v); };
    std::printf("reservedText=%s\nupdateUrl=%s\nshortcutName=%s\nnoShortcut=%d\nreservedFlag=%d\nclientPath=%"
                "s\ncheckedUpTo=%g\n",
        t(s.reservedText).c_str(), t(s.updateUrl).c_str(), t(s.shortcutName).c_str(), s.noShortcut, s.reservedFlag,
        t(s.clientPath).c_str(), s.checkedUpTo);
    return 0;
}
