#pragma once
// A host that swallows message boxes and turns the process exit into an exception,
// so that a fuzz input runs to its end quickly and quietly.

#include "platform/Host.h"

struct FuzzExit
{
    int code;
};

class FuzzHost : public platform::Host
{
public:
    FuzzHost() { platform::setHost(this); }
    void messageBox(std::u16string_view, std::u16string_view, platform::MessageIcon) override { }
    void showException(std::string_view) override { }
    [[noreturn]] void exitProcess(int code) override { throw FuzzExit{code}; }
};
