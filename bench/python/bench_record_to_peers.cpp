// Record pressed -> every peer has received its start.
//
// The program's path: the take panel's record button, the queued command hook, the `vesk`
// package, one device of each real kind (capture trigger over UDP XML, OSC, HyperDeck,
// OBS websocket), loopback, and the four peers in a process of their own (record_peers.py),
// which note the time each start arrives (CLOCK_MONOTONIC, shared by both processes). The
// latency of a press is the time until the last of the four has its start.
//
// Baseline, measured in the same run between the presses: one datagram from this process to the
// peers' process, time until it is received: what any start costs at the least on this machine
// (loopback and waking the other process), against which the device path is quoted.
//
//   bench_record_to_peers [presses, default 100]
#include "python_cmd.h"
#include "python_module.h"
#include "pythongil.h"
#include "pythonhooks.h"
#include "qtcasters.h"
#include "taketable.h"

#include <pybind11/pybind11.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

constexpr int kDebounceMs = TakeTable::kDebounceMs;
const QStringList kKinds = {"xml", "osc", "hyperdeck", "obs"};

qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

double percentile(QList<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const int index = std::min<int>(values.size() - 1, int(p / 100.0 * values.size()));
    return values.at(index);
}

// Lines from the peers' process, as they come.
class Peers
{
public:
    bool start(const QString &script)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("/usr/bin/python3"), {script});
        if (!m_process.waitForStarted(5000) || !m_process.waitForReadyRead(10000))
            return false;
        ports = QJsonDocument::fromJson(m_process.readLine()).object();
        return !ports.isEmpty();
    }
    void stop()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(2000))
            m_process.kill();
        m_process.waitForFinished(2000);
    }
    // The next line, waiting at most `timeoutMs` while the event loop turns.
    QByteArray next(int timeoutMs)
    {
        QElapsedTimer timer;
        timer.start();
        while (!m_process.canReadLine() && timer.elapsed() < timeoutMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            m_process.waitForReadyRead(1);
        }
        return m_process.canReadLine() ? m_process.readLine().trimmed() : QByteArray();
    }

    QJsonObject ports;

