// The shoot report: its HTML opened by headless Chromium (Debian's /usr/bin/chromium), its PDF
// rendered by pdftoppm, the texts of hostile takes shown as text on both. The pictures land in
// the build's tests/report-shots/ for a person to look at.
#include "exportfixtures.h"
#include "shootreport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace ExportFixtures;

namespace {

// Builds 26 takes: 24 timed walk-cycle takes, the hostile fixture take and one take with no start
// or end.
QList<Take> dayOfTakes()
{
    QList<Take> takes;
    // A day from 9 to 18 o'clock, every sixth take a select, one crossing a lunch break.
    for (int i = 0; i < 24; ++i) {
        // Takes start 22 minutes apart from 09:00; i = 23 gives 540 + 506 = 1046 minutes, which is
        // 17:26.
        const int minutes = 9 * 60 + i * 22;
        const QString start = QStringLiteral("%1:%2:00:00").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
        // Each end is four minutes after its start, with the seconds field set to i*2 mod 60; for
        // i = 5 the start is 650 minutes (10:50), so the end reads 10:54:10:00.
        const QString end = QStringLiteral("%1:%2:%3:00").arg((minutes + 4) / 60, 2, 10, QLatin1Char('0')).arg((minutes + 4) % 60, 2, 10, QLatin1Char('0')).arg(i * 2 % 60, 2, 10, QLatin1Char('0'));
        Take t = take(QStringLiteral("Walk_cycle_%1").arg(i + 1, 3, 10, QLatin1Char('0')), start, end, 25, false, i + 1);
        // i % 6 == 0 makes i = 0, 6, 12 and 18 selects; every other take gets "--".
        t.select = i % 6 == 0 ? QStringLiteral("Good") : QStringLiteral("--");
        // i % 5 == 3 picks i = 3, 8, 13, 18 and 23 for the failed-OBS info text; the rest carry
        // the normal recording text.
        t.info = i % 5 == 3 ? QStringLiteral("Stage: Recording; OBS: failed (not connected)") : QStringLiteral("Stage: Recording; OBS: Recording");
        // Only the second take (i == 1) holds a device record, one device ok and one not, which
        // the HTML test expects as "1/2 partial", with markup in a device name that must come out
        // escaped.
        if (i == 1) {
            // The devices' own account, where the take holds one.
            const QJsonObject deck{{"name", "<b>Deck</b>"}, {"ok", true}, {"outcome", "confirmed"}, {"clip", "Walk.mov"}};
            const QJsonObject obs{{"name", "OBS"}, {"ok", false}, {"outcome", "confirmed; OFFLINE at 2300 ms: Lost"}};
            t.deviceRecord = QJsonValue(QJsonObject{{"verdict", "partial"}, {"devices", QJsonArray{deck, obs}}});
        }
        takes.append(t);
    }
    takes.append(hostile(QStringLiteral("17:40:00:00"), QStringLiteral("17:41:10:00"), 25, false));
    // The take is built with empty start and end strings and then given default TCValues, so it
    // has no times; the HTML test expects it as the only problem and outside the plot.
    Take none = take(QStringLiteral("Slate_only"), QString(), QString(), 25, false, 30);
    none.start = TCValue();
    none.end = TCValue();
    takes.append(none);
    return takes;
}

ExportOptions dayOptions()
{
    ExportOptions options;
    options.company = QStringLiteral("Northern Stage Ltd");
    options.project = QStringLiteral("Forest <Creatures> & Co");
    options.shoot = QStringLiteral("Day 3");
    options.date = QDate(2026, 12, 14);
    const QDateTime day(options.date, QTime(0, 0));
    // Three health stretches over the day, 08:30 to 12:00 locked, 12:00 to 12:10 lost, 12:10 to
    // 18:00 locked, each counted as one titled element in the plot.
    options.health = {{day.addSecs(8 * 3600 + 1800), day.addSecs(12 * 3600), QStringLiteral("locked")},
                      {day.addSecs(12 * 3600), day.addSecs(12 * 3600 + 600), QStringLiteral("lost")},
                      {day.addSecs(12 * 3600 + 600), day.addSecs(18 * 3600), QStringLiteral("locked")}};
    return options;
}

QString shotsDir()
{
    // VESK_TEST_BIN_DIR is pasted in as a string literal by the build, so the images land under
    // the build's test binaries; mkpath creates the folder when it is missing.
    const QString dir = QStringLiteral(VESK_TEST_BIN_DIR "/report-shots");
    QDir().mkpath(dir);
    return dir;
}

// Returns true only when the process finishes within timeoutMs, exits normally and with code 0; on
// timeout it kills the process and waits for it before returning false. Standard output is read
// only when out is given.
bool run(const QString &program, const QStringList &arguments, QByteArray *out = nullptr, int timeoutMs = 60000)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    if (out)
        *out = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QStringList chromiumArguments(const QString &profile)
{
    // Headless, with the profile directory passed in, so the browser keeps no state outside the
    // test's temporary folder.
    return {QStringLiteral("--headless"), QStringLiteral("--no-sandbox"), QStringLiteral("--disable-gpu"),
            QStringLiteral("--no-first-run"), QStringLiteral("--user-data-dir=") + profile,
            QStringLiteral("--hide-scrollbars")};
}

} // namespace

class ShootReportTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void htmlIsSelfContainedAndEscapesEveryText();
    void chromiumReadsTheTableAndRunsNothing();
    void pdfHasThePagesOfItsPaper_data();
    void pdfHasThePagesOfItsPaper();
};

void ShootReportTest::htmlIsSelfContainedAndEscapesEveryText()
{
    const QList<Take> takes = dayOfTakes();
    const ExportOutput out = ShootReport::html(takes, dayOptions());
    const QString html = QString::fromUtf8(out.bytes);
    // Nothing loaded from anywhere: no script, link, image, frame or url().
    for (const char *forbidden : {"<script", "<link", "<img", "<iframe", "url(", "src=", "href=", "@import"})
        QVERIFY2(!html.contains(QLatin1String(forbidden), Qt::CaseInsensitive), forbidden);
    // Hostile texts arrive escaped: the notes' markup as text, the description cannot close the cell.
    QVERIFY(html.contains(QStringLiteral("&lt;script&gt;alert(1)&lt;/script&gt;")));
    QVERIFY(html.contains(QStringLiteral("&lt;/td&gt;&lt;/tr&gt;&lt;tr&gt;&lt;td&gt;injected")));
    QVERIFY(html.contains(QStringLiteral("Forest &lt;Creatures&gt; &amp; Co")));
    // The devices' outcome of the take that holds a device record, escaped, before its info.
    QVERIFY2(html.contains(QStringLiteral("<td>1/2 partial<br>&lt;b&gt;Deck&lt;/b&gt;: confirmed (Walk.mov)<br>"
                                          "OBS: confirmed; OFFLINE at 2300 ms: Lost<br>Stage: Recording; OBS: Recording</td>")),
             qPrintable(html.mid(html.indexOf(QLatin1String("1/2")) - 20, 300)));
    // The hostile text's quotes may be written literally or as &#39;; either passes.
    QVERIFY(html.contains(QStringLiteral("'é中🎬'")) || html.contains(QStringLiteral("&#39;é中🎬&#39;")));
    // Totals: 26 takes, 5 selects (4 + the hostile one's), recorded time of the 25 timed takes.
    QVERIFY(html.contains(QStringLiteral("<span class=\"n\">26</span> takes")));
    QVERIFY(html.contains(QStringLiteral("<span class=\"n\">5</span> selects")));
    // The plot: one bar per timed take, three health stretches.
    const QString svg = html.mid(html.indexOf(QLatin1String("<svg")), html.indexOf(QLatin1String("</svg>")) - html.indexOf(QLatin1String("<svg")));
    // 25 timed takes (24 walk cycles and the hostile one, Slate_only excluded) plus the 3 health
    // stretches.
    QCOMPARE(svg.count(QStringLiteral("<title>")), 25 + 3);
    // Only the untimed Slate_only take is reported as a problem.
    QCOMPARE(out.problems.size(), 1);
    QVERIFY(out.problems.first().contains(QStringLiteral("Slate_only")));
}

