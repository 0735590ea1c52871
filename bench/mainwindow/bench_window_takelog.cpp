// The take panel of the whole window with a long log: what the operator's actions cost the main
// thread when the window is on screen with its look, its working file saving after every
// change, its log file and Python, against baselines measured in the same run:
//
//   - a keystroke in the notes box, a record press and a stop press: the main thread's
//     processor time from the action until it is idle again (layout, painting, saving's
//     hand-over, the hooks into Python), with a working file of 10,000 takes loaded, against
//     the same actions with a working file of 100 takes (the list is full either way); and
//     the longest time the window did not answer during each of them (a 1 ms timer's gaps),
//     measured in rounds of their own;
//   - Load (replace) and Merge of a working file of 20,000 takes through the window: the wall
//     time and the longest time the window did not answer, against bare
//     QJsonDocument::fromJson of the file's bytes.
//
// Run it through cmake/run-isolated.sh (a private home and the offscreen platform):
//   cmake/run-isolated.sh -- build/bench/bench_window_takelog [--takes N] [--load-takes N] [--reps N]
#include "../mainthreadwork.h"
#include "../takelog/sampletake.h"

#include "benchwindow.h"
#include "taketable.h"
#include "taketableform.h"
#include "taketreemodel.h"
#include "workingfile.h"
#include "workingfilewriter.h"

#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPlainTextEdit>
#include <QTest>

#include <cstdio>

namespace {

// With --trace-paints: every paint during a record or stop press, widget and area, on stderr.
class PaintTrace : public QObject
{
public:
    bool on = false;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (on && event->type() == QEvent::Paint) {
            const QRect r = static_cast<QPaintEvent *>(event)->rect();
            std::fprintf(stderr, "paint %s %s %dx%d\n", watched->metaObject()->className(),
                         qPrintable(watched->objectName()), r.width(), r.height());
        }
        return false;
    }
};
PaintTrace *g_trace = nullptr;

constexpr int kBaselineTakes = 100;

void writeLog(const QString &path, int takes)
{
    WorkingFileSnapshot snapshot;
    for (int i = 0; i < takes; ++i)
        snapshot.takes.append(sampleTake(i));
    snapshot.head.insert(QStringLiteral("version"), 1.55);
    WorkingFileWriter().save(path, snapshot);
}

struct ActionFigures
{
    Spread keystroke;
    Spread record;
    Spread stop;
    Spread keystrokeStall;
    Spread recordStall;
    Spread stopStall;
};

// Loads the log as the working file, records one take (the list scrolled to its end, the notes
// box focused, as whenever the operator types notes), then types and records.
ActionFigures actions(MainWindow &window, const QString &path, int repetitions)
{
    WorkingFile *file = window.workingFile();
    file->loadFile(path, ImportMode::Skip, ImportMode::Skip, ImportMode::Replace, true);
    settle(500);
    TakeTable *table = window.takeTable();
    table->recordButtonPressed();
    settle(300);
    table->recordButtonPressed();
    settle(300);
    file->flush();

    QPlainTextEdit *notes = table->form()->plainTextEditNotes;
    notes->setFocus();
    // Keystrokes, then record and stop presses, each measured by `measure`.
    const auto rounds = [&](double (*measure)(const std::function<void()> &), Spread &keystroke, Spread &record,
                            Spread &stop) {
        QList<double> keys;
        for (int round = 0; round < repetitions; ++round) {
            for (const QChar c : QStringLiteral("actor slipped"))
                keys << measure([&] { QTest::keyClick(notes, c.toLatin1()); });
            file->flush();
        }
        QList<double> records;
        QList<double> stops;
        for (int round = 0; round < repetitions; ++round) {
            if (g_trace)
                g_trace->on = true, std::fprintf(stderr, "--- record\n");
            records << measure([&] { table->recordButtonPressed(); });
            if (g_trace)
                g_trace->on = false;
            settle(300);
            if (g_trace)
                g_trace->on = true, std::fprintf(stderr, "--- stop\n");
            stops << measure([&] { table->recordButtonPressed(); });
            if (g_trace)
                g_trace->on = false;
            settle(300);
            file->flush();
        }
        keystroke = spread(keys);
        record = spread(records);
        stop = spread(stops);
    };
    ActionFigures figures;
    rounds(workMs, figures.keystroke, figures.record, figures.stop);
    rounds(stallMs, figures.keystrokeStall, figures.recordStall, figures.stopStall);
    return figures;
}

