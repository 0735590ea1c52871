#include "workingfile.h"

#include "logfile.h"
#include "devicerecord.h"
#include "python_cmd.h"
#include "pythonhooks.h"
#include "settingskeys.h"
#include "shotlist.h"
#include "shotlisttable.h"
#include "startup.h"
#include "workingfilejson.h"
#include "takeexport.h"
#include "takelogkeys.h"
#include "taketable.h"
#include "taketableform.h"
#include "taketreemodel.h"
#include "workingfilekeys.h"

#include <QAction>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMenu>
#include <QProgressDialog>
#include <QSettings>
#include <QStandardPaths>
#include <QtDebug>

#include <memory>

namespace {

const QString &loadFilter()
{
    static const QString filter(
        QStringLiteral("All (*.veskcap *.xlsx *.xls);;VeskCapture (*.veskcap *.json);;Shots (*.xlsx)"));
    return filter;
}

const QString &mergeFilter()
{
    static const QString filter(QStringLiteral("VeskCapture (*.veskcap *.json);;"));
    return filter;
}

bool containsIgnoringCase(const QStringList &list, const QString &text)
{
    return list.contains(text, Qt::CaseInsensitive);
}

} // namespace

WorkingFile::WorkingFile(QSettings *settings, TakeTable *table, ShotList *shots, QWidget *window,
                         QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_table(table)
    , m_shots(shots)
    , m_hasTable(table != nullptr)
    , m_hasShots(shots != nullptr)
    , m_window(window)
{
    m_fileDialog = [this](const FileQuestion &question, QString *selectedFilter) {
        return askFileName(m_window, question, selectedFilter);
    };
    m_messageBox = [this](QMessageBox::Icon icon, const QString &title, const QString &text) {
        if (icon == QMessageBox::Information)
            QMessageBox::information(m_window, title, text);
        else
            QMessageBox::warning(m_window, title, text);
    };
    m_progress = [this, dialog = QPointer<QProgressDialog>()](bool visible, const QString &label) mutable {
        if (!visible) {
            if (dialog)
                dialog->hide();
            return;
        }
        if (!dialog) {
            dialog = new QProgressDialog(m_window);
            dialog->setWindowTitle(tr("Load"));
            dialog->setCancelButton(nullptr);
            dialog->setRange(0, 0);
            dialog->setMinimumDuration(0);
            dialog->setWindowModality(Qt::WindowModal);
        }
        dialog->setLabelText(label);
        dialog->show();
    };

    if (m_settings)
        m_recent = SettingsKeys::read(*m_settings, SettingsKeys::Recent);

    m_pool.setMaxThreadCount(1);
    m_recordScanPool.setMaxThreadCount(1);
    // The worker stays for the whole session: starting a thread per save costs nothing much,
    // but a save that has to wait for one is a save that is later on disk.
    m_pool.setExpiryTimeout(-1);

    m_textEditTimer.setSingleShot(true);
    connect(&m_textEditTimer, &QTimer::timeout, this, &WorkingFile::saveTemp);
    m_quietTimer.setSingleShot(true);
    m_quietTimer.setInterval(kOwnWriteQuietMs);
    connect(&m_quietTimer, &QTimer::timeout, this, &WorkingFile::onQuietOver);
    m_outsideChangeTimer.setSingleShot(true);
    connect(&m_outsideChangeTimer, &QTimer::timeout, this, &WorkingFile::readOutsideChange);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &WorkingFile::onFileChanged);

    connectTakeLog();
}

WorkingFile::~WorkingFile()
{
    // The window flushes in its close handler; this is the last chance for a change made after.
    if (panelsAlive())
        flush();
    m_pool.waitForDone();
    m_recordScanPool.waitForDone();
}

// ---- Wiring -----------------------------------------------------------------------------------

void WorkingFile::setApi(VeskPython *api)
{
    m_api = api;
}

void WorkingFile::setLogFile(LogFile *log)
{
    m_log = log;
}

void WorkingFile::setRecentMenu(QMenu *menu)
{
    m_recentMenu = menu;
}

void WorkingFile::setRunPythonNow(RunNowFn run)
{
    m_runNow = std::move(run);
}

void WorkingFile::setShootHooks(ObtainShootFn obtain, ApplyShootFn apply)
{
    m_obtainShoot = std::move(obtain);
    m_applyShoot = std::move(apply);
}

void WorkingFile::setFileDialog(FileDialogFn dialog)
{
    m_fileDialog = std::move(dialog);
}

void WorkingFile::setMessageBox(MessageBoxFn box)
{
    m_messageBox = std::move(box);
}

