// The checks at Record in the window: an enabled device OFFLINE or short of media by its own
// report, and a data directory short of room (its free space steered by the test) warn and
// record, or refuse the take, as the setting says; each problem reaches the status line, the
// console and the take's info.
#include "windowharness.h"

#include "deviceList.h"
#include "prerollcheck.h"
#include "taketable.h"
#include "taketableform.h"
#include "taketreemodel.h"

#include <QStatusBar>
#include <QTest>

namespace {

// Binary gigabytes (1024³ bytes): the expected messages show sizes in these units, so 2 *
// kGigabyte prints as "2.00 GB".
constexpr qint64 kGigabyte = 1024LL * 1024 * 1024;

// Builds a device entry as the API would report it, with the status text reused as its info.
Device device(int id, const QString &name, const QString &status, bool enabled)
{
    Device d;
    d.deviceId = id;
    d.pluginId = -1;
    d.name = name;
    d.status = status;
    d.info = status;
    d.enabled = enabled;
    return d;
}

} // namespace

class MainWindowPrerollTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void problemsAtTheirBoundaries_data();
    void problemsAtTheirBoundaries();
    void recordWarnsOrRefuses_data();
    void recordWarnsOrRefuses();
};

// Each row gives one input and the exact problem list expected, in order, since QCOMPARE on a
// QStringList also checks the order.
void MainWindowPrerollTest::problemsAtTheirBoundaries_data()
{
    QTest::addColumn<qint64>("freeBytes");
    QTest::addColumn<qint64>("bytesPerSecond");
    QTest::addColumn<QString>("offline");
    // What one device says it has left (the other says nothing).
    QTest::addColumn<QString>("mediaOn");
    QTest::addColumn<qint64>("secondsLeft");
    QTest::addColumn<qint64>("bytesLeft");
    QTest::addColumn<QStringList>("problems");

    // 48 kHz, 8 channels, 32-bit: 1.5 MB/s, 30 min = 2.57 GB, more than the 2 GB floor.
    const qint64 wide = 48000LL * 8 * 4;
    const qint64 ten = 10 * kGigabyte;
    const QString deckOffline = QStringLiteral("Device Deck is OFFLINE");
    // 96000 B/s for 1800 s is 172,800,000 bytes, under the 2 GB floor, so the floor stays 2 GB and
    // exactly 2 GB free passes.
    QTest::newRow("2 GB free, small audio") << 2 * kGigabyte << qint64(96000) << "" << "" << -1LL << -1LL << QStringList();
    QTest::newRow("a byte under 2 GB") << 2 * kGigabyte - 1 << qint64(96000) << "" << "" << -1LL << -1LL
                                       << QStringList{"Data directory /data has 2.00 GB free, less than 2.00 GB (30 min of audio or 2 GB)"};
    // 1,536,000 B/s × 1800 s = 2,764,800,000 bytes, above 2 GB, so the audio's 30 minutes becomes
    // the floor and exactly that much fits.
    QTest::newRow("30 min of wide audio fit") << wide * 1800 << wide << "" << "" << -1LL << -1LL << QStringList();
    // Both sizes print as 2.57 GB at two decimals, although the free space is one byte short.
    QTest::newRow("a byte under 30 min of wide audio") << wide * 1800 - 1 << wide << "" << "" << -1LL << -1LL
                                                       << QStringList{"Data directory /data has 2.57 GB free, less than 2.57 GB (30 min of audio or 2 GB)"};
    // A free-space value of -1 means unknown and raises no problem.
    QTest::newRow("free space unknown") << qint64(-1) << wide << "" << "" << -1LL << -1LL << QStringList();
    QTest::newRow("an enabled device offline") << ten << wide << "Deck" << "" << -1LL << -1LL << QStringList{deckOffline};
    // Spare is the disabled device, so its OFFLINE is ignored.
    QTest::newRow("a disabled device offline") << ten << wide << "Spare" << "" << -1LL << -1LL << QStringList();
    // Device problems come before the data-directory problem in the list.
    QTest::newRow("both") << kGigabyte << wide << "Deck" << "" << -1LL << -1LL
                          << QStringList{deckOffline, "Data directory /data has 1.00 GB free, less than 2.57 GB (30 min of audio or 2 GB)"};
    QTest::newRow("30 min of recording left on the deck") << ten << wide << "" << "Deck" << 1800LL << -1LL << QStringList();
    // 1799 s is shown as 29 min, so minutes are rounded down.
    QTest::newRow("a second under 30 min on the deck") << ten << wide << "" << "Deck" << 1799LL << -1LL
                                                       << QStringList{"Device Deck has 29 min of recording left, less than 30 min"};
    QTest::newRow("no media in the deck") << ten << wide << "" << "Deck" << 0LL << -1LL
                                          << QStringList{"Device Deck has 0 min of recording left, less than 30 min"};
    // The device's space floor stays at 2 GB even with wide audio, unlike the data directory's
    // floor of 2.57 GB.
    QTest::newRow("2 GB free on the deck") << ten << wide << "" << "Deck" << -1LL << 2 * kGigabyte << QStringList();
    QTest::newRow("a byte under 2 GB on the deck") << ten << wide << "" << "Deck" << -1LL << 2 * kGigabyte - 1
                                                   << QStringList{"Device Deck has 2.00 GB free, less than 2.00 GB"};
    // When a device is short of both, time is listed before space.
    QTest::newRow("short of time and space") << ten << wide << "" << "Deck" << 60LL << kGigabyte
                                             << QStringList{"Device Deck has 1 min of recording left, less than 30 min",
                                                            "Device Deck has 1.00 GB free, less than 2.00 GB"};
    // A disabled device's zero media raises nothing.
    QTest::newRow("a disabled device short of media") << ten << wide << "" << "Spare" << 0LL << 0LL << QStringList();
    // What an OFFLINE device said last is old: being away is the one problem.
    QTest::newRow("an offline deck that had no media") << ten << wide << "Deck" << "Deck" << 0LL << 0LL
                                                       << QStringList{deckOffline};
}

