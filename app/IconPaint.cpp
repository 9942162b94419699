// Paints the launcher's icon (128 x 128 PNG) at build time: a gold-rimmed night
// disc with a four-pointed star, in the skin's colours.

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cstdio>

int main(int argc, char** argv)
{
    // The one argument is the output path. A wrong count exits with 2 and a failed write with 1.
    if (argc != 2) {
        std::fputs("Usage: launcher_icon OUTPUT.png\n", stderr);
        return 2;
    }
    QGuiApplication app(argc, argv);
    constexpr int size = 128;
    QImage icon(size, size, QImage::Format_ARGB32_Premultiplied);
    // The corners outside the disc stay transparent.
    icon.fill(Qt::transparent);
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(size / 2.0, size / 2.0);

    QRadialGradient disc(centre, size / 2.0);
    disc.setColorAt(0.0, QColor(38, 46, 72));
    disc.setColorAt(1.0, QColor(11, 15, 27));
    p.setBrush(disc);
    p.setPen(QPen(QColor(214, 176, 98), 6));
    // The radius is 64 - 5 = 59 and the 6-pixel pen is centred on the outline, so the rim reaches
    // 62 and fits inside the 64-pixel half-width.
    p.drawEllipse(centre, size / 2.0 - 5, size / 2.0 - 5);

    QPainterPath star;
    const double r = 40;
    const double w = 11;
    // The four tips lie 40 pixels from the centre on the axes. They are joined through inner
    // corners at (±11, ±11), which gives narrow points.
    star.moveTo(centre.x(), centre.y() - r);
    star.lineTo(centre.x() + w, centre.y() - w);
    star.lineTo(centre.x() + r, centre.y());
    star.lineTo(centre.x() + w, centre.y() + w);
    star.lineTo(centre.x(), centre.y() + r);
    star.lineTo(centre.x() - w, centre.y() + w);
    star.lineTo(centre.x() - r, centre.y());
    star.lineTo(centre.x() - w, centre.y() - w);
    star.closeSubpath();
    // The gradient runs vertically from the top tip (y 24) to the bottom tip (y 104), light at the
    // top.
    QLinearGradient gold(0, centre.y() - r, 0, centre.y() + r);
    gold.setColorAt(0.0, QColor(248, 226, 160));
    gold.setColorAt(1.0, QColor(160, 120, 52));
    p.setPen(Qt::NoPen);
    p.setBrush(gold);
    p.drawPath(star);
    // The painter must end before the image is converted and saved.
    p.end();
    // The PNG gets straight, not premultiplied, alpha.
    if (!icon.convertToFormat(QImage::Format_ARGB32).save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "launcher_icon: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
