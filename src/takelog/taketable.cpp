/*
 * Records takes into a take tree model, edits them and plays them back. A Record press goes
 * through record(): debounce, a name-clash question, an optional gate, then recordStart() at once
 * or after a countdown; checkState() confirms the take once allRed() holds, and recordStop()
 * stamps the end timecodes on the take that recording made, tracked by a persistent index. The
 * shot, tag, number and id fields feed m_format, from which generateTakeName() builds the
 * displayed name. Questions, dialogs, menus and the clock go through replaceable hooks, falling
 * back to real boxes and menus.
 */
#include "taketable.h"

#include "audioRecordPanel.h"
#include "audioplayer.h"
#include "button.h"
#include "deviceList.h"
#include "markdialog.h"
#include "marksmodel.h"
#include "selectdelegate.h"
#include "takeeditor.h"
#include "settingskeys.h"
#include "takelogkeys.h"
#include "taketreemodel.h"
#include "verdictdelegate.h"
#include "ui_taketable.h"

#include <QBrush>
#include <QColor>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QJsonObject>
#include <QJsonValue>
#include <QListWidgetItem>
#include <QMenu>
#include <QPersistentModelIndex>
#include <QSet>
#include <QSettings>
#include <QSplitter>
#include <QStyle>
#include <QSignalBlocker>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

namespace {

// Record button looks.
const QString kRecordIdleStyle = QStringLiteral(
    "color: #eee; background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 #FD3745, stop: 1 #a02030);");
// Shown from the start of a recording until it is confirmed; the blink timer then alternates the
// two blink styles over it.
const QString kRecordWaitingStyle = QStringLiteral(
    "color: #000; background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 #bb3, stop: 1 #cc2);");
const QString kRecordBlinkOnStyle = QStringLiteral(
    "color: #eee;  background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 #FD3745, stop: 1 #F03040);");
const QString kRecordBlinkOffStyle = QStringLiteral(
    "color: #eee;  background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 #622, stop: 1 #411);");
const QString kRecordConfirmedStyle = QStringLiteral(
    "color: #000;  background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 #FD3745, stop: 1 #f00);");

// Number fields whose text is not a whole number.
const QString kBadNumberStyle = QStringLiteral("color: #000; background: #a33");
// Applied to the take-number field when its text is a whole number; a whole id clears the id
// field's sheet instead.
const QString kGoodTakeNumberStyle = QStringLiteral("color: #000");

// Valid and invalid are used while a source has no health report; the not-locked and lost styles
// come only from a health state.
const QString kTimecodeValidStyle = QStringLiteral("color: black;");
const QString kTimecodeInvalidStyle = QStringLiteral("color: grey;");
const QString kTimecodeNotLockedStyle = QStringLiteral("color: darkorange;");
const QString kTimecodeLostStyle = QStringLiteral("color: red; font-weight: bold;");

// Set on the Play button by apiPlay() and removed when playback is refused or stopped by
// apiStop().
const QString kPlayRequestedStyle = QStringLiteral("border: 1px solid red");

// Kinds of the subjects list's entries, under the user role.
constexpr int kSubjectKind = 1;
// recordStart() sorts checked entries into subjects or props by this kind; an entry of any other
// kind goes to neither.
constexpr int kPropKind = 2;

// Labels of the column menu, by column.
const char *const kColumnMenuLabels[Take::ColumnCount] = {
    QT_TRANSLATE_NOOP("TakeTable", "Take"),     QT_TRANSLATE_NOOP("TakeTable", "Description"),
    QT_TRANSLATE_NOOP("TakeTable", "Note"),     QT_TRANSLATE_NOOP("TakeTable", "Start"),
    QT_TRANSLATE_NOOP("TakeTable", "End"),      QT_TRANSLATE_NOOP("TakeTable", "Duration"),
    QT_TRANSLATE_NOOP("TakeTable", "Info"),     QT_TRANSLATE_NOOP("TakeTable", "Select"),
    QT_TRANSLATE_NOOP("TakeTable", "Custom"),   QT_TRANSLATE_NOOP("TakeTable", "Devices"),
};

// Room left beside the columns for the scroll bar and the view's frame.
constexpr int kColumnSlackPx = 50;

} // namespace

TakeTable::TakeTable(QWidget *parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::TakeTable>())
{
    m_ui->setupUi(this);

    m_takeModel = new TakeTreeModel(this);
    m_marksModel = new MarksModel(this);
    QTreeView *view = m_ui->treeViewTakes;
    view->setModel(m_takeModel);
    // Rows are laid out from the first one alone: with thousands of takes, measuring every
    // row's text again after each change would stall the window.
    view->setUniformRowHeights(true);
    m_selectDelegate = new SelectDelegate(m_takeModel, view);
    view->setItemDelegateForColumn(Take::ColumnSelect, m_selectDelegate);
    view->setItemDelegateForColumn(Take::ColumnDevices, new VerdictDelegate(view));
    // Each box the delegate opens has its index changes routed to selectComboEvent(), which finds
    // the row from the sending box.
    connect(m_selectDelegate, &SelectDelegate::boxOpened, this, [this](QComboBox *box) {
        connect(box, &QComboBox::currentIndexChanged, this, &TakeTable::selectComboEvent);
    });
    view->header()->setContextMenuPolicy(Qt::CustomContextMenu);
    m_ui->listViewMarks->setModel(m_marksModel);
    m_ui->takeDisplayLineEdit->setTakeFormatting(&m_format);

    m_elapsed.start();
    // The debounce in recordButtonPressed() compares readings of this clock; setClock() can
    // replace it.
    m_clock = [this] { return m_elapsed.elapsed(); };

    // Emitted only when the handle is dragged, not for sizes set here.
    connect(m_ui->splitter, &QSplitter::splitterMoved, this, [this] { m_splitterHeld = true; });
    m_countdownTimer = new QTimer(this);
    m_countdownTimer->setObjectName(QStringLiteral("countdownTimer"));
    m_countdownTimer->setInterval(kCountdownIntervalMs);
    // Fires every kCountdownIntervalMs while a record delay runs; countdownTick() stops it once
    // the count reaches zero.
    connect(m_countdownTimer, &QTimer::timeout, this, &TakeTable::countdownTick);
    m_blinkTimer = new QTimer(this);
    m_blinkTimer->setObjectName(QStringLiteral("blinkTimer"));
    m_blinkTimer->setInterval(kBlinkIntervalMs);
    connect(m_blinkTimer, &QTimer::timeout, this, &TakeTable::recordBlink);

    connect(view, &QTreeView::doubleClicked, this, &TakeTable::editTake);
    connect(view, &QTreeView::customContextMenuRequested, this, &TakeTable::doContextMenu);
    connect(view->header(), &QHeaderView::customContextMenuRequested, this, &TakeTable::headerContextMenu);
    connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TakeTable::tableSelection);
    connect(m_takeModel, &TakeTreeModel::dataChanged, this, &TakeTable::onDataChanged);
    connect(m_ui->listViewMarks, &QListView::doubleClicked, this, &TakeTable::markEdit);

    // Buttons act on release; Play uses toggled instead, since its checked state is what starts
    // and stops playback.
    connect(m_ui->pushButtonRecord, &QPushButton::released, this, &TakeTable::recordButtonPressed);
    connect(m_ui->pushButtonGotoStart, &QPushButton::released, this, &TakeTable::gotoStartButtonPressed);
    connect(m_ui->pushButtonRew, &QPushButton::released, this, &TakeTable::rewindButtonPressed);
    connect(m_ui->pushButtonPause, &QPushButton::released, this, &TakeTable::pauseButtonPressed);
    connect(m_ui->pushButtonFwd, &QPushButton::released, this, &TakeTable::fastForwardButtonPressed);
    connect(m_ui->pushButtonGotoEnd, &QPushButton::released, this, &TakeTable::gotoEndButtonPressed);
    connect(m_ui->pushButtonPrev, &QPushButton::released, this, &TakeTable::prevButtonPressed);
    connect(m_ui->pushButtonPlay, &QPushButton::toggled, this, &TakeTable::playButtonPressed);
    connect(m_ui->pushButtonNext, &QPushButton::released, this, &TakeTable::nextButtonPressed);
    connect(m_ui->pushButtonMarkIn, &QPushButton::released, this, &TakeTable::markInPressed);
    connect(m_ui->pushButtonMark, &QPushButton::released, this, &TakeTable::markPressed);
    connect(m_ui->pushButtonMarkOut, &QPushButton::released, this, &TakeTable::markOutPressed);
    // Each row of buttons is drawn as one joined bar.
    for (Button *first : {m_ui->pushButtonGotoStart, m_ui->pushButtonPrev, m_ui->pushButtonMarkIn})
        first->setLeftCap(true);
    for (Button *last : {m_ui->pushButtonGotoEnd, m_ui->pushButtonNext, m_ui->pushButtonMarkOut})
        last->setRightCap(true);

    // Number, id and tag changes regenerate the name at once. Each shot-name keystroke goes
    // through onTakeNameLineEdit(), which also renumbers and regenerates outside a recording;
    // editingFinished regenerates once more.
    connect(m_ui->numberLineEdit, &QLineEdit::textChanged, this, &TakeTable::generateTakeName);
    connect(m_ui->lineEditId, &QLineEdit::textChanged, this, &TakeTable::generateTakeName);
    connect(m_ui->lineEditShotTag, &QLineEdit::textChanged, this, &TakeTable::generateTakeName);
    connect(m_ui->shotNameLineEdit, &QLineEdit::textChanged, this, &TakeTable::onTakeNameLineEdit);
    connect(m_ui->shotNameLineEdit, &QLineEdit::editingFinished, this, &TakeTable::generateTakeName);
    connect(m_ui->takeDisplayLineEdit, &TakeLineEdit::takeFormatChanged, this, &TakeTable::onTakeFormatEdited);

    connect(m_ui->plainTextEditDescription, &QPlainTextEdit::textChanged, this, &TakeTable::onDescriptionChanged);
    connect(m_ui->plainTextEditNotes, &QPlainTextEdit::textChanged, this, &TakeTable::onNotesChanged);
    // updateSubjectTable() and setSubjectInfo() block the list's signals, so only the operator's
    // check changes reach subjectCheckbox().
    connect(m_ui->listWidgetSubjects, &QListWidget::itemChanged, this, &TakeTable::subjectCheckbox);

    DeviceList *devices = m_ui->devices;
    // The delete button goes to the device list, which asks the panel back through doDeleteDevice.
    connect(m_ui->delDeviceButton, &QPushButton::clicked, devices, &DeviceList::deleteSelectedDevices);
    connect(devices, &DeviceList::doDeleteDevice, this, &TakeTable::doDeleteDevice);
    connect(devices, &DeviceList::doRefreshDevice, this, &TakeTable::doRefreshDevice);
    connect(devices, &DeviceList::doReconnectDevice, this, &TakeTable::doReconnectDevice);
    connect(devices, &DeviceList::doSaveTemp, this, &TakeTable::doSaveTemp);
    connect(m_ui->widgetAudioPlayer, &AudioPlayer::audioStart, this, &TakeTable::markAudioStart);

    // Both displays start grey with their stored timecodes cleared; the mark buttons wait for a
    // recording.
    setValidTimecodeA(false);
    setValidTimecodeB(false);
    m_ui->pushButtonMarkIn->setEnabled(false);
    m_ui->pushButtonMark->setEnabled(false);
    m_ui->pushButtonMarkOut->setEnabled(false);

    resizeDevices();
    // With m_recording false this leaves the button in its idle Record look, the blink timer
    // stopped and the notes box focused.
    displayRecording();
    generateTakeName();
    updateUI();
}

