// Collect Files in the whole window: how long the window does not answer while the package
// gathers a day's media, against the same window idle in the same run.
//
// The window runs with the real package and its settings in a private folder; a working file of
// N takes is loaded, each take with an audio take ("<take>.wav" below the data directory) and a
// file an OBS device said it saved for it (an OBS device of the package with its recorded files
// noted, its peer absent). Publish > Collect Files is triggered as the menu does; the form that
// lists the files is accepted as soon as it shows, and the copy runs to its end. A 1 ms timer on
// the window's thread measures the longest gap between its ticks from the trigger until the
// progress dialog says the copy is over (finding the media, the form, the copy with its progress
// updates and the end), and the same meter over the idle window for as long, taking turns run by
// run. The copies are removed (and written out to the disk, untimed) between runs.
//
// Run it under a real display (xvfb-run) or the offscreen platform, with a private home:
//   xvfb-run -a -s "-screen 0 1600x900x24" cmake/run-isolated.sh -- env QT_QPA_PLATFORM=xcb \
//       build/bench/bench_collect_window [--gb 2] [--takes 40] [--runs 3] [--dir FOLDER] [--gaps]
// With --gaps, every gap over 20 ms is listed with the time it ended and the phase it fell in.
#include "../mainthreadwork.h"
#include "../takelog/sampletake.h"

#include "benchwindow.h"
#include "formdialog.h"
#include "progressdialog.h"
#include "taketable.h"
#include "workingfile.h"
#include "workingfilewriter.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMessageBox>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

// The gaps between a 1 ms timer's ticks: the longest, and (when asked) every long one with the
// time it ended and the phase the caller said it was in.
class GapLog : public QObject
{
public:
    explicit GapLog(bool keep) : m_keep(keep)
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const double now = msSince(m_clock);
            const double cpu = threadCpuMs();
            const double gap = now - m_lastMs;
            const double work = cpu - m_lastCpuMs;
            m_longestMs = std::max(m_longestMs, gap);
            m_longestWorkMs = std::max(m_longestWorkMs, work);
            if (m_keep && gap > 20)
                m_long.append(QStringLiteral("    %1 ms ending at %2 s, %3 ms of it working (%4)")
                                  .arg(gap, 0, 'f', 1)
                                  .arg(now / 1000, 0, 'f', 2)
                                  .arg(work, 0, 'f', 1)
                                  .arg(m_phase));
            m_lastMs = now;
            m_lastCpuMs = cpu;
        });
    }
    void start()
    {
        m_clock.start();
        m_lastMs = 0;
        m_longestMs = 0;
        m_lastCpuMs = threadCpuMs();
        m_longestWorkMs = 0;
        m_long.clear();
        m_timer.start();
    }
    double stop()
    {
        m_timer.stop();
        return std::max(m_longestMs, msSince(m_clock) - m_lastMs);
    }
    double elapsedMs() const { return msSince(m_clock); }
    // The most processor time the window's thread spent between two ticks: its own longest
    // piece of work, whatever the machine's load added around it.
    double longestWorkMs() const { return m_longestWorkMs; }
    void setPhase(const QString &phase) { m_phase = phase; }
    QStringList longGaps() const { return m_long; }

private:
    bool m_keep = false;
    QTimer m_timer;
    QElapsedTimer m_clock;
    double m_lastMs = 0;
    double m_longestMs = 0;
    double m_lastCpuMs = 0;
    double m_longestWorkMs = 0;
    QString m_phase;
    QStringList m_long;
};

// Runs the event loop (sleeping while there is nothing to do) until `done` holds, looked at
// every 20 ms, or `limitMs` passed. False on the limit.
template<typename Done>
bool waitFor(Done done, int limitMs)
{
    QElapsedTimer limit;
    limit.start();
    while (!done()) {
        if (limit.elapsed() > limitMs)
            return false;
        settle(20);
    }
    return true;
}

template<typename T>
T *visibleTopLevel(const QString &title)
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *found = qobject_cast<T *>(widget);
        if (found && found->isVisible() && found->windowTitle() == title)
            return found;
    }
    return nullptr;
}

