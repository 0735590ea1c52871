// The remote control against the whole window, the real `vesk` package and a simulated
// device: a record through the API makes the take, runs the package's hooks and saves the
// working file as the record button does; a name already taken is refused without a question
// in front of the operator; edits from the API and the window meet in one take (the last one
// wins) and reach the event stream; a take recorded in the window reaches a stream client;
// the OSC surface drives the same actions and answers a registered liblo client. The token
// was made on the first enable and kept out of the settings file.
#include "../mainwindow/windowharness.h"
#include "../scripting/pythontestenv.h"
#include "eventclient.h"
#include "httpclient.h"

#include "deviceList.h"
#include "logfile.h"
#include "optionsdialog.h"
#include "oscsurface.h"
#include "remotecontrol.h"
#include "remoteserver.h"
#include "secretstore.h"
#include "taketable.h"
#include "taketableform.h"
#include "taketreemodel.h"
#include "windowremote.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QDialog>
#include <QFile>
#include <QJsonArray>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <lo/lo.h>

// One window, package and simulated device serve every test, so the tests depend on their order.
// The first record adds the first take, later tests edit the last take, m_token is replaced by the
// new-token test, and the server is stopped only by the last test.
class RemoteWindowTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void tokenMadeOnFirstEnableAndKeptOutOfTheSettingsFile();
    void recordAndStopThroughTheApiRunTheWindowsPath();
    void recordWithATakenNameIsRefusedWithoutAQuestion();
    void editsFromApiAndWindowLastOneWins();
    void takeRecordedInTheWindowReachesTheStreamWithinASecond();
    void oscDrivesTheWindowAndAnswersRegisteredClients();
    void newTokenFromTheSettingsPanelReplacesTheOldOne();
    void disablingStopsTheServer();

private:
    // Sends with whatever m_token holds at the time, so calls after a token change use the new
    // token.
    HttpReply call(const QByteArray &method, const QByteArray &path, const QByteArray &body = {})
    {
        return sendRaw(port(), httpRequest(method, path, m_token, body));
    }
    quint16 port() const { return m_harness->window()->remoteControl()->server()->port(); }
    // Only the lines the package printed that begin with "vesk.command(", drawn from everything
    // written since m_output was last cleared.
    QStringList commandLines() const;
    // Reads the window's current working file, giving an empty string when it cannot be opened.
    QString workingFileText() const;

    PythonTestEnvironment m_env;
    QTemporaryDir m_dir;
    std::unique_ptr<WindowHarness> m_harness;
    // Collects all text the Python side writes through doWrite. Tests clear it before a step to
    // look only at what that step printed.
    QString m_output;
    QByteArray m_token;
};

QStringList RemoteWindowTest::commandLines() const
{
    QStringList lines;
    for (const QString &line : m_output.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("vesk.command(")))
            lines << line;
    }
    return lines;
}

