// Draws the program's icons and skin images as PNG files into a folder. Every image is drawn
// here, from shapes and gradients; nothing is copied from elsewhere.
//   makeicons <output folder>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <functional>

namespace {

using Draw = std::function<void(QPainter &, const QRectF &)>;
using Pixel = std::function<QColor(int x, int y)>;

bool save(const QImage &image, const QString &folder, const QString &name)
{
    const QString path = QDir(folder).filePath(name);
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "makeicons: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// An antialiased drawing on a transparent background.
bool writeIcon(const QString &folder, const QString &name, int width, int height, const Draw &draw)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        draw(painter, QRectF(0, 0, width, height));
    }
    return save(image, folder, name);
}

// A pixel-exact image: the button skin is laid down one pixel column at a time, so its parts
// must not be blurred by antialiasing.
bool writePixels(const QString &folder, const QString &name, int width, int height, const Pixel &pixel)
{
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixelColor(x, y, pixel(x, y));
    }
    return save(image, folder, name);
}

// A rounded button face with a sign on it.
void buttonFace(QPainter &painter, const QRectF &r, const QColor &face, bool vertical)
{
    const QRectF body = r.adjusted(1, 1, -1, -1);
    QLinearGradient gradient(body.topLeft(), body.bottomLeft());
    gradient.setColorAt(0, face.lighter(130));
    gradient.setColorAt(1, face.darker(120));
    painter.setPen(QPen(face.darker(160), 1));
    painter.setBrush(gradient);
    painter.drawRoundedRect(body, 3, 3);

    const qreal c = r.width() / 2;
    const qreal arm = r.width() * 0.28;
    const qreal thickness = qMax<qreal>(2, r.width() / 8);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawRect(QRectF(c - arm, c - thickness / 2, 2 * arm, thickness));
    if (vertical)
        painter.drawRect(QRectF(c - thickness / 2, c - arm, thickness, 2 * arm));
}

// ---- Transport button skin ----------------------------------------------------------------
// The skinned button lays these down from 2 pixels inside its edges: the face strip in every
// pixel column, an end cap at the outer ends of a joined row and a separator between buttons.
// A button is at least 34 pixels high, so the strips are 30 high.
constexpr int kSkinHeight = 30;
const QColor kOutline(20, 20, 22);

// Vertical shading of a face: a bright first row, a gradient, a dark last row.
QColor faceShade(int y, const QColor &top, const QColor &bottom, const QColor &highlight)
{
    if (y == 0)
        return highlight;
    if (y == kSkinHeight - 1)
        return kOutline;
    const qreal t = qreal(y - 1) / (kSkinHeight - 3);
    return QColor::fromRgbF(top.redF() + t * (bottom.redF() - top.redF()),
                            top.greenF() + t * (bottom.greenF() - top.greenF()),
                            top.blueF() + t * (bottom.blueF() - top.blueF()));
}

QColor normalFace(int y)
{
    return faceShade(y, QColor(78, 78, 84), QColor(34, 34, 38), QColor(118, 118, 126));
}

QColor hoverFace(int y)
{
    return faceShade(y, QColor(96, 102, 124), QColor(44, 46, 60), QColor(150, 158, 190));
}

// The sliding on/off switch: a rounded track with a round knob.
void slideSwitch(QPainter &painter, const QRectF &r, const QColor &track, bool knobRight)
{
    const qreal trackHeight = r.height() * 0.5;
    const QRectF trackRect(r.left() + 1, r.center().y() - trackHeight / 2, r.width() - 2, trackHeight);
    QLinearGradient gradient(trackRect.topLeft(), trackRect.bottomLeft());
    gradient.setColorAt(0, track.darker(130));
    gradient.setColorAt(1, track.lighter(115));
    painter.setPen(QPen(track.darker(200), 1));
    painter.setBrush(gradient);
    painter.drawRoundedRect(trackRect, trackHeight / 2, trackHeight / 2);

    const qreal knob = r.height() * 0.6;
    const qreal x = knobRight ? r.right() - knob - 0.5 : r.left() + 0.5;
    const QRectF knobRect(x, r.center().y() - knob / 2, knob, knob);
    QRadialGradient shine(knobRect.center() - QPointF(knob / 6, knob / 6), knob / 1.5);
    shine.setColorAt(0, QColor(250, 250, 250));
    shine.setColorAt(1, QColor(170, 170, 175));
    painter.setPen(QPen(QColor(60, 60, 64), 1));
    painter.setBrush(shine);
    painter.drawEllipse(knobRect);
}

