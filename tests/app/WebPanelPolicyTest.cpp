// The web panel's rules before and after its first complete page.

#include "app/WebPanelPolicy.h"

#include <gtest/gtest.h>

namespace {

TEST(WebPanelPolicy, BeforeTheFirstPageThePanelBrowsesItself)
{
    // A fresh policy has no page loaded. Navigation goes ahead with nothing to open elsewhere, and
    // new windows are allowed without a box.
    WebPanelPolicy policy;
    const auto navigation = policy.beforeNavigate(u"https://news.example/");
    EXPECT_FALSE(navigation.cancel);
    EXPECT_TRUE(navigation.openAddress.empty());
    const auto window = policy.newWindow();
    EXPECT_FALSE(window.cancel);
    EXPECT_FALSE(window.showNewWindowBox);
}

TEST(WebPanelPolicy, AFrameCompletingDoesNotCountAsThePage)
{
    WebPanelPolicy policy;
    // documentComplete returns whether the page now counts as loaded. A frame, passed as false,
    // leaves it unloaded, so navigation is still allowed.
    EXPECT_FALSE(policy.documentComplete(false));
    EXPECT_FALSE(policy.pageLoaded());
    EXPECT_FALSE(policy.beforeNavigate(u"https://news.example/frame").cancel);
    EXPECT_TRUE(policy.documentComplete(true));
    EXPECT_TRUE(policy.pageLoaded());
}

TEST(WebPanelPolicy, AfterTheFirstPageThePanelKeepsIt)
{
    WebPanelPolicy policy;
    policy.documentComplete(true);
    // Once the page is loaded, each navigation is cancelled, and its address is handed back in
    // openAddress for the caller to open outside the panel.
    const auto navigation = policy.beforeNavigate(u"https://news.example/story");
    EXPECT_TRUE(navigation.cancel);
    EXPECT_EQ(navigation.openAddress, u"https://news.example/story");
    const auto window = policy.newWindow();
    EXPECT_TRUE(window.cancel);
    EXPECT_TRUE(window.showNewWindowBox);
    // A later frame completing never resets it.
    policy.documentComplete(false);
    EXPECT_TRUE(policy.pageLoaded());
    EXPECT_TRUE(policy.beforeNavigate(u"https://news.example/other").cancel);
}

} // namespace
