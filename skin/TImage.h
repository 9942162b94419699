#pragma once
// A windowless picture control: shows its Picture at its top-left corner, at the
// picture's own size, and with AutoSize takes the picture's size. A left click (press
// and release inside the control) emits clicked().

#include "skin/TPicture.h"

#include <QWidget>

class TImage : public QWidget
{
    Q_OBJECT

public:
    explicit TImage(QWidget* parent = nullptr);

    TPicture& Picture() { return FPicture; }
    const TPicture& Picture() const { return FPicture; }

    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool value);

    bool Enabled() const { return isEnabled(); }
    virtual void SetEnabled(bool value);

signals:
    void clicked();

protected:
    // The mouse handlers, called by the widget's mouse events; derived controls add
    // their own handling.
    virtual void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    virtual void MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);

    // Called with AutoSize on, just before the control takes the size of a newly
    // shown picture.
    virtual void AutoSizing(QSize newSize);

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void PictureChanged();

    TPicture FPicture;
    bool FAutoSize = false;
    bool clickArmed_ = false;
};