void WorkingFile::setProgress(ProgressFn progress)
{
    m_progress = std::move(progress);
}

void WorkingFile::setTextEditDelayMs(int ms)
{
    m_textEditDelayMs = ms;
}

void WorkingFile::setBackgroundReadBytes(qint64 bytes)
{
    m_backgroundReadBytes = bytes;
}

void WorkingFile::setProgressDelayMs(int ms)
{
    m_progressDelayMs = ms;
}

void WorkingFile::setProgressTakes(int takes)
{
    m_progressTakes = takes;
}

void WorkingFile::connectTakeLog()
{
    // Typing in a take's description or notes changes the take on every keystroke: those
    // edits are gathered for up to a second. A record, a stop, a select rating, an edited take
    // or a row added or removed is saved at once.
    if (m_table) {
        TakeTreeModel *model = m_table->takeModel();
        connect(model, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
                    onTakeDataChanged(topLeft, bottomRight);
                });
        connect(model, &QAbstractItemModel::rowsInserted, this, &WorkingFile::saveTemp);
        connect(model, &QAbstractItemModel::rowsRemoved, this, &WorkingFile::saveTemp);
        connect(model, &QAbstractItemModel::rowsMoved, this, &WorkingFile::saveTemp);
        connect(model, &QAbstractItemModel::modelReset, this, &WorkingFile::saveTemp);
    }
    if (m_shots) {
        // Cells are typed into; rows come and go as a whole.
        connect(m_shots, &ShotList::changed, this, &WorkingFile::saveTempSoon);
        QAbstractItemModel *model = m_shots->table()->model();
        connect(model, &QAbstractItemModel::dataChanged, this, &WorkingFile::saveTempSoon);
        connect(model, &QAbstractItemModel::rowsInserted, this, &WorkingFile::saveTemp);
        connect(model, &QAbstractItemModel::rowsRemoved, this, &WorkingFile::saveTemp);
    }
}

void WorkingFile::onTakeDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight)
{
    const bool textOnly = topLeft.row() == bottomRight.row()
        && topLeft.column() >= Take::ColumnDescription && bottomRight.column() <= Take::ColumnNotes;
    if (textOnly)
        saveTempSoon();
    else
        saveTemp();
}

void WorkingFile::console(const QString &text)
{
    Q_EMIT consoleMessage(text);
}

bool WorkingFile::panelsAlive() const
{
    return (!m_hasTable || m_table) && (!m_hasShots || m_shots);
}

void WorkingFile::message(QMessageBox::Icon icon, const QString &title, const QString &text)
{
    if (m_messageBox)
        m_messageBox(icon, title, text);
}

QString WorkingFile::askFile(FileQuestion::Kind kind, const QString &caption, const QString &directory,
                             const QString &filter, QString *selectedFilter)
{
    if (!m_fileDialog)
        return QString();
    return m_fileDialog({kind, caption, directory, filter}, selectedFilter);
}

bool WorkingFile::isRecording() const
{
    return m_table && m_table->isRecording();
}

// ---- State ------------------------------------------------------------------------------------

bool WorkingFile::isSaving() const
{
    return m_saveRunning || m_quietTimer.isActive();
}

bool WorkingFile::hasPendingSave() const
{
    return m_saveRunning || m_pendingSave || m_textEditTimer.isActive();
}

QString WorkingFile::windowTitle() const
{
    QString title = QStringLiteral("VeskCapture %0").arg(QLatin1String(Startup::kApplicationVersion));
    if (!m_path.isEmpty()) {
        title += QStringLiteral(" - ") + m_path;
        if (!m_saved)
            title += QStringLiteral(" ** unsaved changes **");
    }
    return title;
}

namespace {
// Set once by start-up; empty for the application-data folder.
QString g_tempDirectory;
} // namespace

QString WorkingFile::tempFilePath()
{
    const QString directory = g_tempDirectory.isEmpty()
                                  ? QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
                                  : g_tempDirectory;
    return directory + QStringLiteral("/temp.json");
}

void WorkingFile::setTempDirectory(const QString &directory)
{
    g_tempDirectory = directory.isEmpty() ? QString() : QDir(directory).absolutePath();
}

WorkingFile::LoadKind WorkingFile::loadKind(const QString &path, const QString &selectedFilter)
{
    if (selectedFilter.startsWith(QLatin1String("All"))) {
        const QString suffix = QFileInfo(path).suffix();
        const auto is = [&suffix](const char *name) {
            return suffix.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
        };
        if (is("xls") || is("xlsx"))
            return LoadKind::ShotSheet;
        if (is("veskcap") || is("json"))
            return LoadKind::WorkingFile;
        return LoadKind::Unknown;
    }
    if (selectedFilter.startsWith(QLatin1String("Shots")))
        return LoadKind::ShotSheet;
    if (selectedFilter.startsWith(QLatin1String("VeskCapture")))
        return LoadKind::WorkingFile;
    return LoadKind::Unknown;
}