void ShootReportTest::chromiumReadsTheTableAndRunsNothing()
{
    const QString chromium = QStringLiteral("/usr/bin/chromium");
    if (!QFileInfo(chromium).isExecutable())
        QSKIP("/usr/bin/chromium is not installed (scripts/install-deps.sh installs it)");
    // Holds the browser profile and is removed with the test.
    QTemporaryDir dir;
    const QString page = shotsDir() + QStringLiteral("/shoot-report.html");
    {
        QFile file(page);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(ShootReport::html(dayOfTakes(), dayOptions()).bytes);
    }
    const QString url = QUrl::fromLocalFile(page).toString();
    QByteArray dom;
    // --dump-dom prints the document after the browser parsed it, so any markup from the notes
    // that got through unescaped would show here as real elements.
    QVERIFY(run(chromium, chromiumArguments(dir.filePath(QStringLiteral("profile"))) << QStringLiteral("--dump-dom") << url, &dom));
    const QString text = QString::fromUtf8(dom);
    // The browser's own parse: 26 rows in the takes table, no element the notes tried to make.
    const qsizetype body = text.indexOf(QLatin1String("<tbody>"), text.indexOf(QLatin1String("class=\"takes\"")));
    QVERIFY(body > 0);
    // Every take, timed or not, is a row of the takes table: 26.
    QCOMPARE(text.mid(body, text.indexOf(QLatin1String("</tbody>")) - body).count(QStringLiteral("<tr")), 26);
    QVERIFY(!text.contains(QLatin1String("<script")));
    QVERIFY(!text.contains(QLatin1String("<td>injected")));

    // Printed by the browser (its default paper, US Letter): the table's last column is on the
    // first page, not cut off at its edge.
    const QString printed = shotsDir() + QStringLiteral("/shoot-report-printed.pdf");
    // Removes an earlier run's file so a failed print cannot pass on an old PDF.
    QFile::remove(printed);
    QVERIFY(run(chromium, chromiumArguments(dir.filePath(QStringLiteral("profile")))
                              << QStringLiteral("--no-pdf-header-footer") << QStringLiteral("--print-to-pdf=") + printed << url));
    // The first-page text check runs only when pdftotext is on the path; without it only the print
    // itself is verified.
    if (!QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) {
        QByteArray firstPage;
        // -f 1 -l 1 limits extraction to the first page, -layout keeps a row's columns on one
        // line, and "-" writes to standard output.
        QVERIFY(run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QStringLiteral("-f"), QStringLiteral("1"),
                                                  QStringLiteral("-l"), QStringLiteral("1"), printed, QStringLiteral("-")},
                    &firstPage));
        const QString pageText = QString::fromUtf8(firstPage);
        // The Devices header and the info text both on page one show the table's last column was
        // not cut off.
        QVERIFY(pageText.contains(QStringLiteral("Devices")));
        QVERIFY(pageText.contains(QStringLiteral("Walk_cycle_001")));
        QVERIFY(pageText.contains(QStringLiteral("OBS: Recording")));
    }

    const QString shot = shotsDir() + QStringLiteral("/shoot-report-html.png");
    QFile::remove(shot);
    QVERIFY(run(chromium, chromiumArguments(dir.filePath(QStringLiteral("profile")))
                              << QStringLiteral("--window-size=1200,1400") << QStringLiteral("--screenshot=") + shot << url));
    const QImage image(shot);
    // The screenshot must have exactly the requested window size.
    QCOMPARE(image.size(), QSize(1200, 1400));
    // The page shows something: text and plot cover a good part of it.
    qsizetype inked = 0;
    // Samples every fourth pixel in both directions, counting those that differ from the top-left
    // pixel taken as background.
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            inked += image.pixel(x, y) != image.pixel(0, 0);
    // Each sample stands for a 4 by 4 block, hence the factor 16; at 1200 by 1400 the bound is
    // 1680000 / 20 = 84000 pixels, so more than 5250 samples must be inked.
    QVERIFY2(inked * 16 > image.width() * image.height() / 20, qPrintable(QString::number(inked)));
}

