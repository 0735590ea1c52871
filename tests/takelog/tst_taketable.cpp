// The take panel, driven offscreen through its slots and signals: the recording cycle, take
// numbering and device confirmation; playback transport, selection and stepping, the Select
// combo boxes, the change log, the row and column menus, the take editor and the marks, the
// subjects list and the working file. Questions are answered through the panel's question
// seam, dialogs and menus run through its runner seams, the debounce reads a fake clock and the
// countdown is ticked by hand unless a test says otherwise.
#include "audioplayer.h"
#include "button.h"
#include "deviceList.h"
#include "loadPlugins.h"
#include "markdialog.h"
#include "marksmodel.h"
#include "selectdelegate.h"
#include "takeeditor.h"
#include "taketable.h"
#include "taketreemodel.h"
#include "taketableform.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonObject>
#include <QListView>
#include <QMenu>
#include <QProxyStyle>
#include <QSettings>
#include <QSignalSpy>
#include <QSoundEffect>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <thread>

using Answer = QMessageBox::StandardButton;

namespace {

// The record button's styles, compared as exact strings, so their spacing matters: idle, waiting
// for the devices, the two blink phases and confirmed.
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
// The style of a take number or id field whose text is not a whole number.
const QString kBadNumberStyle = QStringLiteral("color: #000; background: #a33");

// Builds a device whose info is the status in lower case, so device(1, "ONLINE") shows "online" in
// the devices table. The default plugin id -1 ties it to no registry device; only
// nativeDeviceStatesConfirmThroughTheRegistry passes a real one.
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

// A take with only shot, name and number set; every other constructor argument is empty or zero.
Take takeOf(const QString &shot, int number, const QString &name)
{
    return Take(shot, name, {}, {}, {}, {}, number, 0, {}, {}, {});
}

// One question as the panel asked it through its seam, kept so that the title, text, buttons and
// default can be checked.
struct Question
{
    QMessageBox::Icon icon;
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons;
    Answer defaultButton;
};

// A panel with a fake clock for the debounce, a scripted operator for the questions and a
// countdown that only moves when the test ticks it.
struct Panel
{
    Panel()
    {
        // The debounce reads `nowMs`, so a case decides how far apart two presses are without
        // waiting.
        table.setClock([this] { return nowMs; });
        // Each question is recorded, then `duringQuestion` runs while the question counts as open,
        // and the scripted answer is returned as if the operator had clicked it.
        table.setQuestion([this](QMessageBox::Icon icon, const QString &title, const QString &text,
                                 QMessageBox::StandardButtons buttons, Answer defaultButton) {
            questions.append({icon, title, text, buttons, defaultButton});
            if (duringQuestion)
                duringQuestion();
            return answer;
        });
        // A one-day interval keeps the countdown from ever firing on its own; cases call
        // countdownTick() instead. countdownIsDrivenByItsTimer shortens it again.
        countdownTimer()->setInterval(24 * 3600 * 1000);
        // With this format and shot "shot1", take 1 is named "shot1_001".
        table.setTakeNameFormat(QStringLiteral("{name}_{take%3}"));
        ui()->shotNameLineEdit->setText(QStringLiteral("shot1"));
    }

    Ui::TakeTable *ui() const { return table.form(); }
    // The timers are found by object name, so renaming them in the panel breaks these helpers.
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
        // A full second after the previous press is well past the 300 ms that debounce shows is
        // enough to count, so each press is taken.
        nowMs += 1000;
        table.recordButtonPressed();
    }

    TakeTable table;
    qint64 nowMs = 0;
    QList<Question> questions;
    // Until a case sets it, every question is answered Cancel.
    Answer answer = QMessageBox::Cancel;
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

    // Calls the state callback from a new thread and joins it, so the report comes from off the
    // GUI thread and has been made when this returns. This is why the panel is connected to the
    // registry with queued connections.
    void reportFromThread(const char *status)
    {
        std::thread([this, status] { stateCallback(this, status, "from device"); }).join();
    }
};

// The factory the registry calls for each device of this plugin.
PluginDevice *makeThreadedDevice() { return new ThreadedDevice; }

// Takes shot1_001 ... shot1_00n read as a working file, so that every row has its Select box.
void readTakes(TakeTable &table, int count, ImportMode mode = ImportMode::Replace)
{
    QJsonArray takes;
    for (int number = 1; number <= count; ++number)
        takes.append(takeOf(QStringLiteral("shot1"), number, QStringLiteral("shot1_%1").arg(number, 3, 10, QLatin1Char('0'))).json());
    // The file holds only a "takes" array; `mode` decides whether it replaces, appends to or
    // merges with the log.
    table.readJSON(QJsonObject{{QStringLiteral("takes"), takes}}, mode);
}

// The text of each outMessage emission; the default empty prefix keeps every line, since every
// string starts with an empty one.
QStringList logLines(const QSignalSpy &log, const QString &prefix = QString())
{
    QStringList lines;
    for (const QList<QVariant> &line : log) {
        if (line.at(0).toString().startsWith(prefix))
            lines << line.at(0).toString();
    }
    return lines;
}

QStringList comboEntries(const QComboBox *combo)
{
    QStringList entries;
    for (int i = 0; i < combo->count(); ++i)
        entries << combo->itemText(i);
    return entries;
}

SelectDelegate *selectDelegate(const TakeTable &table)
{
    // Null when the Select column's delegate is of another type.
    return qobject_cast<SelectDelegate *>(table.form()->treeViewTakes->itemDelegateForColumn(Take::ColumnSelect));
}

// Opens the row's Select box as the edit key on its cell does, after closing a box left open
// (as the focus moving on would).
QComboBox *openSelectBox(const TakeTable &table, int row)
{
    QTreeView *view = table.form()->treeViewTakes;
    const TakeTreeModel *model = table.takeModel();
    // Emitting closeEditor from the delegate closes a box left open on any row, so the new one is
    // the only editor.
    for (int other = 0; other < model->rowCount(); ++other) {
        if (QWidget *open = view->indexWidget(model->index(other, Take::ColumnSelect)))
            Q_EMIT selectDelegate(table)->closeEditor(open);
    }
    const QModelIndex index = model->index(row, Take::ColumnSelect);
    // Opens the row's editor as the edit key would; the returned pointer is null if the editor is
    // not a QComboBox or no editor opened.
    view->edit(index);
    return qobject_cast<QComboBox *>(view->indexWidget(index));
}

// The panel on screen with three takes and the ratings A and B; its list, or null when the
// window was not shown.
QTreeView *showThreeRatedTakes(Panel &panel)
{
    // With options A and B, each box offers "--", A and B.
    panel.table.setSelectOptions({QStringLiteral("A"), QStringLiteral("B")});
    readTakes(panel.table, 3);
    panel.table.resize(1200, 700);
    panel.table.show();
    // Callers check the result, so an unexposed window fails the case rather than crashing it.
    return QTest::qWaitForWindowExposed(&panel.table) ? panel.ui()->treeViewTakes : nullptr;
}

// Chooses a menu's entry by its position, as a click on it would (a checkable one toggles).
TakeTable::MenuRunner chooseEntry(const int &entry, QStringList *labels = nullptr)
{
    // `entry` is captured by reference, so a case can change it between menu requests, and it must
    // outlive the runner. The labels are rebuilt each time a menu is run.
    return [&entry, labels](QMenu &menu, const QPoint &) -> QAction * {
        if (labels) {
            labels->clear();
            for (const QAction *action : menu.actions())
                *labels << action->text();
        }
        // A negative entry, or one past the last action, returns null as a dismissed menu does.
        QAction *chosen = entry < 0 ? nullptr : menu.actions().value(entry);
        // Triggering acts as a click does, so a checkable entry flips.
        if (chosen)
            chosen->trigger();
        return chosen;
    };
}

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
    void timecodeHealthColoursTheDisplay_data();
    void timecodeHealthColoursTheDisplay();
    void confirmation_data();
    void confirmation();
    void confirmationWaitsForTheTakeOfACountdown();
    void nativeDeviceStatesConfirmThroughTheRegistry();
    void deviceRequestsArePassedOn();
    void liveEdits();
    void marks();
    void cuePlayerFollowsThePanel();
    void apiEntryPoints();

    void shotNameSetsTheNextNumber_data();
    void shotNameSetsTheNextNumber();
    void shotEditedDuringATakeNumbersAtStop();
    void resetTakeNumberMovesPastUsedNumbers();
    void numbersOfOtherShotsDoNotCount_data();
    void numbersOfOtherShotsDoNotCount();
    void highestNumbersStayAtTheHighest();
    void nextTakeSearchesAFreeName();
    void shotHandover();
    void formRowsFollowTheFormat_data();
    void formRowsFollowTheFormat();
    void numberFieldStyles_data();
    void numberFieldStyles();
    void settingsKeepShotAndFormat();

    void buttonStates_data();
    void buttonStates();
    void transportSpeedSteps();
    void stepping_data();
    void stepping();
    void selectCombos_data();
    void selectCombos();
    void choosingASelect();
    void selectBoxesKeepTheirEntries();
    void selectSetOutsideTheBox();
    void choosingASelectOnScreen();
    void repaintingSelectBoxesDrawsEachLookOnce();
    void choosingASelectWithKeys_data();
    void choosingASelectWithKeys();
    void longLogHasNoWidgetPerRow();
    void rowMenu();
    void columnMenu();
    void columnLayoutOnScreen();
    void takeListGetsTheRoomThePanelDoesNotNeed_data();
    void takeListGetsTheRoomThePanelDoesNotNeed();
    void editTakeAnnouncesTheEdit();
    void editTakeFollowsTheTake_data();
    void editTakeFollowsTheTake();
    void markEdit();
    void marksBetweenTakesKeepTheTakesOwnMarks();
    void stopClosesTheTakeItRecorded_data();
    void stopClosesTheTakeItRecorded();
    void workingFile_data();
    void workingFile();
    void subjectInfo_data();
    void subjectInfo();
    void panelToggles();
};

// Registered by name so Device and its list can travel through queued connections and serve as
// test data columns.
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
        // inherits() walks the meta-object chain, so a subclass of the named class also passes.
        const QObject *object = table.findChild<QObject *>(QLatin1String(name));
        QVERIFY2(object, name);
        QVERIFY2(object->inherits(className), name);
    }
    const Ui::TakeTable *ui = table.form();
    // Before anything happens the numbers start at 1, the button is idle, marks cannot be set and
    // timecode A has no known frame rate.
    QCOMPARE(ui->numberLineEdit->text(), QStringLiteral("1"));
    QCOMPARE(ui->lineEditId->text(), QStringLiteral("1"));
    QCOMPARE(ui->pushButtonRecord->text(), QStringLiteral("Record"));
    QCOMPARE(ui->pushButtonRecord->styleSheet(), kIdleStyle);
    QVERIFY(!ui->pushButtonMark->isEnabled());
    QVERIFY(ui->pushButtonPlay->isCheckable());
    QCOMPARE(ui->timecodeLineEditA->toolTip(), QStringLiteral("Cannot determine framerate"));

    // Each transport row is one joined bar of skinned buttons.
    const QList<QList<Button *>> rows{
        {ui->pushButtonGotoStart, ui->pushButtonRew, ui->pushButtonPause, ui->pushButtonFwd, ui->pushButtonGotoEnd},
        {ui->pushButtonPrev, ui->pushButtonPlay, ui->pushButtonNext},
        {ui->pushButtonMarkIn, ui->pushButtonMark, ui->pushButtonMarkOut}};
    // In each row only the first button has a left cap and only the last a right one; middle
    // buttons have neither.
    for (const QList<Button *> &row : rows) {
        for (Button *button : row) {
            QCOMPARE(button->hasLeftCap(), button == row.first());
            QCOMPARE(button->hasRightCap(), button == row.last());
        }
    }
    // These four keep a checked state, which the speed and pause cases read.
    for (const Button *button : {ui->pushButtonRew, ui->pushButtonPause, ui->pushButtonFwd, ui->pushButtonPlay})
        QVERIFY(button->isCheckable());
}

// Press times in milliseconds. A press under 300 ms after the last counted one is ignored: 0 and
// 200 keep recording. In the third row 250 is ignored and 300 is measured from 0, so it stops. In
// the fourth, 0 starts, 300 stops and 600 starts again.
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
        // The clock is set directly rather than through press(), which would always add a full
        // second.
        panel.nowMs = at;
        panel.table.recordButtonPressed();
    }
    QCOMPARE(panel.table.isRecording(), recording);
    QCOMPARE(stopSpy.count(), stops);
}