private:
    QProcess m_process;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int presses = argc > 1 ? QByteArray(argv[1]).toInt() : 100;
    qRegisterMetaType<Device>("Device");
    qRegisterMetaType<QList<Device>>("QList<Device>");

    Peers peers;
    if (!peers.start(QStringLiteral(VESK_SOURCE_DIR "/bench/python/record_peers.py"))) {
        std::fprintf(stderr, "the peers did not start\n");
        return 1;
    }

    // An application directory with the standard library, VeskApp.so and the package.
    QTemporaryDir dir;
    QDir root(dir.path());
    root.mkpath(QStringLiteral("userPython"));
    root.mkpath(QStringLiteral("python"));
    QFile::link(QStringLiteral(VESK_APP_DIR "/lib"), root.filePath(QStringLiteral("lib")));
    QFile::link(QStringLiteral(VESK_APP_DIR "/python/VeskApp.so"), root.filePath(QStringLiteral("python/VeskApp.so")));
    QFile::link(QStringLiteral(VESK_APP_DIR "/python/vesk"), root.filePath(QStringLiteral("python/vesk")));

    auto *host = new VeskPythonModule();
    host->setApplicationDirectory(dir.path());
    host->Init();
    auto *api = new VeskPython();
    QWidget window;
    api->setMainWindowValue(&window);
    if (host->error || !host->bindCmd(api)) {
        std::fprintf(stderr, "Python did not start: %s\n", qPrintable(host->errorText));
        return 1;
    }
    QObject::connect(api, &VeskPython::doWrite, [](const QString &text) {
        if (text.startsWith(QLatin1String("Traceback")) || text.contains(QLatin1String("Error")))
            std::fprintf(stderr, "%s", qPrintable(text));
    });
    host->RunCommand(PythonHooks::redirectOutput());
    const QJsonObject &p = peers.ports;
    host->RunCommand(QStringLiteral(
        "import vesk\nm = vesk._manager\n"
        "m.create('capture-xml', {'name': 'Capture', 'address': '127.0.0.1', 'port': %1, 'broadcast': False, 'listen_port': 0})\n"
        "m.create('osc', {'name': 'OSC', 'host': '127.0.0.1', 'port': %2, 'replies': True})\n"
        "m.create('hyperdeck', {'name': 'Deck', 'host': '127.0.0.1', 'port': %3})\n"
        "m.create('obs', {'name': 'OBS', 'host': '127.0.0.1', 'port': %4, 'password': 'pw'})\n")
                         .arg(p.value("xml").toInt())
                         .arg(p.value("osc").toInt())
                         .arg(p.value("hyperdeck").toInt())
                         .arg(p.value("obs").toInt()));

    TakeTable table(&window);
    table.setTakeNameFormat(QStringLiteral("{name}_{take%3}"));
    table.apiSetShot(QStringLiteral("bench"));
    auto runLater = [host](const QString &line) {
        QMetaObject::invokeMethod(host, [host, line] { host->RunCommand(line); }, Qt::QueuedConnection);
    };
    QObject::connect(&table, &TakeTable::sigRecording, [&] { runLater(PythonHooks::command("record", table.getTakeName())); });
    QObject::connect(&table, &TakeTable::stop, [&] { runLater(PythonHooks::command("stop", QString())); });
    QObject::connect(api, &VeskPython::doSetDevices, &table, &TakeTable::setDevices, Qt::QueuedConnection);
    QObject::connect(api, &VeskPython::doUpdateDevice, &table, &TakeTable::updateDevice, Qt::QueuedConnection);
    QTest::qWait(1500);  // every device connected

    QUdpSocket control;
    QList<double> pressMs, baselineMs;
    QMap<QString, QList<double>> perKindMs;
    int lost = 0;
    for (int press = 0; press < presses; ++press) {
        // Baseline: one datagram to the peers' process.
        const qint64 pingSent = monotonicNs();
        control.writeDatagram(QByteArray::number(press), QHostAddress::LocalHost, quint16(p.value("control").toInt()));
        for (QByteArray line = peers.next(2000); !line.isEmpty(); line = peers.next(2000)) {
            const QList<QByteArray> parts = line.split(' ');
            if (parts.value(0) == "ping" && parts.value(1).toInt() == press) {
                baselineMs << (parts.value(2).toLongLong() - pingSent) / 1e6;
                break;
            }
        }

        const QString take = table.getTakeName();
        const QByteArray takeJson = QJsonDocument(QJsonObject{{"t", take}}).toJson(QJsonDocument::Compact).mid(5).chopped(1);
        const qint64 pressed = monotonicNs();
        table.recordButtonPressed();
        QMap<QString, qint64> arrived;
        QElapsedTimer waited;
        waited.start();
        while (arrived.size() < kKinds.size() && waited.elapsed() < 5000) {
            const QByteArray line = peers.next(100);
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() >= 4 && parts.at(0) == "start" && line.contains(takeJson))
                arrived.insert(QString::fromLatin1(parts.at(1)), parts.last().toLongLong());
        }
        if (arrived.size() < kKinds.size()) {
            ++lost;
        } else {
            qint64 last = 0;
            for (auto it = arrived.cbegin(); it != arrived.cend(); ++it) {
                perKindMs[it.key()] << (it.value() - pressed) / 1e6;
                last = std::max(last, it.value());
            }
            pressMs << (last - pressed) / 1e6;
        }
        QTest::qWait(kDebounceMs + 20);
        table.recordButtonPressed();  // stop
        QTest::qWait(kDebounceMs + 20);
    }

    std::printf("record pressed -> every peer has its start, %lld presses (%d incomplete)\n",
                static_cast<long long>(pressMs.size()), lost);
    if (!pressMs.isEmpty() && !baselineMs.isEmpty()) {
        std::printf("  press, all four peers: p50 %.2f ms  p90 %.2f ms  p99 %.2f ms  max %.2f ms\n",
                    percentile(pressMs, 50), percentile(pressMs, 90), percentile(pressMs, 99), percentile(pressMs, 100));
        for (const QString &kind : kKinds) {
            std::printf("    %-10s p50 %.2f ms  p99 %.2f ms\n", qPrintable(kind), percentile(perKindMs.value(kind), 50),
                        percentile(perKindMs.value(kind), 99));
        }
        std::printf("  baseline, one datagram to the peers' process: p50 %.3f ms  p99 %.3f ms\n",
                    percentile(baselineMs, 50), percentile(baselineMs, 99));
        std::printf("  ratio press/baseline: p50 %.1f  p99 %.1f\n", percentile(pressMs, 50) / percentile(baselineMs, 50),
                    percentile(pressMs, 99) / percentile(baselineMs, 99));
    }

    host->RunCommand(PythonHooks::teardown());
    peers.stop();
    delete host;
    delete api;
    return lost == 0 ? 0 : 2;
}
