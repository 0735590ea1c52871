// The remote control's costs in the whole window with the real package and two simulated
// devices, each against a baseline measured in the same run:
//  1. POST /api/v1/record -> the package's command hook runs with "record" (read from the
//     monotonic clock inside Python), over 200 takes; baseline: the record button's own path to
//     the same hook, alternating with it.
//  2. A take added (the take log announces its new row) -> received by each of 100 logged-in
//     event-stream clients (in this process: their reading counts against the figure); shown
//     beside it: the record press -> the take added, the window's own work before it.
//  3. Idle CPU of the process with the server on and 10 idle logged-in clients, against the
//     server off, alternating (2 x 10 s each by default).
//
// Run it through cmake/run-isolated.sh (a private home and the offscreen platform):
//   cmake/run-isolated.sh -- build/bench/bench_remote [takes] [idle seconds]
#include "../mainwindow/benchwindow.h"

#include "eventstream.h"
#include "remotecontrol.h"
#include "remoteserver.h"
#include "secretstore.h"
#include "settingskeys.h"
#include "taketable.h"
#include "taketableform.h"
#include "taketreemodel.h"

#include <QApplication>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace {

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

struct Figures
{
    double p50 = 0, p99 = 0, max = 0;
};

Figures figures(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    const auto at = [&ms](double q) { return ms[std::min(ms.size() - 1, std::size_t(q * double(ms.size())))]; };
    return {at(0.50), at(0.99), ms.back()};
}