void TakeTableTest::countdownShowsSecondsThenCreatesTheTake()
{
    Panel panel;
    // A fresh panel's countdown timer ticks once a second; the temporary panel is destroyed at the
    // end of the statement.
    QCOMPARE(TakeTable(nullptr).findChild<QTimer *>(QStringLiteral("countdownTimer"))->interval(), 1000);
    // A delay of 3 shows 3, then 2 and 1 after two ticks; the third tick creates the take.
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
    // The take is not announced while the countdown runs.
    QCOMPARE(recording.count(), 0);

    panel.table.countdownTick();
    QCOMPARE(panel.takeNames(), QStringList{"shot1_001"});
    QCOMPARE(recording.count(), 1);
    QVERIFY(!panel.countdownTimer()->isActive());
    // The log names the take first, then the delay, and ends with the record start line.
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
    // Here the timer does run: ten milliseconds a tick, two ticks for a delay of 2, within the
    // five seconds the wait allows.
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
    // A second press during the countdown cancels it.
    panel.press();
    QVERIFY(!panel.table.isRecording());
    QVERIFY(!panel.countdownTimer()->isActive());
    QVERIFY(!panel.blinkTimer()->isActive());
    QCOMPARE(log.last().at(0).toString(), QStringLiteral(">> Stop during countdown, no take created\n"));
    QCOMPARE(panel.buttonText(), QStringLiteral("Record"));
    QCOMPARE(panel.buttonStyle(), kIdleStyle);
    QVERIFY(panel.takes().isEmpty());
    // Nothing was recording, so no stop is sent, and the take number stays at 1.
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

// `asked` holds the question's buttons as flags, 0 when there is no question; `recorded` is the
// expected name of the new take, empty when none is made; `numberAfterStop` is the take number
// field after a second press.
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
    // Worked: take 2 would be shot1_002, which exists, so the panel offers the next number, 3.
    const QString offer = QStringLiteral("Take shot1_002 exists, use: shot1_003?");
    const QString warning = QStringLiteral("Warning - Take already exists");
    const QString padded = QStringLiteral("{name}_{take%3}");

    // The existing take shot1_001 does not collide with shot1_002, so no question is asked, and
    // stopping steps the number to 3.
    QTest::newRow("free name records without asking")
        << padded << "2" << "shot1_001" << int(QMessageBox::Cancel) << 0 << "" << "shot1_002" << "3";
    // Yes records shot1_003, and stopping steps past it to 4.
    QTest::newRow("yes takes the next free number")
        << padded << "2" << "shot1_002" << int(QMessageBox::Yes) << yesNoCancel << offer << "shot1_003" << "4";
    QTest::newRow("no records under the taken name")
        << padded << "2" << "shot1_002" << int(QMessageBox::No) << yesNoCancel << offer << "shot1_002" << "3";
    QTest::newRow("cancel abandons")
        << padded << "2" << "shot1_002" << int(QMessageBox::Cancel) << yesNoCancel << offer << "" << "2";
    // NoButton stands for the box closed without a choice, which abandons the take like Cancel.
    QTest::newRow("closing the box abandons")
        << padded << "2" << "shot1_002" << int(QMessageBox::NoButton) << yesNoCancel << offer << "" << "2";
    // A format without a number cannot offer another number, so the question is a warning with
    // only Ok and Cancel.
    QTest::newRow("format without a number: ok records")
        << "{name}" << "2" << "shot1" << int(QMessageBox::Ok) << okCancel << warning << "shot1" << "3";
    QTest::newRow("format without a number: cancel abandons")
        << "{name}" << "2" << "shot1" << int(QMessageBox::Cancel) << okCancel << warning << "" << "2";
    // The highest number does not step: no offer of another number, and no overflow.
    QTest::newRow("highest number: ok records, number stays")
        << padded << "2147483647" << "shot1_2147483647" << int(QMessageBox::Ok) << okCancel << warning
        << "shot1_2147483647" << "2147483647";
    // The field "3a" is not a whole number; the name built from it is expected to be shot1_0,
    // which collides with the existing take, and the field keeps "3a" after stopping.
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
    // The existing take always has number 2, whatever name a row gives it.
    panel.table.takeModel()->addTake(takeOf(QStringLiteral("shot1"), 2, existing));
    panel.ui()->numberLineEdit->setText(number);
    panel.answer = Answer(answer);

    panel.press();
    if (asked == 0) {
        QVERIFY(panel.questions.isEmpty());
    } else {
        QCOMPARE(panel.questions.size(), 1);
        const Question &shown = panel.questions.first();
        QCOMPARE(shown.title, QStringLiteral("Take Name"));
        QCOMPARE(shown.text, question);
        QCOMPARE(int(shown.buttons), asked);
        // The default button is Yes when Yes is offered, otherwise Cancel.
        QCOMPARE(shown.defaultButton,
                 shown.buttons.testFlag(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Cancel);
    }
    QCOMPARE(panel.table.isRecording(), !recorded.isEmpty());
    // The existing take is always in the log, so the count is 1 without a new take and 2 with one.
    QCOMPARE(panel.takes().size(), recorded.isEmpty() ? 1 : 2);
    if (!recorded.isEmpty())
        QCOMPARE(panel.takes().last().takeName, recorded);
    // When the first press recorded, this one stops the take. When it was abandoned, this is a
    // second attempt that gets the same answer, so the number must still be unchanged.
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
    // While the first question is open, a plug-in asks to record twice; the case expects one
    // question, one sigRecording and one new take.
    panel.duringQuestion = [&panel, &requests] {
        // Only the first call acts, so any question asked later does not trigger the requests
        // again.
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
    // Stops the take recorded above.
    panel.press();

    // Playback started while the question was open: the answer no longer records.
    panel.ui()->numberLineEdit->setText(QStringLiteral("1"));
    // Row 0 selected gives apiPlay a take to play.
    panel.ui()->treeViewTakes->setCurrentIndex(panel.table.takeModel()->index(0, 0));
    panel.duringQuestion = [&panel] { panel.table.apiPlay(); };
    // Number 1 collides again, so the question comes back; playback starts during it, and the Yes
    // answer must not record.
    panel.press();
    QCOMPARE(panel.questions.size(), 2);
    QVERIFY(panel.table.isPlaying());
    QVERIFY(!panel.table.isRecording());
    QCOMPARE(recording.count(), 1);
}

void TakeTableTest::recordingCycleDisplayAndLog()
{
    Panel panel;
    // With a device still to confirm, the take waits: the button shows the waiting style and
    // blinks.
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

    // Two blinks alternate between the on and off styles; the case does not fix which comes first,
    // so each must occur once.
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
    // Stop writes the end timecodes A and B into the take (each a change of the take log) and
    // steps the take number and the id, each regenerating the name.
    QCOMPARE(lines, QStringList({">> Record: shot1_001\n", ">> Record Start (1)\n", ">> Stop",
                                 "Change: shot1_001 Take shot1_001\n", "Change: shot1_001 Take shot1_001\n",
                                 "Take name: shot1_002\n", "Take name: shot1_002\n"}));
    QCOMPARE(names.last().at(0).toString(), QStringLiteral("shot1_002"));
    // The id steps from 1 to 2 along with the take number.
    QCOMPARE(ui->lineEditId->text(), QStringLiteral("2"));
}

void TakeTableTest::takeCreationStampsTimecodesSubjectsAndMeta()
{
    Panel panel;
    const Ui::TakeTable *ui = panel.ui();
    const TCValue a(10, 0, 0, 5, 25.0f, false);
    const TCValue b(11, 0, 0, 6, 25.0f, false);
    panel.table.setTimecodeA(a);
    // With display B hidden, the take's start gets no B timecode, although its end does.
    ui->timecodeLineEditB->hide();
    panel.table.setTimecodeB(b);
    panel.table.setCurrentTake(QStringLiteral("shot1"), QStringLiteral("A fight"),
                               {{QStringLiteral("Location"), QStringLiteral("Stage 2")}});
    ui->plainTextEditNotes->setPlainText(QStringLiteral("note"));
    panel.table.setSubjects({QStringLiteral("Alice"), QStringLiteral("Bob")});
    panel.table.setProps({QStringLiteral("Sword")});
    QSignalSpy subjectState(&panel.table, &TakeTable::subjectState);
    // Unchecking Bob reports it once, and only checked subjects go into the take, so the take
    // lists Alice alone.
    ui->listWidgetSubjects->item(1)->setCheckState(Qt::Unchecked);
    QCOMPARE(subjectState.count(), 1);
    QCOMPARE(subjectState.at(0), QVariantList({QStringLiteral("Bob"), false}));

    QSignalSpy takeList(&panel.table, &TakeTable::takeList);
    int takesWhenAnnounced = -1;
    // Counts the takes when sigRecording arrives; 1 means the take is already in the model when it
    // is announced.
    connect(&panel.table, &TakeTable::sigRecording, this,
            [&] { takesWhenAnnounced = int(panel.takes().size()); });
    panel.press();

    QCOMPARE(takesWhenAnnounced, 1);
    QCOMPARE(takeList.count(), 1);
    // takeList is sent once, with the names of every take in the log.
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

// Each row sets timecode A, may invalidate it afterwards, and gives the display's expected style
// and tooltip and whether the value is stamped as the take's start.
void TakeTableTest::timecodeInputs_data()
{
    QTest::addColumn<TCValue>("timecode");
    QTest::addColumn<bool>("invalidatedAfterwards");
    QTest::addColumn<QString>("style");
    QTest::addColumn<QString>("toolTip");
    QTest::addColumn<bool>("stamped");

    // A rate of 25 is known; 0 means the rate could not be determined.
    const TCValue known(1, 2, 3, 4, 25.0f, false);
    const TCValue unknownRate(1, 2, 3, 4, 0.0f, false);
    QTest::newRow("known rate") << known << false << "color: black;" << "" << true;
    // An unknown rate only changes how the display looks; the value is still stamped.
    QTest::newRow("rate 0 greys but is still stamped")
        << unknownRate << false << "color: grey;" << "Cannot determine framerate" << true;
    // Invalidating the timecode afterwards greys it and leaves the take's start at its default
    // value.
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
    // Each field is shown with two digits: 1, 2, 3, 4 becomes "01:02:03:04".
    QCOMPARE(panel.ui()->timecodeLineEditA->text(), QStringLiteral("01:02:03:04"));
    if (invalidatedAfterwards)
        panel.table.setValidTimecodeA(false);
    QCOMPARE(panel.ui()->timecodeLineEditA->styleSheet(), style);
    QCOMPARE(panel.ui()->timecodeLineEditA->toolTip(), toolTip);
    panel.press();
    // A default TCValue is what a take gets when nothing was stamped.
    QCOMPARE(panel.takes().last().start, stamped ? timecode : TCValue());
}

// A decoded source's health colours its display and gives its tooltip, also when timecode values
// keep arriving; the other display keeps its own; a source reported off goes back to the
// rate's colouring.
void TakeTableTest::timecodeHealthColoursTheDisplay_data()
{
    using S = TimecodeHealth::State;
    // The enum is stored as an int in the data row and cast back in the case.
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("style");
    QTest::addColumn<QString>("toolTip");

    // The tooltip names the source and, when locked, the rate from the health report, 25 here.
    QTest::newRow("locked") << int(S::Locked) << "color: black;" << "TC-B: 25 fps";
    QTest::newRow("signal, not locked") << int(S::NotLocked) << "color: darkorange;" << "TC-B: not locked";
    QTest::newRow("no signal") << int(S::NoSignal) << "color: grey;" << "TC-B: no signal";
    QTest::newRow("lost during the take")
        << int(S::LostDuringTake) << "color: red; font-weight: bold;" << "TC-B: LOST";
    // With the source off, B is coloured by its rate again: 25 fps gives black with no tooltip.
    QTest::newRow("off: the rate decides again") << int(S::Off) << "color: black;" << "";
}

void TakeTableTest::timecodeHealthColoursTheDisplay()
{
    QFETCH(int, state);
    QFETCH(QString, style);
    QFETCH(QString, toolTip);
    Panel panel;
    TimecodeHealth health;
    health.source = TimecodeSource::B;
    health.state = TimecodeHealth::State(state);
    health.rate = 25;
    // Health is set before the values, so values arriving later must not undo it. A, with rate 0,
    // stays grey whatever B's health is.
    panel.table.setTimecodeHealth(health);
    panel.table.setTimecodeB(TCValue(1, 2, 3, 4, 25.0f, false));
    panel.table.setTimecodeA(TCValue(1, 2, 3, 4, 0.0f, false));
    QCOMPARE(panel.ui()->timecodeLineEditB->styleSheet(), style);
    QCOMPARE(panel.ui()->timecodeLineEditB->toolTip(), toolTip);
    QCOMPARE(panel.ui()->timecodeLineEditA->styleSheet(), QStringLiteral("color: grey;"));
    QCOMPARE(panel.ui()->timecodeLineEditA->toolTip(), QStringLiteral("Cannot determine framerate"));
}

// `confirmations` holds the recordingOk count after the record press, then after each update in
// turn.
void TakeTableTest::confirmation_data()
{
    QTest::addColumn<QList<Device>>("devices");
    QTest::addColumn<QList<Device>>("updates");
    // recordingOk() emissions so far, after the record request and after each update.
    QTest::addColumn<QList<int>>("confirmations");

    // With no devices there is nothing to wait for, so the press confirms at once.
    QTest::newRow("an empty list confirms at once") << QList<Device>{} << QList<Device>{} << QList<int>{1};
    // Confirmed only when both devices report RECORDING; a repeat report does not confirm again,
    // giving 0, 0, 1, 1.
    QTest::newRow("every checked device recording, once")
        << QList<Device>{device(1, "ONLINE"), device(2, "ONLINE")}
        << QList<Device>{device(1, "RECORDING"), device(2, "RECORDING"), device(1, "RECORDING")}
        << QList<int>{0, 0, 1, 1};
    // Statuses are compared by case, so "recording" does not count.
    QTest::newRow("lower case does not count")
        << QList<Device>{device(1, "ONLINE"), device(2, "ONLINE")}
        << QList<Device>{device(1, "RECORDING"), device(2, "recording")} << QList<int>{0, 0, 0};
    // A disabled device is not waited for, so device 1 alone confirms.
    QTest::newRow("an unchecked device is not waited for")
        << QList<Device>{device(1, "ONLINE"), device(2, "ONLINE", false)}
        << QList<Device>{device(1, "RECORDING")} << QList<int>{0, 1};
    // Once confirmed, the take stays confirmed: an ERROR and then RECORDING again add nothing.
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
    // The blinking runs until confirmation; after it the button shows the confirmed style.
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

    // The device already reports RECORDING, yet the confirmation must come only after the take is
    // announced; the second press stops the take.
    panel.press();
    panel.press();
    QCOMPARE(order, QStringList({"sigRecording", "recordingOk"}));

    // A countdown after a confirmed take blinks again and confirms only its own take.
    order.clear();
    panel.table.setRecordDelay(2);
    panel.press();
    QVERIFY(panel.blinkTimer()->isActive());
    QCOMPARE(panel.buttonStyle(), kWaitingStyle);
    // A report during the countdown, before its take exists, must not confirm: after the first
    // tick nothing has been sent.
    panel.table.updateDevice(device(1, "RECORDING"));
    panel.table.countdownTick();
    QVERIFY(order.isEmpty());
    // The second tick creates the take, which is announced and then confirmed by the status
    // already reported.
    panel.table.countdownTick();
    QCOMPARE(order, QStringList({"sigRecording", "recordingOk"}));
    QCOMPARE(panel.buttonStyle(), kConfirmedStyle);
    // A further report for the same take confirms nothing new.
    panel.table.updateDevice(device(1, "RECORDING"));
    QCOMPARE(order.size(), 2);
}

void TakeTableTest::nativeDeviceStatesConfirmThroughTheRegistry()
{
    Panel panel;
    Plugins registry;
    registry.addPlugin({nullptr, &makeThreadedDevice, "threaded"});
    // Two instances of the same plugin; only `listed` is tied to a panel row, through device 1's
    // plugin id.
    const int unlisted = registry.createDevice("threaded");
    const int listed = registry.createDevice("threaded");
    // The registry's signals come from the device threads, so they reach the panel through the
    // event loop.
    connect(&registry, &Plugins::state, &panel.table, &TakeTable::setPluginDeviceState, Qt::QueuedConnection);
    connect(&registry, &Plugins::subjects, &panel.table, &TakeTable::setPluginSubjects, Qt::QueuedConnection);
    // Device 2 already reports RECORDING, so device 1's report alone can complete the
    // confirmation.
    panel.table.setDevices({device(1, "ONLINE", true, listed), device(2, "RECORDING", true, -1)});
    QSignalSpy ok(&panel.table, &TakeTable::recordingOk);

    panel.press();
    auto *unlistedDevice = static_cast<ThreadedDevice *>(registry.getDevice(unlisted));
    auto *listedDevice = static_cast<ThreadedDevice *>(registry.getDevice(listed));
    // A device the panel does not list reports; the short wait lets any queued call arrive, and
    // neither the confirmation nor row 0 may change.
    unlistedDevice->reportFromThread("ERROR");
    QTest::qWait(50);
    QCOMPARE(ok.count(), 0);
    QCOMPARE(panel.ui()->devices->item(0, 1)->text(), QStringLiteral("online"));

    // Reported by the listed device, RECORDING completes the confirmation once the queued call is
    // delivered, and row 0's info column takes the callback's text.
    listedDevice->reportFromThread("RECORDING");
    QTRY_COMPARE(ok.count(), 1);
    QCOMPARE(panel.ui()->devices->item(0, 1)->text(), QStringLiteral("from device"));

    // The subjects also arrive from another thread; the panel's subjects list should fill with
    // both names.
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
    // The delete request carries the selected row's device id, 9, not the row number.
    panel.ui()->delDeviceButton->click();
    QCOMPARE(deleted.count(), 1);
    QCOMPARE(deleted.at(0).at(0).toInt(), 9);
    // The devices list's request to save is passed on as the panel's own signal.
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
    // During recording a description edit goes into the recording take.
    ui->plainTextEditDescription->setPlainText(QStringLiteral("during"));
    QCOMPARE(panel.takes().last().description, QStringLiteral("during"));
    panel.press();

    // After stop, notes still go into the last take and are logged; the description is kept as it
    // was during the take.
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
    // The tick with a delay of 1 creates the take, which takes what was typed during the
    // countdown.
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
    // With this option on, the player's audioStart adds an "audio" mark at timecode A while
    // recording.
    panel.table.setMarkAudioStart(true);

    // Not recording: no audio mark.
    Q_EMIT player->audioStart();
    QCOMPARE(panel.table.marksModel()->rowCount(), 0);

    // A countdown before the first take: kept in the list, no take to write to.
    panel.table.setRecordDelay(1);
    // A countdown before any take: the mark goes into the list only, and the second press cancels
    // the countdown.
    panel.press();
    Q_EMIT player->audioStart();
    QCOMPARE(panel.table.marksModel()->rowCount(), 1);
    QVERIFY(panel.takes().isEmpty());
    panel.press();

    panel.table.setRecordDelay(0);
    panel.press();
    QCOMPARE(panel.table.marksModel()->rowCount(), 0);  // cleared for the new take
    Q_EMIT player->audioStart();
    // Mark out adds a mark named "out" at the current timecode A.
    panel.ui()->pushButtonMarkOut->click();
    const StringPairList expected{{QStringLiteral("01:00:00:00"), QStringLiteral("audio")},
                                  {QStringLiteral("01:00:00:00"), QStringLiteral("out")}};
    QCOMPARE(panel.takes().last().marks, expected);
    panel.press();

    // A countdown after it must not overwrite the finished take's marks.
    panel.table.setRecordDelay(1);
    // Countdown with a finished take before it: the mark button must not write into that take; the
    // second press cancels.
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

// The cue player as the panel configures and tells it: the wait option decides which report
// starts the cues, the play sound's start is marked "audio", the stop plays the end bloop, and a
// hidden player hears nothing of the recording.
void TakeTableTest::cuePlayerFollowsThePanel()
{
    Panel panel;
    AudioPlayer *player = panel.ui()->widgetAudioPlayer;
    QStringList sounds;
    // The sound starter is replaced so sounds are recorded by name instead of played.
    player->setSoundStarter([&sounds](AudioPlayer::Sound sound) {
        sounds << (sound == AudioPlayer::Sound::Play ? "play" : sound == AudioPlayer::Sound::BloopA ? "A" : "B");
    });
    QTimer *cueTimer = player->findChild<QTimer *>(QStringLiteral("cueTimer"));
    // A one-day interval keeps the timed cue from firing during the case.
    cueTimer->setInterval(24 * 3600 * 1000);
    // The expectations below are with the player's Auto slider on.
    player->findChild<SliderButton *>(QStringLiteral("sliderButtonAuto"))->setChecked(true);
    panel.table.setTimecodeA(TCValue(1, 0, 0, 0, 25.0f, false));
    panel.table.setMarkAudioStart(true);
    panel.table.setDevices({device(1, "ONLINE")});

    // VESK_APP_DIR is a path given by the build; both sound files are read from it.
    const QString bloop = QStringLiteral(VESK_APP_DIR "/bloop.wav");
    const QString bloop2 = QStringLiteral(VESK_APP_DIR "/bloop2.wav");
    // Bloop A plays on start and end, bloop B on the one-second event.
    panel.table.setBloopA(AudioPlayer::EventStart | AudioPlayer::EventEnd, bloop);
    panel.table.setBloopB(AudioPlayer::EventOneSecond, bloop2);
    panel.table.setAudioPlayerDelay(0.5f);
    panel.table.setAudioPlayerWait(false);
    QCOMPARE(player->bloopEventsA(), AudioPlayer::EventStart | AudioPlayer::EventEnd);
    QCOMPARE(player->bloopEventsB(), int(AudioPlayer::EventOneSecond));
    QCOMPARE(player->bloopA()->source(), QUrl::fromLocalFile(bloop));
    QCOMPARE(player->bloopB()->source(), QUrl::fromLocalFile(bloop2));
    QCOMPARE(player->delay(), 0.5f);
    QVERIFY(!player->waitsForAllRecording());
    // The first take starts only once bloop A has loaded.
    QTRY_VERIFY(player->bloopA()->isLoaded());

    // Not waiting, with a timed cue: the sequence starts with the take, the play sound later.
    panel.press();
    // The start bloop plays, the cue timer waits for the timed cue, and the play sound has not
    // started, so there is no audio mark yet.
    QCOMPARE(sounds, QStringList{"A"});
    QVERIFY(cueTimer->isActive());
    QCOMPARE(panel.table.marksModel()->rowCount(), 0);
    // Stop cancels the timed cue and plays the end bloop.
    panel.press();
    QVERIFY(!cueTimer->isActive());
    QCOMPARE(sounds, (QStringList{"A", "A"}));

    // No timed cue and no delay: the play sound starts with the take and is marked.
    sounds.clear();
    // No event for bloop B and no delay, so nothing is timed.
    panel.table.setBloopB(0, bloop2);
    panel.table.setAudioPlayerDelay(0.0f);
    panel.press();
    QCOMPARE(sounds, (QStringList{"A", "play"}));
    panel.press();
    QCOMPARE(sounds, (QStringList{"A", "play", "A"}));
    const StringPairList audioMark{{QStringLiteral("01:00:00:00"), QStringLiteral("audio")}};
    QCOMPARE(panel.takes().last().marks, audioMark);

    // Waiting for every device: the record start is ignored, the confirmation starts the cues.
    sounds.clear();
    panel.table.setAudioPlayerWait(true);
    panel.press();
    QVERIFY(sounds.isEmpty());
    // The confirmation starts the cues, and the play sound's mark goes straight into the marks
    // list.
    panel.table.updateDevice(device(1, "RECORDING"));
    QCOMPARE(sounds, (QStringList{"A", "play"}));
    QCOMPARE(panel.table.marksModel()->rowCount(), 1);
    panel.press();
    QCOMPARE(panel.takes().last().marks, audioMark);

    // Hidden: neither report reaches the player, so the stop has no end bloop to play.
    sounds.clear();
    // Hidden, the player hears neither the record start nor the confirmation, so nothing plays and
    // no mark is set.
    panel.table.showAudioPlayer(false);
    panel.press();
    panel.press();
    QVERIFY(sounds.isEmpty());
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
    // The second request while recording is ignored: one announcement.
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

    // Row 0 is the take just recorded, shot1_001.
    panel.ui()->treeViewTakes->setCurrentIndex(panel.table.takeModel()->index(0, 0));
    QCOMPARE(panel.table.selectedTake(), QStringLiteral("shot1_001"));
    panel.table.apiPlay();
    QCOMPARE(playing.count(), 1);
    QCOMPARE(playing.at(0).at(0).toString(), QStringLiteral("shot1_001"));
    QVERIFY(panel.table.isPlaying());
    QVERIFY(playButton->isChecked());
    QCOMPARE(playButton->styleSheet(), QStringLiteral("border: 1px solid red"));
    // The record button is disabled during playback.
    QVERIFY(!panel.ui()->pushButtonRecord->isEnabled());

    // Recording through the API is refused during playback too.
    panel.table.apiRecord();
    QCOMPARE(recording.count(), 1);

    panel.table.apiStop();
    QCOMPARE(stops.count(), 2);  // one for the recording, one for playback
    QVERIFY(!panel.table.isPlaying());
    QVERIFY(!playButton->isChecked());
    QVERIFY(playButton->styleSheet().isEmpty());
    QVERIFY(panel.ui()->pushButtonRecord->isEnabled());
    // A stop with nothing running sends nothing.
    panel.table.apiStop();
    QCOMPARE(stops.count(), 2);
}

void TakeTableTest::shotNameSetsTheNextNumber_data()
{
    // Takes already in the log: shotA 1 and 4, shotB 9.
    QTest::addColumn<QString>("shot");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("name");

    // The next number is the shot's highest plus one, not its count: 4 + 1 = 5.
    QTest::newRow("takes 1 and 4 give 5") << "shotA" << "5" << "shotA_005";
    QTest::newRow("a new shot starts at 1") << "shotC" << "1" << "shotC_001";
    // "SHOTA" matches no take, so it starts at 1.
    QTest::newRow("shot names compare exactly") << "SHOTA" << "1" << "SHOTA_001";
    // The take name uses " shotA" trimmed, but the lookup with the space finds no take, so the
    // number is 1.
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
    // During a take the new shot changes neither the number, the displayed name nor the recording
    // take.
    panel.table.apiSetShot(QStringLiteral("shotB "));
    QCOMPARE(panel.ui()->numberLineEdit->text(), QStringLiteral("1"));
    QCOMPARE(panel.table.getTakeName(), QStringLiteral("shot1_001"));
    QCOMPARE(panel.takes().last().shotName, QStringLiteral("shot1"));
    // At stop the new shot is applied: after shotB's take 6 comes 7.
    panel.press();
    QCOMPARE(panel.ui()->numberLineEdit->text(), QStringLiteral("7"));
    QCOMPARE(panel.table.getTakeName(), QStringLiteral("shotB_007"));
    // Back to normal stepping for the next take.
    panel.press();
    // The second take of shotB is recorded and stopped, leaving 8 as the next.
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
    // Read through the model rather than the panel, so the panel does not renumber on its own; the
    // field still holds 2 when the reset is called.
    panel.table.takeModel()->readJSON(QJsonObject{{QStringLiteral("takes"), takes}}, ImportMode::Replace);
    // The reset moves past the shot's highest take, 3, to 4.
    panel.table.resetTakeNumber();
    QCOMPARE(panel.ui()->numberLineEdit->text(), QStringLiteral("4"));
    QCOMPARE(panel.table.getTakeName(), QStringLiteral("shot1_004"));
}

// Shot A holds takes 1-3, shot B take 1: stepping B past its own take gives 2, not 4.
void TakeTableTest::numbersOfOtherShotsDoNotCount_data()
{
    QTest::addColumn<bool>("byRecording");  // false: the log read again resets the number

    QTest::newRow("log read again") << false;
    QTest::newRow("record over the taken name") << true;
}

void TakeTableTest::numbersOfOtherShotsDoNotCount()
{
    QFETCH(bool, byRecording);
    Panel panel;
    QJsonArray takes;
    for (int number = 1; number <= 3; ++number)
        takes.append(takeOf(QStringLiteral("shotA"), number, QStringLiteral("shotA_00%1").arg(number)).json());
    takes.append(takeOf(QStringLiteral("shotB"), 1, QStringLiteral("shotB_001")).json());
    const QJsonObject log{{QStringLiteral("takes"), takes}};
    panel.table.readJSON(log, ImportMode::Replace);
    // Shot B with number 1 collides with shotB_001.
    panel.table.apiSetShot(QStringLiteral("shotB"));
    panel.table.apiSetTakeNumber(1);
    QCOMPARE(panel.table.getTakeName(), QStringLiteral("shotB_001"));

    if (byRecording) {
        panel.answer = QMessageBox::Yes;
        panel.press();
        QCOMPARE(panel.questions.size(), 1);
        // The offer steps past shot B's own take only: 2, not 4.
        QCOMPARE(panel.questions.at(0).text, QStringLiteral("Take shotB_001 exists, use: shotB_002?"));
        QCOMPARE(panel.takes().last().takeName, QStringLiteral("shotB_002"));
        QCOMPARE(panel.takes().last().takeNumber, 2);
    } else {
        // Reading the same file again sets the number past shot B's highest take.
        panel.table.readJSON(log, ImportMode::Replace);
        QCOMPARE(panel.ui()->numberLineEdit->text(), QStringLiteral("2"));
        QCOMPARE(panel.table.getTakeName(), QStringLiteral("shotB_002"));
    }
}

// A working file may hold the highest int as a take number or as the "id".
void TakeTableTest::highestNumbersStayAtTheHighest()
{
    Panel panel;
    panel.table.setTakeNameFormat(QStringLiteral("{name}_{take%3}_{id}"));
    // The two highest take numbers, 2147483647 and 2147483646, both under shotM.
    QJsonArray takes{takeOf(QStringLiteral("shotM"), 2147483647, QStringLiteral("shotM_top")).json(),
                     takeOf(QStringLiteral("shotM"), 2147483646, QStringLiteral("shotM_below")).json()};
    // The id is read from a string.
    panel.table.readJSON(QJsonObject{{QStringLiteral("id"), QStringLiteral("2147483647")},
                                     {QStringLiteral("takes"), takes}}, ImportMode::Replace);
    QCOMPARE(panel.ui()->lineEditId->text(), QStringLiteral("2147483647"));

    // The shot's highest take is the highest int: its next number is the same.
    panel.table.apiSetShot(QStringLiteral("shotM"));
    QCOMPARE(panel.ui()->numberLineEdit->text(), QStringLiteral("2147483647"));
    QString name;
    int number = 0;
    QVERIFY(panel.table.nextTake(name, number, false));
    // The number stays at 2147483647 instead of wrapping to a negative one.
    QCOMPARE(number, 2147483647);

    // Recording and stopping leave both numbers where they are.
    panel.press();
    panel.press();
    // The name is built from both maxima, which stopping left in place.
    QCOMPARE(panel.takes().last().takeName, QStringLiteral("shotM_2147483647_2147483647"));
    QCOMPARE(panel.ui()->numberLineEdit->text(), QStringLiteral("2147483647"));
    QCOMPARE(panel.ui()->lineEditId->text(), QStringLiteral("2147483647"));
    QCOMPARE(panel.table.getTakeName(), QStringLiteral("shotM_2147483647_2147483647"));
}

void TakeTableTest::nextTakeSearchesAFreeName()
{
    Panel panel;
    for (int number : {3, 4})
        panel.table.takeModel()->addTake(takeOf(QStringLiteral("shot1"), number, QStringLiteral("shot1_00%1").arg(number)));
    // Take 6 is used under another name: the number moves past it, the name does not.
    panel.table.takeModel()->addTake(takeOf(QStringLiteral("shot1"), 6, QStringLiteral("renamed")));
    // Worked: from 2, shot1_003 and shot1_004 are taken, so the first free name is shot1_005.
    panel.ui()->numberLineEdit->setText(QStringLiteral("2"));

    QString name;
    int number = 0;
    QVERIFY(panel.table.nextTake(name, number, true));
    QCOMPARE(name, QStringLiteral("shot1_005"));
    QCOMPARE(number, 5);
    // From 5: number 6 is used by "renamed", so the number becomes 7, while the name shot1_006 is
    // free and is kept.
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
    // Shot S holds takes 1 and 2, so the handover gives 3, padded to "03", with tag B.
    QCOMPARE(panel.table.getTakeName(), QStringLiteral("S_B_03"));

    // The same shot again: the API setter changes nothing, the handover renumbers.
    panel.ui()->numberLineEdit->setText(QStringLiteral("7"));
    // The API setter with the unchanged shot leaves the number at 7; the handover with an empty
    // meta list renumbers to 3 and clears the tag.
    panel.table.apiSetShot(QStringLiteral("S"));
    QCOMPARE(panel.ui()->numberLineEdit->text(), QStringLiteral("7"));
    panel.table.setCurrentTake(QStringLiteral("S"), QString(), {});
    QCOMPARE(panel.ui()->numberLineEdit->text(), QStringLiteral("3"));
    QCOMPARE(panel.table.getShotTag(), QString());

    panel.table.apiSetTag(QStringLiteral("T"));
    panel.table.apiSetTakeNumber(12);
    // Tag and number set through the API give S_T_12.
    QCOMPARE(panel.table.getTakeName(), QStringLiteral("S_T_12"));
    QCOMPARE(panel.table.getTakeNumber(), 12);
}

void TakeTableTest::formRowsFollowTheFormat_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("tagRow");
    QTest::addColumn<bool>("idRow");

    // The tag row is there only when the format has {tag}, the id row only when it has {id},
    // padded or not.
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
    // Each format is reached from every other one, so rows are checked both when added and when
    // removed; a removed row is taken out of the layout as well as hidden.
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

    // A valid number field gets black text while a valid id field has no style at all.
    QTest::newRow("whole numbers") << "3" << "2" << "color: #000" << "" << true << true;
    QTest::newRow("3a and x") << "3a" << "x" << kBadNumberStyle << kBadNumberStyle << false << false;
    // Empty fields keep their starting styles and do not step.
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
    // A format with both id and take, so both fields are used.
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
    // A valid field steps by one at stop: "3" becomes "4" and "2" becomes "3".
    QCOMPARE(panel.ui()->numberLineEdit->text(), takeValid ? QString::number(numberBefore.toInt() + 1) : numberBefore);
    QCOMPARE(panel.ui()->lineEditId->text(), idValid ? QString::number(idBefore.toInt() + 1) : idBefore);
}

void TakeTableTest::settingsKeepShotAndFormat()
{
    QTemporaryDir dir;
    // The ini file lives in a temporary directory removed at the end of the case.
    QSettings settings(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    {
        Panel panel;
        panel.table.setSettings(&settings);
        QCOMPARE(panel.table.getShotName(), QStringLiteral("shot1"));  // the default
        panel.table.apiSetShot(QStringLiteral("stunt"));
        // The shot name is stored under the key "takeName".
        QCOMPARE(settings.value(QStringLiteral("takeName")).toString(), QStringLiteral("stunt"));

        // An edit of the format on the take display is stored and applied.
        panel.table.setTakeNameFormat(QStringLiteral("{name}-{take}"));
        // The signal the display sends after its format dialog; the format is stored under
        // "TakeFormat", and the name becomes "stunt-1", since {take} is not padded.
        Q_EMIT panel.ui()->takeDisplayLineEdit->takeFormatChanged();
        QCOMPARE(settings.value(QStringLiteral("TakeFormat")).toString(), QStringLiteral("{name}-{take}"));
        QCOMPARE(panel.table.getTakeName(), QStringLiteral("stunt-1"));
    }
    // The first panel was destroyed at the end of its block; this one reads the stored shot.
    Panel panel;
    panel.table.setSettings(&settings);
    QCOMPARE(panel.table.getShotName(), QStringLiteral("stunt"));
}

// ---- Playback, selection and stepping -------------------------------------------------------

namespace {
// The states a buttonStates row sets up, carried in the data as int.
enum class PanelState { IdleNothingSelected, IdleTakeSelected, Recording, Playing, FastForward };
}

void TakeTableTest::buttonStates_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("record");
    QTest::addColumn<bool>("prevNext");
    QTest::addColumn<bool>("play");
    QTest::addColumn<QString>("playText");
    QTest::addColumn<bool>("transport");  // pause, rewind, fast-forward, go-to buttons
    QTest::addColumn<bool>("marks");
    QTest::addColumn<QString>("pauseText");
    QTest::addColumn<bool>("fwdChecked");

    // Idle with nothing selected: Play is disabled because there is no take to play.
    QTest::newRow("idle, nothing selected")
        << int(PanelState::IdleNothingSelected) << true << true << false << "Play" << false << false << "||" << false;
    QTest::newRow("idle, a take selected")
        << int(PanelState::IdleTakeSelected) << true << true << true << "Play" << false << false << "||" << false;
    // While recording, stepping and Play are off and the mark buttons on.
    QTest::newRow("recording")
        << int(PanelState::Recording) << true << false << false << "Play" << false << true << "||" << false;
    QTest::newRow("playing") << int(PanelState::Playing) << false << true << true << "Stop" << true << false << "||" << false;
    // In fast-forward the pause button shows ">" and fast-forward is checked.
    QTest::newRow("fast-forward")
        << int(PanelState::FastForward) << false << true << true << "Stop" << true << false << ">" << true;
}

void TakeTableTest::buttonStates()
{
    QFETCH(int, state);
    QFETCH(bool, record);
    QFETCH(bool, prevNext);
    QFETCH(bool, play);
    QFETCH(QString, playText);
    QFETCH(bool, transport);
    QFETCH(bool, marks);
    QFETCH(QString, pauseText);
    QFETCH(bool, fwdChecked);
    Panel panel;
    const Ui::TakeTable *ui = panel.ui();
    // Two takes, so a row can be selected and stepped to.
    readTakes(panel.table, 2);

    // Selecting a take lets the Play button follow.
    if (state != int(PanelState::IdleNothingSelected) && state != int(PanelState::Recording))
        ui->treeViewTakes->setCurrentIndex(panel.table.takeModel()->index(0, 0));
    // In the recording row nothing is selected, so Play stays disabled.
    if (state == int(PanelState::Recording))
        panel.press();
    if (state == int(PanelState::Playing) || state == int(PanelState::FastForward))
        ui->pushButtonPlay->click();
    if (state == int(PanelState::FastForward))
        ui->pushButtonFwd->click();

    QCOMPARE(ui->pushButtonRecord->isEnabled(), record);
    QCOMPARE(ui->pushButtonPrev->isEnabled(), prevNext);
    QCOMPARE(ui->pushButtonNext->isEnabled(), prevNext);
    QCOMPARE(ui->pushButtonPlay->isEnabled(), play);
    QCOMPARE(ui->pushButtonPlay->text(), playText);
    for (const Button *button : {ui->pushButtonPause, ui->pushButtonRew, ui->pushButtonFwd, ui->pushButtonGotoStart,
                                 ui->pushButtonGotoEnd})
        QCOMPARE(button->isEnabled(), transport);
    for (const Button *button : {ui->pushButtonMarkIn, ui->pushButtonMark, ui->pushButtonMarkOut})
        QCOMPARE(button->isEnabled(), marks);
    QCOMPARE(ui->pushButtonPause->text(), pauseText);
    QCOMPARE(ui->pushButtonFwd->isChecked(), fwdChecked);
    QVERIFY(!ui->pushButtonRew->isChecked());
}

void TakeTableTest::transportSpeedSteps()
{
    Panel panel;
    const Ui::TakeTable *ui = panel.ui();
    readTakes(panel.table, 2);
    QSignalSpy playing(&panel.table, &TakeTable::sigPlaying);
    QSignalSpy moves(&panel.table, &TakeTable::move);
    QSignalSpy pauses(&panel.table, &TakeTable::pause);
    QSignalSpy stops(&panel.table, &TakeTable::stop);
    QSignalSpy starts(&panel.table, &TakeTable::gotoStart);
    QSignalSpy ends(&panel.table, &TakeTable::gotoEnd);
    // The speeds sent with each move signal, in order.
    const auto movesSoFar = [&moves] {
        QList<int> speeds;
        for (const QList<QVariant> &move : moves)
            speeds << move.at(0).toInt();
        return speeds;
    };

    // Not playing: the transport buttons do nothing.
    ui->pushButtonFwd->click();
    QVERIFY(moves.isEmpty());

    // Row 1 holds shot1_002, the take Play should announce.
    ui->treeViewTakes->setCurrentIndex(panel.table.takeModel()->index(1, 0));
    ui->pushButtonPlay->click();
    QCOMPARE(playing.count(), 1);
    QCOMPARE(playing.at(0).at(0).toString(), QStringLiteral("shot1_002"));

    // Each fast-forward press goes one speed higher: 1, 2, 3.
    for (int press = 0; press < 3; ++press)
        ui->pushButtonFwd->click();
    QCOMPARE(movesSoFar(), QList<int>({1, 2, 3}));
    QVERIFY(ui->pushButtonFwd->isChecked());

    // Rewind from fast-forward starts again from normal speed.
    ui->pushButtonRew->click();
    QCOMPARE(movesSoFar().last(), -1);
    QVERIFY(ui->pushButtonRew->isChecked());
    QVERIFY(!ui->pushButtonFwd->isChecked());
    QCOMPARE(ui->pushButtonPause->text(), QStringLiteral(">"));

    // Pause from another speed returns to normal speed; at normal speed it toggles pause.
    ui->pushButtonPause->click();
    QCOMPARE(movesSoFar().last(), 0);
    QVERIFY(pauses.isEmpty());
    QVERIFY(!ui->pushButtonPause->isChecked());
    QCOMPARE(ui->pushButtonPause->text(), QStringLiteral("||"));
    ui->pushButtonPause->click();
    QCOMPARE(pauses.count(), 1);
    QCOMPARE(pauses.last().at(0).toBool(), true);
    QVERIFY(ui->pushButtonPause->isChecked());
    // Fast-forward ends the pause.
    ui->pushButtonFwd->click();
    QCOMPARE(movesSoFar().last(), 1);
    QVERIFY(!ui->pushButtonPause->isChecked());
    ui->pushButtonPause->click();
    // Pause at speed 1 sends speed 0 instead of pausing, giving the sequence 1, 2, 3, -1, 0, 1, 0.
    QCOMPARE(movesSoFar(), QList<int>({1, 2, 3, -1, 0, 1, 0}));
    // At normal speed pause toggles: paused, then resumed.
    ui->pushButtonPause->click();
    QCOMPARE(pauses.last().at(0).toBool(), true);
    ui->pushButtonPause->click();
    QCOMPARE(pauses.last().at(0).toBool(), false);

    ui->pushButtonGotoStart->click();
    ui->pushButtonGotoEnd->click();
    QCOMPARE(starts.count(), 1);
    QCOMPARE(ends.count(), 1);

    // Play again stops.
    ui->pushButtonPlay->click();
    QCOMPARE(stops.count(), 1);
    QVERIFY(!panel.table.isPlaying());
    // With playback stopped the transport buttons are disabled again.
    QVERIFY(!ui->pushButtonFwd->isEnabled());
    // A new playback starts at normal speed.
    ui->pushButtonPlay->click();
    // Fast-forward after a new start gives 1, not the speed of the last playback.
    ui->pushButtonFwd->click();
    QCOMPARE(movesSoFar().last(), 1);
}

void TakeTableTest::stepping_data()
{
    // Four takes, rows 0 to 3. Next from the last row wraps to 0 and prev from the first to 3;
    // with nothing selected next gives row 0 and prev row 3.
    QTest::addColumn<int>("selected");  // -1: nothing
    QTest::addColumn<bool>("next");
    QTest::addColumn<bool>("play");
    QTest::addColumn<int>("expected");

    QTest::newRow("next") << 1 << true << false << 2;
    QTest::newRow("next on the last row wraps to the first") << 3 << true << false << 0;
    QTest::newRow("next with nothing selected") << -1 << true << false << 0;
    QTest::newRow("prev") << 2 << false << false << 1;
    QTest::newRow("prev on the first row wraps to the last") << 0 << false << false << 3;
    QTest::newRow("prev with nothing selected") << -1 << false << false << 3;
    QTest::newRow("next while playing") << 1 << true << true << 2;
    QTest::newRow("prev while playing, wrapping") << 0 << false << true << 3;
}

void TakeTableTest::stepping()
{
    QFETCH(int, selected);
    QFETCH(bool, next);
    QFETCH(bool, play);
    QFETCH(int, expected);
    Panel panel;
    const Ui::TakeTable *ui = panel.ui();
    readTakes(panel.table, 4);
    QItemSelectionModel *selection = ui->treeViewTakes->selectionModel();
    if (selected >= 0)
        ui->treeViewTakes->setCurrentIndex(panel.table.takeModel()->index(selected, 0));
    if (play)
        ui->pushButtonPlay->click();
    QCOMPARE(panel.table.isPlaying(), play);
    // Created after Play is pressed, so they count only what the step sends.
    QSignalSpy playing(&panel.table, &TakeTable::sigPlaying);
    QSignalSpy selectionChanges(&panel.table, &TakeTable::takeSelectionChanged);

    (next ? ui->pushButtonNext : ui->pushButtonPrev)->click();

    // Row n holds take n + 1: row 3 is shot1_004.
    const QString name = QStringLiteral("shot1_00%1").arg(expected + 1);
    QCOMPARE(selection->selectedRows().size(), 1);
    QVERIFY(selection->isRowSelected(expected));
    QCOMPARE(panel.table.selectedTake(), name);
    QCOMPARE(panel.table.selectedTakes(), QStringList{name});
    QCOMPARE(selectionChanges.last().at(0).toStringList(), QStringList{name});
    QVERIFY(ui->pushButtonPlay->isEnabled());
    // Stepping during playback plays the new take; when idle it only selects it.
    QCOMPARE(playing.count(), play ? 1 : 0);
    if (play)
        QCOMPARE(playing.at(0).at(0).toString(), name);
}

// ---- Select ratings and the change log ------------------------------------------------------

void TakeTableTest::selectCombos_data()
{
    // The entries are "--", then the options, then the take's rating if no option names it.
    QTest::addColumn<QString>("select");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("shown");

    QTest::newRow("an option") << "B" << QStringList{"--", "A", "B"} << "B";
    QTest::newRow("none of the options gets its own entry") << "Good" << QStringList{"--", "A", "B", "Good"} << "Good";
    QTest::newRow("empty") << "" << QStringList{"--", "A", "B"} << "--";
}

void TakeTableTest::selectCombos()
{
    QFETCH(QString, select);
    QFETCH(QStringList, entries);
    QFETCH(QString, shown);
    Panel panel;
    panel.table.setSelectOptions({QStringLiteral("A"), QStringLiteral("B")});
    Take take = takeOf(QStringLiteral("shot1"), 1, QStringLiteral("shot1_001"));
    take.select = select;
    QSignalSpy log(&panel.table, &TakeTable::outMessage);
    panel.table.readJSON(QJsonObject{{QStringLiteral("takes"), QJsonArray{take.json()}}}, ImportMode::Replace);

    // Painted in the cell with no widget until the operator opens it.
    const SelectDelegate *delegate = selectDelegate(panel.table);
    // The box is painted in the cell: the delegate knows the row, but the view has no widget
    // there.
    QVERIFY(delegate->hasBox(0));
    QCOMPARE(delegate->entries(0), entries);
    QCOMPARE(delegate->shownText(0), shown);
    QVERIFY(!panel.ui()->treeViewTakes->indexWidget(panel.table.takeModel()->index(0, Take::ColumnSelect)));

    const auto *combo = qobject_cast<MyCombo *>(openSelectBox(panel.table, 0));
    QVERIFY(combo);
    QCOMPARE(comboEntries(combo), entries);
    QCOMPARE(combo->currentText(), shown);
    // An opened box carries the delegate's style sheet.
    QCOMPARE(combo->styleSheet(), QStringLiteral("background: #444; color: #fff;"));
    // Neither building nor opening the box is a rating.
    QCOMPARE(panel.takes().at(0).select, select);
    QVERIFY(logLines(log, QStringLiteral("Change:")).isEmpty());
}

void TakeTableTest::choosingASelect()
{
    Panel panel;
    panel.table.setSelectOptions({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("NG")});
    readTakes(panel.table, 2);
    panel.press();  // a recorded take gets its box too
    panel.press();
    QCOMPARE(panel.takes().size(), 3);
    QSignalSpy log(&panel.table, &TakeTable::outMessage);
    QSignalSpy changed(panel.table.takeModel(), &TakeTreeModel::dataChanged);
    const SelectDelegate *delegate = selectDelegate(panel.table);
    QVERIFY(delegate->hasBox(2));

    QComboBox *combo = openSelectBox(panel.table, 0);
    QVERIFY(combo);
    // The entries are --, A, B, NG, so index 2 stores "B" with a single dataChanged.
    combo->setCurrentIndex(2);
    QCOMPARE(panel.takes().at(0).select, QStringLiteral("B"));
    QCOMPARE(changed.count(), 1);  // what the main window saves on
    QCOMPARE(logLines(log, QStringLiteral("Change:")), QStringList{"Change: shot1_001 Select B\n"});
    QCOMPARE(delegate->shownText(0), QStringLiteral("B"));
    combo->setCurrentIndex(0);
    // Choosing "--" stores that text, not an empty rating.
    QCOMPARE(panel.takes().at(0).select, QStringLiteral("--"));
    // Only that row: the box of another row writes into its own take.
    openSelectBox(panel.table, 1)->setCurrentIndex(1);
    QCOMPARE(panel.takes().at(1).select, QStringLiteral("A"));
    QCOMPARE(panel.takes().at(0).select, QStringLiteral("--"));

    // Control+digit rates the last take. Entry 0 of an unrated take is what its box shows
    // already: no rating, no change.
    log.clear();
    // markTake(0) on the unrated last take: entry 0 is what its box shows, so nothing is stored or
    // logged.
    panel.table.markTake(0);
    QCOMPARE(panel.takes().at(2).select, QString());
    QVERIFY(log.isEmpty());
    // Entry 3 of that take's box is NG.
    panel.table.markTake(3);
    QCOMPARE(panel.takes().at(2).select, QStringLiteral("NG"));
    QCOMPARE(delegate->shownText(2), QStringLiteral("NG"));
    QCOMPARE(logLines(log, QStringLiteral("Change:")), QStringList{"Change: shot1_003 Select NG\n"});
    // An open box over that row follows.
    combo = openSelectBox(panel.table, 2);
    // An open box over the rated row shows the new rating, B.
    panel.table.markTake(2);
    QCOMPARE(combo->currentText(), QStringLiteral("B"));
    log.clear();
    // Entries 4 and -1 are outside the box's 0 to 3, so neither rates nor logs.
    panel.table.markTake(4);
    panel.table.markTake(-1);
    QCOMPARE(panel.takes().at(2).select, QStringLiteral("B"));
    QVERIFY(log.isEmpty());
    // Now the box shows B, so entry 0 is a change and stores "--".
    panel.table.markTake(0);
    QCOMPARE(panel.takes().at(2).select, QStringLiteral("--"));
    QCOMPARE(panel.takes().at(1).select, QStringLiteral("A"));

    // An empty log: nothing to rate.
    panel.table.clear();
    // On an empty log the call has nothing to rate; no check follows it.
    panel.table.markTake(1);
}

// Each row's box keeps the entries it was built with, follows its take when rows above it go,
// and keeps a rating that none of the options names after another one was chosen.
void TakeTableTest::selectBoxesKeepTheirEntries()
{
    Panel panel;
    panel.table.setSelectOptions({QStringLiteral("A"), QStringLiteral("B")});
    QJsonArray takes;
    // Good, Fine and an empty rating; none is among the options.
    for (const auto &[number, select] : QList<std::pair<int, QString>>{{1, "Good"}, {2, "Fine"}, {3, ""}}) {
        Take take = takeOf(QStringLiteral("shot1"), number, QStringLiteral("shot1_00%1").arg(number));
        take.select = select;
        takes.append(take.json());
    }
    panel.table.readJSON(QJsonObject{{QStringLiteral("takes"), takes}}, ImportMode::Replace);
    const SelectDelegate *delegate = selectDelegate(panel.table);

    // Rated A instead, the take can be rated Good again.
    QComboBox *box = openSelectBox(panel.table, 0);
    // Index 1 is A; the box reopened still offers Good, the rating it was built with.
    box->setCurrentIndex(1);
    QCOMPARE(panel.takes().at(0).select, QStringLiteral("A"));
    QCOMPARE(comboEntries(openSelectBox(panel.table, 0)), QStringList({"--", "A", "B", "Good"}));

    // Options changed later: the boxes built before keep theirs, a new take's box gets the new.
    panel.table.setSelectOptions({QStringLiteral("NG"), QStringLiteral("OK")});
    panel.press();
    panel.press();
    // Row 2, built before the change, keeps A and B; the new take in row 3 gets NG and OK.
    QCOMPARE(delegate->entries(2), QStringList({"--", "A", "B"}));
    QCOMPARE(delegate->entries(3), QStringList({"--", "NG", "OK"}));

    // The first row goes: every box moves up with its take.
    panel.ui()->treeViewTakes->selectionModel()->select(panel.table.takeModel()->index(0, 0),
                                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Removes the selected rows, here row 0 alone.
    panel.table.doRemoveTake();
    QCOMPARE(panel.takeNames(), QStringList({"shot1_002", "shot1_003", "shot1_004"}));
    QCOMPARE(delegate->entries(0), QStringList({"--", "A", "B", "Fine"}));
    QCOMPARE(delegate->shownText(0), QStringLiteral("Fine"));
    QCOMPARE(delegate->entries(1), QStringList({"--", "A", "B"}));
    QCOMPARE(delegate->shownText(1), QStringLiteral("--"));
    QCOMPARE(delegate->entries(2), QStringList({"--", "NG", "OK"}));
    QVERIFY(!delegate->hasBox(3));

    // A working file read again builds every box anew from the options of now.
    panel.table.readJSON(QJsonObject{{QStringLiteral("takes"), QJsonArray{}}}, ImportMode::Append);
    QCOMPARE(delegate->entries(0), QStringList({"--", "NG", "OK", "Fine"}));
}

// A rating set in the take by other means than its box (the take editor, the model) is shown
// and becomes an entry of the box, as the box did when it was set to it.
void TakeTableTest::selectSetOutsideTheBox()
{
    Panel panel;
    panel.table.setSelectOptions({QStringLiteral("A"), QStringLiteral("B")});
    readTakes(panel.table, 2);
    QSignalSpy log(&panel.table, &TakeTable::outMessage);
    QComboBox *box = openSelectBox(panel.table, 1);
    // Watches the open box, to show the outside rating is displayed rather than chosen.
    QSignalSpy boxChanged(box, &QComboBox::currentIndexChanged);

    TakeTreeModel *model = panel.table.takeModel();
    // Set through the model, the rating is logged, appended to the row's entries at index 3 and
    // shown in the open box.
    QVERIFY(model->setData(model->index(1, Take::ColumnSelect), QStringLiteral("Keeper")));
    QCOMPARE(logLines(log, QStringLiteral("Change:")), QStringList{"Change: shot1_002 Select Keeper\n"});
    const SelectDelegate *delegate = selectDelegate(panel.table);
    QCOMPARE(delegate->shownText(1), QStringLiteral("Keeper"));
    QCOMPARE(delegate->entries(1), QStringList({"--", "A", "B", "Keeper"}));
    QCOMPARE(delegate->currentIndex(1), 3);
    QCOMPARE(box->currentText(), QStringLiteral("Keeper"));
    QVERIFY(boxChanged.isEmpty());  // shown, not chosen: nothing written back
    QCOMPARE(panel.takes().at(1).select, QStringLiteral("Keeper"));
    // The other row's entries do not change.
    QCOMPARE(delegate->entries(0), QStringList({"--", "A", "B"}));
    // Control+3 now chooses it.
    QVERIFY(model->setData(model->index(1, Take::ColumnSelect), QStringLiteral("A")));
    QVERIFY(model->setData(model->index(0, Take::ColumnSelect), QStringLiteral("B")));
    // markTake acts on the last take, row 1, where index 3 is still Keeper.
    panel.table.markTake(3);
    QCOMPARE(panel.takes().at(1).select, QStringLiteral("Keeper"));
}

// The operator's way on screen: a click drops the entries down, a choice is stored once, and
// the box closes when the focus moves on.
void TakeTableTest::choosingASelectOnScreen()
{
    Panel panel;
    QTreeView *view = showThreeRatedTakes(panel);
    QVERIFY(view);
    const QModelIndex cell = panel.table.takeModel()->index(1, Take::ColumnSelect);
    // The cell has a rectangle only once the view has laid out its rows.
    QTRY_VERIFY(view->visualRect(cell).isValid());
    QSignalSpy changed(panel.table.takeModel(), &TakeTreeModel::dataChanged);

    // One click on the Select cell both opens the box and drops its entries down.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(cell).center());
    auto *box = qobject_cast<QComboBox *>(view->indexWidget(cell));
    QVERIFY(box);
    QTRY_VERIFY(box->view()->isVisible());
    QVERIFY(changed.isEmpty());
    // The entries list: down to B and take it.
    QTest::keyClick(box->view(), Qt::Key_Down);
    QTest::keyClick(box->view(), Qt::Key_Down);
    QTest::keyClick(box->view(), Qt::Key_Return);
    QTRY_VERIFY(!box->view()->isVisible());
    QCOMPARE(panel.takes().at(1).select, QStringLiteral("B"));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(panel.takes().at(0).select, QString());

    // Tracks the box so its deletion can be seen.
    const QPointer<QComboBox> opened(box);
    // Moving the focus away closes and deletes the box, keeping the rating without another change.
    panel.ui()->plainTextEditNotes->setFocus();
    QTRY_VERIFY(!view->indexWidget(cell));
    QTRY_VERIFY(opened.isNull());
    QCOMPARE(panel.takes().at(1).select, QStringLiteral("B"));
    QCOMPARE(changed.count(), 1);
}

// A list repainted all day (each take, each blink) draws its boxes from the same few pictures.
// In the running window the style's pixmap cache kept nearly every box it drew under a new key,
// and a day's repaints filled it to its limit: the box is drawn through the style once per
// look, not once per repaint.
void TakeTableTest::repaintingSelectBoxesDrawsEachLookOnce()
{
    // Counts each combo box the style draws and passes every call on to Fusion.
    class CountingStyle : public QProxyStyle
    {
    public:
        CountingStyle() : QProxyStyle(QStringLiteral("Fusion")) {}
        void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                                const QWidget *widget) const override
        {
            if (control == CC_ComboBox)
                ++boxes;
            QProxyStyle::drawComplexControl(control, option, painter, widget);
        }
        // Mutable, because the drawing method is const.
        mutable int boxes = 0;
    };

    Panel panel;
    QTreeView *view = showThreeRatedTakes(panel);
    QVERIFY(view);
    // The combo box the delegate draws from, found by its object name.
    auto *look = view->viewport()->findChild<QComboBox *>(QStringLiteral("selectBoxLook"));
    QVERIFY(look);
    CountingStyle style;
    // Only that box uses the counting style, and it is taken off again before `style` is
    // destroyed.
    look->setStyle(&style);
    QTRY_VERIFY(view->visualRect(panel.table.takeModel()->index(2, Take::ColumnSelect)).isValid());
    // Each repaint is synchronous, so all 50 have been drawn before the check.
    for (int i = 0; i < 50; ++i)
        view->viewport()->repaint();
    // Three boxes alike: one look (a second one for the row under the mouse at most).
    QVERIFY2(style.boxes >= 1 && style.boxes <= 2, qPrintable(QString::number(style.boxes)));
    // The look still comes from the style: a new width is a new drawing.
    const int drawn = style.boxes;
    // Ten pixels wider is a new look, so exactly one more drawing is expected.
    view->header()->resizeSection(Take::ColumnSelect, view->header()->sectionSize(Take::ColumnSelect) + 10);
    view->viewport()->repaint();
    QCOMPARE(style.boxes, drawn + 1);
    look->setStyle(nullptr);
}

void TakeTableTest::choosingASelectWithKeys_data()
{
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<int>("closeKey");
    QTest::addColumn<QString>("select");
    QTest::addColumn<int>("changes");

    // Each row lists the arrow keys pressed in the open box, the key that closes it, the rating
    // expected, and the dataChanged count.
    QTest::newRow("down to the first option, Return") << QList<int>{Qt::Key_Down} << int(Qt::Key_Return) << "A" << 1;
    // Each step down is stored as it is shown, so two steps make two changes even though Tab
    // closes the box.
    QTest::newRow("down twice, Tab") << QList<int>{Qt::Key_Down, Qt::Key_Down} << int(Qt::Key_Tab) << "B" << 2;
    // Up from "--" goes nowhere, so nothing is stored.
    QTest::newRow("up from the first entry, Escape") << QList<int>{Qt::Key_Up} << int(Qt::Key_Escape) << "" << 0;
    // Each entry stepped on is stored as it is shown: Escape takes nothing back.
    QTest::newRow("down, Escape") << QList<int>{Qt::Key_Down} << int(Qt::Key_Escape) << "A" << 1;
}

// The operator's way without a mouse: the edit key on the Select cell opens its box, the arrows
// choose, and the choice is in the take (and in what is saved) when the box closes.
void TakeTableTest::choosingASelectWithKeys()
{
    QFETCH(QList<int>, keys);
    QFETCH(int, closeKey);
    QFETCH(QString, select);
    QFETCH(int, changes);
    Panel panel;
    QTreeView *view = showThreeRatedTakes(panel);
    QVERIFY(view);
    const QModelIndex cell = panel.table.takeModel()->index(1, Take::ColumnSelect);
    // The view has the focus and the Select cell is current, so F2 acts on that cell.
    view->setFocus();
    view->setCurrentIndex(cell);
    QSignalSpy changed(panel.table.takeModel(), &TakeTreeModel::dataChanged);

    // F2 is the item view's edit key.
    QTest::keyClick(view, Qt::Key_F2);
    auto *box = qobject_cast<QComboBox *>(view->indexWidget(cell));
    QVERIFY(box);
    // The opened box takes the keyboard focus, so the keys below reach it.
    QTRY_VERIFY(box->hasFocus());
    QCOMPARE(box->currentText(), QStringLiteral("--"));
    for (int key : keys)
        QTest::keyClick(box, Qt::Key(key));
    QTest::keyClick(box, Qt::Key(closeKey));
    // Every closing key removes the box from the cell.
    QTRY_VERIFY(!view->indexWidget(cell));

    QCOMPARE(changed.count(), changes);
    QCOMPARE(panel.takes().at(1).select, select);
    QCOMPARE(panel.takes().at(0).select, QString());
    QCOMPARE(panel.takes().at(2).select, QString());
    QJsonObject saved;
    // The rating must reach the saved log as well as the model.
    panel.table.writeJSON(saved);
    QCOMPARE(saved.value(QStringLiteral("takes")).toArray().at(1).toObject().value(QStringLiteral("select")).toString(),
             select);
    // The cell paints what the take holds.
    QCOMPARE(selectDelegate(panel.table)->shownText(1), select.isEmpty() ? QStringLiteral("--") : select);
}

// A day's log is read, appended to and merged without building a widget for any row; every
// row still has its box, and the rows are tall enough for one.
void TakeTableTest::longLogHasNoWidgetPerRow()
{
    // Replace gives 2000 rows and Append 4000; merging the same 2000 takes is expected to add no
    // rows.
    constexpr int kTakes = 2000;
    Panel panel;
    panel.table.resize(1200, 700);
    panel.table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel.table));
    QTreeView *view = panel.ui()->treeViewTakes;
    const SelectDelegate *delegate = selectDelegate(panel.table);
    const auto widgetsInList = [view] { return view->viewport()->findChildren<QWidget *>().size(); };
    // Widgets in the list before any take; the count must be the same at the end.
    const qsizetype before = widgetsInList();

    for (const auto &[mode, rows] : QList<std::pair<ImportMode, int>>{
             {ImportMode::Replace, kTakes}, {ImportMode::Append, 2 * kTakes}, {ImportMode::Merge, 2 * kTakes}}) {
        readTakes(panel.table, kTakes, mode);
        QCOMPARE(panel.table.takeModel()->rowCount(), rows);
        QVERIFY(delegate->hasBox(0));
        QVERIFY(delegate->hasBox(rows - 1));
        // There is no box past the last row.
        QVERIFY(!delegate->hasBox(rows));
    }
    panel.press();
    panel.press();
    // The recorded take is row 4000, and it has its box too.
    QVERIFY(delegate->hasBox(2 * kTakes));
    // A short wait lets any widget created later appear before counting.
    QTest::qWait(50);
    QCOMPARE(widgetsInList(), before);

    // A box styled like the delegate's, to compare its height with a row's.
    MyCombo styled;
    styled.setStyleSheet(SelectDelegate::boxStyle());
    const QModelIndex last = panel.table.takeModel()->index(2 * kTakes, Take::ColumnSelect);
    view->scrollTo(last);
    QTRY_VERIFY(view->visualRect(last).isValid());
    QVERIFY(view->visualRect(last).height() >= styled.sizeHint().height());
}

// ---- Menus ----------------------------------------------------------------------------------

void TakeTableTest::rowMenu()
{
    Panel panel;
    const Ui::TakeTable *ui = panel.ui();
    // Timecode A set, so the mark made below has a time.
    panel.table.setTimecodeA(TCValue(1, 0, 0, 0, 25.0f, false));
    readTakes(panel.table, 5);
    panel.ui()->numberLineEdit->setText(QStringLiteral("9"));
    QItemSelectionModel *selection = ui->treeViewTakes->selectionModel();
    // Rows 3 and 2 are selected; the log names 3 and then 2.
    for (int row : {3, 2})
        selection->select(panel.table.takeModel()->index(row, 1), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QSignalSpy log(&panel.table, &TakeTable::outMessage);

    // Entry 0 is Remove Row, entry 1 Clear Table.
    int entry = 0;
    QStringList labels;
    panel.table.setMenuRunner(chooseEntry(entry, &labels));
    Q_EMIT ui->treeViewTakes->customContextMenuRequested(QPoint(5, 5));
    QCOMPARE(labels, QStringList({"Remove Row", "Clear Table"}));
    QCOMPARE(panel.takeNames(), QStringList({"shot1_001", "shot1_002", "shot1_005"}));
    QCOMPARE(logLines(log), QStringList({"Removing take: 3\n", "Removing take: 2\n"}));
    // Nothing chosen: nothing happens.
    entry = -1;
    Q_EMIT ui->treeViewTakes->customContextMenuRequested(QPoint(5, 5));
    QCOMPARE(panel.takes().size(), 3);

    // A take with a mark, so that clearing has marks to clear.
    panel.table.setRecordDelay(0);
    panel.press();
    ui->pushButtonMark->click();
    panel.press();
    QCOMPARE(panel.table.marksModel()->rowCount(), 1);

    // Clear Table asks first; No leaves all four takes.
    entry = 1;
    panel.answer = QMessageBox::No;
    Q_EMIT ui->treeViewTakes->customContextMenuRequested(QPoint(5, 5));
    QCOMPARE(panel.takes().size(), 4);
    QCOMPARE(panel.questions.size(), 1);
    QCOMPARE(panel.questions.at(0).title, QStringLiteral("Confirm"));
    QCOMPARE(panel.questions.at(0).text,
             QStringLiteral("Are you sure you want to clear the table?\nThis operation cannot be undone"));
    QCOMPARE(panel.questions.at(0).buttons, QMessageBox::Yes | QMessageBox::No);

    // Yes clears the takes and the marks, resets the number to 1 and disables the mark button; the
    // log text is compared exactly as the panel writes it.
    panel.answer = QMessageBox::Yes;
    log.clear();
    Q_EMIT ui->treeViewTakes->customContextMenuRequested(QPoint(5, 5));
    QVERIFY(panel.takes().isEmpty());
    QCOMPARE(logLines(log).first(), QStringLiteral("Clearning table\n"));
    QCOMPARE(ui->numberLineEdit->text(), QStringLiteral("1"));
    QCOMPARE(panel.table.marksModel()->rowCount(), 0);
    QVERIFY(!ui->pushButtonMark->isEnabled());
}

void TakeTableTest::columnMenu()
{
    QTemporaryDir dir;
    QSettings settings(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    // The column labels in menu order.
    const QStringList allLabels{"Take", "Description", "Note", "Start", "End", "Duration", "Info", "Select", "Custom", "Devices"};
    {
        Panel panel;
        QTreeView *view = panel.ui()->treeViewTakes;
        QHeaderView *header = view->header();
        panel.table.resize(1000, 800);
        panel.table.setSettings(&settings);
        const QMargins margins = panel.table.layout()->contentsMargins();
        // The laid-out columns should fill this width to within 8 pixels.
        const int available = 1000 - margins.left() - margins.right() - 50;

        // By default every column but Custom, by the weights 3, 3, 3, 1, 1, 1, 3, 1 (and 1 for
        // Devices, after Custom).
        QVERIFY(view->isColumnHidden(Take::ColumnMeta));
        QVERIFY(!view->isColumnHidden(Take::ColumnDevices));
        int total = header->sectionSize(Take::ColumnDevices);
        for (int column = 0; column < Take::ColumnMeta; ++column) {
            QVERIFY(!view->isColumnHidden(column));
            total += header->sectionSize(column);
        }
        QVERIFY(total <= available && total >= available - 8);
        // Take has three times Duration's weight, allowing three pixels for rounding.
        QVERIFY(qAbs(header->sectionSize(Take::ColumnTake) - 3 * header->sectionSize(Take::ColumnDuration)) <= 3);
        // Start and End, whose share is narrower here than a timecode, get a whole one.
        const int timecodeWidth = view->fontMetrics().horizontalAdvance(QStringLiteral("00:00:00:00"));
        QVERIFY(header->sectionSize(Take::ColumnStart) > timecodeWidth);
        // End gets the same width as Start.
        QCOMPARE(header->sectionSize(Take::ColumnEnd), header->sectionSize(Take::ColumnStart));
        QVERIFY(header->sectionSize(Take::ColumnStart) > header->sectionSize(Take::ColumnDuration));

        // The operator hides every column but Take, one after the other.
        int entry = 0;
        QStringList labels;
        panel.table.setMenuRunner(chooseEntry(entry, &labels));
        // Each menu entry's position matches its column, so entries 1 to 7 hide columns 1 to 7;
        // the Devices entry follows.
        for (entry = 1; entry < Take::ColumnMeta; ++entry)
            Q_EMIT header->customContextMenuRequested(QPoint(5, 5));
        entry = Take::ColumnDevices;
        Q_EMIT header->customContextMenuRequested(QPoint(5, 5));
        QCOMPARE(labels, allLabels);
        for (int column = 1; column < Take::ColumnCount; ++column)
            QVERIFY(view->isColumnHidden(column));
        // Hidden columns are stored as col1, col2 and so on; a missing key reads as shown.
        for (int column = 1; column < Take::ColumnMeta; ++column)
            QCOMPARE(settings.value(QStringLiteral("col%1").arg(column), true).toBool(), false);
        // Alone, Take gets the whole width.
        QCOMPARE(header->sectionSize(Take::ColumnTake), available);

        // And shows the Custom column again.
        entry = Take::ColumnMeta;
        Q_EMIT header->customContextMenuRequested(QPoint(5, 5));
        QVERIFY(!view->isColumnHidden(Take::ColumnMeta));
        // The Custom column is stored as col8.
        QCOMPARE(settings.value(QStringLiteral("col8")).toBool(), true);
        QVERIFY(header->sectionSize(Take::ColumnMeta) > 0);
        QVERIFY(header->sectionSize(Take::ColumnTake) < available);
    }
    // The choice is kept.
    Panel panel;
    panel.table.setSettings(&settings);
    QTreeView *view = panel.ui()->treeViewTakes;
    QVERIFY(!view->isColumnHidden(Take::ColumnTake));
    QVERIFY(view->isColumnHidden(Take::ColumnNotes));
    QVERIFY(!view->isColumnHidden(Take::ColumnMeta));
}

// On screen: the Select boxes move with their column, and a column the operator widened keeps
// its share of the width when the columns are laid out again.
void TakeTableTest::columnLayoutOnScreen()
{
    QTemporaryDir dir;
    QSettings settings(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    Panel panel;
    QTreeView *view = panel.ui()->treeViewTakes;
    QHeaderView *header = view->header();
    readTakes(panel.table, 2);
    panel.table.resize(1200, 700);
    panel.table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel.table));
    // The settings are attached after the window is shown.
    panel.table.setSettings(&settings);

    // A click on the cell opens its box with the entries dropped down.
    const QModelIndex cell = panel.table.takeModel()->index(1, Take::ColumnSelect);
    QTRY_VERIFY(view->visualRect(cell).isValid());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(cell).center());
    auto *box = qobject_cast<QComboBox *>(view->indexWidget(cell));
    QVERIFY(box);
    QTRY_VERIFY(box->view()->isVisible());
    // The list is closed, but the box stays in the cell.
    box->hidePopup();
    // True when the box starts where the Select column starts and is as wide as it.
    const auto comboFollowsItsColumn = [&] {
        const QWidget *combo = view->indexWidget(cell);
        return combo && combo->geometry().left() == header->sectionViewportPosition(Take::ColumnSelect)
               && combo->width() == header->sectionSize(Take::ColumnSelect);
    };
    QTRY_VERIFY(comboFollowsItsColumn());

    int entry = Take::ColumnDescription;
    panel.table.setMenuRunner(chooseEntry(entry));
    Q_EMIT header->customContextMenuRequested(QPoint(5, 5));  // hides Description
    QTRY_VERIFY(comboFollowsItsColumn());

    // The operator widens the Take column; the panel is resized, which takes the widths as
    // weights; the next layout keeps the proportions.
    const auto takeToStart = [header] {
        return double(header->sectionSize(Take::ColumnTake)) / header->sectionSize(Take::ColumnStart);
    };
    // Take is doubled by hand; the ratio of Take to Start after the next layout must stay within 2
    // percent.
    header->resizeSection(Take::ColumnTake, header->sectionSize(Take::ColumnTake) * 2);
    const double widened = takeToStart();
    // The resize takes the current widths as weights.
    panel.table.resize(1300, 700);
    QTRY_COMPARE(panel.table.width(), 1300);
    entry = Take::ColumnInfo;
    Q_EMIT header->customContextMenuRequested(QPoint(5, 5));  // hides Info
    Q_EMIT header->customContextMenuRequested(QPoint(5, 5));  // shows it again
    QVERIFY(!view->isColumnHidden(Take::ColumnInfo));
    QVERIFY2(qAbs(takeToStart() / widened - 1) < 0.02, qPrintable(QStringLiteral("%1 -> %2").arg(widened).arg(takeToStart())));
    QTRY_VERIFY(comboFollowsItsColumn());
}

void TakeTableTest::takeListGetsTheRoomThePanelDoesNotNeed_data()
{
    QTest::addColumn<int>("height");
    // Two window heights: 470 and 900.
    QTest::newRow("the window's default size") << 470;
    QTest::newRow("a tall window") << 900;
}

void TakeTableTest::takeListGetsTheRoomThePanelDoesNotNeed()
{
    QFETCH(int, height);
    Panel panel;
    panel.table.resize(1180, height);
    panel.table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel.table));
    const QWidget *list = panel.ui()->treeViewTakes;
    const QWidget *below = panel.ui()->widget;
    QSplitter *splitter = panel.ui()->splitter;
    const int panelMinimum = below->minimumSizeHint().height();
    // The height the list and panel share: the splitter minus its one handle.
    const auto room = [splitter] { return splitter->height() - splitter->handleWidth(); };
    const auto shares = [&] {
        return QStringLiteral("list %1, panel %2 (minimum %3) of %4")
            .arg(list->height()).arg(below->height()).arg(panelMinimum).arg(room());
    };

    // The list gets at least a third of the room or all the panel can spare (a bare splitter
    // leaves it a sixth at the default size); the panel with the Record button at least half.
    const auto fairShares = [&] {
        return list->height() + below->height() == room() && below->height() >= panelMinimum
               && below->height() >= room() / 2
               && (list->height() >= room() / 3 || below->height() == panelMinimum);
    };
    QVERIFY2(fairShares(), qPrintable(shares()));

    // Made taller (the window manager applying a stored size after the first show), both
    // keep their shares: the panel grows too (a bare splitter gives all of it to the list).
    const int belowBefore = below->height();
    // 300 pixels taller: the panel must grow by more than 100 of them.
    panel.table.resize(1180, height + 300);
    QTRY_VERIFY2(list->height() + below->height() == room(), qPrintable(shares()));
    QVERIFY2(fairShares(), qPrintable(shares()));
    QVERIFY2(below->height() > belowBefore + 100, qPrintable(shares()));

    // Once the operator drags the handle, the splitter is theirs: growth goes to the list.
    QSplitterHandle *handle = splitter->handle(1);
    const QPoint grip(handle->width() / 2, handle->height() / 2);
    // The handle is dragged 40 pixels up.
    QTest::mousePress(handle, Qt::LeftButton, {}, grip);
    QTest::mouseMove(handle, grip - QPoint(0, 40));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, grip - QPoint(0, 40));
    const int dragged = below->height();
    QVERIFY2(dragged > 0, qPrintable(shares()));
    panel.table.resize(1180, height + 500);
    QTRY_VERIFY2(list->height() + below->height() == room(), qPrintable(shares()));
    // After a further 200 pixels, the panel keeps the height the drag gave it.
    QCOMPARE(below->height(), dragged);
}

