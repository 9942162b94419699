// The web panel of a build without an embedded browser.

#include "app/WebPanel.h"

namespace {

// Holds bounds, visibility and events only for its own getters to return; it shows nothing, so
// navigate and bringToFront do nothing and locationUrl is always empty.
class NullWebPanel : public WebPanel
{
public:
    void setEvents(Events events) override { events_ = std::move(events); }
    void setBounds(const QRect& bounds) override { bounds_ = bounds; }
    QRect bounds() const override { return bounds_; }
    void setVisible(bool visible) override { visible_ = visible; }
    bool isVisible() const override { return visible_; }
    void bringToFront() override { }
    std::u16string locationUrl() const override { return {}; }
    void navigate(const std::u16string&) override { }

private:
    // Only stored, so no page or navigation event ever reaches the window.
    Events events_;
    QRect bounds_;
    bool visible_ = false;
};

} // namespace

std::unique_ptr<WebPanel> createWebPanel(QWidget*)
{
    return std::make_unique<NullWebPanel>();
}
