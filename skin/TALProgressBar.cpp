#include "skin/TALProgressBar.h"

#include <QPainter>

#include <algorithm>

TALProgressBar::TALProgressBar(QWidget* parent) : QWidget(parent), FBuffer(200, 20, QImage::Format_RGB888)
{
    FBuffer.fill(Qt::black);
    resize(200, 20);
}

TALProgressBar::~TALProgressBar() = default;

void TALProgressBar::SetProgressDirection(TProgressDirection value)
{
    FDirection = value;
    Paint();
}

void TALProgressBar::SetBackground(const TPngImage& value)
{
    FBackground = value;
    FBackground.RemoveTransparency();
    resize(FBackground.Width(), FBackground.Height());
    Paint();
}

void TALProgressBar::SetBar(const TPngImage& value)
{
    FBar = value;
    FBar.RemoveTransparency();
    Paint();
}

void TALProgressBar::SetDecoration(const TPngImage& value)
{
    FDecoration = value;
    Paint();
}

void TALProgressBar::SetDecorX(int32_t value)
{
    FDecorationOffsetX = value;
    Paint();
}

void TALProgressBar::SetDecorY(int32_t value)
{
    FDecorationOffsetY = value;
    Paint();
}

void TALProgressBar::SetMin(int64_t value)
{
    FMin = value;
    Paint();
}

void TALProgressBar::SetMax(int64_t value)
{
    FMax = value;
    Paint();
}

void TALProgressBar::SetPeak(const TPngImage& value)
{
    FPeak = value;
    Paint();
}

void TALProgressBar::SetPeakX(int32_t value)
{
    FPeakOffsetX = value;
    Paint();
}

void TALProgressBar::SetPeakY(int32_t value)
{
    FPeakOffsetY = value;
    Paint();
}

void TALProgressBar::SetPosition(int64_t value)
{
    FPosition = value;
    Paint();
}

void TALProgressBar::loadStoredImages(
    const TPngImage& background, const TPngImage& bar, const TPngImage& decoration, const TPngImage& peak)
{
    FBackground = background;
    FBar = bar;
    FDecoration = decoration;
    FPeak = peak;
    Paint();
}

void TALProgressBar::Paint()
{
    compose();
    // The paint event composes once more (the platform calls it whenever the parent
    // repaints); the result is the same.
    if (isVisible()) {
        repaint();
    }
}

void TALProgressBar::paintEvent(QPaintEvent*)
{
    compose();
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), FBuffer, QRect(0, 0, width(), height()));
}

void TALProgressBar::compose()
{
    if (FBuffer.size() != size()) {
        // Not cleared again afterwards: pixels no layer covers keep what the last
        // paint left there.
        FBuffer = QImage(size(), QImage::Format_RGB888);
        FBuffer.fill(Qt::black);
    }
    if (FBuffer.isNull()) {
        return; // a control of no area shows nothing
    }
    QPainter painter(&FBuffer);
    FBackground.Draw(painter, QRect(0, 0, FBackground.Width(), FBackground.Height()));
    if (FPosition > FMin && FMax > FMin) {
        const int extent = (FDirection == pdLeftToRight || FDirection == pdRightToLeft) ? width() : height();
        const int64_t f = filledLength(extent);
        copyBar(fillRect(f));
        if (!FPeak.Empty() && FPosition < FMax) {
            FPeak.Draw(painter, peakRect(f));
        }
    }
    if (!FDecoration.Empty()) {
        FDecoration.Draw(
            painter, QRect(FDecorationOffsetX, FDecorationOffsetY, FDecoration.Width(), FDecoration.Height()));
    }
}

namespace {
__extension__ using uint128 = unsigned __int128;
}

// ((Position - Min) * extent) div (Max - Min), truncated, at most the extent. Called
// only with Position > Min and Max > Min, so both differences are positive; they are
// taken in unsigned and the product in 128-bit arithmetic, where huge values cannot
// overflow.
int64_t TALProgressBar::filledLength(int extent) const
{
    const uint128 done = static_cast<uint64_t>(FPosition) - static_cast<uint64_t>(FMin);
    const uint128 range = static_cast<uint64_t>(FMax) - static_cast<uint64_t>(FMin);
    const uint128 e = static_cast<uint64_t>(std::max(extent, 0));
    return static_cast<int64_t>(std::min(done * e / range, e));
}

QRect TALProgressBar::fillRect(int64_t f) const
{
    const int w = width();
    const int h = height();
    const int fi = static_cast<int>(f);
    switch (FDirection) {
    case pdRightToLeft: return QRect(w - fi, 0, fi, h);
    case pdBottomToTop: return QRect(0, h - fi, w, fi);
    case pdTopToBottom: return QRect(0, 0, w, fi);
    case pdLeftToRight:
    default: return QRect(0, 0, fi, h);
    }
}

// The peak's rectangle, centred on the fill edge along the fill axis and across the
// control on the other one; C++ division truncates toward zero, as the halving must.
QRect TALProgressBar::peakRect(int64_t f) const
{
    const int w = width();
    const int h = height();
    const int pw = FPeak.Width();
    const int ph = FPeak.Height();
    const int fi = static_cast<int>(f);
    int left = 0, top = 0, right = 0, bottom = 0;
    switch (FDirection) {
    case pdLeftToRight:
    case pdRightToLeft: {
        const int edge = FDirection == pdLeftToRight ? fi : w - fi;
        left = edge - pw / 2;
        right = edge + pw / 2;
        top = (h - ph) / 2;
        bottom = (h + ph) / 2;
        break;
    }
    case pdBottomToTop:
    case pdTopToBottom: {
        const int edge = FDirection == pdTopToBottom ? fi : h - fi;
        left = (w - pw) / 2;
        right = (w + pw) / 2;
        top = edge - ph / 2;
        bottom = edge + ph / 2;
        break;
    }
    }
    // (left, top, right, bottom) with right and bottom exclusive.
    return QRect(left + FPeakOffsetX, top + FPeakOffsetY, right - left, bottom - top);
}

// A plain copy of the bar's pixels in `r` to the same place in the buffer: no
// scaling, no blending. Parts of `r` outside the bar image are left alone.
void TALProgressBar::copyBar(const QRect& r)
{
    const QRect area = r.intersected(FBar.image().rect()).intersected(FBuffer.rect());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto* src = reinterpret_cast<const QRgb*>(FBar.image().constScanLine(y));
        uint8_t* dst = FBuffer.scanLine(y);
        for (int x = area.left(); x <= area.right(); ++x) {
            dst[3 * x] = static_cast<uint8_t>(qRed(src[x]));
            dst[3 * x + 1] = static_cast<uint8_t>(qGreen(src[x]));
            dst[3 * x + 2] = static_cast<uint8_t>(qBlue(src[x]));
        }
    }
}
