#pragma once

#include "exportoptions.h"
#include "fileoptions.h"
#include "importmode.h"
#include "shootidentity.h"
#include "take.h"
#include "workingfilewriter.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileSystemWatcher>
#include <QJsonObject>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>

#include <functional>
#include <mutex>
#include <optional>

class LogFile;
class QMenu;
class QModelIndex;
class QSettings;
class QWidget;
class ShotList;
class TakeTable;
class VeskPython;

// The working file: the one JSON document that holds a shoot's whole state (takes, shots,
// device data, cloud shoot identity, metadata), saved after every change.
//
// Holds the working-file path, the recent list, the saved, loading and saving flags and the
// watch for outside changes, and carries out every action on the file: Load, Merge, Reload,
// Save, Save As, Export, New, the steps of New Shoot after its dialog, and the requests from
// Python. The main window owns one and delegates its working-file members to it.
//
// Saving. saveJSON() writes at once and returns the result; saveTemp() (the automatic save)
// takes a snapshot on the main thread (well under a millisecond: the take list is shared, not
// copied) and hands it to a worker thread, which serialises only the takes that changed and
// writes the file atomically. Text typed into a take's description or notes is saved at most
// kTextEditDelayMs later; everything else is saved at once. At most one save runs at a time;
// changes made meanwhile are saved right after it. flush() writes whatever is pending and waits.
// It listens to the take model and the shot list itself (typing gathered, rows at once), so
// their change signals need no other connection to saveTemp(). Every save, automatic or not,
// first runs the package's device-data hook synchronously (setRunPythonNow).
// Every write goes to a temporary file that replaces the working file only when complete, so
// the previous version survives a crash, a full disk or a power cut.
//
// Reading. A document that cannot be read or parsed changes nothing (whatever the modes), and
// a section the document lacks is left as it is: a half-written file never empties the log.
// Large files are parsed on the worker thread while the window keeps painting.
//
// What is not its own reaches it through setters: the take table and shot list (constructor),
// the API object, the log file, the Recent menu, the synchronous Python runner, the cloud
// shoot identity hooks, and the dialogs (each a callable that tests answer). Queued Python
// goes out through runPython(), console lines through consoleMessage().
//
// Main thread only, except where a member says otherwise.
class WorkingFile : public QObject
{
    Q_OBJECT

public:
    using MessageBoxFn = std::function<void(QMessageBox::Icon icon, const QString &title, const QString &text)>;
    // Runs Python source at once, on the calling (main) thread; returns after it ran.
    using RunNowFn = std::function<void(const QString &source)>;
    using ObtainShootFn = std::function<ShootIdentity()>;
    using ApplyShootFn = std::function<void(const ShootIdentity &identity)>;
    // Shows (true, label) or hides (false) an indication that a long read is running.
    using ProgressFn = std::function<void(bool visible, const QString &label)>;
    // Writes the take log as a format other than CSV to a path (the window's deliverables).
    using ExportFn = std::function<void(ExportFormat format, const QString &path)>;

    // Which file Load was given, decided by the chosen filter and the suffix.
    enum class LoadKind { WorkingFile, ShotSheet, Unknown };

    static constexpr int kRecentMax = 7;
    // The watcher's notice of the program's own write is ignored for this long after it.
    static constexpr int kOwnWriteQuietMs = 100;
    // Text typed into a take is on disk at most this much later.
    static constexpr int kTextEditDelayMs = 1000;
    // A long read shows its progress indication after this long.
    static constexpr int kProgressDelayMs = 500;
    // Reading at least this many takes shows the progress indication before the take panel
    // builds their rows (about a millisecond each).
    static constexpr int kProgressTakes = 1000;
    // Files at least this large are parsed on the worker thread.
    static constexpr qint64 kBackgroundReadBytes = 4 * 1024 * 1024;
    // An outside change is read after the writer has been quiet this long ...
    static constexpr int kOutsideChangeSettleMs = 100;
    // ... and, while it does not parse (still being written), tried again this often.
    static constexpr int kOutsideChangeRetries = 10;
    static constexpr int kOutsideChangeRetryMs = 200;

    // `settings`, `table` and `shots` are not owned and must outlive the object; `window`
    // parents the dialogs and message boxes.
    WorkingFile(QSettings *settings, TakeTable *table, ShotList *shots, QWidget *window,
                QObject *parent = nullptr);
    // Writes what is still pending and waits for the worker.
    ~WorkingFile() override;

    // ---- Wiring -----------------------------------------------------------------------------
    // The API object: metadata, device data, current file and data directory values.
    void setApi(VeskPython *api);
    // The log beside the working file (not owned).
    void setLogFile(LogFile *log);
    // The "Recent" submenu that updateRecent() fills (not owned).
    void setRecentMenu(QMenu *menu);
    // How the device-data hook runs synchronously inside a save (the host's RunCommand).
    void setRunPythonNow(RunNowFn run);
    // Where the "VeskCapture" object comes from when saving and goes to after reading.
    void setShootHooks(ObtainShootFn obtain, ApplyShootFn apply);
    void setFileDialog(FileDialogFn dialog);
    void setMessageBox(MessageBoxFn box);
    void setProgress(ProgressFn progress);
    // Where File > Export sends the formats other than CSV; unset, it offers CSV alone.
    void setExporter(ExportFn exporter);
    // Tuning for tests and benchmarks.
    void setTextEditDelayMs(int ms);
    void setBackgroundReadBytes(qint64 bytes);
    void setProgressDelayMs(int ms);
    void setProgressTakes(int takes);