TakeTable::~TakeTable() = default;

void TakeTable::setQuestion(Question question)
{
    // With a hook set, ask() returns its answer without showing a box; an empty function brings
    // the box back.
    m_question = std::move(question);
}

void TakeTable::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

void TakeTable::setDialogRunner(DialogRunner runner)
{
    m_dialogRunner = std::move(runner);
}

void TakeTable::setMenuRunner(MenuRunner runner)
{
    m_menuRunner = std::move(runner);
}

int TakeTable::runDialog(QDialog &dialog)
{
    // The hook's result is taken as the dialog's exit code, so a hook returning QDialog::Accepted
    // makes callers go on as if Ok was pressed.
    return m_dialogRunner ? m_dialogRunner(dialog) : dialog.exec();
}

QAction *TakeTable::runMenu(QMenu &menu, const QPoint &globalPos)
{
    // A null action, from the hook or from a dismissed menu, counts as no choice in every caller.
    return m_menuRunner ? m_menuRunner(menu, globalPos) : menu.exec(globalPos);
}

void TakeTable::setSettings(QSettings *settings)
{
    m_settings = settings;
    m_ui->widgetAudioPlayer->setSettings(settings);
    // A null settings object still reaches the audio player; the shot name and column visibility
    // then keep their current values.
    if (!m_settings)
        return;
    // The new text fires onTakeNameLineEdit(), which renumbers the take and writes the shot name
    // back to the settings.
    m_ui->shotNameLineEdit->setText(
        SettingsKeys::read(*m_settings, SettingsKeys::ShotName));
    for (int column = 0; column < kColumnCount; ++column) {
        m_columnVisible[column] =
            m_settings->value(SettingsKeys::columnVisibleKey(column), SettingsKeys::columnVisibleDefault(column)).toBool();
    }
    // Section widths are set from the stored weights first, then the weights are read back from
    // the widths actually given.
    setColumnWidths();
    resizeTable();
}

void TakeTable::setSelectOptions(const QStringList &options)
{
    m_selectOptions = options;
    // Each row's Select entries are built from this list in makeCombo(); this method itself
    // rebuilds no existing row.
    m_selectEntries = QStringList{SelectDelegate::noSelect()} + options;
}

QString TakeTable::applyEdit(int row, const TextEdit &edit)
{
    // Returns an empty string on success, otherwise a message, and writes nothing then.
    if (row < 0 || row >= m_takeModel->rowCount())
        return tr("No such take.");
    // The select value is checked before any field is written, so a refused select leaves notes
    // and description untouched too. Example: options {good, bad} and a take rated "circle": "--",
    // "good" and "circle" pass, "ok" is refused.
    if (edit.select) {
        // What the take's Select box offers.
        const QString &own = m_takeModel->takes().at(row).select;
        if (*edit.select != SelectDelegate::noSelect() && !m_selectOptions.contains(*edit.select)
            && *edit.select != own)
            return tr("select must be \"--\" or one of the select options.");
    }
    if (edit.notes)
        m_takeModel->setData(m_takeModel->index(row, Take::ColumnNotes), *edit.notes, Qt::EditRole);
    if (edit.description)
        m_takeModel->setData(m_takeModel->index(row, Take::ColumnDescription), *edit.description, Qt::EditRole);
    if (edit.select)
        m_takeModel->setData(m_takeModel->index(row, Take::ColumnSelect), *edit.select, Qt::EditRole);
    return {};
}

void TakeTable::log(const QString &line)
{
    Q_EMIT outMessage(line);
}

QMessageBox::StandardButton TakeTable::ask(QMessageBox::Icon icon, const QString &title, const QString &text,
                                           QMessageBox::StandardButtons buttons,
                                           QMessageBox::StandardButton defaultButton)
{
    if (m_question)
        return m_question(icon, title, text, buttons, defaultButton);
    // Without a hook the box is modal over the panel, and its exec() code is cast straight to a
    // standard button.
    QMessageBox box(icon, title, text, buttons, this);
    box.setDefaultButton(defaultButton);
    return QMessageBox::StandardButton(box.exec());
}

bool TakeTable::countingDown() const
{
    // A running countdown timer is the only sign of a countdown; recordStop() and countdownTick()
    // stop it.
    return m_countdownTimer->isActive();
}

int TakeTable::lastRow() const
{
    // -1 for an empty log.
    return int(m_takeModel->takes().size()) - 1;
}

QStringList TakeTable::takeOrigNames() const
{
    // In row order; emitted as takeList after each new take and each load.
    QStringList names;
    for (const Take &take : m_takeModel->takes())
        names << take.origName;
    return names;
}

// ---- Recording ------------------------------------------------------------------------------

void TakeTable::setRecordDelay(int seconds)
{
    m_recordDelay = seconds;
}

QString TakeTable::getNotes() const
{
    return m_ui->plainTextEditNotes->toPlainText();
}

QString TakeTable::getDescription() const
{
    return m_ui->plainTextEditDescription->toPlainText();
}

void TakeTable::recordButtonPressed()
{
    // A bouncing key or a double click must not stop the take it has just started. Presses
    // inside the window do not extend it.
    const qint64 nowMs = m_clock();
    // No stamp yet: the first press always passes.
    if (m_lastPressMs && nowMs - *m_lastPressMs < kDebounceMs)
        return;
    m_lastPressMs = nowMs;

    // One button both starts and stops, deciding by m_recording.
    if (m_recording)
        recordStop();
    else
        record();
}

