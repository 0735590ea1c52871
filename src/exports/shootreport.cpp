/*
 * Produces the day's shoot report as HTML or as PDF from one Report, which build() computes once
 * per call. build() turns each take's frame span into clock hours, counts selects and recorded
 * time, and stacks overlapping takes into lanes. The Plot it fills feeds both svg(), which is
 * inlined in the HTML, and paintedPlot(), which becomes an image in the PDF; both share the layout
 * constants and xOf(). The HTML is a single string with its own print stylesheet. The PDF lays out
 * every row with QTextLayout first, so page breaks and the page count are known before anything is
 * painted with QPainter.
 */
#include "shootreport.h"

#include "devicerecord.h"

#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QPdfWriter>
#include <QFontMetricsF>
#include <QTextLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <memory>
#include <vector>

namespace {

QString esc(const QString &text)
{
    // Control characters have no place in HTML; line breaks in notes become <br>.
    QString clean = text;
    for (QChar &c : clean) {
        const char16_t u = c.unicode();
        // C0 control characters other than newline, and the 0x7F to 0x9F range, become spaces.
        // Newlines are turned into <br> only after toHtmlEscaped, so the inserted tag is not
        // escaped itself.
        if ((u < 0x20 && u != u'\n') || (u >= 0x7F && u < 0xA0))
            c = u' ';
    }
    return clean.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>"));
}

QString durationText(double seconds)
{
    // Rounds to whole seconds and writes H:MM:SS with unpadded hours that can pass 24; 3725.4
    // seconds gives 1:02:05.
    const qint64 whole = qint64(std::llround(seconds));
    return QStringLiteral("%1:%2:%3")
        .arg(whole / 3600)
        .arg(whole / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(whole % 60, 2, 10, QLatin1Char('0'));
}

bool isSelect(const Take &take)
{
    // A take is a select when its trimmed select text is neither empty nor the placeholder "--".
    const QString s = take.select.trimmed();
    return !s.isEmpty() && s != QLatin1String("--");
}

// The Devices column: the devices' outcome where the take holds a device record (the verdict,
// then a line per device), then the take's info.
QString devicesText(const Take &take)
{
    const DeviceRecord record(take.deviceRecord);
    // Without a device record the column is only the take's info. Otherwise it is summary and
    // verdict on one line, trimmed so an empty part leaves no stray space, then the outcome lines
    // and the info, each on a new line.
    if (!record.isPresent())
        return take.info;
    QString text = QStringLiteral("%1 %2").arg(record.summary(), record.verdict()).trimmed();
    const QString lines = record.outcomeText();
    if (!lines.isEmpty())
        text += u'\n' + lines;
    if (!take.info.isEmpty())
        text += u'\n' + take.info;
    return text;
}

// One take of the report with what the plot and the table need.
struct Row
{
    // Points into the takes list passed to build(), so a Row must not outlive that list.
    const Take *take = nullptr;
    // Empty when takeSpan gave no span; such rows still appear in the table but get no bar in the
    // plot.
    std::optional<FrameSpan> span;
    double startHour = 0.0; // on the clock of the day, may pass 24 after midnight
    double endHour = 0.0;
    // Index of the plot row the bar sits in, from 0 to 3.
    int lane = 0;
};

// The plot's layout, shared by the SVG and the painted rendering.
struct Plot
{
    // Whole hours once build() has run; the 0 to 1 defaults keep the width in xOf nonzero when no
    // take has times.
    double firstHour = 0.0;
    double lastHour = 1.0;
    int lanes = 1;
    QList<Row> rows;
    QList<HealthSpan> health;
    // The report's date; health times on later dates become hours past 24 against it.
    QDate day;
};

struct Report
{
    // Every take in input order, numbered in that order in both tables; plot.rows holds a copy
    // pointing at the same takes.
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
    // Sentinels: if no take has a span, first stays above last and the plot keeps its 0 to 1
    // default.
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
            // For drop-frame rates the start is taken from rate.seconds() instead of the plain
            // division by fps(); durations always use rate.seconds().
            if (rate.dropFrame())
                row.startHour = rate.seconds(row.span->start) / 3600.0;
            row.endHour = row.startHour + rate.seconds(row.span->duration) / 3600.0;
            report.recordedSeconds += rate.seconds(row.span->duration);
            first = std::min(first, row.startHour);
            last = std::max(last, row.endHour);
            // The first lane free at the take's start; overlapping takes stack up.
            int lane = 0;
            // Greedy lane choice: the first lane whose latest end is at or before the start. Takes
            // at 9:00-9:30, 9:10-9:20 and 9:25-9:40 get lanes 0, 1 and 1, because lane 0 is busy
            // until 9:30 but lane 1 is free from 9:20.
            while (lane < laneEnds.size() && laneEnds.at(lane) > row.startHour)
                ++lane;
            // Past four lanes, takes share the last one, and its end only grows through max, so
            // bars in that lane can overlap.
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
        // The axis is rounded out to whole hours and is at least one hour wide. Takes from 9.25 to
        // 9.75 give 9 to 10, and a zero-length take at exactly 10.0 gives 10 to 11.
        report.plot.firstHour = std::floor(first);
        report.plot.lastHour = std::max(std::ceil(last), report.plot.firstHour + 1.0);
    }
    // At least one lane, so the plot has height even when no take has times.
    report.plot.lanes = std::max<int>(1, int(laneEnds.size()));
    report.plot.rows = report.rows;
    report.plot.health = options.health;
    report.plot.day = options.date;
    return report;
}

// Plot coordinates in the SVG's user units; the PDF scales the same numbers to the page width.
constexpr double PlotWidth = 1000.0;
constexpr double PlotLeft = 40.0;
constexpr double PlotRight = 20.0;
constexpr double LaneHeight = 22.0;
constexpr double AxisHeight = 24.0;
constexpr double HealthHeight = 10.0;

double plotHeight(const Plot &plot)
{
    // Top margin of 10, the lanes, the health strip with its gap of 8 only when there are health
    // spans, then the axis labels. Two lanes and no health give 10 + 44 + 24 = 78.
    return 10.0 + plot.lanes * LaneHeight + (plot.health.isEmpty() ? 0.0 : HealthHeight + 8.0) + AxisHeight;
}

double xOf(const Plot &plot, double hour)
{
    const double span = plot.lastHour - plot.firstHour;
    // Linear map onto the 940 units between the margins: firstHour lands on x 40 and lastHour on x
    // 980. For any Plot from build(), span is at least 1.
    return PlotLeft + (hour - plot.firstHour) / span * (PlotWidth - PlotLeft - PlotRight);
}

QString healthColor(const QString &state)
{
    // "locked" and "off" have their own colours. Any other state, unknown ones included, takes the
    // colour the legend calls timecode lost.
    if (state == QLatin1String("locked"))
        return QStringLiteral("#43a047");
    if (state == QLatin1String("off"))
        return QStringLiteral("#bdbdbd");
    return QStringLiteral("#e53935");
}

int hourStep(const Plot &plot)
{
    const double hours = plot.lastHour - plot.firstHour;
    // Fewer grid lines on long days: every 4th hour above 16 hours, every 2nd above 8, otherwise
    // every hour.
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
    // One grid line and label per step, from firstHour up to lastHour. Labels wrap with hour % 24,
    // so hour 25 reads 01:00.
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
        // Bars are at least 1.5 units wide, so very short takes stay visible.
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
            // Health times become hours on the report day's clock, so the next day's 01:30 is
            // 25.5, in line with takes after midnight. Without a valid day, the date part is
            // ignored.
            const double from = span.from.time().msecsSinceStartOfDay() / 3600000.0
                + 24.0 * (plot.day.isValid() ? plot.day.daysTo(span.from.date()) : 0);
            const double to = span.to.time().msecsSinceStartOfDay() / 3600000.0
                + 24.0 * (plot.day.isValid() ? plot.day.daysTo(span.to.date()) : 0);
            // Clamped to the plot area, so a span lying wholly outside the shown hours collapses
            // to zero width and is skipped below.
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
    // The image holds the plot at the given scale; after painter.scale, all coordinates below stay
    // in plot units.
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
    // The same geometry as svg(), painted instead. The pen is reset for each line because drawing
    // the label changes it.
    for (int hour = int(plot.firstHour); hour <= int(plot.lastHour); hour += hourStep(plot)) {
        const double x = xOf(plot, hour);
        painter.setPen(QPen(QColor(0xbbbbbb), 1));
        painter.drawLine(QPointF(x, top), QPointF(x, axisY + 4));
        painter.setPen(QColor(0x444444));
        // Each label is centred in a box 60 units wide around its grid line, just below the axis.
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
        // The "TC" tag is right-aligned in the left margin, level with the health strip.
        painter.drawText(QRectF(0, y - 2, PlotLeft - 4, HealthHeight + 4), Qt::AlignRight | Qt::AlignVCenter,
                         QStringLiteral("TC"));
    }
    painter.end();
    return image;
}

// The HTML report; `plotHtml` is the timeline's element.
QString document(const Report &report, const ExportOptions &options, const QString &plotHtml)
{
    const QString title = options.title();
    QString out;
    // Reserve estimate: a fixed base plus about 400 characters for each table row.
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
    // If no option is set, parts is empty and the subtitle paragraph is left empty.
    out += QStringLiteral("<p class=\"sub\">%1</p>\n").arg(parts.join(QStringLiteral(" &middot; ")));

    out += QStringLiteral("<table class=\"totals\"><tr>"
                          "<td><span class=\"n\">%1</span> takes</td>"
                          "<td><span class=\"n\">%2</span> selects</td>"
                          "<td><span class=\"n\">%3</span> recorded</td></tr></table>\n")
               .arg(report.rows.size())
               .arg(report.selects)
               .arg(durationText(report.recordedSeconds));

    // plotHtml is inserted unescaped because it is markup built by svg().
    out += QStringLiteral("<div class=\"plot\">%1</div>\n").arg(plotHtml);
    out += QStringLiteral("<p class=\"legend muted\"><span style=\"background:#1e88e5\"></span>take"
                          "<span style=\"background:#2e7d32\"></span>select");
    if (!options.health.isEmpty())
        out += QStringLiteral("<span style=\"background:#43a047\"></span>timecode locked"
                              "<span style=\"background:#e53935\"></span>timecode lost");
    out += QStringLiteral("</p>\n");

    // The column percentages are the same as ColumnPercent in the PDF, and add up to 100.
    out += QStringLiteral(
        "<table class=\"takes\" width=\"100%\" cellspacing=\"0\" cellpadding=\"3\"><thead><tr>"
        "<th width=\"4%\" style=\"width:4%\">#</th><th width=\"14%\" style=\"width:14%\">Take</th>"
        "<th width=\"9%\" style=\"width:9%\">Shot</th><th width=\"14%\" style=\"width:14%\">Start</th>"
        "<th width=\"11%\" style=\"width:11%\">Duration</th><th width=\"8%\" style=\"width:8%\">Select</th>"
        "<th width=\"24%\" style=\"width:24%\">Notes</th><th width=\"16%\" style=\"width:16%\">Devices</th>"
        "</tr></thead><tbody>\n");
    int number = 0;
    for (const Row &row : report.rows) {
        const Take &take = *row.take;
        const bool select = isSelect(take);
        QString notes = take.notes;
        // Long notes are cut so that, with the three dots, the result is exactly MaxNotesLength
        // characters long.
        if (notes.size() > ShootReport::MaxNotesLength)
            notes = notes.left(ShootReport::MaxNotesLength - 3) + QStringLiteral("...");
        out += QStringLiteral("<tr%1>").arg(select ? QStringLiteral(" class=\"select\"") : QString());
        out += QStringLiteral("<td>%1</td>").arg(++number);
        out += QStringLiteral("<td>%1</td>").arg(esc(take.takeName));
        out += QStringLiteral("<td>%1</td>").arg(esc(take.shotName));
        // Takes without a span show a muted "no timecode" in Start and leave Duration empty.
        out += QStringLiteral("<td>%1</td>").arg(row.span ? row.span->rate.label(row.span->start)
                                                          : QStringLiteral("<span class=\"muted\">no timecode</span>"));
        out += QStringLiteral("<td>%1</td>").arg(row.span ? durationText(row.span->rate.seconds(row.span->duration)) : QString());
        out += QStringLiteral("<td>%1</td>").arg(select ? esc(take.select) : QString());
        QString text = esc(notes);
        if (!take.description.isEmpty())
            text += QStringLiteral("<br><span class=\"muted\">%1</span>").arg(esc(take.description));
        out += QStringLiteral("<td>%1</td>").arg(text);
        // devicesText joins its parts with newlines, which esc turns into <br>.
        out += QStringLiteral("<td>%1</td>").arg(esc(devicesText(take)));
        out += QStringLiteral("</tr>\n");
    }
    out += QStringLiteral("</tbody></table>\n");
    // The C locale keeps the stamp format independent of the system locale; it records the time of
    // writing, so two runs produce different bytes.
    out += QStringLiteral("<p class=\"muted\">Written %1.</p>\n</body></html>\n")
               .arg(QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("yyyy-MM-dd HH:mm")));
    return out;
}

