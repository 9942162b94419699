/*
 * Turns each panel event into a Decision from one flag, which only a complete page sets and
 * nothing clears.
 */
#include "app/WebPanelPolicy.h"

bool WebPanelPolicy::documentComplete(bool readyStateComplete)
{
    if (!readyStateComplete) {
        return false; // a frame of the page, not the page itself
    }
    pageLoaded_ = true;
    return true;
}

WebPanelPolicy::Decision WebPanelPolicy::beforeNavigate(std::u16string_view address) const
{
    // Until then the default Decision refuses nothing and opens nothing.
    if (!pageLoaded_) {
        return {};
    }
    Decision decision;
    decision.cancel = true;
    decision.openAddress = std::u16string(address);
    return decision;
}

WebPanelPolicy::Decision WebPanelPolicy::newWindow() const
{
    if (!pageLoaded_) {
        return {};
    }
    Decision decision;
    decision.cancel = true;
    decision.showNewWindowBox = true;
    return decision;
}