// A light bulb, lit or not.
void bulb(QPainter &painter, const QRectF &r, bool lit)
{
    const qreal s = r.width();
    const QPointF centre(s / 2, s * 0.40);
    const qreal radius = s * 0.27;
    if (lit) {
        QRadialGradient glow(centre, s / 2);
        glow.setColorAt(0, QColor(255, 230, 120, 200));
        glow.setColorAt(1, QColor(255, 230, 120, 0));
        painter.setPen(Qt::NoPen);
        painter.setBrush(glow);
        painter.drawEllipse(centre, s / 2, s / 2);
    }
    QPainterPath glass;
    glass.addEllipse(centre, radius, radius);
    QPainterPath neck;
    neck.addRect(QRectF(s / 2 - radius * 0.55, centre.y() + radius * 0.5, radius * 1.1, s * 0.2));
    glass = glass.united(neck);
    QRadialGradient fill(centre - QPointF(radius / 3, radius / 3), radius * 1.4);
    fill.setColorAt(0, lit ? QColor(255, 250, 200) : QColor(170, 170, 175));
    fill.setColorAt(1, lit ? QColor(255, 200, 40) : QColor(95, 95, 100));
    painter.setPen(QPen(lit ? QColor(150, 110, 0) : QColor(50, 50, 54), 1));
    painter.setBrush(fill);
    painter.drawPath(glass);

    // The screw base: three bands.
    painter.setPen(Qt::NoPen);
    const qreal baseTop = centre.y() + radius * 0.5 + s * 0.2;
    for (int band = 0; band < 3; ++band) {
        painter.setBrush(band % 2 ? QColor(120, 120, 126) : QColor(190, 190, 196));
        painter.drawRect(QRectF(s / 2 - radius * 0.5, baseTop + band * s * 0.05, radius, s * 0.05));
    }
}

// A round dark face for the cue player's buttons, lit a little from above.
void roundFace(QPainter &painter, const QRectF &r)
{
    const QRectF body = r.adjusted(1.5, 1.5, -1.5, -1.5);
    QLinearGradient gradient(body.topLeft(), body.bottomLeft());
    gradient.setColorAt(0, QColor(96, 96, 102));
    gradient.setColorAt(1, QColor(30, 30, 34));
    painter.setPen(QPen(QColor(14, 14, 16), 1));
    painter.setBrush(gradient);
    painter.drawEllipse(body);
}

// Play: a green triangle pointing right, its centre of mass on the face's centre.
void playSign(QPainter &painter, const QRectF &r)
{
    roundFace(painter, r);
    const qreal s = r.width();
    QPainterPath triangle;
    triangle.moveTo(s * 0.38, s * 0.28);
    triangle.lineTo(s * 0.74, s * 0.50);
    triangle.lineTo(s * 0.38, s * 0.72);
    triangle.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(90, 210, 110));
    painter.drawPath(triangle);
}

// Stop: a red square.
void stopSign(QPainter &painter, const QRectF &r)
{
    roundFace(painter, r);
    const qreal s = r.width();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(230, 70, 60));
    painter.drawRoundedRect(QRectF(s * 0.33, s * 0.33, s * 0.34, s * 0.34), 1.5, 1.5);
}

// Browse: a folder, its tab at the back, open towards the viewer.
void folderSign(QPainter &painter, const QRectF &r)
{
    const qreal s = r.width();
    painter.setPen(QPen(QColor(120, 86, 20), 1));
    painter.setBrush(QColor(196, 150, 52));
    QPainterPath back;
    back.moveTo(s * 0.10, s * 0.26);
    back.lineTo(s * 0.38, s * 0.26);
    back.lineTo(s * 0.46, s * 0.34);
    back.lineTo(s * 0.90, s * 0.34);
    back.lineTo(s * 0.90, s * 0.80);
    back.lineTo(s * 0.10, s * 0.80);
    back.closeSubpath();
    painter.drawPath(back);
    QLinearGradient front(0, s * 0.42, 0, s * 0.80);
    front.setColorAt(0, QColor(250, 210, 110));
    front.setColorAt(1, QColor(222, 170, 60));
    painter.setBrush(front);
    QPainterPath flap;
    flap.moveTo(s * 0.18, s * 0.44);
    flap.lineTo(s * 0.96, s * 0.44);
    flap.lineTo(s * 0.86, s * 0.80);
    flap.lineTo(s * 0.08, s * 0.80);
    flap.closeSubpath();
    painter.drawPath(flap);
}

// The program's mark: a round red record light in a dark ring, with two timecode ticks.
void logoMark(QPainter &painter, const QRectF &r)
{
    const QRectF ring = r.adjusted(r.width() * 0.06, r.height() * 0.06, -r.width() * 0.06, -r.height() * 0.06);
    QLinearGradient rim(ring.topLeft(), ring.bottomLeft());
    rim.setColorAt(0, QColor(90, 90, 98));
    rim.setColorAt(1, QColor(24, 24, 28));
    painter.setPen(QPen(QColor(10, 10, 12), r.width() * 0.03));
    painter.setBrush(rim);
    painter.drawEllipse(ring);
    const QRectF light = ring.adjusted(ring.width() * 0.22, ring.height() * 0.22, -ring.width() * 0.22,
                                       -ring.height() * 0.22);
    QRadialGradient glow(light.center() - QPointF(light.width() * 0.15, light.height() * 0.15), light.width() * 0.7);
    glow.setColorAt(0, QColor(255, 120, 120));
    glow.setColorAt(1, QColor(190, 20, 30));
    painter.setPen(Qt::NoPen);
    painter.setBrush(glow);
    painter.drawEllipse(light);
    painter.setPen(QPen(QColor(230, 230, 235), r.width() * 0.04, Qt::SolidLine, Qt::RoundCap));
    const QPointF c = ring.center();
    const qreal outer = ring.width() * 0.47;
    const qreal inner = ring.width() * 0.36;
    painter.drawLine(c + QPointF(0, -outer), c + QPointF(0, -inner));
    painter.drawLine(c + QPointF(outer, 0), c + QPointF(inner, 0));
}