void writeFile(const QString &path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
    QByteArray block(4 * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
    for (qint64 left = size; left > 0; left -= block.size())
        file.write(block.constData(), std::min<qint64>(left, block.size()));
}

QString argument(const QStringList &arguments, const QString &name, const QString &fallback)
{
    const int at = arguments.indexOf(name);
    return at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1) : fallback;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const double gigabytes = argument(arguments, QStringLiteral("--gb"), QStringLiteral("2")).toDouble();
    const int takes = std::max(1, argument(arguments, QStringLiteral("--takes"), QStringLiteral("40")).toInt());
    const int runs = std::max(1, argument(arguments, QStringLiteral("--runs"), QStringLiteral("3")).toInt());
    const bool listGaps = arguments.contains(QStringLiteral("--gaps"));
    QTemporaryDir root(argument(arguments, QStringLiteral("--dir"), QDir::tempPath()) +
                       QStringLiteral("/vesk-bench-collect-XXXXXX"));
    const QString shoot = root.filePath(QStringLiteral("shoot"));
    const QString obs = root.filePath(QStringLiteral("obs"));
    QDir().mkpath(shoot + QStringLiteral("/audio"));
    QDir().mkpath(obs);

    // The media: per take an audio take of a quarter of its share and a video file of the rest.
    const qint64 perTake = qint64(gigabytes * 1e9) / takes;
    QStringList names;
    WorkingFileSnapshot snapshot;
    for (int i = 0; i < takes; ++i) {
        const Take take = sampleTake(i);
        names << take.takeName;
        snapshot.takes.append(take);
        writeFile(shoot + QStringLiteral("/audio/") + take.takeName + QStringLiteral(".wav"), perTake / 4);
        writeFile(obs + QLatin1Char('/') + take.takeName + QStringLiteral(".mkv"), perTake - perTake / 4);
    }
    snapshot.head.insert(QStringLiteral("version"), 1.55);
    const QString log = root.filePath(QStringLiteral("day.json"));
    WorkingFileWriter().save(log, snapshot);
    ::sync();

    BenchWindow stage([&](QSettings &settings) {
        settings.setValue(QStringLiteral("crashreporting"), false);
        settings.setValue(QStringLiteral("DataDir"), shoot);
    });
    if (!stage.ok())
        return 1;
    MainWindow *window = stage.window();
    window->takeTable()->setQuestion([](QMessageBox::Icon, const QString &, const QString &,
                                        QMessageBox::StandardButtons,
                                        QMessageBox::StandardButton) { return QMessageBox::Yes; });
    window->show();
    settle(1000);
    window->workingFile()->loadFile(log, ImportMode::Skip, ImportMode::Skip, ImportMode::Replace, false);
    // The OBS device and what it saved, as it notes it while recording.
    QString notes = QStringLiteral(
        "from vesk.devicemanager import manager\n"
        "_bench_obs = manager.create('obs', {'name': 'OBS', 'host': '127.0.0.1', 'port': 9}, enabled=False)\n");
    for (const QString &name : std::as_const(names))
        notes += QStringLiteral("_bench_obs.take_name = '%1'\n_bench_obs.note_recorded('%2/%1.mkv')\n").arg(name, obs);
    notes += QStringLiteral("_bench_obs.take_name = ''\n");
    stage.host()->RunCommand(notes);
    settle(1500);
    std::printf("%d takes, %.2f GB of media (an audio take and an OBS file each) in %s; %s platform\n", takes,
                double(perTake) * takes / 1e9, qPrintable(root.path()), qPrintable(QGuiApplication::platformName()));

    auto *collectAction = window->findChild<QAction *>(QStringLiteral("actionCollect_Files"));
    if (!collectAction) {
        std::fprintf(stderr, "no Collect Files action\n");
        return 1;
    }
    QList<double> idle, busy, idleWork, busyWork, copySeconds;
    GapLog meter(listGaps);
    QStringList gaps;
    for (int run = 0; run < runs; ++run) {
        // The collection.
        meter.setPhase(QStringLiteral("finding the media"));
        meter.start();
        collectAction->trigger();
        FormDialog *form = nullptr;
        if (!waitFor([&] { return (form = visibleTopLevel<FormDialog>(QStringLiteral("Collect Files"))) != nullptr; },
                     60000)) {
            std::fprintf(stderr, "the Collect Files form did not show\n");
            return 1;
        }
        meter.setPhase(QStringLiteral("the form shown"));
        settle(200);
        meter.setPhase(QStringLiteral("copying"));
        const double copyStart = meter.elapsedMs();
        form->accept();
        ProgressDialog *progress = nullptr;
        if (!waitFor([&] {
                progress = visibleTopLevel<ProgressDialog>(QStringLiteral("Collect Files"));
                return progress && progress->isFinished();
            }, 3600 * 1000)) {
            std::fprintf(stderr, "the copy did not end\n");
            return 1;
        }
        const double copyMs = meter.elapsedMs() - copyStart;
        busy << meter.stop();
        busyWork << meter.longestWorkMs();
        copySeconds << copyMs / 1000;
        gaps << QStringLiteral("  run %1:").arg(run + 1) << meter.longGaps();
        progress->close();
        const double wallMs = meter.elapsedMs();

        // The copies removed and written out, then the idle window for as long.
        QDir(shoot + QStringLiteral("/media")).removeRecursively();
        ::sync();
        settle(1000);
        meter.setPhase(QStringLiteral("idle"));
        meter.start();
        settle(int(wallMs));
        idle << meter.stop();
        idleWork << meter.longestWorkMs();
        gaps << QStringLiteral("  idle %1:").arg(run + 1) << meter.longGaps();
        std::printf("run %d: copy %.1f s (%.0f MB/s); longest stall %.1f ms collecting, %.1f ms idle; longest work "
                    "between two ticks %.1f ms collecting, %.1f ms idle\n",
                    run + 1, copyMs / 1000, double(perTake) * takes / copyMs / 1e3, busy.last(), idle.last(),
                    busyWork.last(), idleWork.last());
        std::fflush(stdout);
    }
    const Spread busySpread = spread(busy);
    const Spread idleSpread = spread(idle);
    std::printf("longest stall (median / largest of %d runs): collecting %.1f / %.1f ms, idle %.1f / %.1f ms; "
                "median ratio %.2f x\n",
                runs, busySpread.medianMs, busySpread.maxMs, idleSpread.medianMs, idleSpread.maxMs,
                busySpread.medianMs / idleSpread.medianMs);
    const Spread busyWorkSpread = spread(busyWork);
    const Spread idleWorkSpread = spread(idleWork);
    std::printf("longest work between two ticks (median / largest): collecting %.1f / %.1f ms, idle %.1f / %.1f ms\n",
                busyWorkSpread.medianMs, busyWorkSpread.maxMs, idleWorkSpread.medianMs, idleWorkSpread.maxMs);
    if (listGaps)
        std::printf("gaps over 20 ms:\n%s\n", qPrintable(gaps.join(QLatin1Char('\n'))));
    return 0;
}
