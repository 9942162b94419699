#pragma once
// The skinned progress bar: a background, a bar image revealed in place in
// proportion to Position, a peak image riding on the edge of the fill and a
// decoration over everything. Every setter redraws at once.

#include "skin/TPngImage.h"

#include <QImage>
#include <QWidget>

#include <cstdint>

enum TProgressDirection
{
    pdLeftToRight = 0,
    pdRightToLeft = 1,
    pdBottomToTop = 2,
    pdTopToBottom = 3,
};

class TALProgressBar : public QWidget
{
    Q_OBJECT

public:
    explicit TALProgressBar(QWidget* parent = nullptr);
    ~TALProgressBar() override;

    TProgressDirection Direction() const { return FDirection; }
    const TPngImage& Background() const { return FBackground; }
    const TPngImage& Bar() const { return FBar; }
    const TPngImage& Decoration() const { return FDecoration; }
    int32_t DecorationOffsetX() const { return FDecorationOffsetX; }
    int32_t DecorationOffsetY() const { return FDecorationOffsetY; }
    int64_t Min() const { return FMin; }
    int64_t Max() const { return FMax; }
    const TPngImage& Peak() const { return FPeak; }
    int32_t PeakOffsetX() const { return FPeakOffsetX; }
    int32_t PeakOffsetY() const { return FPeakOffsetY; }
    int64_t Position() const { return FPosition; }

    void SetProgressDirection(TProgressDirection value);
    // Drops the image's transparency and takes its size.
    void SetBackground(const TPngImage& value);
    // Drops the image's transparency.
    void SetBar(const TPngImage& value);
    void SetDecoration(const TPngImage& value);
    void SetDecorX(int32_t value);
    void SetDecorY(int32_t value);
    void SetMin(int64_t value);
    void SetMax(int64_t value);
    void SetPeak(const TPngImage& value);
    void SetPeakX(int32_t value);
    void SetPeakY(int32_t value);
    void SetPosition(int64_t value);

    // Loads the images as a stored window description does: as they are, without
    // the setters' extra steps, keeping the control's size.
    void loadStoredImages(
        const TPngImage& background, const TPngImage& bar, const TPngImage& decoration, const TPngImage& peak);

    // Composes the picture in the off-screen buffer and puts it on screen at once.
    void Paint();
    // The off-screen buffer (24-bit RGB) as the last paint left it.
    const QImage& buffer() const { return FBuffer; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void compose();
    int64_t filledLength(int extent) const;
    QRect fillRect(int64_t f) const;
    QRect peakRect(int64_t f) const;
    void copyBar(const QRect& r);

    TProgressDirection FDirection = pdLeftToRight;
    TPngImage FBackground;
    TPngImage FBar;
    TPngImage FDecoration;
    int32_t FDecorationOffsetX = 0;
    int32_t FDecorationOffsetY = 0;
    int64_t FMin = 0;
    int64_t FMax = 100;
    TPngImage FPeak;
    int32_t FPeakOffsetX = 0;
    int32_t FPeakOffsetY = 0;
    int64_t FPosition = 0;
    QImage FBuffer;
};