// ---- The PDF: painted directly, page by page ----------------------------------------------
// A table laid out by a text document costs milliseconds a row; the report's table is simple
// enough to lay out cell by cell with QTextLayout and paint with QPainter.

constexpr double PdfFooterHeight = 22.0;
constexpr double CellPadding = 3.0;
// Column widths in percent of the page, as in the HTML table.
constexpr double ColumnPercent[] = {4, 14, 9, 14, 11, 8, 24, 16};
// Eight columns; because the percentages add up to 100, the last edge equals the full table width.
constexpr int ColumnCount = int(std::size(ColumnPercent));

struct PdfFonts
{
    QFont body{QStringLiteral("DejaVu Sans")};
    QFont bold{QStringLiteral("DejaVu Sans")};
    QFont title{QStringLiteral("DejaVu Sans")};
    QFont totals{QStringLiteral("DejaVu Sans")};
    QFont footer{QStringLiteral("DejaVu Sans")};
    // Table text is 8 pt and the footer 7 pt; the title (14 pt), the totals figures (11 pt) and
    // the header row are bold.
    PdfFonts()
    {
        body.setPointSizeF(8);
        bold.setPointSizeF(8);
        bold.setBold(true);
        title.setPointSizeF(14);
        title.setBold(true);
        totals.setPointSizeF(11);
        totals.setBold(true);
        footer.setPointSizeF(7);
    }
};

