#pragma once

#include "device.h"
#include "importmode.h"
#include "take.h"
#include "takeFormat.h"
#include "timecodeHealth.h"
#include "timecodevalue.h"

#include <QElapsedTimer>
#include <QItemSelection>
#include <QPersistentModelIndex>
#include <QList>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class MarksModel;
class QAction;
class QComboBox;
class QDialog;
class QFile;
class QJsonObject;
class QLabel;
class QListWidgetItem;
class QMenu;
class QSettings;
class QTimer;
class SelectDelegate;
class TakeTreeModel;

namespace Ui {
class TakeTable;
}

// The recording panel: the take list, the shot, tag, take-number and id fields that name the
// next take, the record button with its countdown and confirmation, the timecode displays, the
// subjects list and the device list.
//
// The panel never talks to devices. It announces what happens through its signals (a take was
// created: sigRecording(); every device records: recordingOk(); the take ended: stop()) and is
// fed timecodes, device states, subjects and settings through its slots. A recording runs
// Idle -> (Counting down) -> Recording, waiting for devices -> Recording, confirmed -> Idle;
// a take exists only from the end of the countdown on, and recordingOk() is emitted at most
// once per take.
//
// Main thread only. Device states, subjects and props that native devices report from their
// own threads must reach the slots through queued connections.
//
// Besides recording, the panel plays back the selected take (the transport rows only send
// commands: sigPlaying, move, pause, gotoStart, gotoEnd, stop), steps through the takes, keeps
// each take's select rating in a Select box in the Select column, logs every change of the take
// log, and opens the take editor and the mark dialog. The list lays its rows out alike
// (uniform heights) and builds no widget per row, so that a log of tens of thousands of takes
// is read, appended to and edited without stalling the window.
//
// Test seams: questions to the operator go through setQuestion(); the record button's
// debounce reads the clock of setClock(); the take editor and the mark dialog run through
// setDialogRunner() and the row and column menus through setMenuRunner(); the countdown (1 s)
// and blink (200 ms) timers are children named "countdownTimer" and "blinkTimer".
class TakeTable : public QWidget
{
    Q_OBJECT

public:
    // Asks the operator a question and returns the button chosen; by default a modal message
    // box parented to the panel.
    using Question = std::function<QMessageBox::StandardButton(
        QMessageBox::Icon icon, const QString &title, const QString &text,
        QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)>;
    // Monotonic milliseconds.
    using Clock = std::function<qint64()>;
    // Runs a modal dialog and returns its result code; by default QDialog::exec().
    using DialogRunner = std::function<int(QDialog &dialog)>;
    // Opens a menu at a global position and returns the chosen action, or nullptr when none
    // was chosen; by default QMenu::exec(), which also triggers (and so toggles) the action.
    using MenuRunner = std::function<QAction *(QMenu &menu, const QPoint &globalPos)>;

    static constexpr int kDebounceMs = 300;
    static constexpr int kCountdownIntervalMs = 1000;
    static constexpr int kBlinkIntervalMs = 200;
    static constexpr int kColumnCount = Take::ColumnCount;

    explicit TakeTable(QWidget *parent = nullptr);
    ~TakeTable() override;

    // The panel's widgets, by their form names (the main window shows and hides parts of it
    // and connects to the text boxes).
    Ui::TakeTable *form() const { return m_ui.get(); }
    // The take log shown in the list; owned by the panel.
    TakeTreeModel *takeModel() const { return m_takeModel; }
    // The marks of the take being recorded; owned by the panel.
    MarksModel *marksModel() const { return m_marksModel; }

    // Asked when Record is pressed, before the take starts; false refuses the take.
    using RecordGate = std::function<bool()>;

    void setQuestion(Question question);
    void setRecordGate(RecordGate gate) { m_recordGate = std::move(gate); }
    void setClock(Clock clock);
    void setDialogRunner(DialogRunner runner);
    void setMenuRunner(MenuRunner runner);

    // Keeps the store (not owned), hands it to the cue player, shows the stored shot name and
    // applies the stored column visibility. From then on shot-name changes, format edits made
    // on the take display and the column menu's choices are stored.
    void setSettings(QSettings *settings);

    // The select ratings offered in the Select combo boxes and the take editor, after "--".
    // Combo boxes already built keep their entries.
    void setSelectOptions(const QStringList &options);
    QStringList selectOptions() const { return m_selectOptions; }

