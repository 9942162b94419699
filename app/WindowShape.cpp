/*
 * Works on Qt images and regions alone: per-pixel maps into premultiplied pictures, regions from
 * the runs of set pixels row by row, the foreground region from a byte map filled and toggled part
 * by part, a colour-key cut and a drag mask. Bit maps and pictures become regions through
 * regionFromRuns, which emits rectangles already banded.
 */
#include "app/WindowShape.h"

#include <algorithm>

namespace {

// The picture read as 8-bit ARGB with every pixel mapped by `pixel`, as
// Format_ARGB32_Premultiplied.
template<typename Pixel>
QImage mapPixels(const QImage& picture, Pixel pixel)
{
    // Any input is read as one QRgb word per pixel. The result is declared premultiplied but takes
    // the callback's values unchanged, so `pixel` must return premultiplied values, as both
    // callers do.
    const QImage source = picture.convertToFormat(QImage::Format_ARGB32);
    QImage result(source.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < source.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        auto* out = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < source.width(); ++x) {
            out[x] = pixel(in[x]);
        }
    }
    return result;
}

} // namespace

QImage premultiplied(const QImage& picture)
{
    // Example: red 200 at alpha 128 gives (200 × 128 + 127) / 255 = 100, and alpha 0 turns every
    // channel to 0.
    return mapPixels(picture, [](QRgb p) {
        const auto a = static_cast<uint8_t>(qAlpha(p));
        return qRgba(premultiplyChannel(static_cast<uint8_t>(qRed(p)), a),
            premultiplyChannel(static_cast<uint8_t>(qGreen(p)), a),
            premultiplyChannel(static_cast<uint8_t>(qBlue(p)), a), a);
    });
}

namespace {

// The region of the runs of set pixels that `rowRuns(y, runs)` gives for each row
// `y` of `area` (start from the area's left, length), one rectangle per run, rows
// with the same runs merged into one band: the top-to-bottom, left-to-right banded
// order that QRegion takes as it is.
template<typename RowRuns>
QRegion regionFromRuns(const QRect& area, RowRuns rowRuns)
{
    std::vector<QRect> rects;
    std::vector<std::pair<int, int>> previous;
    std::vector<std::pair<int, int>> runs;
    size_t bandStart = 0;
    for (int y = 0; y < area.height(); ++y) {
        runs.clear();
        rowRuns(y, runs);
        // A row with the same runs as the one above lengthens each rectangle of the latest band by
        // one instead of adding rectangles. For example, rows 0 and 1, both with the run (2, 3),
        // give one rectangle 3 wide and 2 high. An empty row adds nothing and ends the band.
        if (y > 0 && !runs.empty() && runs == previous) {
            for (size_t i = bandStart; i < rects.size(); ++i) {
                rects[i].setHeight(rects[i].height() + 1);
            }
            continue;
        }
        bandStart = rects.size();
        for (const auto& [start, length] : runs) {
            rects.emplace_back(area.left() + start, area.top() + y, length, 1);
        }
        previous = runs;
    }
    QRegion region;
    region.setRects(rects.data(), static_cast<int>(rects.size()));
    return region;
}

// Appends the runs of the row's items for which `set` is true.
template<typename Item, typename Set>
void appendRuns(const Item* row, int width, Set set, std::vector<std::pair<int, int>>& runs)
{
    // Each maximal stretch of set items becomes one (start, length) pair, in increasing start
    // order: items 0 1 1 0 1 give (1, 2) and (4, 1).
    for (int x = 0; x < width;) {
        if (!set(row[x])) {
            ++x;
            continue;
        }
        const int start = x;
        while (x < width && set(row[x])) {
            ++x;
        }
        runs.emplace_back(start, x - start);
    }
}

} // namespace

QRegion regionFromBits(const QRect& area, const std::vector<uint8_t>& bits)
{
    const int w = area.width();
    return regionFromRuns(area, [&](int y, std::vector<std::pair<int, int>>& runs) {
        appendRuns(
            bits.data() + static_cast<size_t>(y) * static_cast<size_t>(w), w, [](uint8_t b) { return b != 0; }, runs);
    });
}

namespace {

// A bit map over a rectangle of the window.
class Bits
{
public:
    explicit Bits(const QRect& area)
        : area_(area), bits_(static_cast<size_t>(std::max(0, area.width())) * std::max(0, area.height()), 0)
    {
    }