// The banner across the top of the main window: the mark and the product name on a dark strip.
void banner(QPainter &painter, const QRectF &r)
{
    QLinearGradient strip(r.topLeft(), r.bottomLeft());
    strip.setColorAt(0, QColor(38, 38, 42));
    strip.setColorAt(1, QColor(8, 8, 10));
    painter.fillRect(r, strip);
    const qreal h = r.height();
    logoMark(painter, QRectF(h * 0.15, h * 0.15, h * 0.7, h * 0.7));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(int(h * 0.42));
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(235, 235, 240));
    const QRectF text(h * 1.0, 0, r.width() - h * 1.0, h);
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("VeskCapture"));
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    bool ok = true;
    ok &= writeIcon(folder, QStringLiteral("plus-button.png"), 16, 16,
                    [](QPainter &p, const QRectF &r) { buttonFace(p, r, QColor(60, 150, 60), true); });
    ok &= writeIcon(folder, QStringLiteral("minus-button.png"), 16, 16,
                    [](QPainter &p, const QRectF &r) { buttonFace(p, r, QColor(180, 60, 50), false); });

    // Face strip and hover strip: one pixel column each.
    ok &= writePixels(folder, QStringLiteral("b2.png"), 1, kSkinHeight, [](int, int y) { return normalFace(y); });
    ok &= writePixels(folder, QStringLiteral("b4.png"), 1, kSkinHeight, [](int, int y) { return hoverFace(y); });
    // End cap, drawn as is at the left end: the outline in the outer column with its corner
    // pixels left out, so the cap looks rounded.
    ok &= writePixels(folder, QStringLiteral("b1.png"), 2, kSkinHeight, [](int x, int y) {
        const bool corner = y == 0 || y == kSkinHeight - 1;
        if (x == 0)
            return corner ? QColor(Qt::transparent) : kOutline;
        return corner ? kOutline : normalFace(y).lighter(112);
    });
    // Separator between two joined buttons, drawn as is at the right end: a darker face column
    // and the outline in the outer column, square at the corners.
    ok &= writePixels(folder, QStringLiteral("b3.png"), 2, kSkinHeight, [](int x, int y) {
        return x == 0 ? normalFace(y).darker(125) : kOutline;
    });

    // The slide switch: on is 26 x 26, off is drawn wider and squeezed into the same square.
    ok &= writeIcon(folder, QStringLiteral("enabled-button.png"), 26, 26,
                    [](QPainter &p, const QRectF &r) { slideSwitch(p, r, QColor(50, 170, 70), true); });
    ok &= writeIcon(folder, QStringLiteral("disabled-button.png"), 32, 26,
                    [](QPainter &p, const QRectF &r) { slideSwitch(p, r, QColor(85, 85, 90), false); });

    ok &= writeIcon(folder, QStringLiteral("bulb-on.png"), 32, 32,
                    [](QPainter &p, const QRectF &r) { bulb(p, r, true); });
    ok &= writeIcon(folder, QStringLiteral("bulb-off.png"), 32, 32,
                    [](QPainter &p, const QRectF &r) { bulb(p, r, false); });

    // The cue player's buttons, shown at 26 x 26.
    ok &= writeIcon(folder, QStringLiteral("play-button.png"), 26, 26, playSign);
    ok &= writeIcon(folder, QStringLiteral("stop-button.png"), 26, 26, stopSign);
    ok &= writeIcon(folder, QStringLiteral("browse-button.png"), 26, 26, folderSign);

    ok &= writeIcon(folder, QStringLiteral("veskcap_logo.png"), 64, 64, logoMark);
    ok &= writeIcon(folder, QStringLiteral("veskcap_banner.png"), 420, 90, banner);

    // The program's icon for menus, launchers and file managers, at the sizes desktops ask for
    // (the same list as VESK_APP_ICON_SIZES in resources/CMakeLists.txt).
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString apps = QStringLiteral("%1/hicolor/%2x%2/apps").arg(folder).arg(size);
        QDir().mkpath(apps);
        ok &= writeIcon(apps, QStringLiteral("veskcapture.png"), size, size, logoMark);
    }
    return ok ? 0 : 1;
}
