// The window's side of Wrap Shoot and the exports: where a wrap goes, that it is written off the
// main thread with the console and a message saying what was written, that a second request
// while one runs is refused, and that "selected only" exports the selected takes.
#include "deliverables.h"
#include "healthhistory.h"
#include "workingfile.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QWidget>

namespace {

// A one-second take at 25 fps starting at 10:00:second:00. For example, second = 10 runs from
// 10:00:10:00 to 10:00:11:00.
Take takeAt(const QString &name, int second)
{
    TCValue start(10, 0, second, 0, 25.0f, false);
    Take take(QStringLiteral("Shot"), name, QString(), QString(), start, TCValue(), 1, second, {}, {}, {});
    take.end = TCValue(10, 0, second + 1, 0, 25.0f, false);
    return take;
}

// Owns a temporary data directory, a parent window and three takes. It records, through the hooks,
// everything Deliverables reports back, so each test can inspect it.
struct Rig
{
    QTemporaryDir dir;
    QWidget window;
    QList<Take> takes{takeAt(QStringLiteral("A_01"), 0), takeAt(QStringLiteral("A_02"), 10), takeAt(QStringLiteral("A_03"), 20)};
    QStringList selected;
    QStringList console;
    QStringList messages;
    // Set by the options hook to the thread that called it, so a test can check which thread asked
    // for the options.
    Qt::HANDLE optionsThread = nullptr;
    // Declared last so it is destroyed first. Its hooks capture this, so they must not outlive the
    // members they read.
    std::unique_ptr<Deliverables> deliverables;

    Rig()
    {
        Deliverables::Hooks hooks;
        hooks.takes = [this] { return takes; };
        hooks.selectedTakeNames = [this] { return selected; };
        // The folder and file names of a wrap come from these values: the space in the shoot name
        // becomes an underscore, followed by the date.
        hooks.options = [this] {
            optionsThread = QThread::currentThreadId();
            ExportOptions options;
            options.shoot = QStringLiteral("Day 2");
            options.date = QDate(2026, 12, 14);
            return options;
        };
        hooks.dataDirectory = [this] { return dir.path(); };
        hooks.writeConsole = [this](const QString &text) { console << text; };
        // Joins icon, title and text with "|" so tests can match a message with one startsWith.
        hooks.message = [this](QMessageBox::Icon icon, const QString &title, const QString &text) {
            messages << QStringLiteral("%1|%2|%3").arg(int(icon)).arg(title, text);
        };
        deliverables = std::make_unique<Deliverables>(std::move(hooks), &window);
    }
};

} // namespace

class DeliverablesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aWrapGoesBesideTheWorkingFileOrIntoTheDataDirectory();
    void wrapShootWritesOffTheMainThreadAndSaysWhatItWrote();
    void aSecondRequestWhileWritingIsRefused();
    void aWrapThatCannotBeWrittenIsReported();
    void exportWritesTheSelectedTakesOnlyWhenAsked();
    void anUnknownFormatIsRefused();
    void healthHistoryKeepsStretchesOfOneState();
};

// A real working file gives its own directory. The temporary working file and an empty path both
// fall back to the data directory.
void DeliverablesTest::aWrapGoesBesideTheWorkingFileOrIntoTheDataDirectory()
{
    QCOMPARE(Deliverables::shootFolder(QStringLiteral("/stage/Day 2/Day 2.veskcap"), QStringLiteral("/data")),
             QStringLiteral("/stage/Day 2"));
    QCOMPARE(Deliverables::shootFolder(WorkingFile::tempFilePath(), QStringLiteral("/data")), QStringLiteral("/data"));
    QCOMPARE(Deliverables::shootFolder(QString(), QStringLiteral("/data")), QStringLiteral("/data"));
}

