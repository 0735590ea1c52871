/*
 * Renders the takes as an Avid Log Exchange text. Each take's timing comes from
 * ExportTiming::takeSpan, and the first take with usable timing fixes the log's rate. Takes that
 * fail timing, or that differ from that rate in fps, denominator or drop-frame mode, are dropped
 * with a line in problems. Rows are built first because the heading's FPS line needs a rate that
 * is known only after the loop.
 */
#include "aleexport.h"

namespace {

// A select of "--" (the select box's empty choice) or nothing is no select.
bool isCircled(const QString &select)
{
    // Trimming first means " -- " or a blank select also counts as not circled.
    const QString trimmed = select.trimmed();
    return !trimmed.isEmpty() && trimmed != QLatin1String("--");
}

// Each mark is written as "timecode name", or as its timecode alone when unnamed, joined by "; ".
// Marks (01:00:00:00, "slate") and (01:00:05:00, "") give "01:00:00:00 slate; 01:00:05:00".
QString marksText(const Take &take)
{
    QStringList parts;
    parts.reserve(take.marks.size());
    for (const auto &[timecode, name] : take.marks)
        parts.append(name.isEmpty() ? timecode : QStringLiteral("%1 %2").arg(timecode, name));
    return parts.join(QStringLiteral("; "));
}

} // namespace

namespace AleFormat {

QStringList columns()
{
    // This order must match the order of the fields built per take in exportAle, or values land
    // under the wrong heading.
    return {QStringLiteral("Name"),     QStringLiteral("Tracks"),   QStringLiteral("Start"),
            QStringLiteral("End"),      QStringLiteral("Duration"), QStringLiteral("Tape"),
            QStringLiteral("Scene"),    QStringLiteral("Take"),     QStringLiteral("Circled"),
            QStringLiteral("Comments"), QStringLiteral("Description"), QStringLiteral("Marks")};
}

} // namespace AleFormat

ExportOutput exportAle(const QList<Take> &takes, const ExportOptions &options)
{
    using ExportText::singleLine;
    ExportOutput output;
    std::optional<TimecodeRate> logRate;
    QString rows;
    // The tape field is the title, so every row carries the same tape.
    const QString tape = singleLine(options.title());
    for (const Take &take : takes) {
        QString why;
        const auto span = ExportTiming::takeSpan(take, options, &why);
        if (!span) {
            output.problems.append(QStringLiteral("ALE: %1 left out: %2").arg(ExportText::takeLabel(take), why));
            continue;
        }
        // The first usable take sets the rate, so it always passes the comparison below.
        if (!logRate)
            logRate = span->rate;
        // One FPS for the whole log: another counting of frames would put the take elsewhere.
        if (span->rate.fps() != logRate->fps() || span->rate.rateDenominator() != logRate->rateDenominator()
            || span->rate.dropFrame() != logRate->dropFrame()) {
            output.problems.append(QStringLiteral("ALE: %1 left out: recorded at %2 fps%3, the log is at %4 fps%5")
                                       .arg(ExportText::takeLabel(take), span->rate.text(),
                                            span->rate.dropFrame() ? QStringLiteral(" drop frame") : QString(),
                                            logRate->text(),
                                            logRate->dropFrame() ? QStringLiteral(" drop frame") : QString()));
            continue;
        }
        const TimecodeRate &rate = span->rate;
        // The duration as a timecode counts frames, not labels: never dropped.
        const auto nonDrop = TimecodeRate::fromRate(rate.fps(), false);
        // singleLine has turned tabs and line breaks into spaces, so no field can shift a column
        // or start a row.
        const QStringList fields = {
            singleLine(take.takeName),
            QStringLiteral("V"),
            rate.label(span->start),
            rate.label(span->start + span->duration),
            nonDrop ? nonDrop->label(span->duration) : QString(),
            tape,
            singleLine(take.shotName),
            QString::number(take.takeNumber),
            isCircled(take.select) ? QStringLiteral("Y") : QString(),
            singleLine(take.notes),
            singleLine(take.description),
            singleLine(marksText(take)),
        };
        rows += fields.join(u'\t');
        rows += u'\n';
    }

    QString text;
    text += QStringLiteral("Heading\n");
    text += QStringLiteral("FIELD_DELIM\tTABS\n");
    text += QStringLiteral("VIDEO_FORMAT\t1080\n");
    text += QStringLiteral("AUDIO_FORMAT\t48khz\n");
    // With no usable take the heading still says 25 fps and the Data section stays empty.
    text += QStringLiteral("FPS\t%1\n").arg(logRate ? logRate->text() : QStringLiteral("25"));
    text += u'\n';
    text += QStringLiteral("Column\n");
    text += AleFormat::columns().join(u'\t');
    text += QStringLiteral("\n\nData\n");
    text += rows;
    output.bytes = text.toUtf8();
    return output;
}
