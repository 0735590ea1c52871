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
    m_text = text;
    update();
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
