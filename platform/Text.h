#pragma once
// Conversions between UTF-8 and UTF-16 without length limits, for code that is not
// bound to the engine's fixed conversion buffers (tools, messages, tests).

#include <string>
#include <string_view>

namespace platform {

// Invalid sequences become U+FFFD.
std::u16string utf8ToUtf16(std::string_view text);
std::string utf16ToUtf8(std::u16string_view text);

} // namespace platform