// ---- Saving -----------------------------------------------------------------------------------

WorkingFileSnapshot WorkingFile::snapshot()
{
    // The package stores its device data in the API object before this goes on.
    if (m_runNow)
        m_runNow(PythonHooks::setDeviceData());
    QJsonArray devices;
    if (m_api) {
        const QJsonDocument data = QJsonDocument::fromJson(m_api->getDeviceData().toUtf8());
        if (data.isArray())
            devices = data.array();
    }

    WorkingFileSnapshot snapshot;
    QJsonObject &head = snapshot.head;
    head.insert(WorkingFileKeys::Devices, devices);
    head.insert(WorkingFileKeys::Version, WorkingFileKeys::VersionNumber);
    const ShootIdentity identity = m_obtainShoot ? m_obtainShoot() : m_shootIdentity;
    head.insert(WorkingFileKeys::Shoot, identity.toJson());
    if (m_table) {
        head.insert(TakeLogKeys::Json::TableId, m_table->form()->lineEditId->text());
        snapshot.takes = m_table->takeModel()->takes();
    }
    if (m_shots)
        m_shots->writeJSON(head);
    // A copy: plug-in threads may set values meanwhile.
    const QMap<QString, QString> values = m_api ? m_api->getMetaValues() : QMap<QString, QString>();
    if (!values.isEmpty()) {
        QJsonObject meta;
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            meta.insert(it.key(), it.value());
        head.insert(WorkingFileKeys::Meta, meta);
    }
    return snapshot;
}

void WorkingFile::beginSaving()
{
    // Our own write replaces the watched file: its notice must not read the file back.
    m_watcher.blockSignals(true);
    m_quietTimer.stop();
    // An outside change not read yet is written over: the state that is saved already holds
    // the operator's change that asked for the save, and reading first would throw that away.
    m_outsideChangeTimer.stop();
}

void WorkingFile::endSaving(const QString &path, const WorkingFileWriter::Result &result)
{
    if (result.ok) {
        m_saved = true;
        m_ownWritePath = path;
        m_ownWrite = result.written;
        console(QStringLiteral("Saved to: %0\n").arg(path));
        m_quietTimer.start();
    } else {
        m_saved = false;
        if (!m_saveRunning && !m_quietTimer.isActive()) {
            m_watcher.blockSignals(false);
            updateFileWatcher();
        }
    }
    Q_EMIT titleChanged();
}

void WorkingFile::onQuietOver()
{
    if (m_saveRunning)
        return;  // the next save ends the quiet time
    m_watcher.blockSignals(false);
    // The write renamed a new file over the watched one, which ends a watch on it.
    updateFileWatcher();
    if (m_watchEnabled && !m_path.isEmpty() && m_ownWritePath == m_path && FileStamp::of(m_path) != m_ownWrite)
        onFileChanged(m_path);
}

bool WorkingFile::saveJSON(const QString &path)
{
    if (path == m_path) {
        // This save writes them.
        m_textEditTimer.stop();
        m_pendingSave = false;
        finishRunningSave();
    } else {
        // Changes still waiting go to the file they belong to first.
        flush();
    }
    if (!panelsAlive())
        return false;
    const WorkingFileSnapshot state = snapshot();
    beginSaving();
    const WorkingFileWriter::Result result = path.isEmpty()
        ? WorkingFileWriter::Result{false, tr("No file name"), {}}
        : m_writer.save(path, state);
    endSaving(path, result);
    if (!result.ok)
        qWarning().noquote() << "Could not save" << path << result.error;
    return result.ok;
}

void WorkingFile::saveTemp()
{
    if (m_loading)
        return;
    m_textEditTimer.stop();
    if (m_path.isEmpty()) {
        console(QStringLiteral("No file set - not saving\n"));
        Q_EMIT titleChanged();
        return;
    }
    if (m_saveRunning) {
        m_pendingSave = true;
        return;
    }
    if (panelsAlive())
        startSave();
}

void WorkingFile::saveTempSoon()
{
    if (m_loading)
        return;
    // Not restarted by later keystrokes: the first one of a burst is on disk in time.
    if (!m_textEditTimer.isActive())
        m_textEditTimer.start(m_textEditDelayMs);
}

