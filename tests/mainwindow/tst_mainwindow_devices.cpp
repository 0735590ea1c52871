// The whole window driving one device of every kind the package offers (capture trigger over
// UDP XML, OSC, HyperDeck, OBS websocket) and a simulated one: one press of Record reaches every
// peer with the take's name, the take is confirmed once, and Stop reaches every peer. The peers
// are the device tests' own (tests/python/devices/peers.py), on 127.0.0.1, in Python threads of
// the window's interpreter. One interpreter per process: one window.
#include "../scripting/pythonrun.h"
#include "../scripting/pythontestenv.h"
#include "windowharness.h"

#include "deviceList.h"
#include "devicerecord.h"
#include "workingfile.h"
#include "wrapcheckdialog.h"
#include "taketreemodel.h"
#include "taketable.h"
#include "taketableform.h"

#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

namespace {

constexpr int kDeviceTimeoutMs = 15000;

} // namespace

class MainWindowDevicesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void oneRecordPressReachesEveryKindOfDevice();

private:
    QString run(const QString &code) { return runPythonForResult(m_harness->host(), code); }
    QStringList deviceStates() const;
    int commandCount(const QString &line) const { return int(m_output.count(line)); }

    PythonTestEnvironment m_env;
    QTemporaryDir m_dir;
    std::unique_ptr<WindowHarness> m_harness;
    QString m_output;
    QString m_skip;
    // Every report of every device, in order: name, state, info.
    QList<QStringList> m_reports;
};

QStringList MainWindowDevicesTest::deviceStates() const
{
    QStringList states;
    const DeviceList *devices = m_harness->window()->takeTable()->form()->devices;
    for (int row = 0; row < devices->rowCount(); ++row)
        states << devices->item(row, 1)->data(DeviceList::kStateRole).toString();
    return states;
}

void MainWindowDevicesTest::initTestCase()
{
    QVERIFY(m_env.isValid());
    QVERIFY(QFile::link(QStringLiteral(VESK_APP_DIR "/python/vesk"), m_env.path() + QStringLiteral("/python/vesk")));
    m_harness = std::make_unique<WindowHarness>(m_dir.filePath(QStringLiteral("settings.ini")),
                                                WindowHarness::Prepare(), m_env.path());
    QVERIFY2(m_harness->boxes().isEmpty(), qPrintable(m_harness->boxes().join(QLatin1Char('\n'))));
    connect(m_harness->api(), &VeskPython::doWrite, this, [this](const QString &text) { m_output += text; });
    connect(m_harness->api(), &VeskPython::doUpdateDevice, this,
            [this](const Device &device) { m_reports << QStringList{device.name, device.status, device.info}; });
    m_harness->window()->takeTable()->setQuestion(
        [](QMessageBox::Icon, const QString &, const QString &, QMessageBox::StandardButtons,
           QMessageBox::StandardButton) { return QMessageBox::Yes; });

    const QString imported = run(QStringLiteral("import sys\nsys.path.insert(0, %1)\n"
                                                "import peers, devicetest, vesk\n"
                                                "devicetest.require('liblo', 'websockets')\n"
                                                "saved = devicetest.short_timeouts()\n"
                                                "running = []\nresult = 'ok'")
                                     .arg(PythonHooks::literal(QStringLiteral(VESK_SOURCE_DIR "/tests/python/devices"))));
    if (imported.startsWith(QLatin1String("EXC SkipTest: "))) {
        m_skip = imported.mid(14);
        return;
    }
    QCOMPARE(imported, QStringLiteral("ok"));
}

void MainWindowDevicesTest::cleanupTestCase()
{
    if (m_harness)
        run(QStringLiteral("for p in running:\n    p.close()"));
    // Start-up's order: the window (whose close tears the package's devices down), the host,
    // the API object.
    m_harness.reset();
}

