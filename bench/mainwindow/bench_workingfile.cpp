// What saving and loading the working file costs the operator, against baselines measured in
// the same run (the machine is shared: every figure is the fastest of several repetitions, and
// only the ratios mean much):
//
//   - one save at 1,000 and 10,000 takes against bare QJsonDocument::toJson of the same document;
//   - keystroke-to-idle: the main thread's longest stall while the operator types into the notes
//     box, and around a record and a stop press, against the save as the log's first version
//     made it (the whole document serialised and written on the main thread at every change);
//   - Load and Merge of 20,000 takes against bare QJsonDocument::fromJson of the same file, with
//     the main thread's longest stall while it runs and when the progress indication appeared.
//
//   bench_workingfile [--quick]      (--quick: fewer repetitions, no 20,000-take load)
#include "../mainthreadwork.h"
#include "../takelog/sampletake.h"
#include "logfile.h"
#include "shotlist.h"
#include "taketable.h"
#include "taketableform.h"
#include "taketreemodel.h"
#include "workingfile.h"
#include "workingfilewriter.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

int g_repetitions = 7;

// The fastest of the repetitions of `run`; `prepare` runs untimed before each.
double fastest(const std::function<void()> &run, const std::function<void()> &prepare = {})
{
    double best = 1e300;
    for (int i = 0; i < g_repetitions; ++i) {
        if (prepare)
            prepare();
        QElapsedTimer timer;
        timer.start();
        run();
        best = std::min(best, msSince(timer));
    }
    return best;
}

// The longest stretch of work the main thread did without getting back to its event loop, in
// its own processor time: what the program made the operator wait for. (Wall-clock gaps on this
// shared two-core machine also count the time the thread was not scheduled, whatever it did.)
// The event loop's batches are measured between the dispatcher's awake() and aboutToBlock();
// a direct call is measured with measure().
class StallMeter : public QObject
{
public:
    StallMeter()
    {
        QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
        connect(dispatcher, &QAbstractEventDispatcher::awake, this, [this] { m_batchStart = threadCpuMs(); });
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
            if (m_running && m_batchStart >= 0)
                m_longestMs = std::max(m_longestMs, threadCpuMs() - m_batchStart);
            m_batchStart = -1;
        });
    }
    void start()
    {
        m_longestMs = 0;
        m_batchStart = -1;
        m_running = true;
    }
    void measure(const std::function<void()> &call)
    {
        const double begin = threadCpuMs();
        call();
        m_longestMs = std::max(m_longestMs, threadCpuMs() - begin);
        m_batchStart = -1;
    }
    double longestMs() const { return m_longestMs; }
    void stop() { m_running = false; }

private:
    bool m_running = false;
    double m_batchStart = -1;
    double m_longestMs = 0;
};

// The panels with a log of `takes` takes, a log file and a working file in `dir`.
struct Stage
{
    explicit Stage(int takes, const QString &dir)
    {
        window.resize(1200, 700);
        table = new TakeTable(&window);
        table->resize(1200, 500);
        shots = new ShotList(&window);
        shots->setFields(QStringLiteral("Location"));
        for (int i = 0; i < takes; ++i)
            table->takeModel()->addTake(sampleTake(i));
        for (int i = 0; i < 40; ++i)
            shots->addShot({QStringLiteral("shot%1").arg(i + 1), QStringLiteral("a shot")});
        path = dir + QStringLiteral("/shoot.veskcap");
        log.open(dir + QStringLiteral("/shoot.log"));
        QObject::connect(table, &TakeTable::outMessage, &log, &LogFile::write);
    }

    // The working file as this program saves it.
    void useWorkingFile()
    {
        file = std::make_unique<WorkingFile>(nullptr, table, shots, nullptr);
        file->setSaveFile(path);
        file->saveJSON(path);
    }

