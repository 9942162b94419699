/*
 * Converts between UTF-8 and UTF-16 through ICU, one call each, with output buffers sized for the
 * worst case; an ICU error gives an empty string.
 */
#include "platform/Text.h"

#include <unicode/ustring.h>

namespace platform {

std::u16string utf8ToUtf16(std::string_view text)
{
    // n UTF-8 bytes never yield more than n UTF-16 units; the extra unit leaves room for a
    // terminator.
    std::u16string out(text.size() + 1, u'\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, text.data(),
        static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    out.resize(U_SUCCESS(status) ? static_cast<size_t>(length) : 0);
    return out;
}

std::string utf16ToUtf8(std::u16string_view text)
{
    // One UTF-16 unit yields at most 3 UTF-8 bytes; a surrogate pair yields 4 bytes for 2 units.
    std::string out(text.size() * 3 + 1, '\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, text.data(),
        static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    out.resize(U_SUCCESS(status) ? static_cast<size_t>(length) : 0);
    return out;
}

} // namespace platform
