#pragma once
// Records the host calls the code under test makes. exitProcess throws
// ProcessExit so that a test can see the code and go on.

#include "platform/Host.h"

#include <mutex>
#include <string>
#include <vector>

struct ProcessExit
{
    int code;
};

struct RecordedBox
{
    std::u16string text;
    std::u16string caption;
    platform::MessageIcon icon;
};

class TestHost : public platform::Host
{
public:
    TestHost();
    ~TestHost() override;

    void messageBox(std::u16string_view text, std::u16string_view caption, platform::MessageIcon icon) override;
    void showException(std::string_view message) override;
    [[noreturn]] void exitProcess(int code) override;

    std::vector<RecordedBox> boxes() const;
    std::vector<std::string> exceptions() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<RecordedBox> boxes_;
    std::vector<std::string> exceptions_;
    platform::Host* previous_;
};
