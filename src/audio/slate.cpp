#include "slate.h"

#include <QEvent>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>

#include <cmath>

namespace {
constexpr int kFontPointSize = 12;
constexpr qreal kFillFactor = 0.9;
// Glyph images kept at most; a text that keeps bringing new characters starts again from none. A
// running timecode needs about 60 (each digit at the few pen positions it takes); at slate sizes
// an image is a few hundred kilobytes, so the bound keeps the cache to tens of megabytes.
constexpr int kMaxGlyphs = 160;
// Pen positions are kept to 1/64 pixel, as the text engine keeps them.
constexpr int kSubpixels = 64;

// A pen position in device pixels split into its whole pixel and its 64ths.
struct PenPosition
{
    int whole;
    int fraction;
};

PenPosition penPosition(qreal x)
{
    const qint64 units = qRound64(x * kSubpixels);
    const qint64 whole = units >= 0 ? units / kSubpixels : -((-units + kSubpixels - 1) / kSubpixels);
    return {int(whole), int(units - whole * kSubpixels)};
}
} // namespace

TimecodeWidget::TimecodeWidget(QWidget *parent)
    : QWidget(parent)
{
    // It paints every pixel: a tick repaints this widget alone, not what lies under it.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

bool TimecodeWidget::drawsGlyphByGlyph(const QString &text)
{
    // Latin-1 letters, digits and signs are drawn from one glyph each with no shaping; anything
    // else (other scripts, combining marks, surrogate pairs, controls) goes to the text engine.
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        if (code < 0x20 || (code >= 0x7f && code < 0xa0) || code > 0xff || code == 0xad)
            return false;
    }
    return true;
}

qreal TimecodeWidget::baseAdvance(QChar c) const
{
    const auto found = m_baseAdvance.constFind(c.unicode());
    if (found != m_baseAdvance.cend())
        return *found;
    const qreal advance = QFontMetricsF(font()).horizontalAdvance(c);
    m_baseAdvance.insert(c.unicode(), advance);
    return advance;
}

qreal TimecodeWidget::fittedAdvance(QChar c) const
{
    const auto found = m_fittedAdvance.constFind(c.unicode());
    if (found != m_fittedAdvance.cend())
        return *found;
    const qreal advance = QFontMetricsF(m_glyphFont).horizontalAdvance(c);
    m_fittedAdvance.insert(c.unicode(), advance);
    return advance;
}

qreal TimecodeWidget::fitPointSize(qreal textWidth) const
{
    if (m_baseHeight < 0)
        m_baseHeight = QFontMetricsF(font()).height();
    const qreal textHeight = m_baseHeight;
    if (m_text.isEmpty() || textWidth <= 0 || textHeight <= 0)
        return 0;
    qreal scale = width() / textWidth;
    if (height() / (textHeight * scale) < 1)
        scale = height() / textHeight;
    return scale * font().pointSizeF() * kFillFactor;
}

qreal TimecodeWidget::fittedPointSize() const
{
    if (m_layout.valid)
        return m_layout.pointSize;
    if (m_text.isEmpty())
        return 0;
    qreal textWidth = 0;
    if (drawsGlyphByGlyph(m_text)) {
        for (const QChar c : m_text)
            textWidth += baseAdvance(c);
    } else {
        textWidth = QFontMetricsF(font()).horizontalAdvance(m_text);
    }
    return fitPointSize(textWidth);
}

const TimecodeWidget::Layout &TimecodeWidget::layout() const
{
    if (m_layout.valid)
        return m_layout;
    Layout layout;
    layout.pointSize = fittedPointSize();
    layout.valid = true;
    if (layout.pointSize > 0) {
        layout.fitted = font();
        layout.fitted.setPointSizeF(layout.pointSize);
        const qreal ratio = devicePixelRatioF();
        if (!(layout.fitted == m_glyphFont) || ratio != m_glyphRatio) {
            m_glyphFont = layout.fitted;
            m_glyphRatio = ratio;
            m_fittedAdvance.clear();
            m_glyphs.clear();
        }
        const QFontMetricsF metrics(layout.fitted);
        layout.baseline = metrics.ascent();
        layout.pad = metrics.height() / 4;
        layout.glyphRun = drawsGlyphByGlyph(m_text);
        if (layout.glyphRun) {
            qreal textWidth = 0;
            for (const QChar c : std::as_const(m_text))
                textWidth += fittedAdvance(c);
            // Centred as the text engine centres a line: from the widget's left edge.
            qreal x = (width() - textWidth) / 2;
            layout.x.reserve(m_text.size() + 1);
            for (const QChar c : std::as_const(m_text)) {
                layout.x.append(x);
                x += fittedAdvance(c);
            }
            layout.x.append(x);
        }
    }
    m_layout = layout;
    return m_layout;
}

void TimecodeWidget::invalidateLayout() { m_layout.valid = false; }

