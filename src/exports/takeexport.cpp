/*
 * Maps each export format to its file suffix and dialog filter, resolves a format back from a
 * path, a filter or a name, and hands rendering to that format's own exporter. Rendering is kept
 * apart from writing so bytes can be made on one thread and written on another: write() is
 * render() followed by writeRendered(), which goes through QSaveFile.
 */
#include "takeexport.h"

#include "aleexport.h"
#include "edlexport.h"
#include "otioexport.h"
#include "shootreport.h"
#include "taketreemodel.h"

#include <QFileInfo>
#include <QSaveFile>

namespace TakeExport {

// This order is also the order in which WrapShoot::run renders, writes and reports progress.
QList<ExportFormat> formats()
{
    return {ExportFormat::Csv, ExportFormat::Ale, ExportFormat::Edl, ExportFormat::Otio,
            ExportFormat::ReportHtml, ExportFormat::ReportPdf};
}

QString suffix(ExportFormat format)
{
    // Every enumerator returns inside the switch; the empty string after it only covers a value
    // outside the enum.
    switch (format) {
    case ExportFormat::Csv:
        return QStringLiteral("csv");
    case ExportFormat::Ale:
        return QStringLiteral("ale");
    case ExportFormat::Edl:
        return QStringLiteral("edl");
    case ExportFormat::Otio:
        return QStringLiteral("otio");
    case ExportFormat::ReportHtml:
        return QStringLiteral("html");
    case ExportFormat::ReportPdf:
        return QStringLiteral("pdf");
    }
    return QString();
}

QString filter(ExportFormat format)
{
    switch (format) {
    case ExportFormat::Csv:
        return QStringLiteral("CSV(*.csv)");
    case ExportFormat::Ale:
        return QStringLiteral("Avid Log Exchange (*.ale)");
    case ExportFormat::Edl:
        return QStringLiteral("CMX3600 EDL (*.edl)");
    case ExportFormat::Otio:
        return QStringLiteral("OpenTimelineIO (*.otio)");
    case ExportFormat::ReportHtml:
        return QStringLiteral("Shoot report HTML (*.html)");
    case ExportFormat::ReportPdf:
        return QStringLiteral("Shoot report PDF (*.pdf)");
    }
    return QString();
}

std::optional<ExportFormat> formatForPath(const QString &path)
{
    // QFileInfo::suffix is the text after the last dot, so "day2.tar.CSV" gives Csv and a name
    // with no dot matches nothing.
    const QString ext = QFileInfo(path).suffix();
    for (ExportFormat format : formats()) {
        if (ext.compare(suffix(format), Qt::CaseInsensitive) == 0)
            return format;
    }
    // ".htm" is taken as the HTML report even though suffix() never returns it.
    if (ext.compare(QLatin1String("htm"), Qt::CaseInsensitive) == 0)
        return ExportFormat::ReportHtml;
    return std::nullopt;
}

std::optional<ExportFormat> formatForFilter(const QString &text)
{
    for (ExportFormat format : formats()) {
        if (text == filter(format))
            return format;
    }
    return std::nullopt;
}

std::optional<ExportFormat> formatForName(const QString &name)
{
    // Surrounding spaces and case are ignored, so " EDL " gives Edl; unlike formatForPath, "htm"
    // is not recognised here.
    const QString lower = name.trimmed().toLower();
    if (lower == QLatin1String("report"))
        return ExportFormat::ReportHtml;
    for (ExportFormat format : formats()) {
        if (lower == suffix(format))
            return format;
    }
    return std::nullopt;
}

ExportOutput render(ExportFormat format, const QList<Take> &takes, const ExportOptions &options)
{
    switch (format) {
    case ExportFormat::Csv:
        // The CSV exporter reports no problems, so the second member is an empty list.
        return {TakeTreeModel::csvBytes(takes), {}};
    case ExportFormat::Ale:
        return exportAle(takes, options);
    case ExportFormat::Edl:
        return exportEdl(takes, options);
    case ExportFormat::Otio:
        return exportOtio(takes, options);
    case ExportFormat::ReportHtml:
        return ShootReport::html(takes, options);
    case ExportFormat::ReportPdf:
        return ShootReport::pdf(takes, options);
    }
    return {};
}

WriteResult write(ExportFormat format, const QList<Take> &takes, const ExportOptions &options,
                  const QString &path)
{
    return writeRendered(render(format, takes, options), path);
}

WriteResult writeRendered(const ExportOutput &output, const QString &path)
{
    WriteResult result;
    // Problems are copied before any failure, so the caller learns about changed takes even when
    // nothing was written.
    result.problems = output.problems;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        result.error = file.errorString();
        return result;
    }
    // A short write or a failed commit leaves any earlier file at `path` as it was, since
    // QSaveFile only replaces the target on a successful commit.
    if (file.write(output.bytes) != output.bytes.size() || !file.commit()) {
        result.error = file.errorString();
        file.cancelWriting();
        return result;
    }
    result.ok = true;
    return result;
}

} // namespace TakeExport
