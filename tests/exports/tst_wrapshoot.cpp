// Wrap Shoot's folder of deliverables: all six files, never over an earlier wrap, nothing under
// a wrap's name when writing fails.
#include "../audio/filesizelimit.h"
#include "exportfixtures.h"
#include "taketreemodel.h"
#include "wrapshoot.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace ExportFixtures;

namespace {

// Two good takes, the hostile fixture take and the takes faulty() returns, which give rise to the
// NoTimecode problems checked later.
QList<Take> dayOfTakes()
{
    QList<Take> takes{take(QStringLiteral("A_01"), QStringLiteral("10:00:00:00"), QStringLiteral("10:00:30:00"), 25, false, 1),
                      take(QStringLiteral("A_02"), QStringLiteral("10:05:00:00"), QStringLiteral("10:06:00:00"), 25, false, 2),
                      hostile(QStringLiteral("11:00:00:00"), QStringLiteral("11:00:10:00"), 25, false)};
    takes += faulty(25, false);
    return takes;
}

ExportOptions dayOptions()
{
    ExportOptions options;
    options.company = QStringLiteral("Stage Co");
    options.project = QStringLiteral("Project X");
    // The '/' and the space make the name unusable as a file name unchanged.
    options.shoot = QStringLiteral("Day 1/a");
    options.date = QDate(2026, 12, 14);
    return options;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // A missing or unreadable file reads as empty bytes, so a comparison fails instead of the test
    // stopping.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every entry below `dir`, hidden ones included.
QStringList entries(const QString &dir)
{
    // Hidden entries are listed too, so a dot-named folder or file left in the wrap would still
    // show up.
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

class WrapShootTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void writesEveryDeliverableIntoANewNamedFolder();
    void neverOverwritesAnEarlierWrap();
    void aFailedWrapLeavesNothingUnderAWrapName_data();
    void aFailedWrapLeavesNothingUnderAWrapName();
    void findsAudioTakesBelowTheDataDirectory();
};

void WrapShootTest::writesEveryDeliverableIntoANewNamedFolder()
{
    QTemporaryDir shoot;
    const QList<Take> takes = dayOfTakes();
    QList<std::pair<int, int>> steps;
    // The callback records each (done, total) progress step.
    const WrapShoot::Result result = WrapShoot::run(takes, dayOptions(), shoot.path(),
                                                    [&steps](int done, int total) { steps.append({done, total}); });
    QVERIFY2(result.ok, qPrintable(result.error));
    // The shoot's '/' and ' ' cannot be in a file name.
    QCOMPARE(QDir(result.folder).dirName(), QStringLiteral("Day_1_a_2026-12-14"));
    // Wraps are made under wrap/ inside the shoot folder.
    QCOMPARE(QFileInfo(result.folder).absolutePath(), QDir(shoot.path()).absoluteFilePath(QStringLiteral("wrap")));
    QCOMPARE(entries(result.folder),
             (QStringList{"Day_1_a_2026-12-14.ale", "Day_1_a_2026-12-14.csv", "Day_1_a_2026-12-14.edl",
                          "Day_1_a_2026-12-14.html", "Day_1_a_2026-12-14.otio", "Day_1_a_2026-12-14.pdf"}));
    QCOMPARE(result.files.size(), 6);
    // Only the wrap itself in wrap/: no staging folder left behind.
    QCOMPARE(entries(shoot.filePath(QStringLiteral("wrap"))), QStringList{"Day_1_a_2026-12-14"});
    // The CSV holds exactly TakeTreeModel::csvBytes of the same takes.
    QCOMPARE(readAll(QDir(result.folder).filePath(QStringLiteral("Day_1_a_2026-12-14.csv"))), TakeTreeModel::csvBytes(takes));
    QVERIFY(readAll(QDir(result.folder).filePath(QStringLiteral("Day_1_a_2026-12-14.pdf"))).startsWith("%PDF-"));
    QCOMPARE(steps.size(), 6);
    // One progress step per file, ending at 6 of 6.
    QCOMPARE(steps.last(), std::make_pair(6, 6));
    // The faulty takes are named, for each format that needs times.
    QVERIFY(result.problems.filter(QStringLiteral("NoTimecode")).size() >= 3);
    // Readable by others, like the shoot folder.
    QVERIFY(QFileInfo(result.folder).permissions().testFlag(QFileDevice::ReadOther));
}

void WrapShootTest::neverOverwritesAnEarlierWrap()
{
    QTemporaryDir shoot;
    const WrapShoot::Result first = WrapShoot::run(dayOfTakes(), dayOptions(), shoot.path());
    QVERIFY(first.ok);
    // The first file's bytes are kept to prove the second wrap leaves them as they were.
    const QByteArray firstCsv = readAll(first.files.first());
    // An empty folder holding the next name counts as taken: rename() would replace it.
    QVERIFY(QDir(shoot.filePath(QStringLiteral("wrap"))).mkdir(QStringLiteral("Day_1_a_2026-12-14_2")));

    // Only the first take, so the second wrap's first file has different content.
    const WrapShoot::Result second = WrapShoot::run(dayOfTakes().mid(0, 1), dayOptions(), shoot.path());
    QVERIFY2(second.ok, qPrintable(second.error));
    // _2 is taken by the empty folder, so the next free suffix, _3, is used.
    QCOMPARE(QDir(second.folder).dirName(), QStringLiteral("Day_1_a_2026-12-14_3"));
    QCOMPARE(readAll(first.files.first()), firstCsv);
    // Nothing was written into the empty folder that held the _2 name.
    QVERIFY(entries(shoot.filePath(QStringLiteral("wrap/Day_1_a_2026-12-14_2"))).isEmpty());
    QVERIFY(readAll(second.files.first()) != firstCsv);
}

void WrapShootTest::aFailedWrapLeavesNothingUnderAWrapName_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("no shoot folder") << "missing";
    QTest::newRow("wrap is a file") << "file";
    QTest::newRow("disk full while writing") << "full";
}

void WrapShootTest::aFailedWrapLeavesNothingUnderAWrapName()
{
    QFETCH(QString, fault);
    QTemporaryDir shoot;
    QString folder = shoot.path();
    if (fault == QLatin1String("missing")) {
        // A shoot folder that does not exist.
        folder = shoot.filePath(QStringLiteral("gone"));
    } else if (fault == QLatin1String("file")) {
        // Creates a plain file named wrap where the wrap folder would go; it is closed at the end
        // of this block.
        QFile file(shoot.filePath(QStringLiteral("wrap")));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    WrapShoot::Result result;
    if (fault == QLatin1String("full")) {
        // The CSV fits, the report does not: the wrap must not appear with part of its files.
        FileSizeLimit limit(8 * 1024);
        if (!limit.active())
            QSKIP("cannot lower the file size limit here");
        result = WrapShoot::run(dayOfTakes(), dayOptions(), folder);
    } else {
        result = WrapShoot::run(dayOfTakes(), dayOptions(), folder);
    }
    QVERIFY(!result.ok);
    QVERIFY(!result.error.isEmpty());
    // A failed run reports no folder.
    QVERIFY(result.folder.isEmpty());
    const QString wrap = shoot.filePath(QStringLiteral("wrap"));
    // wrap/ is checked only when it is a folder (in the "file" case it stays a file); if it exists
    // it must be empty, with no partial wrap and nothing left from writing.
    if (QFileInfo(wrap).isDir())
        QCOMPARE(entries(wrap), QStringList());
}

void WrapShootTest::findsAudioTakesBelowTheDataDirectory()
{
    QTemporaryDir data;
    QVERIFY(QDir(data.path()).mkpath(QStringLiteral("audio/day1")));
    QVERIFY(QDir(data.path()).mkpath(QStringLiteral("wrap/old")));
    QVERIFY(QDir(data.path()).mkpath(QStringLiteral("a/b/c/d/e")));
    // Only audio/day1/A_01.wav is expected to be found: files under wrap/, five folders deep, or
    // not ending in .wav are left out.
    for (const char *path : {"audio/day1/A_01.wav", "wrap/old/A_02.wav", "a/b/c/d/e/Deep.wav", "audio/notes.txt"}) {
        QFile file(data.filePath(QLatin1String(path)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const QHash<QString, QString> found = WrapShoot::findAudioTakes(data.path());
    QCOMPARE(found.size(), 1);
    // The key is the file name without .wav and the value its absolute path.
    QCOMPARE(found.value(QStringLiteral("A_01")), QDir(data.path()).absoluteFilePath(QStringLiteral("audio/day1/A_01.wav")));
}

QTEST_MAIN(WrapShootTest)
#include "tst_wrapshoot.moc"