// One piece of text in a cell, laid out for its column's width.
struct PdfText
{
    // Held on the heap so that PdfText can move into vectors, since QTextLayout itself cannot be
    // copied.
    std::unique_ptr<QTextLayout> layout;
    QColor color;
    // The sum of the laid-out line heights; a cell stacks its pieces by these heights.
    double height = 0.0;
};

struct PdfCell
{
    std::vector<PdfText> texts;
};

struct PdfRow
{
    std::array<PdfCell, ColumnCount> cells;
    // Set by finishRow(); paging and painting both rely on it.
    double height = 0.0;
    bool select = false;
};

QList<double> columnEdges(double width)
{
    // Cumulative edges, ColumnCount + 1 of them from 0 to width; on a width of 700 the first
    // column spans 0 to 28.
    QList<double> edges{0.0};
    double sum = 0.0;
    for (double percent : ColumnPercent) {
        sum += percent;
        edges.append(width * sum / 100.0);
    }
    return edges;
}

PdfText layoutText(const QString &text, const QFont &font, double width, QColor color)
{
    PdfText out;
    out.color = color;
    // Control characters have no glyphs; line breaks stay line breaks.
    QString clean = text;
    for (QChar &c : clean) {
        const char16_t u = c.unicode();
        // Newlines become QChar::LineSeparator, which QTextLayout breaks on within one paragraph;
        // other control characters become spaces.
        if (u == u'\n')
            c = QChar::LineSeparator;
        else if (u < 0x20 || (u >= 0x7F && u < 0xA0))
            c = u' ';
    }
    out.layout = std::make_unique<QTextLayout>(clean, font);
    QTextOption option;
    // Long words without spaces can break mid-word instead of running past the column.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    out.layout->setTextOption(option);
    out.layout->setCacheEnabled(true);
    out.layout->beginLayout();
    double y = 0.0;
    // Creates lines until the text runs out, placing each at the running y; the final y is the
    // text's height.
    for (;;) {
        QTextLine line = out.layout->createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        line.setPosition(QPointF(0.0, y));
        y += line.height();
    }
    out.layout->endLayout();
    out.height = y;
    return out;
}

