/*
 * Renders an errno value as a decimal caption or as the system's message text.
 */
#include "engine/SystemError.h"

#include "platform/Text.h"

#include <cstring>

std::u16string errorCaption(int error)
{
    return platform::utf8ToUtf16(std::to_string(error));
}

std::string systemErrorText(int error)
{
    return std::strerror(error);
}