void TakeTable::record()
{
    // While a name question is open, its event loop still delivers requests (a plug-in's
    // cmd.record(), for one); taking them would start the same recording twice.
    if (m_recording || m_playing || m_asking)
        return;

    // The take is recorded under the displayed name, as generateTakeName() last built it.
    const QString name = m_ui->takeDisplayLineEdit->text();
    log(QStringLiteral(">> Record: %1\n").arg(name));

    if (takeExists(name)) {
        m_asking = true;
        QString candidate;
        int number = 0;
        QMessageBox::StandardButton answer;
        // The search ends on a taken name when the numbers cannot step further (the highest
        // int): offering that name again would only record a duplicate, so warn instead.
        if (m_format.hasTakeNumber() && m_format.usesTake() && nextTake(candidate, number, true)
            && !takeExists(candidate)) {
            // Yes puts the suggested number into the number field, whose textChanged regenerates
            // the name before recordStart() reads it; No records under the existing name.
            answer = ask(QMessageBox::Question, tr("Take Name"),
                         tr("Take %1 exists, use: %2?").arg(name, candidate),
                         QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
            if (answer == QMessageBox::Yes)
                m_ui->numberLineEdit->setText(QString::number(number));
        } else {
            // With no take number that can step there is nothing to suggest: Ok records under the
            // taken name, any other answer cancels.
            answer = ask(QMessageBox::Warning, tr("Take Name"), tr("Warning - Take already exists"),
                         QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel);
            if (answer != QMessageBox::Ok)
                answer = QMessageBox::Cancel;
        }
        m_asking = false;
        // A closed box counts as Cancel; playback may have started while the box was open.
        if ((answer != QMessageBox::Yes && answer != QMessageBox::No && answer != QMessageBox::Ok)
            || m_recording || m_playing)
            return;
    }

    // A gate, when set, can still refuse after the name question; a number chosen with Yes then
    // stays in its field.
    if (m_recordGate && !m_recordGate()) {
        log(QStringLiteral(">> Record refused by the checks\n"));
        return;
    }

    // Set before any countdown, so record() refuses a second request and a stop during the count
    // is seen as a stop.
    m_recording = true;
    // Left over from the previous take; the countdown blinks until this take is confirmed.
    m_recordingConfirmed = false;
    m_ui->pushButtonRecord->setText(tr("Stop"));
    setDeviceControlsEnabled(false);

    // A delay of zero or less starts at once. Example with a delay of 3: the first tick, called
    // here, shows 3; timer ticks show 2 and 1; the fourth tick finds zero and calls recordStart(),
    // three intervals after the press.
    if (m_recordDelay <= 0) {
        log(QStringLiteral(">> Record Start (1)\n"));
        recordStart();
    } else {
        log(QStringLiteral(">> Record Delay: %1\n").arg(m_recordDelay));
        m_countdownRemaining = m_recordDelay;
        m_countdownTimer->start();
        countdownTick();
    }
    displayRecording();
    updateUI();
}

void TakeTable::countdownTick()
{
    // Reached at zero only through the timer; a stop during the count stops the timer before this
    // point.
    if (m_countdownRemaining <= 0) {
        m_countdownTimer->stop();
        if (m_recording) {
            log(QStringLiteral(">> Record Start (2)\n"));
            recordStart();
            // Devices may already all report recording; the take is confirmed now that it
            // exists rather than waiting for a further report.
            checkState();
        } else {
            log(QStringLiteral(">> Countdown finished, but not currently recording.\n"));
        }
        return;
    }
    m_ui->pushButtonRecord->setText(QString::number(m_countdownRemaining));
    --m_countdownRemaining;
}

void TakeTable::recordStart()
{
    m_recordingConfirmed = false;

    // The numbers come from m_format as generateTakeName() last parsed them, not from the fields'
    // current text.
    const int takeNumber = m_format.getTakeNumber();
    const int id = m_format.getIdNumber();
    const QString shotName = m_ui->shotNameLineEdit->text();
    const QString takeName = m_ui->takeDisplayLineEdit->text();
    const QString notes = getNotes();
    const QString description = getDescription();

    // A display is shown only while its timecode source is configured.
    const TCValue start = !m_ui->timecodeLineEditA->isHidden() && m_currentTimecodeA.valid ? m_currentTimecodeA
                                                                                          : TCValue();
    const TCValue startAlt = !m_ui->timecodeLineEditB->isHidden() && m_currentTimecodeB.valid
                                 ? m_currentTimecodeB
                                 : TCValue();

    // Only checked entries are stamped on the take; unchecked ones are left out.
    QStringList subjects;
    QStringList props;
    for (int i = 0; i < m_ui->listWidgetSubjects->count(); ++i) {
        const QListWidgetItem *item = m_ui->listWidgetSubjects->item(i);
        if (item->checkState() != Qt::Checked)
            continue;
        const int kind = item->data(Qt::UserRole).toInt();
        if (kind == kSubjectKind)
            subjects << item->text();
        else if (kind == kPropKind)
            props << item->text();
    }

    // addTake() appends, so the new take is the last row; the persistent index then follows it
    // when rows above are removed or moved.
    m_takeModel->addTake(Take(shotName, takeName, notes, description, start, startAlt, takeNumber, id, subjects,
                              props, m_currentMeta));
    m_recordingTake = QPersistentModelIndex(m_takeModel->index(lastRow(), 0));
    // Gives the new row its Select entries from the current options and the take's rating.
    makeCombo(lastRow(), m_takeModel->takes().last());
    Q_EMIT takeList(takeOrigNames());

    // false: the recording has started but devices have not confirmed it; checkState() later
    // passes true.
    if (!m_ui->widgetAudioPlayer->isHidden())
        m_ui->widgetAudioPlayer->recordingHasStarted(false);
    Q_EMIT sigRecording();
}

void TakeTable::displayRecording()
{
    // Runs at every start and stop: the newest take is scrolled into view and the notes box takes
    // focus with its text selected, so typing replaces it.
    m_ui->treeViewTakes->scrollToBottom();
    m_ui->plainTextEditNotes->setFocus();
    m_ui->plainTextEditNotes->selectAll();
    m_ui->devices->clearSelection();
    m_ui->treeViewTakes->clearSelection();

    m_ui->takeDisplayLineEdit->setRecording(m_recording);

    QPushButton *button = m_ui->pushButtonRecord;
    if (m_recording) {
        // While a count is pending the button keeps its number; countdownTick() or setRecordTime()
        // later overwrite it.
        if (m_countdownRemaining == 0)
            button->setText(tr("Stop"));
        // Every recording starts with an empty marks list; marks of earlier takes stay in their
        // takes.
        m_marksModel->clear();
        if (!m_recordingConfirmed) {
            m_blinkTimer->start();
            button->setStyleSheet(kRecordWaitingStyle);
        }
        checkState();
    } else {
        button->setText(tr("Record"));
        button->setStyleSheet(kRecordIdleStyle);
        m_blinkTimer->stop();
    }
}

void TakeTable::recordBlink()
{
    // The phase is never reset, so a new recording may begin on either look.
    m_ui->pushButtonRecord->setStyleSheet(m_blinkPhase ? kRecordBlinkOnStyle : kRecordBlinkOffStyle);
    m_blinkPhase = !m_blinkPhase;
}

void TakeTable::checkState()
{
    // Before the take exists the devices have not been told to record: a state they report
    // then is left over and confirms nothing.
    if (!m_recording || m_recordingConfirmed || countingDown() || !m_ui->devices->allRed())
        return;
    // Set once per recording; record() and recordStart() clear it again for the next take.
    m_recordingConfirmed = true;
    m_blinkTimer->stop();
    m_ui->pushButtonRecord->setStyleSheet(kRecordConfirmedStyle);
    if (!m_ui->widgetAudioPlayer->isHidden())
        m_ui->widgetAudioPlayer->recordingHasStarted(true);
    Q_EMIT recordingOk();
}

void TakeTable::setRecordTime(const QString &text)
{
    // Running time is shown only when no count is pending, so it never overwrites the countdown
    // digits.
    if (m_countdownRemaining == 0)
        m_ui->pushButtonRecord->setText(text);
}

void TakeTable::recordStop()
{
    m_recording = false;
    // Stopping a recording also clears the playing flag.
    m_playing = false;
    setDeviceControlsEnabled(true);

    if (countingDown()) {
        // The take is created only when the count ends, so stopping during it leaves the log
        // unchanged.
        log(QStringLiteral(">> Stop during countdown, no take created\n"));
        m_countdownTimer->stop();
        // Otherwise the next recording without a countdown would keep the stale number on
        // the button and never show "Stop" or the running time.
        m_countdownRemaining = 0;
    } else {
        log(QStringLiteral(">> Stop"));
        // The end belongs to the take this recording made, wherever it is in the log now; a
        // take removed meanwhile gets none, and no other take is touched.
        const int row = lastRecordedTakeRow();
        // The stored timecodes are taken as they are: one cleared by setValidTimecodeA/B(false)
        // leaves an empty end. Each end is announced on its own, with the take looked up again
        // after the first notice.
        if (Take *take = m_takeModel->take(row)) {
            take->end = m_currentTimecodeA;
            m_takeModel->takeChanged(row);
            take = m_takeModel->take(row);
            take->endAlt = m_currentTimecodeB;
            m_takeModel->takeChanged(row);
        }
        // A shot changed during the take is renumbered now from that shot's highest take;
        // otherwise the number steps once with nextNumber(). The id steps after every take; both
        // setText calls regenerate the name.
        if (m_shotChangedWhileRecording) {
            m_shotChangedWhileRecording = false;
            onTakeNameLineEdit(m_ui->shotNameLineEdit->text().trimmed());
        } else if (m_format.hasTakeNumber()) {
            m_ui->numberLineEdit->setText(QString::number(TakeFormat::nextNumber(m_format.getTakeNumber())));
        }
        if (m_format.hasIdNumber())
            m_ui->lineEditId->setText(QString::number(TakeFormat::nextNumber(m_format.getIdNumber())));
        // stop() is emitted for a recorded take only, not for one stopped during the count.
        Q_EMIT stop();
        m_ui->widgetAudioPlayer->onStop();
    }
    displayRecording();
    updateUI();
}

void TakeTable::setDeviceControlsEnabled(bool enabled)
{
    // Devices cannot be changed while a recording or countdown runs; recordStop() enables them
    // again on either path.
    m_ui->devices->setEnabled(enabled);
    m_ui->addDeviceButton->setEnabled(enabled);
    m_ui->delDeviceButton->setEnabled(enabled);
}

// ---- Timecode -------------------------------------------------------------------------------

void TakeTable::setTimecodeA(const TCValue &timecode)
{
    m_ui->timecodeLineEditA->setText(timecode.str());
    // An invalid rate makes setValidTimecodeA() clear the stored value, which the next assignment
    // then replaces.
    setValidTimecodeA(timecode.rate != 0);
    // Stored also when the rate is unknown: such a value is still stamped on takes.
    m_currentTimecodeA = timecode;
}

void TakeTable::setTimecodeB(const TCValue &timecode)
{
    m_ui->timecodeLineEditB->setText(timecode.str());
    setValidTimecodeB(timecode.rate != 0);
    m_currentTimecodeB = timecode;
}

void TakeTable::setValidTimecodeA(bool valid)
{
    // Called with false also by the constructor: the stored timecode is cleared, so a take started
    // then gets an empty start.
    showTimecodeValidity(m_ui->timecodeLineEditA, valid);
    if (!valid)
        m_currentTimecodeA.clear();
}

void TakeTable::setValidTimecodeB(bool valid)
{
    showTimecodeValidity(m_ui->timecodeLineEditB, valid);
    if (!valid)
        m_currentTimecodeB.clear();
}

void TakeTable::showTimecodeValidity(QWidget *display, bool valid)
{
    // Called on every 33 ms clock tick: a style sheet set again repolishes and repaints the
    // field each time, so only a change is applied.
    const auto show = [display](const QString &style, const QString &toolTip) {
        if (display->styleSheet() != style)
            display->setStyleSheet(style);
        if (display->toolTip() != toolTip)
            display->setToolTip(toolTip);
    };
    // Any display other than A is taken as source B.
    const int source = display == m_ui->timecodeLineEditA ? 0 : 1;
    const TimecodeHealth &health = m_timecodeHealth[source];
    // While a source's health is Off only the rate decides; otherwise the health state alone picks
    // the style and its text the tooltip.
    if (health.state != TimecodeHealth::State::Off) {
        // A decoded source: its health says more than the rate alone.
        const QString &text = m_timecodeHealthText[source];
        switch (health.state) {
        case TimecodeHealth::State::Locked:
            show(kTimecodeValidStyle, text);
            break;
        case TimecodeHealth::State::NotLocked:
            show(kTimecodeNotLockedStyle, text);
            break;
        case TimecodeHealth::State::LostDuringTake:
            show(kTimecodeLostStyle, text);
            break;
        default:
            show(kTimecodeInvalidStyle, text);
            break;
        }
        return;
    }
    show(valid ? kTimecodeValidStyle : kTimecodeInvalidStyle, valid ? QString() : tr("Cannot determine framerate"));
}

void TakeTable::setTimecodeHealth(const TimecodeHealth &health)
{
    const bool a = health.source == TimecodeSource::A;
    m_timecodeHealth[a ? 0 : 1] = health;
    // The status text is built once per report and reused by every tick's restyle.
    m_timecodeHealthText[a ? 0 : 1] = timecodeHealthStatusText(health);
    const TCValue &current = a ? m_currentTimecodeA : m_currentTimecodeB;
    // Restyled at once with the current rate rather than waiting for the next timecode.
    showTimecodeValidity(a ? m_ui->timecodeLineEditA : m_ui->timecodeLineEditB, current.rate != 0);
}

// ---- Devices --------------------------------------------------------------------------------

void TakeTable::setDevices(const QList<Device> &devices)
{
    m_ui->devices->setDevices(devices);
}

void TakeTable::updateDevice(const Device &device)
{
    m_ui->devices->updateDevice(device);
    // An update can be the one that makes allRed() true, so the recording may be confirmed here.
    checkState();
}

void TakeTable::setDeviceState(int row, const QString &status, const QString &info)
{
    m_ui->devices->setDeviceState(row, status, info);
}

void TakeTable::setPluginDeviceState(int id, const QString &status, const QString &info)
{
    const int row = m_ui->devices->getPluginDeviceRow(id);
    // -1: no device row belongs to that plug-in id, and the report is dropped.
    if (row == -1)
        return;
    setDeviceState(row, status, info);
    checkState();
}

void TakeTable::setPluginSubjects(int id, const QStringList &subjects)
{
    // The id is not used: a plug-in's list replaces the whole subject list, whichever plug-in sent
    // the last one.
    Q_UNUSED(id);
    setSubjects(subjects);
}

void TakeTable::setPluginProps(int id, const QStringList &props)
{
    Q_UNUSED(id);
    setProps(props);
}

void TakeTable::resizeDevices()
{
    m_ui->devices->resizeDevices();
}

// ---- Live edits and marks -------------------------------------------------------------------

void TakeTable::onDescriptionChanged()
{
    // During a countdown there is no take yet; the new take reads the box when it is created.
    const int row = recordingTakeRow();
    // -1 also when the recording take was removed from the log.
    if (row < 0)
        return;
    m_takeModel->setData(m_takeModel->index(row, Take::ColumnDescription), getDescription());
}

void TakeTable::onNotesChanged()
{
    // While recording, the notes are the recording take's; between takes, the last take's.
    const int row = m_recording ? recordingTakeRow() : lastRow();
    if (row < 0)
        return;
    const QString notes = getNotes();
    m_takeModel->setData(m_takeModel->index(row, Take::ColumnNotes), notes);
    // Logged on every change of the box, that is, on every keystroke.
    log(QStringLiteral("Notes: %1\n").arg(notes));
}

void TakeTable::setMarkAudioStart(bool on)
{
    m_markAudioStart = on;
}

void TakeTable::markAudioStart()
{
    // Only while recording and only when enabled; the mark is named "audio".
    if (m_recording && m_markAudioStart)
        addMark(QStringLiteral("audio"));
}

void TakeTable::addMark(const QString &name)
{
    // The mark takes the text display A shows, whatever its validity.
    const QString timecode = m_ui->timecodeLineEditA->text();
    // The list always gets the mark; during a recording the whole list is then copied into the
    // recording take.
    m_marksModel->addMark(timecode, name);
    if (m_recording) {
        copyMarksToRecordingTake();
        return;
    }
    // Between takes the mark joins the last take's own marks: marks it already has (read from
    // a working file, or edited) stay.
    const int row = lastRow();
    // A null take leaves the mark in the list only.
    if (Take *take = m_takeModel->take(row)) {
        take->marks.append({timecode, name});
        m_takeModel->takeChanged(row);
    }
}

int TakeTable::recordingTakeRow() const
{
    // None during the countdown (the last take is then the previous one), and none once the
    // take was removed from the log.
    if (!m_recording || countingDown() || !m_recordingTake.isValid())
        return -1;
    // Example: the recording take is at row 10 and row 3 is removed; the persistent index then
    // reports row 9.
    return m_recordingTake.row();
}

void TakeTable::copyMarksToRecordingTake()
{
    // The marks list belongs to the take being recorded. With no such take it is kept in the
    // list only.
    const int row = recordingTakeRow();
    if (row < 0)
        return;
    // The row comes from a valid persistent index, so take(row) is used without a null check.
    m_marksModel->copyTo(m_takeModel->take(row)->marks);
    m_takeModel->takeChanged(row);
}

void TakeTable::markEdit(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    // A recording that starts while the dialog is open clears the marks; the edit then has
    // no mark left to change.
    const QPersistentModelIndex mark(index);
    MarkDialog dialog(index.data(MarksModel::NameRole).toString(), index.data(MarksModel::TimecodeRole).toString(),
                      this);
    if (runDialog(dialog) != QDialog::Accepted || !mark.isValid())
        return;
    // The old pair is read before the list changes, so the last take's matching mark can be found
    // by value.
    const std::pair<QString, QString> before{mark.data(MarksModel::TimecodeRole).toString(),
                                             mark.data(MarksModel::NameRole).toString()};
    m_marksModel->setData(mark, dialog.getTimecode(), MarksModel::TimecodeRole);
    m_marksModel->setData(mark, dialog.getName(), MarksModel::NameRole);
    if (m_recording) {
        copyMarksToRecordingTake();
        return;
    }
    // Between takes only that mark of the last take changes; its other marks stay.
    const int row = lastRow();
    Take *take = m_takeModel->take(row);
    // indexOf() finds the first equal pair: of two identical marks, the first changes. A mark in
    // the list with no match in the take changes nothing there.
    const qsizetype at = take ? take->marks.indexOf(before) : -1;
    if (at < 0)
        return;
    take->marks[at] = {mark.data(MarksModel::TimecodeRole).toString(), mark.data(MarksModel::NameRole).toString()};
    m_takeModel->takeChanged(row);
}

void TakeTable::markInPressed()
{
    addMark(QStringLiteral("in"));
}

void TakeTable::markPressed()
{
    // An empty name: a plain mark.
    addMark(QString());
}

void TakeTable::markOutPressed()
{
    addMark(QStringLiteral("out"));
}

// ---- API entry points -----------------------------------------------------------------------

void TakeTable::apiRecord()
{
    // The same refusal as in record(); checkState() afterwards confirms at once if the devices
    // already report red.
    if (m_recording || m_playing)
        return;
    record();
    checkState();
}

void TakeTable::apiPlay()
{
    QPushButton *button = m_ui->pushButtonPlay;
    button->setStyleSheet(kPlayRequestedStyle);
    button->setChecked(true);  // toggled: plays
    play();                    // when the button was already checked
    if (!m_playing) {
        // Refused (recording, or no take selected): the button must not claim playback.
        const QSignalBlocker blocker(button);
        button->setChecked(false);
        button->setStyleSheet(QString());
    }
}

void TakeTable::apiStop()
{
    if (m_recording) {
        recordStop();
    } else if (m_playing) {
        QPushButton *button = m_ui->pushButtonPlay;
        button->setStyleSheet(QString());
        button->setChecked(false);  // toggled: stops playback and emits stop()
        if (m_playing)              // the button was not checked: stop here, still once
            playStop();
    }
}

void TakeTable::apiSetShot(const QString &shot)
{
    // Goes through the field's textChanged, as typing does, so the take is renumbered and the name
    // regenerated; during a recording only the renumbering at stop is noted.
    m_ui->shotNameLineEdit->setText(shot);
}

void TakeTable::apiSetTag(const QString &tag)
{
    m_ui->lineEditShotTag->setText(tag);
}

void TakeTable::apiSetTakeNumber(int number)
{
    m_ui->numberLineEdit->setText(QString::number(number));
}

// ---- Take naming ----------------------------------------------------------------------------

void TakeTable::generateTakeName()
{
    TakeLineEdit *display = m_ui->takeDisplayLineEdit;
    // Cleared first, so the display is empty until the new name is set below.
    display->clear();
    m_format.setShotName(m_ui->shotNameLineEdit->text().trimmed());
    m_format.setShotTag(m_ui->lineEditShotTag->text());

    // The tag row goes at form row 1, below the shot name; the id row goes right below the number
    // field wherever that now is, since the tag row shifts it.
    placeFormRow(m_format.usesTag(), m_tagRowInForm, m_ui->labelShotTag, m_ui->lineEditShotTag, 1);
    int numberRow = 0;
    QFormLayout::ItemRole role;
    m_ui->formLayout->getWidgetPosition(m_ui->numberLineEdit, &numberRow, &role);
    placeFormRow(m_format.usesId(), m_idRowInForm, m_ui->labelID, m_ui->lineEditId, numberRow + 1);

    if (m_format.usesId()) {
        const QString idText = m_ui->lineEditId->text();
        if (idText.isEmpty()) {
            m_format.setIdNumber(QString());
        } else {
            // setIdNumber() reports whether the text was a whole number: "12" clears the sheet,
            // "12b" turns the field red.
            const bool whole = m_format.setIdNumber(idText);
            m_ui->lineEditId->setStyleSheet(whole ? QString() : kBadNumberStyle);
        }
    }

    // Parsed even when the format shows no number, so getTakeNumber() follows the field.
    const QString numberText = m_ui->numberLineEdit->text();
    if (numberText.isEmpty()) {
        m_format.setTakeNumber(QString());
    } else {
        const bool whole = m_format.setTakeNumber(numberText);
        m_ui->numberLineEdit->setStyleSheet(whole ? kGoodTakeNumberStyle : kBadNumberStyle);
    }

    const QString name = m_format.getTakeName();
    // A name already in the log turns the display red; record() asks before using it.
    display->setError(takeExists(name));
    display->setText(name);
    log(QStringLiteral("Take name: %1\n").arg(name));
    Q_EMIT takeNameChanged(name);
}

// The shot-tag and id rows are in the form only while the format uses them. A row comes back
// where it was built: the tag below the shot name, the id below the take number.
void TakeTable::placeFormRow(bool wanted, bool &inForm, QLabel *label, QWidget *field, int row)
{
    if (wanted && !inForm) {
        // Rows below move down by one.
        m_ui->formLayout->insertRow(row, label, field);
        label->show();
        field->show();
        inForm = true;
    } else if (!wanted && inForm) {
        const QFormLayout::TakeRowResult taken = m_ui->formLayout->takeRow(field);
        // The layout items are ours now; the widgets stay children of the panel.
        delete taken.labelItem;
        delete taken.fieldItem;
        label->hide();
        field->hide();
        inForm = false;
    }
}

void TakeTable::onTakeNameLineEdit(const QString &text)
{
    // The take being recorded keeps its name; the number for the new shot is found at stop.
    if (m_recording) {
        m_shotChangedWhileRecording = true;
        return;
    }
    {
        // Blocked so the number field does not regenerate the name with the old shot; the single
        // generateTakeName() below sees both changes.
        const QSignalBlocker blocker(m_ui->numberLineEdit);
        // Example: the new shot's highest take is 4, so the field gets nextNumber(4); a shot with
        // no takes gets nextNumber(0).
        m_ui->numberLineEdit->setText(QString::number(TakeFormat::nextNumber(maxTakeNumber(text))));
    }
    generateTakeName();
    // The text is stored as passed: untrimmed from typing, trimmed when recordStop() passes it.
    if (m_settings)
        m_settings->setValue(SettingsKeys::ShotName.name, text);
}

bool TakeTable::nextTake(QString &name, int &number, bool step)
{
    // A copy, so the displayed name and m_format do not change. Returns false only when step is
    // asked and the copy cannot increment.
    TakeFormat candidate = m_format;
    if (step && !candidate.increment())
        return false;

    // Looked up once: a working file of thousands of consecutive takes would otherwise scan
    // the whole log for every number it steps past.
    const QString shot = m_ui->shotNameLineEdit->text();
    QSet<QString> names;
    QSet<int> numbersOfShot;
    for (const Take &take : m_takeModel->takes()) {
        names.insert(take.takeName);
        if (!shot.isEmpty() && take.shotName == shot)
            numbersOfShot.insert(take.takeNumber);
    }

    // Ends: every step changes the name until the numbers reach their highest.
    while (names.contains(candidate.getTakeName())) {
        if (!candidate.increment())
            break;
    }
    name = candidate.getTakeName();
    number = candidate.getTakeNumber();

    // A number the shot already has steps with nextNumber() until free or until it stops changing,
    // so number may end past the one in name; an empty shot field skips this.
    while (numbersOfShot.contains(number) && TakeFormat::nextNumber(number) != number)
        number = TakeFormat::nextNumber(number);
    return true;
}

int TakeTable::maxTakeNumber(const QString &shot) const
{
    // 0 for a shot without takes; shot names must match exactly, untrimmed.
    int highest = 0;
    for (const Take &take : m_takeModel->takes()) {
        if (take.shotName == shot)
            highest = std::max(highest, take.takeNumber);
    }
    return highest;
}

bool TakeTable::takeExists(const QString &name) const
{
    // An exact, case-sensitive comparison over the whole log.
    for (const Take &take : m_takeModel->takes()) {
        if (take.takeName == name)
            return true;
    }
    return false;
}

void TakeTable::resetTakeNumber()
{
    QString name;
    int number = 0;
    // With step false nextTake() always returns true; the number is the first free one from the
    // current format, past the shot's used numbers.
    nextTake(name, number, false);
    m_ui->numberLineEdit->setText(QString::number(number));
    generateTakeName();
}

void TakeTable::setCurrentTake(const QString &take, const QString &desc, const StringPairList &meta)
{
    log(QStringLiteral("Current take is now: %1 %2\n").arg(take, desc));
    m_currentMeta = meta;
    m_ui->shotNameLineEdit->setText(take);
    m_ui->plainTextEditDescription->setPlainText(desc);

    const bool hadName = !m_ui->takeDisplayLineEdit->text().isEmpty();
    m_ui->lineEditShotTag->clear();
    // The tag comes from a meta key "tag" in any letter case; with several the last wins, without
    // one the tag stays cleared.
    for (const auto &[key, value] : meta) {
        if (key.toLower() == QLatin1String("tag"))
            m_ui->lineEditShotTag->setText(value);
    }

    // Only with a number in the format: the new shot starts after its highest recorded take.
    if (m_format.hasTakeNumber() && hadName)
        m_ui->numberLineEdit->setText(QString::number(TakeFormat::nextNumber(maxTakeNumber(take))));
    generateTakeName();
}

void TakeTable::setTakeNameFormat(const QString &format)
{
    log(QStringLiteral("Format changed: %1\n").arg(format));
    m_format.setFormatting(format);
    generateTakeName();
}

void TakeTable::onTakeFormatEdited()
{
    // The line edit has already written the new format into m_format through its pointer; here it
    // is stored and the name rebuilt.
    if (m_settings)
        m_settings->setValue(SettingsKeys::TakeFormat.name, m_format.getFormatting());
    generateTakeName();
}

QString TakeTable::getShotName() const
{
    return m_ui->shotNameLineEdit->text().trimmed();
}

QString TakeTable::getTakeName() const
{
    return m_ui->takeDisplayLineEdit->text();
}

QString TakeTable::getShotTag() const
{
    return m_ui->lineEditShotTag->text();
}

int TakeTable::getTakeNumber() const
{
    return m_format.getTakeNumber();
}

int TakeTable::getTakeId() const
{
    return m_format.getIdNumber();
}

// ---- Buttons and playback -------------------------------------------------------------------

void TakeTable::updateUI()
{
    const bool takeSelected = !selectedTake().isNull();
    // Pause shows ">" while the speed is not normal, since pressing it then returns to normal
    // speed.
    m_ui->pushButtonRecord->setEnabled(!m_playing);
    m_ui->pushButtonPrev->setEnabled(!m_recording);
    m_ui->pushButtonNext->setEnabled(!m_recording);
    // Play needs a selected take: selectedTake() is null with no selection.
    m_ui->pushButtonPlay->setEnabled(!m_recording && takeSelected);
    m_ui->pushButtonPlay->setText(m_playing ? tr("Stop") : tr("Play"));
    m_ui->pushButtonPause->setEnabled(m_playing);
    m_ui->pushButtonPause->setText(m_playSpeed != 0 ? QStringLiteral(">") : QStringLiteral("||"));
    m_ui->pushButtonPause->setChecked(m_paused);
    m_ui->pushButtonRew->setEnabled(m_playing);
    m_ui->pushButtonRew->setChecked(m_playSpeed < 0);
    m_ui->pushButtonFwd->setEnabled(m_playing);
    m_ui->pushButtonFwd->setChecked(m_playSpeed > 0);
    m_ui->pushButtonGotoStart->setEnabled(m_playing);
    m_ui->pushButtonGotoEnd->setEnabled(m_playing);
    m_ui->pushButtonMarkIn->setEnabled(m_recording);
    m_ui->pushButtonMark->setEnabled(m_recording);
    m_ui->pushButtonMarkOut->setEnabled(m_recording);
}

int TakeTable::firstSelectedRow() const
{
    const QModelIndexList selected = m_ui->treeViewTakes->selectionModel()->selectedIndexes();
    // selectedIndexes() lists one index per selected cell; the row of the first listed is used.
    return selected.isEmpty() ? -1 : selected.first().row();
}

QString TakeTable::selectedTake() const
{
    const int row = firstSelectedRow();
    if (row < 0)
        return QString();
    const QString name = m_takeModel->index(row, Take::ColumnTake).data().toString();
    // Null means "nothing selected": a selected take whose name was emptied still plays.
    return name.isNull() ? QStringLiteral("") : name;
}

QStringList TakeTable::selectedTakes() const
{
    QStringList names;
    for (const QModelIndex &index : m_ui->treeViewTakes->selectionModel()->selectedIndexes()) {
        // Only the take column is read, so each selected row gives one name.
        if (index.column() == Take::ColumnTake)
            names << index.data().toString();
    }
    return names;
}

void TakeTable::play()
{
    if (m_recording || m_playing)
        return;
    // Refused unless a take is selected; sigPlaying is emitted before the flags change.
    m_ui->pushButtonRecord->setEnabled(true);
    const QString take = selectedTake();
    if (take.isNull())
        return;
    Q_EMIT sigPlaying(take);
    m_playing = true;
    m_playSpeed = 0;
    m_paused = false;
    updateUI();
}

void TakeTable::playStop()
{
    // stop() is emitted even when nothing was playing.
    Q_EMIT stop();
    m_playing = false;
    m_playSpeed = 0;
    m_paused = false;
    updateUI();
}

void TakeTable::playButtonPressed(bool checked)
{
    if (checked)
        play();
    else
        playStop();
}

// ---- Subjects -------------------------------------------------------------------------------

void TakeTable::setSubjects(const QStringList &subjects)
{
    // An unchanged list keeps the operator's checks.
    if (subjects == m_subjects)
        return;
    m_subjects = subjects;
    updateSubjectTable();
}

void TakeTable::setProps(const QStringList &props)
{
    if (props == m_props)
        return;
    m_props = props;
    updateSubjectTable();
}

void TakeTable::updateSubjectTable()
{
    QListWidget *list = m_ui->listWidgetSubjects;
    const QSignalBlocker blocker(list);
    list->clear();
    const auto addEntries = [list](const QStringList &names, int kind, const QColor &background) {
        for (const QString &name : names) {
            auto *item = new QListWidgetItem(name, list);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Checked);
            item->setData(Qt::UserRole, kind);
            item->setBackground(background);
            item->setForeground(QColor(225, 225, 225));
        }
    };
    addEntries(m_subjects, kSubjectKind, QColor(36, 72, 98));
    addEntries(m_props, kPropKind, QColor(59, 120, 163));
    Q_EMIT subjectsListed(m_subjects + m_props);
}

