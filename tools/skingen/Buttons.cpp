// The small buttons and the pill-shaped word buttons.

#include "Artwork.h"
#include "Paint.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <functional>

namespace skingen {

namespace {

// The four states every button is painted in.
enum class Look
{
    Up,
    Over,
    Down,
    Disabled,
};

using LookPainter = std::function<void(QPainter&, Look)>;

// Paints one w×h transparent canvas per look with the given painter, in the order Up, Over, Down,
// Disabled, each antialiased for shapes and text, and returns the four images as finished() gives
// them.
ButtonLooks paintLooks(int w, int h, const LookPainter& paint)
{
    auto one = [&](Look look) {
        QImage image = canvas(w, h);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        paint(p, look);
        // The painter is ended before finished() reads the pixels, so all drawing has reached the
        // image.
        p.end();
        return finished(image);
    };
    return {one(Look::Up), one(Look::Over), one(Look::Down), one(Look::Disabled)};
}

// Gold for Up and any value not listed, a pale cream for Over, a dull tan for Down and grey for
// Disabled; used for rims, strokes, icons and most words.
QColor inkOf(Look look)
{
    switch (look) {
    case Look::Over: return QColor(255, 244, 214);
    case Look::Down: return QColor(200, 170, 110);
    case Look::Disabled: return QColor(110, 108, 112);
    case Look::Up:
    default: return palette::gold;
    }
}

// A round gold-rimmed plate, for the small icon buttons.
void roundPlate(QPainter& p, QRectF box, Look look)
{
    // The gradient's centre sits a quarter of the height above the middle with a radius of half
    // the width, so the plate is lighter towards the top; Over warms that light colour and Down
    // darkens the edge.
    QRadialGradient fill(box.center() - QPointF(0, box.height() / 4), box.width() / 2);
    const bool over = look == Look::Over;
    fill.setColorAt(0.0, over ? QColor(70, 56, 40) : QColor(40, 44, 66));
    fill.setColorAt(1.0, look == Look::Down ? QColor(6, 7, 12) : QColor(14, 16, 28));
    // Plates wider than 16 pixels get a 1.4 rim: the close button's 21-pixel plate does, the
    // website globe's 16-pixel plate gets 1.0.
    p.setPen(QPen(inkOf(look), box.width() > 16 ? 1.4 : 1.0));
    p.setBrush(fill);
    p.drawEllipse(box);
}

// The pill of the word buttons, with its look.
void pill(QPainter& p, QRectF box, Look look)
{
    QPainterPath shape;
    // Half the height as corner radius makes both ends full semicircles: the link pill, 25 tall,
    // gets 12.5.
    const double r = box.height() / 2;
    shape.addRoundedRect(box, r, r);
    QLinearGradient fill(0, box.top(), 0, box.bottom());
    // Down reverses the shading, darker on top, so the pill looks pressed in; Up and Over are
    // lighter on top.
    switch (look) {
    case Look::Over:
        fill.setColorAt(0.0, QColor(78, 70, 62));
        fill.setColorAt(1.0, QColor(34, 30, 36));
        break;
    case Look::Down:
        fill.setColorAt(0.0, QColor(10, 11, 18));
        fill.setColorAt(1.0, QColor(30, 32, 46));
        break;
    case Look::Disabled:
        fill.setColorAt(0.0, QColor(40, 41, 48));
        fill.setColorAt(1.0, QColor(24, 25, 30));
        break;
    case Look::Up:
        fill.setColorAt(0.0, QColor(46, 50, 74));
        fill.setColorAt(1.0, QColor(17, 19, 32));
        break;
    }
    QLinearGradient rim(0, box.top(), 0, box.bottom());
    if (look == Look::Disabled) {
        rim.setColorAt(0.0, QColor(120, 120, 124));
        rim.setColorAt(1.0, QColor(64, 64, 70));
    } else {
        // Over brightens the rim's top, Down darkens its bottom, and Up keeps the palette's gold
        // pair.
        rim.setColorAt(0.0, look == Look::Over ? QColor(255, 240, 190) : palette::goldLight);
        rim.setColorAt(1.0, look == Look::Down ? QColor(90, 64, 26) : palette::goldDark);
    }
    p.setPen(QPen(QBrush(rim), 1.3));
    p.setBrush(fill);
    p.drawPath(shape);
    if (look == Look::Over) {
        // A warm light rising from below.
        QRadialGradient light(QPointF(box.center().x(), box.bottom()), box.width() / 2);
        light.setColorAt(0.0, QColor(255, 200, 110, 90));
        light.setColorAt(1.0, QColor(255, 200, 110, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(light);
        p.drawPath(shape);
    }
    // A faint highlight along the top between the two rounded ends, dimmer for Disabled and left
    // out when Down.
    if (look != Look::Down) {
        p.setPen(QPen(QColor(255, 255, 255, look == Look::Disabled ? 14 : 34), 1));
        p.drawLine(QPointF(box.left() + r, box.top() + 2), QPointF(box.right() - r, box.top() + 2));
    }
}

void words(QPainter& p, const QString& text, double size, QPointF centre, Look look)
{
    // Pressed words sink one pixel, as the link icon and check mark do.
    if (look == Look::Down) {
        centre += QPointF(0, 1);
    }
    const QPainterPath path = textPath(text, launcherFont(size), centre);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 170));
    // A black copy one pixel lower is drawn first and shows as a shadow under the letters.
    p.drawPath(path.translated(0, 1));
    // Up letters are parchment rather than gold; the other looks take inkOf.
    p.setBrush(look == Look::Up ? palette::parchment : inkOf(look));
    p.drawPath(path);
}

void linkIcon(QPainter& p, LinkIcon icon, QPointF c, Look look)
{
    // Each glyph is about 14 pixels across, centred on c and filled in the look's ink.
    const QColor ink = inkOf(look);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    switch (icon) {
    case LinkIcon::Account: {
        // A head circle over a dome whose top is a curve pulled up towards the head.
        p.drawEllipse(c + QPointF(0, -3.5), 3.2, 3.2);
        QPainterPath body;
        body.moveTo(c + QPointF(-6, 6));
        body.quadTo(c + QPointF(0, -3), c + QPointF(6, 6));
        body.closeSubpath();
        p.drawPath(body);
        break;
    }
    case LinkIcon::Discord: {
        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(c.x() - 7, c.y() - 5.5, 14, 10), 4, 4);
        bubble.moveTo(c + QPointF(-3, 4));
        bubble.lineTo(c + QPointF(-5, 8));
        bubble.lineTo(c + QPointF(1, 4));
        // simplified() merges the tail triangle and the rounded rectangle into one outline, so
        // their overlap is filled rather than left as a hole by the odd-even fill.
        p.drawPath(bubble.simplified());
        // The eyes are filled in a dark colour over the bubble.
        p.setBrush(QColor(20, 22, 34));
        p.drawEllipse(c + QPointF(-2.6, -0.8), 1.3, 1.6);
        p.drawEllipse(c + QPointF(2.6, -0.8), 1.3, 1.6);
        break;
    }
    case LinkIcon::Donate: {
        QPainterPath heart;
        heart.moveTo(c + QPointF(0, 6));
        // The two cubics go from the bottom point at (0,6) out to the left and right lobes and
        // meet at the top notch at (0,-3).
        heart.cubicTo(c + QPointF(-9, 0), c + QPointF(-5, -8), c + QPointF(0, -3));
        heart.cubicTo(c + QPointF(5, -8), c + QPointF(9, 0), c + QPointF(0, 6));
        p.drawPath(heart);
        break;
    }
    }
}

} // namespace