// ---- Take editor ----------------------------------------------------------------------------

void TakeTableTest::editTakeAnnouncesTheEdit()
{
    Panel panel;
    panel.table.setSelectOptions({QStringLiteral("A"), QStringLiteral("B")});
    Take take = takeOf(QStringLiteral("shot1"), 1, QStringLiteral("shot1_001"));
    // Start and end are set, so the take has a duration.
    take.start = TCValue(1, 0, 0, 0, 25.0f, false);
    take.end = TCValue(1, 0, 10, 0, 25.0f, false);
    take.select = QStringLiteral("A");
    panel.table.readJSON(QJsonObject{{QStringLiteral("takes"), QJsonArray{take.json()}}}, ImportMode::Replace);
    QVERIFY(!panel.takes().at(0).data(Take::ColumnDuration).toString().isEmpty());
    QSignalSpy changed(panel.table.takeModel(), &TakeTreeModel::dataChanged);
    QSignalSpy log(&panel.table, &TakeTable::outMessage);
    QTreeView *view = panel.ui()->treeViewTakes;

    // Cancel changes nothing and announces nothing.
    const Take before = panel.takes().at(0);
    // The runner stands in for the dialog's exec: it edits the dialog, presses Cancel and returns
    // the result.
    panel.table.setDialogRunner([](QDialog &dialog) {
        dialog.findChild<QLineEdit *>(QStringLiteral("lineEditShot"))->setText(QStringLiteral("changed"));
        dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel)->click();
        return dialog.result();
    });
    // A double click on the take's row opens the editor.
    Q_EMIT view->doubleClicked(panel.table.takeModel()->index(0, 2));
    // The take compares equal to its copy from before, field by field.
    QVERIFY(panel.takes().at(0) == before);
    QCOMPARE(changed.count(), 0);

    QStringList offered;
    bool isEditor = false;
    // The second runner checks that the dialog is the take editor and what ratings it offers, then
    // changes notes, start and rating and presses Ok.
    panel.table.setDialogRunner([&offered, &isEditor](QDialog &dialog) {
        isEditor = qobject_cast<TakeEditor *>(&dialog) != nullptr;
        auto *select = dialog.findChild<QComboBox *>(QStringLiteral("comboBoxSelect"));
        offered = comboEntries(select);
        dialog.findChild<QPlainTextEdit *>(QStringLiteral("plainTextEditNotes"))->setPlainText(QStringLiteral("fixed"));
        dialog.findChild<QLineEdit *>(QStringLiteral("lineEditTCAStart"))->clear();
        select->setCurrentText(QStringLiteral("B"));
        dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        return dialog.result();
    });
    Q_EMIT view->doubleClicked(panel.table.takeModel()->index(0, 2));
    QVERIFY(isEditor);
    QCOMPARE(offered, QStringList({"--", "A", "B"}));
    const Take &edited = panel.takes().at(0);
    QCOMPARE(edited.notes, QStringLiteral("fixed"));
    QVERIFY(!edited.start.valid);
    // The end goes through the editor's text and back, which gives rate -1 instead of 25.
    QCOMPARE(edited.end, TCValue(1, 0, 10, 0, -1, false));  // through print and parse
    QCOMPARE(edited.select, QStringLiteral("B"));
    // With the start cleared, no duration is shown.
    QCOMPARE(panel.table.takeModel()->index(0, Take::ColumnDuration).data().toString(), QString());
    // Announced by the model (the views repaint, the working file is saved) and logged.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 0);
    QCOMPARE(logLines(log, QStringLiteral("Change:")), QStringList{"Change: shot1_001 Take shot1_001\n"});
    // The row's box shows the new rating without reporting it as a change of its own.
    QCOMPARE(selectDelegate(panel.table)->shownText(0), QStringLiteral("B"));
    QCOMPARE(openSelectBox(panel.table, 0)->currentText(), QStringLiteral("B"));
    QCOMPARE(changed.count(), 1);
}

