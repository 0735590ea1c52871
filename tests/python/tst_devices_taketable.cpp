// The package's real devices inside the program: the embedded interpreter, `cmd`, the forms and
// the take panel wired as the main window wires them (hooks queued; device lists and updates
// queued to the panel; cmd.record/stop/setShot to its API entry points). The peers are the
// device tests' own (tests/python/devices/peers.py), on 127.0.0.1, in Python threads.
#include "../scripting/pythonrun.h"
#include "../scripting/pythontestenv.h"

#include "deviceList.h"
#include "formdialog.h"
#include "python_cmd.h"
#include "python_module.h"
#include "pythonhooks.h"
#include "taketable.h"
#include "taketableform.h"
#include "taketreemodel.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

// One interpreter, API object, parent widget and take table live for the whole run. init and
// cleanup reset the Python device state around each test function, so each test starts with no
// devices.
class DevicesTakeTableTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Python starts once here. A missing optional library skips the whole suite rather than a
    // single test.
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void addDeviceFromTheWindow();
    void oneRecordPressStartsEveryKindAndConfirmsOnce();
    void captureSystemStartCreatesATake();
    void misbehavingPeersLeaveTheWindowResponsive();
    void brokenPipeCostsTheConnectionNotTheProgram();

private:
    // Runs Python in __main__; `result` as text, or "EXC ..." when the code raised.
    QString run(const QString &code);
    // Queued like the main window's doRunPython: runs after the caller returns.
    void runLater(const QString &line);
    // Returns null while no matching dialog is visible, which lets QTRY_VERIFY poll until a queued
    // hook has opened it.
    FormDialog *form(const QString &idPrefix) const;
    QStringList deviceNames() const;
    // Reads the state from the second column's state role, one entry per row in display order.
    QStringList deviceStates() const;

    // Its path becomes the host's application directory, and initTestCase links the vesk package
    // into it.
    PythonTestEnvironment m_env;
    VeskPythonModule *m_host = nullptr;
    VeskPython *m_api = nullptr;
    // Plain widget given to the API as its main window value; the take table is its child, and
    // form() searches its descendants for dialogs.
    QWidget *m_window = nullptr;
    TakeTable *m_table = nullptr;
};

QString DevicesTakeTableTest::run(const QString &code)
{
    return runPythonForResult(m_host, code);
}

void DevicesTakeTableTest::runLater(const QString &line)
{
    // The lambda is posted to m_host's event queue, so RunCommand only executes on a later
    // event-loop turn; its effects must be awaited with QTRY_ macros.
    QMetaObject::invokeMethod(m_host, [this, line] { m_host->RunCommand(line); }, Qt::QueuedConnection);
}

FormDialog *DevicesTakeTableTest::form(const QString &idPrefix) const
{
    // Only visible dialogs count, so a form that was closed but not yet deleted does not satisfy
    // the next lookup.
    for (FormDialog *dialog : m_window->findChildren<FormDialog *>()) {
        if (dialog->isVisible() && dialog->objectName().startsWith(QStringLiteral("form:") + idPrefix))
            return dialog;
    }
    return nullptr;
}

QStringList DevicesTakeTableTest::deviceNames() const
{
    QStringList names;
    const DeviceList *devices = m_table->form()->devices;
    for (int row = 0; row < devices->rowCount(); ++row)
        names << devices->item(row, 0)->text();
    return names;
}

QStringList DevicesTakeTableTest::deviceStates() const
{
    QStringList states;
    const DeviceList *devices = m_table->form()->devices;
    for (int row = 0; row < devices->rowCount(); ++row)
        states << devices->item(row, 1)->data(DeviceList::kStateRole).toString();
    return states;
}