void addText(PdfRow &row, int column, const QList<double> &edges, const QString &text, const QFont &font,
             QColor color = QColor(0x222222))
{
    // Empty text adds no piece and no height, so empty cells take no room.
    if (text.isEmpty())
        return;
    // The column width minus padding on both sides.
    const double width = edges.at(column + 1) - edges.at(column) - 2 * CellPadding;
    row.cells[size_t(column)].texts.push_back(layoutText(text, font, width, color));
}

void finishRow(PdfRow &row)
{
    double tallest = 0.0;
    for (const PdfCell &cell : row.cells) {
        double height = 0.0;
        for (const PdfText &text : cell.texts)
            height += text.height;
        tallest = std::max(tallest, height);
    }
    // The tallest cell, plus padding above and below, plus 1 for the rule line.
    row.height = tallest + 2 * CellPadding + 1.0;
}

PdfRow headerRow(const QList<double> &edges, const PdfFonts &fonts)
{
    PdfRow row;
    const QStringList titles{QStringLiteral("#"), QStringLiteral("Take"), QStringLiteral("Shot"), QStringLiteral("Start"),
                             QStringLiteral("Duration"), QStringLiteral("Select"), QStringLiteral("Notes"), QStringLiteral("Devices")};
    for (int column = 0; column < ColumnCount; ++column)
        addText(row, column, edges, titles.at(column), fonts.bold);
    finishRow(row);
    return row;
}