void TakeTableTest::editTakeFollowsTheTake_data()
{
    // The disturbance happens inside the dialog runner, before Ok: 0 adds 200 takes, 1 removes row
    // 0, 2 removes the edited row, anything else reloads the log.
    QTest::addColumn<int>("disturbance");
    QTest::addColumn<int>("editedRow");
    QTest::addColumn<QString>("expectedName");  // the take holding the edit; empty: none

    // While the editor is open the log changes under it (a plug-in records, a reload).
    QTest::newRow("takes added") << 0 << 1 << "shot1_002";
    // Row 2, shot1_003, moves up to row 1, and the edit follows it.
    QTest::newRow("an earlier take removed") << 1 << 2 << "shot1_003";
    // The edited take is gone, so no take gets the edit.
    QTest::newRow("the edited take removed") << 2 << 1 << "";
    // Reloading replaces the takes, so the edit is dropped, although a take of the same name is
    // read again.
    QTest::newRow("the log reloaded") << 3 << 1 << "";
}

void TakeTableTest::editTakeFollowsTheTake()
{
    QFETCH(int, disturbance);
    QFETCH(int, editedRow);
    QFETCH(QString, expectedName);
    Panel panel;
    readTakes(panel.table, 3);
    TakeTreeModel *model = panel.table.takeModel();
    panel.table.setDialogRunner([&](QDialog &dialog) {
        switch (disturbance) {
        case 0:
            for (int i = 0; i < 200; ++i)  // enough to move the takes in memory
                model->addTake(takeOf(QStringLiteral("other"), i, QStringLiteral("other%1").arg(i)));
            break;
        case 1:
            model->removeRow(0);
            break;
        case 2:
            model->removeRow(editedRow);
            break;
        default:
            readTakes(panel.table, 2);
        }
        dialog.findChild<QPlainTextEdit *>(QStringLiteral("plainTextEditNotes"))->setPlainText(QStringLiteral("fixed"));
        dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        return dialog.result();
    });
    // Opens the editor directly on the row.
    panel.table.editTake(model->index(editedRow, 0));

    QStringList fixed;
    for (const Take &take : panel.takes()) {
        if (take.notes == QStringLiteral("fixed"))
            fixed << take.takeName;
    }
    QCOMPARE(fixed, expectedName.isEmpty() ? QStringList() : QStringList{expectedName});
}

