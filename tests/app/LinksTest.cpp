// The link buttons' addresses open in the default browser, and nothing else does.

#include "app/Links.h"
#include "platform/Resources.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace fs = std::filesystem;

namespace {

TEST(Links, OnlyWebAddressesAreOpened)
{
    struct Case
    {
        std::u16string_view address;
        bool opened;
    };
    const std::array cases = {
        Case{u"https://account.brindleway.example/en/sign-up", true},
        Case{u"HTTP://www.brindleway.example/", true},
        Case{u"", false},
        Case{u"file:///etc/passwd", false},
        Case{u"javascript:alert(1)", false},
        Case{u"/usr/bin/xterm", false},
        Case{u"ftp://files.example/", false},
        Case{u"https://", false},
    };
    std::vector<std::u16string> opened;
    const AddressOpener previous = setAddressOpener([&](const std::u16string& a) { opened.push_back(a); });
    for (const Case& c : cases) {
        // Cleared for each case, so the size check counts only the calls made for this address.
        opened.clear();
        openWebAddress(c.address);
        // The address is narrowed one char16_t at a time, only to label a failure. That is
        // readable for the ASCII cases here.
        EXPECT_EQ(opened.size(), c.opened ? 1u : 0u) << std::string(c.address.begin(), c.address.end());
    }
    setAddressOpener(previous);
}

TEST(Links, PlaceholdersAreExampleAddressesWithTheButtonsPaths)
{
    const LinkAddresses& p = links::placeholders;
    EXPECT_TRUE(p.signUp.ends_with(u"/en/sign-up"));
    EXPECT_TRUE(p.signIn.ends_with(u"/en/sign-in"));
    EXPECT_TRUE(p.chat.find(u"/invite/") != std::u16string::npos);
    for (const std::u16string& address : {p.website, p.signUp, p.signIn, p.chat}) {
        EXPECT_TRUE(isWebAddress(address));
        EXPECT_TRUE(isLinkAddress(address));
        // Only the reserved example names: a launcher nobody configured opens no real site.
        const auto host = address.substr(8, address.find(u'/', 8) - 8);
        EXPECT_TRUE(host.ends_with(u".example")) << std::string(host.begin(), host.end());
    }
    // These two buttons have no placeholder. The last MainWindowTest case shows that they open
    // nothing.
    EXPECT_TRUE(links::forum.empty());
    EXPECT_TRUE(links::facebook.empty());
}

TEST(Links, TheLaunchersOwnResourceReplacesThePlaceholders)
{
    TempDir dir;
    // Each call rewrites the same "launcher" file with a fresh archive. It holds the links
    // resource only when text is given, and the file becomes the resources' source, so
    // linkAddresses() reads what the latest call wrote.
    const auto useArchive = [&](std::optional<std::string> linksText) {
        const fs::path file = dir.write("launcher", "program");
        platform::ResourceArchive archive;
        if (linksText)
            archive.put({platform::ResourceType::RcData, std::u16string(kLinksResourceName),
                std::vector<uint8_t>(linksText->begin(), linksText->end())});
        archive.writeTo(file);
        platform::Resources::setSource(file);
    };
    useArchive(std::nullopt);
    EXPECT_EQ(linkAddresses().website, links::placeholders.website);

    // Set addresses are used; a line that is not a web address is left out and
    // its button, like every unset one, opens nothing.
    useArchive("website=https://game.example.org/\nchat=javascript:alert(1)\nsign-in=HTTPS://id.example.org/in\n"
               "unknown=https://x.example.org/\n");
    // Once the resource exists, the placeholders are not mixed back in. sign-up is absent and chat
    // is refused, so both are empty. The unknown key is ignored, and an upper-case scheme is
    // accepted.
    const LinkAddresses set = linkAddresses();
    EXPECT_EQ(set.website, u"https://game.example.org/");
    EXPECT_EQ(set.signIn, u"HTTPS://id.example.org/in");
    EXPECT_EQ(set.signUp, u"");
    EXPECT_EQ(set.chat, u"");
    // An empty source points the resources away from this test's temporary file before the next
    // test runs.
    platform::Resources::setSource({});
}

TEST(Links, ResourceTextRoundTripsAndRefusesWhatIsNoLinkAddress)
{
    LinkAddresses links;
    links.website = u"https://www.example.org/";
    links.chat = u"http://chat.example.org/invite/abc?x=1";
    // decodeLinks returns something testable for presence, so ASSERT_TRUE guards the dereferences
    // below.
    const auto decoded = decodeLinks(encodeLinks(links));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->website, links.website);
    EXPECT_EQ(decoded->chat, links.chat);
    EXPECT_EQ(decoded->signUp, u"");

    // The refused forms are: a scheme other than http(s), no host, an empty host before a path, a
    // space in the host, a port with no host, no scheme at all, and a file address.
    for (std::u16string_view bad : {u"ftp://example.org/", u"https://", u"https:///path", u"https://exa mple.org/",
             u"https://:80/", u"example.org", u"file:///etc/passwd"})
        EXPECT_FALSE(isLinkAddress(bad)) << std::string(bad.begin(), bad.end());
    // A host with no path is enough, and so is a numeric host with a port.
    EXPECT_TRUE(isLinkAddress(u"https://example.org"));
    EXPECT_TRUE(isLinkAddress(u"http://127.0.0.1:8080/page"));
}

} // namespace
