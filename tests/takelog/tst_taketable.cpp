// The take panel's recording cycle, take numbering and device confirmation, driven offscreen
// through its slots and signals. Questions are answered through the panel's question seam, the
// debounce reads a fake clock and the countdown is ticked by hand unless a test says otherwise.
#include "audioplayer.h"
#include "deviceList.h"
#include "loadPlugins.h"
#include "marksmodel.h"
#include "taketable.h"
#include "taketreemodel.h"
#include "taketableform.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <thread>

using Button = QMessageBox::StandardButton;

namespace {

const QString kIdleStyle = QStringLiteral(
    "color: #eee; background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 #FD3745, stop: 1 #a02030);");
const QString kWaitingStyle = QStringLiteral(
    "color: #000; background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 #bb3, stop: 1 #cc2);");
const QString kBlinkOnStyle = QStringLiteral(
    "color: #eee;  background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 #FD3745, stop: 1 #F03040);");
const QString kBlinkOffStyle = QStringLiteral(
    "color: #eee;  background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 #622, stop: 1 #411);");
const QString kConfirmedStyle = QStringLiteral(
    "color: #000;  background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 #FD3745, stop: 1 #f00);");
const QString kBadNumberStyle = QStringLiteral("color: #000; background: #a33");

Device device(int id, const QString &status, bool enabled = true, int pluginId = -1)
{
    Device d;
    d.deviceId = id;
    d.pluginId = pluginId;
    d.name = QStringLiteral("Device %1").arg(id);
    d.status = status;
    d.info = status.toLower();
    d.enabled = enabled;
    return d;
}

Take takeOf(const QString &shot, int number, const QString &name)
{
    return Take(shot, name, {}, {}, {}, {}, number, 0, {}, {}, {});
}

struct Question
{
    QMessageBox::Icon icon;
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons;
    Button defaultButton;
};

// A panel with a fake clock for the debounce, a scripted operator for the questions and a
// countdown that only moves when the test ticks it.
struct Panel
{
    Panel()
    {
        table.setClock([this] { return nowMs; });
        table.setQuestion([this](QMessageBox::Icon icon, const QString &title, const QString &text,
                                 QMessageBox::StandardButtons buttons, Button defaultButton) {
            questions.append({icon, title, text, buttons, defaultButton});
            if (duringQuestion)
                duringQuestion();
            return answer;
        });
        countdownTimer()->setInterval(24 * 3600 * 1000);
        table.setTakeNameFormat(QStringLiteral("{name}_{take%3}"));
        ui()->shotNameLineEdit->setText(QStringLiteral("shot1"));
    }

    Ui::TakeTable *ui() const { return table.form(); }
    QTimer *countdownTimer() { return table.findChild<QTimer *>(QStringLiteral("countdownTimer")); }
    QTimer *blinkTimer() { return table.findChild<QTimer *>(QStringLiteral("blinkTimer")); }
    QString buttonText() const { return ui()->pushButtonRecord->text(); }
    QString buttonStyle() const { return ui()->pushButtonRecord->styleSheet(); }
    const QList<Take> &takes() const { return table.takeModel()->takes(); }
    QStringList takeNames() const
    {
        QStringList names;
        for (const Take &take : takes())
            names << take.takeName;
        return names;
    }

    // A press of the record button a second after the previous one.
    void press()
    {
        nowMs += 1000;
        table.recordButtonPressed();
    }

    TakeTable table;
    qint64 nowMs = 0;
    QList<Question> questions;
    Button answer = QMessageBox::Cancel;
    std::function<void()> duringQuestion;
};

// A native device that reports from threads of its own.
class ThreadedDevice : public PluginDevice
{
public:
    bool configure(const char *) override { return true; }
    void teardown() override {}
    void command(const char *, const char *) override {}
    void setEnabled(bool) override {}
    bool isEnabled() override { return true; }
    const char *info() override { return ""; }
    const char *status() override { return "ONLINE"; }
    const char *deviceCommand(const char *) override { return nullptr; }

    void reportFromThread(const char *status)
    {
        std::thread([this, status] { stateCallback(this, status, "from device"); }).join();
    }
};

PluginDevice *makeThreadedDevice() { return new ThreadedDevice; }

} // namespace

class TakeTableTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void formObjects();
    void debounce_data();
    void debounce();
    void countdownShowsSecondsThenCreatesTheTake();
    void countdownIsDrivenByItsTimer();
    void stopDuringCountdownCreatesNothing();
    void nameCollision_data();
    void nameCollision();
    void requestsWhileAQuestionIsOpen();
    void recordingCycleDisplayAndLog();
    void takeCreationStampsTimecodesSubjectsAndMeta();
    void timecodeInputs_data();
    void timecodeInputs();
    void confirmation_data();
    void confirmation();
    void confirmationWaitsForTheTakeOfACountdown();
    void nativeDeviceStatesConfirmThroughTheRegistry();
    void deviceRequestsArePassedOn();
    void liveEdits();
    void marks();
    void apiEntryPoints();

    void shotNameSetsTheNextNumber_data();
    void shotNameSetsTheNextNumber();
    void shotEditedDuringATakeNumbersAtStop();
    void resetTakeNumberMovesPastUsedNumbers();
    void nextTakeSearchesAFreeName();
    void shotHandover();
    void formRowsFollowTheFormat_data();
    void formRowsFollowTheFormat();
    void numberFieldStyles_data();
    void numberFieldStyles();
    void settingsKeepShotAndFormat();
};

void TakeTableTest::initTestCase()
{
    qRegisterMetaType<Device>("Device");
    qRegisterMetaType<QList<Device>>("QList<Device>");
}