// Real event loops: processEvents() with a time limit never sleeps (its WaitForMoreEvents has no
// effect), which would spin the process at a whole core and drown the idle figures.
template<typename Done>
void runUntil(Done done)
{
    if (done())
        return;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(1);
    loop.exec();
}

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void line(const char *what, const Figures &f)
{
    std::printf("  %-34s p50 %7.3f ms  p99 %7.3f ms  max %7.3f ms\n", what, f.p50, f.p99, f.max);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int takes = argc > 1 ? std::max(1, atoi(argv[1])) : 200;
    const int idleSeconds = argc > 2 ? std::max(1, atoi(argv[2])) : 10;
    BenchWindow stage([](QSettings &settings) {
        settings.setValue(SettingsKeys::TimecodeAEnable.name, true);
        settings.setValue(SettingsKeys::TimecodeAudioSource.name, QStringLiteral("PC Clock"));
        settings.setValue(SettingsKeys::RemoteEnabled.name, true);
        settings.setValue(SettingsKeys::RemotePort.name, 0);
    });
    if (!stage.ok())
        return 1;
    MainWindow *window = stage.window();
    VeskPython *api = stage.api();
    TakeTable *table = window->takeTable();
    qint64 fakeMs = 0;
    table->setClock([&fakeMs] { return fakeMs += 1000; });
    table->setQuestion([](QMessageBox::Icon, const QString &, const QString &, QMessageBox::StandardButtons,
                          QMessageBox::StandardButton) { return QMessageBox::Yes; });
    stage.host()->RunCommand(QStringLiteral("import time, vesk, vesk.devices\n"
                                            "from VeskApp import cmd\n"
                                            "vesk.devices.RESPONSE_DELAY_S = 0.02\n"
                                            "_original = vesk.command\n"
                                            "def _timed(name, argument):\n"
                                            "    if name == 'record':\n"
                                            "        cmd.setMetaValue('arrived', str(time.monotonic_ns()))\n"
                                            "    _original(name, argument)\n"
                                            "vesk.command = _timed\n"
                                            "vesk.devices.simulated.add()\nvesk.devices.simulated.add()\n"));
    runUntil([&] { return window->remoteControl()->server() != nullptr; });
    runFor(500);
    const quint16 port = window->remoteControl()->server()->port();
    const QByteArray token = window->secrets()->value(SecretStore::RemoteToken).toUtf8();

    const auto arrived = [api] { return api->getMetaValues().value(QStringLiteral("arrived")); };
    const auto forgetArrived = [api] {
        QMap<QString, QString> values = api->getMetaValues();
        values.remove(QStringLiteral("arrived"));
        api->setMetaValues(values);
    };
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    client.waitForConnected(2000);
    const auto post = [&](const QByteArray &path) {
        client.readAll();
        client.write("POST /api/v1/" + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token
                     + "\r\nContent-Length: 0\r\n\r\n");
        client.flush();
    };

    // 1. Record through the API against the button.
    std::vector<double> viaApi, viaButton;
    for (int i = 0; i < takes; ++i) {
        for (const bool remote : {true, false}) {
            forgetArrived();
            const qint64 sent = nowNs();
            if (remote)
                post("record");
            else
                table->recordButtonPressed();
            runUntil([&] { return !arrived().isEmpty(); });
            (remote ? viaApi : viaButton).push_back((arrived().toLongLong() - sent) / 1e6);
            runFor(25);
            if (remote)
                post("stop");
            else
                table->recordButtonPressed();
            runUntil([&] { return !table->isRecording(); });
            runFor(25);
        }
    }
    std::fflush(stdout);
    std::printf("1. record -> the package's record hook, %d takes each, two simulated devices\n", takes);
    const Figures a = figures(viaApi), b = figures(viaButton);
    line("POST /api/v1/record:", a);
    line("baseline, record button:", b);
    std::printf("  API / button: p50 %.2fx  p99 %.2fx; API p99 against one 33 ms tick: %.1f %%\n", a.p50 / b.p50,
                a.p99 / b.p99, 100.0 * a.p99 / MainWindow::kClockIntervalMs);
    std::fflush(stdout);

    // 2. A take added -> 100 stream clients.
    constexpr int kClients = 100;
    std::vector<std::unique_ptr<QWebSocket>> sockets;
    qint64 pressNs = 0;
    qint64 addedNs = 0; // when the take log announced the new take
    std::vector<double> received, announced;
    for (int i = 0; i < kClients; ++i) {
        auto socket = std::make_unique<QWebSocket>();
        QObject::connect(socket.get(), &QWebSocket::textMessageReceived, [&](const QString &text) {
            if (text.contains(QLatin1String("\"event\":\"takeAdded\"")))
                received.push_back((nowNs() - addedNs) / 1e6);
        });
        QNetworkRequest request(QUrl(QStringLiteral("ws://127.0.0.1:%1/api/v1/events").arg(port)));
        request.setRawHeader("Authorization", "Bearer " + token);
        socket->open(request);
        sockets.push_back(std::move(socket));
        // From one address the rate limit allows 50 new connections a second (bursts of 100).
        if (i % 10 == 9)
            runFor(250);
    }
    runUntil([&] { return window->remoteControl()->server()->events()->loggedInCount() == kClients; });
    // The clock of each client starts when the take is added to the log; the press before it
    // (the baseline line) is the window's own work.
    QObject::connect(table->takeModel(), &QAbstractItemModel::rowsInserted, [&] {
        addedNs = nowNs();
        announced.push_back((addedNs - pressNs) / 1e6);
    });
    const int rounds = 50;
    for (int i = 0; i < rounds; ++i) {
        const std::size_t before = received.size();
        pressNs = nowNs();
        addedNs = pressNs;
        table->recordButtonPressed();
        runUntil([&] { return received.size() == before + kClients; });
        table->recordButtonPressed();
        runUntil([&] { return !table->isRecording(); });
        runFor(20);
    }
    std::printf("2. take added (record button) -> received by each of %d stream clients, %d takes\n", kClients, rounds);
    const Figures r = figures(received), n = figures(announced);
    line("each client received:", r);
    line("baseline, press -> take added:", n);
    std::printf("  client p99 against 50 ms: %.1f %%\n", 100.0 * r.p99 / 50.0);
    sockets.clear();
    runFor(200);

    // 3. Idle CPU: server off against on with 10 idle clients.
    // As the settings dialog stores the switch (QSettings objects on one file share it within
    // the process), then applies it.
    const auto setEnabled = [&](bool on) {
        QSettings store(stage.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        store.setValue(SettingsKeys::RemoteEnabled.name, on);
        window->remoteControl()->apply();
    };
    double offTotal = 0, onTotal = 0;
    for (int round = 0; round < 2; ++round) {
        setEnabled(false);
        if (window->remoteControl()->server()) {
            std::fprintf(stderr, "the server did not stop\n");
            return 1;
        }
        runFor(500);
        double start = cpuSeconds();
        runFor(idleSeconds * 1000);
        offTotal += cpuSeconds() - start;

        setEnabled(true);
        runUntil([&] { return window->remoteControl()->server() != nullptr; });
        const quint16 idlePort = window->remoteControl()->server()->port();
        std::vector<std::unique_ptr<QWebSocket>> idle;
        for (int i = 0; i < 10; ++i) {
            auto socket = std::make_unique<QWebSocket>();
            QNetworkRequest request(QUrl(QStringLiteral("ws://127.0.0.1:%1/api/v1/events").arg(idlePort)));
            request.setRawHeader("Authorization", "Bearer " + token);
            socket->open(request);
            idle.push_back(std::move(socket));
        }
        runUntil([&] { return window->remoteControl()->server()->events()->loggedInCount() == 10; });
        runFor(500);
        start = cpuSeconds();
        runFor(idleSeconds * 1000);
        onTotal += cpuSeconds() - start;
    }
    const double seconds = 2.0 * idleSeconds;
    std::printf("3. idle CPU of the process (window, package, 2 simulated devices), 2 x %d s each\n", idleSeconds);
    std::printf("  server off:                  %.3f %% of one core\n", 100.0 * offTotal / seconds);
    std::printf("  server on, 10 idle clients:  %.3f %% of one core (clients in this process included)\n",
                100.0 * onTotal / seconds);
    std::printf("  difference: %+.3f %% of one core; on / off: %.2fx\n", 100.0 * (onTotal - offTotal) / seconds,
                onTotal / offTotal);
    return 0;
}
