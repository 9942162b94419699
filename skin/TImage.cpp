#include "skin/TImage.h"

#include <QMouseEvent>
#include <QPainter>

TImage::TImage(QWidget* parent) : QWidget(parent)
{
    FPicture.OnChange = [this](TPicture*) { PictureChanged(); };
}

void TImage::SetAutoSize(bool value)
{
    FAutoSize = value;
    PictureChanged();
}

void TImage::SetEnabled(bool value)
{
    setEnabled(value);
}

void TImage::PictureChanged()
{
    // An empty picture keeps the control's size: a button whose pictures arrive
    // later must not collapse to nothing in the meantime.
    if (FAutoSize && !FPicture.Empty()) {
        AutoSizing(FPicture.size());
        resize(FPicture.size());
    }
    update();
}

void TImage::AutoSizing(QSize) { }

void TImage::MouseDown(Qt::MouseButton, Qt::KeyboardModifiers, int, int) { }

void TImage::MouseUp(Qt::MouseButton, Qt::KeyboardModifiers, int, int) { }

void TImage::paintEvent(QPaintEvent*)
{
    if (FPicture.Empty()) {
        return;
    }
    QPainter painter(this);
    painter.drawImage(0, 0, FPicture.image());
}

void TImage::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        clickArmed_ = true;
    }
    const QPoint p = event->position().toPoint();
    MouseDown(event->button(), event->modifiers(), p.x(), p.y());
}

void TImage::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    const bool click = event->button() == Qt::LeftButton && clickArmed_ && rect().contains(p);
    if (event->button() == Qt::LeftButton) {
        clickArmed_ = false;
    }
    MouseUp(event->button(), event->modifiers(), p.x(), p.y());
    // Last: a click handler may close the window and destroy this control.
    if (click) {
        emit clicked();
    }
}