    // An edit of a take's texts and rating from outside the list (the remote control, Python).
    struct TextEdit
    {
        std::optional<QString> notes;
        std::optional<QString> description;
        std::optional<QString> select;
    };
    // Applies `edit` to the take in `row` as the list's own cells and Select box do: through
    // the model's setData, so the "Change:" line is logged and the working file saved. A select
    // must be "--", one of the select options or the take's own rating. Returns an empty text
    // when done, or why nothing was changed (no such row, a select not offered).
    QString applyEdit(int row, const TextEdit &edit);

    // The table's share of the working file: "id" (the id field) and "takes".
    void writeJSON(QJsonObject &json) const;
    // Reads "takes" under the mode and the id field from "id" ("1" when missing or empty),
    // rebuilds every row's Select combo box, moves the take number past the numbers the
    // current shot uses and emits takeList(). `built`, when given, are the document's takes
    // already built (TakeTreeModel::takesFromJson, on a worker thread).
    void readJSON(const QJsonObject &json, ImportMode mode, std::optional<QList<Take>> built = std::nullopt);
    // The CSV export of the take log to a file open for writing; false when not every byte
    // was written.
    bool writeCSV(QFile &file) const;

    // Countdown length before a take is created; 0 or less records at once.
    void setRecordDelay(int seconds);
    // True from an accepted record request until stop, countdown included.
    bool isRecording() const { return m_recording; }
    bool isPlaying() const { return m_playing; }
    QString getNotes() const;
    QString getDescription() const;

    // Take naming.
    void setTakeNameFormat(const QString &format);
    // The take-name format text in use.
    QString takeNameFormat() const { return m_format.getFormatting(); }
    // After a working file was read: moves the take number past the numbers the current shot
    // already uses.
    void resetTakeNumber();
    // Searches a free take name on a copy of the format, stepping it first when `step` is set.
    // Returns false only when stepping leaves the name unchanged (then nothing is written).
    // `number` is also moved past every take of the current shot with that number.
    bool nextTake(QString &name, int &number, bool step);
    // The highest take number recorded under exactly this shot name; 0 when there is none.
    int maxTakeNumber(const QString &shot) const;
    // Exact, case-sensitive comparison with every take's name.
    bool takeExists(const QString &name) const;
    QString getShotName() const;
    QString getTakeName() const;
    QString getShotTag() const;
    int getTakeNumber() const;
    int getTakeId() const;
    // The timecodes last set (cleared while their source is not valid); a take starting now
    // is stamped with them.
    TCValue currentTimecodeA() const { return m_currentTimecodeA; }
    // Row of the take the last recording made, also after it stopped (until the next one
    // starts); -1 when there is none or it was removed.
    int lastRecordedTakeRow() const { return m_recordingTake.isValid() ? m_recordingTake.row() : -1; }
    TCValue currentTimecodeB() const { return m_currentTimecodeB; }

    // The take name of the first selected row, or a null string.
    QString selectedTake() const;
    // The take names of every selected row, in the order they were selected.
    QStringList selectedTakes() const;

Q_SIGNALS:
    void sigPlaying(QString takeName);
    // A take has been created: recording starts.
    void sigRecording();
    // Every checked device reports "RECORDING"; once per take.
    void recordingOk();
    // A recording ended with a take, or playback stopped.
    void stop();
    void subjectState(QString name, bool checked);
    // The subjects list was rebuilt (a new list of subjects or props): every entry, all ticked.
    // subjectState() is not emitted for them.
    void subjectsListed(QStringList names);
    void takeSelectionChanged(QStringList takeNames);
    void takeNameChanged(QString takeName);
    // One line for the log file, with its own line break where it has one.
    void outMessage(QString line);
    // The original name of every take, in row order.
    void takeList(QStringList names);
    void move(int speed);
    void pause(bool paused);
    void gotoStart();
    void gotoEnd();
    // Passed on from the device list.
    void doDeleteDevice(int deviceId);
    void doRefreshDevice(int deviceId);
    void doReconnectDevice(int deviceId);
    void doSaveTemp();

public Q_SLOTS:
    // The record button (after its 300 ms debounce) and the main window's Control+Space.
    void recordButtonPressed();
    // A record request: checks the name, asks when it is taken, then counts down or records.
    void record();
    // Creates the take of the current recording.
    void recordStart();
    void recordStop();
    void countdownTick();
    void recordBlink();
    void displayRecording();
    // Confirms the take once every checked device records.
    void checkState();

