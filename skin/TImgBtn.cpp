#include "skin/TImgBtn.h"

#include "skin/SkinError.h"

#include "platform/Host.h"

#include <QEnterEvent>
#include <QString>

#include <algorithm>
#include <cstdint>

TImgBtn::TImgBtn(QWidget* parent) : TImage(parent), FTimer(new QTimer(this))
{
    for (TPicture* picture : {&FOverPict, &FDownPict, &FUpPict, &FDisPict}) {
        picture->OnChange = [this](TPicture* sender) { OnChange(sender); };
    }
    FTimer->setInterval(static_cast<int>(FInterval));
    connect(FTimer, &QTimer::timeout, this, &TImgBtn::OnTimer);
    FTimer->start();
}

TImgBtn::~TImgBtn()
{
    FTimer->stop();
}

void TImgBtn::SetEnabled(bool value)
{
    if (value) {
        Picture().Assign(FUpPict);
        FState = ibUp;
    } else {
        Picture().Assign(FDisPict);
        FState = ibDisabled;
    }
    update();
    TImage::SetEnabled(value);
    FEnabled = value;
}

void TImgBtn::SetFramesCount(uint32_t value)
{
    FFrameIndex = 0;
    if (value == 0) {
        FFramesCount = 1;
        return;
    }
    FFramesCount = value;
    FFramesReady = false;
}

void TImgBtn::SetInterval(uint32_t value)
{
    FInterval = value;
    // QTimer takes an int; longer intervals than it can hold are kept at its limit.
    FTimer->setInterval(static_cast<int>(std::min<uint32_t>(value, INT32_MAX)));
}

void TImgBtn::SetOverPict(const TPicture& value)
{
    FOverPict.Assign(value);
    preprocess(&value, FOverFrames);
}

void TImgBtn::SetDownPict(const TPicture& value)
{
    FDownPict.Assign(value);
    preprocess(&value, FDownFrames);
}

void TImgBtn::SetUpPict(const TPicture& value)
{
    FUpPict.Assign(value);
    preprocess(&value, FUpFrames);
}

void TImgBtn::SetDisPict(const TPicture& value)
{
    FDisPict.Assign(value);
    preprocess(&value, FDisFrames);
}

void TImgBtn::OnChange(TPicture* sender)
{
    if (sender == &FOverPict) {
        preprocess(sender, FOverFrames);
    } else if (sender == &FDownPict) {
        preprocess(sender, FDownFrames);
    } else if (sender == &FUpPict) {
        preprocess(sender, FUpFrames);
    } else if (sender == &FDisPict) {
        preprocess(sender, FDisFrames);
    } else {
        throw SkinError("Invalid picture!");
    }
}

void TImgBtn::OnTimer()
{
    if (!FFramesReady) {
        FFramesReady = true;
        preprocess(&FOverPict, FOverFrames);
        preprocess(&FDownPict, FDownFrames);
        preprocess(&FUpPict, FUpFrames);
        preprocess(&FDisPict, FDisFrames);
    }
    switch (FState) {
    case ibDisabled: showCurrent(FDisFrames, FDisPict); break;
    case ibDown: showCurrent(FDownFrames, FDownPict); break;
    case ibOver: showCurrent(FOverFrames, FOverPict); break;
    case ibUp: showCurrent(FUpFrames, FUpPict); break;
    }
    FFrameIndex = (FFrameIndex + 1) % FFramesCount;
}

void TImgBtn::OnMouseEnter()
{
    if (FEnabled && !FPressed) {
        showCurrent(FOverFrames, FOverPict);
        FState = ibOver;
    }
}

void TImgBtn::OnMouseLeave()
{
    if (FEnabled && !FPressed) {
        showCurrent(FUpFrames, FUpPict);
        FState = ibUp;
    }
}

void TImgBtn::MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y)
{
    if (button == Qt::LeftButton && FEnabled) {
        showCurrent(FDownFrames, FDownPict);
        FPressed = true;
        FState = ibDown;
    }
    TImage::MouseDown(button, shift, x, y);
}

