#pragma once
// Painting helpers shared by the artwork painters.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainterPath>
#include <QRectF>
#include <QString>

#include <cstdint>

namespace skingen {

// The skin's palette.
namespace palette {
inline const QColor night{11, 15, 27};
inline const QColor ink{19, 24, 40};
inline const QColor goldDark{120, 88, 38};
inline const QColor gold{214, 176, 98};
inline const QColor goldLight{248, 226, 160};
inline const QColor parchment{232, 214, 168};
inline const QColor label{136, 126, 104};
} // namespace palette

// A transparent canvas to paint on (premultiplied, as QPainter prefers).
QImage canvas(int w, int h);
// The same pixels as 8-bit non-premultiplied ARGB, ready to be written as RGBA.
QImage finished(const QImage& painted);

// Blurs the image in place with three box passes of the given radius.
void blur(QImage& image, int radius);

QColor mix(const QColor& a, const QColor& b, double t);
double smoothstep(double edge0, double edge1, double x);

// The launcher's font (Philosopher Bold) at a pixel size.
QFont launcherFont(double pixelSize);
// The words of `text` as a path centred on `centre`.
QPainterPath textPath(const QString& text, const QFont& font, QPointF centre);

// A deterministic pseudo-random sequence, the same on every machine.
class Random
{
public:
    explicit Random(uint32_t seed) : state_(seed) { }
    double next(); // in [0, 1)

private:
    uint32_t state_;
};

} // namespace skingen