    void setTimecodeA(const TCValue &timecode);
    void setTimecodeB(const TCValue &timecode);
    void setValidTimecodeA(bool valid);
    void setValidTimecodeB(bool valid);
    // The health of decoded timecode A or B (health.source): its display is coloured by it
    // (normal when locked, orange with a signal but no lock, grey without a signal, red when
    // lost during the take) with the status text as tooltip. A source reported Off goes back to
    // the plain valid/invalid colouring.
    void setTimecodeHealth(const TimecodeHealth &health);
    // The running record time, shown on the record button when no countdown is showing.
    void setRecordTime(const QString &text);

    void setDevices(const QList<Device> &devices);
    void updateDevice(const Device &device);
    void setDeviceState(int row, const QString &status, const QString &info);
    // A native device's state; ignored for an id that no row carries.
    void setPluginDeviceState(int id, const QString &status, const QString &info);
    void setPluginSubjects(int id, const QStringList &subjects);
    void setPluginProps(int id, const QStringList &props);
    void resizeDevices();

    void onDescriptionChanged();
    void onNotesChanged();
    void setMarkAudioStart(bool on);
    void markAudioStart();

    // Entry points of the Python API (through the main window); they bypass the debounce.
    void apiRecord();
    void apiPlay();
    void apiStop();
    void apiSetShot(const QString &shot);
    void apiSetTag(const QString &tag);
    void apiSetTakeNumber(int number);

    void generateTakeName();
    void onTakeNameLineEdit(const QString &text);
    // A shot chosen in the shot list: shot name, description and its extra fields.
    void setCurrentTake(const QString &take, const QString &desc, const StringPairList &meta);

    // Enables the buttons and sets their texts and checks for the current state.
    void updateUI();

    // Playback of the selected take. The speed steps one further per press of rewind or
    // fast-forward; pause toggles at normal speed and returns to it from another speed.
    void play();
    void playStop();
    void playButtonPressed(bool checked);
    void gotoStartButtonPressed();
    void rewindButtonPressed();
    void pauseButtonPressed();
    void fastForwardButtonPressed();
    void gotoEndButtonPressed();
    // The next (previous) take becomes the selection, wrapping around at the ends.
    void nextButtonPressed();
    void prevButtonPressed();
    void tableSelection(const QItemSelection &selected, const QItemSelection &deselected);

    // Gives the row its Select box: "--", the select options, and the take's own select as an
    // extra entry when it is none of them. The box is painted in the Select column and opened
    // as a combo box only while the operator uses it (SelectDelegate); no widget is built.
    void makeCombo(int row, const Take &take);
    // An opened Select box changed: its text becomes its take's select.
    void selectComboEvent(int index);
    // Chooses entry n (0 is "--") in the last take's Select box.
    void markTake(int n);
    // Logs every change of the take log.
    void onDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles);
    // Opens the take editor on a row.
    void editTake(const QModelIndex &index);

    void doContextMenu(const QPoint &pos);
    // Removes the takes of every selected row; no question.
    void doRemoveTake();
    // Asks, then clears the take log.
    void doClearTable();
    // Empties the take log and the marks, and starts numbering at 1 again.
    void clear();
    void headerContextMenu(const QPoint &pos);
    // Lays the visible columns out over the panel's width by their weights.
    void setColumnWidths();
    // The width a Start or End column needs for a whole timecode ("00:00:00:00") in the take
    // list's font; setColumnWidths() never makes them narrower.
    int timecodeColumnWidth() const;
    // Takes the current widths of the visible columns (the operator's resizing) as weights.
    void resizeTable();

    void setSubjects(const QStringList &subjects);
    void setProps(const QStringList &props);
    void updateSubjectTable();
    void subjectCheckbox(QListWidgetItem *item);
    // Checks and colours the subjects list's entries of that name by kind ("actor", "prop").
    void setSubjectInfo(const QString &name, bool enabled, const QString &type);

    // Adds a mark at the time shown in the timecode A display.
    void addMark(const QString &name);
    void markInPressed();
    void markPressed();
    void markOutPressed();
    // Renames or re-times a mark in the mark dialog.
    void markEdit(const QModelIndex &index);

    // The main window's panel toggles and settings.
    void showAudioPlayer(bool show);
    void showLightbulb(bool show);
    void showPlayTimeButtons(bool show);
    void showTakeSelectButtons(bool show);
    void showMarksButtons(bool show);
    // Sets the lightbulb without announcing it: only the operator's toggles are reported.
    void lightbulbOn(bool on);
    void setAudioInputDevice(const QString &name);
    // The cue player's configuration. An empty output name, or one no output has, plays the
    // cues on the system's default output.
    void setAudioOutputDevice(const QString &name);
    void setBloopA(int events, const QString &path);
    void setBloopB(int events, const QString &path);
    void setAudioPlayerDelay(float seconds);
    void setAudioPlayerWait(bool wait);

    // Height of the panel below the take list for the room the splitter has, until the
    // operator moves the splitter's handle: three fifths of it, never below the panel's minimum.
    static int panelHeightFor(int room, int panelMinimum);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void placeSplitter();

