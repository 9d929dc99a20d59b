// Paints the program's pictures into a folder as PNG files:
//   quenvault_artwork OUTPUT_FOLDER
// Every picture is drawn from shapes here; none is taken from elsewhere.
#include <cmath>
#include <cstdio>
#include <functional>

#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace {

// Palette shared by the pictures below. The Dark tones serve as the lower end of a gradient or, in
// knob, as an outline.
const QColor kNavy(0x0f, 0x2a, 0x44);
const QColor kTeal(0x1c, 0x5d, 0x7c);
const QColor kRed(0xc9, 0x33, 0x3b);
const QColor kRedDark(0x9e, 0x1f, 0x27);
const QColor kSlate(0x5a, 0x6b, 0x7e);
const QColor kSlateDark(0x44, 0x53, 0x66);
const QColor kGreen(0x2f, 0x9e, 0x6a);
const QColor kGreenDark(0x1f, 0x76, 0x4e);
const QColor kSteel(0x2f, 0x6f, 0xb0);
const QColor kSteelDark(0x1e, 0x4d, 0x80);

// A new QImage holds uninitialised memory, so the fill is needed: the rounded pictures leave their
// corners unpainted, and those must come out transparent.
QImage canvas(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// The gradient lies in the picture's coordinates, not the shape's. Pass the rectangle that is
// about to be painted, or the colours will not run from its top edge to its bottom edge.
QLinearGradient vertical(const QRectF& r, const QColor& top, const QColor& bottom) {
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    return g;
}

QImage button(int w, int h, const QColor& top, const QColor& bottom) {
    QImage image = canvas(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // A pen is centred on its path, so the half-pixel inset keeps a 1-pixel outline on whole
    // pixels. For a width of 115 the path runs from 0.5 to 114.5 and the stroke covers 0 to 115.
    const QRectF r(0.5, 0.5, w - 1, h - 1);
    p.setPen(QPen(bottom.darker(120), 1));
    p.setBrush(vertical(r, top, bottom));
    p.drawRoundedRect(r, 6, 6);
    // The gloss covers the upper half inside the outline: for a height of 30 it runs from y = 2 to
    // 15. It is painted last so that it lightens the gradient beneath.
    QRectF gloss(2, 2, w - 4, h / 2.0 - 2);
    p.setPen(Qt::NoPen);
    p.setBrush(vertical(gloss, QColor(255, 255, 255, 70), QColor(255, 255, 255, 10)));
    p.drawRoundedRect(gloss, 5, 5);
    return image;
}

// Draws the shield with its keyhole into r. All measures are shares of r, so the shape scales with
// the picture; the caller sets antialiasing on the painter.
void shield(QPainter& p, const QRectF& r, const QColor& top, const QColor& bottom) {
    QPainterPath path;
    const double cx = r.center().x();
    // Four curves run clockwise from the top centre: right shoulder, right flank to the lower tip,
    // left flank, left shoulder. The left side mirrors the factors of the right, so change them in
    // pairs.
    path.moveTo(cx, r.top());
    path.cubicTo(cx + r.width() * 0.28, r.top() + r.height() * 0.08, r.right(), r.top() + r.height() * 0.1, r.right(),
                 r.top() + r.height() * 0.14);
    path.cubicTo(r.right(), r.top() + r.height() * 0.62, cx + r.width() * 0.2, r.bottom() - r.height() * 0.08, cx,
                 r.bottom());
    path.cubicTo(cx - r.width() * 0.2, r.bottom() - r.height() * 0.08, r.left(), r.top() + r.height() * 0.62, r.left(),
                 r.top() + r.height() * 0.14);
    path.cubicTo(r.left(), r.top() + r.height() * 0.1, cx - r.width() * 0.28, r.top() + r.height() * 0.08, cx, r.top());
    // The outline grows with the shield but never drops below one pixel: the 48-pixel logo has a
    // shield 42.24 wide and a pen of about 1.5, the 256-pixel icon one of 153.6 and about 5.5.
    p.setPen(QPen(QColor(255, 255, 255, 230), std::max(1.0, r.width() / 28)));
    p.setBrush(vertical(r, top, bottom));
    p.drawPath(path);
    // Keyhole.
    const double k = r.width() / 7.0;
    QPainterPath hole;
    hole.addEllipse(QPointF(cx, r.top() + r.height() * 0.42), k, k);
    QPolygonF slot;
    slot << QPointF(cx - k * 0.55, r.top() + r.height() * 0.46) << QPointF(cx + k * 0.55, r.top() + r.height() * 0.46)
         << QPointF(cx + k * 0.85, r.top() + r.height() * 0.72) << QPointF(cx - k * 0.85, r.top() + r.height() * 0.72);
    hole.addPolygon(slot);
    // The circle and the slot overlap. The default odd-even rule would leave the overlap
    // unpainted; both outlines run clockwise, so the winding rule fills it, and simplified()
    // merges them into one shape.
    hole.setFillRule(Qt::WindingFill);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 240));
    p.drawPath(hole.simplified());
}

