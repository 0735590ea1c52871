// The whole window against the real `vesk` package and two of its simulated devices (chosen in
// the package's add-device form, which the window parents): start-up,
// the record cycle from the button and from Control+Space, the take name and description
// reaching the package's command hook exactly and as data whatever they hold, and closing with
// the tear-down hook run before the interpreter can go. One interpreter per process: one window.
#include "../scripting/pythontestenv.h"
#include "windowharness.h"

#include "deviceList.h"
#include "optionsdialog.h"
#include "python_cmd.h"
#include "slate.h"
#include "slatewindow.h"
#include "mainwindowform.h"
#include "pythonhooks.h"
#include "taketable.h"
#include "taketableform.h"
#include "taketreemodel.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QMessageBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

class MainWindowPythonTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void startupHookRunsOnceOutputReachesTheConsole();
    void recordCycleWithTwoSimulatedDevices();
    void hostileTakeNameAndDescriptionReachThePackageAsData();
    void takeEditsFromPythonTakeTheListsPath();
    void slateDrivenByThePackage();
    void wrapShootFromTheMenuWritesTheDeliverables();
    void closeRunsTheTeardownHook();

private:
    QStringList deviceStates() const;
    // The package's command hook calls, as it printed them.
    QStringList commandLines() const;
    // Runs Python now, on this thread, like a hook.
    void runNow(const QString &source) { m_harness->host()->RunCommand(source); }

    PythonTestEnvironment m_env;
    QTemporaryDir m_dir;
    std::unique_ptr<WindowHarness> m_harness;
    QString m_output;
};

QStringList MainWindowPythonTest::deviceStates() const
{
    QStringList states;
    const DeviceList *devices = m_harness->window()->takeTable()->form()->devices;
    for (int row = 0; row < devices->rowCount(); ++row)
        states << devices->item(row, 1)->data(DeviceList::kStateRole).toString();
    return states;
}

QStringList MainWindowPythonTest::commandLines() const
{
    QStringList lines;
    for (const QString &line : m_output.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("vesk.command(")))
            lines << line;
    }
    return lines;
}

void MainWindowPythonTest::initTestCase()
{
    QVERIFY(m_env.isValid());
    QVERIFY(QFile::link(QStringLiteral(VESK_APP_DIR "/python/vesk"), m_env.path() + QStringLiteral("/python/vesk")));
    // Timecode A from the computer clock: the slate's readout runs.
    const auto prepare = [](QSettings &settings) {
        settings.setValue(SettingsKeys::TimecodeAEnable.name, true);
        settings.setValue(SettingsKeys::TimecodeAudioSource.name, QStringLiteral("PC Clock"));
    };
    m_harness = std::make_unique<WindowHarness>(m_dir.filePath(QStringLiteral("settings.ini")), prepare,
                                                m_env.path());
    QVERIFY2(m_harness->boxes().isEmpty(), qPrintable(m_harness->boxes().join(QLatin1Char('\n'))));
    connect(m_harness->api(), &VeskPython::doWrite, this, [this](const QString &text) { m_output += text; });
    runNow(QStringLiteral("import vesk.devices\nvesk.devices.RESPONSE_DELAY_S = 0.05"));
    m_harness->window()->takeTable()->setQuestion(
        [](QMessageBox::Icon, const QString &, const QString &, QMessageBox::StandardButtons,
           QMessageBox::StandardButton) { return QMessageBox::Yes; });
}

void MainWindowPythonTest::cleanupTestCase()
{
    // Start-up's order: the window, then the host (which finalises), then the API object.
    m_harness.reset();
}

void MainWindowPythonTest::startupHookRunsOnceOutputReachesTheConsole()
{
    QTRY_VERIFY(m_output.contains(QLatin1String("vesk.startup()")));
    QCOMPARE(m_output.count(QLatin1String("vesk.startup()")), 1);
    // Python's output reaches the console through cmd.
    QTRY_VERIFY(m_harness->consoleText().contains(QLatin1String("vesk.startup()")));
}