private:
    void log(const QString &line);
    QMessageBox::StandardButton ask(QMessageBox::Icon icon, const QString &title, const QString &text,
                                    QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton defaultButton);
    // The take of this recording does not exist yet.
    bool countingDown() const;
    void setDeviceControlsEnabled(bool enabled);
    void placeFormRow(bool wanted, bool &inForm, QLabel *label, QWidget *field, int row);
    void showTimecodeValidity(QWidget *display, bool valid);
    QStringList takeOrigNames() const;
    // Row of the last take, or -1 for an empty log.
    int lastRow() const;
    void onTakeFormatEdited();
    // Row of the first selected cell, or -1.
    int firstSelectedRow() const;
    void selectRow(int row);
    // Copies the marks list into the take being recorded, when it exists.
    void copyMarksToRecordingTake();
    // Row of the take this recording made; -1 during its countdown, when not recording, and
    // once that take was removed.
    int recordingTakeRow() const;
    int runDialog(QDialog &dialog);
    QAction *runMenu(QMenu &menu, const QPoint &globalPos);

    std::unique_ptr<Ui::TakeTable> m_ui;
    TakeTreeModel *m_takeModel = nullptr;
    MarksModel *m_marksModel = nullptr;
    QSettings *m_settings = nullptr;
    TakeFormat m_format;

    QTimer *m_countdownTimer = nullptr;
    QTimer *m_blinkTimer = nullptr;
    QElapsedTimer m_elapsed;
    Clock m_clock;
    Question m_question;
    RecordGate m_recordGate;
    DialogRunner m_dialogRunner;
    MenuRunner m_menuRunner;
    std::optional<qint64> m_lastPressMs;  // the last press the debounce let through

    // The take the last recording made (kept after the stop until the next take is created);
    // follows it when rows above it go, invalid once it goes.
    QPersistentModelIndex m_recordingTake;
    TCValue m_currentTimecodeA;
    TCValue m_currentTimecodeB;
    std::array<TimecodeHealth, 2> m_timecodeHealth;
    std::array<QString, 2> m_timecodeHealthText; // its status text, made when the health changes
    bool m_recording = false;
    bool m_playing = false;
    bool m_paused = false;
    int m_playSpeed = 0;
    bool m_asking = false;  // a name question is open
    int m_recordDelay = 0;
    int m_countdownRemaining = 0;
    bool m_recordingConfirmed = false;
    bool m_shotChangedWhileRecording = false;
    bool m_blinkPhase = false;
    bool m_splitterHeld = false; // the operator moved the handle: the splitter is theirs
    bool m_markAudioStart = false;
    StringPairList m_currentMeta;
    QStringList m_subjects;
    QStringList m_props;
    QStringList m_selectOptions;
    // "--" and the options: the entries of a Select box built now.
    QStringList m_selectEntries{QStringLiteral("--")};
    SelectDelegate *m_selectDelegate = nullptr;
    std::array<float, kColumnCount> m_columnWeights{3, 3, 3, 1, 1, 1, 3, 1, 1, 1};
    // The Custom column is hidden until the settings say otherwise.
    std::array<bool, kColumnCount> m_columnVisible{true, true, true, true, true, true, true, true, false, true};
    // Whether the shot-tag and id rows are in the form (they are at construction).
    bool m_tagRowInForm = true;
    bool m_idRowInForm = true;
};
