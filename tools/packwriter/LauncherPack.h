#pragma once
// The images the launcher reads from its pack, and their sizes: what an
// operator's own skin must provide.

#include "skin/PackWriter.h"

#include <vector>

namespace packwriter {

// Throws SkinError naming the first image that the launcher cannot use: a missing
// or unknown identifier, a picture of the wrong size, a strip of the wrong shape.
void checkLauncherPack(const std::vector<skin::PackImage>& images);

} // namespace packwriter
