#pragma once
// The rules of the web panel, apart from any browser: the panel stays hidden and
// loads pages itself until its first page has completely loaded; from then on it
// keeps that page, sends every further navigation to the default browser and
// refuses new windows. Qt-free, so that the rules are the same with or without an
// embedded browser.

#include <string>

class WebPanelPolicy
{
public:
    // What the panel is to do about one event.
    struct Decision
    {
        bool cancel = false;        // refuse the navigation or the new window
        std::u16string openAddress; // open this address in the default browser
        bool showNewWindowBox = false;
    };

    bool pageLoaded() const { return pageLoaded_; }

    // A document finished loading; `readyStateComplete` tells a whole page from one
    // of its frames. Returns true when the panel is to be shown now.
    bool documentComplete(bool readyStateComplete);
    // The panel is about to navigate to `address`.
    Decision beforeNavigate(std::u16string_view address) const;
    // A page asks for a new window.
    Decision newWindow() const;

private:
    bool pageLoaded_ = false;
};
