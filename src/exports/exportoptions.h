#pragma once

#include "take.h"
#include "timecoderate.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The deliverables the take log can be exported as.
enum class ExportFormat { Csv, Ale, Edl, Otio, ReportHtml, ReportPdf };

// Where a timeline plot's health band comes from: one stretch of timecode state on the clock.
struct HealthSpan
{
    QDateTime from;
    QDateTime to;
    QString state; // "locked", "lost", "no signal", ...
};

// What an export needs besides the takes. Filled on the main thread, then read only, so a copy
// can travel to a worker thread.
struct ExportOptions
{
    // The day's header: the cloud shoot's company, project and shoot when there is one.
    QString company;
    QString project;
    QString shoot;
    QDate date;

    // The rate of takes whose timecode carries none (takes read back from a working file): the
    // window's timecode A rate, or the rate most takes of the log were recorded at. 0: none, and
    // such takes are skipped where a format needs times.
    double fallbackRate = 0.0;

    // Where the EDL's record timeline starts.
    QString edlRecordStart = QStringLiteral("01:00:00:00");

    // Take name -> absolute path of its audio take (a BW64 file), where one exists.
    QHash<QString, QString> audioFiles;

    // Timecode health over the day, where the program kept it (the report's plot).
    QList<HealthSpan> health;

    // The shoot's name, else the date as yyyy-MM-dd.
    QString title() const;
};

// One rendered deliverable: its bytes, and a line for each take (or mark) left out or changed to
// fit the format, naming it and saying why.
struct ExportOutput
{
    QByteArray bytes;
    QStringList problems;
};

namespace ExportText {

// The text with tabs, line breaks and every other control character turned into spaces
// (fields of line- and tab-separated formats).
QString singleLine(const QString &text);
// singleLine(), then cut to at most `maxLength` characters (an ellipsis marks the cut).
QString cut(const QString &text, qsizetype maxLength);
// A take's name for messages: its take name, else its shot name, else "#<id>".
QString takeLabel(const Take &take);

} // namespace ExportText

namespace ExportTiming {

// A take longer than this whose end label is before its start is refused rather than counted
// across midnight: end and start are inconsistent.
inline constexpr double MaxMidnightTakeHours = 12.0;

// The rate of a timecode: its own when positive, the fallback when it carries none (-1);
// a rate of 0 or a rate that is not a timecode rate gives nothing, with the reason.
std::optional<TimecodeRate> rateOf(const TCValue &tc, const ExportOptions &options, QString *why);

// The take's timecode A as frames: start from midnight and duration. Nothing, with the reason,
// when a timecode is missing, out of range or at no usable rate, when start and end are at
// different rates, or when the end is before the start by more than a midnight crossing allows.
std::optional<FrameSpan> takeSpan(const Take &take, const ExportOptions &options, QString *why);

// The most common rate among the takes' timecodes that carry one, 0 when none does.
double commonRate(const QList<Take> &takes);

} // namespace ExportTiming