void TakeTableTest::formObjects()
{
    TakeTable table;
    // What other parts of the program reach by form name.
    const QList<std::pair<const char *, const char *>> objects = {
        {"treeViewTakes", "TakeTree"},           {"shotNameLineEdit", "QLineEdit"},
        {"lineEditShotTag", "QLineEdit"},        {"numberLineEdit", "QLineEdit"},
        {"lineEditId", "QLineEdit"},             {"plainTextEditDescription", "TextEdit"},
        {"plainTextEditNotes", "TextEdit"},      {"takeDisplayLineEdit", "TakeLineEdit"},
        {"timecodeLineEditA", "QLineEdit"},      {"timecodeLineEditB", "QLineEdit"},
        {"widgetAudioPlayer", "AudioPlayer"},    {"widgetPlayTimeButtons", "QWidget"},
        {"widgetTakeSelect", "QWidget"},         {"widgetMarkButtons", "QWidget"},
        {"pushButtonRecord", "QPushButton"},     {"groupBoxSubjects", "QGroupBox"},
        {"listWidgetSubjects", "QListWidget"},   {"groupBoxMarks", "QGroupBox"},
        {"listViewMarks", "QListView"},          {"groupBoxAudio", "QGroupBox"},
        {"audioPanel", "AudioRecordPanel"},      {"groupBoxDevices", "QGroupBox"},
        {"devices", "DeviceList"},               {"pushButtonLightbulb", "QPushButton"},
        {"addDeviceButton", "QPushButton"},      {"delDeviceButton", "QPushButton"},
    };
    for (const auto &[name, className] : objects) {
        const QObject *object = table.findChild<QObject *>(QLatin1String(name));
        QVERIFY2(object, name);
        QVERIFY2(object->inherits(className), name);
    }
    const Ui::TakeTable *ui = table.form();
    QCOMPARE(ui->numberLineEdit->text(), QStringLiteral("1"));
    QCOMPARE(ui->lineEditId->text(), QStringLiteral("1"));
    QCOMPARE(ui->pushButtonRecord->text(), QStringLiteral("Record"));
    QCOMPARE(ui->pushButtonRecord->styleSheet(), kIdleStyle);
    QVERIFY(!ui->pushButtonMark->isEnabled());
    QVERIFY(ui->pushButtonPlay->isCheckable());
    QCOMPARE(ui->timecodeLineEditA->toolTip(), QStringLiteral("Cannot determine framerate"));
}

void TakeTableTest::debounce_data()
{
    QTest::addColumn<QList<qint64>>("pressesMs");
    QTest::addColumn<bool>("recording");
    QTest::addColumn<int>("stops");

    QTest::newRow("200 ms apart keeps recording") << QList<qint64>{0, 200} << true << 0;
    QTest::newRow("300 ms apart stops") << QList<qint64>{0, 300} << false << 1;
    QTest::newRow("an ignored press does not extend the window") << QList<qint64>{0, 250, 300} << false << 1;
    QTest::newRow("three presses 300 ms apart record twice")
        << QList<qint64>{0, 300, 600} << true << 1;
}

void TakeTableTest::debounce()
{
    QFETCH(QList<qint64>, pressesMs);
    QFETCH(bool, recording);
    QFETCH(int, stops);
    Panel panel;
    QSignalSpy stopSpy(&panel.table, &TakeTable::stop);
    for (qint64 at : pressesMs) {
        panel.nowMs = at;
        panel.table.recordButtonPressed();
    }
    QCOMPARE(panel.table.isRecording(), recording);
    QCOMPARE(stopSpy.count(), stops);
}

void TakeTableTest::countdownShowsSecondsThenCreatesTheTake()
{
    Panel panel;
    QCOMPARE(TakeTable(nullptr).findChild<QTimer *>(QStringLiteral("countdownTimer"))->interval(), 1000);
    panel.table.setRecordDelay(3);
    QSignalSpy log(&panel.table, &TakeTable::outMessage);
    QSignalSpy recording(&panel.table, &TakeTable::sigRecording);

    panel.press();
    QVERIFY(panel.table.isRecording());
    QVERIFY(panel.countdownTimer()->isActive());
    QVERIFY(panel.blinkTimer()->isActive());
    QStringList shown{panel.buttonText()};
    for (int tick = 0; tick < 2; ++tick) {
        panel.table.countdownTick();
        shown << panel.buttonText();
    }
    QCOMPARE(shown, QStringList({"3", "2", "1"}));
    QVERIFY(panel.takes().isEmpty());
    QCOMPARE(recording.count(), 0);

    panel.table.countdownTick();
    QCOMPARE(panel.takeNames(), QStringList{"shot1_001"});
    QCOMPARE(recording.count(), 1);
    QVERIFY(!panel.countdownTimer()->isActive());
    QCOMPARE(log.at(0).at(0).toString(), QStringLiteral(">> Record: shot1_001\n"));
    QCOMPARE(log.at(1).at(0).toString(), QStringLiteral(">> Record Delay: 3\n"));
    QCOMPARE(log.last().at(0).toString(), QStringLiteral(">> Record Start (2)\n"));

    // The running time replaces the last number once the take exists.
    panel.table.setRecordTime(QStringLiteral("00:00:01"));
    QCOMPARE(panel.buttonText(), QStringLiteral("00:00:01"));
}

void TakeTableTest::countdownIsDrivenByItsTimer()
{
    Panel panel;
    panel.countdownTimer()->setInterval(10);
    panel.table.setRecordDelay(2);
    QSignalSpy recording(&panel.table, &TakeTable::sigRecording);
    panel.press();
    QVERIFY(recording.wait(5000));
    QCOMPARE(panel.takes().size(), 1);
    QVERIFY(!panel.countdownTimer()->isActive());
}

