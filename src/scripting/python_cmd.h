#pragma once

#include "device.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

class FormDialog;
class ProgressDialog;
class QAbstractItemModel;
class QWidget;
class Plugins;
class SlateWindow;
class TimecodeWidget;

// The object through which Python reads the application's state and drives it, bound into the
// interpreter as VeskApp.cmd. It is also Python's standard output and error stream.
//
// Almost every command only emits a signal, which the main window connects to the panels; such
// operations may be called from any thread (receivers on the main thread get the call queued).
// Operations that read or write the take model or create or address widgets act on the calling
// thread and are for Python code on the main thread, where every hook and console command runs.
// The values that the main window keeps current here (timecode, working file, take names ...)
// are read by plug-in threads at any moment, and some that Python sets are read by the main
// window's save: every getter and setter of those values holds one small lock, so they may be
// called from any thread.
class VeskPython : public QObject
{
    Q_OBJECT

public:
    explicit VeskPython(QObject *parent = nullptr);
    ~VeskPython() override;

    // Whether `object` is a VeskPython that has not been destroyed. Any thread.
    static bool isAlive(const VeskPython *object);

    // The values below are read and written by the getters and setters further down, which hold
    // m_valuesLock; reach them directly only where no other thread can run (a test's set-up).

    // Publishing and data settings for Python, refilled by the main window.
    QMap<QString, QString> currentConfig;
    // The native device registry; null until the main window sets it.
    Plugins *plugins = nullptr;
    // The take log; null until the main window sets it.
    QAbstractItemModel *takeModel = nullptr;
    QString audioDevice;
    // Device data as JSON text, handed over by the package on every save.
    QString deviceData;
    // Records collected by addDevice.
    QList<Device> devices;
    QString currentFile;
    QString dataDirectory;
    QObject *mainWindow = nullptr;
    QStringList takeNames;
    // Slate timecode widgets made for Python; owned by their parents, dropped when destroyed.
    QList<QPointer<TimecodeWidget>> timecodeWidgets;
    QString timecode;
    QStringList currentSelectedTakes;
    // Working-file metadata.
    QMap<QString, QString> meta;

    void write(const QString &text);
    void flush();
    void writeLog(const QString &text);

    Device newDevice();
    void clearDevices();
    void addDevice(const Device &device);
    void setDevices(const QList<Device> &devices);
    void updateDevice(const Device &device);
    void setDeviceData(const QString &data);
    QString getDeviceData() const;

    QStringList getPluginDevices() const;
    int createDevice(const QString &identifier);
    bool configureDevice(int deviceId, const QString &settings);
    QString deviceCommand(int deviceId, const QString &cmd);
    int getDeviceEnabled(int deviceId) const;
    void setDeviceEnabled(int deviceId, int state);
    bool deleteDevice(int deviceId);

    void setSubjects(const QStringList &subjects);
    void clearShotList();
    void addShot(const QStringList &fields);
    void addShot(const QString &first, const QString &second);
    void prevShot();
    void nextShot();
    void gotoShot(int shot);
    void setShot(const QString &shot);
    void record();
    void play();
    void stop();
    void prev();
    void next();
    void createMark(const QString &name);
    void setTakeNumber(int number);
    void setTag(const QString &tag);

    int getTakeCount() const;
    // The nine cells of a take row as text, or an empty map for a row out of range.
    QMap<QString, QString> getTakeData(int row) const;
    // The device record of a take row as JSON text (see devicerecord.h); empty for a take
    // without one or a row out of range.
    QString getTakeDeviceRecord(int row) const;
    // The package's device record (JSON text) of the take recorded as `take` with id `id`;
    // `final` once it will not change any more. Any thread.
    void setTakeDeviceRecord(const QString &take, int id, const QString &record, bool final);
    // The wrap check, as the menu action runs it; the answer comes through setWrapCheckResult.
    void wrapCheck();
    // The package's wrap check result (JSON text, see the package's wrapcheck module). Any thread.
    void setWrapCheckResult(const QString &result);
    // Sets the user data of every take called `take`.
    void setUserData(const QString &take, const QString &data);
    // Changes the "notes", "description" or "select" of the take in `row` the way the take
    // list's own cells and the remote control do: the main window hands its take list's edit
    // in here (setTakeEditor). Returns an empty text when done, or why nothing was changed (a
    // select the take's box does not offer, no take list). Main thread.
    QString editTake(int row, const QString &field, const QString &value);
    using TakeEditor = std::function<QString(int row, const QString &field, const QString &value)>;
    void setTakeEditor(TakeEditor editor);
    QStringList takes() const;
    void setTakes(const QStringList &names);
    QStringList selectedTakes() const;

