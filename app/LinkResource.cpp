/*
 * Maps the four link keys to LinkAddresses fields and checks that an address is an http or https
 * link. It also converts the addresses to and from UTF-8 "key=address" lines. encodeLinks writes
 * the set addresses in kLinkKeys order, and decodeLinks reads them back through linkOf and
 * isLinkAddress, so only known keys with valid addresses survive.
 */
#include "app/LinkResource.h"

#include "platform/Text.h"

#include <algorithm>

namespace {

// Only ASCII A-Z in `text` is folded, so `prefix` must already be lower case.
bool startsWithNoCase(std::u16string_view text, std::u16string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char16_t c = text[i];
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

} // namespace

std::u16string* linkOf(LinkAddresses& links, std::string_view key)
{
    if (key == "website")
        return &links.website;
    if (key == "sign-up")
        return &links.signUp;
    if (key == "sign-in")
        return &links.signIn;
    if (key == "chat")
        return &links.chat;
    return nullptr;
}

const std::u16string* linkOf(const LinkAddresses& links, std::string_view key)
{
    // The mutable overload does the lookup; the const result keeps callers from writing.
    return linkOf(const_cast<LinkAddresses&>(links), key);
}

bool isLinkAddress(std::u16string_view address)
{
    std::u16string_view rest;
    if (startsWithNoCase(address, u"https://"))
        rest = address.substr(8);
    else if (startsWithNoCase(address, u"http://"))
        rest = address.substr(7);
    else
        return false;
    // The whole address is scanned: any space, control character (code up to 0x20) or DEL rejects
    // it.
    if (std::any_of(address.begin(), address.end(), [](char16_t c) { return c <= u' ' || c == 0x7F; }))
        return false;
    const std::u16string_view host = rest.substr(0, rest.find_first_of(u"/?#"));
    return !host.empty() && host.front() != u':'; // a port alone is no host
}

std::vector<uint8_t> encodeLinks(const LinkAddresses& links)
{
    std::string text;
    for (std::string_view key : kLinkKeys)
        if (const std::u16string* address = linkOf(links, key); !address->empty())
            text += std::string(key) + "=" + platform::utf16ToUtf8(*address) + "\n";
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::optional<LinkAddresses> decodeLinks(const std::vector<uint8_t>& bytes)
{
    const std::string text(bytes.begin(), bytes.end());
    // A NUL byte rejects the whole input; otherwise a result is always returned, possibly all
    // empty.
    if (text.find('\0') != std::string::npos)
        return std::nullopt;
    LinkAddresses links;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        // A last line without a newline ends at the text's end.
        start = end + 1;
        const size_t equals = line.find('=');
        // The split is at the first '=', so the address may itself contain '='.
        if (equals == std::string::npos)
            continue;
        std::u16string* address = linkOf(links, std::string_view(line).substr(0, equals));
        const std::u16string value = platform::utf8ToUtf16(line.substr(equals + 1));
        // A repeated key is overwritten by its later valid line.
        if (address && isLinkAddress(value))
            *address = value;
    }
    return links;
}