    // ---- State ------------------------------------------------------------------------------
    QString path() const { return m_path; }
    // Oldest first, at most kRecentMax.
    QStringList recentFiles() const { return m_recent; }
    bool isSaved() const { return m_saved; }
    bool isLoading() const { return m_loading; }
    // True from the start of a save until kOwnWriteQuietMs after it finished.
    bool isSaving() const;
    // A change waits to be saved, or a save is running.
    bool hasPendingSave() const;
    QString dataDirectory() const { return m_dataDirectory; }
    bool watchSaveFile() const { return m_watchEnabled; }
    // "VeskCapture 1.55", then " - " and the path when a working file is set, then
    // " ** unsaved changes **" when the last save failed.
    QString windowTitle() const;
    // The paths the watcher watches now.
    QStringList watchedFiles() const { return m_watcher.files(); }
    // "temp.json" in the user's application-data folder, or in the folder setTempDirectory()
    // named.
    static QString tempFilePath();
    // Keeps the temporary working file in `directory` from now on (empty: the application-data
    // folder again). Start-up names the settings directory given on the command line, so two
    // stages on one computer never write the same temporary file. Main thread, before a window
    // exists.
    static void setTempDirectory(const QString &directory);
    static LoadKind loadKind(const QString &path, const QString &selectedFilter);

    // ---- The document -----------------------------------------------------------------------
    // Writes the whole state to `path` now. Success sets the saved flag and writes
    // "Saved to: <path>" to the console; failure clears the saved flag and leaves the file as
    // it was. Shows no message.
    bool saveJSON(const QString &path);
    // Reads a working file into the current state, section by section. Returns false, and
    // changes nothing, when the file cannot be opened or is not a JSON object.
    bool readJSON(const QString &path, ImportMode devices, ImportMode shots, ImportMode takes);
    // Why the last readJSON() failed.
    QString lastReadError() const { return m_lastReadError; }
    // readJSON() with the "Error" box on failure; on success remembers the folder and, with
    // setCurrent, makes the file the working file.
    bool loadFile(const QString &path, ImportMode devices, ImportMode shots, ImportMode takes, bool setCurrent);
    // Opens the Merge dialog for `path` (window-modal, not blocking) and loads what it says when
    // it is accepted. Returns the dialog, which deletes itself when closed.
    FileOptions *loadFileWithDialog(const QString &path);
    void setSaveFile(const QString &path);
    void setSaveFileAndDirectory(const QString &path);
    // Makes "temp.json" the working file, written with the current (usually emptied) state. A
    // temp.json that holds takes is first moved beside it under a dated name (in the Recent
    // list, announced on the console and by notice()); when that fails it is not written over
    // and no working file is set.
    void makeTempSaveFile();
    // Where keepTempFileTakes() moves a temp.json that holds takes: "temp-<date>_<time>.json"
    // beside it, with "-2", "-3" ... while that name is taken.
    static QString keptTempFilePath(const QDateTime &when);
    void updateRecent();
    void updateFileWatcher();
    // Binds the log to the working file (closes it when there is none).
    void openLog();
    // New Shoot after its dialog was accepted: clears the takes and makes
    // <directory>/<name>/<name>.veskcap the working file, written at once. Returns whether it
    // was written. On a failure (shown in the "Error" box) the shoot's log and empty folder are
    // removed and the previous working file is read again and current (else the temporary
    // file): nothing of the shoot is left and nothing is saved to a file that cannot be.
    bool newShoot(const QString &shootNameFixed, const QString &directory);
    // Writes whatever change is still pending and waits until it is on disk.
    void flush();
    // Shows a message box about the file (through setMessageBox's callable).
    void message(QMessageBox::Icon icon, const QString &title, const QString &text);

public Q_SLOTS:
    // The automatic save: records, stops, devices, settings, structure. Starts at once (or
    // right after the save that is running).
    void saveTemp();
    // The automatic save for text being typed: on disk within kTextEditDelayMs.
    void saveTempSoon();
    void onNew();
    void onLoad();
    void onReload();
    void onMerge();
    void onSave();
    void onSaveAs();
    void onExport();
    void clearTakes();
    void onFileChanged(const QString &path);
    void setDataDirectory(const QString &directory);
    void setWatchSaveFile(bool watch);
    void loadFileApi(const QString &path);
    void saveFileApi(const QString &path);
    void saveApi();

Q_SIGNALS:
    // A line for the script console.
    void consoleMessage(QString text);
    // Python source for the queued runner (the window's runPython).
    void runPython(QString source);
    // Something the operator should see on the status line for a while.
    void notice(QString text);
    // The path, the saved flag or the recent list changed: the window sets its title.
    void titleChanged();
    // setDataDirectory() was called: the settings dialog shows and stores the folder.
    void dataDirectoryChanged(QString directory);
    // setSaveFileAndDirectory(): the cloud client's shoot becomes the file's base name.
    void shootNameChanged(QString baseName);

private:
    struct SaveJob
    {
        quint64 serial = 0;
        QString path;
        WorkingFileSnapshot snapshot;
    };
    struct FinishedSave
    {
        quint64 serial = 0;
        QString path;
        WorkingFileWriter::Result result;
    };
    enum class ReadOutcome { Ok, Unreadable, NotAnObject };