QString RemoteWindowTest::workingFileText() const
{
    QFile file(m_harness->window()->currentFile());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void RemoteWindowTest::initTestCase()
{
    QVERIFY(m_env.isValid());
    // Links the application's own vesk package into the test environment, so the window runs the
    // real package and its hooks.
    QVERIFY(QFile::link(QStringLiteral(VESK_APP_DIR "/python/vesk"), m_env.path() + QStringLiteral("/python/vesk")));
    const auto prepare = [](QSettings &settings) {
        settings.setValue(SettingsKeys::TimecodeAEnable.name, true);
        settings.setValue(SettingsKeys::TimecodeAudioSource.name, QStringLiteral("PC Clock"));
        settings.setValue(SettingsKeys::RemoteEnabled.name, true);
        // Any free port: the test asks the server which.
        settings.setValue(SettingsKeys::RemotePort.name, 0);
        settings.setValue(SettingsKeys::OscEnabled.name, true);
        // OSC also listens on a free port; the test later asks the OscSurface which one.
        settings.setValue(SettingsKeys::OscPort.name, 0);
    };
    m_harness = std::make_unique<WindowHarness>(m_dir.filePath(QStringLiteral("settings.ini")), prepare,
                                                m_env.path());
    // Any message box shown while the window started fails the test and lists the boxes.
    QVERIFY2(m_harness->boxes().isEmpty(), qPrintable(m_harness->boxes().join(QLatin1Char('\n'))));
    connect(m_harness->api(), &VeskPython::doWrite, this, [this](const QString &text) { m_output += text; });
    // Sets the simulated device's response delay to 0.05 s inside the package.
    m_harness->host()->RunCommand(QStringLiteral("import vesk.devices\nvesk.devices.RESPONSE_DELAY_S = 0.05"));

    MainWindow *window = m_harness->window();
    QTRY_VERIFY_WITH_TIMEOUT(window->remoteControl()->server() != nullptr, 5000);
    // The token the window created on enabling; every call below authenticates with it.
    m_token = window->secrets()->value(SecretStore::RemoteToken).toUtf8();

    // One simulated device, chosen in the package's own form.
    Ui::TakeTable *form = window->takeTable()->form();
    form->addDeviceButton->click();
    QDialog *chooser = nullptr;
    // The package's form opens as a dialog with this object name; the test waits until it is
    // visible before choosing the kind.
    QTRY_VERIFY((chooser = window->findChild<QDialog *>(QStringLiteral("form:vesk.add-device"))) != nullptr
                && chooser->isVisible());
    auto *kind = chooser->findChild<QComboBox *>(QStringLiteral("kind"));
    QVERIFY(kind);
    kind->setCurrentIndex(kind->findData(QStringLiteral("simulated")));
    chooser->accept();
    QTRY_COMPARE(form->devices->rowCount(), 1);
    // The device row must report ONLINE before any test records.
    QTRY_COMPARE(form->devices->item(0, 1)->data(DeviceList::kStateRole).toString(), QStringLiteral("ONLINE"));
}

void RemoteWindowTest::cleanupTestCase()
{
    m_harness.reset();
}

void RemoteWindowTest::tokenMadeOnFirstEnableAndKeptOutOfTheSettingsFile()
{
    // The token is at least 32 bytes. After sync, the settings file on disk must not contain it
    // anywhere.
    QVERIFY(m_token.size() >= 32);
    m_harness->settings()->sync();
    QFile settingsFile(m_harness->settings()->fileName());
    QVERIFY(settingsFile.open(QIODevice::ReadOnly));
    QVERIFY(!settingsFile.readAll().contains(m_token));
    // The console says where it listens, not the token.
    QTRY_VERIFY(m_harness->consoleText().contains(QStringLiteral("Remote control: listening on http://127.0.0.1:")));
    QVERIFY(!m_harness->consoleText().contains(QString::fromLatin1(m_token)));
    QCOMPARE(call("GET", "/api/v1/state").status, 200);
    QCOMPARE(sendRaw(port(), httpRequest("POST", "/api/v1/record", "not-the-token")).status, 401);
    QVERIFY(!m_harness->window()->takeTable()->isRecording());
}

// One record/mark/stop cycle through the API must do what the record button does. It must run the
// package's command hook, put the device in RECORDING, write the working file and set the slate,
// and emit the same log lines.
void RemoteWindowTest::recordAndStopThroughTheApiRunTheWindowsPath()
{
    MainWindow *window = m_harness->window();
    TakeTable *table = window->takeTable();
    // The name is read before recording because the record takes the name then current.
    const QString takeName = table->getTakeName();
    m_output.clear();
    QSignalSpy logLines(table, &TakeTable::outMessage);

    HttpReply reply = call("POST", "/api/v1/record");
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.json().value(QStringLiteral("recording")).toBool(), true);
    QVERIFY(table->isRecording());
    // This is the window's first take, so the list holds exactly one.
    QCOMPARE(table->takeModel()->takes().size(), 1);
    QCOMPARE(table->takeModel()->takes().last().takeName, takeName);
    // The package's command hook heard it as from the button, the device records, and the
    // working file holds the take.
    QTRY_VERIFY(commandLines().contains(QStringLiteral("vesk.command('record', '%1')").arg(takeName)));
    QTRY_COMPARE(table->form()->devices->item(0, 1)->data(DeviceList::kStateRole).toString(), QStringLiteral("RECORDING"));
    QTRY_VERIFY(workingFileText().contains(takeName));
    QVERIFY(m_output.contains(QStringLiteral("vesk.slate.set_take_recording('%1')").arg(takeName)));

    reply = call("GET", "/api/v1/state");
    QCOMPARE(reply.json().value(QStringLiteral("devices")).toArray().first().toObject().value(QStringLiteral("state")).toString(),
             QStringLiteral("RECORDING"));
    QCOMPARE(reply.json().value(QStringLiteral("workingFile")).toString(), window->currentFile());

    reply = call("POST", "/api/v1/mark", R"({"name":"clap"})");
    QCOMPARE(reply.status, 200);
    QCOMPARE(table->takeModel()->takes().last().marks.size(), 1);
    // Marks are pairs whose second member is the name sent.
    QCOMPARE(table->takeModel()->takes().last().marks.first().second, QStringLiteral("clap"));

    reply = call("POST", "/api/v1/stop");
    QCOMPARE(reply.status, 200);
    QVERIFY(!table->isRecording());
    QTRY_VERIFY(commandLines().contains(QStringLiteral("vesk.command('stop', '')")));
    QTRY_VERIFY_WITH_TIMEOUT(m_output.contains(QLatin1String("vesk.do_stop()")), 3000);
    // The same log lines as the window's own record cycle.
    QStringList lines;
    for (const QList<QVariant> &line : std::as_const(logLines))
        lines << line.first().toString();
    // Log lines are joined with '|' in the failure message.
    QVERIFY2(lines.contains(QStringLiteral(">> Record: %1\n").arg(takeName)), qPrintable(lines.join(QLatin1Char('|'))));
    QVERIFY(lines.contains(QStringLiteral(">> Record Start (1)\n")));
    // Stopping again: refused, nothing sent.
    m_output.clear();
    // A stop while not recording is 409. Waiting 100 ms gives a stray hook line time to appear
    // before checking none did.
    QCOMPARE(call("POST", "/api/v1/stop").status, 409);
    QTest::qWait(100);
    QVERIFY(!commandLines().contains(QStringLiteral("vesk.command('stop', '')")));
}