    void fill(const QRect& r)
    {
        // Clipping to the area keeps at() inside the map; bottom() is inclusive, and an empty
        // intersection has no rows.
        const QRect c = r.intersected(area_);
        for (int y = c.top(); y <= c.bottom(); ++y) {
            std::fill_n(&at(c.left(), y), c.width(), uint8_t{1});
        }
    }

    void toggle(int x, int y)
    {
        // A transparent pixel inside the part's bounds is cleared, since fill set it just before.
        // A pixel of a larger picture that falls outside the bounds flips whatever is there.
        if (area_.contains(x, y)) {
            at(x, y) ^= 1;
        }
    }

    QRegion region() const { return regionFromBits(area_, bits_); }

private:
    uint8_t& at(int x, int y)
    {
        return bits_[static_cast<size_t>(y - area_.top()) * static_cast<size_t>(area_.width())
            + static_cast<size_t>(x - area_.left())];
    }

    QRect area_;
    std::vector<uint8_t> bits_;
};

// The picture is laid at its own size from the part's top-left corner, not scaled to the bounds.
void toggleTransparentPixels(Bits& bits, const RegionPart& part)
{
    const QImage picture = part.cutPicture.convertToFormat(QImage::Format_ARGB32);
    for (int l = 0; l < picture.height(); ++l) {
        const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(l));
        for (int i = 0; i < picture.width(); ++i) {
            if (qAlpha(row[i]) == 0) {
                bits.toggle(part.bounds.left() + i, part.bounds.top() + l);
            }
        }
    }
}

} // namespace

QRegion windowRegion(const QRect& window, const QRect& panel, const std::vector<RegionPart>& parts)
{
    Bits bits(window);
    bits.fill(panel);
    for (const RegionPart& part : parts) {
        bits.fill(part.bounds);
        if (!part.cutPicture.isNull() && part.cutPicture.hasAlphaChannel()) {
            toggleTransparentPixels(bits, part);
        }
    }
    return bits.region();
}

QRegion opaqueRegion(const QImage& picture, QPoint origin, int minAlpha)
{
    const QImage source = picture.convertToFormat(QImage::Format_ARGB32);
    // A minAlpha of 0 or below counts as 1, so fully transparent pixels never take the mouse.
    const int least = std::max(1, minAlpha);
    return regionFromRuns(QRect(origin, source.size()), [&](int y, std::vector<std::pair<int, int>>& runs) {
        appendRuns(
            reinterpret_cast<const QRgb*>(source.constScanLine(y)), source.width(),
            [least](QRgb p) { return qAlpha(p) >= least; }, runs);
    });
}

QImage solidPicture(const QImage& picture, int minAlpha)
{
    const int least = std::max(1, minAlpha);
    // Kept pixels get alpha 255 with their colour channels unchanged, which is a valid opaque
    // premultiplied pixel; the rest become 0, transparent black.
    return mapPixels(picture, [least](QRgb p) { return qAlpha(p) >= least ? (p | 0xff000000u) : 0u; });
}

QRegion cutColourKey(const QRegion& region, const QImage& rendered, QRgb key)
{
    // RGB32 and the 24-bit mask ignore the alpha of both picture and key; region outside the
    // rendered image is never cut.
    const QImage source = rendered.convertToFormat(QImage::Format_RGB32);
    const QRect area = region.boundingRect().intersected(source.rect());
    std::vector<uint8_t> keyed(static_cast<size_t>(std::max(0, area.width())) * std::max(0, area.height()));
    for (int y = 0; y < area.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(source.constScanLine(area.top() + y)) + area.left();
        for (int x = 0; x < area.width(); ++x) {
            keyed[static_cast<size_t>(y) * static_cast<size_t>(area.width()) + static_cast<size_t>(x)] =
                (row[x] & 0xffffff) == (key & 0xffffff);
        }
    }
    return region.subtracted(regionFromBits(area, keyed));
}

QImage dragMaskImage(QSize size, const std::vector<QRect>& dragAreas)
{
    // The fill is needed because a new QImage's data is not initialized.
    QImage mask(size, QImage::Format_Grayscale8);
    mask.fill(0);
    for (const QRect& r : dragAreas) {
        const QRect c = r.intersected(mask.rect());
        for (int y = c.top(); y <= c.bottom(); ++y) {
            std::fill_n(mask.scanLine(y) + c.left(), c.width(), uchar{255});
        }
    }
    return mask;
}

bool isDragArea(const QImage& mask, QPoint point)
{
    // The bounds test comes first, so no scanline outside the image is read.
    return mask.rect().contains(point) && mask.constScanLine(point.y())[point.x()] != 0;
}