void MainWindowPythonTest::recordCycleWithTwoSimulatedDevices()
{
    MainWindow *window = m_harness->window();
    TakeTable *table = window->takeTable();
    Ui::TakeTable *form = table->form();
    QSignalSpy confirmed(table, &TakeTable::recordingOk);

    // The package asks for the kind of device in a form of the window: a simulated one, twice.
    for (int added = 1; added <= 2; ++added) {
        form->addDeviceButton->click();
        QDialog *chooser = nullptr;
        QTRY_VERIFY((chooser = window->findChild<QDialog *>(QStringLiteral("form:vesk.add-device"))) != nullptr
                    && chooser->isVisible());
        auto *kind = chooser->findChild<QComboBox *>(QStringLiteral("kind"));
        QVERIFY(kind);
        kind->setCurrentIndex(kind->findData(QStringLiteral("simulated")));
        chooser->accept();
        QTRY_COMPARE(deviceStates().size(), added);
    }
    QTRY_COMPARE(deviceStates(), QStringList({"ONLINE", "ONLINE"}));
    m_output.clear();

    // The operator's button.
    form->pushButtonRecord->click();
    QVERIFY(table->isRecording());
    QTRY_VERIFY(commandLines().contains(QStringLiteral("vesk.command('record', 'shot1_001')")));
    QTRY_COMPARE(confirmed.count(), 1);
    QCOMPARE(deviceStates(), QStringList({"RECORDING", "RECORDING"}));
    QTRY_VERIFY(commandLines().contains(QStringLiteral("vesk.command('recording-ok', '')")));
    // The take information went first, the slate heard of the take.
    const QStringList commands = commandLines();
    QVERIFY(commands.indexOf(QStringLiteral("vesk.command('takeName', 'shot1_001')"))
            < commands.indexOf(QStringLiteral("vesk.command('record', 'shot1_001')")));
    QVERIFY(m_output.contains(QLatin1String("vesk.slate.set_take_recording('shot1_001')")));

    // Control+Space stops.
    QTest::qWait(TakeTable::kDebounceMs + 50);
    m_output.clear();
    QElapsedTimer sinceStop;
    sinceStop.start();
    QTest::keyClick(window, Qt::Key_Space, Qt::ControlModifier);
    QVERIFY(!table->isRecording());
    QCOMPARE(table->getTakeNumber(), 2);
    QCOMPARE(table->takeModel()->takes().size(), 1);
    QTRY_VERIFY(commandLines().contains(QStringLiteral("vesk.command('stop', '')")));
    QTRY_COMPARE(deviceStates(), QStringList({"ONLINE", "ONLINE"}));
    QTRY_VERIFY_WITH_TIMEOUT(m_output.contains(QLatin1String("vesk.do_stop()")), 2000);
    QVERIFY2(sinceStop.elapsed() >= MainWindow::kStopHookDelayMs - 20, qPrintable(QString::number(sinceStop.elapsed())));

    // And starts the next take.
    QTest::qWait(TakeTable::kDebounceMs + 50);
    QTest::keyClick(window, Qt::Key_Space, Qt::ControlModifier);
    QVERIFY(table->isRecording());
    QTRY_VERIFY(commandLines().contains(QStringLiteral("vesk.command('record', 'shot1_002')")));
    QTRY_COMPARE(confirmed.count(), 2);
    QTest::qWait(TakeTable::kDebounceMs + 50);
    QTest::keyClick(window, Qt::Key_Space, Qt::ControlModifier);
    QVERIFY(!table->isRecording());
    QTRY_COMPARE(deviceStates(), QStringList({"ONLINE", "ONLINE"}));
}

