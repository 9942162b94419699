#include "ConsoleUi.h"

#include "platform/Text.h"

#include <array>

Console::Console(bool progressBar)
    : progressBar_(progressBar)
{
}

void Console::clearBar()
{
    if (barShown_) {
        std::fputs("\r\033[K", stdout);
        barShown_ = false;
    }
}

void Console::printLine(const std::string& line)
{
    std::lock_guard lock(mutex_);
    clearBar();
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

void Console::printError(const std::string& line)
{
    std::lock_guard lock(mutex_);
    clearBar();
    std::fflush(stdout);
    std::fputs((line + "\n").c_str(), stderr);
    std::fflush(stderr);
}

void Console::setProgress(int64_t position, int64_t max, const std::string& size, const std::string& speed)
{
    std::lock_guard lock(mutex_);
    position_ = position;
    max_ = max;
    size_ = size;
    speed_ = speed;
    const auto now = std::chrono::steady_clock::now();
    // A terminal redraw costs more than a chunk: ten frames a second are enough.
    if (progressBar_ && (now - lastDraw_ > std::chrono::milliseconds(100) || position == max)) {
        lastDraw_ = now;
        drawBar();
    }
}

void Console::drawBar()
{
    constexpr int width = 30;
    const double fraction = max_ > 0 ? std::min(1.0, double(position_) / double(max_)) : 0.0;
    const int filled = static_cast<int>(fraction * width);
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(width - filled), '.');
    std::fprintf(stdout, "\r\033[K[%s] %s  %s", bar.c_str(), size_.c_str(), speed_.c_str());
    std::fflush(stdout);
    barShown_ = true;
}

void ConsoleStatusLabel::SetCaption(std::u16string_view caption)
{
    std::string text = platform::utf16ToUtf8(caption);
    if (!text.empty() && text != caption_)
        console_.printLine(text);
    caption_ = std::move(text);
}

void ConsoleTextLabel::SetCaption(std::u16string_view caption)
{
    text = platform::utf16ToUtf8(caption);
}

void ConsoleBar::SetPosition(int64_t position)
{
    position_ = position;
    if (console_)
        console_->setProgress(position_, max_, size_->text, speed_->text);
}

std::u16string EnglishTexts::Strings(int index) const
{
    static const std::array<const char16_t*, 18> texts = {
        u"",
        u"Checking files, please wait...",
        u"Checking ",
        u"Could not update files",
        u"Downloading ",
        u"Extracting ",
        u"Download complete, You may start the game",
        u"All files are up to date, You may start the game",
        u"Downloading updates list",
        u"Update Failed",
        u"Loading...",
        u"File Progress",
        u"Total Progress",
        u"Login",
        u"Password",
        u"Remember me",
        u"FILE IN USE!\n\nYour game is running or file is being used by a different application. Please close the "
        u"game first and try again!",
        u"Path is case-sensitive - try to correct it.",
    };
    return index >= 0 && index < int(texts.size()) ? texts[size_t(index)] : u"";
}

LoopMainThread::LoopMainThread()
    : owner_(std::this_thread::get_id())
    , previous_(setMainThread(this))
{
}

LoopMainThread::~LoopMainThread()
{
    setMainThread(previous_);
}

void LoopMainThread::synchronize(const std::function<void()>& call)
{
    if (std::this_thread::get_id() == owner_)
        return call();
    auto done = std::make_shared<bool>(false);
    std::unique_lock lock(mutex_);
    calls_.push_back(Call{[&call] { call(); }, done});
    wake_.notify_all();
    finished_.wait(lock, [&] { return *done; });
}

void LoopMainThread::queue(std::function<void()> call)
{
    if (std::this_thread::get_id() == owner_)
        return call();
    std::lock_guard lock(mutex_);
    calls_.push_back(Call{std::move(call), nullptr});
    wake_.notify_all();
}

void LoopMainThread::runUntil(const std::function<bool()>& done)
{
    std::unique_lock lock(mutex_);
    for (;;) {
        while (!calls_.empty()) {
            Call call = std::move(calls_.front());
            calls_.pop_front();
            lock.unlock();
            call.run();
            lock.lock();
            if (call.done) {
                *call.done = true;
                finished_.notify_all();
            }
        }
        lock.unlock();
        const bool ended = done();
        lock.lock();
        if (ended && calls_.empty())
            return;
        wake_.wait_for(lock, std::chrono::milliseconds(20), [&] { return !calls_.empty(); });
    }
}
