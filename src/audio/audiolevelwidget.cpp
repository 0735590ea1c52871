/*
 * Draws a one-channel level bar: a frame shaded by whether the widget is enabled, then red over
 * the share of the width the stored level reaches.
 */
#include "audiolevelwidget.h"

#include "audioDeviceUtil.h"

#include <QPainter>

AudioLevelWidget::AudioLevelWidget(QWidget *parent)
    : QWidget(parent)
{
}

void AudioLevelWidget::setLevel(float level)
{
    m_level = level;
    update();
}

void AudioLevelWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (isEnabled()) {
        painter.setPen(Qt::lightGray);
        painter.setBrush(Qt::darkGray);
    } else {
        painter.setPen(Qt::black);
        painter.setBrush(QColor(50, 50, 50));
    }
    painter.drawRect(rect());

    // The linear peak is turned into decibels, then into a share of the width against the kFloorDb
    // floor.
    const float share = VeskUtil::normdb(VeskUtil::db(m_level), kFloorDb);
    painter.setBrush(Qt::red);
    painter.drawRect(QRectF(0, 0, share * width(), height()));
}
