#pragma once
// What an image control shows: nothing, a PNG image, or another graphic (a plain
// bitmap). Every change calls OnChange with the picture itself, before the
// changing call returns.

#include "skin/TPngImage.h"

#include <QImage>

#include <functional>

class TPicture
{
public:
    enum class Graphic
    {
        None,
        Png,
        Bitmap,
    };

    TPicture() = default;
    // Pictures are objects with an identity (controls tell them apart by address);
    // their content moves by Assign.
    TPicture(const TPicture&) = delete;
    TPicture& operator=(const TPicture&) = delete;

    void Assign(const TPicture& source);
    void Assign(const TPngImage& png);
    // Holds `bitmap` as a graphic that is not a PNG image.
    void AssignBitmap(const QImage& bitmap);
    void Clear();

    Graphic graphic() const { return graphic_; }
    bool Empty() const { return graphic_ == Graphic::None; }
    int Width() const { return image().width(); }
    int Height() const { return image().height(); }
    QSize size() const { return image().size(); }
    // The PNG image, or null when the graphic is not one.
    const TPngImage* png() const { return graphic_ == Graphic::Png ? &png_ : nullptr; }
    // The pixels to draw; a null image when empty.
    const QImage& image() const { return graphic_ == Graphic::Png ? png_.image() : bitmap_; }

    std::function<void(TPicture*)> OnChange;

private:
    void changed();

    Graphic graphic_ = Graphic::None;
    TPngImage png_;
    QImage bitmap_;
};
