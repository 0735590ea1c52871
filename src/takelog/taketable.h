#pragma once

#include "device.h"
#include "take.h"
#include "takeFormat.h"
#include "timecodevalue.h"

#include <QElapsedTimer>
#include <QList>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class MarksModel;
class QLabel;
class QListWidgetItem;
class QSettings;
class QTimer;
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
// Test seams: questions to the operator go through setQuestion(); the record button's
// debounce reads the clock of setClock(); the countdown (1 s) and blink (200 ms) timers are
// children named "countdownTimer" and "blinkTimer".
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

    static constexpr int kDebounceMs = 300;
    static constexpr int kCountdownIntervalMs = 1000;
    static constexpr int kBlinkIntervalMs = 200;

    explicit TakeTable(QWidget *parent = nullptr);
    ~TakeTable() override;

    // The panel's widgets, by their form names (the main window shows and hides parts of it
    // and connects to the text boxes).
    Ui::TakeTable *form() const { return m_ui.get(); }
    // The take log shown in the list; owned by the panel.
    TakeTreeModel *takeModel() const { return m_takeModel; }
    // The marks of the take being recorded; owned by the panel.
    MarksModel *marksModel() const { return m_marksModel; }

    void setQuestion(Question question);
    void setClock(Clock clock);

    // Keeps the store (not owned), hands it to the cue player and shows the stored shot name.
    // From then on shot-name changes and format edits made on the take display are stored.
    void setSettings(QSettings *settings);

    // Countdown length before a take is created; 0 or less records at once.
    void setRecordDelay(int seconds);
    // True from an accepted record request until stop, countdown included.
    bool isRecording() const { return m_recording; }
    bool isPlaying() const { return m_playing; }
    QString getNotes() const;
    QString getDescription() const;

    // Take naming.
    void setTakeNameFormat(const QString &format);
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
    bool takeExists(const QString &shot, int number) const;
    QString getShotName() const;
    QString getTakeName() const;
    QString getShotTag() const;
    int getTakeNumber() const;
    int getTakeId() const;

    // The take name of the first selected row, or a null string.
    QString selectedTake() const;

Q_SIGNALS:
    void sigPlaying(QString takeName);
    // A take has been created: recording starts.
    void sigRecording();
    // Every checked device reports "RECORDING"; once per take.
    void recordingOk();
    // A recording ended with a take, or playback stopped.
    void stop();
    void subjectState(QString name, bool checked);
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

    void updateUI();
    void play();
    void playStop();
    void playButtonPressed(bool checked);

    void setSubjects(const QStringList &subjects);
    void setProps(const QStringList &props);
    void updateSubjectTable();
    void subjectCheckbox(QListWidgetItem *item);

    // Adds a mark at the time shown in the timecode A display.
    void addMark(const QString &name);
    void markInPressed();
    void markPressed();
    void markOutPressed();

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
    std::optional<qint64> m_lastPressMs;  // the last press the debounce let through

    TCValue m_currentTimecodeA;
    TCValue m_currentTimecodeB;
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
    bool m_markAudioStart = false;
    StringPairList m_currentMeta;
    QStringList m_subjects;
    QStringList m_props;
    // Whether the shot-tag and id rows are in the form (they are at construction).
    bool m_tagRowInForm = true;
    bool m_idRowInForm = true;
};
