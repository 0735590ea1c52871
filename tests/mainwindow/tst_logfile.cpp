/*
 * Tests LogFile: how a written value is split into lines, the date stamp and optional timecode put
 * in front of each line, that every line is on disk straight after write(), that reopening a file
 * appends to it, that nothing is written while closed, how a log path is derived from a working
 * file, and what happens when the log cannot be opened. Each test opens its own LogFile in a
 * temporary directory and reads the result back through a separate QFile, so what is checked is
 * what has actually reached the disk, not what may sit in a buffer.
 */
#include "logfile.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Reads the whole file as UTF-8 and splits it on '\n', dropping the empty piece a final newline
// leaves; an empty file therefore gives an empty list. An unreadable file gives the single line
// "<unreadable>", which no expected list in these tests matches, so a missing file fails the
// comparison.
QStringList fileLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("<unreadable>")};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
}

// The text of a log line after its stamp (and timecode).
QString textOf(const QString &line, int separators)
{
    // section() returns every field from the given index on, so separators is 1 for a line with
    // only a stamp and 2 when a timecode follows it; text that itself contains " - " stays whole.
    return line.section(QStringLiteral(" - "), separators);
}

} // namespace

class LogFileTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void splitting_data();
    void splitting();
    void stamp_data();
    void stamp();
    void linesOfOneCallShareTheStamp();
    void everyLineReachesTheFileAtOnce();
    void reopeningAppends();
    void nothingWhileClosed();
    void logPathUpToTheFirstDot_data();
    void logPathUpToTheFirstDot();
    void unwritableLogReportsClosed();
};

// The rules under test: empty pieces between breaks are skipped, a piece before a break is kept
// exactly as it is, spaces included, and only the piece after the last break is trimmed and then
// dropped if nothing is left. " a \n b " thus gives " a " and "b", and "  \n" gives one line of
// two spaces. A null string or breaks alone give no lines.
void LogFileTest::splitting_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("empty middle piece skipped") << QStringLiteral("a\n\nb") << QStringList{"a", "b"};
    QTest::newRow("spaces kept before a break, trimmed after the last")
        << QStringLiteral(" a \n b ") << QStringList{" a ", "b"};
    QTest::newRow("no line break, trimmed") << QStringLiteral("  plain  ") << QStringList{"plain"};
    QTest::newRow("trailing break") << QStringLiteral("command record Shot1_001\n")
                                    << QStringList{"command record Shot1_001"};
    QTest::newRow("only white space after the last break") << QStringLiteral("x\n   ") << QStringList{"x"};
    QTest::newRow("white space before a break is a line") << QStringLiteral("  \n") << QStringList{"  "};
    QTest::newRow("nothing") << QString() << QStringList();
    QTest::newRow("only breaks") << QStringLiteral("\n\n") << QStringList();
}

// The second half checks that write() splits the same way: one file line per piece, each after a
// stamp with no timecode, hence one separator.
void LogFileTest::splitting()
{
    QFETCH(QString, value);
    QFETCH(QStringList, lines);
    QCOMPARE(LogFile::lines(value), lines);

    // The same pieces reach the file, one line each, after the stamp.
    QTemporaryDir dir;
    LogFile log;
    QVERIFY(log.open(dir.filePath(QStringLiteral("shoot.log"))));
    log.write(value);
    const QStringList written = fileLines(dir.filePath(QStringLiteral("shoot.log")));
    // The sizes must match, so a value with no pieces writes no line at all, not an empty one.
    QCOMPARE(written.size(), lines.size());
    for (int i = 0; i < lines.size(); ++i)
        QCOMPARE(textOf(written.at(i), 1), lines.at(i));
}

// A stamp is day/month/two-digit year then hh:mm:ss, with English month abbreviations whatever the
// default locale, followed by " - " and the timecode as hh:mm:ss:ff when one is set; a default
// TCValue adds nothing. For 7 March 2024, 14:05:09, that is "07/Mar/24 14:05:09".
void LogFileTest::stamp_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<TCValue>("timecode");
    QTest::addColumn<QString>("expected");
    // Hours, minutes, seconds and frames 14, 5, 8 and 12 at 25 frames per second, which prints as
    // 14:05:08:12.
    const TCValue tc(14, 5, 8, 12, 25.0f, false);
    QTest::newRow("no timecode") << QLocale(QLocale::English) << TCValue() << QStringLiteral("07/Mar/24 14:05:09");
    QTest::newRow("with timecode") << QLocale(QLocale::English) << tc
                                   << QStringLiteral("07/Mar/24 14:05:09 - 14:05:08:12");
    QTest::newRow("German locale still English months")
        << QLocale(QLocale::German, QLocale::Germany) << tc << QStringLiteral("07/Mar/24 14:05:09 - 14:05:08:12");
    QTest::newRow("French locale") << QLocale(QLocale::French, QLocale::France) << TCValue()
                                        << QStringLiteral("07/Mar/24 14:05:09");
}

void LogFileTest::stamp()
{
    QFETCH(QLocale, locale);
    QFETCH(TCValue, timecode);
    QFETCH(QString, expected);
    // The default locale is saved and put back around the call, and before QCOMPARE, because a
    // failing comparison returns from the function and would leave the changed locale in force for
    // later rows.
    const QLocale saved;
    QLocale::setDefault(locale);
    const QString stamp =
        LogFile::stamp(QDateTime(QDate(2024, 3, 7), QTime(14, 5, 9)), timecode);
    QLocale::setDefault(saved);
    QCOMPARE(stamp, expected);
}