void TImgBtn::MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y)
{
    if (button == Qt::LeftButton && FEnabled) {
        showCurrent(FUpFrames, FUpPict);
        FState = ibUp;
    }
    FPressed = false;
    TImage::MouseUp(button, shift, x, y);
}

void TImgBtn::enterEvent(QEnterEvent* event)
{
    OnMouseEnter();
    TImage::enterEvent(event);
}

void TImgBtn::leaveEvent(QEvent* event)
{
    OnMouseLeave();
    TImage::leaveEvent(event);
}

// Showing a strip whole (SetEnabled, or a caller assigning it to Picture) makes the
// control as tall as the strip. Cutting frames at that moment with the control's
// size would take the whole strip for one still frame and leave the button showing
// the strip for good; so the size it had before serves as the frame size until a
// picture of another size is shown.
void TImgBtn::AutoSizing(QSize newSize)
{
    const QSize current = size();
    if (sizeBeforeStrip_) {
        if (newSize != current) {
            sizeBeforeStrip_.reset();
        }
    } else if (FFramesCount > 1 && newSize.width() == current.width()
        && newSize.height() == int64_t{FFramesCount} * current.height()) {
        sizeBeforeStrip_ = current;
    }
}

QSize TImgBtn::frameSize() const
{
    return sizeBeforeStrip_.value_or(size());
}

void TImgBtn::showCurrent(const Frames& frames, const TPicture& picture)
{
    // A list cut with an earlier, larger FramesCount may still be in place until the
    // next tick cuts anew; an index beyond a shorter list shows the picture whole.
    if (FFrameIndex < frames.size()) {
        Picture().Assign(*frames[FFrameIndex]);
    } else {
        Picture().Assign(picture);
    }
}

void TImgBtn::preprocess(const TPicture* picture, Frames& frames)
{
    frames.clear();
    if (!picture) {
        return;
    }
    const int w = frameSize().width();
    const int h = frameSize().height();
    if (picture->size() == QSize(w, h)) {
        return; // a still picture
    }
    const TPngImage* png = picture->png();
    if (!png) {
        return;
    }
    const int64_t stripHeight = int64_t{FFramesCount} * h;
    if (png->isTrueColour8() && png->Width() == w && png->Height() == stripHeight) {
        cutStrip(*png, w, h, frames);
        return;
    }
    reportWrongSize(*picture, w, h);
}

void TImgBtn::cutStrip(const TPngImage& strip, int w, int h, Frames& frames) const
{
    const QImage& source = strip.image();
    QImage frame = source.copy(0, 0, w, h);
    for (uint32_t k = 0;; ++k) {
        auto picture = std::make_unique<TPicture>();
        picture->Assign(TPngImage::fromImage(frame));
        frames.push_back(std::move(picture));
        if (k + 1 == FFramesCount) {
            return;
        }
        // The next frame: this one with block k + 1's colour bytes XORed in; the alpha
        // stays block 0's. Both images store a pixel as 0xAARRGGBB.
        frame = frame.copy();
        const int blockTop = static_cast<int>((k + 1) * static_cast<uint32_t>(h));
        for (int y = 0; y < h; ++y) {
            auto* row = reinterpret_cast<QRgb*>(frame.scanLine(y));
            const auto* delta = reinterpret_cast<const QRgb*>(source.constScanLine(blockTop + y));
            for (int x = 0; x < w; ++x) {
                row[x] ^= delta[x] & 0x00ffffffu;
            }
        }
    }
}

void TImgBtn::reportWrongSize(const TPicture& picture, int w, int h) const
{
    const QString caption =
        QStringLiteral("%1x%2; %3x%4").arg(picture.Width()).arg(picture.Height()).arg(w).arg(int64_t{FFramesCount} * h);
    const QString text = QStringLiteral("Wymiarowości się nie zgadzają w \"") + objectName() + QStringLiteral("\".");
    platform::messageBox(text.toStdU16String(), caption.toStdU16String(), platform::MessageIcon::None);
}