void DevicesTakeTableTest::initTestCase()
{
    // These registrations let the queued connections to setDevices and updateDevice carry Device
    // values through the event queue.
    qRegisterMetaType<Device>("Device");
    qRegisterMetaType<QList<Device>>("QList<Device>");
    QVERIFY(m_env.isValid());
    // Links the source tree's vesk package into the environment's python directory, so the
    // embedded interpreter imports the real package.
    QVERIFY(QFile::link(QStringLiteral(VESK_APP_DIR "/python/vesk"), m_env.path() + QStringLiteral("/python/vesk")));

    m_host = new VeskPythonModule();
    m_host->setApplicationDirectory(m_env.path());
    // Init must succeed before bindCmd and any RunCommand; on failure the host's error text is the
    // failure message.
    m_host->Init();
    QVERIFY2(!m_host->error, qPrintable(m_host->errorText));
    m_api = new VeskPython();
    m_window = new QWidget();
    // Forms opened from Python become children of this widget, which is what form() and cleanup
    // rely on.
    m_api->setMainWindowValue(m_window);
    QVERIFY(m_host->bindCmd(m_api));
    m_host->RunCommand(PythonHooks::redirectOutput());
    // Puts the device tests' directory first on sys.path so peers and devicetest import;
    // devicetest.require is expected to raise SkipTest when liblo or websockets is missing.
    const QString imported = run(QStringLiteral("import sys\nsys.path.insert(0, %1)\n"
                                                "import peers, devicetest, vesk, vesk.devices, vesk.devicemanager\n"
                                                "devicetest.require('liblo', 'websockets')\nresult = 'ok'")
                                     .arg(PythonHooks::literal(QStringLiteral(VESK_SOURCE_DIR "/tests/python/devices"))));
    // "EXC SkipTest: " is 14 characters long, so mid(14) leaves just the skip reason for QSKIP.
    if (imported.startsWith(QLatin1String("EXC SkipTest: ")))
        QSKIP(qPrintable(imported.mid(14)));
    QCOMPARE(imported, QStringLiteral("ok"));

    m_table = new TakeTable(m_window);
    // With shot "shot1" this format names the first take "shot1_001", the name every peer is later
    // checked for.
    m_table->setTakeNameFormat(QStringLiteral("{name}_{take%3}"));
    m_table->apiSetShot(QStringLiteral("shot1"));
    // The table's record, confirmation and stop signals become queued Python hooks; the record
    // hook carries the current take name.
    connect(m_table, &TakeTable::sigRecording, this,
            [this] { runLater(PythonHooks::command(QStringLiteral("record"), m_table->getTakeName())); });
    connect(m_table, &TakeTable::recordingOk, this,
            [this] { runLater(PythonHooks::command(QStringLiteral("recording-ok"), QString())); });
    connect(m_table, &TakeTable::stop, this, [this] { runLater(PythonHooks::command(QStringLiteral("stop"), QString())); });
    // Queued, so device lists and updates reach the table from the event loop; tests poll
    // deviceNames and deviceStates for them.
    connect(m_api, &VeskPython::doSetDevices, m_table, &TakeTable::setDevices, Qt::QueuedConnection);
    connect(m_api, &VeskPython::doUpdateDevice, m_table, &TakeTable::updateDevice, Qt::QueuedConnection);
    // cmd.record, cmd.stop and cmd.setShot call the table's API entry points directly.
    connect(m_api, &VeskPython::doRecord, m_table, &TakeTable::apiRecord);
    connect(m_api, &VeskPython::doStop, m_table, &TakeTable::apiStop);
    connect(m_api, &VeskPython::doSetShot, m_table, &TakeTable::apiSetShot);
}

void DevicesTakeTableTest::cleanupTestCase()
{
    // The window goes first, taking the take table and any forms with it, then the host and the
    // API object.
    delete m_window;
    delete m_host;
    delete m_api;
}

void DevicesTakeTableTest::init()
{
    // A fresh package state, with the device tests' short time-outs.
    QCOMPARE(run(QStringLiteral("saved = devicetest.short_timeouts()\n"
                                "vesk._devices = vesk.devices.simulated = vesk.devices.SimulatedDevices()\n"
                                "vesk._manager = vesk.devicemanager.manager = vesk.devicemanager.DeviceManager()\n"
                                "vesk.devices.publisher = vesk._manager.publish_all\n"
                                "running = []\nresult = 'ok'")),
             QStringLiteral("ok"));
}

