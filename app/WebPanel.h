#pragma once
// The web panel of the foreground window: an embedded browser behind a small
// interface, so that the window works the same with or without one. Without an
// embedded browser in the build the panel is a null object that never loads a
// page, so its events never fire.

#include <QRect>

#include <functional>
#include <memory>
#include <string>

class QWidget;

class WebPanel
{
public:
    // The three events of the panel, attached by the window.
    struct Events
    {
        // A document completed; the flag tells a whole page from one of its frames.
        std::function<void(bool readyStateComplete)> documentComplete;
        // A navigation to the address is about to start; set `cancel` to refuse it.
        std::function<void(const std::u16string& address, bool& cancel)> beforeNavigate;
        // A page asks for a new window; set `cancel` to refuse it.
        std::function<void(bool& cancel)> newWindow;
    };

    virtual ~WebPanel() = default;
    virtual void setEvents(Events events) = 0;
    virtual void setBounds(const QRect& bounds) = 0;
    virtual QRect bounds() const = 0;
    virtual void setVisible(bool visible) = 0;
    virtual bool isVisible() const = 0;
    // Puts the panel above the window's controls.
    virtual void bringToFront() = 0;
    // The address of the page the panel shows.
    virtual std::u16string locationUrl() const = 0;
    // Loads a page.
    virtual void navigate(const std::u16string& address) = 0;
};

// The panel the build provides, as a child window of `parentWindow`.
std::unique_ptr<WebPanel> createWebPanel(QWidget* parentWindow);