void TakeTable::subjectCheckbox(QListWidgetItem *item)
{
    Q_EMIT subjectState(item->text(), item->checkState() == Qt::Checked);
}

void TakeTable::gotoStartButtonPressed()
{
    Q_EMIT gotoStart();
    updateUI();
}

void TakeTable::gotoEndButtonPressed()
{
    Q_EMIT gotoEnd();
    updateUI();
}

void TakeTable::rewindButtonPressed()
{
    if (!m_playing || m_recording)
        return;
    m_paused = false;
    // From fast-forward, the first press of rewind starts again from normal speed.
    if (m_playSpeed > 0)
        m_playSpeed = 0;
    // Example: at speed 2 rewind gives -1; at -1 it gives -2. fastForwardButtonPressed() mirrors
    // this.
    --m_playSpeed;
    Q_EMIT move(m_playSpeed);
    updateUI();
}

void TakeTable::fastForwardButtonPressed()
{
    if (!m_playing || m_recording)
        return;
    m_paused = false;
    if (m_playSpeed < 0)
        m_playSpeed = 0;
    ++m_playSpeed;
    Q_EMIT move(m_playSpeed);
    updateUI();
}

void TakeTable::pauseButtonPressed()
{
    if (!m_playing || m_recording)
        return;
    // Pause only toggles at normal speed; at any other speed it first returns to normal.
    if (m_playSpeed != 0) {
        // Back to normal speed rather than paused.
        m_playSpeed = 0;
        Q_EMIT move(0);
        const QSignalBlocker blocker(m_ui->pushButtonPause);
        m_ui->pushButtonPause->setChecked(false);
    } else {
        m_paused = !m_paused;
        Q_EMIT pause(m_paused);
    }
    updateUI();
}