void DevicesTakeTableTest::cleanup()
{
    // A recording left running is stopped, waiting kDebounceMs first as every press in these tests
    // does.
    if (m_table->isRecording()) {
        QTest::qWait(TakeTable::kDebounceMs);
        m_table->recordButtonPressed();
    }
    // Deletes every real device, clears the simulated ones, closes each peer started by the test
    // and restores the time-outs.
    run(QStringLiteral("for d in vesk._manager.real_devices():\n    vesk._manager.delete(d.device_id)\n"
                       "vesk._devices.clear()\n"
                       "for p in running:\n    p.close()\n"
                       "devicetest.restore_timeouts(saved)"));
    // The emptied device list arrives queued, so the test waits for it instead of checking at
    // once.
    QTRY_COMPARE(deviceNames(), QStringList());
    // Every form dialog is deleted, visible or not, so no later test finds one left over.
    for (FormDialog *dialog : m_window->findChildren<FormDialog *>())
        delete dialog;
}

void DevicesTakeTableTest::addDeviceFromTheWindow()
{
    // The deck peer goes into `running` so cleanup closes it; its port must be positive.
    QCOMPARE(run(QStringLiteral("deck = peers.HyperDeckPeer()\nrunning.append(deck)\nresult = str(deck.port)")).toInt() > 0, true);
    const int port = run(QStringLiteral("result = str(deck.port)")).toInt();

    // The Add Device button: the kinds, then the chosen kind's settings.
    runLater(PythonHooks::addDevice());
    QTRY_VERIFY(form(QStringLiteral("vesk.add-device")));
    FormDialog *chooser = form(QStringLiteral("vesk.add-device"));
    auto *kind = chooser->findChild<QComboBox *>(QStringLiteral("kind"));
    QCOMPARE(kind->count(), 5);
    // The kind is chosen by its item data "hyperdeck", not by its visible label.
    kind->setCurrentIndex(kind->findData(QStringLiteral("hyperdeck")));
    QTest::mouseClick(chooser->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok), Qt::LeftButton);

    QTRY_VERIFY(form(QStringLiteral("vesk.new-device.")));
    FormDialog *settings = form(QStringLiteral("vesk.new-device."));
    QPushButton *ok = settings->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
    QVERIFY(!ok->isEnabled());  // the address is required
    settings->findChild<QLineEdit *>(QStringLiteral("name"))->setText(QStringLiteral("Stage deck"));
    settings->findChild<QLineEdit *>(QStringLiteral("host"))->setText(QStringLiteral("127.0.0.1"));
    settings->findChild<QSpinBox *>(QStringLiteral("port"))->setValue(port);
    // OK creates the device; its row appears through the queued device list, and ONLINE only once
    // the peer has answered.
    QTest::mouseClick(ok, Qt::LeftButton);

    QTRY_COMPARE(deviceNames(), QStringList({"Stage deck"}));
    QTRY_COMPARE(deviceStates(), QStringList({"ONLINE"}));
    // The second column's text includes "Test Deck", which comes from the peer.
    QVERIFY(m_table->form()->devices->item(0, 1)->text().contains(QStringLiteral("Test Deck")));

    // A double-click shows the device's settings again, filled in.
    runLater(PythonHooks::deviceInfo(0));
    QTRY_VERIFY(form(QStringLiteral("vesk.device.")));
    QCOMPARE(form(QStringLiteral("vesk.device."))->findChild<QSpinBox *>(QStringLiteral("port"))->value(), port);
}