// Setting the take number back to 1 makes the next name the one already recorded. The question
// hook sets asked if the window would have asked the operator. The API must answer 409 naming the
// take, without asking and without adding a take. The number is then set to 2 for later tests.
void RemoteWindowTest::recordWithATakenNameIsRefusedWithoutAQuestion()
{
    TakeTable *table = m_harness->window()->takeTable();
    bool asked = false;
    table->setQuestion([&asked](QMessageBox::Icon, const QString &, const QString &, QMessageBox::StandardButtons,
                                QMessageBox::StandardButton) {
        asked = true;
        return QMessageBox::Yes;
    });
    table->apiSetTakeNumber(1);
    QVERIFY(table->takeExists(table->getTakeName()));
    const int takes = table->takeModel()->rowCount();
    const HttpReply reply = call("POST", "/api/v1/record");
    QCOMPARE(reply.status, 409);
    QVERIFY(reply.json().value(QStringLiteral("error")).toString().contains(table->getTakeName()));
    QVERIFY(!asked);
    QVERIFY(!table->isRecording());
    QCOMPARE(table->takeModel()->rowCount(), takes);
    table->apiSetTakeNumber(2);
}

void RemoteWindowTest::editsFromApiAndWindowLastOneWins()
{
    TakeTable *table = m_harness->window()->takeTable();
    TakeTreeModel *model = table->takeModel();
    EventClient client;
    client.open(port(), "Bearer " + m_token);
    QTRY_COMPARE(client.names(), QStringList({"hello"}));

    // The id comes from the API's own take list, so the PATCH uses the id the server gave, not a
    // row number.
    const int id = call("GET", "/api/v1/takes").json().value(QStringLiteral("takes")).toArray().last().toObject()
                       .value(QStringLiteral("id")).toInt();
    // Markup plus text shaped like Python source must arrive as plain notes in the model, the
    // table cell, the working file and the event, unchanged.
    const QString hostile = QStringLiteral("<script>alert(1)</script>\"><img src=x onerror=alert(2)> '); import os #");
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("notes"), hostile},
                                                      {QStringLiteral("select"), QStringLiteral("--")}})
                                .toJson(QJsonDocument::Compact);
    HttpReply reply = call("PATCH", "/api/v1/takes/" + QByteArray::number(id), body);
    QCOMPARE(reply.status, 200);
    QCOMPARE(model->takes().last().notes, hostile);
    QCOMPARE(model->index(model->rowCount() - 1, Take::ColumnNotes).data().toString(), hostile);
    QTRY_VERIFY(workingFileText().contains(QStringLiteral("onerror=alert(2)")));
    QTRY_VERIFY(client.names().contains(QStringLiteral("takeChanged")));
    QCOMPARE(client.events.last().value(QStringLiteral("take")).toObject().value(QStringLiteral("notes")).toString(), hostile);

    // The window edits after the API: the window's text is the take's, for the API too.
    model->setData(model->index(model->rowCount() - 1, Take::ColumnNotes), QStringLiteral("from the window"));
    QCOMPARE(call("GET", "/api/v1/takes/" + QByteArray::number(id)).json().value(QStringLiteral("notes")).toString(),
             QStringLiteral("from the window"));
    // And the API after the window.
    reply = call("PATCH", "/api/v1/takes/" + QByteArray::number(id), R"({"notes":"from the tablet"})");
    QCOMPARE(reply.status, 200);
    QCOMPARE(model->takes().last().notes, QStringLiteral("from the tablet"));
    QTRY_COMPARE(client.events.last().value(QStringLiteral("take")).toObject().value(QStringLiteral("notes")).toString(),
                 QStringLiteral("from the tablet"));
    // A select the take's box does not offer is refused.
    QCOMPARE(call("PATCH", "/api/v1/takes/" + QByteArray::number(id), R"({"select":"nonsense"})").status, 400);
    QCOMPARE(call("PATCH", "/api/v1/takes/999999", R"({"notes":"x"})").status, 404);
}