// Every line split from one write() call carries the same stamp and the timecode given by
// setTimecode, so lines from one message can be grouped. The pattern checks each line's full
// shape, and the stamps are compared field for field.
void LogFileTest::linesOfOneCallShareTheStamp()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.log"));
    LogFile log;
    QVERIFY(log.open(path));
    log.setTimecode(TCValue(1, 2, 3, 4, 30.0f, false));
    log.write(QStringLiteral("first\nsecond\nthird"));
    const QStringList lines = fileLines(path);
    QCOMPARE(lines.size(), 3);
    static const QRegularExpression format(
        QStringLiteral("^\\d\\d/[A-Z][a-z][a-z]/\\d\\d \\d\\d:\\d\\d:\\d\\d - 01:02:03:04 - (first|second|third)$"));
    for (const QString &line : lines)
        QVERIFY2(format.match(line).hasMatch(), qPrintable(line));
    // Fields 0 to 1 are the date-time and the timecode, read from the first line and expected
    // unchanged on the others.
    const QString stamp = lines.at(0).section(QStringLiteral(" - "), 0, 1);
    QCOMPARE(lines.at(1).section(QStringLiteral(" - "), 0, 1), stamp);
    QCOMPARE(lines.at(2).section(QStringLiteral(" - "), 0, 1), stamp);
    QCOMPARE(textOf(lines.at(2), 2), QStringLiteral("third"));
}

void LogFileTest::everyLineReachesTheFileAtOnce()
{
    // Read through a second handle while the log stays open: what a crash right now would
    // leave on disk.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("live.log"));
    LogFile log;
    QVERIFY(log.open(path));
    // Read without closing: the line is in the file as soon as write() returns, and the trailing
    // break adds no second line.
    log.write(QStringLiteral("command record Shot1_001\n"));
    QCOMPARE(fileLines(path).size(), 1);
    // Non-ASCII text must survive as UTF-8, matching how fileLines decodes it.
    log.write(QStringLiteral("ünïcödé ✓"));
    const QStringList lines = fileLines(path);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(textOf(lines.at(1), 1), QStringLiteral("ünïcödé ✓"));
    QVERIFY(log.isOpen());
}

// Writes one, moves to another file, then reopens the first: "elsewhere" lands only in other.log,
// and reopening appends "two" after "one" instead of emptying the file, which ends with exactly
// those two lines.
void LogFileTest::reopeningAppends()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("shoot.log"));
    LogFile log;
    QVERIFY(log.open(path));
    log.write(QStringLiteral("one"));
    QVERIFY(log.open(dir.filePath(QStringLiteral("other.log"))));
    log.write(QStringLiteral("elsewhere"));
    QVERIFY(log.open(path));
    log.write(QStringLiteral("two"));
    log.close();
    const QStringList lines = fileLines(path);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(textOf(lines.at(0), 1), QStringLiteral("one"));
    QCOMPARE(textOf(lines.at(1), 1), QStringLiteral("two"));
}

// A write before any open creates no file; once opened and closed, a further write adds nothing,
// leaving the file existing and empty.
void LogFileTest::nothingWhileClosed()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("closed.log"));
    LogFile log;
    log.write(QStringLiteral("before open"));
    QVERIFY(!QFile::exists(path));
    QVERIFY(log.open(path));
    log.close();
    log.write(QStringLiteral("after close"));
    QCOMPARE(fileLines(path), QStringList());
}

// The log sits beside the working file, its name cut at the first dot of the file name followed by
// ".log". Dots in folder names do not count: /stage/v1.2/shoot.veskcap gives
// /stage/v1.2/shoot.log, and shoot.take2.veskcap gives shoot.log.
void LogFileTest::logPathUpToTheFirstDot_data()
{
    QTest::addColumn<QString>("workingFile");
    QTest::addColumn<QString>("log");
    QTest::newRow("one dot") << QStringLiteral("/stage/day1/shoot.veskcap") << QStringLiteral("/stage/day1/shoot.log");
    QTest::newRow("two dots") << QStringLiteral("/stage/day1/shoot.take2.veskcap")
                              << QStringLiteral("/stage/day1/shoot.log");
    QTest::newRow("dotted folder") << QStringLiteral("/stage/v1.2/shoot.veskcap")
                                   << QStringLiteral("/stage/v1.2/shoot.log");
}

void LogFileTest::logPathUpToTheFirstDot()
{
    QFETCH(QString, workingFile);
    QFETCH(QString, log);
    QCOMPARE(LogFile::logPathFor(workingFile), log);
}

// open() returns false when the folder does not exist and isOpen() stays false; the write that
// follows is dropped, and the test only requires that it returns.
void LogFileTest::unwritableLogReportsClosed()
{
    QTemporaryDir dir;
    LogFile log;
    QVERIFY(!log.open(dir.filePath(QStringLiteral("missing/folder/shoot.log"))));
    QVERIFY(!log.isOpen());
    log.write(QStringLiteral("dropped"));
}

// QTEST_GUILESS_MAIN uses a QCoreApplication; LogFile needs no widgets.
QTEST_GUILESS_MAIN(LogFileTest)
#include "tst_logfile.moc"
