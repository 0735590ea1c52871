// What the take panel costs the window's thread with a long log on screen, against baselines
// measured in the same run (the machine is shared: only the ratios mean much):
//
//   - a keystroke in the notes box and in the shot name, a record press and a stop press with
//     a list of 10,000 takes shown: the main thread's processor time from the action until the
//     list is laid out and painted again, against the same action on a panel whose log holds
//     100 takes (enough to fill the list: the painting is the same, only the log's length
//     differs);
//   - reading 20,000 takes (a working-file document) into the panel under Replace, Merge and
//     Append, until the list is painted, against bare QJsonDocument::fromJson of the file's
//     bytes and against the take model reading the same document with no view attached.
//
//   bench_taketable [--quick] [--takes N] [--read-takes N] [--reps N] [--only typing|recording|reading]
//
// Run under `valgrind --tool=callgrind --toggle-collect='*measuredAction*'` with --only to
// profile one scenario.
#include "../mainthreadwork.h"
#include "sampletake.h"
#include "taketable.h"
#include "taketableform.h"
#include "taketreemodel.h"

#include <QApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

// The baseline log: more takes than the list shows at once.
constexpr int kBaselineTakes = 100;

int g_repetitions = 5;

QJsonObject sampleDocument(int takes)
{
    QJsonArray array;
    for (int i = 0; i < takes; ++i)
        array.append(sampleTake(i).json());
    return QJsonObject{{QStringLiteral("id"), QStringLiteral("1")}, {QStringLiteral("takes"), array}};
}

// The panel in a window on screen, as the main window shows it, with the select ratings a
// stage uses and a shot whose names no sample take has (no name question).
struct Stage
{
    Stage()
    {
        window.resize(1400, 900);
        auto *layout = new QVBoxLayout(&window);
        table = new TakeTable(&window);
        layout->addWidget(table);
        table->setQuestion([](QMessageBox::Icon, const QString &, const QString &, QMessageBox::StandardButtons,
                              QMessageBox::StandardButton) { return QMessageBox::No; });
        table->setSelectOptions({QStringLiteral("Good"), QStringLiteral("NG"), QStringLiteral("Best")});
        table->setTakeNameFormat(QStringLiteral("{name}_{take%3}"));
        table->apiSetShot(QStringLiteral("stage"));
        table->setTimecodeA(TCValue(10, 0, 0, 0, 30.0f, false));
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            std::fprintf(stderr, "The window was not shown: nothing is painted.\n");
    }

    void read(const QJsonObject &document, ImportMode mode)
    {
        table->readJSON(document, mode);
        settle(kSettleMs);
    }

    QWidget window;
    TakeTable *table = nullptr;
};

struct ActionFigures
{
    Spread keystroke;
    Spread shotKeystroke;
    Spread record;
    Spread stop;
};

ActionFigures actions(const QJsonObject &document, bool typing, bool recording)
{
    Stage stage;
    stage.read(document, ImportMode::Replace);
    ActionFigures figures;
    // One take recorded first: the list is scrolled to its end and the notes box has the focus,
    // as they are whenever the operator types notes.
    stage.table->apiRecord();
    settle(300);
    stage.table->apiStop();
    settle(kSettleMs);

    if (typing) {
        QPlainTextEdit *notes = stage.table->form()->plainTextEditNotes;
        notes->setFocus();
        QList<double> keys;
        for (int round = 0; round < std::max(1, g_repetitions / 2); ++round) {
            for (const QChar c : QStringLiteral("actor slipped"))
                keys << workMs([&] { QTest::keyClick(notes, c.toLatin1()); });
        }
        figures.keystroke = spread(keys);

        // The shot name: every keystroke looks up the shot's takes and the new name.
        QLineEdit *shot = stage.table->form()->shotNameLineEdit;
        shot->setFocus();
        QList<double> shotKeys;
        for (int round = 0; round < std::max(1, g_repetitions / 2); ++round) {
            shot->clear();
            for (const QChar c : QStringLiteral("shot12b"))
                shotKeys << workMs([&] { QTest::keyClick(shot, c.toLatin1()); });
        }
        figures.shotKeystroke = spread(shotKeys);
        stage.table->apiSetShot(QStringLiteral("stage"));
    }
    if (recording) {
        QList<double> records;
        QList<double> stops;
        for (int round = 0; round < g_repetitions; ++round) {
            records << workMs([&] { stage.table->apiRecord(); });
            settle(300);  // the devices' time to answer; the blinking is not measured
            stops << workMs([&] { stage.table->apiStop(); });
        }
        figures.record = spread(records);
        figures.stop = spread(stops);
    }
    return figures;
}

