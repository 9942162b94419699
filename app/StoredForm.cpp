/*
 * Keeps the form's controls as one constant table in stored order and reads it three ways: the
 * whole table as a span, one entry by its exact name, and the RCDATA name of one of its pictures.
 * Controls share the picture lists through spans, so every entry and list has static storage, and
 * the returned spans and references stay valid for the program's life.
 */
#include "app/StoredForm.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace storedForm {

namespace {

constexpr uint32_t labelColour = 6848136;    // red 136, green 126, blue 104
constexpr uint32_t captionColour = 11060172; // red 204, green 195, blue 168

// Picture lists shared between controls: the progress bars take barPictures and most image buttons
// the four of buttonPictures. The two language buttons add DisPict, and FbBtn and WebsiteBtn take
// statePictures, which has no Picture.
constexpr std::string_view barPictures[] = {"Background", "Bar", "Decoration", "Peak"};
constexpr std::string_view buttonPictures[] = {"Picture", "OverPict", "DownPict", "UpPict"};
constexpr std::string_view allButtonPictures[] = {"Picture", "OverPict", "DownPict", "UpPict", "DisPict"};
constexpr std::string_view statePictures[] = {"OverPict", "DownPict", "UpPict"};

// Each entry names only the fields that differ from the StoredControl defaults (enabled and
// visible true, framesCount 1 and so on). Designated initializers must follow the struct's member
// order, so an entry that lists them in another order does not compile. Fewer than 21 entries
// would leave default entries with empty names at the end, and more do not compile.
const std::array<StoredControl, 21> table = {{
    {.name = "background", .type = ControlClass::Image, .bounds = {0, 0, 1100, 830}},
    {.name = "file_progress",
        .type = ControlClass::ProgressBar,
        .bounds = {150, 633, 648, 24},
        .tag = 1,
        .peakOffsetX = -56,
        .pictures = barPictures},
    {.name = "CloseBtn", .type = ControlClass::ImageButton, .bounds = {946, 233, 24, 24}, .pictures = buttonPictures},
    {.name = "total_progress",
        .type = ControlClass::ProgressBar,
        .bounds = {150, 663, 648, 24},
        .tag = 1,
        .peakOffsetX = -56,
        .pictures = barPictures},
    {.name = "MinBtn", .type = ControlClass::ImageButton, .bounds = {1116, 71, 9, 9}, .pictures = buttonPictures},
    {.name = "ForumBtn",
        .type = ControlClass::ImageButton,
        .bounds = {719, 8, 47, 33},
        .enabled = false,
        .visible = false},
    {.name = "FbBtn",
        .type = ControlClass::ImageButton,
        .bounds = {698, 8, 15, 16},
        .enabled = false,
        .visible = false,
        .pictures = statePictures},
    {.name = "downloadStatus",
        .type = ControlClass::Label,
        .bounds = {581, 607, 201, 17},
        .tag = 1,
        .font = {u"Cambria", 15, labelColour},
        .rightAligned = true},
    {.name = "StartBtn",
        .type = ControlClass::ImageButton,
        .bounds = {807, 589, 142, 141},
        .enabled = false,
        .framesCount = 48,
        .interval = 30},
    {.name = "FullCheckBtn", .type = ControlClass::ImageButton, .bounds = {663, 697, 154, 26}, .enabled = false},
    {.name = "lblStatus",
        .type = ControlClass::Label,
        .bounds = {166, 700, 475, 19},
        .tag = 1,
        .caption = u"Loading...",
        .font = {u"Cambria", 16, labelColour}},
    {.name = "engBtn",
        .type = ControlClass::ImageButton,
        .bounds = {1116, 53, 19, 12},
        .tag = 0,
        .enabled = false,
        .visible = false,
        .pictures = allButtonPictures},
    {.name = "secondlangBtn",
        .type = ControlClass::ImageButton,
        .bounds = {1116, 35, 19, 12},
        .tag = 100,
        .enabled = false,
        .visible = false,
        .pictures = allButtonPictures},
    {.name = "speedStatus",
        .type = ControlClass::Label,
        .bounds = {166, 607, 92, 17},
        .tag = 1,
        .font = {u"Cambria", 15, labelColour}},
    {.name = "fileProgress",
        .type = ControlClass::Label,
        .bounds = {1116, 86, 120, 17},
        .tag = 1,
        .enabled = false,
        .visible = false,
        .caption = u"File Progress",
        .font = {u"Cambria", 15, captionColour}},
    {.name = "totalProgress",
        .type = ControlClass::Label,
        .bounds = {1116, 109, 120, 17},
        .tag = 1,
        .enabled = false,
        .visible = false,
        .caption = u"Total Progress",
        .font = {u"Cambria", 15, captionColour}},
    {.name = "WebsiteBtn",
        .type = ControlClass::ImageButton,
        .bounds = {673, 8, 19, 18},
        .enabled = false,
        .visible = false,
        .pictures = statePictures},
    {.name = "AccountBtn",
        .type = ControlClass::ImageButton,
        .bounds = {170, 560, 123, 27},
        .pictures = buttonPictures},
    {.name = "DiscordBtn",
        .type = ControlClass::ImageButton,
        .bounds = {322, 560, 123, 27},
        .pictures = buttonPictures},
    {.name = "DonateBtn", .type = ControlClass::ImageButton, .bounds = {654, 560, 123, 27}, .pictures = buttonPictures},
    {.name = "Panel1",
        .type = ControlClass::Panel,
        .bounds = {1116, 8, 752, 21},
        .visible = false,
        .caption = u"Panel1"},
}};

} // namespace

// Widens each char on its own to char16_t, so only ASCII names come out right; for example
// StartBtn and Picture give u"StartBtn.Picture". Neither part is checked against the table.
std::u16string pictureResource(std::string_view control, std::string_view property)
{
    std::u16string name;
    for (char c : control) {
        name += static_cast<char16_t>(c);
    }
    name += u'.';
    for (char c : property) {
        name += static_cast<char16_t>(c);
    }
    return name;
}

std::span<const StoredControl> controls()
{
    return table;
}

// A linear, case-sensitive search in stored order that returns the first exact match, so names
// such as file_progress and fileProgress are different controls. An unknown name throws
// std::out_of_range naming it rather than returning a default.
const StoredControl& control(std::string_view name)
{
    const auto it = std::find_if(table.begin(), table.end(), [&](const StoredControl& c) { return c.name == name; });
    if (it == table.end()) {
        throw std::out_of_range("no stored control " + std::string(name));
    }
    return *it;
}

} // namespace storedForm
