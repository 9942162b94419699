// The baseline of the first-frame benchmark: a bare Qt frameless window with a
// translucent background painting one picture (the skin's background), ending
// the process at its first frame.
//   first_frame_bare PICTURE.png

#include "first_frame.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>

namespace {

class PictureWindow : public QWidget
{
public:
    explicit PictureWindow(QImage picture) : QWidget(nullptr, Qt::FramelessWindowHint), picture_(std::move(picture))
    {
        setAttribute(Qt::WA_TranslucentBackground);
        resize(picture_.size());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(0, 0, picture_);
    }

private:
    QImage picture_;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("Usage: first_frame_bare PICTURE.png\n", stderr);
        return 2;
    }
    QApplication application(argc, argv);
    FirstFrameExit exit([](QWidget*) { return true; }, 1);
    application.installEventFilter(&exit);
    QImage picture(QString::fromLocal8Bit(argv[1]));
    if (picture.isNull()) {
        std::fprintf(stderr, "first_frame_bare: cannot read %s\n", argv[1]);
        return 1;
    }
    PictureWindow window(picture.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    window.show();
    return QApplication::exec();
}
