#pragma once
// UTF-8 <-> UTF-16 conversion through process-wide buffers of 4096 units, used
// wherever a path crosses between the manifest, the wire and the file system.
// Results stay valid until the next call on the same thread; callers copy them.

#include <cstddef>
#include <string_view>

constexpr std::size_t kConversionBufferUnits = 4096;

// Longer results are cut to 4095 units and a "Too long" warning box is shown.
const char16_t* fromUtf8(std::string_view text);
// Longer results are cut to at most 4095 bytes of whole characters, with the same warning.
const char* toUtf8(std::u16string_view text);
