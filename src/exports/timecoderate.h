#pragma once

#include "timecodevalue.h"

#include <QString>

#include <optional>

// A timecode rate as the deliverables need it: the frames counted per second of the label
// (24, 25, 30, ...), whether labels are dropped (29.97 and 59.94 drop frame), and the true
// rate as a fraction (24000/1001 for 23.976).
//
// All arithmetic is in whole frames counted from 00:00:00:00, so nothing drifts: a label
// converts to its frame number and back exactly, drop frame included, and a day has
// framesPerDay() frames (a take that ends before it starts ran across midnight).
//
// A plain value type; every function is pure and may be called on any thread.
class TimecodeRate
{
public:
    TimecodeRate() = default;

    // The rate of timecode read as `rate` frames per second with the drop-frame flag. Accepts
    // 23.976 (23.98), 24, 25, 29.97, 30, 50, 59.94, 60 and other whole rates from 1 to 120;
    // drop frame only at 29.97 and 59.94 (sources that count 30 or 60 frames and flag drop
    // frame run at 29.97 or 59.94). Anything else (0, negative, 12.5, drop frame at 25) gives
    // nothing, with the reason in `error`.
    static std::optional<TimecodeRate> fromRate(double rate, bool dropFrame, QString *error = nullptr);

    bool isValid() const { return m_fps > 0; }
    // Frames counted per second in the label: 24 for 23.976, 30 for 29.97.
    int fps() const { return m_fps; }
    bool dropFrame() const { return m_dropFrame; }
    int rateNumerator() const { return m_numerator; }
    int rateDenominator() const { return m_denominator; }
    // The true rate, e.g. 23.976023976...
    double framesPerSecond() const { return double(m_numerator) / double(m_denominator); }
    // "23.976", "24", "25", "29.97", "30", "50", "59.94", "60" (whole rates as numbers).
    QString text() const;
    qint64 framesPerDay() const;

    // Frames from 00:00:00:00 to the label `tc` (its counters only; its rate is not looked
    // at). Nothing when a counter is out of range (hours 0-23, minutes and seconds 0-59,
    // frames below fps()) or the label is one drop frame skips.
    std::optional<qint64> frameNumber(const TCValue &tc) const;
    std::optional<qint64> frameNumber(int hours, int minutes, int seconds, int frames) const;
    // The label of frame `frame`, taken modulo a day (so negative frames and frames past
    // midnight wrap), ';' before the frames in drop frame.
    QString label(qint64 frame) const;
    // Seconds of real time `frames` frames last.
    double seconds(qint64 frames) const { return double(frames) * m_denominator / m_numerator; }

    bool operator==(const TimecodeRate &other) const = default;

private:
    TimecodeRate(int fps, bool dropFrame, int numerator, int denominator)
        : m_fps(fps), m_dropFrame(dropFrame), m_numerator(numerator), m_denominator(denominator)
    {
    }
    // Labels dropped at the start of each minute not divisible by ten.
    int droppedPerMinute() const { return m_dropFrame ? m_fps / 15 : 0; }

    int m_fps = 0;
    bool m_dropFrame = false;
    int m_numerator = 0;
    int m_denominator = 1;
};

// A take's span in frames of one rate: `start` from midnight, `duration` >= 0 (an end before the
// start is an end on the next day).
struct FrameSpan
{
    TimecodeRate rate;
    qint64 start = 0;
    qint64 duration = 0;
};
