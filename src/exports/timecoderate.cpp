/*
 * Turns a frame rate into timecode counting rules and converts between timecode labels and frame
 * counts since midnight. Outside the invalid default, fromRate() is the only way to get a rate.
 * frameNumber() and label() are inverses built on droppedPerMinute(): one removes and the other
 * restores the labels that drop frame skips at the start of each minute not divisible by ten.
 */
#include "timecoderate.h"

#include <QCoreApplication>

#include <cmath>

namespace {

bool near(double a, double b)
{
    // A tolerance of 0.01 lets both 23.98 and 23.976 match.
    return std::abs(a - b) < 0.01;
}

} // namespace

std::optional<TimecodeRate> TimecodeRate::fromRate(double rate, bool dropFrame, QString *error)
{
    const auto refuse = [error](const QString &why) -> std::optional<TimecodeRate> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (!std::isfinite(rate) || rate <= 0.0)
        return refuse(QStringLiteral("no frame rate"));

    // The NTSC rates: counted as 24, 30 or 60 frames, running 1000/1001 slower.
    if (near(rate, 23.976) || near(rate, 23.98)) {
        if (dropFrame)
            return refuse(QStringLiteral("drop frame at 23.976 fps"));
        return TimecodeRate(24, false, 24000, 1001);
    }
    // 29.97 is accepted with or without drop frame, while 30 is only accepted when flagged drop
    // frame, and is then treated as 29.97.
    if (near(rate, 29.97) || (dropFrame && near(rate, 30.0)))
        return TimecodeRate(30, dropFrame, 30000, 1001);
    if (near(rate, 59.94) || (dropFrame && near(rate, 60.0)))
        return TimecodeRate(60, dropFrame, 60000, 1001);

    const double whole = std::round(rate);
    // std::round(12.5) is 13, which is 0.5 away, so 12.5 is refused; 25.0 passes and becomes 25/1.
    if (!near(rate, whole) || whole < 1.0 || whole > 120.0)
        return refuse(QStringLiteral("unsupported frame rate %1").arg(rate));
    if (dropFrame)
        return refuse(QStringLiteral("drop frame at %1 fps").arg(int(whole)));
    return TimecodeRate(int(whole), false, int(whole), 1);
}

QString TimecodeRate::text() const
{
    if (m_denominator == 1)
        return QString::number(m_numerator);
    switch (m_fps) {
    case 24:
        return QStringLiteral("23.976");
    case 30:
        return QStringLiteral("29.97");
    case 60:
        return QStringLiteral("59.94");
    default:
        return QString::number(framesPerSecond(), 'f', 3);
    }
}

// At 29.97 drop frame this is 144 × (18000 − 18) = 2589408 frames, against 2592000 without drop
// frame.
qint64 TimecodeRate::framesPerDay() const
{
    // 24 hours of 6 ten-minute blocks, each dropping 9 minutes' worth of labels.
    return qint64(24) * 6 * (qint64(m_fps) * 600 - 9 * droppedPerMinute());
}

std::optional<qint64> TimecodeRate::frameNumber(const TCValue &tc) const
{
    return frameNumber(tc.hours, tc.minutes, tc.seconds, tc.frames);
}

std::optional<qint64> TimecodeRate::frameNumber(int hours, int minutes, int seconds, int frames) const
{
    if (!isValid() || hours < 0 || hours > 23 || minutes < 0 || minutes > 59 || seconds < 0
        || seconds > 59 || frames < 0 || frames >= m_fps)
        return std::nullopt;
    const int dropped = droppedPerMinute();
    // At 29.97 drop frame, 00:01:00;00 and 00:01:00;01 do not exist, but 00:10:00;00 does.
    if (dropped > 0 && seconds == 0 && minutes % 10 != 0 && frames < dropped)
        return std::nullopt;
    const qint64 totalMinutes = qint64(hours) * 60 + minutes;
    const qint64 counted = (totalMinutes * 60 + seconds) * m_fps + frames;
    // Each minute not divisible by ten lost `dropped` labels. For example, 00:01:00;02 at 29.97
    // drop frame counts 1802, minus 2 gives 1800, and 00:00:59;29 gives 1799.
    return counted - dropped * (totalMinutes - totalMinutes / 10);
}

QString TimecodeRate::label(qint64 frame) const
{
    if (!isValid())
        return QString();
    const qint64 day = framesPerDay();
    // For negative input, % leaves a negative remainder, which the next step moves into the day.
    frame %= day;
    if (frame < 0)
        frame += day;

    const int dropped = droppedPerMinute();
    if (dropped > 0) {
        // Back from counted frames to labels: add the labels skipped before this frame.
        const qint64 perTenMinutes = qint64(m_fps) * 600 - 9 * dropped;
        const qint64 perMinute = qint64(m_fps) * 60 - dropped;
        const qint64 blocks = frame / perTenMinutes;
        const qint64 rest = frame % perTenMinutes;
        // Each full ten-minute block skipped 9 × dropped labels, and each further minute skipped
        // `dropped` more. For example, frame 1800 at 29.97 drop frame has rest 1800, (1800 − 2) /
        // 1798 = 1, so it becomes 1802, labelled 00:01:00;02.
        frame += 9 * dropped * blocks;
        if (rest >= dropped)
            frame += dropped * ((rest - dropped) / perMinute);
    }
    const qint64 frames = frame % m_fps;
    const qint64 totalSeconds = frame / m_fps;
    const QChar separator = m_dropFrame ? u';' : u':';
    return QStringLiteral("%1:%2:%3%4%5")
        .arg(totalSeconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(totalSeconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(totalSeconds % 60, 2, 10, QLatin1Char('0'))
        .arg(separator)
        .arg(frames, 2, 10, QLatin1Char('0'));
}
