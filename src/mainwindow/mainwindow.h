#pragma once

#include "device.h"
#include "healthhistory.h"
#include "timecodevalue.h"
#include "windowlogic.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QMainWindow>
#include <QMessageBox>
#include <QModelIndex>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

class AboutDialog;
class AudioRecorder;
class LogFile;
class OptionsDialog;
class Plugins;
class Preset;
class Deliverables;
class Publisher;
class RemoteControl;
struct ExportOptions;
struct IxmlMetadata;
struct PublishSettings;
struct ShootIdentity;
class QAction;
class QDialog;
class QMenu;
class QSettings;
class WrapCheckDialog;
class QTableWidgetItem;
class QThread;
class QTimer;
class S3Credentials;
class ScriptWidget;
class SecretStore;
class ShotList;
class TakeTable;
class TakeTimecodeTracker;
class VeskCapture;
class VeskPython;
class VeskPythonModule;
class WorkingFile;

namespace Ui {
class MainWindow;
}
namespace SettingsKeys {
template <typename T>
struct Key;
}

// The application's single top-level window. It creates and owns every panel and service
// object (take table, shot list, console, native device registry, audio recorder on its own
// thread), wires their signals to each other and to the Python API object, and is the one
// place where operator actions and Python requests become transport commands.
//
// The code is split by concern: construction, the connection table, keyboard, title, dialogs,
// the delayed start and closing in mainwindow.cpp; transport commands, timecode distribution,
// the status line, devices, audio requests and applying the settings in transport.cpp; the
// Window menu's panel toggles and presets in paneltoggles.cpp. The decisions themselves are
// pure functions in windowlogic.h.
//
// Threads. Everything runs on the main thread except pluginTimecode(), which native devices
// may call from their own threads: it only stores the value, under a lock, and the 33 ms clock
// tick publishes it. Python runs later on the main thread: every hook goes through runPython(),
// which is queued to the host.
//
// Test seams: questions (the "Preset Exists" box), text input (the preset name) and modal
// dialogs (the about box, the preset removal list) go through setQuestion(), setTextInput()
// and setDialogRunner(); the clock tick, status line and delayed start can be run directly.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // Asks the operator a question and returns the button chosen.
    using Question = std::function<QMessageBox::StandardButton(
        const QString &title, const QString &text, QMessageBox::StandardButtons buttons,
        QMessageBox::StandardButton defaultButton)>;
    // Asks for a line of text; nothing when cancelled.
    using TextInput = std::function<std::optional<QString>(const QString &title, const QString &label)>;
    // Runs a modal dialog and returns its result code.
    using DialogRunner = std::function<int(QDialog &dialog)>;

    static constexpr int kClockIntervalMs = 33;
    static constexpr int kStatusIntervalMs = 1000;
    // A notice (showNotice) stays at the front of the status line this long.
    static constexpr int kStatusNoticeMs = 30000;
    static constexpr int kDelayedStartMs = 200;
    static constexpr int kStopHookDelayMs = 500;
    static constexpr int kDefaultWidth = 1200;
    static constexpr int kDefaultHeight = 600;
    static constexpr int kBannerHeight = 90;
    // Longest wait on close for the keyring to store what the operator changed.
    static constexpr int kSecretsSettleMs = 3000;

    // `settings`, `module` and `python` are lent for the window's whole life (start-up deletes
    // them after the window). Starts the interpreter, binds `python` as VeskApp.cmd and makes
    // every connection; the package's start-up hook runs 200 ms later (delayedStart).
    MainWindow(QSettings *settings, VeskPythonModule *module, VeskPython *python,
               QWidget *parent = nullptr);
    ~MainWindow() override;

    // Queues one line (or block) of Python for the host; it runs later, on the main thread,
    // in the order requested, and is echoed in the console.
    void runPython(const QString &source);

    // Routes one transport command to every native device and the log unchanged, and to the
    // package's command hook as Python string literals.
    void sendCommand(const QString &command, const QString &argument);

    void setTitle();
    // Before the delayed start: open `path` as the working file instead of the last one. When
    // `problem` is not empty (start-up found the file unusable), or the file cannot be read
    // after all, the operator is told why and the window starts with the temporary working
    // file; `path` is never written.
    void openAtStart(const QString &path, const QString &problem = QString());
    // Acts on the keys of the keyboard table; true when the key was consumed.
    bool keyPressEventHandler(QKeyEvent *event);

    // Timecode from a native device. Any thread: stores the value as timecode A and/or B when
    // that source is the device kind; the next clock tick publishes it.
    void pluginTimecode(void *context, int hours, int minutes, int seconds, int frames, float rate,
                        bool dropFrame);
    // Applies the configured timecode sources to the recorder and the take table.
    void updateTimecodeSources();
    // Joins the state of the native device behind a record (if any) into it.
    void updateFromPlugins(Device &device);
    // Free bytes of the file system of a path, for the checks at Record (a test steers it).
    using FreeSpace = std::function<qint64(const QString &path)>;
    void setFreeSpaceFunction(FreeSpace freeSpace) { m_freeSpace = std::move(freeSpace); }
    // The checks at Record: each problem goes to the status line, the console and the take's
    // info; false when the settings say to refuse the take then.
    bool prerollCheck();

    // Presets.
    void makePreset(const QString &name);
    void applyPreset(Preset *preset);
    void populatePresets();
    void savePresets();
    void loadPresets();
    const QList<Preset *> &presets() const { return m_presets; }

    // The sources in use (kind and channel for A and B).
    WindowLogic::TimecodeSource timecodeSourceA() const;
    WindowLogic::TimecodeSource timecodeSourceB() const;
    // Sets the sources and applies them (updateTimecodeSources reads them from the dialog).
    void setTimecodeSources(const WindowLogic::TimecodeSource &a, const WindowLogic::TimecodeSource &b);
    // The latest value of each source, as stored; any thread.
    TCValue timecodeA() const;
    TCValue timecodeB() const;
    // The data directory the window last applied, or that the working file or Python set.
    QString dataDirectory() const { return m_dataDirectory; }
    // The working file's path.
    QString currentFile() const;
    bool isClosing() const { return m_closing; }

    // The panels and services, for the wiring that other parts add and for tests.
    Ui::MainWindow *form() const { return m_ui; }
    TakeTable *takeTable() const;
    ShotList *shotList() const;
    ScriptWidget *console() const;
    Plugins *plugins() const { return m_plugins; }
    // The working file and its log; the window's working-file members delegate to it.
    WorkingFile *workingFile() const { return m_workingFile; }
    LogFile *logFile() const { return m_log; }
    Publisher *publisher() const { return m_publisher; }
    VeskCapture *cloudClient() const { return m_cloud; }
    S3Credentials *credentials() const { return m_credentials; }
    // Null once the window has closed.
    OptionsDialog *optionsDialog() const { return m_options; }
    SecretStore *secrets() const { return m_secrets; }
    // The remote control (HTTP API, event stream, stage page, OSC surface).
    RemoteControl *remoteControl() const { return m_remote; }
    // Null once the window has closed.
    AudioRecorder *audioRecorder() const { return m_recorder; }
    QThread *audioThread() const { return m_audioThread; }
    QTimer *clockTimer() const { return m_clockTimer; }
    QTimer *statusTimer() const { return m_statusTimer; }
    TakeTimecodeTracker *timecodeTracker() const { return m_timecodeTracker; }

    void setQuestion(Question question) { m_question = std::move(question); }
    void setTextInput(TextInput input) { m_textInput = std::move(input); }
    void setDialogRunner(DialogRunner runner) { m_dialogRunner = std::move(runner); }