// Calls PrerollCheck::problems directly, without a window. Deck is enabled and Spare is disabled,
// and the offline and mediaOn columns pick which one gets each state.
void MainWindowPrerollTest::problemsAtTheirBoundaries()
{
    QFETCH(qint64, freeBytes);
    QFETCH(qint64, bytesPerSecond);
    QFETCH(QString, offline);
    QFETCH(QString, mediaOn);
    QFETCH(qint64, secondsLeft);
    QFETCH(qint64, bytesLeft);
    QFETCH(QStringList, problems);
    PrerollCheck::Input input;
    input.dataDirectory = QStringLiteral("/data");
    input.freeBytes = freeBytes;
    input.audioBytesPerSecond = bytesPerSecond;
    for (const auto &[name, enabled] : {std::pair{QStringLiteral("Deck"), true}, std::pair{QStringLiteral("Spare"), false}}) {
        // A device named in the offline column gets OFFLINE; every other device gets ONLINE.
        PrerollCheck::DeviceState state{name, offline == name ? "OFFLINE" : "ONLINE", enabled};
        // Only the device named in mediaOn reports remaining time and space. A -1 in one of these,
        // as in the "2 GB free on the deck" row, raises no problem.
        if (mediaOn == name) {
            state.remainingSeconds = secondsLeft;
            state.remainingBytes = bytesLeft;
        }
        input.devices.append(state);
    }
    QCOMPARE(PrerollCheck::problems(input), problems);
}

// The problem column is a substring expected in both the status line and the console. An empty
// value means Record must go ahead with no note on the take.
void MainWindowPrerollTest::recordWarnsOrRefuses_data()
{
    QTest::addColumn<bool>("refuse");
    QTest::addColumn<bool>("deckOffline");
    QTest::addColumn<qint64>("freeBytes");
    QTest::addColumn<qint64>("deckSecondsLeft");
    QTest::addColumn<int>("deviceMinutes");
    QTest::addColumn<QString>("problem");

    const qint64 ten = 10 * kGigabyte;
    QTest::newRow("all well") << true << false << ten << -1LL << 30 << "";
    QTest::newRow("offline, warn") << false << true << ten << -1LL << 30 << "Device Deck is OFFLINE";
    QTest::newRow("offline, refuse") << true << true << ten << -1LL << 30 << "Device Deck is OFFLINE";
    // 5 MiB free prints as 0.00 GB, so only that part of the message is matched.
    QTest::newRow("small disk, warn") << false << false << qint64(5 * 1024 * 1024) << -1LL << 30 << "has 0.00 GB free";
    QTest::newRow("small disk, refuse") << true << false << qint64(5 * 1024 * 1024) << -1LL << 30 << "has 0.00 GB free";
    const QString deckShort = QStringLiteral("Device Deck has 10 min of recording left, less than 30 min");
    QTest::newRow("deck short of time, warn") << false << false << ten << 600LL << 30 << deckShort;
    QTest::newRow("deck short of time, refuse") << true << false << ten << 600LL << 30 << deckShort;
    // With PrerollDeviceMinutes at 10, the deck's 600 s meets the limit, so even with refuse on
    // the take records.
    QTest::newRow("deck time enough for a lower limit") << true << false << ten << 600LL << 10 << "";
}

