#pragma once
// The few calls into the host program that every layer may make: message boxes,
// the standard error display, ending the process and the assertion stop. The Qt
// application, the command-line runner and the tests each install their own host.

#include <string>
#include <string_view>

namespace platform {

enum class MessageIcon
{
    Error,
    Warning,
    Information,
    None, // a plain box without an icon
};

class Host
{
public:
    virtual ~Host() = default;
    // A message box owned by no window; returns when the user has closed it.
    virtual void messageBox(std::u16string_view text, std::u16string_view caption, MessageIcon icon) = 0;
    // The application's standard error display for an exception's message.
    virtual void showException(std::string_view message) = 0;
    // Ends the process at once with `code`, without any clean-up.
    [[noreturn]] virtual void exitProcess(int code) = 0;
};

// The host in use; a console host (standard error, std::_Exit) until one is set.
Host& host();
// Installs `h` (not owned); nullptr restores the console host. Returns the previous one.
Host* setHost(Host* h);

void messageBox(std::u16string_view text, std::u16string_view caption, MessageIcon icon);
void showException(std::string_view message);
[[noreturn]] void exitProcess(int code);

// Stops the program with an assertion message naming the expression, source and line.
[[noreturn]] void assertionStop(std::string_view expression, std::string_view source, int line);

// The console host: prints boxes as "caption: text" on standard error.
class ConsoleHost : public Host
{
public:
    void messageBox(std::u16string_view text, std::u16string_view caption, MessageIcon icon) override;
    void showException(std::string_view message) override;
    [[noreturn]] void exitProcess(int code) override;
};

} // namespace platform
