// The web panel's events: the panel loads pages itself until its first page is
// complete, and keeps that page afterwards.

#include "app/Links.h"
#include "app/MainWnd.h"

#include "platform/Host.h"

void TMainForm::WebDocumentComplete(bool readyStateComplete)
{
    if (!webPolicy.documentComplete(readyStateComplete)) {
        return;
    }
    browser->setVisible(true);
    Panel1->lower();
    browser->bringToFront();
    update();
}

void TMainForm::WebBeforeNavigate2(const std::u16string& address, bool& cancel)
{
    const auto decision = webPolicy.beforeNavigate(address);
    if (!decision.cancel) {
        return;
    }
    cancel = true;
    openWebAddress(decision.openAddress);
}

void TMainForm::WebNewWindow2(bool& cancel)
{
    const auto decision = webPolicy.newWindow();
    if (!decision.cancel) {
        return;
    }
    cancel = true;
    platform::messageBox(browser->locationUrl(), u"NewWindow2", platform::MessageIcon::Information);
}