void benchActions(int takes, bool typing, bool recording)
{
    const ActionFigures base = actions(sampleDocument(kBaselineTakes), typing, recording);
    const ActionFigures big = actions(sampleDocument(takes), typing, recording);
    std::printf("\nMain thread's work per action until the list is painted again (processor time; median and "
                "largest):\n");
    printActionHeader(kBaselineTakes, takes);
    if (typing) {
        printActionRow("keystroke in the notes", base.keystroke, big.keystroke);
        printActionRow("keystroke in the shot name", base.shotKeystroke, big.shotKeystroke);
    }
    if (recording) {
        printActionRow("record press", base.record, big.record);
        printActionRow("stop press", base.stop, big.stop);
    }
}

struct ReadFigure
{
    double callMs = 0;  // the readJSON call alone, wall clock
    double workMs = 0;  // the call, layout and painting: main thread's processor time
};

// The fastest of the repetitions; `prepare` runs before each, untimed.
ReadFigure timedRead(Stage &stage, const QJsonObject &document, ImportMode mode, const std::function<void()> &prepare)
{
    ReadFigure best{1e300, 1e300};
    for (int i = 0; i < g_repetitions; ++i) {
        prepare();
        QElapsedTimer wall;
        const double work = workMs([&] {
            wall.start();
            stage.table->readJSON(document, mode);
            best.callMs = std::min(best.callMs, msSince(wall));
        });
        best.workMs = std::min(best.workMs, work);
    }
    return best;
}

template<typename F>
double fastest(F &&run)
{
    double best = 1e300;
    for (int i = 0; i < g_repetitions; ++i) {
        QElapsedTimer timer;
        timer.start();
        run();
        best = std::min(best, msSince(timer));
    }
    return best;
}

void benchReading(int takes)
{
    const QJsonObject document = sampleDocument(takes);
    const QByteArray bytes = QJsonDocument(document).toJson(QJsonDocument::Indented);
    const double bare = fastest([&] { QJsonDocument::fromJson(bytes); });
    TakeTreeModel model;
    const double modelOnly = fastest([&] { model.readJSON(document, ImportMode::Replace); });

    std::printf("\nReading %d takes (%.1f MB) into the panel on screen, fastest of %d:\n", takes,
                double(bytes.size()) / 1e6, g_repetitions);
    std::printf("  bare QJsonDocument::fromJson                %9.1f ms   (baseline)\n", bare);
    std::printf("  take model alone, Replace (no view)         %9.1f ms = %6.2f x baseline\n", modelOnly, modelOnly / bare);
    // Each figure as soon as it is measured: with a slow panel the whole table takes long.
    const auto row = [bare](const char *what, const ReadFigure &figure) {
        std::printf("  %-43s %9.1f ms = %6.2f x baseline; with layout and painting %9.1f ms = %6.2f x\n", what,
                    figure.callMs, figure.callMs / bare, figure.workMs, figure.workMs / bare);
        std::fflush(stdout);
    };

    Stage stage;
    const auto empty = [&] { stage.table->clear(); settle(kSettleMs); };
    const auto holding = [&] {
        if (stage.table->takeModel()->rowCount() != takes) {
            stage.table->clear();
            stage.read(document, ImportMode::Replace);
        }
    };
    row("Load into an empty panel (Replace)", timedRead(stage, document, ImportMode::Replace, empty));
    row("Replace, the panel holding the same takes", timedRead(stage, document, ImportMode::Replace, holding));
    row("Merge, the panel holding the same takes", timedRead(stage, document, ImportMode::Merge, holding));
    row("Append, the panel holding the same takes", timedRead(stage, document, ImportMode::Append, [&] {
            stage.table->clear();
            stage.read(document, ImportMode::Replace);
        }));
}

} // namespace

int main(int argc, char **argv)
{
    // The offscreen platform says at every show that it cannot do what a window manager does.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &message) {
        if (!message.startsWith(QLatin1String("This plugin does not support")))
            std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    });
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const auto number = [&arguments](const QString &name, int fallback) {
        const qsizetype at = arguments.indexOf(name);
        return at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1).toInt() : fallback;
    };
    const QString only = arguments.contains(QStringLiteral("--only"))
        ? arguments.value(arguments.indexOf(QStringLiteral("--only")) + 1)
        : QString();
    const bool quick = arguments.contains(QStringLiteral("--quick"));
    g_repetitions = number(QStringLiteral("--reps"), quick ? 3 : 5);
    const int takes = number(QStringLiteral("--takes"), 10000);
    const int readTakes = number(QStringLiteral("--read-takes"), quick ? 5000 : 20000);

    const bool typing = only.isEmpty() || only == QLatin1String("typing");
    const bool recording = only.isEmpty() || only == QLatin1String("recording");
    if (typing || recording)
        benchActions(takes, typing, recording);
    if (only.isEmpty() || only == QLatin1String("reading"))
        benchReading(readTakes);
    return 0;
}
