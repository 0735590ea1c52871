// Record pressed -> "record" delivered, over 200 presses (each take stopped again before the
// next), with two of the package's simulated devices answering:
//  - to a native device: the time until its command operation is called with "record";
//  - to the package's command hook: the time until vesk.command runs with "record", read from
//    the monotonic clock inside Python.
// Baseline, measured in the same run the same way: one bare transport command (sendCommand with
// a short value) until the hook runs, i.e. the cost of the queue to the interpreter alone.
//
// Run it through cmake/run-isolated.sh (a private home and the offscreen platform):
//   cmake/run-isolated.sh -- build/bench/bench_record_latency [presses]
#include "benchwindow.h"
#include "loadPlugins.h"
#include "mainwindow.h"
#include "python_cmd.h"
#include "python_module.h"
#include "deviceList.h"
#include "taketable.h"
#include "taketableform.h"

#include <QApplication>
#include <QMessageBox>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Notes when it is told to record.
class TimedDevice : public PluginDevice
{
public:
    static inline std::atomic<qint64> recordedAtNs{0};
    static PluginDevice *create() { return new TimedDevice; }
    bool configure(const char *) override { return true; }
    void teardown() override {}
    void command(const char *name, const char *) override
    {
        if (qstrcmp(name, "record") == 0)
            recordedAtNs = nowNs();
    }
    void setEnabled(bool) override {}
    bool isEnabled() override { return true; }
    const char *info() override { return ""; }
    const char *status() override { return "ONLINE"; }
    const char *deviceCommand(const char *) override { return nullptr; }
};

struct Figures
{
    double p50 = 0, p90 = 0, p99 = 0, max = 0;
};

Figures figures(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    const auto at = [&ms](double q) { return ms[std::min(ms.size() - 1, std::size_t(q * double(ms.size())))]; };
    return {at(0.50), at(0.90), at(0.99), ms.back()};
}

// Runs the event loop until `done` holds, as the program's own loop would.
template<typename Done>
void runUntil(Done done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int presses = argc > 1 ? std::max(1, atoi(argv[1])) : 200;
    BenchWindow stage;
    if (!stage.ok())
        return 1;
    MainWindow *window = stage.window();
    VeskPythonModule *host = stage.host();
    VeskPython *api = stage.api();
    TakeTable *table = window->takeTable();
    qint64 fakeMs = 0;
    table->setClock([&fakeMs] { return fakeMs += 1000; });
    table->setQuestion([](QMessageBox::Icon, const QString &, const QString &, QMessageBox::StandardButtons,
                          QMessageBox::StandardButton) { return QMessageBox::Yes; });
    window->plugins()->addPlugin({nullptr, &TimedDevice::create, "timed"});
    window->plugins()->createDevice("timed");

    host->RunCommand(QStringLiteral("import time, vesk, vesk.devices\n"
                                    "from VeskApp import cmd\n"
                                    "vesk.devices.RESPONSE_DELAY_S = 0.02\n"
                                    "_original = vesk.command\n"
                                    "def _timed(name, argument):\n"
                                    "    if name in ('record', 'baseline'):\n"
                                    "        cmd.setMetaValue('arrived', str(time.monotonic_ns()))\n"
                                    "    _original(name, argument)\n"
                                    "vesk.command = _timed\n"));
    // Two simulated devices (the Add Device button would ask for the kind in a form).
    host->RunCommand(QStringLiteral("import vesk.devices\nvesk.devices.simulated.add()\nvesk.devices.simulated.add()"));
    bool confirmed = false;
    QObject::connect(table, &TakeTable::recordingOk, [&confirmed] { confirmed = true; });
    // Let the start-up hook and the devices settle.
    QElapsedTimer settle;
    settle.start();
    runUntil([&] { return settle.elapsed() > 500; });

    const int deviceRows = table->form()->devices->rowCount();
    if (deviceRows != 2) {
        std::fprintf(stderr, "expected two simulated devices in the list, found %d\n", deviceRows);
        return 1;
    }

    // The package notes "arrived" in the metadata, maybe from a thread of its own: through the
    // object's locked accessors.
    const auto arrived = [api] { return api->getMetaValues().value(QStringLiteral("arrived")); };
    const auto forgetArrived = [api] {
        QMap<QString, QString> values = api->getMetaValues();
        values.remove(QStringLiteral("arrived"));
        api->setMetaValues(values);
    };
    std::vector<double> native, python, baseline;
    for (int i = 0; i < presses; ++i) {
        forgetArrived();
        confirmed = false;
        const qint64 pressed = nowNs();
        table->recordButtonPressed();
        native.push_back((TimedDevice::recordedAtNs - pressed) / 1e6);
        runUntil([&] { return !arrived().isEmpty(); });
        python.push_back((arrived().toLongLong() - pressed) / 1e6);
        // The devices confirm, then the take is stopped and they report back.
        runUntil([&] { return confirmed; });
        table->recordButtonPressed();
        QElapsedTimer after;
        after.start();
        runUntil([&] { return after.elapsed() > 40; });

        forgetArrived();
        const qint64 sent = nowNs();
        window->sendCommand(QStringLiteral("baseline"), QStringLiteral("x"));
        runUntil([&] { return !arrived().isEmpty(); });
        baseline.push_back((arrived().toLongLong() - sent) / 1e6);
    }

    const Figures n = figures(native), p = figures(python), b = figures(baseline);
    std::printf("record pressed -> delivered, %d presses, two simulated devices answering\n", presses);
    const auto line = [](const char *what, const Figures &f) {
        std::printf("  %-19s p50 %7.3f ms  p90 %7.3f ms  p99 %7.3f ms  max %7.3f ms\n", what, f.p50, f.p90, f.p99,
                    f.max);
    };
    line("native device:", n);
    line("package hook:", p);
    line("baseline (1 hook):", b);
    std::printf("  package hook / baseline: p50 %.2fx  p99 %.2fx\n", p.p50 / b.p50, p.p99 / b.p99);
    std::printf("  package hook p99 against one 33 ms tick: %.1f %%\n", 100.0 * p.p99 / MainWindow::kClockIntervalMs);
    return 0;
}
