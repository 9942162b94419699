// The progress bars: a recessed track cut from the window background, the glowing
// fill revealed in place, a comet-like peak on the fill's edge and a glass rim.

#include "Artwork.h"
#include "Paint.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>

namespace skingen {

namespace {

constexpr int barWidth = 648;
constexpr int barHeight = 24;
constexpr int peakWidth = 187;
// The peak is drawn 56 pixels left of centre on the fill's edge (PeakOffsetX -56),
// so its head sits that far right of the image's middle.
constexpr double peakHead = peakWidth / 2 + 56;

const QRectF track(1.5, 3.5, barWidth - 3, barHeight - 7);
const QRectF channel(3, 5, barWidth - 6, barHeight - 10);

struct Tint
{
    QColor deep;
    QColor bright;
    QColor glow;
};

Tint tintOf(BarKind kind)
{
    if (kind == BarKind::File) {
        return {QColor(14, 92, 124), QColor(88, 214, 240), QColor(150, 240, 255)};
    }
    return {QColor(150, 92, 20), QColor(246, 204, 104), QColor(255, 236, 170)};
}

QPainterPath rounded(const QRectF& r)
{
    QPainterPath path;
    path.addRoundedRect(r, r.height() / 2, r.height() / 2);
    return path;
}

QImage paintTrack(const QImage& windowBackground, QPoint origin)
{
    QImage image = windowBackground.copy(QRect(origin, QSize(barWidth, barHeight)))
                       .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient well(0, track.top(), 0, track.bottom());
    well.setColorAt(0.0, QColor(2, 3, 6));
    well.setColorAt(1.0, QColor(20, 24, 38));
    p.setPen(QPen(QColor(255, 255, 255, 22), 1));
    p.setBrush(well);
    p.drawPath(rounded(track));
    // Tick marks every tenth.
    p.setPen(QPen(QColor(255, 255, 255, 16), 1));
    for (int i = 1; i < 10; ++i) {
        const double x = channel.left() + channel.width() * i / 10.0;
        p.drawLine(QPointF(x, channel.top() + 3), QPointF(x, channel.bottom() - 3));
    }
    return image;
}

QImage paintFill(const QImage& trackImage, const Tint& tint)
{
    QImage image = trackImage.copy();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setClipPath(rounded(channel));
    QLinearGradient body(0, channel.top(), 0, channel.bottom());
    body.setColorAt(0.0, tint.bright);
    body.setColorAt(0.55, mix(tint.deep, tint.bright, 0.55));
    body.setColorAt(1.0, tint.deep);
    p.fillRect(channel, body);
    // Diagonal bands give the fill some motion even when it stands still.
    p.setBrush(QColor(255, 255, 255, 22));
    for (double x = channel.left() - 20; x < channel.right(); x += 22) {
        QPainterPath band;
        band.moveTo(x, channel.bottom());
        band.lineTo(x + 10, channel.bottom());
        band.lineTo(x + 20, channel.top());
        band.lineTo(x + 10, channel.top());
        band.closeSubpath();
        p.drawPath(band);
    }
    QLinearGradient gloss(0, channel.top(), 0, channel.center().y());
    gloss.setColorAt(0.0, QColor(255, 255, 255, 110));
    gloss.setColorAt(1.0, QColor(255, 255, 255, 0));
    p.fillRect(QRectF(channel.left(), channel.top(), channel.width(), channel.height() / 2), gloss);
    return image;
}

QImage paintPeak(const Tint& tint)
{
    QImage image = canvas(peakWidth, barHeight);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const double mid = barHeight / 2.0;
    // The tail: a streak that brightens toward the head.
    QLinearGradient tail(20, 0, peakHead, 0);
    QColor clear = tint.glow;
    clear.setAlpha(0);
    QColor half = tint.glow;
    half.setAlpha(120);
    tail.setColorAt(0.0, clear);
    tail.setColorAt(1.0, half);
    p.setBrush(tail);
    p.drawPath(rounded(QRectF(20, mid - 5, peakHead - 20, 10)));
    // The head: a hot core in a soft glow.
    QRadialGradient head(QPointF(peakHead, mid), 26);
    head.setColorAt(0.0, QColor(255, 255, 255, 255));
    head.setColorAt(0.18, QColor(255, 255, 255, 230));
    QColor glow = tint.glow;
    glow.setAlpha(150);
    head.setColorAt(0.45, glow);
    head.setColorAt(1.0, clear);
    p.setBrush(head);
    p.save();
    p.translate(peakHead, mid);
    p.scale(1.0, 0.46);
    p.translate(-peakHead, -mid);
    p.drawEllipse(QPointF(peakHead, mid), 26, 26);
    p.restore();
    // A thin flare across the whole height.
    QLinearGradient flare(0, 0, 0, barHeight);
    flare.setColorAt(0.0, QColor(255, 255, 255, 0));
    flare.setColorAt(0.5, QColor(255, 255, 255, 170));
    flare.setColorAt(1.0, QColor(255, 255, 255, 0));
    p.setBrush(flare);
    p.drawRect(QRectF(peakHead - 0.75, 1, 1.5, barHeight - 2));
    p.end();
    return finished(image);
}

QImage paintDecoration()
{
    QImage image = canvas(barWidth, barHeight);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Glass: a highlight over the upper half of the channel.
    QLinearGradient glass(0, channel.top(), 0, channel.center().y());
    glass.setColorAt(0.0, QColor(255, 255, 255, 46));
    glass.setColorAt(1.0, QColor(255, 255, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glass);
    p.drawPath(rounded(QRectF(channel.left() + 4, channel.top(), channel.width() - 8, channel.height() / 2)));
    // The gold rim.
    QLinearGradient rim(0, track.top(), 0, track.bottom());
    rim.setColorAt(0.0, palette::goldLight);
    rim.setColorAt(1.0, palette::goldDark);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QBrush(rim), 1.4));
    p.drawPath(rounded(track));
    // End caps: small gold studs.
    for (double x : {track.left() + track.height() / 2, track.right() - track.height() / 2}) {
        QRadialGradient stud(QPointF(x - 1, barHeight / 2.0 - 1), 4);
        stud.setColorAt(0.0, QColor(255, 248, 220));
        stud.setColorAt(1.0, palette::goldDark);
        p.setPen(Qt::NoPen);
        p.setBrush(stud);
        p.drawEllipse(QPointF(x, barHeight / 2.0), 3, 3);
    }
    p.end();
    return finished(image);
}

QImage opaque(const QImage& image)
{
    return image.convertToFormat(QImage::Format_RGB32);
}

} // namespace

BarPictures paintBar(const QImage& windowBackground, QPoint origin, BarKind kind)
{
    const Tint tint = tintOf(kind);
    const QImage trackImage = paintTrack(windowBackground, origin);
    return {opaque(trackImage), opaque(paintFill(trackImage, tint)), paintDecoration(), paintPeak(tint)};
}

} // namespace skingen