void MainWindowPythonTest::hostileTakeNameAndDescriptionReachThePackageAsData()
{
    MainWindow *window = m_harness->window();
    TakeTable *table = window->takeTable();
    // Every command the package's hook is called with, kept as JSON where the test reads it.
    runNow(QStringLiteral("import json, vesk\n"
                          "from VeskApp import cmd\n"
                          "_received = []\n"
                          "_original = vesk.command\n"
                          "def _keep(name, argument):\n"
                          "    _received.append([name, argument])\n"
                          "    cmd.setMetaValue('received', json.dumps(_received))\n"
                          "    _original(name, argument)\n"
                          "vesk.command = _keep\n"));
    const QString code = QStringLiteral("import vesk; vesk.PWNED = 1");
    const QString shot = QStringLiteral("a\"b'c\\d\u2028e\") ; ") + code + QStringLiteral(" ; (\"");
    const QString description =
        QStringLiteral("line one \"quoted\" \\ back\nline two'''\n\"\"\"); ") + code + QStringLiteral("\n#");

    table->apiSetShot(shot);
    table->form()->plainTextEditDescription->setPlainText(description);
    window->doDescription();
    QTest::qWait(TakeTable::kDebounceMs + 50);
    table->recordButtonPressed();
    QVERIFY(table->isRecording());
    const QString takeName = table->getTakeName();
    QVERIFY(takeName.contains(QLatin1String("vesk.PWNED")));

    const auto received = [this] {
        QList<std::pair<QString, QString>> pairs;
        const QJsonArray array = QJsonDocument::fromJson(m_harness->api()->meta.value(QStringLiteral("received")).toUtf8()).array();
        for (const QJsonValue &entry : array)
            pairs.append({entry.toArray().at(0).toString(), entry.toArray().at(1).toString()});
        return pairs;
    };
    const std::pair<QString, QString> recordCommand{QStringLiteral("record"), takeName};
    QTRY_VERIFY(received().contains(recordCommand));
    QVERIFY(received().contains(std::pair<QString, QString>(QStringLiteral("shotName"), shot)));
    QVERIFY(received().contains(std::pair<QString, QString>(QStringLiteral("takeName"), takeName)));
    QVERIFY(received().contains(
        std::pair<QString, QString>(QStringLiteral("description"), table->form()->plainTextEditDescription->toPlainText())));

    // None of it ran as code.
    runNow(QStringLiteral("import vesk\nfrom VeskApp import cmd\ncmd.setMetaValue('pwned', str(hasattr(vesk, 'PWNED')))"));
    QCOMPARE(m_harness->api()->meta.value(QStringLiteral("pwned")), QStringLiteral("False"));
    QVERIFY(!m_output.contains(QLatin1String("SyntaxError")));
    QVERIFY(!m_output.contains(QLatin1String("Traceback")));

    QTest::qWait(TakeTable::kDebounceMs + 50);
    table->recordButtonPressed();
    QVERIFY(!table->isRecording());
}

// cmd.setTakeNotes, setTakeDescription and setTakeSelect edit a take as its cells do (the
// "Change:" line, the save), from a plug-in thread as from the main thread, and refuse what the
// take's Select box does not offer and rows that do not exist.
void MainWindowPythonTest::takeEditsFromPythonTakeTheListsPath()
{
    MainWindow *window = m_harness->window();
    TakeTreeModel *model = window->takeTable()->takeModel();
    QVERIFY(model->rowCount() >= 2);
    const int last = model->rowCount() - 1;
    QSignalSpy logged(window->takeTable(), &TakeTable::outMessage);
    const auto fileTake = [window](int row) {
        QFile file(window->currentFile());
        if (!file.open(QIODevice::ReadOnly))
            return QJsonObject();
        return QJsonDocument::fromJson(file.readAll()).object().value(QLatin1String("takes")).toArray().at(row).toObject();
    };
    const QString notes = QStringLiteral("note \"1\" ') ; import os #\u00e9");

    // From a plug-in's thread: the call waits for the main thread, which makes the edit.
    runNow(QStringLiteral("import threading, json\n"
                          "from VeskApp import cmd\n"
                          "def _edit():\n"
                          "    outcome = []\n"
                          "    try:\n"
                          "        cmd.setTakeNotes(%1, %2)\n"
                          "        cmd.setTakeSelect(%1, 'B')\n"
                          "        outcome.append('ok')\n"
                          "    except Exception as error:\n"
                          "        outcome.append(repr(error))\n"
                          "    cmd.setMetaValue('edited', json.dumps(outcome))\n"
                          "threading.Thread(target=_edit).start()\n")
               .arg(last)
               .arg(QString::fromUtf8(QJsonDocument(QJsonArray{notes}).toJson(QJsonDocument::Compact)).mid(1).chopped(1)));
    QTRY_COMPARE(m_harness->api()->meta.value(QStringLiteral("edited")), QStringLiteral("[\"ok\"]"));
    QCOMPARE(model->takes().at(last).notes, notes);
    QCOMPARE(model->takes().at(last).select, QStringLiteral("B"));
    const QString takeName = model->takes().at(last).takeName;
    QVERIFY(logged.contains(QVariantList{QStringLiteral("Change: %1 Notes %2\n").arg(takeName, notes)}));
    QVERIFY(logged.contains(QVariantList{QStringLiteral("Change: %1 Select B\n").arg(takeName)}));
    QTRY_COMPARE(fileTake(last).value(QLatin1String("notes")).toString(), notes);
    QCOMPARE(fileTake(last).value(QLatin1String("select")).toString(), QStringLiteral("B"));

    // From the main thread, and what is refused: each outcome as Python saw it.
    runNow(QStringLiteral("import json\n"
                          "from VeskApp import cmd\n"
                          "_outcomes = []\n"
                          "for _call in (lambda: cmd.setTakeDescription(0, 'first'), lambda: cmd.setTakeSelect(0, '--'),\n"
                          "              lambda: cmd.setTakeSelect(0, 'nonsense'), lambda: cmd.setTakeNotes(%1, 'x'),\n"
                          "              lambda: cmd.setTakeNotes(-1, 'x'), lambda: cmd.setTakeSelect(%2, 'B')):\n"
                          "    try:\n"
                          "        _call()\n"
                          "        _outcomes.append('ok')\n"
                          "    except Exception as error:\n"
                          "        _outcomes.append(type(error).__name__)\n"
                          "cmd.setMetaValue('outcomes', json.dumps(_outcomes))\n")
               .arg(last + 1)
               .arg(last));
    QCOMPARE(m_harness->api()->meta.value(QStringLiteral("outcomes")),
             QStringLiteral(R"(["ok", "ok", "ValueError", "IndexError", "IndexError", "ok"])"));
    QCOMPARE(model->takes().at(0).description, QStringLiteral("first"));
    QVERIFY(model->takes().at(0).select != QStringLiteral("nonsense"));
    QTRY_COMPARE(fileTake(0).value(QLatin1String("description")).toString(), QStringLiteral("first"));
    QCOMPARE(model->takes().at(last).notes, notes);
}