void WorkingFile::startSave()
{
    SaveJob job{m_nextSerial++, m_path, snapshot()};
    beginSaving();
    m_saveRunning = true;
    m_pool.start([this, job = std::move(job)]() mutable {
        FinishedSave done{job.serial, job.path, {}};
        {
            // Dropped before the main thread hears of the result, so that the take list is
            // no longer shared when the next edit changes it.
            const SaveJob local = std::move(job);
            done.result = m_writer.save(local.path, local.snapshot);
        }
        {
            std::lock_guard lock(m_finishedMutex);
            m_finished = std::move(done);
        }
        QMetaObject::invokeMethod(this, &WorkingFile::onSaveFinished, Qt::QueuedConnection);
    });
}

void WorkingFile::collectFinishedSave()
{
    std::optional<FinishedSave> done;
    {
        std::lock_guard lock(m_finishedMutex);
        done.swap(m_finished);
    }
    if (!done)
        return;  // taken already by finishRunningSave()
    m_saveRunning = false;
    endSaving(done->path, done->result);
    if (!done->result.ok) {
        console(QStringLiteral("Could not save temp file\n"));
        console(QStringLiteral("%0: %1\n").arg(done->path, done->result.error));
    }
}

void WorkingFile::onSaveFinished()
{
    collectFinishedSave();
    if (m_pendingSave && !m_saveRunning) {
        m_pendingSave = false;
        saveTemp();
    }
}

void WorkingFile::finishRunningSave()
{
    if (!m_saveRunning)
        return;
    m_pool.waitForDone();
    collectFinishedSave();
}

void WorkingFile::flush()
{
    const bool wanted = m_pendingSave || m_textEditTimer.isActive();
    m_textEditTimer.stop();
    m_pendingSave = false;
    finishRunningSave();
    if (wanted && !m_loading && !m_path.isEmpty() && panelsAlive()) {
        startSave();
        finishRunningSave();
    }
}

// ---- Reading ----------------------------------------------------------------------------------

namespace {

// The document as the window reads it once its takes are built: the "takes" array is left
// empty, and the parsed one (a long log's every take object) is freed here, on the reading
// thread, instead of on the window's thread when the document goes.
QJsonDocument withoutBuiltTakes(QJsonDocument document, bool takesBuilt)
{
    if (!takesBuilt || !document.isObject())
        return document;
    QJsonObject object = document.object();
    document = QJsonDocument();
    if (object.contains(TakeLogKeys::Json::Takes))
        object.insert(TakeLogKeys::Json::Takes, QJsonArray());
    return QJsonDocument(object);
}

} // namespace

WorkingFile::ReadOutcome WorkingFile::readDocument(const QString &path, QJsonObject &document,
                                                   std::optional<QList<Take>> &takes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_lastReadError = file.errorString();
        return ReadOutcome::Unreadable;
    }

    QJsonDocument parsed;
    QJsonParseError parseError{};
    if (file.size() < m_backgroundReadBytes) {
        const WorkingFileJson::Split split = WorkingFileJson::parseSplit(file.readAll(), &parseError);
        parsed = split.document;
        if (parsed.isObject())
            takes = TakeTreeModel::takesFromJson(split);
    } else {
        file.close();
        // Parsed on the worker while this thread keeps painting and running its timers. Input
        // is held back meanwhile: nothing the operator does can act on a half-read state.
        struct Result
        {
            bool read = false;
            QString readError;
            QJsonDocument document;
            QJsonParseError parseError{};
            std::optional<QList<Take>> takes;
        };
        auto result = std::make_shared<Result>();
        QEventLoop loop;
        QTimer progress;
        progress.setSingleShot(true);
        connect(&progress, &QTimer::timeout, &loop, [&] {
            showProgress(tr("Reading %1").arg(QDir::toNativeSeparators(path)));
        });
        progress.start(m_progressDelayMs);
        QEventLoop *const waiting = &loop;
        m_pool.start([result, path, waiting] {
            QFile input(path);
            if (input.open(QIODevice::ReadOnly)) {
                result->read = true;
                WorkingFileJson::Split split = WorkingFileJson::parseSplit(input.readAll(), &result->parseError);
                // The takes are built here too: for a long log that is as much work as the
                // parse, and the window only swaps them in.
                if (split.document.isObject())
                    result->takes = TakeTreeModel::takesFromJson(split);
                result->document = withoutBuiltTakes(std::move(split.document), result->takes.has_value());
            } else {
                result->readError = input.errorString();
            }
            QMetaObject::invokeMethod(waiting, &QEventLoop::quit, Qt::QueuedConnection);
        });
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        // The loop also ends when the application quits; the worker must be done with it (and
        // the result complete) before it goes.
        m_pool.waitForDone();
        progress.stop();
        if (!result->read) {
            m_lastReadError = result->readError;
            return ReadOutcome::Unreadable;
        }
        parsed = result->document;
        parseError = result->parseError;
        takes = std::move(result->takes);
    }

    if (!parsed.isObject()) {
        m_lastReadError = parseError.error != QJsonParseError::NoError
            ? tr("%1 at byte %2").arg(parseError.errorString()).arg(parseError.offset)
            : tr("The file holds no JSON object.");
        return ReadOutcome::NotAnObject;
    }
    document = parsed.object();
    return ReadOutcome::Ok;
}