void DevicesTakeTableTest::oneRecordPressStartsEveryKindAndConfirmsOnce()
{
    // Together with the simulated device, the four peers give five rows in the order checked next,
    // all of which must be ONLINE before recording.
    QCOMPARE(run(QStringLiteral(
                 "xml, osc, deck, obs = peers.one_of_every_kind(vesk._manager, vesk._devices)\n"
                 "running += [xml, osc, deck, obs]\nresult = 'ok'")),
             QStringLiteral("ok"));
    QTRY_COMPARE(deviceNames(), QStringList({"Simulated", "Capture", "OSC", "Deck", "OBS"}));
    QTRY_COMPARE(deviceStates(), QStringList(5, QStringLiteral("ONLINE")));

    QSignalSpy ok(m_table, &TakeTable::recordingOk);
    // One press must lead to exactly one recordingOk, even though five devices report.
    m_table->recordButtonPressed();
    QTRY_COMPARE(ok.count(), 1);
    QCOMPARE(deviceStates(), QStringList(5, QStringLiteral("RECORDING")));
    // Each peer received the same take name, "shot1_001", built from the table's name format.
    QCOMPARE(run(QStringLiteral("result = repr([xml.items()[-1][1]['Name'], [a for p, a in osc.items() if p == '/record'][-1][0],"
                                " deck.record_names()[-1], obs.file_format])")),
             QStringLiteral("['shot1_001', 'shot1_001', 'shot1_001', 'shot1_001']"));
    QTest::qWait(300);  // late reports must not confirm again
    QCOMPARE(ok.count(), 1);

    // The second press, after the debounce, stops all five devices.
    QTest::qWait(TakeTable::kDebounceMs);
    m_table->recordButtonPressed();
    QTRY_COMPARE(deviceStates(), QStringList(5, QStringLiteral("ONLINE")));
    // Each peer's last request is its own stop command.
    QCOMPARE(run(QStringLiteral("result = repr((xml.items()[-1][0], osc.items()[-1][0], 'stop' in deck.items(),"
                                " obs.requests()[-1][0]))")),
             QStringLiteral("('CaptureStop', '/stop', True, 'StopRecord')"));
}

void DevicesTakeTableTest::captureSystemStartCreatesATake()
{
    // Broadcast is off and the device listens on a free UDP port, so the peer can send it packets
    // directly.
    QCOMPARE(run(QStringLiteral("xml = peers.CaptureXmlPeer()\nrunning.append(xml)\n"
                                "listen = peers.free_udp_port()\n"
                                "vesk._manager.create('capture-xml', {'name': 'Capture', 'address': '127.0.0.1',"
                                " 'port': xml.port, 'broadcast': False, 'listen_port': listen})\nresult = 'ok'")),
             QStringLiteral("ok"));
    QTRY_COMPARE(deviceStates(), QStringList({"ONLINE"}));
    const int takesBefore = m_table->takeModel()->takes().size();

    // The same CaptureStart is sent twice; the take count check below shows the duplicate adds no
    // take.
    run(QStringLiteral("xml.send(listen, xml.packet('CaptureStart', 'Outside_007', 41))\n"
                       "xml.send(listen, xml.packet('CaptureStart', 'Outside_007', 41))"));
    QTRY_VERIFY(m_table->isRecording());
    QTRY_COMPARE(deviceStates(), QStringList({"RECORDING"}));
    QCOMPARE(m_table->takeModel()->takes().size(), takesBefore + 1);
    // The packet's name plus the format's suffix: "Outside_007" becomes "Outside_007_001".
    QCOMPARE(m_table->takeModel()->takes().last().takeName, QStringLiteral("Outside_007_001"));
    QVERIFY(m_table->form()->devices->item(0, 1)->text().contains(QStringLiteral("Started by the capture system")));

    run(QStringLiteral("xml.send(listen, xml.packet('CaptureStop', 'Outside_007', 42))"));
    QTRY_VERIFY(!m_table->isRecording());
    QTRY_COMPARE(deviceStates(), QStringList({"ONLINE"}));
    // Gives any late duplicate time to add a take before the count is checked again.
    QTest::qWait(200);
    QCOMPARE(m_table->takeModel()->takes().size(), takesBefore + 1);
    // Neither the take's record nor its stop went back to the capture system.
    QCOMPARE(run(QStringLiteral("result = repr(xml.items())")), QStringLiteral("[]"));
}

