/*
 * Checks a list of pack images against the fixed table of pictures the launcher reads, by
 * identifier and pixel size. checkLauncherPack first walks the given images. It rejects any
 * identifier outside the table and passes each known one to checkSize, with the header that
 * pngDatastreamLength reads from its PNG data. It then walks the table and rejects the first entry
 * that no image carries. Each failure throws SkinError naming one image, so only the first problem
 * is reported.
 */
#include "LauncherPack.h"

#include "skin/PngStream.h"
#include "skin/SkinError.h"

#include <algorithm>
#include <array>
#include <string>

namespace packwriter {

namespace {

// One picture the launcher reads: its identifier, a description used only in messages, and the
// size of one frame.
struct Expected
{
    int32_t id;
    const char* what;
    uint32_t width;
    uint32_t height;
    uint32_t frames; // above 1: a strip of frames of width x height, one under the other
};

// The window background and the Full check and Start pictures of both languages
// (the stored form's FullCheckBtn is 154 x 26, StartBtn 142 x 141).
constexpr uint32_t kStartFrames = 48;
// The table's order decides which missing image is reported first.
constexpr std::array<Expected, 13> kLauncherPack = {{
    {-1, "the window background", 1100, 830, 1},
    {50, "Full check, disabled", 154, 26, 1},
    {51, "Full check, normal", 154, 26, 1},
    {52, "Full check, mouse over", 154, 26, 1},
    {53, "Start, disabled", 142, 141, 1},
    {54, "Start, normal", 142, 141, kStartFrames},
    {55, "Start, mouse over", 142, 141, kStartFrames},
    {150, "Full check, disabled, second language", 154, 26, 1},
    {151, "Full check, normal, second language", 154, 26, 1},
    {152, "Full check, mouse over, second language", 154, 26, 1},
    {153, "Start, disabled, second language", 142, 141, 1},
    {154, "Start, normal, second language", 142, 141, kStartFrames},
    {155, "Start, mouse over, second language", 142, 141, kStartFrames},
}};

std::string sizeText(uint32_t width, uint32_t height)
{
    return std::to_string(width) + " x " + std::to_string(height);
}

void checkSize(const Expected& e, const skin::PngHeader& h)
{
    const std::string name = "image " + std::to_string(e.id) + " (" + e.what + ")";
    if (e.frames == 1) {
        if (h.width != e.width || h.height != e.height)
            throw SkinError(name + " must be " + sizeText(e.width, e.height) + ", not " + sizeText(h.width, h.height));
        return;
    }
    // For the Start strips, 48 frames of 142 x 141 give the full size 142 x 6768 shown in both
    // messages.
    const std::string strip = "a strip of " + std::to_string(e.frames) + " frames of " + sizeText(e.width, e.height)
        + " one under the other (" + sizeText(e.width, e.height * e.frames) + ")";
    // A height that is not a whole number of frames is refused first. For 142 x 6700, 6700 % 141 =
    // 73, so it fails here. A size of 142 x 6627 passes here and fails below as holding 47 frames.
    if (h.width != e.width || h.height % e.height != 0)
        throw SkinError(
            name + " must be " + strip + "; " + sizeText(h.width, h.height) + " is no strip of such frames");
    if (h.height != e.height * e.frames)
        throw SkinError(name + " must be " + strip + "; it holds " + std::to_string(h.height / e.height) + " frames");
}

} // namespace

void checkLauncherPack(const std::vector<skin::PackImage>& images)
{
    for (const skin::PackImage& image : images) {
        const auto known = std::find_if(
            kLauncherPack.begin(), kLauncherPack.end(), [&](const Expected& e) { return e.id == image.id; });
        if (known == kLauncherPack.end())
            throw SkinError("image " + std::to_string(image.id) + " is not one the launcher reads");
        skin::PngHeader header;
        skin::pngDatastreamLength(image.png, &header);
        checkSize(*known, header);
    }
    // Presence is checked only after every given image has passed, so an unknown identifier or a
    // wrong size is reported before a missing image.
    for (const Expected& e : kLauncherPack)
        if (std::none_of(images.begin(), images.end(), [&](const skin::PackImage& i) { return i.id == e.id; }))
            throw SkinError("the launcher's pack needs image " + std::to_string(e.id) + " (" + e.what + ")");
}

} // namespace packwriter