void MainWindowPythonTest::slateDrivenByThePackage()
{
    MainWindow *window = m_harness->window();
    TakeTable *table = window->takeTable();
    VeskPython *api = m_harness->api();
    table->apiSetShot(QStringLiteral("Slate"));
    QTRY_VERIFY(table->getTakeName().startsWith(QLatin1String("Slate")));

    // Window > Slate: the hook shows it through the package.
    window->form()->actionSlate->setChecked(true);
    QTRY_VERIFY(api->slateWindow() && api->slateWindow()->isVisible());
    SlateWindow *slate = api->slateWindow();
    QTRY_COMPARE(slate->takeLine()->text(), table->getTakeName());

    // The clock runs on the slate's own readout.
    TimecodeWidget *readout = slate->timecodeWidget();
    QTRY_VERIFY(!readout->timecode().isEmpty());
    const QString first = readout->timecode();
    QTRY_VERIFY(readout->timecode() != first);
    QCOMPARE(readout->timecode(), table->currentTimecodeA().str());

    // Texts and font from the Slate panel, hostile text shown as it is.
    OptionsDialog *options = window->optionsDialog();
    const QString text1 = QStringLiteral("<b>Stage \"A\"</b>\n') ; import os #");
    options->findChild<QLineEdit *>(QStringLiteral("lineEditSlateText1"))->setText(text1);
    QTRY_COMPARE(slate->text1Line()->text(), text1);
    options->findChild<QComboBox *>(QStringLiteral("comboBoxSlateFont"))->setCurrentText(QStringLiteral("DejaVu Serif"));
    QTRY_COMPARE(slate->fontFamily(), QStringLiteral("DejaVu Serif"));
    QCOMPARE(readout->font().family(), QStringLiteral("DejaVu Serif"));

    // Record: the recording take and the dot; Stop: the next take again.
    QTest::qWait(TakeTable::kDebounceMs + 50);
    const QString recorded = table->getTakeName();
    table->recordButtonPressed();
    QVERIFY(table->isRecording());
    QTRY_VERIFY(slate->isRecording());
    QCOMPARE(slate->takeLine()->text(), recorded);
    QTRY_VERIFY(readout->isRecording()); // the devices confirmed
    QTest::qWait(TakeTable::kDebounceMs + 50);
    table->recordButtonPressed();
    QVERIFY(!table->isRecording());
    QTRY_VERIFY(!slate->isRecording());
    QVERIFY(!readout->isRecording());
    QTRY_COMPARE(slate->takeLine()->text(), table->getTakeName());
    QVERIFY(slate->takeLine()->text() != recorded);

    // The light bulb: the tally frame and the simulated devices' info.
    table->form()->pushButtonLightbulb->click();
    QTRY_VERIFY(slate->isLightOn());
    QTRY_VERIFY(m_harness->api()->slateState().value(QStringLiteral("light")).toBool());
    table->form()->pushButtonLightbulb->click();
    QTRY_VERIFY(!slate->isLightOn());

    // Closed by hand: the action unchecks, and the stored setting follows.
    slate->close();
    QTRY_VERIFY(!window->form()->actionSlate->isChecked());
    QCOMPARE(m_harness->settings()->value(QStringLiteral("ActionSlate")).toBool(), false);
    // Shown again from the menu and put away with Escape: the same.
    window->form()->actionSlate->setChecked(true);
    QTRY_VERIFY(slate->isVisible());
    QTest::keyClick(slate, Qt::Key_Escape);
    QVERIFY(!slate->isVisible());
    QTRY_VERIFY(!window->form()->actionSlate->isChecked());
    QCOMPARE(m_harness->settings()->value(QStringLiteral("ActionSlate")).toBool(), false);
    QVERIFY(!m_output.contains(QLatin1String("Traceback")));
}

