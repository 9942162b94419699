// Any bytes as a manifest: a set, false, or an engine error; never a crash.

#include "FuzzHost.h"
#include "engine/Error.h"
#include "engine/Manifest.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzHost host;
    auto set = makeFileSet();
    File self;
    try {
        if (parseManifest(std::string_view(reinterpret_cast<const char*>(data), size), set, self)) {
            for (const auto& f : set)
                if (!isSafeRelativePath(f.path))
                    __builtin_trap();
        }
    } catch (const LauncherError&) {
    }
    return 0;
}