void TakeTableTest::stopDuringCountdownCreatesNothing()
{
    Panel panel;
    panel.table.setRecordDelay(3);
    QSignalSpy stops(&panel.table, &TakeTable::stop);
    QSignalSpy recording(&panel.table, &TakeTable::sigRecording);
    QSignalSpy log(&panel.table, &TakeTable::outMessage);

    panel.press();
    panel.table.countdownTick();
    QCOMPARE(panel.buttonText(), QStringLiteral("2"));
    panel.press();
    QVERIFY(!panel.table.isRecording());
    QVERIFY(!panel.countdownTimer()->isActive());
    QVERIFY(!panel.blinkTimer()->isActive());
    QCOMPARE(log.last().at(0).toString(), QStringLiteral(">> Stop during countdown, no take created\n"));
    QCOMPARE(panel.buttonText(), QStringLiteral("Record"));
    QCOMPARE(panel.buttonStyle(), kIdleStyle);
    QVERIFY(panel.takes().isEmpty());
    QCOMPARE(stops.count(), 0);
    QCOMPARE(recording.count(), 0);
    QCOMPARE(panel.ui()->numberLineEdit->text(), QStringLiteral("1"));

    // The cancelled countdown leaves nothing behind: a take without a countdown shows "Stop"
    // and then the running time.
    panel.table.setRecordDelay(0);
    panel.press();
    QCOMPARE(panel.buttonText(), QStringLiteral("Stop"));
    panel.table.setRecordTime(QStringLiteral("00:00:02"));
    QCOMPARE(panel.buttonText(), QStringLiteral("00:00:02"));
    QCOMPARE(panel.takes().size(), 1);
}

void TakeTableTest::nameCollision_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("existing");
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("asked");  // buttons of the question, 0 for none
    QTest::addColumn<QString>("question");
    QTest::addColumn<QString>("recorded");  // empty: no take
    QTest::addColumn<QString>("numberAfterStop");

    const int yesNoCancel = int(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    const int okCancel = int(QMessageBox::Ok | QMessageBox::Cancel);
    const QString offer = QStringLiteral("Take shot1_002 exists, use: shot1_003?");
    const QString warning = QStringLiteral("Warning - Take already exists");
    const QString padded = QStringLiteral("{name}_{take%3}");

    QTest::newRow("free name records without asking")
        << padded << "2" << "shot1_001" << int(QMessageBox::Cancel) << 0 << "" << "shot1_002" << "3";
    QTest::newRow("yes takes the next free number")
        << padded << "2" << "shot1_002" << int(QMessageBox::Yes) << yesNoCancel << offer << "shot1_003" << "4";
    QTest::newRow("no records under the taken name")
        << padded << "2" << "shot1_002" << int(QMessageBox::No) << yesNoCancel << offer << "shot1_002" << "3";
    QTest::newRow("cancel abandons")
        << padded << "2" << "shot1_002" << int(QMessageBox::Cancel) << yesNoCancel << offer << "" << "2";
    QTest::newRow("closing the box abandons")
        << padded << "2" << "shot1_002" << int(QMessageBox::NoButton) << yesNoCancel << offer << "" << "2";
    QTest::newRow("format without a number: ok records")
        << "{name}" << "2" << "shot1" << int(QMessageBox::Ok) << okCancel << warning << "shot1" << "3";
    QTest::newRow("format without a number: cancel abandons")
        << "{name}" << "2" << "shot1" << int(QMessageBox::Cancel) << okCancel << warning << "" << "2";
    QTest::newRow("3a is not a number: ok records, number kept")
        << "{name}_{take}" << "3a" << "shot1_0" << int(QMessageBox::Ok) << okCancel << warning << "shot1_0" << "3a";
}

