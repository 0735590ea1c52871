#include "shootreport.h"

#include "devicerecord.h"

#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QPdfWriter>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace {

QString esc(const QString &text)
{
    // Control characters have no place in HTML; line breaks in notes become <br>.
    QString clean = text;
    for (QChar &c : clean) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != u'\n') || (u >= 0x7F && u < 0xA0))
            c = u' ';
    }
    return clean.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>"));
}

QString durationText(double seconds)
{
    const qint64 whole = qint64(std::llround(seconds));
    return QStringLiteral("%1:%2:%3")
        .arg(whole / 3600)
        .arg(whole / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(whole % 60, 2, 10, QLatin1Char('0'));
}

bool isSelect(const Take &take)
{
    const QString s = take.select.trimmed();
    return !s.isEmpty() && s != QLatin1String("--");
}

// One take of the report with what the plot and the table need.
struct Row
{
    const Take *take = nullptr;
    std::optional<FrameSpan> span;
    double startHour = 0.0; // on the clock of the day, may pass 24 after midnight
    double endHour = 0.0;
    int lane = 0;
};

// The plot's layout, shared by the SVG and the painted rendering.
struct Plot
{
    double firstHour = 0.0;
    double lastHour = 1.0;
    int lanes = 1;
    QList<Row> rows;
    QList<HealthSpan> health;
    QDate day;
};

struct Report
{
    QList<Row> rows;
    Plot plot;
    int selects = 0;
    double recordedSeconds = 0.0;
    QStringList problems;
};

Report build(const QList<Take> &takes, const ExportOptions &options)
{
    Report report;
    constexpr int MaxLanes = 4;
    QList<double> laneEnds;
    double first = 1e9;
    double last = -1e9;
    for (const Take &take : takes) {
        Row row;
        row.take = &take;
        QString why;
        row.span = ExportTiming::takeSpan(take, options, &why);
        if (isSelect(take))
            ++report.selects;
        if (row.span) {
            const TimecodeRate &rate = row.span->rate;
            // Timecode labels are the clock: frames counted from midnight at the label rate.
            row.startHour = double(row.span->start) / rate.fps() / 3600.0;
            if (rate.dropFrame())
                row.startHour = rate.seconds(row.span->start) / 3600.0;
            row.endHour = row.startHour + rate.seconds(row.span->duration) / 3600.0;
            report.recordedSeconds += rate.seconds(row.span->duration);
            first = std::min(first, row.startHour);
            last = std::max(last, row.endHour);
            // The first lane free at the take's start; overlapping takes stack up.
            int lane = 0;
            while (lane < laneEnds.size() && laneEnds.at(lane) > row.startHour)
                ++lane;
            if (lane >= MaxLanes)
                lane = MaxLanes - 1;
            if (lane >= laneEnds.size())
                laneEnds.append(row.endHour);
            else
                laneEnds[lane] = std::max(laneEnds.at(lane), row.endHour);
            row.lane = lane;
        } else {
            report.problems.append(QStringLiteral("Report: %1 has no times: %2").arg(ExportText::takeLabel(take), why));
        }
        report.rows.append(row);
    }
    if (first <= last) {
        report.plot.firstHour = std::floor(first);
        report.plot.lastHour = std::max(std::ceil(last), report.plot.firstHour + 1.0);
    }
    report.plot.lanes = std::max<int>(1, int(laneEnds.size()));
    report.plot.rows = report.rows;
    report.plot.health = options.health;
    report.plot.day = options.date;
    return report;
}

constexpr int PdfRowsPerTable = 40;
constexpr double PlotWidth = 1000.0;
constexpr double PlotLeft = 40.0;
constexpr double PlotRight = 20.0;
constexpr double LaneHeight = 22.0;
constexpr double AxisHeight = 24.0;
constexpr double HealthHeight = 10.0;

double plotHeight(const Plot &plot)
{
    return 10.0 + plot.lanes * LaneHeight + (plot.health.isEmpty() ? 0.0 : HealthHeight + 8.0) + AxisHeight;
}

double xOf(const Plot &plot, double hour)
{
    const double span = plot.lastHour - plot.firstHour;
    return PlotLeft + (hour - plot.firstHour) / span * (PlotWidth - PlotLeft - PlotRight);
}

QString healthColor(const QString &state)
{
    if (state == QLatin1String("locked"))
        return QStringLiteral("#43a047");
    if (state == QLatin1String("off"))
        return QStringLiteral("#bdbdbd");
    return QStringLiteral("#e53935");
}

int hourStep(const Plot &plot)
{
    const double hours = plot.lastHour - plot.firstHour;
    return hours > 16 ? 4 : hours > 8 ? 2 : 1;
}

QString svg(const Plot &plot)
{
    const double height = plotHeight(plot);
    QString out;
    out += QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 %1 %2\" role=\"img\" "
                          "aria-label=\"Takes over the day\" font-family=\"DejaVu Sans, Arial, sans-serif\" font-size=\"11\">")
               .arg(PlotWidth)
               .arg(height);
    const double top = 10.0;
    const double lanesBottom = top + plot.lanes * LaneHeight;
    const double axisY = lanesBottom + (plot.health.isEmpty() ? 0.0 : HealthHeight + 8.0);
    out += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"#f5f5f5\"/>")
               .arg(PlotLeft).arg(top).arg(PlotWidth - PlotLeft - PlotRight).arg(lanesBottom - top);
    for (int hour = int(plot.firstHour); hour <= int(plot.lastHour); hour += hourStep(plot)) {
        const double x = xOf(plot, hour);
        out += QStringLiteral("<line x1=\"%1\" y1=\"%2\" x2=\"%1\" y2=\"%3\" stroke=\"#bbb\" stroke-width=\"1\"/>")
                   .arg(x).arg(top).arg(axisY + 4);
        out += QStringLiteral("<text x=\"%1\" y=\"%2\" text-anchor=\"middle\" fill=\"#444\">%3:00</text>")
                   .arg(x).arg(axisY + 17).arg(hour % 24, 2, 10, QLatin1Char('0'));
    }
    for (const Row &row : plot.rows) {
        if (!row.span)
            continue;
        const double x = xOf(plot, row.startHour);
        const double width = std::max(1.5, xOf(plot, row.endHour) - x);
        const double y = top + row.lane * LaneHeight + 3;
        out += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"%5\"><title>%6</title></rect>")
                   .arg(x, 0, 'f', 2).arg(y).arg(width, 0, 'f', 2).arg(LaneHeight - 6)
                   .arg(isSelect(*row.take) ? QStringLiteral("#2e7d32") : QStringLiteral("#1e88e5"))
                   .arg(esc(row.take->takeName));
    }
    if (!plot.health.isEmpty()) {
        const double y = lanesBottom + 4;
        out += QStringLiteral("<text x=\"%1\" y=\"%2\" text-anchor=\"end\" fill=\"#444\" font-size=\"9\">TC</text>")
                   .arg(PlotLeft - 4).arg(y + HealthHeight - 1);
        for (const HealthSpan &span : plot.health) {
            const double from = span.from.time().msecsSinceStartOfDay() / 3600000.0
                + 24.0 * (plot.day.isValid() ? plot.day.daysTo(span.from.date()) : 0);
            const double to = span.to.time().msecsSinceStartOfDay() / 3600000.0
                + 24.0 * (plot.day.isValid() ? plot.day.daysTo(span.to.date()) : 0);
            const double x1 = std::clamp(xOf(plot, from), PlotLeft, PlotWidth - PlotRight);
            const double x2 = std::clamp(xOf(plot, to), PlotLeft, PlotWidth - PlotRight);
            if (x2 <= x1)
                continue;
            out += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"%5\"><title>%6</title></rect>")
                       .arg(x1, 0, 'f', 2).arg(y).arg(x2 - x1, 0, 'f', 2).arg(HealthHeight)
                       .arg(healthColor(span.state), esc(span.state));
        }
    }
    out += QStringLiteral("</svg>");
    return out;
}