public Q_SLOTS:
    // Window wiring and transport (Parts of this file and transport.cpp).
    void addDevicePressed();
    void showOptionsDialog();
    void delayedStart();
    void deviceInfoEvent(QTableWidgetItem *item);
    void deviceStateEvent(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles);
    void onAbout();
    void doDescription();
    void doNotes();
    void doRecord();
    void doPlay(QString take);
    void doStop();
    void doPause(bool on);
    void doMove(int step);
    void doGotoStart();
    void doGotoEnd();
    void doRecordingOk();
    void doSubjectState(QString name, bool on);
    // The subjects list was rebuilt with `names`, all ticked: the package hears of every entry
    // whose state changed for it, as if the operator had ticked or cleared it.
    void subjectsListed(const QStringList &names);
    void setTimecodeEnabledA(bool on);
    void setTimecodeEnabledB(bool on);
    void configChanged();
    void updateStatus();
    // Puts text at the front of the status line for kStatusNoticeMs.
    void showNotice(const QString &text);
    void startAudioRecording(QString folder, QString name);
    void stopAudioRecording();
    void clockTimeEvent();
    void onTimecodeASourceChanged(int kind, int channel);
    void onTimecodeBSourceChanged(int kind, int channel);
    void frameRateAChanged(int rate);
    void frameRateBChanged(int rate);
    // Takes the rate off `timecode` (m_timecodeA or m_timecodeB), under m_timecodeLock.
    void forgetTimecodeRate(TCValue &timecode);
    void onAudioRecordingStarted();
    void onAudioRecordingFailed(QString message);
    void onAudioErrorMessage(QString message);
    void onPluginTimecode(const TCValue &timecode);
    void onTimecodeA(const TCValue &timecode);
    void onTimecodeB(const TCValue &timecode);
    void pushTimecodeA();
    void pushTimecodeB();
    void lightbulbToggled(bool on);
    void setDevices(QList<Device> devices);
    void updateDevice(Device device);
    // The package's device record of a take (see devicerecord.h).
    void setTakeDeviceRecord(QString take, int id, QString record, bool final);
    void pushTakeInfo();

    // Panel toggles and presets (paneltoggles.cpp).
    void initToggles();
    void toggleLogo(bool on);
    void toggleShotList(bool on);
    void toggleTakes(bool on);
    void toggleSubjects(bool on);
    void toggleMarks(bool on);
    void toggleAudio(bool on);
    void toggleAudioPlayer(bool on);
    void toggleDevices(bool on);
    void toggleScriptEditor(bool on);
    void toggleSlate(bool on);
    void togglePlayTimeButtons(bool on);
    void toggleTakeSelectButtons(bool on);
    void toggleMarkButtons(bool on);
    void newPreset();
    void doApplyPreset();
    void doRemovePreset();
    void updateSlateVisibility(bool on);

    // The working file's actions and Python's requests (carried out by workingFile()).
    void setDataDirectory(QString directory);
    void clearTakes();
    void onFileChanged(QString path);
    void onNew();
    void onNewShoot();
    void onLoad();
    void onReload();
    void onMerge();
    void onSave();
    void onSaveAs();
    void onExport();
    void saveTemp();
    void loadFileApi(QString path);
    void saveFileApi(QString path);
    void saveApi();

    // Publishing, data and documentation (carried out by publisher()).
    void onBrowseData();
    void onDocumentation();
    void publishToShotgrid();
    void publishToFTrack();
    void collectFiles();
    void copySelects();
    void publishToVesk();
    void doLaunchApiDocs();
    void doWrapShoot();
    // The wrap check: asks the package, which answers through wrapCheckResult.
    void doWrapCheck();
    void wrapCheckResult(QString result);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // One checkable action of the Window menu, the key that remembers it (with its default),
    // its toggle slot and the preset field that holds it.
    struct Toggle
    {
        QAction *action;
        const SettingsKeys::Key<bool> *key;
        void (MainWindow::*slot)(bool);
        bool Preset::*field;
    };
    QList<Toggle> toggles() const;
    // Shows or hides the toggle's panel; stores nothing.
    void showPanel(const Toggle &toggle, bool on);
    // A toggle slot: shows or hides the panel and stores the value.
    void toggleChanged(QAction *action, bool on);
    void removePresets(const QStringList &names);

    void registerMetaTypes();
    void restoreLayout();
    void showLogo();
    void startPython();
    void connectPython();
    void startAudio();
    void connectAudio();
    void startCloud();
    void startOptionsDialog();
    void startWorkingFile();
    void startPublisher();
    // Wrap Shoot and the exports beyond CSV, for the menu and for Python.
    void startDeliverables();
    // The remote control, started by configChanged() when the settings enable it.
    void startRemote();
    // The deliverables' header (cloud company, project and shoot, today) and the rate of takes
    // that carry none: timecode A's now, else the one most takes were recorded at.
    ExportOptions exportOptions() const;
    // The header alone: company, project, shoot (the working file's name without a cloud
    // shoot) and today.
    ExportOptions exportHeader() const;
    // The iXML texts of the take being recorded (or about to be): project, shot, take number,
    // shoot, notes and select.
    IxmlMetadata takeIxml() const;
    // The delayed start's part for openAtStart().
    void openStartFile();
    // The "VeskCapture" object of the working file, from the credentials record and the cloud
    // client, and back to them.
    ShootIdentity shootIdentity() const;
    void applyShootIdentity(const ShootIdentity &identity);
    void pushSlateSettings();
    void applyLook();
    void connectWindow();
    void loadNativePlugins();
    // Quits the audio thread and waits for it, the recorder (and a take file) released first.
    void stopAudio();
    // Waits (bounded) until the keyring has stored what was changed.
    void settleSecrets();
    // Runs the Python queued so far, in order, before the host can be finalised.
    void flushPython();
    // Runs (and echoes in the console) the lines runPython() queued, oldest first.
    void runPendingPython();
    void storeDockVisibility(QAction *action, QLatin1String key, bool visible);
    void onSlateClosed();
    // Publishes the selection to the API object; one selected take also goes out as a command.
    void onTakeSelectionChanged(const QStringList &takes);
    // Ends the timecode tracker's take and notes a lost or jumping source in the take's info.
    void noteTimecodeOfTake();
    void onShotChosen(const QString &shot, const QString &description,
                      const QList<std::pair<QString, QString>> &fields);
    void setTimecodeShown(QWidget *display, bool shown);
    // The settings configChanged() applies, and applying them.
    WindowLogic::WindowConfig readConfig() const;
    // The dialog's publishing settings and data directory.
    PublishSettings publishSettings() const;
    void applyConfig(const WindowLogic::WindowConfig &config);
    // Python's settings map (currentConfig) from the dialog as it is now.
    void refreshApiSettings();

    QMessageBox::StandardButton ask(const QString &title, const QString &text,
                                    QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton defaultButton);
    int runDialog(QDialog &dialog);

    Ui::MainWindow *m_ui = nullptr;
    QSettings *m_settings;
    VeskPythonModule *m_python;
    VeskPython *m_api;

    AboutDialog *m_about = nullptr;
    QTimer *m_statusTimer = nullptr;
    QString m_statusNotice;
    QPointer<WrapCheckDialog> m_wrapCheckDialog;
    FreeSpace m_freeSpace;
    // What the checks at Record found, for the take's info.
    QStringList m_prerollProblems;
    QElapsedTimer m_statusNoticeAge;
    QTimer *m_clockTimer = nullptr;
    LogFile *m_log = nullptr;
    WorkingFile *m_workingFile = nullptr;
    Publisher *m_publisher = nullptr;
    Deliverables *m_deliverables = nullptr;
    HealthHistory m_healthHistory; // timecode A's states over the day, for the shoot report
    RemoteControl *m_remote = nullptr;
    Plugins *m_plugins = nullptr;
    VeskCapture *m_cloud = nullptr;
    // Made without a parent and lent to the cloud client; deleted by the window.
    S3Credentials *m_credentials = nullptr;
    AudioRecorder *m_recorder = nullptr;
    QThread *m_audioThread = nullptr;
    // Deleted on close before the recorder it drives (or by the destructor); null after.
    OptionsDialog *m_options = nullptr;
    // The password and the publishing keys, in the keyring; shared with the dialog.
    SecretStore *m_secrets = nullptr;
    QMenu *m_recentMenu = nullptr;

    // The latest timecode of each source; written by native devices' threads too.
    mutable std::mutex m_timecodeLock;
    TCValue m_timecodeA;
    TCValue m_timecodeB;
    // Kinds are read by pluginTimecode on any thread.
    std::atomic<int> m_timecodeKindA{WindowLogic::TimecodeOff};
    std::atomic<int> m_timecodeKindB{WindowLogic::TimecodeOff};
    int m_timecodeChannelA = -1;
    int m_timecodeChannelB = -1;

    TCValue m_recordStartTimecode;
    QDateTime m_recordStartTime;
    // The running record time counts on the monotonic clock: a change of the wall clock
    // during a take must not change it.
    QElapsedTimer m_recordElapsed;
    // The subjects and props the package was told are ticked, in the order it was told.
    QStringList m_tickedSubjects;

    QString m_dataDirectory;
    // The working file given on the command line, and why it cannot be opened.
    QString m_startFile;
    QString m_startFileProblem;
    bool m_closing = false;
    // Python lines asked for and not run yet, and whether their run is queued.
    QStringList m_pendingPython;
    bool m_pythonRunQueued = false;
    // Runs the package's stop hook 500 ms after a stop.
    QTimer *m_stopHookTimer = nullptr;
    // Health of decoded timecode A and B, and its notes for the take being recorded.
    TakeTimecodeTracker *m_timecodeTracker = nullptr;

    QList<Preset *> m_presets;
    QList<QAction *> m_presetActions;

    Question m_question;
    TextInput m_textInput;
    DialogRunner m_dialogRunner;
};