void DevicesTakeTableTest::misbehavingPeersLeaveTheWindowResponsive()
{
    // The program's own time-outs here: a device that blocked would block for seconds.
    run(QStringLiteral("devicetest.restore_timeouts(saved)\nsaved = {}"));
    // Row 0 is "Good" and rows 1 to 6 are "Bad 0" to "Bad 5", in the order of `bad`; the final
    // state checks rely on this order.
    QCOMPARE(run(QStringLiteral(
                 "good = peers.HyperDeckPeer()\n"
                 "bad = [peers.HyperDeckPeer('flood'), peers.HyperDeckPeer('long-line'), peers.HyperDeckPeer('silent'),"
                 " peers.ObsPeer('', 'flood'), peers.ObsPeer('', 'silent'), peers.ObsPeer('', 'huge')]\n"
                 "running += [good] + bad\n"
                 "m = vesk._manager\n"
                 "m.create('hyperdeck', {'name': 'Good', 'host': '127.0.0.1', 'port': good.port})\n"
                 "for i, p in enumerate(bad):\n"
                 "    m.create('obs' if isinstance(p, peers.ObsPeer) else 'hyperdeck',"
                 " {'name': f'Bad {i}', 'host': '127.0.0.1', 'port': p.port})\n"
                 "result = 'ok'")),
             QStringLiteral("ok"));
    // Only the good deck must come online; the misbehaving ones may never do so.
    QTRY_COMPARE(deviceStates().value(0), QStringLiteral("ONLINE"));
    // Only the good deck takes part in recording.
    for (int row = 1; row < m_table->form()->devices->rowCount(); ++row)
        m_table->form()->devices->item(row, 0)->setCheckState(Qt::Unchecked);

    // The longest the event loop went without turning, while the peers misbehave.
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longestGapMs = 0;
    QTimer tick;
    tick.setInterval(5);
    // Each 5 ms tick records the time since the previous one. Ticks at 10 ms and then 610 ms give
    // a 600 ms gap, failing the 500 ms limit below.
    connect(&tick, &QTimer::timeout, this, [&] {
        const qint64 now = clock.elapsed();
        longestGapMs = std::max(longestGapMs, now - last);
        last = now;
    });
    clock.start();
    tick.start();

    qint64 longestHookMs = 0;
    QSignalSpy ok(m_table, &TakeTable::recordingOk);
    for (int take = 0; take < 3; ++take) {
        QTest::qWait(TakeTable::kDebounceMs);
        QElapsedTimer hook;
        hook.start();
        // A command hook run synchronously on this thread, timed to show Python work does not
        // stall the caller.
        m_host->RunCommand(PythonHooks::command(QStringLiteral("takeName"), QStringLiteral("next")));
        longestHookMs = std::max(longestHookMs, hook.elapsed());
        m_table->recordButtonPressed();
        // Up to 10 s for the confirmation, because only the good deck takes part in recording.
        QTRY_COMPARE_WITH_TIMEOUT(ok.count(), take + 1, 10000);
        QTest::qWait(TakeTable::kDebounceMs);
        m_table->recordButtonPressed();
        QTRY_COMPARE(deviceStates().value(0), QStringLiteral("ONLINE"));
    }
    QTest::qWait(2500);  // the silent peers' time-outs pass, the floods go on
    tick.stop();
    qInfo("longest event-loop gap %lld ms, longest command hook %lld ms", longestGapMs, longestHookMs);
    QVERIFY2(longestGapMs < 500, qPrintable(QString::number(longestGapMs)));
    QVERIFY2(longestHookMs < 200, qPrintable(QString::number(longestHookMs)));
    // The devices of the misbehaving peers ended up offline, each with its reason.
    const QStringList states = deviceStates();
    // states.mid(2, 2) are rows 2 and 3, "Bad 1" (long-line) and "Bad 2" (silent deck);
    // states.mid(5, 2) are rows 5 and 6, "Bad 4" (silent OBS) and "Bad 5" (huge).
    QCOMPARE(states.mid(2, 2), QStringList({"OFFLINE", "OFFLINE"}));  // 10 MB line, silent deck
    QCOMPARE(states.mid(5, 2), QStringList({"OFFLINE", "OFFLINE"}));  // silent OBS, 10 MB message
}

// `result` is set only in the except branch; if the send succeeded, the comparison would fail.
void DevicesTakeTableTest::brokenPipeCostsTheConnectionNotTheProgram()
{
    // Written to a socket whose other end is closed: an error for the device, not SIGPIPE.
    QCOMPARE(run(QStringLiteral("import socket\na, b = socket.socketpair()\nb.close()\n"
                                "try:\n    a.send(b'x')\nexcept BrokenPipeError:\n    result = 'broken pipe'\n"
                                "finally:\n    a.close()")),
             QStringLiteral("broken pipe"));
}

// QTEST_MAIN creates the application and runs the private slots in declaration order, with init
// and cleanup around each test.
QTEST_MAIN(DevicesTakeTableTest)
#include "tst_devices_taketable.moc"