void MainWindowDevicesTest::oneRecordPressReachesEveryKindOfDevice()
{
    if (!m_skip.isEmpty())
        QSKIP(qPrintable(m_skip));
    MainWindow *window = m_harness->window();
    TakeTable *table = window->takeTable();

    // The devices as the package's add-device form makes them, on the peers' ports.
    QCOMPARE(run(QStringLiteral(
                 "xml, osc, deck, obs = peers.one_of_every_kind(vesk._manager, vesk._devices)\n"
                 "running += [xml, osc, deck, obs]\nresult = 'ok'")),
             QStringLiteral("ok"));
    QTRY_COMPARE_WITH_TIMEOUT(deviceStates(), QStringList(5, QStringLiteral("ONLINE")), kDeviceTimeoutMs);

    // One press of the operator's button.
    QSignalSpy confirmed(table, &TakeTable::recordingOk);
    const QString take = table->getTakeName();
    QVERIFY(!take.isEmpty());
    m_output.clear();
    table->form()->pushButtonRecord->click();
    QVERIFY(table->isRecording());
    QTRY_COMPARE_WITH_TIMEOUT(confirmed.count(), 1, kDeviceTimeoutMs);
    QCOMPARE(deviceStates(), QStringList(5, QStringLiteral("RECORDING")));

    // Every peer heard the start, with the take's name.
    const QString started = QStringLiteral(
        "result = repr(["
        "[v['Name'] for t, v in xml.items() if t == 'CaptureStart'],"
        "[a for p, a in osc.items() if p == '/record'],"
        "deck.record_names(),"
        "[len(obs.requests('StartRecord')), obs.file_format]])");
    QCOMPARE(run(started), QStringLiteral("[['%1'], [['%1']], ['%1'], [1, '%1']]").arg(take));

    // The take is confirmed once, to the package too; late reports do not confirm it again.
    const QString recordingOk = QStringLiteral("vesk.command('recording-ok', '')");
    QTRY_COMPARE(commandCount(recordingOk), 1);
    QTest::qWait(500);
    QCOMPARE(commandCount(recordingOk), 1);
    QCOMPARE(confirmed.count(), 1);
    QCOMPARE(commandCount(QStringLiteral("vesk.command('record', '%1')").arg(take)), 1);

    // Each device reports recording once: the peer's confirmation, or where the protocol has no
    // acknowledgement (the capture trigger) that the start was sent and not confirmed.
    QMap<QString, QStringList> recording;
    for (const QStringList &report : std::as_const(m_reports)) {
        if (report.at(1) == QLatin1String("RECORDING"))
            recording[report.at(0)] << report.at(2);
    }
    const QStringList names{QStringLiteral("Capture"), QStringLiteral("OSC"), QStringLiteral("Deck"),
                            QStringLiteral("OBS"), QStringLiteral("Simulated")};
    for (const QString &name : names) {
        const QStringList infos = recording.value(name);
        QVERIFY2(infos.size() == 1, qPrintable(name + QStringLiteral(": ") + infos.join(QStringLiteral(" | "))));
        QVERIFY2(infos.first().contains(take), qPrintable(infos.first()));
        const bool unconfirmed = name == QLatin1String("Capture");
        QVERIFY2(infos.first().contains(QLatin1String("sent, not confirmed")) == unconfirmed, qPrintable(infos.first()));
    }

    // Control+Space stops: every peer hears it, every device is back online.
    QTest::qWait(TakeTable::kDebounceMs + 50);
    QTest::keyClick(window, Qt::Key_Space, Qt::ControlModifier);
    QVERIFY(!table->isRecording());
    const QString stopped = QStringLiteral(
        "result = repr(["
        "[v['Name'] for t, v in xml.items() if t == 'CaptureStop'],"
        "[a for p, a in osc.items() if p == '/stop'],"
        "deck.items().count('stop'),"
        "len(obs.requests('StopRecord'))])");
    QTRY_COMPARE_WITH_TIMEOUT(run(stopped), QStringLiteral("[['%1'], [[]], 1, 1]").arg(take), kDeviceTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(deviceStates(), QStringList(5, QStringLiteral("ONLINE")), kDeviceTimeoutMs);
    QCOMPARE(confirmed.count(), 1);

    // The take's own account of every device, final after the after-stop time: all five did
    // their part, the capture trigger as "sent, not confirmed"; in the list and for Python.
    TakeTreeModel *model = table->takeModel();
    const int row = model->rowCount() - 1;
    const QModelIndex devices = model->index(row, Take::ColumnDevices);
    QTRY_VERIFY_WITH_TIMEOUT(DeviceRecord(model->takes().at(row).deviceRecord).isFinal(), kDeviceTimeoutMs);
    // Stored as one line of JSON text.
    QVERIFY(model->takes().at(row).deviceRecord.isString());
    QCOMPARE(devices.data().toString(), QStringLiteral("5/5"));
    QCOMPARE(devices.data(TakeTreeModel::kVerdictRole).toString(), QStringLiteral("complete"));
    QVERIFY(!m_output.contains(QStringLiteral("still reports RECORDING")));
    const QString outcomes = run(QStringLiteral(
        "import json\nfrom VeskApp import cmd\nrecord = json.loads(cmd.getTakeDeviceRecord(%1))\n"
        "result = repr(sorted((d['name'], d['outcome'], d['clip'] != '') for d in record['devices']))").arg(row));
    QCOMPARE(outcomes, QStringLiteral("[('Capture', 'sent, not confirmed', True), ('Deck', 'confirmed', True), "
                                      "('OBS', 'confirmed', True), ('OSC', 'confirmed', True), "
                                      "('Simulated', 'confirmed', False)]"));
    QVERIFY(devices.data(Qt::ToolTipRole).toString().contains(QStringLiteral("Deck (hyperdeck): confirmed")));

    // The wrap check through the API call, as the menu action runs it: the deck holds the
    // take's clip, the simulated device recorded it; the answer lands in the take's record and
    // in the dialog's table.
    QCOMPARE(run(QStringLiteral("from VeskApp import cmd\ncmd.wrapCheck()\nresult = 'ok'")), QStringLiteral("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(!DeviceRecord(model->takes().at(row).deviceRecord).wrap().isEmpty(), kDeviceTimeoutMs);
    const QString wrap = DeviceRecord(model->takes().at(row).deviceRecord).wrap();
    // OBS's file is named by the peer, not on this computer: missing. The capture trigger and OSC
    // cannot list what they recorded and are not checked.
    QVERIFY2(wrap.contains(QStringLiteral("Deck: found")) && wrap.contains(QStringLiteral("Simulated: found"))
                 && wrap.contains(QStringLiteral("OBS: missing: /videos/")) && !wrap.contains(QStringLiteral("Capture"))
                 && !wrap.contains(QStringLiteral("OSC")),
             qPrintable(wrap));
    auto *dialog = window->findChild<WrapCheckDialog *>();
    QVERIFY(dialog && dialog->isVisible());
    QVERIFY(dialog->table()->rowCount() >= 2);
    // Saved with the take: the temporary working file holds the record with the wrap check.
    const auto saved = [] {
        QFile file(WorkingFile::tempFilePath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    QTRY_VERIFY_WITH_TIMEOUT(saved().contains(QStringLiteral("\"deviceRecord\"")) && saved().contains(QStringLiteral("Deck: found")),
                             kDeviceTimeoutMs);
}

QTEST_MAIN(MainWindowDevicesTest)
#include "tst_mainwindow_devices.moc"