void WorkingFile::reportDamagedDeviceRecords(const QString &path, const QList<Take> &takes)
{
    // A damaged record stays with its take as it is (and is written back so); the operator
    // learns of it in one line, however many takes hold one. Reading every record takes longer
    // than reading the file: it is done beside the window, and the line comes when it is done.
    m_recordScanPool.start([this, path, takes] {
        QString first;
        const int damaged = DeviceRecord::countDamaged(takes, &first);
        if (damaged == 0)
            return;
        const QString line = tr("%1: %n take(s) hold a damaged device record, kept as stored (first %2)\n", nullptr, damaged)
                                 .arg(path, first);
        // The destructor waits for this pool: the object is there while the call is queued.
        QMetaObject::invokeMethod(this, [this, line] { console(line); }, Qt::QueuedConnection);
    });
}

void WorkingFile::applyDocument(const QString &path, const QJsonObject &document, ImportMode devices,
                                ImportMode shots, ImportMode takes, std::optional<QList<Take>> builtTakes)
{
    // The many change notices of a read are not saves.
    m_loading = true;
    // A section the file lacks stays as it is, the table's id field included.
    if (m_table && takes != ImportMode::Skip
        && (document.contains(TakeLogKeys::Json::Takes) || document.contains(TakeLogKeys::Json::TableId)))
    {
        if (builtTakes)
            reportDamagedDeviceRecords(path, *builtTakes);
        m_table->readJSON(document, takes, std::move(builtTakes));
    }
    if (m_shots && shots != ImportMode::Skip)
        m_shots->readJSON(document, shots);
    m_loading = false;

    const QJsonValue shoot = document.value(WorkingFileKeys::Shoot);
    if (shoot.isObject() && !shoot.toObject().isEmpty()) {
        m_shootIdentity = ShootIdentity::fromJson(shoot.toObject());
        if (m_applyShoot)
            m_applyShoot(m_shootIdentity);
    }

    // The package reads its own section, later, in request order.
    if (devices != ImportMode::Skip)
        Q_EMIT runPython(PythonHooks::loadData(path, importModeText(devices)));
}

bool WorkingFile::readInto(const QString &path, ImportMode devices, ImportMode shots, ImportMode takes,
                           bool flushFirst)
{
    if (m_reading) {
        m_lastReadError = tr("Another file is being read.");
        return false;
    }
    if (flushFirst)
        flush();
    m_reading = true;
    QJsonObject document;
    std::optional<QList<Take>> builtTakes;
    const ReadOutcome outcome = readDocument(path, document, builtTakes);
    if (outcome != ReadOutcome::Ok) {
        hideProgress();
        m_reading = false;
        qWarning("Could not load file.");
        return false;
    }
    // The take panel builds a row's widgets in about a millisecond, on this thread: a long
    // log says so before the window stops answering for that time.
    const qsizetype takeCount =
        builtTakes ? builtTakes->size() : document.value(TakeLogKeys::Json::Takes).toArray().size();
    if (takes != ImportMode::Skip && takeCount >= m_progressTakes)
        showProgress(tr("Loading %n takes", nullptr, int(takeCount)));
    applyDocument(path, document, devices, shots, takes, std::move(builtTakes));
    hideProgress();
    m_reading = false;
    return true;
}