QImage logo(int size) {
    QImage image = canvas(size, size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The margin of 6 % also leaves room for the outline, half of which falls outside the shield's
    // rectangle.
    const double m = size * 0.06;
    shield(p, QRectF(m, m, size - 2 * m, size - 2 * m), QColor(0xe0, 0x4a, 0x50), kRedDark);
    return image;
}

QImage icon(int size) {
    QImage image = canvas(size, size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(size * 0.04, size * 0.04, size * 0.92, size * 0.92);
    p.setPen(Qt::NoPen);
    p.setBrush(vertical(r, kTeal, kNavy));
    p.drawRoundedRect(r, size * 0.2, size * 0.2);
    const double m = size * 0.2;
    // The factors 0.9 and 1.8 belong together: they make the shield slightly taller than wide yet
    // keep it centred. At 256, m is 51.2, so it spans y = 46.08 to 209.92, the same distance from
    // both edges.
    shield(p, QRectF(m, m * 0.9, size - 2 * m, size - 1.8 * m), QColor(0xe0, 0x4a, 0x50), kRedDark);
    return image;
}

QImage background() {
    // The sizes repeat the values in ui/WindowLayout.h: the window is 798 by 601 and the page area
    // 774 by 481 at (12, 108). Change both together, or the painted page no longer lies under the
    // page control. No transparent fill is needed, as the first fillRect covers the whole picture.
    QImage image(798, 601, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(image.rect(), QColor(0xe4, 0xea, 0xef));
    QRectF header(0, 0, 798, 108);
    QLinearGradient g(header.topLeft(), header.topRight());
    g.setColorAt(0, kNavy);
    g.setColorAt(1, kTeal);
    p.fillRect(header, g);
    // Fine diagonal lines across the header.
    p.setPen(QPen(QColor(255, 255, 255, 12), 1));
    // Each line rises 108 pixels over 108 pixels of width, so it slants at 45 degrees. Starting at
    // -120 lets lines that begin left of the picture fill the header's left corner.
    for (int x = -120; x < 798; x += 14) p.drawLine(x, 108, x + 108, 0);
    // A soft glow behind the logo.
    QRadialGradient glow(QPointF(46, 36), 90);
    glow.setColorAt(0, QColor(255, 255, 255, 40));
    glow.setColorAt(1, QColor(255, 255, 255, 0));
    // The glow fades out at radius 90, which would reach y = 126; the rectangle stops it at the
    // header's lower edge.
    p.fillRect(QRectF(0, 0, 200, 108), glow);
    // The page's shadow.
    for (int i = 1; i <= 6; ++i) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(15, 42, 68, 10));
        p.drawRoundedRect(QRectF(12 - i, 108 - 1, 774 + 2 * i, 481 + i + 1), 4 + i, 4 + i);
    }
    p.fillRect(QRectF(12, 108, 774, 481), Qt::white);
    return image;
}

QImage tab(bool active) {
    QImage image = canvas(180, 38);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The shape is taller than the 38-pixel picture, so its lower rounding is cut off and the tab
    // meets the page with a straight edge.
    const QRectF r(0.5, 0.5, 179, 44);
    path.addRoundedRect(r, 8, 8);
    p.setClipRect(QRectF(0, 0, 180, 38));
    // The active tab is plain white like the page below it, so the two join without a border; the
    // red strip marks it.
    if (active) {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawPath(path);
        p.setBrush(kRed);
        p.drawRoundedRect(QRectF(0, 0, 180, 4), 2, 2);
    } else {
        p.setPen(QPen(QColor(255, 255, 255, 90), 1));
        p.setBrush(vertical(r, QColor(0xdd, 0xe7, 0xf0), QColor(0xb9, 0xc9, 0xd8)));
        p.drawPath(path);
    }
    return image;
}

// A USB drive seen from above: the body, a grip, a light and the plug.
QImage drive(bool red) {
    QImage image = canvas(262, 116);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The plug is painted before the body, which then covers its left end: the plug starts at x =
    // 206 and the body reaches 213.
    const QRectF plug(206, 30, 52, 56);
    p.setPen(QPen(QColor(0x8d, 0x96, 0xa0), 1));
    p.setBrush(vertical(plug, QColor(0xf2, 0xf4, 0xf6), QColor(0xb8, 0xbf, 0xc7)));
    p.drawRoundedRect(plug, 3, 3);
    p.setBrush(QColor(0x6b, 0x74, 0x7e));
    p.setPen(Qt::NoPen);
    p.drawRect(QRectF(222, 44, 10, 9));
    p.drawRect(QRectF(222, 63, 10, 9));

    const QRectF body(3, 8, 210, 100);
    // The flag changes colours and opacity but no positions, so the grey and the red drive line up
    // when one replaces the other.
    const QColor top = red ? QColor(0xe2, 0x4f, 0x56) : QColor(0xd7, 0xdd, 0xe3);
    const QColor bottom = red ? kRedDark : QColor(0x9a, 0xa5, 0xb1);
    p.setPen(QPen(bottom.darker(125), 1.2));
    p.setBrush(vertical(body, top, bottom));
    p.drawRoundedRect(body, 18, 18);
    // Highlight along the top.
    p.setPen(Qt::NoPen);
    p.setBrush(vertical(QRectF(10, 12, 196, 40), QColor(255, 255, 255, 90), QColor(255, 255, 255, 0)));
    p.drawRoundedRect(QRectF(10, 12, 196, 40), 14, 14);
    // Grip ridges.
    p.setPen(QPen(QColor(0, 0, 0, 40), 2));
    // Five ridges, 8 pixels apart, at x = 24 to 56, clear of the label recess that starts at 78.
    for (int i = 0; i < 5; ++i) p.drawLine(QPointF(24 + i * 8, 40), QPointF(24 + i * 8, 76));
    // Label recess.
    p.setPen(QPen(QColor(0, 0, 0, 35), 1));
    p.setBrush(QColor(255, 255, 255, red ? 40 : 70));
    p.drawRoundedRect(QRectF(78, 36, 100, 44), 8, 8);
    // Activity light.
    p.setPen(Qt::NoPen);
    p.setBrush(red ? QColor(0xff, 0xd1, 0x66) : QColor(0x7f, 0xd6, 0xa5));
    p.drawEllipse(QPointF(192, 92), 3.5, 3.5);
    return image;
}

// At 9 by 9 pixels the half-pixel inset matters most: without it the 1-pixel outline would blur
// across two rows.
QImage key(const QColor& colour) {
    QImage image = canvas(9, 9);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour.darker(130), 1));
    p.setBrush(colour);
    p.drawRoundedRect(QRectF(0.5, 0.5, 8, 8), 2, 2);
    return image;
}

