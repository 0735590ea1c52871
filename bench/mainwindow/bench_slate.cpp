// What the slate costs the main thread, the whole window running with the real package and
// timecode A from the computer clock (a new timecode every tick), two simulated devices:
//  1. idle: the main thread's CPU time as a share of one core, with the slate shown full screen
//     against the same window with the slate hidden (baseline), in slices taking turns;
//  2. the record press: main-thread CPU time from pressing Record until the slate shows the
//     recording take and every event it caused is handled, with the slate shown against hidden,
//     taking turns press by press (the clock stopped meanwhile, so that no tick falls into it).
//
// Run it through cmake/run-isolated.sh (the offscreen platform: painting into the window's
// image is counted, no display server's drawing); the slate is 1920 x 1080:
//   cmake/run-isolated.sh -- build/bench/bench_slate [seconds] [presses]
// The machine is shared and its times are noisy. For counts that repeat, run it under callgrind
// with collection off; it then collects only the measured stretches and dumps each one, named
// "idle shown", "idle hidden", "press shown" or "press hidden" (sum them per name):
//   cmake/run-isolated.sh -- valgrind --tool=callgrind --collect-atstart=no build/bench/bench_slate 4 10
#include "benchwindow.h"
#include "slate.h"
#include "slatewindow.h"
#include "taketable.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#define CALLGRIND_DUMP_STATS_AT(name)
#endif