void TakeTableTest::nameCollision()
{
    QFETCH(QString, format);
    QFETCH(QString, number);
    QFETCH(QString, existing);
    QFETCH(int, answer);
    QFETCH(int, asked);
    QFETCH(QString, question);
    QFETCH(QString, recorded);
    QFETCH(QString, numberAfterStop);
    Panel panel;
    panel.table.setTakeNameFormat(format);
    panel.table.takeModel()->addTake(takeOf(QStringLiteral("shot1"), 2, existing));
    panel.ui()->numberLineEdit->setText(number);
    panel.answer = Button(answer);

    panel.press();
    if (asked == 0) {
        QVERIFY(panel.questions.isEmpty());
    } else {
        QCOMPARE(panel.questions.size(), 1);
        const Question &shown = panel.questions.first();
        QCOMPARE(shown.title, QStringLiteral("Take Name"));
        QCOMPARE(shown.text, question);
        QCOMPARE(int(shown.buttons), asked);
        QCOMPARE(shown.defaultButton,
                 shown.buttons.testFlag(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Cancel);
    }
    QCOMPARE(panel.table.isRecording(), !recorded.isEmpty());
    QCOMPARE(panel.takes().size(), recorded.isEmpty() ? 1 : 2);
    if (!recorded.isEmpty())
        QCOMPARE(panel.takes().last().takeName, recorded);
    panel.press();
    QCOMPARE(panel.ui()->numberLineEdit->text(), numberAfterStop);
}

void TakeTableTest::requestsWhileAQuestionIsOpen()
{
    Panel panel;
    panel.table.takeModel()->addTake(takeOf(QStringLiteral("shot1"), 1, QStringLiteral("shot1_001")));
    panel.ui()->numberLineEdit->setText(QStringLiteral("1"));
    QSignalSpy recording(&panel.table, &TakeTable::sigRecording);
    // A plug-in asks to record while the operator is still reading the question.
    int requests = 0;
    panel.duringQuestion = [&panel, &requests] {
        if (requests++ > 0)
            return;
        panel.table.apiRecord();
        panel.table.record();
    };
    panel.answer = QMessageBox::Yes;
    panel.press();
    QCOMPARE(panel.questions.size(), 1);
    QCOMPARE(recording.count(), 1);
    QCOMPARE(panel.takeNames(), QStringList({"shot1_001", "shot1_002"}));
    panel.press();

    // Playback started while the question was open: the answer no longer records.
    panel.ui()->numberLineEdit->setText(QStringLiteral("1"));
    panel.ui()->treeViewTakes->setCurrentIndex(panel.table.takeModel()->index(0, 0));
    panel.duringQuestion = [&panel] { panel.table.apiPlay(); };
    panel.press();
    QCOMPARE(panel.questions.size(), 2);
    QVERIFY(panel.table.isPlaying());
    QVERIFY(!panel.table.isRecording());
    QCOMPARE(recording.count(), 1);
}

void TakeTableTest::recordingCycleDisplayAndLog()
{
    Panel panel;
    panel.table.setDevices({device(1, "ONLINE")});
    QSignalSpy log(&panel.table, &TakeTable::outMessage);
    QSignalSpy names(&panel.table, &TakeTable::takeNameChanged);
    const Ui::TakeTable *ui = panel.ui();

    panel.press();
    QCOMPARE(panel.buttonText(), QStringLiteral("Stop"));
    QCOMPARE(panel.buttonStyle(), kWaitingStyle);
    QVERIFY(panel.blinkTimer()->isActive());
    QCOMPARE(panel.blinkTimer()->interval(), 200);
    // The device list cannot change under a take; marks can be set.
    QVERIFY(!ui->devices->isEnabled());
    QVERIFY(!ui->addDeviceButton->isEnabled());
    QVERIFY(!ui->delDeviceButton->isEnabled());
    QVERIFY(ui->pushButtonMark->isEnabled());
    QVERIFY(!ui->pushButtonNext->isEnabled());

    panel.table.recordBlink();
    const QString first = panel.buttonStyle();
    panel.table.recordBlink();
    QCOMPARE(QStringList({first, panel.buttonStyle()}).count(kBlinkOnStyle), 1);
    QCOMPARE(QStringList({first, panel.buttonStyle()}).count(kBlinkOffStyle), 1);

    panel.table.setRecordTime(QStringLiteral("00:00:07"));
    QCOMPARE(panel.buttonText(), QStringLiteral("00:00:07"));

    panel.press();
    QCOMPARE(panel.buttonText(), QStringLiteral("Record"));
    QCOMPARE(panel.buttonStyle(), kIdleStyle);
    QVERIFY(!panel.blinkTimer()->isActive());
    QVERIFY(ui->devices->isEnabled());
    QVERIFY(!ui->pushButtonMark->isEnabled());

    QStringList lines;
    for (const QList<QVariant> &line : log)
        lines << line.at(0).toString();
    // Stop steps the take number and the id, each regenerating the name.
    QCOMPARE(lines, QStringList({">> Record: shot1_001\n", ">> Record Start (1)\n", ">> Stop",
                                 "Take name: shot1_002\n", "Take name: shot1_002\n"}));
    QCOMPARE(names.last().at(0).toString(), QStringLiteral("shot1_002"));
    QCOMPARE(ui->lineEditId->text(), QStringLiteral("2"));
}

void TakeTableTest::takeCreationStampsTimecodesSubjectsAndMeta()
{
    Panel panel;
    const Ui::TakeTable *ui = panel.ui();
    const TCValue a(10, 0, 0, 5, 25.0f, false);
    const TCValue b(11, 0, 0, 6, 25.0f, false);
    panel.table.setTimecodeA(a);
    ui->timecodeLineEditB->hide();
    panel.table.setTimecodeB(b);
    panel.table.setCurrentTake(QStringLiteral("shot1"), QStringLiteral("A fight"),
                               {{QStringLiteral("Location"), QStringLiteral("Stage 2")}});
    ui->plainTextEditNotes->setPlainText(QStringLiteral("note"));
    panel.table.setSubjects({QStringLiteral("Alice"), QStringLiteral("Bob")});
    panel.table.setProps({QStringLiteral("Sword")});
    QSignalSpy subjectState(&panel.table, &TakeTable::subjectState);
    ui->listWidgetSubjects->item(1)->setCheckState(Qt::Unchecked);
    QCOMPARE(subjectState.count(), 1);
    QCOMPARE(subjectState.at(0), QVariantList({QStringLiteral("Bob"), false}));

    QSignalSpy takeList(&panel.table, &TakeTable::takeList);
    int takesWhenAnnounced = -1;
    connect(&panel.table, &TakeTable::sigRecording, this,
            [&] { takesWhenAnnounced = int(panel.takes().size()); });
    panel.press();

    QCOMPARE(takesWhenAnnounced, 1);
    QCOMPARE(takeList.count(), 1);
    QCOMPARE(takeList.at(0).at(0).toStringList(), QStringList{"shot1_001"});
    const Take &take = panel.takes().last();
    QCOMPARE(take.shotName, QStringLiteral("shot1"));
    QCOMPARE(take.takeName, QStringLiteral("shot1_001"));
    QCOMPARE(take.takeNumber, 1);
    QCOMPARE(take.id, 1);
    QCOMPARE(take.description, QStringLiteral("A fight"));
    QCOMPARE(take.notes, QStringLiteral("note"));
    QCOMPARE(take.start, a);
    QVERIFY(take.startAlt.isEmpty());  // display B hidden
    QCOMPARE(take.subjects, QStringList{"Alice"});
    QCOMPARE(take.props, QStringList{"Sword"});
    QCOMPARE(take.meta, StringPairList({{QStringLiteral("Location"), QStringLiteral("Stage 2")}}));

    // Stop stamps the current values, B included although its display is hidden.
    const TCValue a2(10, 0, 9, 0, 25.0f, false);
    const TCValue b2(11, 0, 9, 1, 25.0f, false);
    panel.table.setTimecodeA(a2);
    panel.table.setTimecodeB(b2);
    panel.press();
    QCOMPARE(panel.takes().last().end, a2);
    QCOMPARE(panel.takes().last().endAlt, b2);
}

void TakeTableTest::timecodeInputs_data()
{
    QTest::addColumn<TCValue>("timecode");
    QTest::addColumn<bool>("invalidatedAfterwards");
    QTest::addColumn<QString>("style");
    QTest::addColumn<QString>("toolTip");
    QTest::addColumn<bool>("stamped");

    const TCValue known(1, 2, 3, 4, 25.0f, false);
    const TCValue unknownRate(1, 2, 3, 4, 0.0f, false);
    QTest::newRow("known rate") << known << false << "color: black;" << "" << true;
    QTest::newRow("rate 0 greys but is still stamped")
        << unknownRate << false << "color: grey;" << "Cannot determine framerate" << true;
    QTest::newRow("rate lost afterwards clears the value")
        << known << true << "color: grey;" << "Cannot determine framerate" << false;
}

void TakeTableTest::timecodeInputs()
{
    QFETCH(TCValue, timecode);
    QFETCH(bool, invalidatedAfterwards);
    QFETCH(QString, style);
    QFETCH(QString, toolTip);
    QFETCH(bool, stamped);
    Panel panel;
    panel.table.setTimecodeA(timecode);
    QCOMPARE(panel.ui()->timecodeLineEditA->text(), QStringLiteral("01:02:03:04"));
    if (invalidatedAfterwards)
        panel.table.setValidTimecodeA(false);
    QCOMPARE(panel.ui()->timecodeLineEditA->styleSheet(), style);
    QCOMPARE(panel.ui()->timecodeLineEditA->toolTip(), toolTip);
    panel.press();
    QCOMPARE(panel.takes().last().start, stamped ? timecode : TCValue());
}

void TakeTableTest::confirmation_data()
{
    QTest::addColumn<QList<Device>>("devices");
    QTest::addColumn<QList<Device>>("updates");
    // recordingOk() emissions so far, after the record request and after each update.
    QTest::addColumn<QList<int>>("confirmations");

    QTest::newRow("an empty list confirms at once") << QList<Device>{} << QList<Device>{} << QList<int>{1};
    QTest::newRow("every checked device recording, once")
        << QList<Device>{device(1, "ONLINE"), device(2, "ONLINE")}
        << QList<Device>{device(1, "RECORDING"), device(2, "RECORDING"), device(1, "RECORDING")}
        << QList<int>{0, 0, 1, 1};
    QTest::newRow("lower case does not count")
        << QList<Device>{device(1, "ONLINE"), device(2, "ONLINE")}
        << QList<Device>{device(1, "RECORDING"), device(2, "recording")} << QList<int>{0, 0, 0};
    QTest::newRow("an unchecked device is not waited for")
        << QList<Device>{device(1, "ONLINE"), device(2, "ONLINE", false)}
        << QList<Device>{device(1, "RECORDING")} << QList<int>{0, 1};
    QTest::newRow("an error after confirmation does not confirm again")
        << QList<Device>{device(1, "ONLINE")}
        << QList<Device>{device(1, "RECORDING"), device(1, "ERROR"), device(1, "RECORDING")}
        << QList<int>{0, 1, 1, 1};
}

void TakeTableTest::confirmation()
{
    QFETCH(QList<Device>, devices);
    QFETCH(QList<Device>, updates);
    QFETCH(QList<int>, confirmations);
    Panel panel;
    panel.table.setDevices(devices);
    QSignalSpy ok(&panel.table, &TakeTable::recordingOk);

    panel.press();
    QList<int> seen{int(ok.count())};
    for (const Device &update : updates) {
        panel.table.updateDevice(update);
        seen << int(ok.count());
    }
    QCOMPARE(seen, confirmations);
    const bool confirmed = ok.count() > 0;
    QCOMPARE(panel.blinkTimer()->isActive(), !confirmed);
    if (confirmed)
        QCOMPARE(panel.buttonStyle(), kConfirmedStyle);
}

void TakeTableTest::confirmationWaitsForTheTakeOfACountdown()
{
    Panel panel;
    // Devices left recording from before; nothing has told them about this take yet.
    panel.table.setDevices({device(1, "RECORDING")});
    QStringList order;
    connect(&panel.table, &TakeTable::sigRecording, this, [&order] { order << "sigRecording"; });
    connect(&panel.table, &TakeTable::recordingOk, this, [&order] { order << "recordingOk"; });

    panel.press();
    panel.press();
    QCOMPARE(order, QStringList({"sigRecording", "recordingOk"}));

    // A countdown after a confirmed take blinks again and confirms only its own take.
    order.clear();
    panel.table.setRecordDelay(2);
    panel.press();
    QVERIFY(panel.blinkTimer()->isActive());
    QCOMPARE(panel.buttonStyle(), kWaitingStyle);
    panel.table.updateDevice(device(1, "RECORDING"));
    panel.table.countdownTick();
    QVERIFY(order.isEmpty());
    panel.table.countdownTick();
    QCOMPARE(order, QStringList({"sigRecording", "recordingOk"}));
    QCOMPARE(panel.buttonStyle(), kConfirmedStyle);
    panel.table.updateDevice(device(1, "RECORDING"));
    QCOMPARE(order.size(), 2);
}

void TakeTableTest::nativeDeviceStatesConfirmThroughTheRegistry()
{
    Panel panel;
    Plugins registry;
    registry.addPlugin({nullptr, &makeThreadedDevice, "threaded"});
    const int unlisted = registry.createDevice("threaded");
    const int listed = registry.createDevice("threaded");
    connect(&registry, &Plugins::state, &panel.table, &TakeTable::setPluginDeviceState, Qt::QueuedConnection);
    connect(&registry, &Plugins::subjects, &panel.table, &TakeTable::setPluginSubjects, Qt::QueuedConnection);
    panel.table.setDevices({device(1, "ONLINE", true, listed), device(2, "RECORDING", true, -1)});
    QSignalSpy ok(&panel.table, &TakeTable::recordingOk);

    panel.press();
    auto *unlistedDevice = static_cast<ThreadedDevice *>(registry.getDevice(unlisted));
    auto *listedDevice = static_cast<ThreadedDevice *>(registry.getDevice(listed));
    unlistedDevice->reportFromThread("ERROR");
    QTest::qWait(50);
    QCOMPARE(ok.count(), 0);
    QCOMPARE(panel.ui()->devices->item(0, 1)->text(), QStringLiteral("online"));

    listedDevice->reportFromThread("RECORDING");
    QTRY_COMPARE(ok.count(), 1);
    QCOMPARE(panel.ui()->devices->item(0, 1)->text(), QStringLiteral("from device"));

    std::thread([listedDevice] {
        const char *names[] = {"Alice", "Bob"};
        listedDevice->subjectsCallback(listedDevice, names, 2);
    }).join();
    QTRY_COMPARE(panel.ui()->listWidgetSubjects->count(), 2);
}

void TakeTableTest::deviceRequestsArePassedOn()
{
    Panel panel;
    panel.table.setDevices({device(4, "ONLINE"), device(9, "ONLINE")});
    QSignalSpy deleted(&panel.table, &TakeTable::doDeleteDevice);
    QSignalSpy saved(&panel.table, &TakeTable::doSaveTemp);
    panel.ui()->devices->selectRow(1);
    panel.ui()->delDeviceButton->click();
    QCOMPARE(deleted.count(), 1);
    QCOMPARE(deleted.at(0).at(0).toInt(), 9);
    Q_EMIT panel.ui()->devices->doSaveTemp();
    QCOMPARE(saved.count(), 1);
}

void TakeTableTest::liveEdits()
{
    Panel panel;
    const Ui::TakeTable *ui = panel.ui();
    QSignalSpy log(&panel.table, &TakeTable::outMessage);

    // Nothing to edit yet.
    ui->plainTextEditNotes->setPlainText(QStringLiteral("early"));
    ui->plainTextEditDescription->setPlainText(QStringLiteral("early"));
    QVERIFY(panel.takes().isEmpty());
    QCOMPARE(log.count(), 0);

    panel.press();
    ui->plainTextEditDescription->setPlainText(QStringLiteral("during"));
    QCOMPARE(panel.takes().last().description, QStringLiteral("during"));
    panel.press();

    ui->plainTextEditNotes->setPlainText(QStringLiteral("after stop"));
    ui->plainTextEditDescription->setPlainText(QStringLiteral("after stop"));
    QCOMPARE(panel.takes().last().notes, QStringLiteral("after stop"));
    QCOMPARE(panel.takes().last().description, QStringLiteral("during"));
    QCOMPARE(log.last().at(0).toString(), QStringLiteral("Notes: after stop\n"));

    // While counting down, the last take is the previous one: it keeps its texts, and the new
    // take gets what was typed.
    panel.table.setRecordDelay(1);
    panel.press();
    ui->plainTextEditNotes->setPlainText(QStringLiteral("for take 2"));
    ui->plainTextEditDescription->setPlainText(QStringLiteral("take 2"));
    QCOMPARE(panel.takes().last().notes, QStringLiteral("after stop"));
    QCOMPARE(panel.takes().last().description, QStringLiteral("during"));
    panel.table.countdownTick();
    QCOMPARE(panel.takes().size(), 2);
    QCOMPARE(panel.takes().last().notes, QStringLiteral("for take 2"));
    QCOMPARE(panel.takes().last().description, QStringLiteral("take 2"));
}

void TakeTableTest::marks()
{
    Panel panel;
    AudioPlayer *player = panel.ui()->widgetAudioPlayer;
    panel.table.setTimecodeA(TCValue(1, 0, 0, 0, 25.0f, false));
    panel.table.setMarkAudioStart(true);

    // Not recording: no audio mark.
    Q_EMIT player->audioStart();
    QCOMPARE(panel.table.marksModel()->rowCount(), 0);

    // A countdown before the first take: kept in the list, no take to write to.
    panel.table.setRecordDelay(1);
    panel.press();
    Q_EMIT player->audioStart();
    QCOMPARE(panel.table.marksModel()->rowCount(), 1);
    QVERIFY(panel.takes().isEmpty());
    panel.press();

    panel.table.setRecordDelay(0);
    panel.press();
    QCOMPARE(panel.table.marksModel()->rowCount(), 0);  // cleared for the new take
    Q_EMIT player->audioStart();
    panel.ui()->pushButtonMarkOut->click();
    const StringPairList expected{{QStringLiteral("01:00:00:00"), QStringLiteral("audio")},
                                  {QStringLiteral("01:00:00:00"), QStringLiteral("out")}};
    QCOMPARE(panel.takes().last().marks, expected);
    panel.press();

    // A countdown after it must not overwrite the finished take's marks.
    panel.table.setRecordDelay(1);
    panel.press();
    panel.ui()->pushButtonMark->click();
    QCOMPARE(panel.takes().size(), 1);
    QCOMPARE(panel.takes().last().marks, expected);
    panel.press();

    // The option off: no audio mark.
    panel.table.setRecordDelay(0);
    panel.table.setMarkAudioStart(false);
    panel.press();
    Q_EMIT player->audioStart();
    QVERIFY(panel.takes().last().marks.isEmpty());
}

void TakeTableTest::apiEntryPoints()
{
    Panel panel;
    QPushButton *playButton = panel.ui()->pushButtonPlay;
    QSignalSpy stops(&panel.table, &TakeTable::stop);
    QSignalSpy playing(&panel.table, &TakeTable::sigPlaying);
    QSignalSpy recording(&panel.table, &TakeTable::sigRecording);

    panel.table.apiRecord();
    panel.table.apiRecord();
    QCOMPARE(recording.count(), 1);
    // Playback is refused while recording, and the button does not pretend otherwise.
    panel.table.apiPlay();
    QCOMPARE(playing.count(), 0);
    QVERIFY(!playButton->isChecked());
    QVERIFY(playButton->styleSheet().isEmpty());
    panel.table.apiStop();
    QVERIFY(!panel.table.isRecording());
    QCOMPARE(stops.count(), 1);

    panel.ui()->treeViewTakes->setCurrentIndex(panel.table.takeModel()->index(0, 0));
    QCOMPARE(panel.table.selectedTake(), QStringLiteral("shot1_001"));
    panel.table.apiPlay();
    QCOMPARE(playing.count(), 1);
    QCOMPARE(playing.at(0).at(0).toString(), QStringLiteral("shot1_001"));
    QVERIFY(panel.table.isPlaying());
    QVERIFY(playButton->isChecked());
    QCOMPARE(playButton->styleSheet(), QStringLiteral("border: 1px solid red"));
    QVERIFY(!panel.ui()->pushButtonRecord->isEnabled());

    panel.table.apiRecord();
    QCOMPARE(recording.count(), 1);

    panel.table.apiStop();
    QCOMPARE(stops.count(), 2);  // one for the recording, one for playback
    QVERIFY(!panel.table.isPlaying());
    QVERIFY(!playButton->isChecked());
    QVERIFY(playButton->styleSheet().isEmpty());
    QVERIFY(panel.ui()->pushButtonRecord->isEnabled());
    panel.table.apiStop();
    QCOMPARE(stops.count(), 2);
}

void TakeTableTest::shotNameSetsTheNextNumber_data()
{
    QTest::addColumn<QString>("shot");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("name");

    QTest::newRow("takes 1 and 4 give 5") << "shotA" << "5" << "shotA_005";
    QTest::newRow("a new shot starts at 1") << "shotC" << "1" << "shotC_001";
    QTest::newRow("shot names compare exactly") << "SHOTA" << "1" << "SHOTA_001";
    QTest::newRow("the name is trimmed, the lookup is not") << " shotA" << "1" << "shotA_001";
}

void TakeTableTest::shotNameSetsTheNextNumber()
{
    QFETCH(QString, shot);
    QFETCH(QString, number);
    QFETCH(QString, name);
    Panel panel;
    const QList<std::pair<QString, int>> existing{{"shotA", 1}, {"shotA", 4}, {"shotB", 9}};
    for (const auto &[shot, number] : existing)
        panel.table.takeModel()->addTake(takeOf(shot, number, QStringLiteral("x%1").arg(number)));
    panel.table.apiSetShot(shot);
    QCOMPARE(panel.ui()->numberLineEdit->text(), number);
    QCOMPARE(panel.table.getTakeName(), name);
}

void TakeTableTest::shotEditedDuringATakeNumbersAtStop()
{
    Panel panel;
    panel.table.takeModel()->addTake(takeOf(QStringLiteral("shotB"), 6, QStringLiteral("shotB_006")));
    panel.press();
    panel.table.apiSetShot(QStringLiteral("shotB "));
    QCOMPARE(panel.ui()->numberLineEdit->text(), QStringLiteral("1"));
    QCOMPARE(panel.table.getTakeName(), QStringLiteral("shot1_001"));
    QCOMPARE(panel.takes().last().shotName, QStringLiteral("shot1"));
    panel.press();
    QCOMPARE(panel.ui()->numberLineEdit->text(), QStringLiteral("7"));
    QCOMPARE(panel.table.getTakeName(), QStringLiteral("shotB_007"));
    // Back to normal stepping for the next take.
    panel.press();
    panel.press();
    QCOMPARE(panel.table.getTakeName(), QStringLiteral("shotB_008"));
}

void TakeTableTest::resetTakeNumberMovesPastUsedNumbers()
{
    Panel panel;
    panel.ui()->numberLineEdit->setText(QStringLiteral("2"));
    QJsonArray takes;
    for (int number = 1; number <= 3; ++number)
        takes.append(takeOf(QStringLiteral("shot1"), number, QStringLiteral("shot1_00%1").arg(number)).json());
    panel.table.takeModel()->readJSON(QJsonObject{{QStringLiteral("takes"), takes}}, ImportMode::Replace);
    panel.table.resetTakeNumber();
    QCOMPARE(panel.ui()->numberLineEdit->text(), QStringLiteral("4"));
    QCOMPARE(panel.table.getTakeName(), QStringLiteral("shot1_004"));
}

void TakeTableTest::nextTakeSearchesAFreeName()
{
    Panel panel;
    for (int number : {3, 4})
        panel.table.takeModel()->addTake(takeOf(QStringLiteral("shot1"), number, QStringLiteral("shot1_00%1").arg(number)));
    // Take 6 is used under another name: the number moves past it, the name does not.
    panel.table.takeModel()->addTake(takeOf(QStringLiteral("shot1"), 6, QStringLiteral("renamed")));
    panel.ui()->numberLineEdit->setText(QStringLiteral("2"));

    QString name;
    int number = 0;
    QVERIFY(panel.table.nextTake(name, number, true));
    QCOMPARE(name, QStringLiteral("shot1_005"));
    QCOMPARE(number, 5);
    panel.ui()->numberLineEdit->setText(QStringLiteral("5"));
    QVERIFY(panel.table.nextTake(name, number, true));
    QCOMPARE(name, QStringLiteral("shot1_006"));
    QCOMPARE(number, 7);

    // Without a number to step, a taken name ends the search instead of looping.
    panel.table.takeModel()->addTake(takeOf(QStringLiteral("shot1"), 8, QStringLiteral("shot1")));
    panel.table.setTakeNameFormat(QStringLiteral("{name}"));
    QVERIFY(panel.table.nextTake(name, number, true));
    QCOMPARE(name, QStringLiteral("shot1"));
}

void TakeTableTest::shotHandover()
{
    Panel panel;
    panel.table.setTakeNameFormat(QStringLiteral("{name}_{tag}_{take%2}"));
    for (int number : {1, 2})
        panel.table.takeModel()->addTake(takeOf(QStringLiteral("S"), number, QStringLiteral("S%1").arg(number)));
    QSignalSpy log(&panel.table, &TakeTable::outMessage);

    panel.table.setCurrentTake(QStringLiteral("S"), QStringLiteral("D"),
                               {{QStringLiteral("Tag"), QStringLiteral("A")}, {QStringLiteral("TAG"), QStringLiteral("B")}});
    QCOMPARE(log.at(0).at(0).toString(), QStringLiteral("Current take is now: S D\n"));
    QCOMPARE(panel.table.getShotTag(), QStringLiteral("B"));
    QCOMPARE(panel.table.getDescription(), QStringLiteral("D"));
    QCOMPARE(panel.table.getTakeName(), QStringLiteral("S_B_03"));

    // The same shot again: the API setter changes nothing, the handover renumbers.
    panel.ui()->numberLineEdit->setText(QStringLiteral("7"));
    panel.table.apiSetShot(QStringLiteral("S"));
    QCOMPARE(panel.ui()->numberLineEdit->text(), QStringLiteral("7"));
    panel.table.setCurrentTake(QStringLiteral("S"), QString(), {});
    QCOMPARE(panel.ui()->numberLineEdit->text(), QStringLiteral("3"));
    QCOMPARE(panel.table.getShotTag(), QString());

    panel.table.apiSetTag(QStringLiteral("T"));
    panel.table.apiSetTakeNumber(12);
    QCOMPARE(panel.table.getTakeName(), QStringLiteral("S_T_12"));
    QCOMPARE(panel.table.getTakeNumber(), 12);
}

void TakeTableTest::formRowsFollowTheFormat_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("tagRow");
    QTest::addColumn<bool>("idRow");

    QTest::newRow("name and take") << "{name}_{take%3}" << false << false;
    QTest::newRow("tag") << "{name}_{tag}_{take%2}" << true << false;
    QTest::newRow("padded id") << "{name}_{id%2}" << false << true;
    QTest::newRow("tag and id") << "{tag}{id}" << true << true;
}