struct LoadFigure
{
    double wallMs = 0;
    double stallMs = 0;
};

LoadFigure timedLoad(MainWindow &window, const QString &path, ImportMode takes)
{
    GapMeter meter;
    meter.start();
    QElapsedTimer wall;
    wall.start();
    window.workingFile()->loadFile(path, ImportMode::Skip, ImportMode::Skip, takes, false);
    const LoadFigure figure{msSince(wall), meter.longestMs()};
    meter.stop();
    settle(300);
    return figure;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const auto number = [&arguments](const QString &name, int fallback) {
        const qsizetype at = arguments.indexOf(name);
        return at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1).toInt() : fallback;
    };
    const int takes = number(QStringLiteral("--takes"), 10000);
    const int loadTakes = number(QStringLiteral("--load-takes"), 20000);
    const int repetitions = number(QStringLiteral("--reps"), 3);

    PaintTrace trace;
    if (arguments.contains(QStringLiteral("--trace-paints"))) {
        g_trace = &trace;
        app.installEventFilter(&trace);
    }
    BenchWindow stage;
    if (!stage.ok())
        return 1;
    MainWindow *window = stage.window();
    window->setQuestion([](const QString &, const QString &, QMessageBox::StandardButtons,
                           QMessageBox::StandardButton) { return QMessageBox::Yes; });
    TakeTable *table = window->takeTable();
    qint64 fakeMs = 0;
    table->setClock([&fakeMs] { return fakeMs += 1000; });
    table->setQuestion([](QMessageBox::Icon, const QString &, const QString &, QMessageBox::StandardButtons,
                          QMessageBox::StandardButton) { return QMessageBox::No; });
    window->resize(1600, 900);
    window->show();
    if (!QTest::qWaitForWindowExposed(window))
        std::fprintf(stderr, "The window was not shown: nothing is painted.\n");
    settle(1000);  // the start-up hook and the temporary working file
    table->apiSetShot(QStringLiteral("stage"));

    const QString small = stage.filePath(QStringLiteral("small.veskcap"));
    const QString big = stage.filePath(QStringLiteral("big.veskcap"));
    const QString huge = stage.filePath(QStringLiteral("huge.veskcap"));
    writeLog(small, kBaselineTakes);
    writeLog(big, takes);
    writeLog(huge, loadTakes);

    const ActionFigures base = actions(*window, small, repetitions);
    const ActionFigures many = actions(*window, big, repetitions);
    std::printf("\nThe whole window: main thread's work per action until idle again (processor time; median and "
                "largest):\n");
    printActionHeader(kBaselineTakes, takes);
    printActionRow("keystroke in the notes", base.keystroke, many.keystroke);
    printActionRow("record press", base.record, many.record);
    printActionRow("stop press", base.stop, many.stop);
    std::printf("\nThe whole window: longest time it did not answer per action (wall clock; median and largest):\n");
    printActionHeader(kBaselineTakes, takes);
    printActionRow("keystroke in the notes", base.keystrokeStall, many.keystrokeStall);
    printActionRow("record press", base.recordStall, many.recordStall);
    printActionRow("stop press", base.stopStall, many.stopStall);

    QFile file(huge);
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();
    double bare = 1e300;
    for (int i = 0; i < repetitions; ++i) {
        QElapsedTimer timer;
        timer.start();
        QJsonDocument::fromJson(bytes);
        bare = std::min(bare, msSince(timer));
    }
    const LoadFigure load = timedLoad(*window, huge, ImportMode::Replace);
    const LoadFigure merge = timedLoad(*window, huge, ImportMode::Merge);
    std::printf("\nThe whole window: a working file of %d takes (%.1f MB):\n", loadTakes, double(bytes.size()) / 1e6);
    std::printf("  bare QJsonDocument::fromJson     %9.1f ms   (baseline)\n", bare);
    std::printf("  Load (replace)                   %9.1f ms = %6.2f x baseline; longest stall %.0f ms\n", load.wallMs,
                load.wallMs / bare, load.stallMs);
    std::printf("  Merge into it                    %9.1f ms = %6.2f x baseline; longest stall %.0f ms\n",
                merge.wallMs, merge.wallMs / bare, merge.stallMs);

    window->workingFile()->flush();
    return 0;
}
