#include "slate.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>

namespace {
constexpr int kFontPointSize = 12;
constexpr qreal kFillFactor = 0.9;
} // namespace

TimecodeWidget::TimecodeWidget(QWidget *parent)
    : QWidget(parent)
{
    // It paints every pixel: a tick repaints this widget alone, not what lies under it.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TimecodeWidget::setTimecode(QString text)
{
    if (text == m_text)
        return;
    const QString before = m_text;
    const qreal sizeBefore = fittedPointSize();
    m_text = text;
    // A tick changes the last digits: where the text keeps its length and its size (a font
    // whose digits are all as wide), only the changed characters are repainted, so a readout
    // filling a screen costs a few glyphs a tick, not the whole screen.
    if (before.size() != m_text.size() || sizeBefore <= 0 || fittedPointSize() != sizeBefore) {
        update();
        return;
    }
    int first = 0;
    while (first < m_text.size() && m_text.at(first) == before.at(first))
        ++first;
    int last = m_text.size() - 1;
    while (last > first && m_text.at(last) == before.at(last))
        --last;
    QFont fitted = font();
    fitted.setPointSizeF(sizeBefore);
    const QFontMetricsF metrics(fitted);
    const qreal left = (width() - metrics.horizontalAdvance(m_text)) / 2;
    const qreal pad = metrics.height() / 4; // ink reaching past a glyph's advance
    const qreal from = left + metrics.horizontalAdvance(m_text.left(first)) - pad;
    const qreal to = left + metrics.horizontalAdvance(m_text.left(last + 1)) + pad;
    update(QRectF(from, 0, to - from, height()).toAlignedRect());
}

void TimecodeWidget::setRecording(bool recording)
{
    if (recording == m_recording)
        return;
    m_recording = recording;
    update();
}

void TimecodeWidget::setCurrentFont(QString family, QString style)
{
    setFont(QFontDatabase::font(family, style, kFontPointSize));
    update();
}

qreal TimecodeWidget::fittedPointSize() const
{
    const QFontMetricsF metrics(font());
    const qreal textWidth = metrics.horizontalAdvance(m_text);
    const qreal textHeight = metrics.height();
    if (m_text.isEmpty() || textWidth <= 0 || textHeight <= 0)
        return 0;
    qreal scale = width() / textWidth;
    if (height() / (textHeight * scale) < 1)
        scale = height() / textHeight;
    return scale * font().pointSizeF() * kFillFactor;
}

void TimecodeWidget::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);

    if (m_recording) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::red);
        painter.drawEllipse(QRectF(width() - 30, 10, 10, 10));
    }

    const qreal pointSize = fittedPointSize();
    if (pointSize <= 0)
        return;
    QFont fitted = font();
    fitted.setPointSizeF(pointSize);
    painter.setFont(fitted);
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignHCenter | Qt::AlignTop, m_text);
}