// ---- Selection ------------------------------------------------------------------------------

void TakeTable::selectRow(int row)
{
    const QModelIndex index = m_takeModel->index(row, Take::ColumnTake);
    // ClearAndSelect with Rows replaces the whole selection, so tableSelection() runs and the
    // buttons update.
    m_ui->treeViewTakes->selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_ui->treeViewTakes->scrollTo(index);
}

void TakeTable::nextButtonPressed()
{
    const int count = m_takeModel->rowCount();
    if (count == 0)
        return;
    const int current = firstSelectedRow();
    // Wraps around: with 5 takes, row 4 or no selection moves to row 0.
    selectRow(current < 0 || current >= count - 1 ? 0 : current + 1);
    if (m_playing)
        Q_EMIT sigPlaying(selectedTake());
}

void TakeTable::prevButtonPressed()
{
    const int count = m_takeModel->rowCount();
    if (count == 0)
        return;
    const int current = firstSelectedRow();
    // Row 0 or no selection moves to the last row.
    selectRow(current <= 0 ? count - 1 : current - 1);
    if (m_playing)
        Q_EMIT sigPlaying(selectedTake());
}

void TakeTable::tableSelection(const QItemSelection &, const QItemSelection &)
{
    Q_EMIT takeSelectionChanged(selectedTakes());
    updateUI();
}