void DeliverablesTest::wrapShootWritesOffTheMainThreadAndSaysWhatItWrote()
{
    Rig rig;
    // An empty audio/A_02.wav in the data directory is enough for the worker to count A_02 as
    // having audio.
    QVERIFY(QDir(rig.dir.path()).mkpath(QStringLiteral("audio")));
    QFile audio(rig.dir.filePath(QStringLiteral("audio/A_02.wav")));
    QVERIFY(audio.open(QIODevice::WriteOnly));
    audio.close();

    QSignalSpy finished(rig.deliverables.get(), &Deliverables::wrapFinished);
    rig.deliverables->wrapShoot(rig.dir.filePath(QStringLiteral("Day 2.veskcap")));
    // Still busy right after the call, which shows the wrap runs asynchronously rather than inside
    // wrapShoot.
    QVERIFY(rig.deliverables->isBusy());
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
    QVERIFY(!rig.deliverables->isBusy());
    const auto result = finished.at(0).at(0).value<WrapShoot::Result>();
    QVERIFY2(result.ok, qPrintable(result.error));
    // The working file lies in rig.dir, so the wrap folder is rig.dir/wrap/ followed by the shoot
    // name and date.
    QCOMPARE(result.folder, rig.dir.filePath(QStringLiteral("wrap/Day_2_2026-12-14")));
    const QString console = rig.console.join(QString());
    QVERIFY(console.contains(QStringLiteral("Wrap Shoot wrote %1:").arg(result.folder)));
    for (const char *suffix : {"csv", "ale", "edl", "otio", "html", "pdf"})
        QVERIFY2(console.contains(QStringLiteral("Day_2_2026-12-14.") + QLatin1String(suffix)), suffix);
    QCOMPARE(rig.messages.size(), 1);
    QVERIFY(rig.messages.first().startsWith(QStringLiteral("%1|Wrap Shoot|").arg(int(QMessageBox::Information))));
    QVERIFY(rig.messages.first().contains(result.folder));
    // The options are taken on the main thread; the audio take found on the worker is referenced.
    QCOMPARE(rig.optionsThread, QThread::currentThreadId());
    QFile otio(QDir(result.folder).filePath(QStringLiteral("Day_2_2026-12-14.otio")));
    QVERIFY(otio.open(QIODevice::ReadOnly));
    // The otio file refers to the audio by its fully encoded file URL.
    QVERIFY(otio.readAll().contains(QUrl::fromLocalFile(audio.fileName()).toString(QUrl::FullyEncoded).toUtf8()));
}

