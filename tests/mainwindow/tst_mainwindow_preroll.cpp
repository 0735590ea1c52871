// The checks at Record in the window: an enabled device OFFLINE and a data directory short of
// room (its free space steered by the test) warn and record, or refuse the take, as the setting
// says; each problem reaches the status line, the console and the take's info.
#include "windowharness.h"

#include "deviceList.h"
#include "prerollcheck.h"
#include "taketable.h"
#include "taketableform.h"
#include "taketreemodel.h"

#include <QStatusBar>
#include <QTest>

namespace {

constexpr qint64 kGigabyte = 1024LL * 1024 * 1024;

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

void MainWindowPrerollTest::problemsAtTheirBoundaries_data()
{
    QTest::addColumn<qint64>("freeBytes");
    QTest::addColumn<qint64>("bytesPerSecond");
    QTest::addColumn<QString>("offline");
    QTest::addColumn<int>("problems");

    // 48 kHz, 8 channels, 32-bit: 1.5 MB/s, 30 min = 2.57 GB, more than the 2 GB floor.
    const qint64 wide = 48000LL * 8 * 4;
    QTest::newRow("2 GB free, small audio") << 2 * kGigabyte << qint64(96000) << "" << 0;
    QTest::newRow("a byte under 2 GB") << 2 * kGigabyte - 1 << qint64(96000) << "" << 1;
    QTest::newRow("30 min of wide audio fit") << wide * 1800 << wide << "" << 0;
    QTest::newRow("a byte under 30 min of wide audio") << wide * 1800 - 1 << wide << "" << 1;
    QTest::newRow("free space unknown") << qint64(-1) << wide << "" << 0;
    QTest::newRow("an enabled device offline") << 10 * kGigabyte << wide << "Deck" << 1;
    QTest::newRow("a disabled device offline") << 10 * kGigabyte << wide << "Spare" << 0;
    QTest::newRow("both") << kGigabyte << wide << "Deck" << 2;
}

void MainWindowPrerollTest::problemsAtTheirBoundaries()
{
    QFETCH(qint64, freeBytes);
    QFETCH(qint64, bytesPerSecond);
    QFETCH(QString, offline);
    QFETCH(int, problems);
    PrerollCheck::Input input;
    input.dataDirectory = QStringLiteral("/data");
    input.freeBytes = freeBytes;
    input.audioBytesPerSecond = bytesPerSecond;
    input.devices = {{QStringLiteral("Deck"), offline == QLatin1String("Deck") ? "OFFLINE" : "ONLINE", true},
                     {QStringLiteral("Spare"), offline == QLatin1String("Spare") ? "OFFLINE" : "ONLINE", false}};
    const QStringList found = PrerollCheck::problems(input);
    QCOMPARE(found.size(), problems);
    if (!offline.isEmpty() && problems > 0)
        QCOMPARE(found.first(), QStringLiteral("Device Deck is OFFLINE"));
}

void MainWindowPrerollTest::recordWarnsOrRefuses_data()
{
    QTest::addColumn<bool>("refuse");
    QTest::addColumn<bool>("deckOffline");
    QTest::addColumn<qint64>("freeBytes");
    QTest::addColumn<QString>("problem");

    QTest::newRow("all well") << true << false << 10 * kGigabyte << "";
    QTest::newRow("offline, warn") << false << true << 10 * kGigabyte << "Device Deck is OFFLINE";
    QTest::newRow("offline, refuse") << true << true << 10 * kGigabyte << "Device Deck is OFFLINE";
    QTest::newRow("small disk, warn") << false << false << qint64(5 * 1024 * 1024) << "has 0.00 GB free";
    QTest::newRow("small disk, refuse") << true << false << qint64(5 * 1024 * 1024) << "has 0.00 GB free";
}

void MainWindowPrerollTest::recordWarnsOrRefuses()
{
    QFETCH(bool, refuse);
    QFETCH(bool, deckOffline);
    QFETCH(qint64, freeBytes);
    QFETCH(QString, problem);

    QTemporaryDir dir;
    const QString data = dir.filePath(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(data));
    WindowHarness harness(dir.filePath(QStringLiteral("settings.ini")), [&](QSettings &settings) {
        settings.setValue(SettingsKeys::DataDir.name, data);
        settings.setValue(SettingsKeys::PrerollRefuse.name, refuse);
    });
    MainWindow *window = harness.window();
    QString askedFor;
    window->setFreeSpaceFunction([&](const QString &path) {
        askedFor = path;
        return freeBytes;
    });
    TakeTable *table = window->takeTable();
    harness.api()->setDevices({device(1, QStringLiteral("Deck"), deckOffline ? "OFFLINE" : "ONLINE", true),
                               device(2, QStringLiteral("Spare"), QStringLiteral("OFFLINE"), false)});
    QTRY_COMPARE(table->form()->devices->rowCount(), 2);
    const int takesBefore = table->takeModel()->rowCount();

    table->form()->pushButtonRecord->click();
    QCOMPARE(askedFor, data);
    const QString status = window->statusBar()->currentMessage();
    const QString console = harness.consoleText();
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