void TakeTableTest::formRowsFollowTheFormat()
{
    QFETCH(QString, format);
    QFETCH(bool, tagRow);
    QFETCH(bool, idRow);
    Panel panel;
    const Ui::TakeTable *ui = panel.ui();
    // From every other format's rows to this format's, and back.
    const QStringList formats{"{name}_{take%3}", "{name}_{tag}_{take%2}", "{name}_{id%2}", "{tag}{id}"};
    for (const QString &before : formats) {
        panel.table.setTakeNameFormat(before);
        panel.table.setTakeNameFormat(format);
        QCOMPARE(ui->formLayout->indexOf(ui->lineEditShotTag) != -1, tagRow);
        QCOMPARE(!ui->lineEditShotTag->isHidden() && !ui->labelShotTag->isHidden(), tagRow);
        QCOMPARE(ui->formLayout->indexOf(ui->lineEditId) != -1, idRow);
        QCOMPARE(!ui->lineEditId->isHidden() && !ui->labelID->isHidden(), idRow);

        // Rows come back where they were built.
        QStringList labels;
        for (int row = 0; row < ui->formLayout->rowCount(); ++row) {
            if (QLayoutItem *item = ui->formLayout->itemAt(row, QFormLayout::LabelRole))
                labels << static_cast<QLabel *>(item->widget())->text();
        }
        QStringList expected{"Shot Name"};
        if (tagRow)
            expected << "Shot Tag";
        expected << "Take#";
        if (idRow)
            expected << "ID#";
        expected << "Description" << "Notes";
        QCOMPARE(labels, expected);
    }
}

