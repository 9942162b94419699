#pragma once
// The web pages the window's link buttons open, and the one way they are opened:
// in the user's default browser, and only when the address is http or https.

#include <functional>
#include <string>
#include <string_view>

// Deployment values: the hosts of the game's web site, its account control panel
// and its chat invitation. The paths after the hosts are fixed.
namespace links {
inline constexpr std::u16string_view accountPanel = u"https://account.brindleway.example";
inline constexpr std::u16string_view website = u"https://www.brindleway.example/";
inline constexpr std::u16string_view chatInvitation = u"https://discord.com/invite/brindleway";

inline const std::u16string signUp = std::u16string(accountPanel) + u"/en/sign-up";
inline const std::u16string signIn = std::u16string(accountPanel) + u"/en/sign-in";
inline constexpr std::u16string_view forum = u"";
inline constexpr std::u16string_view facebook = u"";
} // namespace links

// True for an absolute http or https address (scheme without regard to case) with
// a host.
bool isWebAddress(std::u16string_view address);

// Opens `address` in the default browser when it is a web address; anything else
// (an empty address, file:, javascript:, a program's path) is ignored. The result
// of the browser start is not examined.
void openWebAddress(std::u16string_view address);

// What actually opens an address; tests record instead. Returns the previous one;
// an empty function restores the default browser.
using AddressOpener = std::function<void(const std::u16string&)>;
AddressOpener setAddressOpener(AddressOpener opener);