enum class Lock { None, Locked, Unlocked };

// All three states share one canvas and one body; the colours, the height of the shackle and the
// mark on the body tell them apart.
QImage padlock(Lock state) {
    QImage image = canvas(129, 175);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Backdrop disc.
    QRadialGradient disc(QPointF(64.5, 98), 62);
    const QColor tint = state == Lock::Locked ? kSteel : state == Lock::Unlocked ? kGreen : kSlate;
    disc.setColorAt(0, QColor(tint.red(), tint.green(), tint.blue(), 45));
    disc.setColorAt(1, QColor(tint.red(), tint.green(), tint.blue(), 0));
    p.setPen(Qt::NoPen);
    p.setBrush(disc);
    p.drawEllipse(QPointF(64.5, 98), 62, 62);

    const QColor top = state == Lock::Locked     ? QColor(0x3d, 0x82, 0xc6)
                       : state == Lock::Unlocked ? QColor(0x43, 0xb8, 0x80)
                                                 : QColor(0xb4, 0xbd, 0xc6);
    const QColor bottom = state == Lock::Locked     ? kSteelDark
                          : state == Lock::Unlocked ? kGreenDark
                                                    : QColor(0x86, 0x91, 0x9c);
    // Shackle.
    QPainterPath shackle;
    // Closed, both legs end at y = 86, below the body's top edge at 82, so the body painted later
    // hides their ends. Unlocked, everything moves up by 22 and the right leg stops where the arc
    // ends, at y = 40.
    const double lift = state == Lock::Unlocked ? 22 : 0;
    shackle.moveTo(40, 86 - lift);
    shackle.lineTo(40, 62 - lift);
    // The arc starts at 180 degrees, the left middle of its rectangle, which is where the left leg
    // arrives (40, 62). The negative sweep takes it clockwise over the top to (89, 62).
    shackle.arcTo(QRectF(40, 34 - lift, 49, 56), 180, -180);
    shackle.lineTo(89, state == Lock::Unlocked ? 62 - lift : 86);
    p.setBrush(Qt::NoBrush);
    // The same path is stroked twice, 11 pixels wide in dark grey and then 5 in light grey. That
    // leaves a 3-pixel rim on each side and makes the shackle look round.
    p.setPen(QPen(QColor(0x9a, 0xa3, 0xad), 11, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(shackle);
    p.setPen(QPen(QColor(0xe9, 0xed, 0xf1), 5, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(shackle);
    // Body.
    const QRectF body(26, 82, 77, 66);
    p.setPen(QPen(bottom.darker(120), 1.5));
    p.setBrush(vertical(body, top, bottom));
    p.drawRoundedRect(body, 12, 12);
    p.setPen(Qt::NoPen);
    p.setBrush(vertical(QRectF(30, 85, 69, 24), QColor(255, 255, 255, 80), QColor(255, 255, 255, 0)));
    p.drawRoundedRect(QRectF(30, 85, 69, 24), 10, 10);
    if (state == Lock::None) {
        // A dash: no state to show.
        p.setBrush(QColor(255, 255, 255, 230));
        p.drawRoundedRect(QRectF(50, 111, 29, 7), 3, 3);
    } else {
        p.setBrush(QColor(255, 255, 255, 235));
        p.drawEllipse(QPointF(64.5, 108), 8, 8);
        QPolygonF slot;
        slot << QPointF(60, 110) << QPointF(69, 110) << QPointF(71.5, 129) << QPointF(57.5, 129);
        p.drawPolygon(slot);
    }
    return image;
}

QImage panel() {
    QImage image = canvas(392, 190);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xdd, 0xe4, 0xea), 1));
    p.setBrush(vertical(QRectF(0, 0, 392, 190), QColor(0xf8, 0xfa, 0xfc), QColor(0xee, 0xf2, 0xf6)));
    p.drawRoundedRect(QRectF(0.5, 0.5, 391, 189), 10, 10);
    return image;
}

// A one-pixel line that fades in and out over the outer 15 %: on 710 pixels it has its full colour
// from about x = 106 to 603.
QImage rule() {
    QImage image = canvas(710, 1);
    QPainter p(&image);
    QLinearGradient g(0, 0, 710, 0);
    g.setColorAt(0, QColor(0xdd, 0xe3, 0xe9, 0));
    g.setColorAt(0.15, QColor(0xdd, 0xe3, 0xe9));
    g.setColorAt(0.85, QColor(0xdd, 0xe3, 0xe9));
    g.setColorAt(1, QColor(0xdd, 0xe3, 0xe9, 0));
    p.fillRect(image.rect(), g);
    return image;
}

QImage globe() {
    QImage image = canvas(24, 24);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kSteel, 1.6));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(2.5, 2.5, 19, 19));
    p.drawEllipse(QRectF(8, 2.5, 8, 19));
    p.drawLine(QPointF(2.5, 12), QPointF(21.5, 12));
    // The shorter lines stop inside the circle: 4.5 pixels from the centre it is about 8.4 wide to
    // each side, and they reach 7.5.
    p.drawLine(QPointF(4.5, 7.5), QPointF(19.5, 7.5));
    p.drawLine(QPointF(4.5, 16.5), QPointF(19.5, 16.5));
    return image;
}

