/*
 * Shows one pixmap at its natural size: setPixmap stores it and has the layout re-read sizeHint,
 * and painting centres it horizontally at the top.
 */
#include "logo.h"

#include <QPainter>

Logo::Logo(QWidget *parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
}

void Logo::setPixmap(const QPixmap &pixmap)
{
    m_pixmap = pixmap;
    updateGeometry();
    update();
}

QSize Logo::sizeHint() const
{
    // In device-independent pixels, like the painting below.
    return m_pixmap.deviceIndependentSize().toSize();
}

void Logo::paintEvent(QPaintEvent *)
{
    if (m_pixmap.isNull())
        return;
    QPainter painter(this);
    const int pixmapWidth = sizeHint().width();
    painter.drawPixmap(width() / 2 - pixmapWidth / 2, 0, m_pixmap);
}
