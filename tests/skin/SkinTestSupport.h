#pragma once
// Helpers of the skin tests: a Qt application on the offscreen platform, pictures
// made pixel by pixel, and packs placed in a resource archive.

#include "skin/TPngImage.h"

#include "platform/Resources.h"
#include "support/TempDir.h"

#include <QColor>
#include <QImage>

#include <cstdint>
#include <filesystem>
#include <vector>

// The Qt application shared by all skin tests; created on first use.
void ensureQtApplication();

// A uniformly coloured image (with an alpha channel when `alpha` is not 255).
QImage solid(int w, int h, QColor colour, int alpha = 255);
// A PNG datastream of `image`.
std::vector<uint8_t> pngBytes(const QImage& image);
TPngImage png(const QImage& image);

// Writes `pack` as RCDATA `id` (and as RCDATA named `name`, when given) into a fresh
// archive file in `dir` and makes it the source of the program's resources.
std::filesystem::path installPack(
    const TempDir& dir, const std::vector<uint8_t>& pack, uint32_t id = 1, const std::u16string& name = u"");

// Restores the program's own resources when the test ends.
struct ResourceSourceGuard
{
    ~ResourceSourceGuard() { platform::Resources::setSource({}); }
};