QImage paintedPlot(const Plot &plot, double scale)
{
    const double height = plotHeight(plot);
    QImage image(QSize(int(PlotWidth * scale), int(height * scale)), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(11);
    painter.setFont(font);
    const double top = 10.0;
    const double lanesBottom = top + plot.lanes * LaneHeight;
    const double axisY = lanesBottom + (plot.health.isEmpty() ? 0.0 : HealthHeight + 8.0);
    painter.fillRect(QRectF(PlotLeft, top, PlotWidth - PlotLeft - PlotRight, lanesBottom - top), QColor(0xf5f5f5));
    painter.setPen(QPen(QColor(0xbbbbbb), 1));
    for (int hour = int(plot.firstHour); hour <= int(plot.lastHour); hour += hourStep(plot)) {
        const double x = xOf(plot, hour);
        painter.setPen(QPen(QColor(0xbbbbbb), 1));
        painter.drawLine(QPointF(x, top), QPointF(x, axisY + 4));
        painter.setPen(QColor(0x444444));
        painter.drawText(QRectF(x - 30, axisY + 6, 60, 14), Qt::AlignCenter,
                         QStringLiteral("%1:00").arg(hour % 24, 2, 10, QLatin1Char('0')));
    }
    for (const Row &row : plot.rows) {
        if (!row.span)
            continue;
        const double x = xOf(plot, row.startHour);
        const double width = std::max(1.5, xOf(plot, row.endHour) - x);
        painter.fillRect(QRectF(x, top + row.lane * LaneHeight + 3, width, LaneHeight - 6),
                         isSelect(*row.take) ? QColor(0x2e7d32) : QColor(0x1e88e5));
    }
    if (!plot.health.isEmpty()) {
        const double y = lanesBottom + 4;
        for (const HealthSpan &span : plot.health) {
            const double from = span.from.time().msecsSinceStartOfDay() / 3600000.0
                + 24.0 * (plot.day.isValid() ? plot.day.daysTo(span.from.date()) : 0);
            const double to = span.to.time().msecsSinceStartOfDay() / 3600000.0
                + 24.0 * (plot.day.isValid() ? plot.day.daysTo(span.to.date()) : 0);
            const double x1 = std::clamp(xOf(plot, from), PlotLeft, PlotWidth - PlotRight);
            const double x2 = std::clamp(xOf(plot, to), PlotLeft, PlotWidth - PlotRight);
            if (x2 > x1)
                painter.fillRect(QRectF(x1, y, x2 - x1, HealthHeight), QColor(healthColor(span.state)));
        }
        painter.setPen(QColor(0x444444));
        painter.drawText(QRectF(0, y - 2, PlotLeft - 4, HealthHeight + 4), Qt::AlignRight | Qt::AlignVCenter,
                         QStringLiteral("TC"));
    }
    painter.end();
    return image;
}

// The body both renderings share; `plotHtml` is the timeline's element.
QString document(const Report &report, const ExportOptions &options, const QString &plotHtml, bool forPdf)
{
    const QString title = options.title();
    QString out;
    out.reserve(4096 + report.rows.size() * 400);
    out += QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                          "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">");
    out += QStringLiteral("<title>Shoot report: %1</title>\n").arg(esc(title));
    out += QStringLiteral(
        "<style>\n"
        "@page { margin: 12mm; }\n"
        "body { font-family: 'DejaVu Sans', Arial, Helvetica, sans-serif; font-size: 10pt; color: #222; "
        "margin: 16px auto; max-width: 1100px; padding: 0 12px; }\n"
        "h1 { font-size: 18pt; margin: 0 0 4px 0; }\n"
        ".sub { color: #555; margin: 0 0 12px 0; }\n"
        ".totals { margin: 8px 0 12px 0; }\n"
        ".totals td { padding: 2px 16px 2px 0; border: none; }\n"
        ".totals .n { font-size: 14pt; font-weight: bold; }\n"
        "table.takes { border-collapse: collapse; width: 100%; table-layout: fixed; }\n"
        "table.takes th { text-align: left; background: #eceff1; border-bottom: 2px solid #90a4ae; padding: 3px 4px; }\n"
        "table.takes td { border-bottom: 1px solid #cfd8dc; padding: 3px 4px; vertical-align: top; "
        "overflow-wrap: anywhere; word-break: break-word; }\n"
        "table.takes tr.select td { background: #e8f5e9; }\n"
        "thead { display: table-header-group; }\n"
        "tr { break-inside: avoid; page-break-inside: avoid; }\n"
        ".plot { margin: 8px 0 16px 0; } .plot svg { width: 100%; height: auto; display: block; }\n"
        ".legend span { display: inline-block; width: 10px; height: 10px; margin: 0 4px 0 12px; }\n"
        ".muted { color: #777; }\n"
        "@media print { body { margin: 0; max-width: none; padding: 0; font-size: 8.5pt; } "
        "h1 { font-size: 15pt; } }\n");
    // Qt's document layout knows no media queries: the print sizes directly.
    if (forPdf)
        out += QStringLiteral("body { margin: 0; padding: 0; font-size: 8pt; } h1 { font-size: 14pt; }\n");
    out += QStringLiteral("</style></head><body>\n");

    out += QStringLiteral("<h1>Shoot report: %1</h1>\n").arg(esc(title));
    QStringList parts;
    if (!options.company.isEmpty())
        parts.append(QStringLiteral("Company: %1").arg(esc(options.company)));
    if (!options.project.isEmpty())
        parts.append(QStringLiteral("Project: %1").arg(esc(options.project)));
    if (!options.shoot.isEmpty())
        parts.append(QStringLiteral("Shoot: %1").arg(esc(options.shoot)));
    if (options.date.isValid())
        parts.append(QStringLiteral("Date: %1").arg(options.date.toString(Qt::ISODate)));
    out += QStringLiteral("<p class=\"sub\">%1</p>\n").arg(parts.join(QStringLiteral(" &middot; ")));

    out += QStringLiteral("<table class=\"totals\"><tr>"
                          "<td><span class=\"n\">%1</span> takes</td>"
                          "<td><span class=\"n\">%2</span> selects</td>"
                          "<td><span class=\"n\">%3</span> recorded</td></tr></table>\n")
               .arg(report.rows.size())
               .arg(report.selects)
               .arg(durationText(report.recordedSeconds));

    out += QStringLiteral("<div class=\"plot\">%1</div>\n").arg(plotHtml);
    if (!forPdf) {
        out += QStringLiteral("<p class=\"legend muted\"><span style=\"background:#1e88e5\"></span>take"
                              "<span style=\"background:#2e7d32\"></span>select");
        if (!options.health.isEmpty())
            out += QStringLiteral("<span style=\"background:#43a047\"></span>timecode locked"
                                  "<span style=\"background:#e53935\"></span>timecode lost");
        out += QStringLiteral("</p>\n");
    }

    const QString tableStart = QStringLiteral(
        "<table class=\"takes\" width=\"100%\" cellspacing=\"0\" cellpadding=\"3\"><thead><tr>"
        "<th width=\"4%\" style=\"width:4%\">#</th><th width=\"14%\" style=\"width:14%\">Take</th>"
        "<th width=\"9%\" style=\"width:9%\">Shot</th><th width=\"14%\" style=\"width:14%\">Start</th>"
        "<th width=\"11%\" style=\"width:11%\">Duration</th><th width=\"8%\" style=\"width:8%\">Select</th>"
        "<th width=\"24%\" style=\"width:24%\">Notes</th><th width=\"16%\" style=\"width:16%\">Devices</th>"
        "</tr></thead><tbody>\n");
    out += tableStart;
    int number = 0;
    for (const Row &row : report.rows) {
        // Qt's document lays a table out in time that grows faster than its rows: the PDF gets
        // the takes in tables of PdfRowsPerTable rows, one under the other.
        if (forPdf && number > 0 && number % PdfRowsPerTable == 0)
            out += QStringLiteral("</tbody></table>\n") + tableStart;
        const Take &take = *row.take;
        const bool select = isSelect(take);
        QString notes = take.notes;
        if (notes.size() > ShootReport::MaxNotesLength)
            notes = notes.left(ShootReport::MaxNotesLength - 3) + QStringLiteral("...");
        const QString background = forPdf && select ? QStringLiteral(" bgcolor=\"#e8f5e9\"") : QString();
        out += QStringLiteral("<tr%1>").arg(select ? QStringLiteral(" class=\"select\"") : QString());
        out += QStringLiteral("<td%1>%2</td>").arg(background).arg(++number);
        out += QStringLiteral("<td%1>%2</td>").arg(background, esc(take.takeName));
        out += QStringLiteral("<td%1>%2</td>").arg(background, esc(take.shotName));
        out += QStringLiteral("<td%1>%2</td>").arg(background, row.span ? row.span->rate.label(row.span->start)
                                                                          : QStringLiteral("<span class=\"muted\">no timecode</span>"));
        out += QStringLiteral("<td%1>%2</td>").arg(background, row.span ? durationText(row.span->rate.seconds(row.span->duration))
                                                                          : QString());
        out += QStringLiteral("<td%1>%2</td>").arg(background, select ? esc(take.select) : QString());
        QString text = esc(notes);
        if (!take.description.isEmpty())
            text += QStringLiteral("<br><span class=\"muted\">%1</span>").arg(esc(take.description));
        out += QStringLiteral("<td%1>%2</td>").arg(background, text);
        // The devices' outcome where the take holds a device record, then the take's info.
        QString devices = esc(take.info);
        const DeviceRecord record(take.deviceRecord);
        if (record.isPresent()) {
            QString outcome = esc(QStringLiteral("%1 %2").arg(record.summary(), record.verdict()).trimmed());
            const QString lines = record.outcomeText();
            if (!lines.isEmpty())
                outcome += QStringLiteral("<br>") + esc(lines).replace(QLatin1Char('\n'), QStringLiteral("<br>"));
            devices = devices.isEmpty() ? outcome : outcome + QStringLiteral("<br>") + devices;
        }
        out += QStringLiteral("<td%1>%2</td>").arg(background, devices);
        out += QStringLiteral("</tr>\n");
    }
    out += QStringLiteral("</tbody></table>\n");
    out += QStringLiteral("<p class=\"muted\">Written %1.</p>\n</body></html>\n")
               .arg(QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("yyyy-MM-dd HH:mm")));
    return out;
}

} // namespace

