/*
 * Installs itself as the platform host on construction and puts the previous host back on
 * destruction, so hosts nest. Message boxes and exception texts are appended under a mutex, and
 * the getters return copies taken under the same lock, so a test can read them while other threads
 * still record.
 */
#include "support/TestHost.h"

TestHost::TestHost() : previous_(platform::setHost(this)) { }

TestHost::~TestHost()
{
    platform::setHost(previous_);
}

void TestHost::messageBox(std::u16string_view text, std::u16string_view caption, platform::MessageIcon icon)
{
    std::lock_guard lock(mutex_);
    boxes_.push_back({std::u16string(text), std::u16string(caption), icon});
}

void TestHost::showException(std::string_view message)
{
    std::lock_guard lock(mutex_);
    exceptions_.emplace_back(message);
}

void TestHost::exitProcess(int code)
{
    throw ProcessExit{code};
}

std::vector<RecordedBox> TestHost::boxes() const
{
    std::lock_guard lock(mutex_);
    return boxes_;
}

std::vector<std::string> TestHost::exceptions() const
{
    std::lock_guard lock(mutex_);
    return exceptions_;
}

void TestHost::clear()
{
    std::lock_guard lock(mutex_);
    boxes_.clear();
    exceptions_.clear();
}
