// The window open and idle, listening to an LTC input and ticking every 33 ms: the main
// thread's CPU time as a fraction of one core over a measuring period (60 s unless given).
// Baseline, measured in the same run and the same way, in slices taking turns with it: the same
// window, the same input, with the 33 ms clock stopped (so the difference is what the tick costs).
// Then what one tick allocates and costs: heap allocations (malloc, calloc, realloc) and CPU time
// on the main thread over 1,000 ticks run directly, for the whole tick and for its parts.
//
// Run it through cmake/run-isolated.sh --pulseaudio, which provides the LTC input:
//   cmake/run-isolated.sh --pulseaudio -- build/bench/bench_idle_cpu [seconds]
#include "../../tests/audio/ltctestsignal.h"

#include "mainwindow.h"
#include "python_cmd.h"
#include "python_module.h"
#include "taketable.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

thread_local bool t_counting = false;
thread_local long t_allocations = 0;

double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Runs the event loop for a while, as the program's own loop does.
void spin(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// Main-thread CPU seconds per wall second while the event loop runs for `seconds`.
double cpuShare(int seconds)
{
    QElapsedTimer wall;
    const double cpuStart = threadCpuSeconds();
    wall.start();
    spin(seconds * 1000);
    return (threadCpuSeconds() - cpuStart) / (double(wall.nsecsElapsed()) / 1e9);
}

struct PerCall
{
    double allocations = 0;
    double microseconds = 0;
};

// Allocations and main-thread CPU time per call of `step`, over `repeats` calls.
template<typename Step>
PerCall perCall(int repeats, Step step)
{
    t_allocations = 0;
    t_counting = true;
    const double cpuStart = threadCpuSeconds();
    for (int i = 0; i < repeats; ++i)
        step();
    const double cpu = threadCpuSeconds() - cpuStart;
    t_counting = false;
    return {double(t_allocations) / repeats, cpu * 1e6 / repeats};
}

void printPerCall(const char *what, const PerCall &figures)
{
    std::printf("  %-34s %7.2f allocations  %8.2f us\n", what, figures.allocations, figures.microseconds);
}

} // namespace

// Every heap allocation of the process goes through these (Qt's containers and strings call
// malloc directly, C++ objects through operator new, which calls malloc): counted when made on
// the main thread while counting.
extern "C" {
void *__libc_malloc(std::size_t size);
void *__libc_calloc(std::size_t count, std::size_t size);
void *__libc_realloc(void *pointer, std::size_t size);

void *malloc(std::size_t size)
{
    if (t_counting)
        ++t_allocations;
    return __libc_malloc(size);
}

void *calloc(std::size_t count, std::size_t size)
{
    if (t_counting)
        ++t_allocations;
    return __libc_calloc(count, size);
}

void *realloc(void *pointer, std::size_t size)
{
    if (t_counting)
        ++t_allocations;
    return __libc_realloc(pointer, size);
}
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 60;
    const bool withInput = qEnvironmentVariableIsSet("VESK_LTC_FIFO");
    QTemporaryDir dir;
    QSettings settings(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    settings.setValue(QStringLiteral("crashreporting"), false);
    settings.setValue(QStringLiteral("AudioDeviceName"), QStringLiteral("LtcIn"));
    settings.setValue(QStringLiteral("AudioChannels"), 2);
    settings.setValue(QStringLiteral("AudioSampleRate"), ltctest::SampleRate);
    settings.setValue(QStringLiteral("AudioSampleSize"), 16);
    settings.setValue(QStringLiteral("TimecodeAEnable"), true);
    settings.setValue(QStringLiteral("TimecodeAudioSource"), QStringLiteral("Audio Channel 1"));
    // Timecode B off: the one LTC source of the measurement. A second source shown doubles
    // what the tick repaints.
    settings.setValue(QStringLiteral("TimecodeBEnable"), false);
    settings.setValue(QStringLiteral("ActionAudio"), true);

    auto *host = new VeskPythonModule();
    host->setApplicationDirectory(QStringLiteral(VESK_APP_DIR));
    auto *api = new VeskPython();
    auto *window = new MainWindow(&settings, host, api);
    window->show();

    // LTC for both measuring periods and the settling time.
    const int frames = 25 * (2 * seconds + 20);
    const ltctest::Ltc ltc = ltctest::makeLtc(25.0, 10, 0, 0, 0, frames);
    std::unique_ptr<ltctest::FifoFeeder> feeder;
    if (withInput) {
        feeder = std::make_unique<ltctest::FifoFeeder>(qEnvironmentVariable("VESK_LTC_FIFO"),
                                                       ltctest::interleave({&ltc.samples, &ltc.samples}),
                                                       ltctest::SampleRate * 2 * 2);
        feeder->start();
    }
    spin(10000);
    const TCValue a = window->takeTable()->currentTimecodeA();
    std::printf("timecode A after settling: %s at %.0f fps (%s)\n", qPrintable(a.str()), double(a.rate),
                withInput ? "LTC input" : "no input: run with --pulseaudio");

    // The two conditions take turns in 10 s slices, so that other load on the machine falls
    // on both alike.
    const int slice = std::min(seconds, 10);
    double ticking = 0, still = 0;
    for (int done = 0; done < seconds; done += slice) {
        ticking += cpuShare(slice);
        window->clockTimer()->stop();
        still += cpuShare(slice);
        window->clockTimer()->start();
    }
    const int slices = (seconds + slice - 1) / slice;
    ticking /= slices;
    still /= slices;
    std::printf("main thread CPU over %d s each, in %d s slices taking turns, as a share of one core\n", seconds,
                slice);
    std::printf("  ticking every 33 ms:  %6.3f %%\n", 100.0 * ticking);
    std::printf("  clock stopped:        %6.3f %%  (baseline)\n", 100.0 * still);
    std::printf("  ticking / baseline:   %6.2fx; the tick's own share %.3f %%\n", ticking / still,
                100.0 * (ticking - still));

    const int repeats = 1000;
    TakeTable *table = window->takeTable();
    const TCValue value = window->timecodeA();
    QString text;
    std::printf("per call, %d calls run directly (heap allocations on the main thread, CPU time)\n", repeats);
    printPerCall("whole tick", perCall(repeats, [window] { window->clockTimeEvent(); }));
    printPerCall("pushTimecodeA", perCall(repeats, [window] { window->pushTimecodeA(); }));
    printPerCall("pushTimecodeB", perCall(repeats, [window] { window->pushTimecodeB(); }));
    printPerCall("  take table setTimecodeA", perCall(repeats, [table, &value] { table->setTimecodeA(value); }));
    printPerCall("  take table setValidTimecodeA", perCall(repeats, [table] { table->setValidTimecodeA(true); }));
    printPerCall("  API object setTimecode", perCall(repeats, [api, &value] { api->setTimecode(value.str()); }));
    printPerCall("  TCValue::str", perCall(repeats, [&value, &text] { text = value.str(); }));

    feeder.reset();
    window->close();
    delete window;
    delete host;
    delete api;
    return 0;
}
