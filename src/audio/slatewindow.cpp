/*
 * Builds the slate window: a vertical stack of two text lines, a take line and the timecode
 * readout on black, with a red tally frame drawn in the window's margin while the light is on.
 * Each SlateTextLine fits its text to one line at the largest point size its box allows, elides
 * what still does not fit, and keeps the drawn text as an opaque image per colour, so a repaint
 * copies it. SlateWindow forwards texts, font, take name and recording state to its children.
 * Recording swaps the take line's text and spare colours and shows its dot; the spare colour's
 * image is made after a paint, so the swap finds it ready.
 */
#include "slatewindow.h"

#include "slate.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// Lines are measured at this size and scaled from it; it is also the size of the font the window
// hands to its lines.
constexpr qreal kMeasurePointSize = 12;
constexpr int kLineFlags = Qt::AlignCenter | Qt::TextSingleLine;
// Room left around a fitted line, as a share of the line's size.
constexpr qreal kLineFill = 0.92;
const QColor kBackground(0, 0, 0);
const QColor kTakeColor(255, 255, 255);
const QColor kTextColor(210, 210, 210);
const QColor kRecordColor(230, 20, 20);
const QColor kTallyColor(255, 40, 40);

// `text` cut to at most `maxChars` characters at a grapheme boundary (a surrogate pair or a
// letter with its combining marks stays whole), on one line: line and paragraph breaks and tabs
// become spaces, other control characters go.
QString oneLine(const QString &text, int maxChars)
{
    QString cut = text;
    if (cut.size() > maxChars) {
        // The cut may fall inside a grapheme: stepping back keeps it whole, e.g. a cut at 10
        // inside a surrogate pair starting at 9 keeps 9 characters. qMax keeps the length from
        // going below zero.
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, cut);
        graphemes.setPosition(maxChars);
        if (!graphemes.isAtBoundary())
            graphemes.toPreviousBoundary();
        cut.truncate(qMax(0, int(graphemes.position())));
    }
    QString line;
    line.reserve(cut.size());
    for (const QChar c : std::as_const(cut)) {
        const ushort code = c.unicode();
        // 0x85 is itself a control character, so it is tested before the category test that drops
        // the rest.
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t') || code == 0x2028
            || code == 0x2029 || code == 0x0b || code == 0x0c || code == 0x85)
            line += QLatin1Char(' ');
        else if (c.category() != QChar::Other_Control)
            line += c;
    }
    return line;
}
} // namespace

// ---- SlateTextLine -----------------------------------------------------------------------------

SlateTextLine::SlateTextLine(QWidget *parent)
    : QWidget(parent)
    , m_font(font())
    , m_fitted(font())
    , m_color(kTextColor)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumSize(10, 10);
}

void SlateTextLine::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    // Made once per text; fit() and the images work only from this form.
    m_oneLine = oneLine(text, kMaxShownChars);
    fit();
}

void SlateTextLine::setTextFont(const QFont &font)
{
    // No early return: any call refits and repaints.
    m_font = font;
    fit();
}

void SlateTextLine::setTextColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    // The image cache is keyed by colour, so nothing is dropped: a colour drawn before is copied
    // from its image.
    if (!m_shown.isEmpty())
        update(m_textRect);
}

void SlateTextLine::setSpareColor(const QColor &color) { m_spareColor = color; }

void SlateTextLine::setDotRoom(bool room)
{
    m_dotRoom = room;
    fit();
}

void SlateTextLine::setDotShown(bool shown)
{
    if (shown == m_dotShown)
        return;
    m_dotShown = shown;
    update(dotRect());
}

QRect SlateTextLine::dotRect() const
{
    // Half the height across, inset a quarter: a height of 80 gives a 40-pixel dot at (20, 20),
    // padded to 42 pixels from (19, 19) for antialiased edges.
    const int diameter = height() / 2;
    return QRect(height() / 4, height() / 4, diameter, diameter).adjusted(-1, -1, 1, 1);
}

void SlateTextLine::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fit();
}