// ---- Marks ----------------------------------------------------------------------------------

void TakeTableTest::markEdit()
{
    Panel panel;
    const Ui::TakeTable *ui = panel.ui();
    panel.table.setTimecodeA(TCValue(1, 0, 0, 5, 25.0f, false));

    // A mark requested through the API before any take: kept in the list only.
    panel.table.addMark(QStringLiteral("early"));
    QCOMPARE(panel.table.marksModel()->rowCount(), 1);
    QVERIFY(panel.takes().isEmpty());

    panel.press();
    ui->pushButtonMark->click();
    panel.table.setTimecodeA(TCValue(1, 0, 0, 6, 25.0f, false));
    ui->pushButtonMark->click();
    // Two marks with empty names at frames 05 and 06; row 1 of the list shows the second, so the
    // early mark was cleared at the start of the take.
    QCOMPARE(panel.takes().last().marks, StringPairList({{QStringLiteral("01:00:00:05"), QString()},
                                                         {QStringLiteral("01:00:00:06"), QString()}}));
    QCOMPARE(ui->listViewMarks->model()->index(1, 0).data().toString(), QStringLiteral("01:00:00:06"));
    QSignalSpy changed(panel.table.takeModel(), &TakeTreeModel::dataChanged);

    // Rejected: nothing changes.
    QStringList shown;
    // The dialog shows mark 0's empty name and its timecode; the name typed is discarded on
    // reject.
    panel.table.setDialogRunner([&shown](QDialog &dialog) {
        auto *mark = qobject_cast<MarkDialog *>(&dialog);
        shown = QStringList{mark->getName(), mark->getTimecode()};
        dialog.findChild<QLineEdit *>(QStringLiteral("lineEditName"))->setText(QStringLiteral("ignored"));
        return int(QDialog::Rejected);
    });
    Q_EMIT ui->listViewMarks->doubleClicked(panel.table.marksModel()->index(0));
    QCOMPARE(shown, QStringList({QString(), QStringLiteral("01:00:00:05")}));
    QCOMPARE(changed.count(), 0);

    // Accepted: taken as typed, no timecode check, and copied into the take.
    panel.table.setDialogRunner([](QDialog &dialog) {
        dialog.findChild<QLineEdit *>(QStringLiteral("lineEditName"))->setText(QStringLiteral("in"));
        dialog.findChild<QLineEdit *>(QStringLiteral("lineEditTimecode"))->setText(QStringLiteral("not a timecode"));
        QTest::mousePress(dialog.findChild<QPushButton *>(QStringLiteral("pushButton")), Qt::LeftButton);
        return dialog.result();
    });
    Q_EMIT ui->listViewMarks->doubleClicked(panel.table.marksModel()->index(0));
    QCOMPARE(panel.takes().last().marks.first(), std::make_pair(QStringLiteral("not a timecode"), QStringLiteral("in")));
    // The marks list shows the timecode and name joined by " - ".
    QCOMPARE(ui->listViewMarks->model()->index(0, 0).data().toString(), QStringLiteral("not a timecode - in"));
    QCOMPARE(changed.count(), 1);

    // A new take starts while the dialog is open: its marks list is new, the edit is dropped.
    panel.table.setDialogRunner([&panel](QDialog &dialog) {
        panel.press();
        panel.press();
        dialog.findChild<QLineEdit *>(QStringLiteral("lineEditName"))->setText(QStringLiteral("late"));
        dialog.accept();
        return dialog.result();
    });
    Q_EMIT ui->listViewMarks->doubleClicked(panel.table.marksModel()->index(1));
    QCOMPARE(panel.takes().size(), 2);
    QVERIFY(panel.takes().last().marks.isEmpty());
    QCOMPARE(panel.takes().first().marks.size(), 2);
    QCOMPARE(panel.takes().first().marks.at(1).second, QString());
}