// ---- Select ratings -------------------------------------------------------------------------

void TakeTable::makeCombo(int row, const Take &take)
{
    // The row's box is painted by the delegate and opened only when the operator uses it.
    m_selectDelegate->setEntries(row, SelectDelegate::entriesFor(m_selectEntries, take.select));
}

void TakeTable::selectComboEvent(int)
{
    const auto *combo = qobject_cast<QComboBox *>(sender());
    // -1 when the sender is not a box the delegate knows; nothing is written then.
    const int row = combo ? m_selectDelegate->rowOfBox(combo) : -1;
    if (row < 0)
        return;
    m_takeModel->setData(m_takeModel->index(row, Take::ColumnSelect), combo->currentText(), Qt::EditRole);
}

void TakeTable::markTake(int n)
{
    const int row = lastRow();
    const QStringList entries = m_selectDelegate->entries(row);
    // As choosing the entry the box already shows, choosing it again changes nothing.
    if (n < 0 || n >= entries.size() || n == m_selectDelegate->currentIndex(row))
        return;
    m_takeModel->setData(m_takeModel->index(row, Take::ColumnSelect), entries.at(n), Qt::EditRole);
}

// ---- Change log and editing -----------------------------------------------------------------

void TakeTable::onDataChanged(const QModelIndex &topLeft, const QModelIndex &, const QList<int> &)
{
    if (!topLeft.isValid())
        return;
    // Only the top-left cell of a changed range is logged, as take name, column header and value.
    const int row = topLeft.row();
    const int column = topLeft.column();
    QString value;
    if (column == Take::ColumnSelect) {
        // The cell itself holds nothing; its box shows the rating.
        m_selectDelegate->showTakeSelect(row);
        value = m_selectDelegate->hasBox(row) ? m_selectDelegate->shownText(row) : m_takeModel->takes().at(row).select;
    } else {
        value = topLeft.data().toString();
    }
    log(QStringLiteral("Change: %1 %2 %3\n")
            .arg(m_takeModel->index(row, Take::ColumnTake).data().toString(),
                 m_takeModel->headerData(column, Qt::Horizontal).toString(), value));
    updateUI();
}

