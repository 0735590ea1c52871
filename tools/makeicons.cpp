// Draws the program's small icons as PNG files into a folder. Every icon is drawn here, from
// shapes; nothing is copied from elsewhere.
//   makeicons <output folder>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <functional>

namespace {

using Draw = std::function<void(QPainter &, const QRectF &)>;

bool writeIcon(const QString &folder, const QString &name, int size, const Draw &draw)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        draw(painter, QRectF(0, 0, size, size));
    }
    const QString path = QDir(folder).filePath(name);
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "makeicons: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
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
    ok &= writeIcon(folder, QStringLiteral("plus-button.png"), 16,
                    [](QPainter &p, const QRectF &r) { buttonFace(p, r, QColor(60, 150, 60), true); });
    ok &= writeIcon(folder, QStringLiteral("minus-button.png"), 16,
                    [](QPainter &p, const QRectF &r) { buttonFace(p, r, QColor(180, 60, 50), false); });
    return ok ? 0 : 1;
}
