// The platform the launcher asks Qt for in a Wayland session.

#include "app/DesktopWindow.h"

#include <gtest/gtest.h>

#include <array>

namespace {

TEST(PlatformForSession, WaylandSessionsRunOnTheirXServerUnlessTheUserChose)
{
    struct Case
    {
        const char* what;
        const char* wayland;
        const char* display;
        const char* chosen;
        std::optional<std::string> platform;
    };
    // Only a Wayland session with a non-empty DISPLAY and no non-empty choice of the user's gets
    // "xcb". Every other mix gives nullopt, and the launcher then asks Qt for no platform.
    const std::array cases = {
        Case{"Wayland with XWayland", "wayland-0", ":0", nullptr, "xcb"},
        Case{"an empty choice is no choice", "wayland-0", ":0", "", "xcb"},
        Case{"the user's choice holds", "wayland-0", ":0", "wayland", std::nullopt},
        Case{"Wayland without an X server", "wayland-0", nullptr, nullptr, std::nullopt},
        Case{"an empty DISPLAY is no X server", "wayland-0", "", nullptr, std::nullopt},
        Case{"an X11 session is left alone", nullptr, ":0", nullptr, std::nullopt},
        Case{"no display at all", nullptr, nullptr, nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platformForSession(c.wayland, c.display, c.chosen), c.platform) << c.what;
    }
}

} // namespace
