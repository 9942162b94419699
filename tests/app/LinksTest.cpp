// The link buttons' addresses open in the default browser, and nothing else does.

#include "app/Links.h"

#include <gtest/gtest.h>

#include <vector>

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
        opened.clear();
        openWebAddress(c.address);
        EXPECT_EQ(opened.size(), c.opened ? 1u : 0u) << std::string(c.address.begin(), c.address.end());
    }
    setAddressOpener(previous);
}

TEST(Links, TheButtonsPagesHaveTheirFixedPaths)
{
    EXPECT_TRUE(links::signUp.ends_with(u"/en/sign-up"));
    EXPECT_TRUE(links::signIn.ends_with(u"/en/sign-in"));
    EXPECT_TRUE(links::chatInvitation.find(u"/invite/") != std::u16string_view::npos);
    for (std::u16string_view address : {std::u16string_view(links::signUp), std::u16string_view(links::signIn),
             links::chatInvitation, links::website}) {
        EXPECT_TRUE(isWebAddress(address));
    }
    EXPECT_TRUE(links::forum.empty());
    EXPECT_TRUE(links::facebook.empty());
}

} // namespace
