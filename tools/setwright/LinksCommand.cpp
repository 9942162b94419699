/*
 * Edits and prints the link-button addresses kept in a launcher's RcData resource named
 * kLinksResourceName. writeLinks starts from the stored addresses and parses the --option URL
 * pairs into a separate set. It wipes the stored set on --clear, then overlays the non-empty given
 * addresses. The encoded result is written back, or the resource is removed when the encoding is
 * empty. showLinks prints one line per key in kLinkKeys order.
 */
#include "LinksCommand.h"

#include "app/LinkResource.h"
#include "platform/Text.h"

#include <stdexcept>

using platform::ResourceArchive;
using platform::ResourceType;

const char* const kLinksUsage = R"(links   stores the link buttons' pages in LAUNCHER (http:// or https:// with a
        host), keeping the ones not given; a launcher without any shows
        example placeholders:
  --website URL        the Website button
  --sign-up URL        the Account button: the account panel's sign-up page
  --sign-in URL        the Donate button: the account panel's sign-in page
  --chat URL           the chat button: the chat service's invitation page
  --clear              forget every address first (none given: the
                       placeholders come back)
)";

namespace {

LinkAddresses storedLinks(const ResourceArchive& archive)
{
    const auto* entry = archive.find(ResourceType::RcData, std::u16string(kLinksResourceName));
    // Damaged data decodes to no value and reads as empty addresses, not as an error.
    return entry ? decodeLinks(entry->data).value_or(LinkAddresses{}) : LinkAddresses{};
}

} // namespace

int writeLinks(const std::vector<std::string>& args)
{
    if (args.size() < 2)
        throw std::runtime_error("links needs the launcher's path; see setwright --help");
    auto archive = ResourceArchive::read(args[1]);
    LinkAddresses links = storedLinks(archive);
    bool clear = false;
    LinkAddresses given;
    for (size_t i = 2; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--clear") {
            clear = true;
            continue;
        }
        // linkOf gives null for a key it does not know, so "--colour" fails here, and so does
        // "website" without the dashes.
        std::u16string* address = a.starts_with("--") ? linkOf(given, a.substr(2)) : nullptr;
        if (!address)
            throw std::runtime_error("unknown option " + a + "; see setwright --help");
        if (i + 1 >= args.size())
            throw std::runtime_error(a + " needs a value");
        *address = platform::utf8ToUtf16(args[++i]);
        if (!isLinkAddress(*address))
            throw std::runtime_error(a + ": \"" + args[i] + "\" is not an http:// or https:// address with a host");
    }
    // --clear is applied after all parsing, so "--website A --clear" still stores A.
    if (clear)
        links = LinkAddresses{};
    // Only non-empty given addresses overwrite, so keys not named keep their stored value.
    for (std::string_view key : kLinkKeys)
        if (const std::u16string* address = linkOf(given, key); !address->empty())
            *linkOf(links, key) = *address;
    const std::vector<uint8_t> bytes = encodeLinks(links);
    // An empty encoding removes the resource instead of storing zero bytes.
    if (bytes.empty())
        archive.remove(ResourceType::RcData, std::u16string(kLinksResourceName));
    else
        archive.put({ResourceType::RcData, std::u16string(kLinksResourceName), bytes});
    archive.writeTo(args[1]);
    return 0;
}

void showLinks(const ResourceArchive& archive, std::ostream& out)
{
    // Presence is checked here because storedLinks cannot tell a missing resource from a damaged
    // one; damaged data prints as empty addresses.
    if (!archive.find(ResourceType::RcData, std::u16string(kLinksResourceName))) {
        out << "links: none set (the buttons open example placeholders)\n";
        return;
    }
    const LinkAddresses links = storedLinks(archive);
    for (std::string_view key : kLinkKeys)
        out << "link " << key << ": " << platform::utf16ToUtf8(*linkOf(links, key)) << '\n';
}
