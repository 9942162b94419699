/*
 * Message boxes, exception display and process exit go through one replaceable host, held in an
 * atomic pointer that falls back to a console host writing to standard error. Each free function
 * looks up the current host on every call, so a host installed with setHost takes effect at once.
 * setHost returns the one it replaced, so a caller can restore it later.
 */
#include "platform/Host.h"

#include "platform/Text.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace platform {

namespace {

ConsoleHost consoleHost;
std::atomic<Host*> current{nullptr};

} // namespace

Host& host()
{
    Host* h = current.load();
    return h ? *h : consoleHost;
}

Host* setHost(Host* h)
{
    return current.exchange(h);
}

void messageBox(std::u16string_view text, std::u16string_view caption, MessageIcon icon)
{
    host().messageBox(text, caption, icon);
}

void showException(std::string_view message)
{
    host().showException(message);
}

void exitProcess(int code)
{
    host().exitProcess(code);
    std::_Exit(code); // a host that returns has broken its promise
}

// Formats "Assertion failed: expr, file src, line n", shows it in an error box, then ends the
// process with code 3.
void assertionStop(std::string_view expression, std::string_view source, int line)
{
    const std::string text = "Assertion failed: " + std::string(expression) + ", file " + std::string(source)
        + ", line " + std::to_string(line);
    messageBox(utf8ToUtf16(text), u"Assertion failed", MessageIcon::Error);
    exitProcess(3);
}

void ConsoleHost::messageBox(std::u16string_view text, std::u16string_view caption, MessageIcon)
{
    const std::string line = utf16ToUtf8(caption) + ": " + utf16ToUtf8(text) + "\n";
    std::fputs(line.c_str(), stderr);
}

void ConsoleHost::showException(std::string_view message)
{
    const std::string line = "Error: " + std::string(message) + "\n";
    std::fputs(line.c_str(), stderr);
}

// Standard error is flushed first, because std::_Exit runs no clean-up and need not flush streams.
void ConsoleHost::exitProcess(int code)
{
    std::fflush(stderr);
    std::_Exit(code);
}

} // namespace platform