// File > Wrap Shoot runs the package's hook, which has the program write the deliverables: the
// same hook line as ever, the files in a new folder under wrap/, the console and a message
// saying so, and the window free meanwhile.
void MainWindowPythonTest::wrapShootFromTheMenuWritesTheDeliverables()
{
    MainWindow *window = m_harness->window();
    const QString data = m_dir.filePath(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(data));
    m_harness->api()->setDataDirectory(data);
    QTRY_COMPARE(window->dataDirectory(), data);
    const QList<Take> takes = window->takeTable()->takeModel()->takes();
    QVERIFY(takes.size() >= 3);
    m_output.clear();

    auto *action = window->findChild<QAction *>(QStringLiteral("actionWrap_Shoot"));
    QVERIFY(action);
    action->trigger();
    QTRY_VERIFY(m_output.contains(QLatin1String("vesk.publish.wrapshoot(")));
    QTRY_VERIFY_WITH_TIMEOUT(m_harness->consoleText().contains(QLatin1String("Wrap Shoot wrote ")), 30000);

    // The working file is the temporary one: the wrap goes into the data directory.
    const QStringList wraps = QDir(data + QStringLiteral("/wrap")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QCOMPARE(wraps.size(), 1);
    const QDir wrap(data + QStringLiteral("/wrap/") + wraps.first());
    QCOMPARE(wrap.entryList(QDir::Files).size(), 6);
    QFile csv(wrap.filePath(wraps.first() + QStringLiteral(".csv")));
    QVERIFY(csv.open(QIODevice::ReadOnly));
    QCOMPARE(csv.readAll(), TakeTreeModel::csvBytes(takes));

    QMessageBox *box = nullptr;
    QTRY_VERIFY((box = window->findChild<QMessageBox *>()) != nullptr && box->isVisible());
    QCOMPARE(box->windowTitle(), QStringLiteral("Wrap Shoot"));
    QVERIFY(box->text().contains(wrap.absolutePath()));
    box->done(QMessageBox::Ok);
}

void MainWindowPythonTest::closeRunsTheTeardownHook()
{
    m_output.clear();
    m_harness->window()->close();
    // Run before close() returned: nothing is left queued for a host about to finalise.
    QVERIFY(m_output.contains(QLatin1String("vesk.teardown()")));
    QVERIFY(m_harness->consoleText().contains(QLatin1String("vesk.teardown()")));
    // Python's streams are its own again: this print does not come through cmd.
    runNow(QStringLiteral("print('after the redirection was undone')"));
    QVERIFY(!m_output.contains(QLatin1String("after the redirection")));
}

QTEST_MAIN(MainWindowPythonTest)
#include "tst_mainwindow_python.moc"