    void setAudioSettings(int sampleRate, int sampleSize);
    void startAudioRecording(const QString &deviceName, const QString &takeName);
    void stopAudioRecording();
    QString currentAudioDevice() const;
    void setCurrentAudioDevice(const QString &device);

    QString getCurrentFile() const;
    QString getDataDirectory() const;
    void setDataDirectory(const QString &directory);
    void load(const QString &path);
    void save();
    void saveAs(const QString &path);
    // The day's deliverables (CSV, ALE, EDL, OTIO and the shoot report) into "wrap/" of the
    // shoot folder of the working file `path`. Returns at once; they are written on a worker
    // thread and the console says what was written (the package's publish.wrapshoot() calls it).
    void wrapShoot(const QString &path);
    // The take log, every take or the selected ones, as `format` ("csv", "ale", "edl", "otio",
    // "html" or "pdf") to `path`. Returns at once, like wrapShoot().
    void exportTakes(const QString &format, const QString &path, bool selectedOnly);
    // The same for the takes called `takeNames` (Copy Selects writes its selects' CSV and EDL).
    void exportTakeList(const QString &format, const QString &path, const QStringList &takeNames);

    QMap<QString, QString> getMetaValues() const;
    void setMetaValues(const QMap<QString, QString> &values);
    void setMetaValue(const QString &key, const QString &value);
    void clearMetaValues();

    QObject *getMainWindow() const;
    void showLightbulb(bool show);
    void lightbulbOn(bool on);
    // A new slate timecode widget, child of `parent` (a top-level window when null).
    QWidget *timecodeWidget(QWidget *parent, const QString &fontName, const QString &fontStyle);
    QString getTimecode() const;
    void notifySlateClosed();

    // The slate window, driven by the package's slate module. Any thread, never waiting: the
    // work is done on this object's thread (queued when called from another), where the window
    // is made on first use. Without widgets in the process (a plain Python interpreter) they do
    // nothing; slateShow says so in the console.
    //
    // slateShow: shown full screen on the screen called `screenName` when the computer has more
    // than one screen; an empty name or "None", or a single screen: an ordinary window. A name
    // that no screen has (unplugged) shows it on the main window's screen, with a console line.
    void slateShow(const QString &screenName);
    void slateHide();
    void slateSetText1(const QString &text);
    void slateSetText2(const QString &text);
    void slateSetTake(const QString &takeName);
    void slateSetFont(const QString &family, const QString &style);
    void slateSetTakeEnabled(bool enabled);
    void slateSetTimecodeEnabled(bool enabled);
    void slateSetRecording(bool recording);
    void slateSetLight(bool on);
    // What the slate shows: "exists", "visible", "fullScreen", "screen", "text1", "text2",
    // "take" (as drawn: empty while the take is not shown), "takeName", "recording", "light",
    // "takeEnabled", "timecodeEnabled", "timecode" (the readout's text), "fontFamily",
    // "fontStyle". Read from the window on this object's thread; another thread gets the
    // values as the last operation left them.
    QVariantMap slateState() const;
    // The slate window, or null before the first slate operation. This object's thread.
    SlateWindow *slateWindow() const;

    // Shows a form built from `description` (JSON, see FormDialog) as a dialog of the main
    // window and returns at once; formFinished hands the values back when the operator closes
    // it. A form whose id is already open is raised instead of opened twice. False, with the
    // reason written to the console, when the description is not valid or the process has no
    // widgets (a plain Python interpreter). Any thread: the dialog is made on the object's.
    bool showForm(const QString &formId, const QString &description);
    // A progress dialog for work that Python runs on a thread of its own: shown (or raised, when
    // `progressId` is open already) by showProgress, moved by setProgress (`fraction` 0 to 1, below
    // 0 busy; `text` under the bar), ended by finishProgress (`text` says how it ended; the
    // button becomes Close). Cancel emits progressCancelled(progressId) once. Any thread, never
    // waiting: the dialog lives on this object's thread. showProgress is false, with a console
    // line, where the process has no widgets; the other calls then do nothing.
    bool showProgress(const QString &progressId, const QString &title);
    void setProgress(const QString &progressId, double fraction, const QString &text);
    void finishProgress(const QString &progressId, const QString &text);
    // The health of decoded timecode "A" or "B" as the main window last reported it: "source",
    // "state", "rate", "dropFrame", "levelDbfs", "decodeFloorDbfs", "gainDb", "snrDb",
    // "refusedLastMinute", "refusedTotal", "offsetToOtherFrames", "offsetToClockFrames" (None
    // while unknown), "parityIgnored", "timecode". Empty for another name or before the first report.
    QVariantMap getTimecodeHealth(const QString &source) const;
    // Its state alone: "off", "no signal", "not locked", "locked" or "lost"; empty as above.
    QString getTimecodeState(const QString &source) const;