void SlateTextLine::fit()
{
    // Size, font or text changed: every cached image is stale.
    update();
    m_images.clear();
    m_dotImage = QPixmap();
    // Blank or whitespace-only text shows nothing; paintEvent then fills the whole line.
    if (m_oneLine.trimmed().isEmpty()) {
        m_shown.clear();
        m_textRect = QRect();
        return;
    }
    QFont measure = m_font;
    measure.setPointSizeF(kMeasurePointSize);
    const QFontMetricsF metrics(measure);
    const qreal textWidth = metrics.horizontalAdvance(m_oneLine);
    const qreal textHeight = metrics.height();
    // A line with dot room gives up two heights of width. Width 800 and height 100 leave 552 by 92
    // pixels.
    const qreal roomWidth = (width() - (m_dotRoom ? 2 * height() : 0)) * kLineFill;
    const qreal roomHeight = height() * kLineFill;
    qreal pointSize = kMinPointSize;
    if (textWidth > 0 && textHeight > 0) {
        // The tighter of the two ratios wins: text 200 by 20 at 12 points in 552 by 92 gives
        // min(2.76, 4.6), so 33.12 points, never below kMinPointSize.
        const qreal scale = qMin(roomWidth / textWidth, roomHeight / textHeight);
        pointSize = qMax(kMinPointSize, kMeasurePointSize * scale);
    }
    m_fitted = m_font;
    m_fitted.setPointSizeF(pointSize);
    // Glyph widths do not scale exactly with the size (hinting): measure again at the size
    // found and shrink until the line fits, so that a line that can fit is not elided.
    for (int attempt = 0; attempt < 4 && pointSize > kMinPointSize; ++attempt) {
        const qreal fittedWidth = QFontMetricsF(m_fitted).horizontalAdvance(m_oneLine);
        if (fittedWidth <= roomWidth)
            break;
        // Each try shrinks by the measured overshoot plus 1%; at most four tries.
        pointSize = qMax(kMinPointSize, pointSize * roomWidth / fittedWidth * 0.99);
        m_fitted.setPointSizeF(pointSize);
    }
    const QFontMetricsF fitted(m_fitted);
    // Only text still too wide at the minimum size, or after four tries, loses its end here.
    m_shown = fitted.elidedText(m_oneLine, Qt::ElideRight, roomWidth);
    // Room past the text's box for ink that reaches out of it (italics, accents).
    const qreal pad = fitted.height() / 4;
    const QRectF box = fitted.boundingRect(QRectF(rect()), kLineFlags, m_shown);
    // Clipped to the widget, so the image never reaches outside the line.
    m_textRect = box.adjusted(-pad, -pad, pad, pad).toAlignedRect() & rect();
}

const QPixmap &SlateTextLine::textImage(const QColor &color)
{
    const auto found = m_images.constFind(color.rgba());
    if (found != m_images.cend())
        return *found;
    // On the line's black, opaque: a repaint copies it rather than blending it.
    const qreal ratio = devicePixelRatioF();
    // Opaque and in device pixels, filled with the line's background.
    QImage image(m_textRect.size() * ratio, QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(kBackground);
    {
        QPainter painter(&image);
        painter.setFont(m_fitted);
        painter.setPen(color);
        // The whole widget's rect shifted by the box's corner: the text lands in the image exactly
        // where it sits on the line.
        painter.drawText(QRectF(rect()).translated(-m_textRect.topLeft()), kLineFlags, m_shown);
    }
    return *m_images.insert(color.rgba(), QPixmap::fromImage(image));
}

void SlateTextLine::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const bool text = !m_shown.isEmpty() && !m_textRect.isEmpty();
    // The text's image covers its box with the background: only the rest is filled.
    if (text) {
        // Only the part outside the text's box is filled; the opaque image covers the rest.
        for (const QRect &rest : QRegion(rect()) - QRegion(m_textRect))
            painter.fillRect(rest, kBackground);
        painter.drawPixmap(m_textRect.topLeft(), textImage(m_color));
    } else {
        painter.fillRect(rect(), kBackground);
    }
    // The dot after the text: the text's box (with its room for ink) may reach into the dot's.
    if (m_dotShown)
        painter.drawPixmap(dotRect().topLeft(), dotImage());
    // The other colour's image (and the dot's), made once this paint is through rather than when
    // the line turns.
    const bool spareMissing = text && m_spareColor.isValid() && !m_images.contains(m_spareColor.rgba());
    // Only a line with dot room prepares spares; m_spareQueued keeps one pending timer per line.
    if (m_dotRoom && !m_spareQueued && (spareMissing || m_dotImage.isNull())) {
        m_spareQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_spareQueued = false;
            // The line may have been hidden before the timer ran; it then makes nothing.
            if (!isVisible())
                return;
            dotImage();
            if (!m_shown.isEmpty() && m_spareColor.isValid())
                textImage(m_spareColor);
        });
    }
}

const QPixmap &SlateTextLine::dotImage()
{
    // Kept until fit() clears it, on any resize, text or font change.
    if (!m_dotImage.isNull())
        return m_dotImage;
    const qreal ratio = devicePixelRatioF();
    const QRect area = dotRect();
    QImage image(area.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(kRecordColor);
        // Inset by the pixel dotRect() pads with, so the ellipse fills the dot's own square.
        painter.drawEllipse(QRect(QPoint(0, 0), area.size()).adjusted(1, 1, -1, -1));
    }
    m_dotImage = QPixmap::fromImage(image);
    return m_dotImage;
}

// ---- SlateWindow -------------------------------------------------------------------------------