    // The save as the first version of the log made it: the whole document built and written,
    // truncating the file, on the main thread, at every change.
    void useSynchronousSave()
    {
        const auto save = [this] { synchronousSave(); };
        QObject::connect(table->takeModel(), &QAbstractItemModel::dataChanged, table, save);
        QObject::connect(table->takeModel(), &QAbstractItemModel::rowsInserted, table, save);
        QObject::connect(shots, &ShotList::changed, table, save);
        synchronousSave();
    }

    QJsonObject document() const
    {
        QJsonObject json;
        json.insert(QStringLiteral("devices"), QJsonArray());
        json.insert(QStringLiteral("version"), 1.55);
        json.insert(QStringLiteral("VeskCapture"), ShootIdentity().toJson());
        table->writeJSON(json);
        shots->writeJSON(json);
        return json;
    }

    void synchronousSave()
    {
        QFile out(path);
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            out.write(QJsonDocument(document()).toJson(QJsonDocument::Indented));
    }

    QWidget window;
    TakeTable *table = nullptr;
    ShotList *shots = nullptr;
    LogFile log;
    std::unique_ptr<WorkingFile> file;
    QString path;
};

void runEvents(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void benchSave(int takes)
{
    QTemporaryDir dir;
    Stage stage(takes, dir.path());
    const QJsonObject json = stage.document();
    const double bare = fastest([&] { QJsonDocument(json).toJson(QJsonDocument::Indented); });
    const double fileMb = double(QJsonDocument(json).toJson(QJsonDocument::Indented).size()) / 1e6;

    // The worker's part: the bytes of the document, first from scratch, then after one take
    // changed.
    WorkingFileSnapshot snapshot;
    snapshot.head = json;
    snapshot.head.remove(QStringLiteral("takes"));
    snapshot.takes = stage.table->takeModel()->takes();
    WorkingFileWriter writer;
    const double cold = fastest([&] { writer.document(snapshot); }, [&] { writer.clearCache(); });
    // The unchanged takes' parts come from the file the writer saved last.
    writer.save(stage.path + QStringLiteral(".writer"), snapshot);
    int keystroke = 0;
    const QModelIndex notes = stage.table->takeModel()->index(takes - 1, Take::ColumnNotes);
    const double warm = fastest([&] { writer.document(snapshot); },
                                [&] {
                                    stage.table->takeModel()->setData(notes, QStringLiteral("typed %1").arg(++keystroke));
                                    snapshot.takes = stage.table->takeModel()->takes();
                                });
    // A whole save through the working file, disk and sync included (what Save does).
    stage.useWorkingFile();
    const double saveJson = fastest([&] { stage.file->saveJSON(stage.path); },
                                    [&] { stage.table->takeModel()->setData(notes, QStringLiteral("typed %1").arg(++keystroke)); });
    // The main thread's part of an automatic save: snapshot and hand-over.
    const double dispatch = fastest([&] { stage.file->saveTemp(); },
                                    [&] {
                                        stage.file->flush();
                                        stage.table->takeModel()->setData(notes, QStringLiteral("typed %1").arg(++keystroke));
                                        stage.file->flush();
                                    });
    // An edit of the log while a save still holds it copies the take list (copy on write);
    // idle, the same edit copies nothing.
    const double editIdle = fastest([&] {
        stage.table->takeModel()->setData(notes, QStringLiteral("typed %1").arg(++keystroke));
    }, [&] { stage.file->flush(); });
    const double editWhileSaving = fastest([&] {
        stage.table->takeModel()->setData(notes, QStringLiteral("typed %1").arg(++keystroke));
    }, [&] {
        stage.file->flush();
        stage.file->saveTemp();
    });
    stage.file->flush();
    // The first version's save, all on the main thread.
    const double original = fastest([&] { stage.synchronousSave(); });

    std::printf("\nSave, %d takes (%.1f MB), fastest of %d:\n", takes, fileMb, g_repetitions);
    std::printf("  bare QJsonDocument::toJson            %8.2f ms   (baseline)\n", bare);
    std::printf("  document bytes, first save            %8.2f ms = %5.2f x baseline\n", cold, cold / bare);
    std::printf("  document bytes, after one edit        %8.2f ms = %5.2f x baseline\n", warm, warm / bare);
    std::printf("  saveJSON: bytes, write, sync, rename  %8.2f ms = %5.2f x baseline\n", saveJson, saveJson / bare);
    std::printf("  first version's save (main thread)    %8.2f ms = %5.2f x baseline\n", original, original / bare);
    std::printf("  automatic save, main thread's part    %8.3f ms = %5.3f x baseline\n", dispatch, dispatch / bare);
    std::printf("  an edit, idle / while a save runs     %8.3f ms / %.3f ms\n", editIdle, editWhileSaving);
}

struct StallFigures
{
    double typingMs = 0;     // longest stall while typing and until the text is on disk
    double recordMs = 0;     // longest stall around a record press
    double stopMs = 0;       // ... and a stop press
    double onDiskMs = 0;     // last keystroke to the text being in the file
};

enum class Saving { None, Ours, FirstVersion };

StallFigures typeAndRecord(int takes, Saving saving)
{
    QTemporaryDir dir;
    Stage stage(takes, dir.path());
    // Not shown: laying out and painting a 10,000-row take list costs the panel itself several
    // hundred milliseconds per change, which would drown what saving costs.
    if (saving == Saving::FirstVersion)
        stage.useSynchronousSave();
    else if (saving == Saving::Ours)
        stage.useWorkingFile();
    QPlainTextEdit *notes = stage.table->form()->plainTextEditNotes;
    notes->setFocus();
    runEvents(200);

    StallFigures figures;
    StallMeter meter;
    const QString text = QStringLiteral("actor slipped");
    meter.start();
    for (const QChar c : text) {
        meter.measure([&] { QTest::keyClick(notes, c.toLatin1()); });
        runEvents(40);  // a fast typist
    }
    QElapsedTimer onDisk;
    onDisk.start();
    const QByteArray expected = QByteArray("\"notes\": \"") + text.toUtf8() + '"';
    while (saving != Saving::None && onDisk.elapsed() < 3000) {
        QFile file(stage.path);
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(expected))
            break;
        runEvents(5);
    }
    figures.onDiskMs = msSince(onDisk);
    runEvents(300);
    figures.typingMs = meter.longestMs();

    meter.start();
    meter.measure([&] { stage.table->apiRecord(); });
    runEvents(500);
    figures.recordMs = meter.longestMs();
    meter.start();
    meter.measure([&] { stage.table->apiStop(); });
    runEvents(500);
    figures.stopMs = meter.longestMs();
    meter.stop();
    if (stage.file)
        stage.file->flush();
    return figures;
}

