/*
 * Runs the crash helper as a child process and checks the report the reporter leaves in its data
 * directory, then checks that an unusable data directory makes start() fail with two messages.
 * Both tests are skipped when the sentry SDK handles reports.
 */
#include "crashreporter.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class CrashReporterTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fatalSignalWritesReportMentionedOnce();
    void unusableDirectoryIsReportedAndStartContinues();
};

void CrashReporterTest::fatalSignalWritesReportMentionedOnce()
{
    if (CrashReporter::usesSentry())
        QSKIP("built with the sentry SDK: reports are the SDK's");

    QTemporaryDir data;
    QProcess helper;
    helper.start(QStringLiteral(CRASH_HELPER), {data.path()});
    QVERIFY(helper.waitForFinished(20000));
    // The helper raises SIGSEGV, so it must end with a crash, not a normal exit.
    QCOMPARE(helper.exitStatus(), QProcess::CrashExit);

    const QString database = CrashReporter::databasePath(data.path());
    QVERIFY(QFileInfo(database).isDir());
    // Exactly one report is expected, and the returned path already lies under the database's
    // reported folder.
    const QStringList reports = CrashReporter::takeNewReports(data.path());
    QCOMPARE(reports.size(), 1);
    QVERIFY(reports.first().startsWith(database + QStringLiteral("/reported/crash-")));

    QFile report(reports.first());
    QVERIFY(report.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(report.readAll());
    QVERIFY2(text.startsWith(QLatin1String("signal: 11 (SIGSEGV)\ntime: ")), qPrintable(text));
    // The time line must be UTC to the second, with the trailing Z.
    QVERIFY2(QRegularExpression(QStringLiteral("\ntime: \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ\n"))
                 .match(text).hasMatch(), qPrintable(text));
    QVERIFY2(text.contains(QLatin1String("\nrelease: VeskCapture@1.55\n")), qPrintable(text));
    const QString trace = text.section(QStringLiteral("stack trace:\n"), 1);
    // section(..., 1) keeps everything after the header, which must hold at least three newlines.
    QVERIFY2(trace.count(QLatin1Char('\n')) >= 3, qPrintable(text));

    // Mentioned once: the next start finds nothing new.
    QVERIFY(CrashReporter::takeNewReports(data.path()).isEmpty());
}

void CrashReporterTest::unusableDirectoryIsReportedAndStartContinues()
{
    if (CrashReporter::usesSentry())
        QSKIP("built with the sentry SDK");

    QTemporaryDir data;
    // A file where the data directory should be: the ".sentry" directory cannot be made.
    const QString blocked = data.filePath(QStringLiteral("blocked"));
    QFile file(blocked);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    QStringList messages;
    CrashReporter reporter;
    // The blocked path is a file, so start() gets it as the data directory and must fail.
    const bool started = reporter.start(blocked, QString(), QStringLiteral("VeskCapture@1.55"), QString(),
                                        [&](const QString &title, const QString &text) {
                                            messages << title + QStringLiteral(": ") + text;
                                        });
    QVERIFY(!started);
    // Both messages arrive through the callback, in this order, and nothing else is reported.
    QCOMPARE(messages, QStringList({"Error: Could not create temp directory for crash reporting",
                                    "Error: Could not initialize crash reporting - 1"}));
    // close() is still called after the failed start.
    reporter.close();
}

QTEST_GUILESS_MAIN(CrashReporterTest)
#include "tst_crashreporter.moc"