SlateWindow::SlateWindow(QWidget *parent)
    : QWidget(parent)
    , m_text1(new SlateTextLine(this))
    , m_take(new SlateTextLine(this))
    , m_text2(new SlateTextLine(this))
    , m_timecode(new TimecodeWidget(this))
{
    setWindowTitle(tr("Slate"));
    setObjectName(QStringLiteral("slateWindow"));
    // The main window ends the program; a slate left open must not keep it running.
    setAttribute(Qt::WA_QuitOnClose, false);
    setAttribute(Qt::WA_OpaquePaintEvent);

    m_text1->setObjectName(QStringLiteral("slateText1"));
    m_text2->setObjectName(QStringLiteral("slateText2"));
    m_take->setObjectName(QStringLiteral("slateTake"));
    m_timecode->setObjectName(QStringLiteral("slateTimecode"));
    // Only the take line gets a dot and a spare colour; its colours swap on recording.
    m_take->setTextColor(kTakeColor);
    m_take->setSpareColor(kRecordColor);
    m_take->setDotRoom(true);

    auto *layout = new QVBoxLayout(this);
    // The margin leaves the tally frame's band plus 8 pixels free of the lines.
    const int margin = kTallyFramePx + 8;
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(8);
    // Stretch 2:3:5:2 shares the height: the timecode gets 5 of 12 parts.
    layout->addWidget(m_text1, 2);
    layout->addWidget(m_take, 3);
    layout->addWidget(m_timecode, 5);
    layout->addWidget(m_text2, 2);
    resize(960, 540);
}

QScreen *SlateWindow::screenNamed(const QString &name)
{
    // No name gives no screen; showOn() then uses the primary screen.
    if (name.isEmpty())
        return nullptr;
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (QScreen *screen : screens) {
        if (screen->name() == name)
            return screen;
    }
    return nullptr;
}

void SlateWindow::showOn(QScreen *screen, bool fullScreen)
{
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // Full screen is taken only with more than one screen; with one, the slate opens as a normal
    // window.
    const bool several = QGuiApplication::screens().size() > 1;
    // Moved and centred only when the screen changes: 960 by 540, or three quarters of the
    // available area when that is smaller, e.g. 1280 by 720 gives 960 by 540.
    if (screen && this->screen() != screen) {
        setScreen(screen);
        const QRect room = screen->availableGeometry();
        const QSize size(qMin(960, room.width() * 3 / 4), qMin(540, room.height() * 3 / 4));
        setGeometry(QRect(room.center() - QPoint(size.width() / 2, size.height() / 2), size));
    }
    if (fullScreen && several && screen) {
        // The whole screen, not its available area, before going full screen on it.
        setGeometry(screen->geometry());
        showFullScreen();
    } else {
        showNormal();
    }
    raise();
}

void SlateWindow::setText1(const QString &text) { m_text1->setText(text); }
void SlateWindow::setText2(const QString &text) { m_text2->setText(text); }

void SlateWindow::setTakeName(const QString &name)
{
    m_takeName = name;
    updateTakeLine();
}

void SlateWindow::setSlateFont(const QString &family, const QString &style)
{
    m_family = family;
    m_style = style;
    applyFont();
}

void SlateWindow::applyFont()
{
    m_timecode->setCurrentFont(m_family, m_style);
    // The lines get the font at the measuring size; each rescales it in fit().
    const QFont font = QFontDatabase::font(m_family, m_style, int(kMeasurePointSize));
    for (SlateTextLine *line : {m_text1, m_take, m_text2})
        line->setTextFont(font);
}

void SlateWindow::setTakeEnabled(bool enabled)
{
    m_takeEnabled = enabled;
    updateTakeLine();
}

void SlateWindow::setTimecodeEnabled(bool enabled)
{
    m_timecodeEnabled = enabled;
    // A hidden readout only stores the texts it is sent.
    m_timecode->setVisible(enabled);
}

void SlateWindow::updateTakeLine()
{
    // An empty text shows nothing on the take line.
    m_take->setText(m_takeEnabled ? m_takeName : QString());
}

void SlateWindow::setRecording(bool recording)
{
    if (recording == m_recording)
        return;
    m_recording = recording;
    // The shown and spare colours trade places, so the colour the line turns to is the one whose
    // image was prepared.
    m_take->setTextColor(recording ? kRecordColor : kTakeColor);
    m_take->setSpareColor(recording ? kTakeColor : kRecordColor);
    m_take->setDotShown(recording);
}

void SlateWindow::setLight(bool on)
{
    if (on == m_light)
        return;
    m_light = on;
    // The frame alone: the lines inside it keep what they drew.
    update(tallyFrameRegion());
}

QRegion SlateWindow::tallyFrameRegion() const
{
    // The band kTallyFramePx wide around the window's edge.
    return QRegion(rect()) - QRegion(rect().adjusted(kTallyFramePx, kTallyFramePx, -kTallyFramePx, -kTallyFramePx));
}

void SlateWindow::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    if (event->isAccepted())
        Q_EMIT closedByOperator();
}

void SlateWindow::keyPressEvent(QKeyEvent *event)
{
    // Escape puts the slate away, full screen or not, as closing it by hand does.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SlateWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The whole window is black; the opaque lines paint over their own areas.
    painter.fillRect(rect(), kBackground);
    if (m_light) {
        QPen pen(kTallyColor, kTallyFramePx);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        const int half = kTallyFramePx / 2;
        // A pen kTallyFramePx wide centred on a rect inset by half its width covers the band from
        // the window's edge; the miter join keeps the corners square.
        painter.drawRect(rect().adjusted(half, half, -half, -half));
    }
}
