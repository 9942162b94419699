#pragma once
// The web pages the window's link buttons open, and the one way they are opened:
// in the user's default browser, and only when the address is http or https.

#include <functional>
#include <string>
#include <string_view>

#include "app/LinkResource.h"

namespace links {
// The pages of a launcher whose operator set none with setwright: examples only.
inline const LinkAddresses placeholders = {
    u"https://www.brindleway.example/",
    u"https://account.brindleway.example/en/sign-up",
    u"https://account.brindleway.example/en/sign-in",
    u"https://chat.brindleway.example/invite/brindleway",
};
// The forum and social buttons are hidden and disabled: they have no address.
inline constexpr std::u16string_view forum = u"";
inline constexpr std::u16string_view facebook = u"";
} // namespace links

// The link buttons' addresses: the launcher's "LINKS" resource, or the
// placeholders when it carries none.
LinkAddresses linkAddresses();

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