    void connectTakeLog();
    void addRecent(const QString &path);
    // Moves a temp.json holding takes (or not readable as an empty log) aside; false when it
    // holds them and could not be moved.
    bool keepTempFileTakes();
    void onTakeDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight);
    void console(const QString &text);
    // Whether the panels given at construction still exist: a save without them would write
    // an empty log.
    bool panelsAlive() const;
    QString askFile(FileQuestion::Kind kind, const QString &caption, const QString &directory,
                    const QString &filter, QString *selectedFilter = nullptr);
    bool isRecording() const;

    WorkingFileSnapshot snapshot();
    void startSave();
    // Takes the result of the finished save (if not taken yet) and acts on it.
    void collectFinishedSave();
    // The worker's notice: the result, then the save that waited for it.
    void onSaveFinished();
    // Waits for a running save and acts on its result.
    void finishRunningSave();
    void beginSaving();
    void endSaving(const QString &path, const WorkingFileWriter::Result &result);
    void onQuietOver();

    // Parses the file and builds its takes into `takes` (a large file on the worker thread). The
    // document's take objects may hold only their device records' numbers (WorkingFileJson::
    // Split): the takes are read from `takes`, never from the document.
    ReadOutcome readDocument(const QString &path, QJsonObject &document, std::optional<QList<Take>> &takes);
    // One console line, soon after, when takes of the document hold a device record that
    // cannot be read (read on m_recordScanPool).
    void reportDamagedDeviceRecords(const QString &path, const QList<Take> &takes);
    // `builtTakes`: the document's takes when readDocument() built them.
    void applyDocument(const QString &path, const QJsonObject &document, ImportMode devices,
                       ImportMode shots, ImportMode takes, std::optional<QList<Take>> builtTakes);
    void showProgress(const QString &label);
    void hideProgress();
    bool readInto(const QString &path, ImportMode devices, ImportMode shots, ImportMode takes,
                  bool flushFirst);
    void readOutsideChange();

    QSettings *m_settings = nullptr;
    QPointer<TakeTable> m_table;
    QPointer<ShotList> m_shots;
    bool m_hasTable = false;
    bool m_hasShots = false;
    QWidget *m_window = nullptr;
    ExportFn m_exporter;
    QPointer<VeskPython> m_api;
    QPointer<LogFile> m_log;
    QPointer<QMenu> m_recentMenu;
    RunNowFn m_runNow;
    ObtainShootFn m_obtainShoot;
    ApplyShootFn m_applyShoot;
    FileDialogFn m_fileDialog;
    MessageBoxFn m_messageBox;
    ProgressFn m_progress;
    int m_textEditDelayMs = kTextEditDelayMs;
    qint64 m_backgroundReadBytes = kBackgroundReadBytes;
    int m_progressDelayMs = kProgressDelayMs;
    int m_progressTakes = kProgressTakes;
    bool m_progressShown = false;

    QString m_path;
    QStringList m_recent;
    QString m_dataDirectory;
    QString m_lastReadError;
    // The "VeskCapture" object last read, written when no obtain hook is set.
    ShootIdentity m_shootIdentity;
    bool m_saved = true;
    bool m_loading = false;
    bool m_reading = false;        // a read is in progress (guards against a nested one)
    bool m_watchEnabled = false;

    QFileSystemWatcher m_watcher;
    QTimer m_outsideChangeTimer;   // settles a burst of outside-change notices
    int m_outsideChangeAttempts = 0;

    // The save machinery.
    WorkingFileWriter m_writer;
    QThreadPool m_pool;            // one thread: the saves, and large reads
    // Reads the device records of a file just read, for the damaged ones (see applyDocument).
    QThreadPool m_recordScanPool;
    QTimer m_textEditTimer;        // a text edit waits to be saved
    QTimer m_quietTimer;           // kOwnWriteQuietMs after the last save
    // The working file as the program's last save left it. A different file at the end of the
    // quiet time was written by someone else meanwhile, whose notice was dropped.
    QString m_ownWritePath;
    FileStamp m_ownWrite;
    bool m_pendingSave = false;    // a change came in while a save was running
    bool m_saveRunning = false;
    quint64 m_nextSerial = 1;
    std::mutex m_finishedMutex;
    std::optional<FinishedSave> m_finished;  // written by the worker, taken on the main thread
};