namespace {

double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

void spin(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

double cpuShare(int milliseconds, const char *name)
{
    QElapsedTimer wall;
    CALLGRIND_TOGGLE_COLLECT;
    const double start = threadCpuSeconds();
    wall.start();
    spin(milliseconds);
    const double share = (threadCpuSeconds() - start) / (double(wall.nsecsElapsed()) / 1e9);
    CALLGRIND_TOGGLE_COLLECT;
    CALLGRIND_DUMP_STATS_AT(name);
    return share;
}

template<typename Done>
void runUntil(Done done)
{
    QElapsedTimer limit;
    limit.start();
    while (!done() && limit.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
}

// Handles what is posted (hooks, repaints) until nothing more comes.
void drain()
{
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double mean(const std::vector<double> &values)
{
    double sum = 0;
    for (double v : values)
        sum += v;
    return sum / double(values.size());
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(2, atoi(argv[1])) : 60;
    const int presses = argc > 2 ? std::max(2, atoi(argv[2])) : 100;

    BenchWindow stage([](QSettings &settings) {
        settings.setValue(QStringLiteral("crashreporting"), false);
        settings.setValue(QStringLiteral("TimecodeAEnable"), true);
        settings.setValue(QStringLiteral("TimecodeAudioSource"), QStringLiteral("PC Clock"));
        settings.setValue(QStringLiteral("TimecodeBEnable"), false);
        settings.setValue(QStringLiteral("SlateText1"), QStringLiteral("Stage A - Day 3"));
        settings.setValue(QStringLiteral("SlateText2"), QStringLiteral("Director: R. Vale"));
        settings.setValue(QStringLiteral("SlateFont"), QStringLiteral("DejaVu Sans Mono"));
        settings.setValue(QStringLiteral("SlateFontStyle"), QStringLiteral("Bold"));
    });
    if (!stage.ok())
        return 1;
    MainWindow *window = stage.window();
    VeskPython *api = stage.api();
    TakeTable *table = window->takeTable();
    table->setQuestion([](QMessageBox::Icon, const QString &, const QString &, QMessageBox::StandardButtons,
                          QMessageBox::StandardButton) { return QMessageBox::Yes; });
    stage.host()->RunCommand(QStringLiteral("import vesk.devices\nvesk.devices.RESPONSE_DELAY_S = 0.02\n"
                                            "vesk.devices.simulated.add()\nvesk.devices.simulated.add()"));
    window->show();
    spin(1500);

    // The slate as the package shows it, then full screen on this display's screen.
    api->slateShow(QString());
    SlateWindow *slate = api->slateWindow();
    if (!slate) {
        std::fprintf(stderr, "no slate window\n");
        return 1;
    }
    const QRect screen = slate->screen()->geometry();
    // Full screen; on a smaller screen (the offscreen platform's) a 1920 x 1080 window instead.
    const auto showSlate = [slate] {
        slate->showFullScreen();
        if (slate->size() != QSize(1920, 1080)) {
            slate->showNormal();
            slate->setGeometry(0, 0, 1920, 1080);
        }
    };
    const auto hideSlate = [api] { api->slateHide(); };
    showSlate();
    spin(1500);
    std::printf("slate %dx%d on a %dx%d screen (%s), timecode %s\n", slate->width(), slate->height(),
                screen.width(), screen.height(), qPrintable(QGuiApplication::platformName()),
                qPrintable(slate->timecodeWidget()->timecode()));

    // 1. Idle.
    const int sliceMs = std::min(seconds, 10) * 1000 / 2;
    std::vector<double> shown, hidden;
    for (int done = 0; done < seconds * 1000; done += 2 * sliceMs) {
        showSlate();
        spin(300);
        shown.push_back(cpuShare(sliceMs, "idle shown"));
        hideSlate();
        spin(300);
        hidden.push_back(cpuShare(sliceMs, "idle hidden"));
    }
    const double idleShown = mean(shown), idleHidden = mean(hidden);
    std::vector<double> pairDifferences;
    for (size_t i = 0; i < shown.size(); ++i)
        pairDifferences.push_back(shown[i] - hidden[i]);
    std::printf("idle, main thread CPU as a share of one core, %zu slices of %d ms each, taking turns\n",
                shown.size(), sliceMs);
    std::printf("  slate shown full screen:  mean %6.3f %%  lowest %6.3f %%\n", 100.0 * idleShown,
                100.0 * *std::min_element(shown.begin(), shown.end()));
    std::printf("  slate hidden (baseline):  mean %6.3f %%  lowest %6.3f %%\n", 100.0 * idleHidden,
                100.0 * *std::min_element(hidden.begin(), hidden.end()));
    std::printf("  shown / baseline: %.2fx; the slate's own share %+.3f %% of one core (means), "
                "median of the pairs %+.3f %%, lowest slices %+.3f %%\n",
                idleShown / idleHidden, 100.0 * (idleShown - idleHidden), 100.0 * median(pairDifferences),
                100.0 * (*std::min_element(shown.begin(), shown.end()) - *std::min_element(hidden.begin(), hidden.end())));

    // 2. The record press.
    window->clockTimer()->stop();
    std::vector<double> pressShown, pressHidden;
    for (int i = 0; i < 2 * presses; ++i) {
        const bool withSlate = i % 2 == 0;
        if (withSlate)
            showSlate();
        else
            hideSlate();
        spin(TakeTable::kDebounceMs + 30);
        drain();
        CALLGRIND_TOGGLE_COLLECT;
        const double start = threadCpuSeconds();
        table->recordButtonPressed();
        runUntil([slate] { return slate->isRecording(); });
        drain();
        const double cpuMs = (threadCpuSeconds() - start) * 1e3;
        CALLGRIND_TOGGLE_COLLECT;
        CALLGRIND_DUMP_STATS_AT(withSlate ? "press shown" : "press hidden");
        (withSlate ? pressShown : pressHidden).push_back(cpuMs);
        spin(TakeTable::kDebounceMs + 30);
        table->recordButtonPressed();
        runUntil([slate] { return !slate->isRecording(); });
        drain();
    }
    std::printf("record press until the slate shows the take, main-thread CPU, %d presses each, taking turns\n",
                presses);
    const double fastestShown = *std::min_element(pressShown.begin(), pressShown.end());
    const double fastestHidden = *std::min_element(pressHidden.begin(), pressHidden.end());
    std::printf("  slate shown:          median %7.3f ms  mean %7.3f ms  fastest %7.3f ms\n", median(pressShown),
                mean(pressShown), fastestShown);
    std::printf("  slate hidden (base):  median %7.3f ms  mean %7.3f ms  fastest %7.3f ms\n", median(pressHidden),
                mean(pressHidden), fastestHidden);
    std::printf("  shown / baseline: median %.3fx  mean %.3fx  fastest %.3fx\n", median(pressShown) / median(pressHidden),
                mean(pressShown) / mean(pressHidden), fastestShown / fastestHidden);
    window->clockTimer()->start();
    return 0;
}