PdfRow layoutRow(const Row &source, int number, const QList<double> &edges, const PdfFonts &fonts)
{
    // Mirrors a row of document(). Notes and description stack in column 6 as two pieces, with the
    // description muted. Here the description and the devices text are also cut to MaxNotesLength.
    // The number passed in is 1-based.
    const Take &take = *source.take;
    PdfRow row;
    row.select = isSelect(take);
    const QColor muted(0x777777);
    addText(row, 0, edges, QString::number(number), fonts.body);
    addText(row, 1, edges, take.takeName, fonts.body);
    addText(row, 2, edges, take.shotName, fonts.body);
    if (source.span) {
        addText(row, 3, edges, source.span->rate.label(source.span->start), fonts.body);
        addText(row, 4, edges, durationText(source.span->rate.seconds(source.span->duration)), fonts.body);
    } else {
        addText(row, 3, edges, QStringLiteral("no timecode"), fonts.body, muted);
    }
    if (row.select)
        addText(row, 5, edges, take.select, fonts.body);
    const auto shortened = [](const QString &text) {
        return text.size() > ShootReport::MaxNotesLength ? text.left(ShootReport::MaxNotesLength - 3) + QStringLiteral("...")
                                                         : text;
    };
    addText(row, 6, edges, shortened(take.notes), fonts.body);
    addText(row, 6, edges, shortened(take.description), fonts.body, muted);
    addText(row, 7, edges, shortened(devicesText(take)), fonts.body);
    finishRow(row);
    return row;
}

double pdfHeadHeight(const PdfFonts &fonts, double plotShownHeight)
{
    const QFontMetricsF title(fonts.title);
    const QFontMetricsF body(fonts.body);
    const QFontMetricsF totals(fonts.totals);
    // Must follow the same steps as paintPdfHead, because pages are planned with this height
    // before painting; a change to one needs the same change to the other.
    return title.height() + 4 + body.height() + 10 + totals.height() + 10 + plotShownHeight + 12;
}