void benchStalls(int takes)
{
    const auto best = [](const StallFigures &a, const StallFigures &b) {
        return StallFigures{std::min(a.typingMs, b.typingMs), std::min(a.recordMs, b.recordMs),
                            std::min(a.stopMs, b.stopMs), std::min(a.onDiskMs, b.onDiskMs)};
    };
    StallFigures none{1e300, 1e300, 1e300, 1e300};
    StallFigures ours = none;
    StallFigures original = none;
    const int rounds = std::max(1, g_repetitions / 3);
    for (int i = 0; i < rounds; ++i) {
        none = best(none, typeAndRecord(takes, Saving::None));
        ours = best(ours, typeAndRecord(takes, Saving::Ours));
        original = best(original, typeAndRecord(takes, Saving::FirstVersion));
    }
    std::printf("\nLongest main-thread work without returning to the event loop (processor time), %d takes, "
                "best of %d rounds:\n",
                takes, rounds);
    std::printf("  %-31s %10s %10s %10s %18s\n", "", "no saving", "this", "first", "saving's share");
    const auto row = [](const char *what, double n, double a, double b) {
        std::printf("  %-31s %7.1f ms %7.1f ms %7.1f ms %7.1f / %7.1f ms\n", what, n, a, b, std::max(0.0, a - n),
                    std::max(0.0, b - n));
    };
    row("typing 13 keys into the notes", none.typingMs, ours.typingMs, original.typingMs);
    row("record press", none.recordMs, ours.recordMs, original.recordMs);
    row("stop press", none.stopMs, ours.stopMs, original.stopMs);
    std::printf("  last keystroke to text on disk             %7.1f ms %7.1f ms\n", ours.onDiskMs, original.onDiskMs);
}