void TakeTable::editTake(const QModelIndex &index)
{
    Take *take = index.isValid() ? m_takeModel->take(index.row()) : nullptr;
    if (!take)
        return;
    // A persistent index follows the row through insertions and removals while the editor is open.
    const QPersistentModelIndex row(m_takeModel->index(index.row(), Take::ColumnTake));
    TakeEditor editor(take, m_selectOptions, this);
    // The editor holds a pointer into the take log while its event loop runs. A take recorded
    // meanwhile (a plug-in's cmd.record()) or a reload of the working file moves the takes in
    // memory or removes them: point the editor at the take's new place after every such
    // change, and close it without writing when the take is gone.
    const auto follow = [this, &editor, &row] {
        if (row.isValid()) {
            editor.setTake(m_takeModel->take(row.row()));
        } else {
            editor.setTake(nullptr);
            editor.reject();
        }
    };
    // The editor is the context object, so these connections end when it is destroyed at return.
    connect(m_takeModel, &QAbstractItemModel::rowsInserted, &editor, follow);
    connect(m_takeModel, &QAbstractItemModel::rowsRemoved, &editor, follow);
    connect(m_takeModel, &QAbstractItemModel::rowsMoved, &editor, follow);
    connect(m_takeModel, &QAbstractItemModel::modelReset, &editor, follow);
    connect(m_takeModel, &QAbstractItemModel::layoutChanged, &editor, follow);
    // The take is changed in place: the model must announce it, so that the views repaint and
    // the working file is saved.
    connect(&editor, &TakeEditor::takeEdited, this, [this, &row] { m_takeModel->takeChanged(row.row()); });

    // Cancel, or a take removed meanwhile, skips redrawing its box.
    if (runDialog(editor) != QDialog::Accepted || !row.isValid())
        return;
    // After Ok the row's box shows the rating the editor wrote.
    m_selectDelegate->showTakeSelect(row.row());
}

// ---- Row and column menus -------------------------------------------------------------------

void TakeTable::doContextMenu(const QPoint &pos)
{
    QMenu menu(this);
    const QAction *remove = menu.addAction(tr("Remove Row"));
    const QAction *clearAll = menu.addAction(tr("Clear Table"));
    const QAction *chosen = runMenu(menu, m_ui->treeViewTakes->viewport()->mapToGlobal(pos));
    // Remove acts on the selected rows, not on the row clicked.
    if (chosen == remove)
        doRemoveTake();
    else if (chosen == clearAll)
        doClearTable();
}

void TakeTable::doRemoveTake()
{
    QList<int> rows;
    for (const QModelIndex &index : m_ui->treeViewTakes->selectionModel()->selectedIndexes())
        rows << index.row();
    // Each selected row appears once per column; sorting and unique leave one per row. Example:
    // rows 2 and 5 over every column give {2, 5}, removed as 5 then 2.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // From the highest row down, so that the rows still to go keep their numbers.
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
        log(QStringLiteral("Removing take: %1\n").arg(*it));
        m_takeModel->removeRow(*it);
    }
}