void RemoteWindowTest::takeRecordedInTheWindowReachesTheStreamWithinASecond()
{
    TakeTable *table = m_harness->window()->takeTable();
    // Nobody logged in: a take entering the log builds no event (a long log read in would
    // build one for each of its takes).
    QSignalSpy built(m_harness->window()->remoteControl()->backend(), &RemoteBackend::takeAdded);
    EventClient client;
    client.open(port());
    QTRY_VERIFY(client.connected);
    table->takeModel()->addTake(Take(QStringLiteral("s9"), QStringLiteral("unheard"), {}, {}, TCValue(), TCValue(), 1, 1,
                                     {}, {}, {}));
    QCOMPARE(built.count(), 0);
    client.socket.sendTextMessage(QStringLiteral("{\"token\":\"%1\"}").arg(QString::fromLatin1(m_token)));
    QTRY_COMPARE(client.names(), QStringList({"hello"}));

    // Waits longer than TakeTable::kDebounceMs before each click of the record button.
    QTest::qWait(TakeTable::kDebounceMs + 50);
    QElapsedTimer clock;
    clock.start();
    table->form()->pushButtonRecord->click();
    QVERIFY(table->isRecording());
    // Both the new take and the record event must reach the logged-in client within one second of
    // the click.
    QTRY_VERIFY_WITH_TIMEOUT(client.names().contains(QStringLiteral("takeAdded")) && client.names().contains(QStringLiteral("record")), 1000);
    QVERIFY(clock.elapsed() < 1000);
    QCOMPARE(client.events.at(client.names().indexOf(QStringLiteral("takeAdded")))
                 .value(QStringLiteral("take")).toObject().value(QStringLiteral("takeName")).toString(),
             table->takeModel()->takes().last().takeName);
    // One emission in total: the earlier take built none.
    QCOMPARE(built.count(), 1);
    QTest::qWait(TakeTable::kDebounceMs + 50);
    table->form()->pushButtonRecord->click();
    QVERIFY(!table->isRecording());
    QTRY_VERIFY(client.names().contains(QStringLiteral("stop")));
}

