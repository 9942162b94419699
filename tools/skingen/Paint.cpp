/*
 * Gives the artwork painters their shared tools: transparent premultiplied canvases that
 * finished() turns into straight ARGB, an in-place blur, colour and curve interpolation, the
 * launcher font, text turned into centred paths, and a seeded pseudo-random sequence. A painter
 * draws on a canvas() image and calls finished() once drawing ends. blur converts its image to
 * premultiplied first when needed, so it can take any format.
 */
#include "Paint.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>
#include <vector>

namespace skingen {

QImage canvas(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

QImage finished(const QImage& painted)
{
    return painted.convertToFormat(QImage::Format_ARGB32);
}

namespace {

// One horizontal box pass over premultiplied pixels, channel by channel.
void boxPass(QImage& image, int radius, bool horizontal)
{
    const int w = image.width();
    const int h = image.height();
    const int lines = horizontal ? h : w;
    const int length = horizontal ? w : h;
    // The line is copied first because results are written back into the image in place; reading
    // neighbours straight from the image would mix already blurred pixels into later sums.
    std::vector<uint32_t> line(static_cast<size_t>(length));
    for (int l = 0; l < lines; ++l) {
        // Maps index i along line l to a pixel: row l, column i in a horizontal pass, row i,
        // column l in a vertical one.
        auto at = [&](int i) -> QRgb& {
            return horizontal ? reinterpret_cast<QRgb*>(image.scanLine(l))[i]
                              : reinterpret_cast<QRgb*>(image.scanLine(i))[l];
        };
        for (int i = 0; i < length; ++i) {
            line[static_cast<size_t>(i)] = at(i);
        }
        for (int i = 0; i < length; ++i) {
            uint32_t sum[4] = {0, 0, 0, 0};
            int count = 0;
            // The window is clamped to the line, so near the ends fewer pixels are summed: with
            // radius 2, pixel 0 sums pixels 0 to 2 only, yet is still divided by 5.
            for (int j = std::max(0, i - radius); j <= std::min(length - 1, i + radius); ++j) {
                const uint32_t p = line[static_cast<size_t>(j)];
                sum[0] += (p >> 24) & 0xff;
                sum[1] += (p >> 16) & 0xff;
                sum[2] += (p >> 8) & 0xff;
                sum[3] += p & 0xff;
                ++count;
            }
            // Edge pixels average over the same window width, fading into transparency.
            count = 2 * radius + 1;
            at(i) = ((sum[0] / count) << 24) | ((sum[1] / count) << 16) | ((sum[2] / count) << 8) | (sum[3] / count);
        }
    }
}

} // namespace

void blur(QImage& image, int radius)
{
    if (image.format() != QImage::Format_ARGB32_Premultiplied) {
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    // Three horizontal-then-vertical box passes approximate a Gaussian blur; radius 0 gives a
    // one-pixel window and leaves the pixels as they were.
    for (int pass = 0; pass < 3; ++pass) {
        boxPass(image, radius, true);
        boxPass(image, radius, false);
    }
}

QColor mix(const QColor& a, const QColor& b, double t)
{
    // Out-of-range t is clamped, so it yields a or b exactly; all four channels, alpha included,
    // are interpolated.
    t = std::clamp(t, 0.0, 1.0);
    return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * t),
        static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * t),
        static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * t),
        static_cast<float>(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

double smoothstep(double edge0, double edge1, double x)
{
    // x is mapped to 0..1 between the edges and clamped before the cubic t·t·(3−2t); x halfway
    // between the edges gives 0.5.
    const double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

QFont launcherFont(double pixelSize)
{
    QFont font(QStringLiteral("Philosopher"));
    font.setBold(true);
    // Pixel sizes are whole numbers, so 13.5 becomes 14.
    font.setPixelSize(static_cast<int>(std::lround(pixelSize)));
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

QPainterPath textPath(const QString& text, const QFont& font, QPointF centre)
{
    QPainterPath path;
    path.addText(0, 0, font, text);
    // The text is laid out at the origin on its baseline, so its ink box is measured there before
    // the move.
    const QRectF box = path.boundingRect();
    // Centre the letters' ink, which looks better than centring the font's line box.
    path.translate(centre - box.center());
    return path;
}

double Random::next()
{
    // xorshift32
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    // Keeps the state's top 24 bits and divides by 2^24, so results run from 0 up to but not
    // including 1.
    return (state_ >> 8) / 16777216.0;
}

} // namespace skingen