// The title, the day's line, the totals and the plot; returns where the table starts.
double paintPdfHead(QPainter &painter, const Report &report, const ExportOptions &options, const PdfFonts &fonts,
                    const QImage &plot, QRectF plotRect)
{
    // plotRect's width is the page width and bounds every line of the head.
    const double width = plotRect.width();
    double y = 0.0;
    painter.setPen(QColor(0x222222));
    painter.setFont(fonts.title);
    const QFontMetricsF title(fonts.title);
    // The title stays on one line and is elided at the right to fit the width.
    painter.drawText(QRectF(0, y, width, title.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     title.elidedText(QStringLiteral("Shoot report: %1").arg(ExportText::singleLine(options.title())),
                                      Qt::ElideRight, width));
    y += title.height() + 4;

    QStringList parts;
    if (!options.company.isEmpty())
        parts.append(QStringLiteral("Company: %1").arg(ExportText::singleLine(options.company)));
    if (!options.project.isEmpty())
        parts.append(QStringLiteral("Project: %1").arg(ExportText::singleLine(options.project)));
    if (!options.shoot.isEmpty())
        parts.append(QStringLiteral("Shoot: %1").arg(ExportText::singleLine(options.shoot)));
    if (options.date.isValid())
        parts.append(QStringLiteral("Date: %1").arg(options.date.toString(Qt::ISODate)));
    painter.setFont(fonts.body);
    painter.setPen(QColor(0x555555));
    const QFontMetricsF body(fonts.body);
    painter.drawText(QRectF(0, y, width, body.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     body.elidedText(parts.join(QStringLiteral(" \u00b7 ")), Qt::ElideRight, width));
    y += body.height() + 10;

    // The totals: a bold figure and its word, side by side.
    const QFontMetricsF totals(fonts.totals);
    // x runs across the three figures: each figure in the bold totals font, then its word in the
    // body font, then 24 units of space, all on the totals baseline.
    double x = 0.0;
    const std::pair<QString, QString> figures[] = {
        {QString::number(report.rows.size()), QStringLiteral(" takes")},
        {QString::number(report.selects), QStringLiteral(" selects")},
        {durationText(report.recordedSeconds), QStringLiteral(" recorded")},
    };
    for (const auto &[figure, word] : figures) {
        painter.setFont(fonts.totals);
        painter.setPen(QColor(0x222222));
        painter.drawText(QPointF(x, y + totals.ascent()), figure);
        x += totals.horizontalAdvance(figure);
        painter.setFont(fonts.body);
        painter.drawText(QPointF(x, y + totals.ascent()), word);
        x += body.horizontalAdvance(word) + 24;
    }
    y += totals.height() + 10;

    // The image has three times the shown pixels and is scaled down into plotRect placed at y.
    painter.drawImage(plotRect.translated(0, y), plot);
    return y + plotRect.height() + 12;
}

double paintPdfRow(QPainter &painter, const PdfRow &row, const QList<double> &edges, double top, bool header)
{
    // The last edge is the full table width, used for backgrounds and rules.
    const double width = edges.last();
    if (header)
        painter.fillRect(QRectF(0, top, width, row.height), QColor(0xeceff1));
    else if (row.select)
        painter.fillRect(QRectF(0, top, width, row.height), QColor(0xe8f5e9));
    // Pieces in a cell stack from the top padding down, each in its own colour.
    for (int column = 0; column < ColumnCount; ++column) {
        double y = top + CellPadding;
        for (const PdfText &text : row.cells[size_t(column)].texts) {
            painter.setPen(text.color);
            text.layout->draw(&painter, QPointF(edges.at(column) + CellPadding, y));
            y += text.height;
        }
    }
    painter.setPen(header ? QPen(QColor(0x90a4ae), 2) : QPen(QColor(0xcfd8dc), 1));
    // The rule sits inside the row's bottom, set in by half its pen width (1 for the 2-wide header
    // line, 0.5 for the others), so it does not spill into the next row.
    const double bottom = top + row.height - (header ? 1.0 : 0.5);
    painter.drawLine(QPointF(0, bottom), QPointF(width, bottom));
    return top + row.height;
}

} // namespace

namespace ShootReport {

QPageSize::PageSizeId defaultPaper()
{
    // US Letter where the system locale uses the US imperial system, A4 everywhere else.
    return QLocale().measurementSystem() == QLocale::ImperialUSSystem ? QPageSize::Letter : QPageSize::A4;
}

ExportOutput html(const QList<Take> &takes, const ExportOptions &options)
{
    const Report report = build(takes, options);
    // The problems come only from build(); rendering adds none.
    return {document(report, options, svg(report.plot)).toUtf8(), report.problems};
}

ExportOutput pdf(const QList<Take> &takes, const ExportOptions &options, QPageSize::PageSizeId paper)
{
    const Report report = build(takes, options);

    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The PDF is written into bytes in memory through the buffer.
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(paper));
    writer.setPageMargins(QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter);
    // Layout units of a screen's CSS pixel: the sizes mean what they mean on screen.
    writer.setResolution(96);
    writer.setTitle(QStringLiteral("Shoot report: %1").arg(options.title()));
    writer.setCreator(QStringLiteral("VeskCapture"));
    // Page size in 96-per-inch units inside the margins, with the footer strip taken off the
    // bottom of the usable height.
    const double width = writer.width();
    const double pageHeight = writer.height() - PdfFooterHeight;

    // The plot painted at three times the size it is shown at, for print.
    const QImage plot = paintedPlot(report.plot, 3.0 * width / PlotWidth);
    // The shown height keeps the plot's aspect ratio at the page width.
    const double plotShownHeight = plotHeight(report.plot) * width / PlotWidth;

    PdfFonts fonts;
    const QList<double> columns = columnEdges(width);
    std::vector<PdfRow> rows;
    rows.reserve(size_t(report.rows.size()));
    int number = 0;
    // Every row is laid out before paging, because paging needs each row's height.
    for (const Row &row : report.rows)
        rows.push_back(layoutRow(row, ++number, columns, fonts));
    const PdfRow header = headerRow(columns, fonts);

    // Pages first, for the footer's page count: the head (title, totals, plot) on the first.
    const double headHeight = pdfHeadHeight(fonts, plotShownHeight);
    // A row starts a new page if it would pass the page bottom, unless it is already the first row
    // on its page. With pageHeight 1000, a head of 300, a header of 20 and rows of 400, rows 0 and
    // 2 open pages 1 and 2 and row 1 is pushed over. A row taller than a page stays where it is
    // and is clipped, so paging never loops or leaves a blank page.
    std::vector<qsizetype> pageStarts{0};
    double y = headHeight + header.height;
    for (qsizetype i = 0; i < qsizetype(rows.size()); ++i) {
        if (y + rows[size_t(i)].height > pageHeight && y > header.height + (pageStarts.size() == 1 ? headHeight : 0.0)) {
            pageStarts.push_back(i);
            y = header.height;
        }
        y += rows[size_t(i)].height;
    }
    // The total page count, needed by every footer.
    const int pages = int(pageStarts.size());

    QPainter painter(&writer);
    for (int page = 0; page < pages; ++page) {
        if (page > 0)
            writer.newPage();
        painter.save();
        // Rows are clipped at pageHeight so they never paint into the footer strip.
        painter.setClipRect(QRectF(0, 0, width, pageHeight));
        double top = 0.0;
        if (page == 0)
            top = paintPdfHead(painter, report, options, fonts, plot, QRectF(0, 0, width, plotShownHeight));
        top = paintPdfRow(painter, header, columns, top, true);
        const qsizetype end = page + 1 < pages ? pageStarts[size_t(page) + 1] : qsizetype(rows.size());
        for (qsizetype i = pageStarts[size_t(page)]; i < end; ++i)
            top = paintPdfRow(painter, rows[size_t(i)], columns, top, false);
        // Restored before the footer so the clip does not hide it.
        painter.restore();
        painter.setFont(fonts.footer);
        painter.setPen(QColor(0x777777));
        painter.drawText(QRectF(0, pageHeight + 6, width, PdfFooterHeight - 6), Qt::AlignRight | Qt::AlignVCenter,
                         QStringLiteral("Shoot report: %1 - page %2 of %3").arg(options.title()).arg(page + 1).arg(pages));
    }
    painter.end();
    // bytes holds the finished PDF only after painter.end() has flushed the writer.
    return {bytes, report.problems};
}

} // namespace ShootReport