ButtonLooks paintCloseButton()
{
    // A 24-pixel round plate with a cross that turns coral-red on Over; Down moves the cross half
    // a pixel right and down.
    return paintLooks(24, 24, [](QPainter& p, Look look) {
        roundPlate(p, QRectF(1.5, 1.5, 21, 21), look);
        const double d = look == Look::Down ? 0.5 : 0;
        p.setPen(QPen(look == Look::Over ? QColor(255, 150, 120) : inkOf(look), 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(8 + d, 8 + d), QPointF(16 + d, 16 + d));
        p.drawLine(QPointF(16 + d, 8 + d), QPointF(8 + d, 16 + d));
    });
}

ButtonLooks paintMinimiseButton()
{
    // A bare 9-pixel dash with no plate; Down lowers it from y 6.5 to 7.
    return paintLooks(9, 9, [](QPainter& p, Look look) {
        p.setPen(QPen(inkOf(look), 2, Qt::SolidLine, Qt::RoundCap));
        const double y = look == Look::Down ? 7 : 6.5;
        p.drawLine(QPointF(1.5, y), QPointF(7.5, y));
    });
}

ButtonLooks paintFacebookButton()
{
    // A rounded square holding a lowercase f; Over warms the square's fill.
    return paintLooks(15, 16, [](QPainter& p, Look look) {
        QPainterPath box;
        box.addRoundedRect(QRectF(0.5, 1, 14, 14), 3, 3);
        p.setPen(QPen(inkOf(look), 1));
        p.setBrush(look == Look::Over ? QColor(60, 50, 40) : QColor(20, 22, 34));
        p.drawPath(box);
        words(p, QStringLiteral("f"), 13, QPointF(8, 8.5), look);
    });
}

ButtonLooks paintWebsiteButton()
{
    // The globe is the plate plus a meridian ellipse 7 wide (16 less 4.5 on each side) and an
    // equator and axis inset one pixel from the rim.
    return paintLooks(19, 18, [](QPainter& p, Look look) {
        const QRectF globe(1.5, 1, 16, 16);
        roundPlate(p, globe, look);
        p.setPen(QPen(inkOf(look), 1));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(globe.adjusted(4.5, 0.5, -4.5, -0.5));
        p.drawLine(QPointF(globe.left() + 1, globe.center().y()), QPointF(globe.right() - 1, globe.center().y()));
        p.drawLine(QPointF(globe.center().x(), globe.top() + 1), QPointF(globe.center().x(), globe.bottom() - 1));
    });
}

ButtonLooks paintLanguageButton(const QString& code)
{
    // A 19×12 pill with the code in 8-pixel letters centred at (9.5, 6).
    return paintLooks(19, 12, [code](QPainter& p, Look look) {
        pill(p, QRectF(0.5, 0.5, 18, 11), look);
        words(p, code, 8, QPointF(9.5, 6), look);
    });
}

ButtonLooks paintLinkButton(const QString& word, LinkIcon icon)
{
    // On a 123-pixel pill the icon is centred at x 20 and the words at x 68; both sink one pixel
    // when Down, the words through words().
    return paintLooks(123, 27, [word, icon](QPainter& p, Look look) {
        pill(p, QRectF(1, 1, 121, 25), look);
        const double dy = look == Look::Down ? 1 : 0;
        linkIcon(p, icon, QPointF(20, 13.5 + dy), look);
        words(p, word, 15, QPointF(68, 13.5), look);
    });
}

ButtonLooks paintFullCheckButton(const QString& word)
{
    return paintLooks(154, 26, [word](QPainter& p, Look look) {
        pill(p, QRectF(1, 1, 152, 24), look);
        // A small check mark before the words.
        const double dy = look == Look::Down ? 1 : 0;
        QPainterPath mark;
        // The check runs from (17,13) down to its elbow at (21,17) and up to (28,8), stroked with
        // round caps and joins; the words centre at x 86.
        mark.moveTo(17, 13 + dy);
        mark.lineTo(21, 17 + dy);
        mark.lineTo(28, 8 + dy);
        p.setPen(QPen(inkOf(look), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(mark);
        words(p, word, 15, QPointF(86, 13), look);
    });
}

} // namespace skingen
