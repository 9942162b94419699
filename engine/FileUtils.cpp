#include "engine/FileUtils.h"

#include "platform/Host.h"

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <array>

namespace {

// One buffer each per thread: the engine converts on the update thread only, and
// a checker or test thread never sees another thread's result change under it.
thread_local std::array<char16_t, kConversionBufferUnits> wideBuffer;
thread_local std::array<char, kConversionBufferUnits> narrowBuffer;

void warnTooLong(std::u16string_view text)
{
    std::u16string message = u"Too long: \"";
    message += text;
    message += u"\"";
    platform::messageBox(message, u"Warning", platform::MessageIcon::Warning);
}

} // namespace

const char16_t* fromUtf8(std::string_view text)
{
    const size_t limit = kConversionBufferUnits - 1;
    size_t units = 0;
    bool tooLong = false;
    for (size_t i = 0; i < text.size();) {
        UChar32 c;
        U8_NEXT_OR_FFFD(reinterpret_cast<const uint8_t*>(text.data()), i, text.size(), c);
        const size_t width = U16_LENGTH(c);
        if (units + width > limit) {
            // The text needs the whole buffer or more: keep what fits and warn.
            if (units < limit)
                wideBuffer[units++] = static_cast<char16_t>(U16_LEAD(c));
            tooLong = true;
            break;
        }
        if (width == 1) {
            wideBuffer[units++] = static_cast<char16_t>(c);
        } else {
            wideBuffer[units++] = U16_LEAD(c);
            wideBuffer[units++] = U16_TRAIL(c);
        }
    }
    // Exactly 4095 units plus the terminator fill the buffer; that counts as too long.
    if (units == limit)
        tooLong = true;
    wideBuffer[units] = u'\0';
    if (tooLong)
        warnTooLong(std::u16string_view(wideBuffer.data(), units));
    return wideBuffer.data();
}

const char* toUtf8(std::u16string_view text)
{
    const size_t limit = kConversionBufferUnits - 1;
    size_t bytes = 0;
    size_t kept = 0; // units of `text` converted
    bool tooLong = false;
    for (size_t i = 0; i < text.size(); kept = i) {
        UChar32 c;
        U16_NEXT_OR_FFFD(text.data(), i, text.size(), c);
        const size_t width = U8_LENGTH(c);
        if (bytes + width > limit) {
            tooLong = true; // whole characters only
            break;
        }
        U8_APPEND_UNSAFE(reinterpret_cast<uint8_t*>(narrowBuffer.data()), bytes, c);
    }
    if (bytes >= limit) {
        bytes = limit;
        tooLong = true;
    }
    narrowBuffer[bytes] = '\0';
    // The warning shows the text that is returned, as fromUtf8's does.
    if (tooLong)
        warnTooLong(text.substr(0, kept));
    return narrowBuffer.data();
}