void WorkingFile::showProgress(const QString &label)
{
    if (!m_progress)
        return;
    m_progress(true, label);
    m_progressShown = true;
    // Paint it now: what follows may hold this thread for a while.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void WorkingFile::hideProgress()
{
    if (m_progressShown && m_progress)
        m_progress(false, QString());
    m_progressShown = false;
}

bool WorkingFile::readJSON(const QString &path, ImportMode devices, ImportMode shots, ImportMode takes)
{
    return readInto(path, devices, shots, takes, true);
}

bool WorkingFile::loadFile(const QString &path, ImportMode devices, ImportMode shots, ImportMode takes,
                           bool setCurrent)
{
    if (!readJSON(path, devices, shots, takes)) {
        console(QStringLiteral("Could not load %0: %1\n").arg(path, m_lastReadError));
        message(QMessageBox::Warning, tr("Error"), tr("Could not load file."));
        return false;
    }
    if (m_settings)
        m_settings->setValue(SettingsKeys::LastDir.name, QFileInfo(path).absolutePath());
    if (setCurrent)
        setSaveFile(path);
    return true;
}

FileOptions *WorkingFile::loadFileWithDialog(const QString &path)
{
    auto *dialog = new FileOptions(m_settings, m_window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileDialog(m_fileDialog);
    dialog->parse(path);
    connect(dialog, &QDialog::finished, this, [this, dialog](int result) {
        if (result != QDialog::Accepted)
            return;
        loadFile(dialog->filePath(), dialog->devicesMode(), dialog->shotsMode(), dialog->takesMode(),
                 dialog->setAsCurrent());
    });
    dialog->open();
    return dialog;
}

void WorkingFile::onFileChanged(const QString &path)
{
    Q_UNUSED(path)
    if (isSaving())
        return;
    // A writer often changes a file in several steps: read once it has been quiet a moment.
    m_outsideChangeAttempts = 0;
    m_outsideChangeTimer.start(kOutsideChangeSettleMs);
}

void WorkingFile::readOutsideChange()
{
    // A writer that replaced the file ended the watch on the old one.
    updateFileWatcher();
    if (m_path.isEmpty())
        return;
    // Read as it is on disk: the outside change wins over edits not yet written, as it would
    // had they been written before it came.
    if (readInto(m_path, ImportMode::Skip, ImportMode::Replace, ImportMode::Replace, false)) {
        m_textEditTimer.stop();
        m_pendingSave = false;
        return;
    }
    // Caught half-written, or gone for a moment while being replaced: nothing was changed;
    // try again shortly.
    if (++m_outsideChangeAttempts < kOutsideChangeRetries) {
        m_outsideChangeTimer.start(kOutsideChangeRetryMs);
        return;
    }
    console(QStringLiteral("Could not read the changed working file %0: %1\n").arg(m_path, m_lastReadError));
}

// ---- The working-file path --------------------------------------------------------------------

void WorkingFile::setSaveFile(const QString &path)
{
    if (path != m_path)
        flush();
    m_path = path;
    if (m_api)
        m_api->setCurrentFileValue(path);
    if (m_settings)
        m_settings->setValue(SettingsKeys::CurrentSaveFile.name, path);
    // No file (the temporary file could not be written) is no folder and no recent entry.
    if (!path.isEmpty()) {
        if (m_settings)
            m_settings->setValue(SettingsKeys::LastDir.name, QFileInfo(path).absolutePath());
        addRecent(path);
    }
    openLog();
    updateFileWatcher();
    Q_EMIT titleChanged();
}

void WorkingFile::addRecent(const QString &path)
{
    if (containsIgnoringCase(m_recent, path))
        return;
    if (m_recent.size() > kRecentMax - 1)
        m_recent.removeFirst();
    m_recent.append(path);
    if (m_settings)
        m_settings->setValue(SettingsKeys::Recent.name, m_recent);
    updateRecent();
}

void WorkingFile::setSaveFileAndDirectory(const QString &path)
{
    setSaveFile(path);
    const QFileInfo info(path);
    setDataDirectory(info.absolutePath());
    Q_EMIT shootNameChanged(info.baseName());
    Q_EMIT titleChanged();
}

void WorkingFile::setDataDirectory(const QString &directory)
{
    m_dataDirectory = directory;
    if (m_api)
        m_api->setDataDirectoryValue(directory);
    Q_EMIT dataDirectoryChanged(directory);
}

void WorkingFile::setWatchSaveFile(bool watch)
{
    m_watchEnabled = watch;
    updateFileWatcher();
}

void WorkingFile::updateRecent()
{
    if (!m_recentMenu)
        return;
    m_recentMenu->clear();
    for (auto it = m_recent.crbegin(); it != m_recent.crend(); ++it) {
        const QString path = *it;
        QAction *action = m_recentMenu->addAction(path);
        connect(action, &QAction::triggered, this, [this, path] {
            // Replacing the log under a running take would give its stop to another take.
            if (isRecording())
                return;
            loadFile(path, ImportMode::Replace, ImportMode::Replace, ImportMode::Replace, true);
        });
    }
}

void WorkingFile::updateFileWatcher()
{
    const QStringList watched = m_watcher.files();
    if (!watched.isEmpty())
        m_watcher.removePaths(watched);
    if (m_watchEnabled && !m_path.isEmpty() && QFileInfo::exists(m_path))
        m_watcher.addPath(m_path);
}

void WorkingFile::openLog()
{
    if (!m_log)
        return;
    // The temporary working file has no log (not even an empty one beside it).
    if (m_path.isEmpty()
        || QDir::cleanPath(QFileInfo(m_path).absoluteFilePath()) == QDir::cleanPath(tempFilePath())) {
        m_log->close();
        return;
    }
    const QString logPath = LogFile::logPathFor(m_path);
    if (!m_log->open(logPath))
        console(QStringLiteral("Could not open log file: %0\n").arg(logPath));
}

QString WorkingFile::keptTempFilePath(const QDateTime &when)
{
    const QFileInfo temp(tempFilePath());
    const QString stem = temp.dir().filePath(temp.completeBaseName() + QLatin1Char('-')
                                             + when.toString(QStringLiteral("yyyy-MM-dd_HHmmss")));
    QString path = stem + QStringLiteral(".json");
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = stem + QStringLiteral("-%1.json").arg(n);
    return path;
}

bool WorkingFile::keepTempFileTakes()
{
    const QString path = tempFilePath();
    const QFileInfo info(path);
    if (!info.isFile() || info.size() == 0)
        return true;
    QFile file(path);
    // A file that does not parse may still be the only copy of a day's takes: kept as well.
    bool holdsTakes = true;
    if (file.open(QIODevice::ReadOnly)) {
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
        if (document.isObject()) {
            const QJsonValue takes = document.object().value(TakeLogKeys::Json::Takes);
            holdsTakes = !takes.isArray() || !takes.toArray().isEmpty();
        }
        file.close();
    }
    if (!holdsTakes)
        return true;

    const QString kept = keptTempFilePath(QDateTime::currentDateTime());
    // The watcher would report the rename as an outside change of the working file.
    const QStringList watched = m_watcher.files();
    if (!watched.isEmpty())
        m_watcher.removePaths(watched);
    if (!file.rename(kept)) {
        console(QStringLiteral("Could not keep the takes of %0 as %1: %2\n").arg(path, kept, file.errorString()));
        updateFileWatcher();
        return false;
    }
    addRecent(kept);
    console(QStringLiteral("The takes of the previous temporary file were kept as %0\n").arg(kept));
    Q_EMIT notice(tr("Previous takes kept in %1").arg(kept));
    return true;
}

void WorkingFile::makeTempSaveFile()
{
    const QString path = tempFilePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Never write the empty log over takes that were recorded without a name for the file.
    if (!keepTempFileTakes()) {
        console(QStringLiteral("Could not save temp file: %0\n").arg(path));
        setSaveFile(QString());
    } else if (saveJSON(path)) {
        setSaveFile(path);
    } else {
        console(QStringLiteral("Could not save temp file: %0\n").arg(path));
        setSaveFile(QString());
    }
    // The temporary working file has no log.
    if (m_log)
        m_log->close();
    Q_EMIT titleChanged();
}

// ---- Actions ----------------------------------------------------------------------------------

void WorkingFile::clearTakes()
{
    // Edits still waiting belong to the file being left; the emptied state belongs to none
    // until the caller sets the next one.
    flush();
    m_loading = true;
    if (m_table)
        m_table->clear();
    if (m_shots)
        m_shots->clear();
    if (m_api)
        m_api->clearMetaValues();
    m_loading = false;
    Q_EMIT runPython(PythonHooks::fileNew());
}

void WorkingFile::onNew()
{
    clearTakes();
    makeTempSaveFile();
}

bool WorkingFile::newShoot(const QString &shootNameFixed, const QString &directory)
{
    const QString previous = m_path;
    const QString previousDataDirectory = m_dataDirectory;
    clearTakes();
    const QString folder = QDir(directory).filePath(shootNameFixed);
    const QString path = QDir(folder).filePath(shootNameFixed + QStringLiteral(".veskcap"));
    setSaveFileAndDirectory(path);
    if (saveJSON(m_path))
        return true;

    // A shoot that cannot be saved is not started: its log and its folder (when nothing else is
    // in it) go again, and the previous working file, which still holds its takes, is current
    // again (the temporary file when there was none).
    if (m_log)
        m_log->close();
    QFile::remove(LogFile::logPathFor(path));
    QDir().rmdir(folder);
    console(QStringLiteral("Could not save %0: the shoot was not started\n").arg(path));
    if (!previous.isEmpty() && QFileInfo::exists(previous)
        && readJSON(previous, ImportMode::Replace, ImportMode::Replace, ImportMode::Replace)) {
        setSaveFile(previous);
        setDataDirectory(previousDataDirectory);
    } else {
        makeTempSaveFile();
    }
    message(QMessageBox::Warning, tr("Error"), tr("Could not save the file"));
    return false;
}

void WorkingFile::onLoad()
{
    if (isRecording())
        return;
    QString filter;
    const QString path =
        askFile(FileQuestion::Kind::Open, tr("Load"),
                m_settings ? SettingsKeys::read(*m_settings, SettingsKeys::LastDir) : QString(), loadFilter(),
                &filter);
    if (path.isEmpty())
        return;
    switch (loadKind(path, filter)) {
    case LoadKind::ShotSheet:
        if (m_settings)
            m_settings->setValue(SettingsKeys::LastDir.name, QFileInfo(path).absolutePath());
        Q_EMIT runPython(PythonHooks::shotlistLoad(path, filter));
        break;
    case LoadKind::WorkingFile:
        loadFile(path, ImportMode::Replace, ImportMode::Replace, ImportMode::Replace, true);
        break;
    case LoadKind::Unknown:
        console(QStringLiteral("Not a working file or shot sheet: %0\n").arg(path));
        break;
    }
}

void WorkingFile::onMerge()
{
    const QString path =
        askFile(FileQuestion::Kind::Open, tr("Load"),
                m_settings ? SettingsKeys::read(*m_settings, SettingsKeys::LastDir) : QString(), mergeFilter());
    if (!path.isEmpty())
        loadFileWithDialog(path);
}

void WorkingFile::onReload()
{
    if (!readJSON(m_path, ImportMode::Replace, ImportMode::Replace, ImportMode::Replace))
        console(QStringLiteral("Could not load %0: %1\n").arg(m_path, m_lastReadError));
}

void WorkingFile::onSave()
{
    if (m_path.isEmpty()) {
        onSaveAs();
        return;
    }
    if (saveJSON(m_path))
        message(QMessageBox::Information, tr("Save"), tr("Saved."));
    else
        message(QMessageBox::Warning, tr("Save"), tr("Error Saving"));
}

void WorkingFile::onSaveAs()
{
    if (isRecording())
        return;
    const QString path = askFile(FileQuestion::Kind::Save, tr("Save As"), m_dataDirectory,
                                 QStringLiteral("VeskCapture (*.veskcap)"));
    if (path.isEmpty())
        return;
    if (!saveJSON(path)) {
        message(QMessageBox::Warning, tr("Save"), tr("Could not save file"));
        return;
    }
    setSaveFileAndDirectory(path);
    message(QMessageBox::Information, tr("Save"), tr("Saved."));
}

void WorkingFile::setExporter(ExportFn exporter)
{
    m_exporter = std::move(exporter);
}

void WorkingFile::onExport()
{
    if (isRecording())
        return;
    // CSV first, as it always was; the other deliverables after it where the window writes them.
    QStringList filters;
    for (ExportFormat format : TakeExport::formats()) {
        if (format == ExportFormat::Csv || m_exporter)
            filters.append(TakeExport::filter(format));
    }
    QString selectedFilter;
    QString path = askFile(FileQuestion::Kind::Save, tr("Save As"), m_dataDirectory,
                           filters.join(QLatin1String(";;")), &selectedFilter);
    if (path.isEmpty())
        return;
    std::optional<ExportFormat> format = TakeExport::formatForPath(path);
    if (!format) {
        // A name without a known suffix gets the chosen filter's, except for CSV, which keeps
        // needing its ".csv".
        format = TakeExport::formatForFilter(selectedFilter);
        if (!format || *format == ExportFormat::Csv)
            return;
        path += u'.' + TakeExport::suffix(*format);
    }
    if (*format != ExportFormat::Csv) {
        if (m_exporter)
            m_exporter(*format, path);
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        message(QMessageBox::Warning, tr("Error"), tr("Could not save the file"));
        return;
    }
    bool written = m_table && m_table->writeCSV(file);
    file.close();
    written = written && file.error() == QFileDevice::NoError;
    // A full disk must not pass for a finished export.
    if (!written)
        message(QMessageBox::Warning, tr("Error"), tr("Could not save the file"));
}

void WorkingFile::loadFileApi(const QString &path)
{
    loadFile(path, ImportMode::Replace, ImportMode::Replace, ImportMode::Replace, true);
}

void WorkingFile::saveFileApi(const QString &path)
{
    setSaveFileAndDirectory(path);
    if (!saveJSON(path))
        console(QStringLiteral("Could not save file: %0\n").arg(path));
}

void WorkingFile::saveApi()
{
    if (m_path.isEmpty()) {
        console(QStringLiteral("No file set - not saving\n"));
        return;
    }
    if (!saveJSON(m_path))
        console(QStringLiteral("Could not save file: %0\n").arg(m_path));
}