namespace ShootReport {

QPageSize::PageSizeId defaultPaper()
{
    return QLocale().measurementSystem() == QLocale::ImperialUSSystem ? QPageSize::Letter : QPageSize::A4;
}

ExportOutput html(const QList<Take> &takes, const ExportOptions &options)
{
    const Report report = build(takes, options);
    return {document(report, options, svg(report.plot), false).toUtf8(), report.problems};
}

ExportOutput pdf(const QList<Take> &takes, const ExportOptions &options, QPageSize::PageSizeId paper)
{
    const Report report = build(takes, options);

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(paper));
    writer.setPageMargins(QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter);
    // Layout units of a screen's CSS pixel: the document's sizes mean what they mean on screen.
    writer.setResolution(96);
    writer.setTitle(QStringLiteral("Shoot report: %1").arg(options.title()));
    writer.setCreator(QStringLiteral("VeskCapture"));
    constexpr int FooterHeight = 22;
    const QSizeF page(writer.width(), writer.height() - FooterHeight);

    // The plot painted at three times the size it is shown at, for print.
    const int plotWidth = int(page.width());
    const QImage plot = paintedPlot(report.plot, 3.0 * plotWidth / PlotWidth);
    const int plotShownHeight = int(std::lround(plotHeight(report.plot) * plotWidth / PlotWidth));