QImage track() {
    QImage image = canvas(256, 5);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // Darker at the top than at the bottom, the reverse of a raised button, so the track looks
    // sunken. A radius of half the height gives round ends.
    p.setBrush(vertical(QRectF(0, 0, 256, 5), QColor(0x9d, 0xaa, 0xb7), QColor(0xc7, 0xd0, 0xd9)));
    p.drawRoundedRect(QRectF(0, 0, 256, 5), 2.5, 2.5);
    return image;
}

QImage knob() {
    QImage image = canvas(30, 26);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 40));
    // The shadow has the knob's shape two pixels lower and is painted first, so just a strip below
    // the knob stays visible.
    p.drawRoundedRect(QRectF(2, 3, 26, 22), 6, 6);
    const QRectF r(2, 1, 26, 22);
    p.setPen(QPen(kSteelDark, 1));
    p.setBrush(vertical(r, QColor(0xff, 0xff, 0xff), QColor(0xd9, 0xe2, 0xeb)));
    p.drawRoundedRect(r, 6, 6);
    p.setPen(QPen(kSteel, 1.5));
    // Three grip lines around the centre, at x = 10, 15 and 20.
    for (int i = -1; i <= 1; ++i) p.drawLine(QPointF(15 + i * 5, 7), QPointF(15 + i * 5, 17));
    return image;
}

