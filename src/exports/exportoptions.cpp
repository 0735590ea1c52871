/*
 * Holds the helpers shared by the exporters: the day's title, cleaning of single-line fields, take
 * labels for messages, and the timing that turns a take's timecode A into a frame span. takeSpan
 * gets the start's rate through rateOf (its own rate, else fallbackRate), checks the end against
 * it, converts both to frame numbers and counts a midnight crossing. commonRate offers a fallback
 * rate taken from the takes themselves.
 */
#include "exportoptions.h"

#include <QMap>

#include <cmath>

QString ExportOptions::title() const
{
    if (!shoot.trimmed().isEmpty())
        return shoot.trimmed();
    // Without a shoot name or a valid date, the title is today's date.
    return (date.isValid() ? date : QDate::currentDate()).toString(Qt::ISODate);
}

namespace ExportText {

QString singleLine(const QString &text)
{
    QString out = text;
    for (QChar &c : out) {
        // C0 and C1 controls, DEL, and the Unicode line and paragraph separators.
        const char16_t u = c.unicode();
        // Each control is replaced one for one, so the length stays the same. Tab (0x09) and CR/LF
        // fall under 0x20.
        if (u < 0x20 || (u >= 0x7F && u < 0xA0) || u == 0x2028 || u == 0x2029)
            c = u' ';
    }
    return out;
}

QString cut(const QString &text, qsizetype maxLength)
{
    QString out = singleLine(text);
    if (out.size() <= maxLength)
        return out;
    // This leaves room for the three-dot ellipsis. A 15-character text cut to 10 keeps 7
    // characters plus "...".
    qsizetype keep = qMax<qsizetype>(0, maxLength - 3);
    // Never split a surrogate pair.
    if (keep > 0 && out.at(keep - 1).isHighSurrogate())
        --keep;
    return out.left(keep) + QStringLiteral("...");
}

QString takeLabel(const Take &take)
{
    if (!take.takeName.isEmpty())
        return take.takeName;
    if (!take.shotName.isEmpty())
        return take.shotName;
    return QStringLiteral("#%1").arg(take.id);
}

} // namespace ExportText

namespace ExportTiming {

std::optional<TimecodeRate> rateOf(const TCValue &tc, const ExportOptions &options, QString *why)
{
    double rate = tc.rate;
    // A negative rate means the timecode carries none. The fallback may itself be 0, which is
    // refused just below.
    if (rate < 0.0)
        rate = options.fallbackRate;
    if (rate == 0.0) {
        if (why)
            *why = tc.rate < 0.0 ? QStringLiteral("its timecode has no frame rate")
                                 : QStringLiteral("frame rate 0");
        return std::nullopt;
    }
    QString error;
    auto result = TimecodeRate::fromRate(rate, tc.dropFrame, &error);
    if (!result && why)
        *why = error;
    return result;
}

std::optional<FrameSpan> takeSpan(const Take &take, const ExportOptions &options, QString *why)
{
    const auto refuse = [why](const QString &reason) -> std::optional<FrameSpan> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    if (take.start.isEmpty())
        return refuse(QStringLiteral("no start timecode"));
    if (take.end.isEmpty())
        return refuse(QStringLiteral("no end timecode"));
    QString reason;
    const auto rate = rateOf(take.start, options, &reason);
    if (!rate)
        return refuse(reason);
    // An end read at another rate (or drop-frame mode) cannot be counted in the start's frames.
    if (take.end.rate > 0.0f || take.end.dropFrame != take.start.dropFrame) {
        const auto endRate = rateOf(take.end, options, &reason);
        if (!endRate)
            return refuse(QStringLiteral("end: ") + reason);
        if (!(*endRate == *rate))
            return refuse(QStringLiteral("start and end at different frame rates"));
    }
    const auto start = rate->frameNumber(take.start);
    if (!start)
        return refuse(QStringLiteral("start timecode %1 is not a timecode at %2 fps").arg(take.start.str(), rate->text()));
    const auto end = rate->frameNumber(take.end);
    if (!end)
        return refuse(QStringLiteral("end timecode %1 is not a timecode at %2 fps").arg(take.end.str(), rate->text()));
    qint64 duration = *end - *start;
    // A negative duration is taken as a crossing of midnight. At 25 fps, 23:59:50:00 to
    // 00:00:10:00 is 20 s, which is 500 frames once a day's frames are added.
    if (duration < 0) {
        duration += rate->framesPerDay();
        // A take whose wrapped duration exceeds 12 hours is refused instead.
        if (rate->seconds(duration) > MaxMidnightTakeHours * 3600.0)
            return refuse(QStringLiteral("ends (%1) before it starts (%2)").arg(take.end.str(), take.start.str()));
    }
    return FrameSpan{*rate, *start, duration};
}

double commonRate(const QList<Take> &takes)
{
    QMap<double, int> counts;
    for (const Take &take : takes) {
        // Takes whose start carries no rate cannot vote.
        if (take.start.isEmpty() || take.start.rate <= 0.0f)
            continue;
        // Rounding to three decimals groups float noise: 29.97f, stored as 29.9699993, counts as
        // 29.97.
        ++counts[std::round(double(take.start.rate) * 1000.0) / 1000.0];
    }
    double best = 0.0;
    int bestCount = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        // A strict > over QMap's ascending keys means a tie goes to the lowest rate.
        if (it.value() > bestCount) {
            best = it.key();
            bestCount = it.value();
        }
    }
    return best;
}

} // namespace ExportTiming