void TakeTableTest::numberFieldStyles_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("numberStyle");
    QTest::addColumn<QString>("idStyle");
    QTest::addColumn<bool>("takeValid");
    QTest::addColumn<bool>("idValid");

    QTest::newRow("whole numbers") << "3" << "2" << "color: #000" << "" << true << true;
    QTest::newRow("3a and x") << "3a" << "x" << kBadNumberStyle << kBadNumberStyle << false << false;
    QTest::newRow("empty fields keep their style") << "" << "" << "color: #000" << "" << false << false;
}

void TakeTableTest::numberFieldStyles()
{
    QFETCH(QString, number);
    QFETCH(QString, id);
    QFETCH(QString, numberStyle);
    QFETCH(QString, idStyle);
    QFETCH(bool, takeValid);
    QFETCH(bool, idValid);
    Panel panel;
    panel.table.setTakeNameFormat(QStringLiteral("{name}_{id}_{take}"));
    panel.ui()->numberLineEdit->setText(number);
    panel.ui()->lineEditId->setText(id);
    QCOMPARE(panel.ui()->numberLineEdit->styleSheet(), numberStyle);
    QCOMPARE(panel.ui()->lineEditId->styleSheet(), idStyle);

    // Numbers that are not valid do not step at stop.
    const QString numberBefore = panel.ui()->numberLineEdit->text();
    const QString idBefore = panel.ui()->lineEditId->text();
    panel.press();
    panel.press();
    QCOMPARE(panel.ui()->numberLineEdit->text(), takeValid ? QString::number(numberBefore.toInt() + 1) : numberBefore);
    QCOMPARE(panel.ui()->lineEditId->text(), idValid ? QString::number(idBefore.toInt() + 1) : idBefore);
}

void TakeTableTest::settingsKeepShotAndFormat()
{
    QTemporaryDir dir;
    QSettings settings(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    {
        Panel panel;
        panel.table.setSettings(&settings);
        QCOMPARE(panel.table.getShotName(), QStringLiteral("shot1"));  // the default
        panel.table.apiSetShot(QStringLiteral("stunt"));
        QCOMPARE(settings.value(QStringLiteral("takeName")).toString(), QStringLiteral("stunt"));

        // An edit of the format on the take display is stored and applied.
        panel.table.setTakeNameFormat(QStringLiteral("{name}-{take}"));
        Q_EMIT panel.ui()->takeDisplayLineEdit->takeFormatChanged();
        QCOMPARE(settings.value(QStringLiteral("TakeFormat")).toString(), QStringLiteral("{name}-{take}"));
        QCOMPARE(panel.table.getTakeName(), QStringLiteral("stunt-1"));
    }
    Panel panel;
    panel.table.setSettings(&settings);
    QCOMPARE(panel.table.getShotName(), QStringLiteral("stunt"));
}

QTEST_MAIN(TakeTableTest)
#include "tst_taketable.moc"