void MainWindowPrerollTest::recordWarnsOrRefuses()
{
    QFETCH(bool, refuse);
    QFETCH(bool, deckOffline);
    QFETCH(qint64, freeBytes);
    QFETCH(qint64, deckSecondsLeft);
    QFETCH(int, deviceMinutes);
    QFETCH(QString, problem);

    QTemporaryDir dir;
    const QString data = dir.filePath(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(data));
    // The settings are written before the window is built from them.
    WindowHarness harness(dir.filePath(QStringLiteral("settings.ini")), [&](QSettings &settings) {
        settings.setValue(SettingsKeys::DataDir.name, data);
        settings.setValue(SettingsKeys::PrerollRefuse.name, refuse);
        settings.setValue(SettingsKeys::PrerollDeviceMinutes.name, deviceMinutes);
    });
    MainWindow *window = harness.window();
    QString askedFor;
    // Replaces the free-space query so the test controls its answer and records the path the check
    // asks about.
    window->setFreeSpaceFunction([&](const QString &path) {
        askedFor = path;
        return freeBytes;
    });
    TakeTable *table = window->takeTable();
    Device deck = device(1, QStringLiteral("Deck"), deckOffline ? "OFFLINE" : "ONLINE", true);
    harness.api()->setDevices({deck, device(2, QStringLiteral("Spare"), QStringLiteral("OFFLINE"), false)});
    // Waits for both rows before the update, so the update has a deck row to change.
    QTRY_COMPARE(table->form()->devices->rowCount(), 2);
    // The deck's own report of what it has left comes with a state update, as the package sends it.
    deck.remainingSeconds = deckSecondsLeft;
    harness.api()->updateDevice(deck);
    // The remaining time reaches the list through a state update. Waiting for it here ensures the
    // check at Record sees it.
    QTRY_COMPARE(table->form()->devices->item(0, 1)->data(DeviceList::kRemainingSecondsRole).toLongLong(), deckSecondsLeft);
    // The count before Record shows whether a take was added.
    const int takesBefore = table->takeModel()->rowCount();

    // The check runs within the click: askedFor and the status line are read at once, with no
    // wait.
    table->form()->pushButtonRecord->click();
    QCOMPARE(askedFor, data);
    const QString status = window->statusBar()->currentMessage();
    const QString console = harness.consoleText();
    // Clean case: recording started, the take has no "At Record" note, and nothing was refused.
    if (problem.isEmpty()) {
        QVERIFY(table->isRecording());
        QVERIFY2(!table->takeModel()->takes().last().info.contains(QLatin1String("At Record")),
                 qPrintable(table->takeModel()->takes().last().info));
        QVERIFY(!console.contains(QLatin1String("Record refused")));
        return;
    }
    QVERIFY2(status.contains(problem), qPrintable(status));
    QVERIFY2(console.contains(problem), qPrintable(console));
    // The disabled device's OFFLINE is no problem.
    QVERIFY(!console.contains(QLatin1String("Spare")));
    // Refusal leaves recording off, adds no take, and prefixes the status line with "Record
    // refused".
    if (refuse) {
        QVERIFY(!table->isRecording());
        QCOMPARE(table->takeModel()->rowCount(), takesBefore);
        QVERIFY(status.startsWith(QLatin1String("Record refused")));
    } else {
        QVERIFY(table->isRecording());
        QCOMPARE(table->takeModel()->rowCount(), takesBefore + 1);
        const QString info = table->takeModel()->takes().last().info;
        QVERIFY2(info.startsWith(QLatin1String("At Record: ")) && info.contains(problem), qPrintable(info));
    }
}

QTEST_MAIN(MainWindowPrerollTest)
#include "tst_mainwindow_preroll.moc"
