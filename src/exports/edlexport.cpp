/*
 * Renders the takes as a CMX3600 edit list in two passes. The first pass collects timed events:
 * the first usable take fixes the timeline rate, takes with another frame count are refused, and
 * each take name gets a unique reel. The second pass writes the title, the FCM line, the reel
 * table and the skipped comments, then the events laid end to end from edlRecordStart. Drop-frame
 * mode alone never excludes a take; an FCM line marks each change of mode.
 */
#include "edlexport.h"

#include <QSet>

namespace {

// "* LABEL: text" as one line of at most MaxCommentLength characters.
QString comment(const QString &label, const QString &text)
{
    // The prefix is subtracted so that the whole line, prefix included, stays within
    // MaxCommentLength. With "* SKIPPED: " (11 characters) the text is cut to 69.
    const QString prefix = QStringLiteral("* %1: ").arg(label);
    return prefix + ExportText::cut(text, EdlFormat::MaxCommentLength - prefix.size()) + u'\n';
}

QString fcm(bool dropFrame)
{
    return dropFrame ? QStringLiteral("FCM: DROP FRAME\n") : QStringLiteral("FCM: NON-DROP FRAME\n");
}

// Drop-frame mode is ignored here, so 29.97 drop and non-drop takes share one timeline.
bool sameCount(const TimecodeRate &a, const TimecodeRate &b)
{
    return a.fps() == b.fps() && a.rateDenominator() == b.rateDenominator();
}

} // namespace

namespace EdlFormat {

QString reelFromName(const QString &name)
{
    // Characters outside A-Z, 0-9 and '_' after upper-casing are skipped, not replaced. "Take
    // 12-b" gives "TAKE12B", and the loop stops once 8 characters are kept.
    QString reel;
    for (const QChar c : name) {
        if (reel.size() >= MaxReelLength)
            break;
        const QChar upper = c.toUpper();
        if ((upper >= u'A' && upper <= u'Z') || (upper >= u'0' && upper <= u'9') || upper == u'_')
            reel += upper;
    }
    return reel;
}

} // namespace EdlFormat

ExportOutput exportEdl(const QList<Take> &takes, const ExportOptions &options)
{
    ExportOutput output;

    struct Event
    {
        const Take *take;
        FrameSpan span;
        QString reel;
    };
    QList<Event> events;
    QStringList skipped;
    std::optional<TimecodeRate> timeline;
    QSet<QString> usedReels;
    QHash<QString, QString> reelOfName;
    int numbered = 0;

    for (const Take &take : takes) {
        QString why;
        auto span = ExportTiming::takeSpan(take, options, &why);
        // A take at another frame count is sent down the same path as one without usable timing.
        if (span && timeline && !sameCount(span->rate, *timeline)) {
            why = QStringLiteral("recorded at %1 fps, the timeline is at %2 fps").arg(span->rate.text(), timeline->text());
            span.reset();
        }
        if (!span) {
            skipped.append(QStringLiteral("%1 (%2)").arg(ExportText::takeLabel(take), why));
            output.problems.append(QStringLiteral("EDL: %1 left out: %2").arg(ExportText::takeLabel(take), why));
            continue;
        }
        if (!timeline)
            timeline = span->rate;
        // The same take name keeps its reel; a name that makes no reel, or one another name
        // already made, gets a numbered one.
        QString reel = reelOfName.value(take.takeName);
        // The numbered reels share one counter across takes, and the loop skips any number already
        // in use. If a name made "R0000001", the next empty name gets "R0000002".
        if (reel.isEmpty()) {
            reel = EdlFormat::reelFromName(take.takeName);
            while (reel.isEmpty() || usedReels.contains(reel))
                reel = QStringLiteral("R%1").arg(++numbered, 7, 10, QLatin1Char('0'));
            usedReels.insert(reel);
            reelOfName.insert(take.takeName, reel);
        }
        // Pointing into takes is valid because takes outlives events inside this function.
        events.append({&take, *span, reel});
    }

    // With no usable take, the title and FCM lines use 25 fps non-drop.
    const TimecodeRate rate = timeline ? *timeline : *TimecodeRate::fromRate(25, false);
    TCValue startLabel;
    startLabel = options.edlRecordStart;
    // An empty start gives nothing and so falls to 01:00:00:00 below, with a problem line.
    auto recordStart = startLabel.isEmpty() ? std::nullopt : rate.frameNumber(startLabel);
    if (!recordStart) {
        output.problems.append(QStringLiteral("EDL: record start %1 is not a timecode at %2 fps; 01:00:00:00 used")
                                   .arg(ExportText::singleLine(options.edlRecordStart), rate.text()));
        recordStart = rate.frameNumber(1, 0, 0, 0);
    }

    QString text;
    // The title is made single-line and cut to 70 characters.
    text += QStringLiteral("TITLE: ") + ExportText::cut(options.title(), 70) + u'\n';
    text += fcm(rate.dropFrame());
    text += u'\n';
    if (!events.isEmpty()) {
        text += QStringLiteral("* REEL NAMES:\n");
        QSet<QString> listed;
        // A repeated take name reuses its reel, so each reel is listed once, in order of first
        // use.
        for (const Event &event : events) {
            if (listed.contains(event.reel))
                continue;
            listed.insert(event.reel);
            // A negative field width left-justifies the reel and pads it to 8 characters.
            text += comment(QStringLiteral("REEL %1 IS").arg(event.reel, -int(EdlFormat::MaxReelLength)),
                            event.take->takeName);
        }
    }
    for (const QString &line : std::as_const(skipped))
        text += comment(QStringLiteral("SKIPPED"), line);
    text += u'\n';

    // The record position is counted in frames. Each event starts where the one before ended,
    // because its duration is added after it is written.
    qint64 record = *recordStart;
    bool currentDrop = rate.dropFrame();
    int number = 0;
    for (const Event &event : std::as_const(events)) {
        const TimecodeRate &source = event.span.rate;
        // An FCM line is emitted only when the mode differs from the last one written, starting
        // from the timeline's mode.
        if (source.dropFrame() != currentDrop) {
            text += fcm(source.dropFrame());
            currentDrop = source.dropFrame();
        }
        // Every label of an event counts as its FCM line says; record frames are the
        // timeline's, which runs at the same rate.
        text += QStringLiteral("%1  %2 V     C        %3 %4 %5 %6\n")
                    .arg(++number, 3, 10, QLatin1Char('0'))
                    .arg(event.reel, -int(EdlFormat::MaxReelLength))
                    .arg(source.label(event.span.start), source.label(event.span.start + event.span.duration),
                         source.label(record), source.label(record + event.span.duration));
        text += comment(QStringLiteral("FROM CLIP NAME"), event.take->takeName);
        if (!event.take->notes.trimmed().isEmpty())
            text += comment(QStringLiteral("COMMENT"), event.take->notes);
        text += u'\n';
        record += event.span.duration;
    }
    output.bytes = text.toUtf8();
    return output;
}