void TakeTable::doClearTable()
{
    const QMessageBox::StandardButton answer =
        ask(QMessageBox::Question, tr("Confirm"),
            tr("Are you sure you want to clear the table?\nThis operation cannot be undone"),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    // The default is No, and any answer other than Yes keeps the table.
    if (answer != QMessageBox::Yes)
        return;
    log(QStringLiteral("Clearning table\n"));
    clear();
}

void TakeTable::clear()
{
    m_takeModel->clear();
    // The number field's textChanged regenerates the name with take 1.
    m_ui->numberLineEdit->setText(QStringLiteral("1"));
    m_marksModel->clear();
    m_ui->pushButtonMarkIn->setEnabled(false);
    m_ui->pushButtonMark->setEnabled(false);
    m_ui->pushButtonMarkOut->setEnabled(false);
}

void TakeTable::headerContextMenu(const QPoint &pos)
{
    QHeaderView *header = m_ui->treeViewTakes->header();
    QMenu menu(this);
    QList<QAction *> entries;
    for (int column = 0; column < kColumnCount; ++column) {
        QAction *entry = menu.addAction(tr(kColumnMenuLabels[column]));
        entry->setCheckable(true);
        entry->setChecked(m_columnVisible[column]);
        entries << entry;
    }
    QAction *chosen = runMenu(menu, header->viewport()->mapToGlobal(pos));
    // -1 for a dismissed menu; the entries hold one action per column in column order, so the
    // index is the column.
    const int column = int(entries.indexOf(chosen));
    if (column < 0)
        return;
    // The checked state has already flipped on the entry chosen.
    const bool visible = chosen->isChecked();
    m_columnVisible[column] = visible;
    if (m_settings)
        m_settings->setValue(SettingsKeys::columnVisibleKey(column), visible);
    m_ui->treeViewTakes->setColumnHidden(column, !visible);
    setColumnWidths();
    resizeTable();
}

void TakeTable::setColumnWidths()
{
    const double sum = std::accumulate(m_columnWeights.cbegin(), m_columnWeights.cend(), 0.0);
    // All weights zero: there is nothing to share out, and the widths are left as they are.
    if (sum == 0)
        return;
    // Weights are brought to sum 1 unless they nearly do: {2, 1, 1} becomes {0.5, 0.25, 0.25}.
    if (sum > 0 && std::abs(sum - 1.0) > 0.001) {
        for (float &weight : m_columnWeights)
            weight = float(weight / sum);
    }
    double visibleSum = 0;
    for (int column = 0; column < kColumnCount; ++column) {
        if (m_columnVisible[column])
            visibleSum += m_columnWeights[column];
    }
    const QMargins margins = layout()->contentsMargins();
    int available = std::max(0, width() - margins.left() - margins.right() - kColumnSlackPx);
    // With every column hidden there is nothing to share the width.
    float perWeight = visibleSum > 0 ? float(available / visibleSum) : 0.0f;

    // Start and End never cut a timecode short: where their share is too narrow they get the
    // width of a whole one, and the other columns share what is left by their weights.
    const int timecodeWidth = timecodeColumnWidth();
    std::array<bool, kColumnCount> widened{};
    for (const int column : {int(Take::ColumnStart), int(Take::ColumnEnd)}) {
        // Example: 1000 px available, visible weights summing to 1, Start weighted 0.05 gets 50
        // px; if a timecode needs 90, Start gets 90, 910 px remain and the others share them over
        // 0.95.
        if (m_columnVisible[column] && m_columnWeights[column] * perWeight < timecodeWidth) {
            widened[column] = true;
            available = std::max(0, available - timecodeWidth);
            visibleSum -= m_columnWeights[column];
        }
    }
    if (widened[Take::ColumnStart] || widened[Take::ColumnEnd])
        perWeight = visibleSum > 0 ? float(available / visibleSum) : 0.0f;

    QTreeView *view = m_ui->treeViewTakes;
    QHeaderView *header = view->header();
    {
        // Blocked so each resized section does not relayout the view on its own.
        const QSignalBlocker blocker(header);
        for (int column = 0; column < kColumnCount; ++column) {
            if (m_columnVisible[column]) {
                view->setColumnHidden(column, false);
                header->resizeSection(column, widened[column]
                                                  ? timecodeWidth
                                                  : std::max(0, int(m_columnWeights[column] * perWeight)));
            } else {
                header->resizeSection(column, 0);
                view->setColumnHidden(column, true);
            }
        }
    }
    // The view missed the header's notices: lay it out again, which also moves an open Select
    // box to its column.
    view->doItemsLayout();
}

int TakeTable::timecodeColumnWidth() const
{
    const QTreeView *view = m_ui->treeViewTakes;
    // The item's text margins on both sides, and a little air so the last digit is not cut.
    const int margin = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
    return view->fontMetrics().horizontalAdvance(QStringLiteral("00:00:00:00")) + margin + 6;
}

void TakeTable::resizeTable()
{
    const QHeaderView *header = m_ui->treeViewTakes->header();
    double total = 0;
    for (int column = 0; column < kColumnCount; ++column) {
        if (m_columnVisible[column])
            total += header->sectionSize(column);
    }
    // No visible width yet, or every column hidden: the weights are kept.
    if (total <= 0)
        return;
    for (int column = 0; column < kColumnCount; ++column) {
        // Example: visible sections of 300 and 100 px give weights 0.75 and 0.25; hidden columns
        // keep theirs.
        if (m_columnVisible[column])
            m_columnWeights[column] = float(header->sectionSize(column) / total);
    }
}

int TakeTable::panelHeightFor(int room, int panelMinimum)
{
    // Example: 1000 px of room and a 300 px panel minimum give 600; 400 px of room give the
    // minimum, 300, since 240 is below it.
    return qMax(panelMinimum, room * 3 / 5);
}

// The splitter on its own shares a window's growth by stretch (all of it to the list) and
// shrinks both sides towards their minimum when the window is small, which at the default size
// leaves two rows of takes. Until the operator moves the handle, the list gets two fifths of
// the room and the panel with the Record button the rest, at any window size.
void TakeTable::placeSplitter()
{
    if (m_splitterHeld)
        return;
    QSplitter *splitter = m_ui->splitter;
    const QList<int> sizes = splitter->sizes();
    if (sizes.size() != 2)
        return;
    const int room = sizes.at(0) + sizes.at(1);
    const int panelHeight = panelHeightFor(room, m_ui->widget->minimumSizeHint().height());
    // A panel minimum of the whole room or more leaves the splitter alone; an unchanged size is
    // not set again.
    if (panelHeight < room && panelHeight != sizes.at(1))
        splitter->setSizes({room - panelHeight, panelHeight});
}

void TakeTable::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    placeSplitter();
}

void TakeTable::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeSplitter();
    // The weights are read back from the current sections here; the sections themselves are not
    // resized.
    resizeTable();
    resizeDevices();
}

// ---- Subjects and forwarding ----------------------------------------------------------------

void TakeTable::setSubjectInfo(const QString &name, bool enabled, const QString &type)
{
    QListWidget *list = m_ui->listWidgetSubjects;
    const QSignalBlocker blocker(list);
    // Any type other than "actor" or "prop" gets the grey background.
    const Qt::CheckState state = enabled ? Qt::Checked : Qt::Unchecked;
    QColor background(160, 160, 160);
    if (type == QLatin1String("actor"))
        background = QColor(190, 202, 208);
    else if (type == QLatin1String("prop"))
        background = QColor(180, 175, 170);
    // Every entry with that name changes; signals are blocked, so no subjectState follows.
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem *item = list->item(i);
        if (item->text() != name)
            continue;
        if (item->checkState() != state)
            item->setCheckState(state);
        item->setBackground(background);
    }
}

void TakeTable::showAudioPlayer(bool show)
{
    m_ui->widgetAudioPlayer->setVisible(show);
}

void TakeTable::showLightbulb(bool show)
{
    m_ui->pushButtonLightbulb->setVisible(show);
}

void TakeTable::showPlayTimeButtons(bool show)
{
    m_ui->widgetPlayTimeButtons->setVisible(show);
}

void TakeTable::showTakeSelectButtons(bool show)
{
    m_ui->widgetTakeSelect->setVisible(show);
}

void TakeTable::showMarksButtons(bool show)
{
    m_ui->widgetMarkButtons->setVisible(show);
}

void TakeTable::lightbulbOn(bool on)
{
    // Blocked so setting the state here does not emit the button's signals.
    const QSignalBlocker blocker(m_ui->pushButtonLightbulb);
    m_ui->pushButtonLightbulb->setChecked(on);
}

void TakeTable::setAudioInputDevice(const QString &name)
{
    m_ui->audioPanel->setDeviceName(name);
}

void TakeTable::setAudioOutputDevice(const QString &name)
{
    m_ui->widgetAudioPlayer->setAudioDevice(AudioPlayer::outputDevice(name));
}

void TakeTable::setBloopA(int events, const QString &path)
{
    m_ui->widgetAudioPlayer->setBloopA(events, path);
}

void TakeTable::setBloopB(int events, const QString &path)
{
    m_ui->widgetAudioPlayer->setBloopB(events, path);
}

void TakeTable::setAudioPlayerDelay(float seconds)
{
    m_ui->widgetAudioPlayer->setDelay(seconds);
}

void TakeTable::setAudioPlayerWait(bool wait)
{
    m_ui->widgetAudioPlayer->setWaitForAllRecording(wait);
}

// ---- Working file ---------------------------------------------------------------------------

void TakeTable::writeJSON(QJsonObject &json) const
{
    // The id field's text is stored as a string beside the takes.
    json.insert(TakeLogKeys::Json::TableId, m_ui->lineEditId->text());
    m_takeModel->writeJSON(json);
}

void TakeTable::readJSON(const QJsonObject &json, ImportMode mode, std::optional<QList<Take>> built)
{
    // Takes already built are used as given; otherwise the model parses them from the JSON.
    if (built)
        m_takeModel->readTakes(std::move(*built), mode);
    else
        m_takeModel->readJSON(json, mode);
    const QJsonValue id = json.value(TakeLogKeys::Json::TableId);
    const QString idText = id.isString() ? id.toString() : QString();
    // A missing, non-string or empty id gives "1"; the field's textChanged then regenerates the
    // name.
    m_ui->lineEditId->setText(idText.isEmpty() ? QStringLiteral("1") : idText);
    const QList<Take> &takes = m_takeModel->takes();
    // Every loaded row gets its Select entries from the current options and its own rating.
    for (int row = 0; row < takes.size(); ++row)
        makeCombo(row, takes.at(row));
    // The number is reset after the load so that it is free among the loaded takes.
    resetTakeNumber();
    Q_EMIT takeList(takeOrigNames());
}

bool TakeTable::writeCSV(QFile &file) const
{
    return m_takeModel->writeCSV(file);
}