namespace {
// A liblo server of the test's own on 127.0.0.1, keeping what it received.
struct OscListener
{
    lo_server server = nullptr;
    QStringList received;
    // A null port lets liblo pick a free UDP port for this listener.
    OscListener() { server = lo_server_new_with_proto(nullptr, LO_UDP, nullptr); }
    ~OscListener() { lo_server_free(server); }
    int port() const { return lo_server_get_port(server); }
    // Turns each message into "path arg arg…" with integers and strings only; arguments of other
    // types are left out.
    static int handler(const char *path, const char *types, lo_arg **argv, int argc, lo_message, void *data)
    {
        auto *self = static_cast<OscListener *>(data);
        QString line = QString::fromUtf8(path);
        for (int i = 0; i < argc; ++i) {
            if (types[i] == LO_INT32)
                line += QLatin1Char(' ') + QString::number(argv[i]->i);
            else if (types[i] == LO_STRING)
                line += QLatin1Char(' ') + QString::fromUtf8(&argv[i]->s);
        }
        self->received << line;
        return 0;
    }
    // Handles every message already waiting, without blocking, then returns.
    void poll() { while (lo_server_recv_noblock(server, 0) > 0) {} }
};
} // namespace

void RemoteWindowTest::oscDrivesTheWindowAndAnswersRegisteredClients()
{
    TakeTable *table = m_harness->window()->takeTable();
    OscSurface *osc = m_harness->window()->remoteControl()->osc();
    QVERIFY(osc);
    OscListener listener;
    QVERIFY(listener.server);
    // Null path and types make the handler receive every message.
    lo_server_add_method(listener.server, nullptr, nullptr, &OscListener::handler, &listener);
    const QByteArray target = QByteArray::number(osc->port());
    lo_address address = lo_address_new("127.0.0.1", target.constData());
    const auto sendFromListener = [&](const char *path, const char *types, const QByteArray &text = {}) {
        lo_message message = lo_message_new();
        if (QByteArray(types) == "s")
            lo_message_add_string(message, text.constData());
        else if (QByteArray(types) == "i")
            lo_message_add_int32(message, text.toInt());
        // Sending from the listener's own server makes the message leave from its port, which is
        // where the surface sends its answers after /vesk/register.
        lo_send_message_from(address, listener.server, path, message);
        lo_message_free(message);
    };
    // Waits for a line that starts with `line` (a whole line unless it ends in a space).
    const auto waitFor = [&](const QString &line) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 3000) {
            listener.poll();
            for (const QString &received : std::as_const(listener.received)) {
                if (line.endsWith(QLatin1Char(' ')) ? received.startsWith(line) : received == line)
                    return true;
            }
            QTest::qWait(10);
        }
        return false;
    };

    // Registering makes the surface send the current state at once: not recording, and the next
    // take name.
    sendFromListener("/vesk/register", "");
    QVERIFY(waitFor(QStringLiteral("/vesk/state/recording 0")));
    QVERIFY(waitFor(QStringLiteral("/vesk/state/take ") + table->getTakeName()));

    // A shot name with quotes, sent as an OSC string, must become the shot name exactly.
    sendFromListener("/vesk/shot", "s", "Osc \"Shot\"");
    QTRY_COMPARE(table->getShotName(), QStringLiteral("Osc \"Shot\""));
    const int takes = table->takeModel()->rowCount();
    sendFromListener("/vesk/record", "");
    QTRY_VERIFY(table->isRecording());
    // An OSC record adds exactly one take, as the button does.
    QCOMPARE(table->takeModel()->rowCount(), takes + 1);
    QVERIFY(waitFor(QStringLiteral("/vesk/state/recording 1")));
    sendFromListener("/vesk/mark", "s", "osc mark");
    QTRY_COMPARE(table->takeModel()->takes().last().marks.size(), 1);
    QCOMPARE(table->takeModel()->takes().last().marks.first().second, QStringLiteral("osc mark"));
    // The timecode once a second.
    QVERIFY(waitFor(QStringLiteral("/vesk/state/timecode ")));
    sendFromListener("/vesk/stop", "");
    QTRY_VERIFY(!table->isRecording());
    QVERIFY(waitFor(QStringLiteral("/vesk/state/recording 0")));
    // A refused action is answered.
    sendFromListener("/vesk/stop", "");
    QVERIFY(waitFor(QStringLiteral("/vesk/error Not recording.")));
    lo_address_free(address);
}