void ShootReportTest::pdfHasThePagesOfItsPaper_data()
{
    QTest::addColumn<int>("paper");
    QTest::addColumn<QString>("sizePoints");
    QTest::addColumn<QString>("name");
    // Page sizes in points as pdfinfo prints them, rounded to whole points.
    QTest::newRow("A4") << int(QPageSize::A4) << "595 x 842" << "a4";
    QTest::newRow("US Letter") << int(QPageSize::Letter) << "612 x 792" << "letter";
}

void ShootReportTest::pdfHasThePagesOfItsPaper()
{
    QFETCH(int, paper);
    QFETCH(QString, sizePoints);
    QFETCH(QString, name);
    const ExportOutput out = ShootReport::pdf(dayOfTakes(), dayOptions(), QPageSize::PageSizeId(paper));
    // Checked before the skip so the PDF header is verified even without the poppler tools.
    QVERIFY(out.bytes.startsWith("%PDF-"));
    if (QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty())
        QSKIP("pdftoppm is not installed (scripts/install-deps.sh installs poppler-utils)");
    const QString pdf = shotsDir() + QStringLiteral("/shoot-report-") + name + QStringLiteral(".pdf");
    {
        QFile file(pdf);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(out.bytes);
    }
    QByteArray info;
    QVERIFY(run(QStringLiteral("pdfinfo"), {pdf}, &info));
    const QString infoText = QString::fromUtf8(info);
    // The pattern allows the padding spaces pdfinfo puts after its labels.
    QVERIFY2(QRegularExpression(QStringLiteral("Page size: +%1 pts").arg(sizePoints)).match(infoText).hasMatch(), qPrintable(infoText));
    QVERIFY(QRegularExpression(QStringLiteral("Title: +Shoot report: Day 3")).match(infoText).hasMatch());
    // The text is text: the hostile note's markup readable as written.
    QByteArray text;
    QVERIFY(run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")}, &text));
    QVERIFY(QString::fromUtf8(text).contains(QStringLiteral("Forest <Creatures> & Co")));
    QVERIFY(QString::fromUtf8(text).contains(QStringLiteral("Walk_cycle_024")));

    const QString prefix = shotsDir() + QStringLiteral("/shoot-report-pdf-") + name;
    // Renders only the first page at 90 dpi; -singlefile writes prefix plus ".png" with no page
    // number in the name.
    QVERIFY(run(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("90"),
                                             QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
                                             QStringLiteral("-singlefile"), pdf, prefix}));
    const QImage page(prefix + QStringLiteral(".png"));
    QVERIFY(!page.isNull());
    // Portrait, in the paper's proportions.
    const double ratio = double(page.height()) / page.width();
    // Height over width: A4 gives 841.89 / 595.276 ≈ 1.414 and Letter 792 / 612 ≈ 1.294; the 0.01
    // margin absorbs rounding to whole pixels at 90 dpi.
    QVERIFY2(std::abs(ratio - (paper == QPageSize::A4 ? 841.89 / 595.276 : 792.0 / 612.0)) < 0.01, qPrintable(QString::number(ratio)));
}

QTEST_MAIN(ShootReportTest)
#include "tst_shootreport.moc"
