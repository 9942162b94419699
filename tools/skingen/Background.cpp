// The window background: a night landscape above, the control deck below, framed
// in gold, with a crest overhanging the top edge and a soft shadow all round.

#include "Artwork.h"
#include "Paint.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>

namespace skingen {

namespace {

// The canvas is the window's full size; the panel inside leaves a margin for the shadow and the
// crest's halo.
constexpr int windowWidth = 1100;
constexpr int windowHeight = 830;
// The panel spans x 110 to 990 and y 215 to 775, centred across the 1100 px width.
const QRectF panel(110, 215, 880, 560);
constexpr double panelRadius = 20;
constexpr double deckTop = 548; // where the landscape ends and the control deck begins
// x 550 is the panel's centre. With radius 62 the crest spans y 134 to 258, so it rises 81 px
// above the panel's top edge at 215.
const QPointF crestCentre(550, 196);
constexpr double crestRadius = 62;
// The centre of the 142 x 141 Start button placed at (807, 589), which gives (878, 659.5).
const QPointF startSocket(807 + 71, 589 + 70.5);

QPainterPath panelPath()
{
    QPainterPath path;
    path.addRoundedRect(panel, panelRadius, panelRadius);
    return path;
}

// grow enlarges the radius; the shadow uses 4 so that it reaches past the crest's edge.
QPainterPath crestPath(double grow = 0)
{
    QPainterPath path;
    path.addEllipse(crestCentre, crestRadius + grow, crestRadius + grow);
    return path;
}

// Painted first on its own canvas, blurred, then laid under everything else. It holds the panel
// and a slightly larger crest, moved 10 px down, in translucent black, plus a warm halo 40 px
// wider than the crest. Later layers cover the middle, so only the soft fringe outside the panel
// shows.
void paintShadow(QPainter& p)
{
    QImage shadow = canvas(windowWidth, windowHeight);
    {
        QPainter s(&shadow);
        s.setRenderHint(QPainter::Antialiasing);
        s.setPen(Qt::NoPen);
        s.setBrush(QColor(0, 0, 0, 200));
        s.drawPath(panelPath().united(crestPath(4)).translated(0, 10));
        // A warm halo around the crest.
        QRadialGradient halo(crestCentre, crestRadius + 40);
        halo.setColorAt(0.6, QColor(255, 190, 90, 90));
        halo.setColorAt(1.0, QColor(255, 190, 90, 0));
        s.setBrush(halo);
        s.drawEllipse(crestCentre, crestRadius + 40, crestRadius + 40);
    }
    blur(shadow, 9);
    p.drawImage(0, 0, shadow);
}

void paintStars(QPainter& p)
{
    Random random(20240611);
    for (int i = 0; i < 260; ++i) {
        // Stars cover the panel's width and the band from its top to 60 px above the deck.
        const double x = panel.left() + random.next() * panel.width();
        // Raising a draw in 0..1 to the power 1.6 pulls it toward 0, so stars crowd near the top
        // of the sky.
        const double y = panel.top() + std::pow(random.next(), 1.6) * (deckTop - panel.top() - 60);
        // The fourth power keeps most stars near 0.4 px; few reach the 2.0 px maximum.
        const double size = 0.4 + std::pow(random.next(), 4) * 1.6;
        // Brightness falls with depth. At the panel's top a star gets 60 to 230; 180 px lower the
        // random part is halved, giving 60 to 145.
        const int alpha = static_cast<int>(60 + random.next() * 170 * (1 - (y - panel.top()) / 360));
        p.setBrush(QColor(235, 230, 255, std::clamp(alpha, 20, 255)));
        p.drawEllipse(QPointF(x, y), size, size);
    }
}

void paintMoon(QPainter& p)
{
    const QPointF centre(822, 300);
    QRadialGradient glow(centre, 120);
    glow.setColorAt(0.0, QColor(255, 236, 196, 120));
    glow.setColorAt(0.25, QColor(255, 220, 170, 50));
    glow.setColorAt(1.0, QColor(255, 220, 170, 0));
    p.setBrush(glow);
    p.drawEllipse(centre, 120, 120);
    QRadialGradient disc(centre + QPointF(-8, -8), 34);
    disc.setColorAt(0.0, QColor(255, 250, 232));
    disc.setColorAt(1.0, QColor(236, 214, 170));
    p.setBrush(disc);
    p.drawEllipse(centre, 30, 30);
    p.setBrush(QColor(200, 178, 140, 60));
    p.drawEllipse(centre + QPointF(9, 6), 7, 6);
    p.drawEllipse(centre + QPointF(-10, 10), 4, 4);
}

// A ridge line of mountains as a closed path down to the deck.
QPainterPath ridge(double base, double height, double roughness, uint32_t seed)
{
    // A random walk in 20 px steps from the panel's left to 20 px past its right. For draws in
    // 0..1, each step moves by up to half of roughness either way, and y is held between base -
    // height and base + 0.3 height. For ridge(430, 70, 46, 7) that is y 360 to 451. The path
    // closes 2 px below the deck top, so it fills down to the deck.
    Random random(seed);
    QPainterPath path(QPointF(panel.left(), deckTop + 2));
    double y = base;
    for (double x = panel.left(); x <= panel.right() + 20; x += 20) {
        y += (random.next() - 0.5) * roughness;
        y = std::clamp(y, base - height, base + height * 0.3);
        path.lineTo(x, y);
    }
    path.lineTo(panel.right() + 20, deckTop + 2);
    path.closeSubpath();
    return path;
}

void paintCastle(QPainter& p, const QColor& colour)
{
    QPainterPath castle;
    const double ground = 472;
    castle.addRect(268, ground - 60, 70, 62);  // keep
    castle.addRect(250, ground - 38, 110, 40); // walls
    castle.addRect(276, ground - 104, 18, 50); // tall tower
    castle.addRect(318, ground - 84, 14, 30);  // small tower
    QPainterPath roofs;
    roofs.moveTo(272, ground - 104);
    roofs.lineTo(285, ground - 130);
    roofs.lineTo(298, ground - 104);
    roofs.moveTo(315, ground - 84);
    roofs.lineTo(325, ground - 102);
    roofs.lineTo(335, ground - 84);
    // Battlements: 11 blocks of 6 px at 10 px spacing, from x 250 to 350.
    for (double x = 250; x < 360; x += 10) {
        castle.addRect(x, ground - 44, 6, 6); // battlements
    }
    p.setBrush(colour);
    p.drawPath(castle);
    // roofs is a separate path of two open triangles; drawPath fills each one as if closed.
    p.drawPath(roofs);
    // Lit windows.
    p.setBrush(QColor(255, 196, 110, 220));
    for (QPointF w : {QPointF(282, ground - 92), QPointF(282, ground - 76), QPointF(300, ground - 40),
             QPointF(322, ground - 72), QPointF(340, ground - 28)}) {
        p.drawRect(QRectF(w, QSizeF(3, 5)));
    }
}

void paintLandscape(QPainter& p)
{
    p.save();
    // Clipping to the rounded panel keeps the sky, stars and ridges inside the corners, including
    // the ridges that run 20 px past the right edge.
    p.setClipPath(panelPath());
    p.setPen(Qt::NoPen);
    QLinearGradient sky(0, panel.top(), 0, deckTop);
    sky.setColorAt(0.0, QColor(8, 12, 30));
    sky.setColorAt(0.45, QColor(26, 30, 66));
    sky.setColorAt(0.78, QColor(72, 52, 86));
    sky.setColorAt(1.0, QColor(150, 90, 70));
    p.fillRect(QRectF(panel.left(), panel.top(), panel.width(), deckTop - panel.top()), sky);
    paintStars(p);
    paintMoon(p);

    const QColor far(48, 46, 84), mid(30, 30, 58), near(16, 18, 36);
    p.setBrush(far);
    // Drawn back to front: far ridge, mist, middle ridge, castle, then the near ridge, so each
    // nearer layer covers the ones behind.
    p.drawPath(ridge(430, 70, 46, 7));
    // Mist between the ridges.
    QLinearGradient mist(0, 420, 0, 520);
    mist.setColorAt(0.0, QColor(170, 140, 170, 0));
    mist.setColorAt(0.6, QColor(170, 140, 170, 60));
    mist.setColorAt(1.0, QColor(170, 140, 170, 0));
    p.fillRect(QRectF(panel.left(), 420, panel.width(), 100), mist);
    p.setBrush(mid);
    p.drawPath(ridge(478, 50, 30, 11));
    paintCastle(p, mid.darker(115));
    p.setBrush(near);
    p.drawPath(ridge(515, 26, 18, 23));
    p.restore();
}

void paintTitle(QPainter& p)
{
    const QPainterPath title = textPath(QStringLiteral("Brindleway"), launcherFont(78), QPointF(550, 352));
    // Glow behind the letters.
    QImage glow = canvas(windowWidth, windowHeight);
    {
        QPainter g(&glow);
        g.setRenderHint(QPainter::Antialiasing);
        g.setPen(QPen(QColor(255, 170, 70, 150), 8));
        g.setBrush(QColor(255, 170, 70, 150));
        g.drawPath(title);
    }
    // The glow is stroked 8 px wide on its own canvas and blurred before the letters go on top.
    blur(glow, 8);
    p.drawImage(0, 0, glow);
    p.setPen(QPen(QColor(40, 22, 6, 230), 3.2));
    p.setBrush(Qt::NoBrush);
    // A dark outline 2 px lower gives the letters an edge beneath the gold fill.
    p.drawPath(title.translated(0, 2));
    QLinearGradient fill(0, 320, 0, 384);
    fill.setColorAt(0.0, QColor(255, 246, 210));
    fill.setColorAt(0.48, palette::goldLight);
    fill.setColorAt(0.52, palette::gold);
    fill.setColorAt(1.0, QColor(150, 100, 40));
    p.setPen(QPen(QColor(90, 56, 18), 1.2));
    p.setBrush(fill);
    p.drawPath(title);

    // A thin ornament under the title.
    p.setPen(QPen(QColor(232, 200, 128, 200), 1.2));
    // The two lines leave a 40 px gap from x 530 to 570 for the diamond centred at (550, 398).
    p.drawLine(QPointF(410, 398), QPointF(530, 398));
    p.drawLine(QPointF(570, 398), QPointF(690, 398));
    p.setBrush(palette::goldLight);
    QPainterPath diamond;
    diamond.moveTo(550, 391);
    diamond.lineTo(557, 398);
    diamond.lineTo(550, 405);
    diamond.lineTo(543, 398);
    diamond.closeSubpath();
    p.drawPath(diamond);
    const QPainterPath tagline = textPath(QStringLiteral("O  N  L  I  N  E"), launcherFont(13), QPointF(550, 420));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(226, 206, 160, 190));
    p.drawPath(tagline);
}

void paintDeck(QPainter& p)
{
    p.save();
    p.setClipPath(panelPath());
    QLinearGradient deck(0, deckTop, 0, panel.bottom());
    deck.setColorAt(0.0, QColor(24, 28, 44));
    deck.setColorAt(1.0, QColor(10, 12, 20));
    p.fillRect(QRectF(panel.left(), deckTop, panel.width(), panel.bottom() - deckTop), deck);
    // Fine grain, so that the deck does not look like flat paint.
    Random random(99);
    // 9000 one-pixel specks at alpha 7, half black and half white by the draw.
    for (int i = 0; i < 9000; ++i) {
        const double x = panel.left() + random.next() * panel.width();
        const double y = deckTop + random.next() * (panel.bottom() - deckTop);
        const int shade = random.next() < 0.5 ? 0 : 255;
        p.fillRect(QRectF(x, y, 1, 1), QColor(shade, shade, shade, 7));
    }
    // The fade from landscape to deck.
    QLinearGradient fade(0, deckTop - 40, 0, deckTop);
    fade.setColorAt(0.0, QColor(24, 28, 44, 0));
    fade.setColorAt(1.0, QColor(24, 28, 44, 255));
    // The fade covers the last 40 px of the landscape, blending the ridges into the deck colour.
    p.fillRect(QRectF(panel.left(), deckTop - 40, panel.width(), 40), fade);
    p.restore();

    // The plate behind the status lines and bars.
    const QRectF plate(138, 598, 690, 132);
    // The plate spans x 138 to 828 and y 598 to 730, just left of the Start socket, whose edge
    // starts at x 810.
    QPainterPath platePath;
    platePath.addRoundedRect(plate, 10, 10);
    QLinearGradient plateFill(0, plate.top(), 0, plate.bottom());
    plateFill.setColorAt(0.0, QColor(9, 11, 19));
    plateFill.setColorAt(1.0, QColor(15, 18, 30));
    p.setPen(QPen(QColor(120, 96, 56, 150), 1));
    p.setBrush(plateFill);
    p.drawPath(platePath);
    p.setPen(QPen(QColor(255, 255, 255, 14), 1));
    p.drawLine(QPointF(plate.left() + 10, plate.bottom() + 1), QPointF(plate.right() - 10, plate.bottom() + 1));

    // The socket the Start button sits in.
    QRadialGradient socket(startSocket, 70);
    socket.setColorAt(0.0, QColor(4, 5, 10));
    socket.setColorAt(0.8, QColor(8, 10, 18));
    socket.setColorAt(1.0, QColor(30, 34, 52));
    p.setPen(QPen(QColor(150, 118, 62, 160), 1.5));
    p.setBrush(socket);
    p.drawEllipse(startSocket, 68, 68);
}

void paintSeparator(QPainter& p)
{
    QLinearGradient line(panel.left(), 0, panel.right(), 0);
    line.setColorAt(0.0, QColor(214, 176, 98, 0));
    line.setColorAt(0.2, QColor(214, 176, 98, 200));
    line.setColorAt(0.8, QColor(214, 176, 98, 200));
    line.setColorAt(1.0, QColor(214, 176, 98, 0));
    p.setPen(QPen(QBrush(line), 1.5));
    p.drawLine(QPointF(panel.left() + 20, deckTop), QPointF(panel.right() - 20, deckTop));
    p.setPen(QPen(QColor(0, 0, 0, 160), 1));
    p.drawLine(QPointF(panel.left() + 20, deckTop + 1.5), QPointF(panel.right() - 20, deckTop + 1.5));
}

void paintFrame(QPainter& p)
{
    QLinearGradient rim(0, panel.top(), 0, panel.bottom());
    rim.setColorAt(0.0, palette::goldLight);
    rim.setColorAt(0.5, palette::gold);
    rim.setColorAt(1.0, palette::goldDark);
    p.setBrush(Qt::NoBrush);
    // A 4 px dark stroke under the 2 px gold one leaves a 1 px dark edge on each side of the rim.
    p.setPen(QPen(QColor(0, 0, 0, 200), 4));
    p.drawPath(panelPath());
    p.setPen(QPen(QBrush(rim), 2));
    p.drawPath(panelPath());
    p.setPen(QPen(QColor(255, 240, 200, 40), 1));
    p.drawRoundedRect(panel.adjusted(4, 4, -4, -4), panelRadius - 4, panelRadius - 4);
    // Corner flourishes.
    for (const QPointF corner : {panel.topLeft(), panel.topRight(), panel.bottomLeft(), panel.bottomRight()}) {
        // 550 and 500 split the panel into halves, so sx and sy turn each flourish inward from its
        // corner.
        const double sx = corner.x() < 550 ? 1 : -1;
        const double sy = corner.y() < 500 ? 1 : -1;
        QPainterPath flourish;
        flourish.moveTo(corner + QPointF(sx * 14, sy * 44));
        flourish.quadTo(corner + QPointF(sx * 14, sy * 14), corner + QPointF(sx * 44, sy * 14));
        p.setPen(QPen(QColor(232, 200, 128, 170), 1.4));
        p.setBrush(Qt::NoBrush);
        p.drawPath(flourish);
        p.setPen(Qt::NoPen);
        p.setBrush(palette::goldLight);
        p.drawEllipse(corner + QPointF(sx * 14, sy * 14), 2.4, 2.4);
    }
}

void paintCrest(QPainter& p)
{
    QRadialGradient body(crestCentre + QPointF(0, -16), crestRadius);
    body.setColorAt(0.0, QColor(44, 50, 86));
    body.setColorAt(1.0, QColor(12, 14, 28));
    p.setPen(QPen(QColor(0, 0, 0, 200), 4));
    p.setBrush(body);
    p.drawPath(crestPath());
    // The first and last stops match, so the ring shows no seam where the gradient starts at 90°.
    QConicalGradient ring(crestCentre, 90);
    ring.setColorAt(0.0, palette::goldLight);
    ring.setColorAt(0.25, palette::goldDark);
    ring.setColorAt(0.5, palette::gold);
    ring.setColorAt(0.75, palette::goldDark);
    ring.setColorAt(1.0, palette::goldLight);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QBrush(ring), 5));
    p.drawEllipse(crestCentre, crestRadius - 3, crestRadius - 3);
    p.setPen(QPen(QColor(232, 200, 128, 150), 1));
    p.drawEllipse(crestCentre, crestRadius - 10, crestRadius - 10);

    // An eight-pointed star.
    QPainterPath star;
    // 16 vertices from straight up, 22.5° apart. Even ones are points, 44 px at every fourth (the
    // four main points) and 30 px between; odd ones are 11 px notches.
    for (int i = 0; i < 16; ++i) {
        const double angle = i * M_PI / 8 - M_PI / 2;
        const double r = i % 2 == 0 ? (i % 4 == 0 ? 44 : 30) : 11;
        const QPointF point = crestCentre + QPointF(std::cos(angle) * r, std::sin(angle) * r);
        i == 0 ? star.moveTo(point) : star.lineTo(point);
    }
    star.closeSubpath();
    QRadialGradient starFill(crestCentre, 44);
    starFill.setColorAt(0.0, QColor(255, 250, 226));
    starFill.setColorAt(0.5, palette::goldLight);
    starFill.setColorAt(1.0, palette::gold);
    p.setPen(QPen(QColor(80, 50, 14), 1));
    p.setBrush(starFill);
    p.drawPath(star);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 220));
    p.drawEllipse(crestCentre, 4, 4);
}

} // namespace

QImage paintBackground()
{
    QImage image = canvas(windowWidth, windowHeight);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // Order matters: the shadow lies under all, the deck follows the title and landscape, the
    // frame goes over the separator, and the crest comes last so it overlaps the frame's top edge.
    paintShadow(p);
    paintLandscape(p);
    paintTitle(p);
    paintDeck(p);
    paintSeparator(p);
    paintFrame(p);
    paintCrest(p);
    p.end();
    return finished(image);
}

} // namespace skingen
