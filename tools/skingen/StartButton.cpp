// The Start button: a gem in a gold ring whose halo pulses from shadow to golden
// light while lights chase round the ring. All frames share one alpha channel (the
// strip format keeps frame 0's alpha), so the pulse lives in the colours alone.

#include "Artwork.h"
#include "Paint.h"

#include <QConicalGradient>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>

namespace skingen {

namespace {

// The frame is 142×141 with the centre in its middle; the ring spans radii 47 to 55 and the halo
// fades out by radius 70, just inside the frame's half-width.
constexpr int width = 142;
constexpr int height = 141;
const QPointF centre(71, 70.5);
constexpr double ringOuter = 55;
constexpr double ringInner = 47;
constexpr double haloOuter = 70;

// One frame's state: pulse sets the brightness, phase places the chasing lights round the ring,
// and over picks the hover colours.
struct Look
{
    double pulse; // 0 .. 1
    double phase; // 0 .. 1, once round per loop
    bool over;
};

// The one alpha channel of every picture of the button.
uint8_t maskAt(int x, int y)
{
    // Measured from the pixel's centre; everything inside the ring is opaque and beyond radius 70
    // the mask is 0.
    const double r = std::hypot(x + 0.5 - centre.x(), y + 0.5 - centre.y());
    if (r <= ringOuter) {
        return 255;
    }
    const double fade = 1 - smoothstep(ringOuter, haloOuter, r);
    // At r 62.5, halfway through the halo, smoothstep gives 0.5, so fade is 0.5, 0.5^1.4 ≈ 0.379,
    // and alpha ≈ 97.
    return static_cast<uint8_t>(std::lround(255 * std::pow(fade, 1.4)));
}

void paintHalo(QPainter& p, const Look& look)
{
    // Over never drops below 0.45 strength, so hovering keeps a glow even at pulse 0, where the
    // plain look is pure shadow.
    const double strength = look.over ? 0.45 + 0.55 * look.pulse : 0.85 * look.pulse;
    const QColor shadow(14, 9, 4);
    const QColor light = look.over ? QColor(255, 214, 130) : QColor(255, 182, 72);
    QRadialGradient halo(centre, haloOuter);
    // 55/70 − 0.02 ≈ 0.766 puts the strongest colour just inside the ring's edge; the ring and gem
    // are painted over everything inside it.
    halo.setColorAt(ringOuter / haloOuter - 0.02, mix(shadow, light, strength));
    halo.setColorAt(0.88, mix(shadow, light, strength * 0.45));
    halo.setColorAt(1.0, shadow);
    p.fillRect(QRectF(0, 0, width, height), halo);
}

void paintRing(QPainter& p, const Look& look)
{
    // The conical gradient starts at 120°, bright at its seam, dark at the quarter points and
    // plain gold opposite the seam; the pulse whitens the bright colour by up to 40%.
    QConicalGradient ring(centre, 120);
    const QColor light = mix(palette::goldLight, QColor(255, 255, 240), look.pulse * 0.4);
    ring.setColorAt(0.0, light);
    ring.setColorAt(0.25, palette::goldDark);
    ring.setColorAt(0.5, palette::gold);
    ring.setColorAt(0.75, palette::goldDark);
    ring.setColorAt(1.0, light);
    p.setPen(QPen(QColor(40, 24, 6), 1.2));
    p.setBrush(ring);
    QPainterPath band;
    // With the path's default odd-even fill the two circles leave a filled band between radii 47
    // and 54.5, and the gem shows through the middle.
    band.addEllipse(centre, ringOuter - 0.5, ringOuter - 0.5);
    band.addEllipse(centre, ringInner, ringInner);
    p.drawPath(band);
    // Lights chasing round the ring.
    p.setPen(Qt::NoPen);
    constexpr int lights = 16;
    for (int i = 0; i < lights; ++i) {
        // Light 0 sits at the top (y grows downward) and the rest follow clockwise.
        const double angle = 2 * M_PI * i / lights - M_PI / 2;
        // The signed distance of light i from the phase, wrapped into −0.5..0.5; the +1.5 keeps
        // fmod's argument positive. At phase 0.25 light 4 gets 0 and light 5 gets 0.0625.
        double distance = std::fmod(i / double(lights) - look.phase + 1.5, 1.0) - 0.5;
        // A bell of width 0.09 in loop fractions: distance 0 gives 1, distance 0.0625 about 0.62.
        const double glow = std::exp(-std::pow(distance / 0.09, 2));
        // Lights sit midway across the band, at radius 51.
        const QPointF at = centre + QPointF(std::cos(angle), std::sin(angle)) * ((ringOuter + ringInner) / 2);
        p.setBrush(mix(QColor(70, 46, 14), QColor(255, 250, 220), 0.25 + 0.75 * glow));
        p.drawEllipse(at, 1.9, 1.9);
    }
}

void paintGem(QPainter& p, const Look& look)
{
    // Over lifts both gem colours a fixed 0.35 towards their bright ends, on top of the pulse.
    const double lift = look.over ? 0.35 : 0.0;
    QRadialGradient gem(centre + QPointF(0, -10), ringInner + 6);
    gem.setColorAt(0.0, mix(QColor(40, 150, 140), QColor(120, 240, 220), lift + 0.35 * look.pulse));
    gem.setColorAt(0.6, mix(QColor(10, 70, 80), QColor(30, 130, 130), lift + 0.3 * look.pulse));
    gem.setColorAt(1.0, QColor(4, 22, 30));
    p.setPen(QPen(QColor(10, 6, 2), 1.5));
    p.setBrush(gem);
    p.drawEllipse(centre, ringInner, ringInner);
    p.setPen(QPen(QColor(232, 200, 128, 110), 1));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(centre, ringInner - 5, ringInner - 5);
    // Gloss on the upper half.
    QLinearGradient gloss(0, centre.y() - ringInner, 0, centre.y());
    gloss.setColorAt(0.0, QColor(255, 255, 255, 70));
    gloss.setColorAt(1.0, QColor(255, 255, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(gloss);
    // A 68×40 ellipse starting 3 pixels below the gem's top, under a gradient that fades out by
    // the centre line.
    p.drawEllipse(QRectF(centre.x() - 34, centre.y() - ringInner + 3, 68, 40));
}

void paintWord(QPainter& p, const QString& word, const Look& look)
{
    // Words longer than six characters drop from 24 to 20 pixels to fit inside the gem.
    const QPainterPath path = textPath(word, launcherFont(word.size() > 6 ? 20 : 24), centre + QPointF(0, 1));
    p.setPen(QPen(QColor(0, 10, 12, 200), 3.5));
    p.setBrush(Qt::NoBrush);
    // A thick dark outline, 1.5 pixels lower, sets the letters off as a shadow.
    p.drawPath(path.translated(0, 1.5));
    QLinearGradient fill(0, centre.y() - 12, 0, centre.y() + 12);
    fill.setColorAt(0.0, QColor(255, 252, 236));
    // Over plus a full pulse asks for 1.0 from mix, and mix clamps anything beyond.
    fill.setColorAt(1.0, mix(palette::gold, palette::goldLight, look.pulse * 0.6 + (look.over ? 0.4 : 0)));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawPath(path);
}

QImage paintFrame(const QString& word, const Look& look)
{
    // Colours are painted on an opaque black image; the halo fills the whole frame, so no pixel
    // keeps the black.
    QImage colour(width, height, QImage::Format_RGB32);
    colour.fill(Qt::black);
    {
        QPainter p(&colour);
        p.setRenderHint(QPainter::Antialiasing);
        paintHalo(p, look);
        paintRing(p, look);
        paintGem(p, look);
        paintWord(p, word, look);
    }
    QImage frame(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(colour.constScanLine(y));
        auto* out = reinterpret_cast<QRgb*>(frame.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // Every frame takes its alpha from maskAt alone, in straight ARGB, so the colour bytes
            // stay as painted under low alpha.
            out[x] = (in[x] & 0x00ffffffu) | (uint32_t{maskAt(x, y)} << 24);
        }
    }
    return frame;
}

QImage greyed(const QImage& frame)
{
    QImage out = frame.copy();
    for (int y = 0; y < out.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const int grey = qGray(row[x]);
            // Luminance is cut to 55% and blue raised by 8, capped at 255, for a cool dim grey;
            // alpha is kept.
            const int v = grey * 55 / 100;
            row[x] = qRgba(v, v, std::min(255, v + 8), qAlpha(row[x]));
        }
    }
    return out;
}

} // namespace

StartButton paintStartButton(const QString& word, int frames)
{
    StartButton button;
    for (int k = 0; k < frames; ++k) {
        const double phase = k / double(frames);
        // The pulse rises from 0 at frame 0 to 1 halfway round and back; with 8 frames, frame 2
        // has phase 0.25 and pulse 0.5.
        const double pulse = 0.5 - 0.5 * std::cos(2 * M_PI * phase);
        button.up.push_back(paintFrame(word, {pulse, phase, false}));
        button.over.push_back(paintFrame(word, {pulse, phase, true}));
    }
    // The disabled picture starts from the darkest pulse, then is greyed.
    button.disabled = greyed(paintFrame(word, {0, 0.5, false}));
    return button;
}

// Stacks the frames top to bottom; frame 0 is stored as it is and each later block holds the XOR
// of its colours with the frame before, so XOR-ing a block with the frame above it gives that
// frame's colours back and unchanged pixels store zero colour.
QImage encodeXorStrip(const std::vector<QImage>& frames)
{
    const int w = frames.front().width();
    const int h = frames.front().height();
    QImage strip(w, h * static_cast<int>(frames.size()), QImage::Format_ARGB32);
    for (size_t k = 0; k < frames.size(); ++k) {
        const QImage current = frames[k].convertToFormat(QImage::Format_ARGB32);
        // Width and height come from frame 0, and every frame is read at that size.
        const QImage previous = k == 0 ? QImage() : frames[k - 1].convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < h; ++y) {
            const auto* now = reinterpret_cast<const QRgb*>(current.constScanLine(y));
            auto* out = reinterpret_cast<QRgb*>(strip.scanLine(static_cast<int>(k) * h + y));
            if (k == 0) {
                std::copy(now, now + w, out);
                continue;
            }
            const auto* before = reinterpret_cast<const QRgb*>(previous.constScanLine(y));
            for (int x = 0; x < w; ++x) {
                // The alpha of a delta block is not read; opaque keeps encoders from
                // touching the colour bytes of transparent pixels.
                out[x] = ((now[x] ^ before[x]) & 0x00ffffffu) | 0xff000000u;
            }
        }
    }
    return strip;
}

} // namespace skingen
