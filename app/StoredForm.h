#pragma once
// The stored description of the main window: the form's own properties and its 21
// controls in stored order, with their places, sizes, tags, fonts, colours and
// visibility. The pictures stored with the form are RCDATA resources named
// "<control>.<property>" (for instance "CloseBtn.OverPict"), each a PNG file.

#include <QColor>
#include <QRect>

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

enum class ControlClass
{
    Image,       // TImage
    ProgressBar, // TALProgressBar
    ImageButton, // TImgBtn
    Label,       // TLabel
    Panel,       // TPanel
};

// A colour as the component library stores it: 0x00BBGGRR.
constexpr QColor colourFromTColor(uint32_t tcolor)
{
    return QColor(static_cast<int>(tcolor & 0xff), static_cast<int>((tcolor >> 8) & 0xff),
        static_cast<int>((tcolor >> 16) & 0xff));
}

struct StoredFont
{
    std::u16string_view face;
    int pixelSize = 0;
    uint32_t colour = 0; // TColor
};

struct StoredControl
{
    std::string_view name;
    ControlClass type;
    QRect bounds;
    int tag = 0;
    bool enabled = true;
    bool visible = true;
    std::u16string_view caption = {};
    StoredFont font = {};
    bool rightAligned = false;
    // Image buttons
    uint32_t framesCount = 1;
    uint32_t interval = 0; // 0: the control's default
    // Progress bars
    int32_t peakOffsetX = 0;
    // The picture properties stored with the control.
    std::span<const std::string_view> pictures = {};
};

namespace storedForm {

inline constexpr int clientWidth = 1100;
inline constexpr int clientHeight = 830;
inline constexpr std::u16string_view caption = u"Brindleway";
inline constexpr StoredFont font{u"Tahoma", 11, 0};

// The RCDATA name of a stored picture.
std::u16string pictureResource(std::string_view control, std::string_view property);

// The 21 controls in stored order.
std::span<const StoredControl> controls();
const StoredControl& control(std::string_view name);

} // namespace storedForm