    // The publishing and data settings (Python's currentConfig attribute).
    QMap<QString, QString> configValues() const;

    // Main-window setters, not offered to Python.
    void setCurrentConfigValue(const QMap<QString, QString> &config);
    // The health of timecode `source` ("A" or "B"); emits timecodeHealthChanged() when its state
    // differs from the one reported before.
    void setTimecodeHealthValue(const QString &source, const QVariantMap &values);
    void setMainWindowValue(const QObject *window);
    void setCurrentFileValue(const QString &path);
    void setDataDirectoryValue(const QString &directory);

Q_SIGNALS:
    void doWrite(QString text);
    void doDeviceTypes(QStringList types);
    void doSetDevices(QList<Device> devices);
    void doUpdateDevice(Device device);
    void doSetSubjects(QStringList subjects);
    void doClearShotList();
    void doAddShot(QStringList fields);
    void changeAudioSettings(int sampleRate, int sampleSize);
    void doStartAudioRecording(QString deviceName, QString takeName);
    void doStopAudioRecording();
    void doChangeDataDirectory(QString directory);
    void doLoadFile(QString path);
    void doSave();
    void doSaveFile(QString path);
    void doShowLightbulb(bool show);
    void doLightbulbOn(bool on);
    void doWriteLog(QString text);
    void doSetTakeDeviceRecord(QString take, int id, QString record, bool final);
    void doWrapCheck();
    void doWrapCheckResult(QString result);
    void devicesChanged();
    void doRecord();
    void doPlay();
    void doStop();
    void doCreateMark(QString name);
    void doPrev();
    void doNext();
    void doPrevShot();
    void doNextShot();
    void doGotoShot(int shot);
    void doSetShot(QString shot);
    void doSetTakeNumber(int number);
    void doSetTag(QString tag);
    void doSlateClosed();
    // A form of showForm was closed: with OK (accepted, the values as a JSON object) or not
    // (values "{}").
    void formFinished(QString formId, bool accepted, QString values);
    // The state of timecode "A" or "B" changed (see getTimecodeState()).
    void timecodeHealthChanged(QString source, QString state);
    // wrapShoot() and exportTakes(): the window writes the deliverables.
    void doWrapShoot(QString path);
    void doExportTakes(QString format, QString path, bool selectedOnly);
    // The operator asked to stop the work of a showProgress dialog.
    void progressCancelled(QString progressId);
    // exportTakeList(): the window writes one format for the named takes.
    void doExportTakeList(QString format, QString path, QStringList takeNames);

private:
    // `function`'s result, computed under m_valuesLock.
    template<typename Function>
    auto locked(Function function) const
    {
        const QMutexLocker lock(&m_valuesLock);
        return function();
    }

    mutable QMutex m_valuesLock;
    QMap<QString, QVariantMap> m_timecodeHealth;
    // slateState() as the last slate operation left it, for other threads.
    QVariantMap m_slateState;

public Q_SLOTS:
    void setCurrentTakes(QStringList takes);
    void setTimecode(QString text);
    void setRecording(bool recording);

private:
    void openForm(const QString &formId, const QString &description);
    // Runs `operation` on the slate window, made when needed, on this object's thread.
    template<typename Operation>
    void onSlate(Operation operation);
    SlateWindow *ensureSlate();
    QVariantMap readSlateState() const;
    void showSlate(SlateWindow *slate, const QString &screenName);

    QPointer<SlateWindow> m_slate;
    TakeEditor m_takeEditor;

    // Forms of showForm that are open, by id.
    QHash<QString, QPointer<FormDialog>> m_forms;

    // Runs `operation` on this object's thread: at once when called there, queued otherwise.
    template<typename Operation>
    void onOwnThread(Operation operation);
    void openProgress(const QString &progressId, const QString &title);
    // Progress dialogs of showProgress, by id, until closed; held as objects (a dialog being
    // destroyed is no longer one), read through progressDialog().
    QHash<QString, QPointer<QObject>> m_progress;
    ProgressDialog *progressDialog(const QString &progressId) const;
};