void benchLoad(int takes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.veskcap"));
    {
        TakeTreeModel model;
        WorkingFileSnapshot snapshot;
        for (int i = 0; i < takes; ++i)
            snapshot.takes.append(sampleTake(i));
        snapshot.head.insert(QStringLiteral("version"), 1.55);
        WorkingFileWriter writer;
        writer.save(path, snapshot);
    }
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();
    file.close();
    const int reps = g_repetitions;
    g_repetitions = std::max(1, reps / 2);
    const double bare = fastest([&] { QJsonDocument::fromJson(bytes); });
    const double parse = fastest([&] {
        QFile in(path);
        in.open(QIODevice::ReadOnly);
        QJsonDocument::fromJson(in.readAll());
    });
    const QJsonObject json = QJsonDocument::fromJson(bytes).object();
    TakeTreeModel bareModel;
    const double model = fastest([&] { bareModel.readJSON(json, ImportMode::Replace); });
    g_repetitions = reps;

    // The whole Load and Merge through the working file, once each: the take panel takes long.
    QWidget window;
    auto *table = new TakeTable(&window);
    auto *shots = new ShotList(&window);
    shots->setFields(QStringLiteral("Location"));
    WorkingFile working(nullptr, table, shots, &window);
    double progressAtMs = -1;
    QElapsedTimer clock;
    working.setProgress([&](bool visible, const QString &) {
        if (visible && progressAtMs < 0)
            progressAtMs = msSince(clock);
    });
    // The parse runs on the worker while this thread keeps turning its event loop; the take
    // panel then builds its rows here, and that is the stall.
    GapMeter meter;
    const auto timed = [&](ImportMode mode, double &stall) {
        progressAtMs = -1;
        meter.start();
        clock.start();
        working.readJSON(path, ImportMode::Skip, mode, mode);
        const double ms = msSince(clock);
        stall = meter.longestMs();
        meter.stop();
        return ms;
    };
    double loadStall = 0;
    const double load = timed(ImportMode::Replace, loadStall);
    const double loadProgress = progressAtMs;
    double mergeStall = 0;
    const double merge = timed(ImportMode::Merge, mergeStall);
    const double mergeProgress = progressAtMs;

    std::printf("\nLoad, %d takes (%.1f MB):\n", takes, double(bytes.size()) / 1e6);
    std::printf("  bare QJsonDocument::fromJson            %9.1f ms   (baseline)\n", bare);
    std::printf("  read and parse (worker thread)          %9.1f ms = %6.2f x baseline\n", parse, parse / bare);
    std::printf("  take model from the document            %9.1f ms = %6.2f x baseline\n", model, model / bare);
    std::printf("  Load (replace) through the working file %9.1f ms = %6.2f x baseline; longest stall %.0f ms; "
                "progress shown at %.0f ms\n",
                load, load / bare, loadStall, loadProgress);
    std::printf("    of which the take panel's rows        %9.1f ms (the rest: read, parse, take model)\n",
                load - parse - model);
    std::printf("  Merge of the same file into it          %9.1f ms = %6.2f x baseline; longest stall %.0f ms; "
                "progress shown at %.0f ms\n",
                merge, merge / bare, mergeStall, mergeProgress);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const bool quick = app.arguments().contains(QStringLiteral("--quick"));
    if (quick)
        g_repetitions = 3;
    for (int takes : {1000, 10000})
        benchSave(takes);
    for (int takes : {1000, 10000})
        benchStalls(takes);
    if (!quick)
        benchLoad(20000);
    return 0;
}
