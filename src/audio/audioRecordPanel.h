#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

// The multichannel level meter of the take panel: one bar per input channel on a decibel scale
// from 0 down to -60 dB, each with its peak held for about two seconds and printed under it,
// the input device's name down the right-hand side and a dot while audio is recorded for a take.
//
// Main thread only; the recorder's levels arrive through a queued connection.
//
// Test seam: the peak hold reads the clock of setClock().
class AudioRecordPanel : public QWidget
{
    Q_OBJECT

public:
    // Monotonic milliseconds.
    using Clock = std::function<qint64()>;

    static constexpr int kPeakHoldMs = 2000;
    static constexpr float kFloorDb = -60.0f;
    // Scale marks every 6 dB from 0 to the floor.
    static constexpr int kScaleStepDb = 6;
    static constexpr int kMarginLeft = 10;
    static constexpr int kMarginTop = 10;
    static constexpr int kMarginRight = 10;
    static constexpr int kMarginBottom = 30;
    static constexpr int kColumnWidth = 10;

    explicit AudioRecordPanel(QWidget *parent = nullptr);

    void setClock(Clock clock);

    // The input device's name, shown at the next paint.
    void setDeviceName(const QString &name);
    QString deviceName() const { return m_deviceName; }
    QList<float> levels() const { return m_levels; }
    QList<float> heldPeaks() const { return m_heldPeaks; }
    bool isRecording() const { return m_recording; }

public Q_SLOTS:
    // One linear peak per input channel (1 is full scale): holds the peaks and repaints at
    // once. A held peak stays up to two seconds, then falls to the level of that moment.
    void setLevels(QList<float> levels);
    // Whether audio is being recorded for a take.
    void setRecording(bool recording);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void holdPeaks();
    qint64 now() const;

    QList<float> m_levels;
    QList<float> m_heldPeaks;
    bool m_recording = false;
    // When the held peaks were last reset to the levels; none before the first paint.
    std::optional<qint64> m_holdStartMs;
    QString m_deviceName;
    Clock m_clock;
};