// A take read from a working file has marks of its own: a mark added or edited between takes
// (through the API, the keys or the marks list) joins them or changes only itself.
void TakeTableTest::marksBetweenTakesKeepTheTakesOwnMarks()
{
    Panel panel;
    Take fromFile = takeOf(QStringLiteral("shot1"), 1, QStringLiteral("shot1_001"));
    fromFile.marks = {{QStringLiteral("01:00:00:01"), QStringLiteral("first")},
                      {QStringLiteral("01:00:00:02"), QStringLiteral("second")}};
    panel.table.readJSON(QJsonObject{{QStringLiteral("takes"), QJsonArray{fromFile.json()}}}, ImportMode::Replace);
    QCOMPARE(panel.takes().last().marks.size(), 2);
    panel.table.setTimecodeA(TCValue(1, 0, 0, 9, 25.0f, false));

    // The API mark and mark out are appended to the marks read from the file, not put in their
    // place.
    panel.table.addMark(QStringLiteral("api"));
    panel.table.markOutPressed();
    const StringPairList expected = fromFile.marks
                                    + StringPairList{{QStringLiteral("01:00:00:09"), QStringLiteral("api")},
                                                     {QStringLiteral("01:00:00:09"), QStringLiteral("out")}};
    QCOMPARE(panel.takes().last().marks, expected);

    // Editing the "api" mark in the list renames that mark of the take only.
    panel.table.setDialogRunner([](QDialog &dialog) {
        dialog.findChild<QLineEdit *>(QStringLiteral("lineEditName"))->setText(QStringLiteral("renamed"));
        dialog.accept();
        return dialog.result();
    });
    // Row 0 of the marks list is the API mark, which is the take's third mark, index 2.
    Q_EMIT panel.ui()->listViewMarks->doubleClicked(panel.table.marksModel()->index(0));
    StringPairList renamed = expected;
    renamed[2].second = QStringLiteral("renamed");
    QCOMPARE(panel.takes().last().marks, renamed);
}

