/*
 * Replaces a picture's content with another picture, a PNG image, a bitmap or nothing, and calls
 * OnChange after every change, even a self-assignment, which keeps the content but still notifies.
 */
#include "skin/TPicture.h"

void TPicture::Assign(const TPicture& source)
{
    if (&source != this) {
        graphic_ = source.graphic_;
        png_ = source.png_;
        bitmap_ = source.bitmap_;
    }
    changed();
}

void TPicture::Assign(const TPngImage& png)
{
    // An empty PNG makes the picture empty, so Empty() and graphic() agree.
    graphic_ = png.Empty() ? Graphic::None : Graphic::Png;
    png_ = png;
    bitmap_ = QImage();
    changed();
}

void TPicture::AssignBitmap(const QImage& bitmap)
{
    graphic_ = bitmap.isNull() ? Graphic::None : Graphic::Bitmap;
    png_ = TPngImage();
    bitmap_ = bitmap;
    changed();
}

void TPicture::Clear()
{
    graphic_ = Graphic::None;
    png_ = TPngImage();
    bitmap_ = QImage();
    changed();
}

void TPicture::changed()
{
    if (OnChange) {
        OnChange(this);
    }
}