QImage about() {
    QImage image = canvas(160, 160);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient halo(QPointF(80, 80), 80);
    halo.setColorAt(0, QColor(0x1c, 0x5d, 0x7c, 60));
    halo.setColorAt(1, QColor(0x1c, 0x5d, 0x7c, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(halo);
    p.drawEllipse(QRectF(0, 0, 160, 160));
    // The 256-pixel icon is drawn at half size, which leaves 16 pixels on each side for the halo.
    p.drawImage(QRectF(16, 16, 128, 128), icon(256));
    return image;
}

QImage dialogBackground() {
    QImage image(330, 100, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(image.rect(), vertical(QRectF(0, 0, 330, 100), Qt::white, QColor(0xe9, 0xef, 0xf5)));
    p.fillRect(QRectF(0, 0, 330, 4), QLinearGradient(0, 0, 330, 0));
    QLinearGradient band(0, 0, 330, 0);
    band.setColorAt(0, kNavy);
    band.setColorAt(1, kTeal);
    p.fillRect(QRectF(0, 0, 330, 4), band);
    // The trough the progress picture fills.
    p.setPen(QPen(QColor(0xc4, 0xce, 0xd8), 1));
    p.setBrush(QColor(0xf3, 0xf6, 0xf9));
    // With its 1-pixel outline centred on this path, the trough is clear from x = 24 to 306 and
    // from y = 54 to 84. That is exactly the 282 by 30 pixels of the progress picture, so the two
    // sizes must change together.
    p.drawRoundedRect(QRectF(23.5, 53.5, 283, 31), 6, 6);
    return image;
}

QImage progress() {
    QImage image = canvas(282, 30);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(0, 0, 282, 30);
    // The colours run along the full length, so a picture cut off at the right shows only the
    // first part of the blend.
    QLinearGradient g(r.topLeft(), r.topRight());
    g.setColorAt(0, kSteel);
    g.setColorAt(1, QColor(0x2a, 0xa1, 0x9a));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(r, 6, 6);
    p.setBrush(vertical(QRectF(2, 2, 278, 13), QColor(255, 255, 255, 90), QColor(255, 255, 255, 15)));
    p.drawRoundedRect(QRectF(2, 2, 278, 13), 5, 5);
    p.setPen(QPen(QColor(255, 255, 255, 28), 6));
    // The stripes start at -30 so that the slanted pattern also covers the left end.
    for (int x = -30; x < 300; x += 18) p.drawLine(x, 30, x + 20, 0);
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    // Built before the arguments are counted, because Qt removes the options it knows from argc: a
    // call with "-platform offscreen" and a folder still leaves 2.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: quenvault_artwork OUTPUT_FOLDER\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    // The first entry becomes the file name, so renaming one renames the PNG. Painters with
    // parameters are wrapped in lambdas that fix the size, colours or state; normal and hover
    // buttons must keep equal sizes to be interchangeable.
    const std::pair<const char*, std::function<QImage()>> pictures[] = {
        {"background", background},
        {"logo", [] { return logo(48); }},
        {"icon", [] { return icon(256); }},
        {"tab_normal", [] { return tab(false); }},
        {"tab_active", [] { return tab(true); }},
        {"button_normal", [] { return button(115, 30, kSlate, kSlateDark); }},
        {"button_hover", [] { return button(115, 30, QColor(0xdf, 0x4a, 0x51), kRedDark); }},
        {"button_wide_normal", [] { return button(171, 30, QColor(0xa7, 0xb0, 0xba), QColor(0x82, 0x8d, 0x99)); }},
        {"button_wide_hover", [] { return button(171, 30, QColor(0xdf, 0x4a, 0x51), kRedDark); }},
        {"drive_grey", [] { return drive(false); }},
        {"drive_red", [] { return drive(true); }},
        {"key_red", [] { return key(kRed); }},
        {"key_grey", [] { return key(QColor(0xb4, 0xbd, 0xc6)); }},
        {"status_panel", panel},
        {"status_none", [] { return padlock(Lock::None); }},
        {"status_locked", [] { return padlock(Lock::Locked); }},
        {"status_unlocked", [] { return padlock(Lock::Unlocked); }},
        {"rule", rule},
        {"globe", globe},
        {"slider_track", track},
        {"slider_knob", knob},
        {"about", about},
        {"dialog_background", dialogBackground},
        {"progress", progress},
    };
    for (const auto& [name, paint] : pictures) {
        const QString path = out + "/" + name + ".png";
        // Each picture is painted just before it is saved. Saving does not create the folder, so a
        // missing one fails at the first picture; the run then stops with 1, and files already
        // written stay.
        if (!paint().save(path, "PNG")) {
            std::fprintf(stderr, "quenvault_artwork: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
