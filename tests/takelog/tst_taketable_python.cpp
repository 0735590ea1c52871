// The take panel against the real `vesk` package and its simulated devices, wired to the
// embedded Python host the way the main window wires them: record, recording-ok and stop go
// to the package's command hook (queued, as every hook is), the devices the package reports
// through `cmd` reach the panel queued, and `cmd.record()` / `cmd.stop()` reach its API entry
// points. The simulated devices answer from Python threads of their own.
#include "../scripting/pythontestenv.h"

#include "deviceList.h"
#include "python_cmd.h"
#include "python_module.h"
#include "pythonhooks.h"
#include "taketable.h"
#include "taketreemodel.h"
#include "taketableform.h"

#include <QSignalSpy>
#include <QTest>

class TakeTablePythonTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void simulatedDevicesConfirmTheTake();
    void takeDataForThePackageHoldsTheSelect();

private:
    // Queued like the main window's doRunPython: the hook runs after the emitting call returns.
    void runLater(const QString &line);
    void sendCommand(const QString &name, const QString &argument);
    QStringList deviceStates() const;

    PythonTestEnvironment m_env;
    VeskPythonModule *m_host = nullptr;
    VeskPython *m_api = nullptr;
    TakeTable *m_table = nullptr;
    QString m_output;
};

void TakeTablePythonTest::runLater(const QString &line)
{
    QMetaObject::invokeMethod(m_host, [this, line] { m_host->RunCommand(line); }, Qt::QueuedConnection);
}

void TakeTablePythonTest::sendCommand(const QString &name, const QString &argument)
{
    runLater(PythonHooks::command(name, argument));
}

QStringList TakeTablePythonTest::deviceStates() const
{
    QStringList states;
    const DeviceList *devices = m_table->form()->devices;
    for (int row = 0; row < devices->rowCount(); ++row)
        states << devices->item(row, 1)->data(DeviceList::kStateRole).toString();
    return states;
}

void TakeTablePythonTest::initTestCase()
{
    qRegisterMetaType<Device>("Device");
    qRegisterMetaType<QList<Device>>("QList<Device>");
    QVERIFY(m_env.isValid());
    QVERIFY(QFile::link(QStringLiteral(VESK_APP_DIR "/python/vesk"), m_env.path() + QStringLiteral("/python/vesk")));

    m_host = new VeskPythonModule();
    m_host->setApplicationDirectory(m_env.path());
    m_host->Init();
    QVERIFY2(!m_host->error, qPrintable(m_host->errorText));
    m_api = new VeskPython();
    QVERIFY(m_host->bindCmd(m_api));
    connect(m_api, &VeskPython::doWrite, this, [this](const QString &text) { m_output += text; });
    m_host->RunCommand(PythonHooks::redirectOutput());
    m_host->RunCommand(QStringLiteral("import vesk.devices\nvesk.devices.RESPONSE_DELAY_S = 0.05"));

    m_table = new TakeTable();
    m_table->setTakeNameFormat(QStringLiteral("{name}_{take%3}"));
    m_table->apiSetShot(QStringLiteral("shot1"));

    connect(m_table, &TakeTable::sigRecording, this, [this] { sendCommand("record", m_table->getTakeName()); });
    connect(m_table, &TakeTable::recordingOk, this, [this] { sendCommand("recording-ok", QString()); });
    connect(m_table, &TakeTable::stop, this, [this] { sendCommand("stop", QString()); });
    connect(m_api, &VeskPython::doSetDevices, m_table, &TakeTable::setDevices, Qt::QueuedConnection);
    connect(m_api, &VeskPython::doUpdateDevice, m_table, &TakeTable::updateDevice, Qt::QueuedConnection);
    connect(m_api, &VeskPython::doRecord, m_table, &TakeTable::apiRecord);
    connect(m_api, &VeskPython::doStop, m_table, &TakeTable::apiStop);
}

void TakeTablePythonTest::cleanupTestCase()
{
    delete m_table;
    delete m_host;
    delete m_api;
}

void TakeTablePythonTest::simulatedDevicesConfirmTheTake()
{
    QSignalSpy ok(m_table, &TakeTable::recordingOk);
    QSignalSpy stops(m_table, &TakeTable::stop);

    runLater(PythonHooks::addDevice());
    runLater(PythonHooks::addDevice());
    QTRY_COMPARE(deviceStates(), QStringList({"ONLINE", "ONLINE"}));

    // The operator's button.
    m_table->recordButtonPressed();
    QVERIFY(m_table->isRecording());
    QCOMPARE(ok.count(), 0);
    QTRY_COMPARE(ok.count(), 1);
    QCOMPARE(deviceStates(), QStringList({"RECORDING", "RECORDING"}));
    QTest::qWait(200);  // a late report must not confirm a second time
    QCOMPARE(ok.count(), 1);

    QTest::qWait(TakeTable::kDebounceMs);
    m_table->recordButtonPressed();
    QCOMPARE(stops.count(), 1);
    QTRY_COMPARE(deviceStates(), QStringList({"ONLINE", "ONLINE"}));

    // A plug-in records and stops through cmd.
    runLater(QStringLiteral("from VeskApp import cmd\ncmd.record()"));
    QTRY_COMPARE(ok.count(), 2);
    runLater(QStringLiteral("from VeskApp import cmd\ncmd.stop()"));
    QTRY_COMPARE(stops.count(), 2);
    QTRY_COMPARE(deviceStates(), QStringList({"ONLINE", "ONLINE"}));

    QCOMPARE(m_table->takeModel()->takes().size(), 2);
    QCOMPARE(m_table->takeModel()->takes().at(1).takeName, QStringLiteral("shot1_002"));
    QCOMPARE(m_table->getTakeName(), QStringLiteral("shot1_003"));

    // What the package was told, in order.
    QStringList commands;
    for (const QString &line : m_output.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("vesk.command(")))
            commands << line;
    }
    QCOMPARE(commands, QStringList({"vesk.command('record', 'shot1_001')", "vesk.command('recording-ok', '')",
                                    "vesk.command('stop', '')", "vesk.command('record', 'shot1_002')",
                                    "vesk.command('recording-ok', '')", "vesk.command('stop', '')"}));
}

QTEST_MAIN(TakeTablePythonTest)
// The Select column shows a combo box, not its text; the package still reads each take's select
// (Copy Selects and publishing "the selects" choose by it).
void TakeTablePythonTest::takeDataForThePackageHoldsTheSelect()
{
    TakeTreeModel *model = m_table->takeModel();
    QVERIFY(model->rowCount() >= 2);
    m_api->takeModel = model;
    QVERIFY(model->setData(model->index(1, Take::ColumnSelect), QStringLiteral("Circle"), Qt::EditRole));
    QCOMPARE(m_api->getTakeData(1).value(QStringLiteral("select")), QStringLiteral("Circle"));
    QCOMPARE(m_api->getTakeData(0).value(QStringLiteral("select")), m_table->takeModel()->takes().at(0).select);
    QCOMPARE(model->index(1, Take::ColumnSelect).data(Qt::DisplayRole), QVariant());
    m_api->takeModel = nullptr;
}

#include "tst_taketable_python.moc"
