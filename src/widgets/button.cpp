/*
 * Paints three custom controls from skin images and fixed colours. Button picks one face per
 * repaint (a checked outline, the hover strip, or the plain face with caps or separators at its
 * ends), then lays the disabled shade and the text on top; enter and leave events set the hover
 * flag and ask for a repaint. SliderButton draws one of two switch images into a fixed square, and
 * MyCombo passes wheel events on unless it holds the focus.
 */
#include "button.h"

#include <QEnterEvent>
#include <QPainter>
#include <QWheelEvent>

namespace {

// Skin images, drawn by the build. Loading by file name goes through the pixmap cache, so a
// repaint does not decode them again.
const QLatin1String kEndCap(":/icons/b1.png");
const QLatin1String kFaceStrip(":/icons/b2.png");
const QLatin1String kSeparator(":/icons/b3.png");
const QLatin1String kHoverStrip(":/icons/b4.png");
const QLatin1String kSwitchOn(":/icons/enabled-button.png");
const QLatin1String kSwitchOff(":/icons/disabled-button.png");

const QColor kBackground(0x26, 0x26, 0x26);
const QColor kCheckedOutline(77, 80, 100);
const QColor kDisabledText(0x80, 0x80, 0x80);

// The skin starts 2 pixels inside the button's edges.
constexpr int kInset = 2;

// Returns a left-right flipped copy; the left end uses a flipped separator and the right end a
// flipped cap.
QPixmap mirrored(const QPixmap &pixmap)
{
    return QPixmap::fromImage(pixmap.toImage().mirrored(true, false));
}

} // namespace

// ---- Button ---------------------------------------------------------------------------------

Button::Button(QWidget *parent)
    : Button(QString(), parent)
{
}

Button::Button(const QString &text, QWidget *parent)
    : QPushButton(text, parent)
{
    setMinimumHeight(kMinimumHeight);
}

void Button::setLeftCap(bool cap)
{
    m_leftCap = cap;
    update();
}

void Button::setRightCap(bool cap)
{
    m_rightCap = cap;
    update();
}

void Button::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const int w = width();
    const int h = height();
    painter.fillRect(rect(), kBackground);

    const QString label = text();
    const QRect textBounds = fontMetrics().boundingRect(label);
    // Centres the text horizontally and puts its baseline a third of the text height below the
    // middle: for h = 34 and text 15 pixels high, the baseline sits at 17 + 5 = 22.
    QPointF textAt(w / 2.0 - textBounds.width() / 2.0, h / 2.0 + textBounds.height() / 3.0);

    // Checked wins over hover: a checked button gets only the outline on the background, with no
    // face images.
    if (isChecked()) {
        painter.setPen(kCheckedOutline);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    } else if (m_hovered && isEnabled()) {
        const QPixmap strip(kHoverStrip);
        for (int x = kInset; x < w - 4; ++x)
            painter.drawPixmap(x, kInset, strip);
        // Under the mouse the label moves one pixel right and one down.
        textAt += QPointF(1, 1);
    } else {
        const QPixmap strip(kFaceStrip);
        for (int x = kInset; x < w - kInset; ++x)
            painter.drawPixmap(x, kInset, strip);

        const QPixmap cap(kEndCap);
        const QPixmap separator(kSeparator);
        // The cap's outer corners are transparent: the face strip must not show through them.
        const int capBottom = kInset + cap.height() - 1;
        if (m_leftCap) {
            painter.fillRect(kInset, kInset, 1, 1, kBackground);
            painter.fillRect(kInset, capBottom, 1, 1, kBackground);
            painter.drawPixmap(kInset, kInset, cap);
        } else {
            // Without a cap, the left end shows the separator flipped, so that it mirrors the one
            // at the right end.
            painter.drawPixmap(kInset, kInset, mirrored(separator));
        }
        if (m_rightCap) {
            painter.drawPixmap(w - 4, kInset, mirrored(cap));
            painter.fillRect(w - 3, kInset, 1, 1, kBackground);
            painter.fillRect(w - 3, capBottom, 1, 1, kBackground);
        } else {
            painter.drawPixmap(w - 4, kInset, separator);
        }
    }

    QColor textColour = Qt::white;
    // A disabled button gets a half-transparent black shade over whatever face was drawn, and grey
    // text; because hover also needs isEnabled, a disabled button under the mouse shows the plain
    // face.
    if (!isEnabled()) {
        painter.setPen(Qt::black);
        painter.setBrush(QColor(0, 0, 0, 128));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
        textColour = kDisabledText;
    }
    painter.setPen(textColour);
    painter.drawText(textAt, label);
}

void Button::enterEvent(QEnterEvent *event)
{
    // Only the flag changes here; paintEvent reads it on the repaint that update() schedules.
    m_hovered = true;
    update();
    QPushButton::enterEvent(event);
}

void Button::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QPushButton::leaveEvent(event);
}

// ---- SliderButton ---------------------------------------------------------------------------

SliderButton::SliderButton(QWidget *parent)
    : QPushButton(parent)
{
    setFlat(true);
    setCheckable(true);
    setMaximumWidth(30);
    setIconSize(QSize(kSwitchSize, kSwitchSize));
}

void SliderButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The off image is wider than the square; it is squeezed into it.
    const QPixmap image(isChecked() ? kSwitchOn : kSwitchOff);
    // The image always fills a 26-pixel square at the top left, whatever the button's width.
    painter.drawPixmap(QRect(0, 0, kSwitchSize, kSwitchSize), image);
}

// ---- MyCombo --------------------------------------------------------------------------------

MyCombo::MyCombo(QWidget *parent)
    : QComboBox(parent)
{
    // StrongFocus leaves out wheel focus, so scrolling over the box never gives it focus; it has
    // to be clicked or tabbed into first.
    setFocusPolicy(Qt::StrongFocus);
}

void MyCombo::wheelEvent(QWheelEvent *event)
{
    if (hasFocus())
        QComboBox::wheelEvent(event);
    else
        event->ignore();  // the parent (the take list) scrolls instead
}