void TakeTableTest::stopClosesTheTakeItRecorded_data()
{
    QTest::addColumn<int>("removedRow");
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<QStringList>("ends");
    // Three takes recorded before, ending at 00:00:01:0n; the fourth records and ends at 02:00:00:00.
    QTest::newRow("the recording take removed: no take gets its end")
        << 3 << QStringList({"shot1_001", "shot1_002", "shot1_003"})
        << QStringList({"00:00:01:01", "00:00:01:02", "00:00:01:03"});
    QTest::newRow("an earlier take removed: the recording take still gets it")
        << 1 << QStringList({"shot1_001", "shot1_003", "shot1_004"})
        << QStringList({"00:00:01:01", "00:00:01:03", "02:00:00:00"});
}

void TakeTableTest::stopClosesTheTakeItRecorded()
{
    QFETCH(int, removedRow);
    Panel panel;
    // Three takes, each ending at 00:00:01:0n with n its number.
    for (int take = 1; take <= 3; ++take) {
        panel.press();
        panel.table.setTimecodeA(TCValue(0, 0, 1, take, 25.0f, false));
        panel.press();
    }
    panel.press();
    QVERIFY(panel.table.isRecording());
    QCOMPARE(panel.takes().size(), 4);
    // Marks and a description during the take go to it, not to the take now last.
    panel.table.takeModel()->removeRow(removedRow);
    panel.table.setTimecodeA(TCValue(2, 0, 0, 0, 25.0f, false));
    // This mark belongs to shot1_004 alone when it survives.
    panel.ui()->pushButtonMark->click();
    panel.press();
    QVERIFY(!panel.table.isRecording());

    QStringList ends;
    for (const Take &take : panel.takes())
        ends << take.end.str();
    QTEST(panel.takeNames(), "left");
    QTEST(ends, "ends");
    for (int row = 0; row < panel.takes().size(); ++row) {
        const bool recordingTake = panel.takes().at(row).takeName == QLatin1String("shot1_004");
        QCOMPARE(panel.takes().at(row).marks.size(), recordingTake ? 1 : 0);
    }
}

