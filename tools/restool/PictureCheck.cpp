/*
 * Checks whether new resource bytes would replace a PNG picture with one of another size.
 * pictureHeader reads the header through skin::pngDatastreamLength and turns a SkinError into no
 * header. pictureReplacementError objects only when the old bytes are a PNG and the new ones
 * either are not a PNG or differ in width or height.
 */
#include "PictureCheck.h"

#include "skin/PngStream.h"
#include "skin/SkinError.h"

#include <optional>

namespace {

std::optional<skin::PngHeader> pictureHeader(const std::vector<uint8_t>& bytes)
{
    try {
        skin::PngHeader header;
        skin::pngDatastreamLength(bytes, &header);
        return header;
    } catch (const SkinError&) {
        return std::nullopt;
    }
}

std::string sizeText(const skin::PngHeader& h)
{
    return std::to_string(h.width) + " x " + std::to_string(h.height);
}

} // namespace

std::string pictureReplacementError(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after)
{
    const auto old = pictureHeader(before);
    // Old data that is not a PNG sets no rule, so any replacement passes.
    if (!old)
        return {};
    const auto next = pictureHeader(after);
    if (!next)
        return "the resource holds a PNG picture and the new bytes are none";
    // Both sides must match: 100 x 40 over 100 x 41 is refused.
    if (next->width != old->width || next->height != old->height)
        return "the picture is " + sizeText(*next) + ", the one it replaces " + sizeText(*old)
            + " (the size its control shows)";
    return {};
}