    QTextDocument text;
    text.setDocumentMargin(0);
    text.setDefaultFont(QFont(QStringLiteral("DejaVu Sans"), 8));
    text.setPageSize(page);
    text.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("vesk:timeline")), plot);
    text.setHtml(document(report, options,
                          QStringLiteral("<img src=\"vesk:timeline\" width=\"%1\" height=\"%2\">")
                              .arg(plotWidth)
                              .arg(plotShownHeight),
                          true));

    // Page by page, each with its footer.
    QPainter painter(&writer);
    QFont footerFont(QStringLiteral("DejaVu Sans"));
    footerFont.setPointSizeF(7);
    const int pages = text.pageCount();
    for (int index = 0; index < pages; ++index) {
        if (index > 0)
            writer.newPage();
        painter.save();
        painter.translate(0, -index * page.height());
        text.drawContents(&painter, QRectF(0, index * page.height(), page.width(), page.height()));
        painter.restore();
        painter.setFont(footerFont);
        painter.setPen(QColor(0x777777));
        painter.drawText(QRectF(0, page.height() + 6, page.width(), FooterHeight - 6), Qt::AlignRight | Qt::AlignVCenter,
                         QStringLiteral("Shoot report: %1 - page %2 of %3").arg(options.title()).arg(index + 1).arg(pages));
    }
    painter.end();
    return {bytes, report.problems};
}

} // namespace ShootReport