// ---- Working file, subjects, panel toggles --------------------------------------------------

void TakeTableTest::workingFile_data()
{
    QTest::addColumn<QJsonValue>("id");
    QTest::addColumn<QString>("idField");

    // Only a non-empty string is read as the id; missing, empty or a number gives 1, replacing the
    // 3 set before.
    QTest::newRow("an id") << QJsonValue(QStringLiteral("7")) << "7";
    QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << "1";
    QTest::newRow("empty") << QJsonValue(QString()) << "1";
    QTest::newRow("not a string") << QJsonValue(7) << "1";
}

void TakeTableTest::workingFile()
{
    QFETCH(QJsonValue, id);
    QFETCH(QString, idField);
    Panel panel;
    // Set first to show that reading the file replaces it.
    panel.ui()->lineEditId->setText(QStringLiteral("3"));
    QJsonArray takes;
    for (int number : {1, 2}) {
        QJsonObject take = takeOf(QStringLiteral("shot1"), number, QStringLiteral("shot1_00%1").arg(number)).json();
        // The names in the takeList announcement come from "origName", not from the take names.
        take.insert(QStringLiteral("origName"), QStringLiteral("orig%1").arg(number));
        takes.append(take);
    }
    QJsonObject file{{QStringLiteral("takes"), takes}};
    if (!id.isUndefined())
        file.insert(QStringLiteral("id"), id);
    QSignalSpy takeList(&panel.table, &TakeTable::takeList);

    panel.table.readJSON(file, ImportMode::Replace);
    QCOMPARE(panel.ui()->lineEditId->text(), idField);
    QCOMPARE(takeList.count(), 1);
    QCOMPARE(takeList.at(0).at(0).toStringList(), QStringList({"orig1", "orig2"}));
    for (int row = 0; row < 2; ++row)
        QVERIFY(selectDelegate(panel.table)->hasBox(row));
    QCOMPARE(panel.ui()->numberLineEdit->text(), QStringLiteral("3"));  // past the shot's takes

    QJsonObject written;
    panel.table.writeJSON(written);
    // The id is written back as a string.
    QCOMPARE(written.value(QStringLiteral("id")), QJsonValue(idField));
    QCOMPARE(written.value(QStringLiteral("takes")).toArray().size(), 2);
}

void TakeTableTest::subjectInfo_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QColor>("colour");

    // Each subject type gives its own background; any other type is grey.
    QTest::newRow("actor") << "actor" << QColor(190, 202, 208);
    QTest::newRow("prop") << "prop" << QColor(180, 175, 170);
    QTest::newRow("anything else") << "light" << QColor(160, 160, 160);
}

void TakeTableTest::subjectInfo()
{
    QFETCH(QString, type);
    QFETCH(QColor, colour);
    Panel panel;
    const QListWidget *list = panel.ui()->listWidgetSubjects;
    // Both subjects start checked; Bob, left unchanged, keeps the colour of a checked subject.
    panel.table.setSubjects({QStringLiteral("Ann"), QStringLiteral("Bob")});
    QSignalSpy states(&panel.table, &TakeTable::subjectState);

    // A slot: plug-ins reach it through the meta-object system.
    QVERIFY(QMetaObject::invokeMethod(&panel.table, "setSubjectInfo", Q_ARG(QString, QStringLiteral("Ann")),
                                      Q_ARG(bool, false), Q_ARG(QString, type)));
    QCOMPARE(list->item(0)->checkState(), Qt::Unchecked);
    QCOMPARE(list->item(0)->background().color(), colour);
    QCOMPARE(list->item(1)->checkState(), Qt::Checked);
    QCOMPARE(list->item(1)->background().color(), QColor(36, 72, 98));
    // Set from outside, the state is not reported through subjectState.
    QVERIFY(states.isEmpty());
    panel.table.setSubjectInfo(QStringLiteral("Ann"), true, type);
    QCOMPARE(list->item(0)->checkState(), Qt::Checked);
    QVERIFY(states.isEmpty());
}

void TakeTableTest::panelToggles()
{
    Panel panel;
    const Ui::TakeTable *ui = panel.ui();
    const QList<std::pair<void (TakeTable::*)(bool), QWidget *>> toggles{
        {&TakeTable::showAudioPlayer, ui->widgetAudioPlayer},
        {&TakeTable::showLightbulb, ui->pushButtonLightbulb},
        {&TakeTable::showPlayTimeButtons, ui->widgetPlayTimeButtons},
        {&TakeTable::showTakeSelectButtons, ui->widgetTakeSelect},
        {&TakeTable::showMarksButtons, ui->widgetMarkButtons}};
    // The panel is not shown, so isHidden() reads each widget's own hidden flag.
    for (const auto &[toggle, widget] : toggles) {
        (panel.table.*toggle)(false);
        QVERIFY(widget->isHidden());
        (panel.table.*toggle)(true);
        QVERIFY(!widget->isHidden());
    }

    // Set from outside without a report; the operator's toggle is reported.
    QSignalSpy toggled(ui->pushButtonLightbulb, &QPushButton::toggled);
    panel.table.lightbulbOn(true);
    QVERIFY(ui->pushButtonLightbulb->isChecked());
    QVERIFY(toggled.isEmpty());
    // On, the button carries an icon.
    QVERIFY(!ui->pushButtonLightbulb->icon().isNull());
    ui->pushButtonLightbulb->click();
    QCOMPARE(toggled.count(), 1);
}

QTEST_MAIN(TakeTableTest)
#include "tst_taketable.moc"
