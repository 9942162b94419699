#include "ConsoleUi.h"

#include "engine/DownloaderThread.h"

#include "platform/Text.h"

#include <algorithm>

namespace {

using Clock = std::chrono::steady_clock;

double secondsBetween(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

// The pattern must take a double and then a string; results longer than the 64-byte buffer are cut
// short by snprintf.
std::string format(const char* pattern, double value, const char* unit)
{
    char text[64];
    std::snprintf(text, sizeof text, pattern, value, unit);
    return text;
}

} // namespace

// Decimal units throughout: 999 stays "999 B", 1500 gives "1.5 kB", 2500000 gives "2.5 MB".
std::string humanBytes(double bytes)
{
    if (bytes < 1000)
        return format("%.0f %s", bytes, "B");
    if (bytes < 1e6)
        return format("%.1f %s", bytes / 1e3, "kB");
    if (bytes < 1e9)
        return format("%.1f %s", bytes / 1e6, "MB");
    return format("%.2f %s", bytes / 1e9, "GB");
}

std::string humanDuration(double seconds)
{
    // NaN, negative values and anything over 100 hours show as unknown; the negated comparison
    // catches NaN, which fails every comparison.
    if (!(seconds >= 0) || seconds > 360000)
        return "--:--";
    // Rounds to the nearest second: 59.6 becomes 60 and prints "1:00", while 3725 prints
    // "1:02:05".
    const auto whole = static_cast<long>(seconds + 0.5);
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

Console::Console(bool terminal) : terminal_(terminal) { }

void Console::clearBarLocked()
{
    if (barShown_) {
        // A carriage return and the erase-to-end-of-line escape wipe the progress line, so the
        // next text starts at column 0.
        std::fputs("\r\033[K", stdout);
        barShown_ = false;
    }
}

void Console::clearBar()
{
    std::lock_guard lock(mutex_);
    clearBarLocked();
    std::fflush(stdout);
}

void Console::printLine(const std::string& line)
{
    std::lock_guard lock(mutex_);
    clearBarLocked();
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

void Console::printError(const std::string& line)
{
    std::lock_guard lock(mutex_);
    clearBarLocked();
    // stdout is flushed before writing to stderr, so the erased bar and any pending output appear
    // ahead of the error on a shared terminal.
    std::fflush(stdout);
    std::fputs((line + "\n").c_str(), stderr);
    std::fflush(stderr);
}

void Console::checking(int64_t checked, int64_t total)
{
    std::lock_guard lock(mutex_);
    // The highest position: the bar's maximum changes to the bytes to download
    // before the status leaves "Checking".
    filesChecked_ = std::max(filesChecked_, checked);
    // Leaving the download phase means the next receiving call starts a fresh set of speed
    // samples.
    downloading_ = false;
    position_ = checked;
    max_ = total;
    // At 0 the bar's maximum may still be the previous phase's.
    if (checked > 0)
        drawLocked(checked == total);
}

void Console::receiving(int64_t received, int64_t total)
{
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    // Samples from an earlier download phase would skew the speed, so they are dropped when
    // receiving starts again after checking.
    if (!downloading_)
        samples_.clear();
    downloading_ = true;
    bytesReceived_ = received;
    position_ = received;
    max_ = total;
    samples_.emplace_back(now, received);
    // Keeps about the last five seconds but never fewer than two samples, so a speed can still be
    // computed after a long stall.
    while (samples_.size() > 2 && secondsBetween(samples_.front().first, now) > 5.0)
        samples_.pop_front();
    // The final chunk ignores the rate limit so the bar is drawn at 100%.
    drawLocked(received == total);
}

void Console::fetched(const std::string& path, int64_t size, bool digestMatches)
{
    std::lock_guard lock(mutex_);
    ++filesFetched_;
    bytesWritten_ += size;
    // On a terminal the progress line takes the place of per-file lines; only a pipe gets one line
    // per file.
    if (terminal_)
        return;
    std::fprintf(stdout, "fetched %s (%lld bytes%s)\n", path.c_str(), static_cast<long long>(size),
        digestMatches ? "" : ", digest mismatch");
    std::fflush(stdout);
}

double Console::speedLocked(Clock::time_point now)
{
    if (samples_.size() < 2)
        return 0.0;
    const double seconds = secondsBetween(samples_.front().first, now);
    // Speed is the bytes between the oldest and newest sample over the time since the oldest: 5 MB
    // over 2 s gives 2.5 MB/s. Spans under 0.2 s give 0.
    return seconds > 0.2 ? double(samples_.back().second - samples_.front().second) / seconds : 0.0;
}

void Console::drawLocked(bool force)
{
    const auto now = Clock::now();
    // A terminal redraw costs more than a chunk: ten frames a second are enough.
    if (!terminal_ || (!force && now - lastDraw_ < std::chrono::milliseconds(100)))
        return;
    lastDraw_ = now;
    constexpr int width = 24;
    // Position 30 of 120 gives 0.25, so six of the 24 cells are filled and 25% is shown; a zero
    // maximum shows an empty bar.
    const double fraction = max_ > 0 ? std::min(1.0, double(position_) / double(max_)) : 0.0;
    const auto filled = static_cast<size_t>(fraction * width);
    const std::string bar = std::string(filled, '#') + std::string(width - filled, '.');
    std::string figures;
    if (downloading_) {
        const double speed = speedLocked(now);
        // Time left is the remaining bytes divided by the current speed; with no speed, -1 makes
        // humanDuration print --:--.
        figures = humanBytes(double(position_)) + " of " + humanBytes(double(max_)) + "  "
            + (speed > 0 ? humanBytes(speed) + "/s" : std::string("--- B/s")) + "  ETA "
            + humanDuration(speed > 0 ? double(max_ - position_) / speed : -1);
    } else
        figures = "checked " + std::to_string(position_) + " of " + std::to_string(max_) + " files";
    std::fprintf(stdout, "\r\033[K[%s] %3d%%  %s", bar.c_str(), static_cast<int>(fraction * 100), figures.c_str());
    std::fflush(stdout);
    barShown_ = true;
}

void Console::printSummary()
{
    std::lock_guard lock(mutex_);
    clearBarLocked();
    // The average covers the whole run since the Console was built, not just the download phase.
    const double seconds = secondsBetween(start_, Clock::now());
    std::fprintf(stdout, "%lld files checked, %lld fetched; %lld bytes received, %lld bytes written in %.2f s (%s/s)\n",
        static_cast<long long>(filesChecked_), static_cast<long long>(filesFetched_),
        static_cast<long long>(bytesReceived_), static_cast<long long>(bytesWritten_), seconds,
        humanBytes(seconds > 0 ? double(bytesReceived_) / seconds : 0.0).c_str());
    std::fflush(stdout);
}

void ConsoleStatusLabel::SetCaption(std::u16string_view caption)
{
    std::string text = platform::utf16ToUtf8(caption);
    // A status with a path ("Downloading data\a.pak") shows the last file of a
    // received chunk only: the progress line and the "fetched" lines tell more.
    if (!text.empty() && text != caption_ && Tag() >= 0)
        console_.printLine(text);
    // The caption is stored even when not printed, so the next comparison and caption() see the
    // latest text.
    caption_ = std::move(text);
}

void ConsoleTextLabel::SetCaption(std::u16string_view caption)
{
    text = platform::utf16ToUtf8(caption);
}

void ConsoleBar::SetPosition(int64_t position)
{
    position_ = position;
    report();
}

void ConsoleBar::SetMax(int64_t max)
{
    max_ = max;
    report();
}

void ConsoleBar::report() const
{
    // The file bar is built without a console and reports nothing.
    if (!console_)
        return;
    const int tag = status_->Tag();
    // Any status other than checking or the negated downloading tag leaves the bar's changes
    // unreported.
    if (tag == textChecking)
        console_->checking(position_, max_);
    else if (tag == -textDownloading)
        console_->receiving(position_, max_);
}
