// Any bytes as the settings resource: decoded settings or a refusal; never a read
// past the buffer. What decodes encodes back to an equal record.

#include "engine/Settings.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> bytes(data, data + size);
    const auto s = decodeSettings(bytes);
    if (s) {
        const auto again = decodeSettings(encodeSettings(*s));
        if (!again || again->updateUrl != s->updateUrl || again->clientPath != s->clientPath
            || again->noShortcut != s->noShortcut || again->reservedFlag != s->reservedFlag)
            __builtin_trap();
    }
    return 0;
}
