#pragma once
// The shapes of the two windows, computed apart from any window so that they can
// be checked pixel by pixel: the premultiplied background, the region of the
// foreground window, and the mask of the areas that drag it.

#include <QImage>
#include <QRect>
#include <QRegion>

#include <cstdint>
#include <vector>

// c x a / 255 rounded to the nearest integer.
constexpr uint8_t premultiplyChannel(uint8_t c, uint8_t a)
{
    return static_cast<uint8_t>((c * a + 127) / 255);
}

// The picture with every colour channel multiplied by its alpha (rounded as
// premultiplyChannel does), as Format_ARGB32_Premultiplied. Pictures of other
// formats are read as 8-bit ARGB first.
QImage premultiplied(const QImage& picture);

// The pixels of `picture` (placed at `origin`) whose alpha is at least `minAlpha`
// (by default every pixel that is not fully transparent): the part of a
// per-pixel-alpha window that takes the mouse.
QRegion opaqueRegion(const QImage& picture, QPoint origin = {}, int minAlpha = 1);

// The picture for a window that nothing blends with the desktop: pixels whose
// alpha is at least `minAlpha` drawn opaque in their own colour, the others fully
// transparent, as Format_ARGB32_Premultiplied.
QImage solidPicture(const QImage& picture, int minAlpha);

// One visible control as the region sees it: its bounds, and for an image button
// showing a picture with an alpha channel, that picture (its fully transparent
// pixels are cut out, at the picture's own size).
struct RegionPart
{
    QRect bounds;
    QImage cutPicture;
};

// The foreground window's region inside `window`: `panel`, then part by part in
// stored order, the part's bounds added and each fully transparent pixel of its
// picture toggled (exclusive or). A later part is drawn above an earlier one and
// decides alone where they overlap: its bounds bring back what an earlier button
// cut, and its own transparent pixels are cut.
QRegion windowRegion(const QRect& window, const QRect& panel, const std::vector<RegionPart>& parts);

// `region` without the pixels of `rendered` (the window as drawn, from its top-left
// corner) that have exactly the colour `key`: those are see-through.
QRegion cutColourKey(const QRegion& region, const QImage& rendered, QRgb key);

// An 8-bit mask of `size`: 0 everywhere, 255 inside `dragAreas`.
QImage dragMaskImage(QSize size, const std::vector<QRect>& dragAreas);
// True when `mask` has a non-zero pixel at `point` (nothing outside the mask).
bool isDragArea(const QImage& mask, QPoint point);

// The region of the set pixels of a row-major bit map of `area`.
QRegion regionFromBits(const QRect& area, const std::vector<uint8_t>& bits);