// Two wrap requests and an export are made while the first wrap is still running. Only the first
// runs: each later request writes one "still writing" line and produces no file or folder.
void DeliverablesTest::aSecondRequestWhileWritingIsRefused()
{
    Rig rig;
    QSignalSpy finished(rig.deliverables.get(), &Deliverables::wrapFinished);
    rig.deliverables->wrapShoot(QString());
    rig.deliverables->wrapShoot(QString());
    rig.deliverables->exportTakes(ExportFormat::Ale, rig.dir.filePath(QStringLiteral("x.ale")), false);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
    // The short wait gives a second wrapFinished a chance to arrive if a refused request had
    // started anyway.
    QTest::qWait(50);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(rig.console.filter(QStringLiteral("still writing")).size(), 2);
    QVERIFY(!QFile::exists(rig.dir.filePath(QStringLiteral("x.ale"))));
    QCOMPARE(QDir(rig.dir.filePath(QStringLiteral("wrap"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
}

void DeliverablesTest::aWrapThatCannotBeWrittenIsReported()
{
    Rig rig;
    // A plain file named "wrap" stands where the wrap folder must be created, so the write fails
    // and takes the warning path.
    QFile blocker(rig.dir.filePath(QStringLiteral("wrap")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QSignalSpy finished(rig.deliverables.get(), &Deliverables::wrapFinished);
    rig.deliverables->wrapShoot(QString());
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
    QVERIFY(!finished.at(0).at(0).value<WrapShoot::Result>().ok);
    QCOMPARE(rig.messages.size(), 1);
    QVERIFY(rig.messages.first().startsWith(QStringLiteral("%1|Wrap Shoot|Could not write the wrap: ").arg(int(QMessageBox::Warning))));
    QVERIFY(rig.console.join(QString()).contains(QStringLiteral("Wrap Shoot failed: ")));
}

void DeliverablesTest::exportWritesTheSelectedTakesOnlyWhenAsked()
{
    Rig rig;
    rig.selected = {QStringLiteral("A_03"), QStringLiteral("A_01")};
    QSignalSpy finished(rig.deliverables.get(), &Deliverables::exportFinished);
    const QString selectedPath = rig.dir.filePath(QStringLiteral("selected.ale"));
    // The format is found by name regardless of case: "ALE" and "ale" give the same export.
    rig.deliverables->exportTakesNamed(QStringLiteral("ALE"), selectedPath, true);
    QTRY_COMPARE(finished.count(), 1);
    const QString allPath = rig.dir.filePath(QStringLiteral("all.ale"));
    rig.deliverables->exportTakesNamed(QStringLiteral("ale"), allPath, false);
    QTRY_COMPARE(finished.count(), 2);
    // The first argument of exportFinished reports success, here for the export of all takes.
    QCOMPARE(finished.at(1).at(0).toBool(), true);
    // Copy Selects names its takes: the list's selection plays no part, unknown names are none.
    const QString namedPath = rig.dir.filePath(QStringLiteral("named.ale"));
    rig.deliverables->exportTakeList(QStringLiteral("ale"), namedPath, {QStringLiteral("A_02"), QStringLiteral("gone")});
    QTRY_COMPARE(finished.count(), 3);

    // Reads the ALE back as names: the lines after the "Data" line, keeping the first
    // tab-separated field of each non-empty line.
    const auto rows = [](const QString &path) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        const QString text = QString::fromUtf8(file.readAll());
        QStringList names;
        for (const QString &line : text.mid(text.indexOf(QLatin1String("Data\n")) + 5).split(u'\n', Qt::SkipEmptyParts))
            names << line.section(u'\t', 0, 0);
        return names;
    };
    // Log order, not the order of selection.
    QCOMPARE(rows(selectedPath), (QStringList{"A_01", "A_03"}));
    QCOMPARE(rows(allPath), (QStringList{"A_01", "A_02", "A_03"}));
    QCOMPARE(rows(namedPath), (QStringList{"A_02"}));
    // The console counts only the two selected takes, not the three in the log.
    QVERIFY(rig.console.join(QString()).contains(QStringLiteral("Exported 2 takes to %1").arg(selectedPath)));
}

// An unknown name is refused at once: nothing starts, one console line explains why, and no file
// is created.
void DeliverablesTest::anUnknownFormatIsRefused()
{
    Rig rig;
    rig.deliverables->exportTakesNamed(QStringLiteral("xml"), rig.dir.filePath(QStringLiteral("x.xml")), false);
    QVERIFY(!rig.deliverables->isBusy());
    QCOMPARE(rig.console.size(), 1);
    QVERIFY(rig.console.first().startsWith(QStringLiteral("Export: unknown format \"xml\"")));
    QVERIFY(!QFile::exists(rig.dir.filePath(QStringLiteral("x.xml"))));
}

// The report's health band: a change of state starts a stretch, the same state again extends
// it, the open stretch ends now, and a flapping source keeps only the newest stretches.
void DeliverablesTest::healthHistoryKeepsStretchesOfOneState()
{
    const QDateTime t0(QDate(2026, 12, 14), QTime(9, 0));
    HealthHistory history;
    QVERIFY(history.spans(t0).isEmpty());
    history.record(QStringLiteral("locked"), t0);
    history.record(QStringLiteral("locked"), t0.addSecs(60));
    history.record(QStringLiteral("lost"), t0.addSecs(120));
    history.record(QStringLiteral("locked"), t0.addSecs(130));
    // Records at 0 s and 60 s merge into one locked span. The lost state at 120 s closes it, and
    // the locked state at 130 s stays open until 600 s.
    const QList<HealthSpan> spans = history.spans(t0.addSecs(600));
    QCOMPARE(spans.size(), 3);
    QCOMPARE(spans.at(0).state, QStringLiteral("locked"));
    QCOMPARE(spans.at(0).from, t0);
    QCOMPARE(spans.at(0).to, t0.addSecs(120));
    QCOMPARE(spans.at(1).state, QStringLiteral("lost"));
    QCOMPARE(spans.at(1).to, t0.addSecs(130));
    QCOMPARE(spans.at(2).from, t0.addSecs(130));
    QCOMPARE(spans.at(2).to, t0.addSecs(600));

    HealthHistory flapping;
    // Alternating states make every record start a new span. With MaxSpans + 10 records, the
    // oldest ten are dropped, so the first kept span starts at 10 ms.
    for (qsizetype i = 0; i < HealthHistory::MaxSpans + 10; ++i)
        flapping.record(i % 2 ? QStringLiteral("lost") : QStringLiteral("locked"), t0.addMSecs(i));
    const QList<HealthSpan> kept = flapping.spans(t0.addSecs(3600));
    QCOMPARE(kept.size(), HealthHistory::MaxSpans);
    QCOMPARE(kept.first().from, t0.addMSecs(10));
    QCOMPARE(kept.last().to, t0.addSecs(3600));
}

QTEST_MAIN(DeliverablesTest)
#include "tst_deliverables.moc"
