#pragma once

#include "exportoptions.h"

#include <QPageSize>

// The one place every deliverable of the take log is made: File > Export, Wrap Shoot and the
// Python calls all come here, so a format is written the same way whoever asks.
//
// Pure apart from the file written; any thread (the report needs a QGuiApplication for fonts).
namespace TakeExport {

// Every format, in the order File > Export offers them (CSV first, as before).
QList<ExportFormat> formats();
// "csv", "ale", "edl", "otio", "html", "pdf".
QString suffix(ExportFormat format);
// The file dialog's filter: "CSV(*.csv)" (as it always was), "ALE (*.ale)", ...
QString filter(ExportFormat format);
// The format of a file name by its suffix (case ignored), or nothing.
std::optional<ExportFormat> formatForPath(const QString &path);
// The format of a dialog filter, or nothing.
std::optional<ExportFormat> formatForFilter(const QString &filter);
// The format by its suffix or name as Python gives it ("ale", "EDL", "report", "pdf"), or nothing.
std::optional<ExportFormat> formatForName(const QString &name);

// The bytes of one deliverable. The CSV is the take model's own export, byte for byte.
ExportOutput render(ExportFormat format, const QList<Take> &takes, const ExportOptions &options);

struct WriteResult
{
    bool ok = false;
    QString error;        // why nothing was written
    QStringList problems; // takes left out or changed to fit the format
};

// Renders and writes to `path` atomically: the file appears whole or not at all, and an earlier
// file of that name is only replaced by a complete new one.
WriteResult write(ExportFormat format, const QList<Take> &takes, const ExportOptions &options,
                  const QString &path);
// Writes what render() made, as write() does.
WriteResult writeRendered(const ExportOutput &output, const QString &path);

} // namespace TakeExport