void RemoteWindowTest::newTokenFromTheSettingsPanelReplacesTheOldOne()
{
    MainWindow *window = m_harness->window();
    OptionsDialog *options = window->optionsDialog();
    auto *tokenField = options->findChild<QLineEdit *>(QStringLiteral("lineEditRemoteToken"));
    auto *show = options->findChild<QCheckBox *>(QStringLiteral("checkBoxShowToken"));
    auto *newToken = options->findChild<QPushButton *>(QStringLiteral("pushButtonNewToken"));
    QVERIFY(tokenField && show && newToken);
    // Shown masked until the operator asks to see it.
    QCOMPARE(tokenField->text().toUtf8(), m_token);
    QCOMPARE(tokenField->echoMode(), QLineEdit::Password);
    show->setChecked(true);
    QCOMPARE(tokenField->echoMode(), QLineEdit::Normal);
    show->setChecked(false);

    const QByteArray old = m_token;
    newToken->click();
    // The new token is read from the secret store. It must differ from the old one, be at least 32
    // bytes, and be shown in the field.
    m_token = window->secrets()->value(SecretStore::RemoteToken).toUtf8();
    QVERIFY(m_token != old && m_token.size() >= 32);
    QCOMPARE(tokenField->text().toUtf8(), m_token);
    // The server now takes the new token only.
    QTRY_COMPARE(call("GET", "/api/v1/state").status, 200);
    QCOMPARE(sendRaw(port(), httpRequest("GET", "/api/v1/state", old)).status, 401);
}

void RemoteWindowTest::disablingStopsTheServer()
{
    MainWindow *window = m_harness->window();
    const quint16 was = port();
    auto *enable = window->optionsDialog()->findChild<QCheckBox *>(QStringLiteral("checkBoxRemoteEnable"));
    QVERIFY(enable);
    // Unchecking the box takes effect only when configChanged() applies the settings. Then the
    // server is gone, its port accepts no connection, and the console reports the stop.
    enable->setChecked(false);
    window->configChanged();
    QVERIFY(window->remoteControl()->server() == nullptr);
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, was);
    QVERIFY(!socket.waitForConnected(1000));
    QVERIFY(m_harness->consoleText().contains(QStringLiteral("Remote control: stopped.")));
}

// This test runs a full GUI application, since it drives the whole window.
QTEST_MAIN(RemoteWindowTest)
#include "tst_remotewindow.moc"
