/*
 * Paints a level meter: a background, a labelled decibel scale, one trough and bar per channel, a
 * held-peak line with its decibel value, the device name running down the right-hand edge, and a
 * dot while recording. setLevels() stores the levels, updates the held peaks against a steady
 * clock (or one given by setClock()) and repaints. paintEvent() only reads the stored state. While
 * there are no levels, only the background is drawn.
 */
#include "audioRecordPanel.h"

#include "audioDeviceUtil.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>

#include <chrono>
#include <cmath>

namespace {

const QColor kBackground(166, 166, 166);
const QColor kDisabledBackground(50, 50, 50);
const QColor kLabelColour(76, 72, 69);
const QColor kScaleLineColour(140, 140, 145);
const QColor kTroughPen(144, 144, 144);
const QColor kTroughBrush(133, 135, 139);
const QColor kBarGreen(33, 150, 33);
const QColor kBarYellow(220, 220, 88);
const QColor kPeakLineColour(230, 230, 150);
const QColor kPeakTextColour(22, 25, 27);

} // namespace

AudioRecordPanel::AudioRecordPanel(QWidget *parent)
    : QWidget(parent)
{
}

void AudioRecordPanel::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

qint64 AudioRecordPanel::now() const
{
    // A clock given by setClock() replaces the steady clock entirely.
    if (m_clock)
        return m_clock();
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void AudioRecordPanel::setDeviceName(const QString &name)
{
    m_deviceName = name;
}

void AudioRecordPanel::setLevels(QList<float> levels)
{
    m_levels = std::move(levels);
    // Held here rather than while painting, so that paints for other reasons (exposure, resize)
    // and a hidden panel leave the hold as the levels made it.
    holdPeaks();
    // repaint() paints at once instead of queuing an update.
    repaint();
}

void AudioRecordPanel::setRecording(bool recording)
{
    m_recording = recording;
    update();
}

void AudioRecordPanel::holdPeaks()
{
    // A monotonic clock: a time of day would stop the hold from ever expiring across midnight.
    const qint64 nowMs = now();
    // The hold restarts from the current levels on the first call, when the channel count changes,
    // or after 2000 ms. Example: a peak held at 0.8 from t=0 stays at 0.8 at t=1500, but levels of
    // 0.3 at t=2001 reset it to 0.3.
    if (!m_holdStartMs || m_levels.size() != m_heldPeaks.size() || nowMs - *m_holdStartMs > kPeakHoldMs) {
        m_heldPeaks = m_levels;
        m_holdStartMs = nowMs;
    }
    // Within one hold, a held peak only ever rises.
    for (qsizetype i = 0; i < m_levels.size(); ++i) {
        if (m_heldPeaks[i] < m_levels[i])
            m_heldPeaks[i] = m_levels[i];
    }
}

void AudioRecordPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (isEnabled()) {
        painter.setPen(kBackground);
        painter.setBrush(kBackground);
    } else {
        painter.setPen(Qt::black);
        painter.setBrush(kDisabledBackground);
    }
    painter.drawRect(rect());

    if (m_levels.isEmpty())
        return;

    const QRect area = rect().adjusted(kMarginLeft, kMarginTop, -kMarginRight, -kMarginBottom);
    const QFontMetrics metrics(font());
    QList<int> scale;
    int labelWidth = 0;
    // The marks are 0, -6, ... -60, eleven values in all, and labelWidth is the widest of their
    // texts.
    for (int value = 0; value >= int(kFloorDb); value -= kScaleStepDb) {
        scale.append(value);
        labelWidth = std::max(labelWidth, metrics.horizontalAdvance(QString::number(value)));
    }
    // Height of a decibel value on the scale, from the top of the widget.
    const auto scaleY = [&](int value) {
        // Example with an area 200 high: -12 dB gives normdb 0.8, so its mark sits at y = 10 + 200
        // × 0.2 = 50.
        return kMarginTop + area.height() * (1.0 - VeskUtil::normdb(float(value), kFloorDb));
    };

    painter.setPen(kLabelColour);
    for (int value : scale) {
        const QString text = QString::number(value);
        painter.drawText(QPointF(labelWidth - metrics.horizontalAdvance(text) + 5,
                                 scaleY(value) + metrics.capHeight() / 2.0),
                         text);
    }

    const QRect meter(area.left() + labelWidth + 2, area.top(), area.width() - labelWidth - 10, area.height());

    painter.setPen(kScaleLineColour);
    painter.setBrush(Qt::NoBrush);
    for (int value : scale) {
        const qreal y = scaleY(value);
        painter.drawLine(QPointF(meter.left() + 1, y), QPointF(meter.right() - 1, y));
    }

    const int channels = int(m_levels.size());
    // Columns are spaced evenly, one (channels + 1)th of the meter's width apart. Example: a width
    // of 300 with 2 channels gives a pitch of 100, with columns centred 100 and 200 from the
    // meter's left.
    const int pitch = meter.width() / (channels + 1);
    const auto columnLeft = [&](int channel) { return meter.left() + (channel + 1) * pitch - kColumnWidth / 2; };
    // A bar of a linear level, standing on the meter's floor.
    const auto barRect = [&](int channel, float level) {
        // A level of 0 gives -infinity dB, which normdb clamps to the floor; the bar's height is
        // then 0 and it is skipped below.
        const int height = int(meter.height() * VeskUtil::normdb(VeskUtil::db(level), kFloorDb));
        const int bottom = meter.bottom() - 1;
        return QRect(columnLeft(channel), bottom - height + 1, kColumnWidth, height);
    };

    painter.setPen(kTroughPen);
    painter.setBrush(kTroughBrush);
    for (int channel = 0; channel < channels; ++channel)
        painter.drawRect(QRect(columnLeft(channel), meter.top(), kColumnWidth, meter.height()));

    // Yellow at the top of the scale, green from a fifth of the way down.
    QLinearGradient gradient(0, 0, 0, area.height());
    gradient.setColorAt(0, kBarYellow);
    gradient.setColorAt(0.2, kBarGreen);
    painter.setPen(kBarGreen);
    painter.setBrush(gradient);
    for (int channel = 0; channel < channels; ++channel) {
        const QRect bar = barRect(channel, m_levels[channel]);
        if (bar.height() > 0)
            painter.drawRect(bar);
    }

    const int textHeight = metrics.height();
    for (int channel = 0; channel < channels; ++channel) {
        // m_heldPeaks has as many entries as m_levels, because holdPeaks() resets it whenever the
        // sizes differ.
        const float held = m_heldPeaks[channel];
        const QRect bar = barRect(channel, held);
        painter.setPen(kPeakLineColour);
        painter.drawLine(bar.left(), bar.top(), bar.right(), bar.top());
        const float heldDb = VeskUtil::db(held);
        // A held peak of 0 gives -infinity dB: its line is drawn on the floor, but no number is
        // printed.
        if (std::isfinite(heldDb)) {
            const QString text = QString::number(int(heldDb));
            painter.setPen(kPeakTextColour);
            painter.drawText(QPointF(bar.left() + kColumnWidth / 2.0 - metrics.horizontalAdvance(text) / 2.0,
                                     bar.bottom() + textHeight + 5),
                             text);
        }
    }

    painter.setPen(kLabelColour);
    if (!m_deviceName.isEmpty()) {
        painter.save();
        // Rotated a quarter turn clockwise the text runs downwards and stands to the right of
        // its baseline.
        painter.translate(meter.right() + 4, height() / 2.0);
        painter.rotate(90);
        painter.drawText(QPointF(-metrics.horizontalAdvance(m_deviceName) / 2.0, 0), m_deviceName);
        painter.restore();
    }

    if (m_recording)
        painter.drawEllipse(QRect(10, 10, 5, 5));
}
