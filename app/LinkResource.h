#pragma once
// The link buttons' addresses as the operator sets them: a resource of their own
// (RCDATA "LINKS"), written by setwright beside the settings record. Qt-free, so
// that setwright shares it with the window.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::u16string_view kLinksResourceName = u"LINKS";

// The pages of the four visible link buttons, each empty when the operator set
// none (the button then opens nothing).
struct LinkAddresses
{
    std::u16string website; // WebsiteBtn
    std::u16string signUp;  // AccountBtn: the account panel's sign-up page
    std::u16string signIn;  // DonateBtn: the account panel's sign-in page
    std::u16string chat;    // DiscordBtn: the chat service's invitation page
};

// The keys of the resource's lines ("key=address"), in the order they are written.
inline constexpr std::array<std::string_view, 4> kLinkKeys = {"website", "sign-up", "sign-in", "chat"};

// The address of `key` in `links` (nullptr for an unknown key).
std::u16string* linkOf(LinkAddresses& links, std::string_view key);
const std::u16string* linkOf(const LinkAddresses& links, std::string_view key);

// True for an http or https address (scheme without regard to case) with a host
// and no white space or control characters.
bool isLinkAddress(std::u16string_view address);

// The resource's bytes: UTF-8 lines "key=address" for every address that is set.
std::vector<uint8_t> encodeLinks(const LinkAddresses& links);
// The addresses of the resource's bytes; lines with an unknown key or an address
// that is not a link address are skipped. Nothing for bytes that are not UTF-8
// text lines.
std::optional<LinkAddresses> decodeLinks(const std::vector<uint8_t>& bytes);