void TimecodeWidget::invalidateFont()
{
    m_baseAdvance.clear();
    m_baseHeight = -1;
    invalidateLayout();
}

const TimecodeWidget::Glyph &TimecodeWidget::glyph(QChar c, qreal x) const
{
    const PenPosition pen = penPosition(x * m_glyphRatio);
    const quint32 key = (quint32(c.unicode()) << 8) | quint32(pen.fraction);
    const auto found = m_glyphs.constFind(key);
    if (found != m_glyphs.cend())
        return *found;
    if (m_glyphs.size() >= kMaxGlyphs)
        m_glyphs.clear();

    // The glyph drawn exactly where the text engine would put it, in an image just large
    // enough for its ink, all in device pixels.
    const qreal ratio = m_glyphRatio;
    const QRectF ink = QFontMetricsF(m_glyphFont).boundingRect(c);
    const qreal penX = qreal(pen.fraction) / kSubpixels;
    const qreal baseline = m_layout.baseline * ratio;
    const int left = int(std::floor(penX + ink.left() * ratio)) - 2;
    const int right = int(std::ceil(penX + ink.right() * ratio)) + 2;
    const int top = int(std::floor(baseline + ink.top() * ratio)) - 2;
    const int bottom = int(std::ceil(baseline + ink.bottom() * ratio)) + 2;
    QImage image(qMax(1, right - left), qMax(1, bottom - top), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(ratio);
    {
        QPainter painter(&image);
        painter.setFont(m_glyphFont);
        painter.setPen(Qt::white);
        painter.drawText(QPointF((penX - left) / ratio, (baseline - top) / ratio), QString(c));
    }
    Glyph made;
    made.image = QPixmap::fromImage(image);
    made.offset = QPoint(left, top);
    return *m_glyphs.insert(key, made);
}

QRect TimecodeWidget::characterRect(int index) const
{
    const qreal from = m_layout.x.at(index) - m_layout.pad;
    const qreal to = m_layout.x.at(index + 1) + m_layout.pad;
    return QRectF(from, 0, to - from, height()).toAlignedRect();
}

void TimecodeWidget::setTimecode(QString text)
{
    if (text == m_text)
        return;
    const QString before = m_text;
    m_text = text;
    // Hidden: nothing to draw; the layout is made again when it is painted.
    if (!isVisible()) {
        invalidateLayout();
        return;
    }
    const bool sameLength = before.size() == m_text.size();
    if (!m_layout.valid || !m_layout.glyphRun || !sameLength || !drawsGlyphByGlyph(m_text)) {
        invalidateLayout();
        update();
        return;
    }
    // A tick changes the last digits. Where every changed character is as wide as the one it
    // replaces (a font's digits are), the text keeps its size and every character its place:
    // only the changed characters are repainted.
    QRect changed;
    for (int i = 0; i < m_text.size(); ++i) {
        const QChar was = before.at(i);
        const QChar now = m_text.at(i);
        if (was == now)
            continue;
        if (baseAdvance(was) != baseAdvance(now) || fittedAdvance(was) != fittedAdvance(now)) {
            invalidateLayout();
            update();
            return;
        }
        changed |= characterRect(i);
    }
    update(changed);
}

void TimecodeWidget::setRecording(bool recording)
{
    if (recording == m_recording)
        return;
    m_recording = recording;
    // The dot alone: the characters under it are drawn again with it.
    update(recordingDotRect().adjusted(-1, -1, 1, 1));
}

void TimecodeWidget::setCurrentFont(QString family, QString style)
{
    setFont(QFontDatabase::font(family, style, kFontPointSize));
    invalidateFont();
    update();
}

void TimecodeWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    invalidateLayout();
}

void TimecodeWidget::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        invalidateFont();
}

void TimecodeWidget::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);

    if (m_recording) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::red);
        painter.drawEllipse(QRectF(recordingDotRect()));
    }

    const Layout &shape = layout();
    if (shape.pointSize <= 0)
        return;
    if (!shape.glyphRun) {
        painter.setFont(shape.fitted);
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignHCenter | Qt::AlignTop, m_text);
        return;
    }
    const QRect dirty = event->rect();
    const QRegion &region = event->region();
    const qreal ratio = m_glyphRatio;
    for (int i = 0; i < m_text.size(); ++i) {
        if (shape.x.at(i + 1) + shape.pad < dirty.left() || shape.x.at(i) - shape.pad > dirty.right() + 1)
            continue;
        const Glyph &image = glyph(m_text.at(i), shape.x.at(i));
        const int whole = penPosition(shape.x.at(i) * ratio).whole;
        const QPointF at = QPointF(whole + image.offset.x(), image.offset.y()) / ratio;
        const QRectF area(at, image.image.deviceIndependentSize());
        if (region.intersects(area.toAlignedRect()))
            painter.drawPixmap(at, image.image);
    }
}
