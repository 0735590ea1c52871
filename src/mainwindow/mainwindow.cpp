#include "mainwindow.h"

#include "remotecontrol.h"

#include "aboutdialog.h"
#include "audioRecordPanel.h"
#include "audioRecorder.h"
#include "deliverables.h"
#include "deviceList.h"
#include "loadPlugins.h"
#include "logfile.h"
#include "newshoot.h"
#include "optionsdialog.h"
#include "publishing.h"
#include "python_cmd.h"
#include "python_module.h"
#include "pythonhooks.h"
#include "s3credentials.h"
#include "scriptwidget.h"
#include "secretstore.h"
#include "settingskeys.h"
#include "shotlist.h"
#include "startup.h"
#include "takeTimecodeTracker.h"
#include "taketable.h"
#include "taketableform.h"
#include "taketreemodel.h"
#include "ui_mainwindow.h"
#include "veskcapture.h"
#include "workingfile.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QFont>
#include <QIcon>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QPixmap>
#include <QSettings>
#include <QSignalBlocker>
#include <QThread>
#include <QTimer>

namespace {

// The window that native devices' timecode callback reaches. Set while a window exists.
std::atomic<MainWindow *> g_mainWindow{nullptr};

// Native devices call this, possibly on their own threads.
void pluginTimecode(void *context, int hours, int minutes, int seconds, int frames, float rate, bool dropFrame)
{
    if (MainWindow *window = g_mainWindow.load())
        window->pluginTimecode(context, hours, minutes, seconds, frames, rate, dropFrame);
}

const QString kVersion = QLatin1String(Startup::kApplicationVersion);

// The dark look. Panels are a dark grey on a black window, fields a light grey with black
// text, lists near black with a dark-blue selection, buttons a near-black gradient.
const QString kWindowStyle = QStringLiteral(
    "QMainWindow { background: black; }"
    "QMainWindow::separator { background: #262626; width: 4px; height: 4px; }"
    "QMenuBar { background: #262626; color: white; }"
    "QMenuBar::item:selected { background: #3a3a3a; }"
    "QMenu { background: #262626; color: white; border: 1px solid #111; }"
    "QMenu::item:selected { background: #1d3a6b; }"
    "QMenu::item:disabled { color: #777; }"
    "QStatusBar { background: #262626; color: white; }"
    "QDockWidget { color: white; }"
    "QDockWidget::title { background: #262626; padding-left: 4px; }");
const QString kTableStyle = QStringLiteral(
    "QWidget { background: #262626; color: white; }"
    "QLabel { background: transparent; color: white; }"
    "QGroupBox { color: white; border: 1px solid #3a3a3a; margin-top: 14px; }"
    "QGroupBox::title { subcontrol-origin: margin; left: 4px; }"
    "QLineEdit, QPlainTextEdit, QTextEdit { background: #a6a6a6; color: black; }"
    "QListView, QListWidget, QTableWidget { background: #111; color: white; }"
    // The device list's enable boxes: a light box with a dark dot reads on every state colour
    // of the rows (the style would draw the row's text colour on the dark base: black on black
    // on a green row).
    "QTableWidget::indicator { width: 11px; height: 11px; border: 1px solid #111; border-radius: 2px;"
    " background: #e6e6e6; }"
    "QTableWidget::indicator:checked { background: qradialgradient(cx: 0.5, cy: 0.5, radius: 0.6,"
    " fx: 0.5, fy: 0.5, stop: 0 #111, stop: 0.55 #111, stop: 0.6 #e6e6e6); }"
    "QTreeView { background: #111; color: white; }"
    "QTreeView::item:selected, QListView::item:selected, QTableWidget::item:selected {"
    " background: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 #2a4a8a, stop: 1 #162a55); color: white; }"
    "QHeaderView::section { background: #262626; color: white; border: 1px solid #111; padding: 2px; }"
    "QPushButton { color: white; background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1,"
    " stop: 0 #16191a, stop: 1 #101010); border: 1px solid #3a3a3a; padding: 3px; }"
    "QPushButton:disabled { color: #777; }");
const QString kConsoleStyle = QStringLiteral(
    "QWidget { background: #262626; color: white; }"
    "QPlainTextEdit, QTextEdit { background: #111; color: white; }"
    "QPushButton { color: white; background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1,"
    " stop: 0 #16191a, stop: 1 #101010); border: 1px solid #3a3a3a; padding: 3px; }");
const QString kShotListStyle = QStringLiteral(
    "QWidget { background: #262626; color: white; }"
    "QTableView, QTableWidget { background: #111; color: white; gridline-color: #333; }"
    "QTableView::item:selected, QTableWidget::item:selected {"
    " background: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 #2a4a8a, stop: 1 #162a55); }"
    "QHeaderView::section { background: #262626; color: white; border: 1px solid #111; }"
    "QPushButton { color: white; background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1,"
    " stop: 0 #16191a, stop: 1 #101010); border: 1px solid #3a3a3a; padding: 3px; }");
const QString kTakeListStyle = QStringLiteral("background: #111;alternate-background-color: #333;");

} // namespace

MainWindow::MainWindow(QSettings *settings, VeskPythonModule *module, VeskPython *python, QWidget *parent)
    : QMainWindow(parent)
    , m_settings(settings)
    , m_python(module)
    , m_api(python)
{
    // 1. The objects of the window.
    m_ui = new Ui::MainWindow;
    m_about = new AboutDialog(this);
    m_statusTimer = new QTimer(this);
    m_statusTimer->setObjectName(QStringLiteral("statusTimer"));
    m_clockTimer = new QTimer(this);
    m_clockTimer->setObjectName(QStringLiteral("clockTimer"));
    m_log = new LogFile(this);
    m_plugins = new Plugins(this);
    m_stopHookTimer = new QTimer(this);
    m_stopHookTimer->setObjectName(QStringLiteral("stopHookTimer"));
    m_stopHookTimer->setSingleShot(true);
    m_stopHookTimer->setInterval(kStopHookDelayMs);
    connect(m_stopHookTimer, &QTimer::timeout, this, [this] { runPython(PythonHooks::doStop()); });
    g_mainWindow.store(this);
    m_cloud = new VeskCapture(m_settings, this);

    // 2. - 4.
    registerMetaTypes();
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
    m_ui->setupUi(this);
    takeTable()->setSettings(m_settings);
    takeTable()->installEventFilter(this);
    restoreLayout();

    // 5. - 6. The working file keeps the recent list ("recent") and fills the submenu.
    showLogo();
    m_recentMenu = m_ui->menuFile->addMenu(tr("Recent"));
    m_recentMenu->setObjectName(QStringLiteral("menuRecent"));
    m_ui->menuFile->addSeparator();
    m_ui->menuFile->addAction(m_ui->actionQuit);
    startWorkingFile();

    // 7. - 9.
    startPython();
    connectPython();
    runPython(PythonHooks::redirectOutput());

    // 10. - 12.
    startAudio();
    connectAudio();
    startCloud();
    startOptionsDialog();
    startPublisher();
    startDeliverables();
    startRemote();

    // 13. - 16.
    pushSlateSettings();
    m_clockTimer->setInterval(kClockIntervalMs);
    connect(m_clockTimer, &QTimer::timeout, this, &MainWindow::clockTimeEvent);
    m_clockTimer->start();
    takeTable()->setTakeNameFormat(SettingsKeys::read(*m_settings, SettingsKeys::TakeFormat));
    setWindowTitle(QStringLiteral("VeskCapture %1").arg(kVersion));

    // 17. - 18.
    applyLook();
    connectWindow();
    QTimer::singleShot(kDelayedStartMs, this, &MainWindow::delayedStart);
    m_statusTimer->setInterval(kStatusIntervalMs);
    connect(m_statusTimer, &QTimer::timeout, this, &MainWindow::updateStatus);
    m_statusTimer->start();

    // 19.
    loadPresets();
    populatePresets();
    m_options->populate();
    configChanged();
    setTitle();
    updateTimecodeSources();
    console()->load(m_settings);

    // 20. - 22.
    m_plugins->setTimecodeCallback(&::pluginTimecode);
    connect(m_plugins, &Plugins::message, console(), &ScriptWidget::write);
    connect(m_plugins, &Plugins::subjects, takeTable(), &TakeTable::setPluginSubjects, Qt::QueuedConnection);
    connect(m_plugins, &Plugins::props, takeTable(), &TakeTable::setPluginProps, Qt::QueuedConnection);
    connect(m_plugins, &Plugins::state, takeTable(), &TakeTable::setPluginDeviceState, Qt::QueuedConnection);
    loadNativePlugins();
    initToggles();
}

MainWindow::~MainWindow()
{
    g_mainWindow.store(nullptr);
    settleSecrets();
    // Closed without closeEvent (a test, or the program ending some other way): the audio
    // thread must still end before the window's members go.
    stopAudio();
    delete m_options;
    // The client (a child, deleted after this) must not hold the record past its deletion.
    m_cloud->setCredentials(nullptr);
    delete m_credentials;
    delete m_ui;
}

TakeTable *MainWindow::takeTable() const { return m_ui->table; }
ShotList *MainWindow::shotList() const { return m_ui->shotList; }
ScriptWidget *MainWindow::console() const { return m_ui->script; }

void MainWindow::runPython(const QString &source)
{
    // A press asks for a dozen lines at once: they wait here and run together in one queued
    // call, in the order asked for, instead of one queued call (and console echo) each.
    m_pendingPython.append(source);
    if (m_pythonRunQueued)
        return;
    m_pythonRunQueued = true;
    QMetaObject::invokeMethod(this, &MainWindow::runPendingPython, Qt::QueuedConnection);
}

void MainWindow::runPendingPython()
{
    m_pythonRunQueued = false;
    // One line at a time off the front: a line that opens a dialog runs a nested event loop,
    // in which the lines after it (and any asked for meanwhile) still run in order.
    while (!m_pendingPython.isEmpty()) {
        const QString source = m_pendingPython.takeFirst();
        m_python->RunCommand(source);
        console()->echoCommand(source);
    }
}

// ---- Construction steps ---------------------------------------------------------------------

void MainWindow::registerMetaTypes()
{
    qRegisterMetaType<QList<QString>>("QList<QString>");
    qRegisterMetaType<QList<Device>>("QList<Device>");
    qRegisterMetaType<QList<float>>("QList<float>");
    qRegisterMetaType<Device>("Device");
    TCValue::registerMetaType();
    TimecodeHealth::registerMetaType();
}

void MainWindow::restoreLayout()
{
    resize(kDefaultWidth, kDefaultHeight);
    const QByteArray geometry = SettingsKeys::read(*m_settings, SettingsKeys::MainWindowGeometry);
    if (!geometry.isEmpty())
        restoreGeometry(geometry);
    const QByteArray state = SettingsKeys::read(*m_settings, SettingsKeys::MainWindowState);
    if (!state.isEmpty())
        restoreState(state);
}

void MainWindow::showLogo()
{
    const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("logo.png"));
    QPixmap pixmap;
    if (QFileInfo::exists(path) && pixmap.load(path) && !pixmap.isNull()) {
        m_ui->logo->setPixmap(pixmap);
    } else {
        m_ui->logo->setFixedHeight(kBannerHeight);
        m_ui->logo->setPixmap(QPixmap(QStringLiteral(":/icons/veskcap_banner.png")));
    }
    setWindowIcon(QIcon(QStringLiteral(":/icons/veskcap_logo.png")));
}

void MainWindow::startPython()
{
    m_api->setMainWindowValue(this);
    m_python->Init();
    if (m_python->error) {
        QMessageBox::warning(this, QStringLiteral("Could not start python"), m_python->errorText, QMessageBox::Ok);
    } else {
        console()->write(tr("Python %1 started\n").arg(VeskPythonModule::pythonVersion()));
    }
    m_python->bindCmd(m_api);
}

void MainWindow::connectPython()
{
    ScriptWidget *script = console();
    TakeTable *table = takeTable();
    ShotList *shots = shotList();

    connect(script, &ScriptWidget::pythonCommand, m_python, &VeskPythonModule::RunCommand, Qt::QueuedConnection);
    // Everything the console shows, and every hook it echoes, goes into the log.
    connect(script, &ScriptWidget::logWrite, m_log, &LogFile::write);

    // The rows not marked queued are automatic: direct for what Python's main-thread code
    // emits, queued (and so safe against the receiver going away) for its own threads.
    connect(m_api, &VeskPython::doWrite, script, &ScriptWidget::write);
    connect(m_api, &VeskPython::doSetDevices, this, &MainWindow::setDevices, Qt::QueuedConnection);
    connect(m_api, &VeskPython::doUpdateDevice, this, &MainWindow::updateDevice, Qt::QueuedConnection);
    connect(m_api, &VeskPython::doSetSubjects, table, &TakeTable::setSubjects, Qt::QueuedConnection);
    connect(m_api, &VeskPython::doClearShotList, shots, &ShotList::clear);
    connect(m_api, &VeskPython::doAddShot, shots, &ShotList::addShot);
    connect(m_api, &VeskPython::doStartAudioRecording, this, &MainWindow::startAudioRecording);
    connect(m_api, &VeskPython::doStopAudioRecording, this, &MainWindow::stopAudioRecording);
    connect(m_api, &VeskPython::doChangeDataDirectory, this, &MainWindow::setDataDirectory);
    connect(m_api, &VeskPython::doLoadFile, this, &MainWindow::loadFileApi);
    connect(m_api, &VeskPython::doSaveFile, this, &MainWindow::saveFileApi);
    connect(m_api, &VeskPython::doSave, this, &MainWindow::saveApi);
    connect(m_api, &VeskPython::doShowLightbulb, table, &TakeTable::showLightbulb);
    connect(m_api, &VeskPython::doLightbulbOn, table, &TakeTable::lightbulbOn);
    connect(m_api, &VeskPython::doWriteLog, m_log, &LogFile::write);
    connect(m_api, &VeskPython::doSetTakeDeviceRecord, this, &MainWindow::setTakeDeviceRecord, Qt::QueuedConnection);
    connect(m_api, &VeskPython::doWrapCheck, this, &MainWindow::doWrapCheck, Qt::QueuedConnection);
    connect(m_api, &VeskPython::doWrapCheckResult, this, &MainWindow::wrapCheckResult, Qt::QueuedConnection);
    connect(m_api, &VeskPython::doRecord, table, &TakeTable::apiRecord);
    connect(m_api, &VeskPython::doPlay, table, &TakeTable::apiPlay);
    connect(m_api, &VeskPython::doStop, table, &TakeTable::apiStop);
    connect(m_api, &VeskPython::doCreateMark, table, &TakeTable::addMark);
    connect(m_api, &VeskPython::doPrev, table, &TakeTable::prevButtonPressed);
    connect(m_api, &VeskPython::doNext, table, &TakeTable::nextButtonPressed);
    connect(m_api, &VeskPython::doPrevShot, shots, &ShotList::previousShot);
    connect(m_api, &VeskPython::doNextShot, shots, &ShotList::nextShot);
    connect(m_api, &VeskPython::doGotoShot, shots, &ShotList::gotoShot);
    connect(m_api, &VeskPython::doSetShot, table, &TakeTable::apiSetShot);
    connect(m_api, &VeskPython::doSetTakeNumber, table, &TakeTable::apiSetTakeNumber);
    connect(m_api, &VeskPython::doSetTag, table, &TakeTable::apiSetTag);
    connect(m_api, &VeskPython::doSlateClosed, this, &MainWindow::onSlateClosed);
}

void MainWindow::startAudio()
{
    m_recorder = new AudioRecorder(m_settings);
    m_audioThread = new QThread(this);
    m_audioThread->setObjectName(QStringLiteral("audio"));
    m_recorder->moveToThread(m_audioThread);
    m_audioThread->start();
    m_recorder->init();
}

void MainWindow::connectAudio()
{
    AudioRecordPanel *panel = takeTable()->form()->audioPanel;
    // The recorder lives on its own thread: every row reaches the window queued.
    connect(m_recorder, &AudioRecorder::logMessage, console(), &ScriptWidget::write);
    connect(m_recorder, &AudioRecorder::recordingStarted, this, &MainWindow::onAudioRecordingStarted,
            Qt::QueuedConnection);
    connect(m_recorder, &AudioRecorder::recordingFailed, this, &MainWindow::onAudioRecordingFailed,
            Qt::QueuedConnection);
    connect(m_recorder, &AudioRecorder::onTimecodeA, this, &MainWindow::onTimecodeA);
    connect(m_recorder, &AudioRecorder::onTimecodeB, this, &MainWindow::onTimecodeB);
    connect(m_recorder, &AudioRecorder::onFrameRateChangeA, this, &MainWindow::frameRateAChanged,
            Qt::QueuedConnection);
    connect(m_recorder, &AudioRecorder::onFrameRateChangeB, this, &MainWindow::frameRateBChanged,
            Qt::QueuedConnection);
    connect(m_recorder, &AudioRecorder::updateLevels, panel, &AudioRecordPanel::setLevels);
    connect(m_recorder, &AudioRecorder::errorMessage, this, &MainWindow::onAudioErrorMessage,
            Qt::QueuedConnection);

    // What decoded timecode is worth: shown on the take panel's displays, given to Python, and
    // noted in a take's info when a source was lost or jumped while it recorded.
    m_timecodeTracker = new TakeTimecodeTracker(this);
    connect(m_recorder, &AudioRecorder::timecodeHealthChanged, m_timecodeTracker, &TakeTimecodeTracker::setHealth,
            Qt::QueuedConnection);
    connect(m_recorder, &AudioRecorder::timecodeEvent, m_timecodeTracker, &TakeTimecodeTracker::addEvent,
            Qt::QueuedConnection);
    connect(m_timecodeTracker, &TakeTimecodeTracker::healthChanged, takeTable(), &TakeTable::setTimecodeHealth);
    connect(m_timecodeTracker, &TakeTimecodeTracker::healthChanged, this, [this](const TimecodeHealth &health) {
        m_api->setTimecodeHealthValue(timecodeSourceLetter(health.source), timecodeHealthValues(health));
        if (health.source == TimecodeSource::A)
            m_healthHistory.record(timecodeStateName(health.state), QDateTime::currentDateTime());
    });
    connect(m_timecodeTracker, &TakeTimecodeTracker::logMessage, console(),
            [this](const QString &line) { console()->write(line + QLatin1Char('\n')); });
}

void MainWindow::startCloud()
{
    m_credentials = new S3Credentials();
    m_cloud->setCredentials(m_credentials);
    m_credentials->setAppendCompany(SettingsKeys::read(*m_settings, SettingsKeys::AppendCompany));
    m_credentials->setAppendProject(SettingsKeys::read(*m_settings, SettingsKeys::AppendProject));
    m_credentials->setConvertSpaces(SettingsKeys::read(*m_settings, SettingsKeys::ConvertSpaces));
    m_credentials->setAppendShoot(true);

    // A login that listed the companies is remembered: the e-mail in the settings, the password
    // in the keyring (never in the settings file).
    m_secrets = new SecretStore(m_settings, QStringLiteral("VeskCapture"), this);
    connect(m_secrets, &SecretStore::message, this,
            [this](const QString &line) { console()->write(line + QLatin1Char('\n')); });
    connect(m_cloud, &VeskCapture::companiesChanged, this, [this] {
        // Only a login the service accepted is remembered (the list also changes when it
        // empties for a new attempt, or when the service is switched off).
        if (!m_cloud->isConnected())
            return;
        m_settings->setValue(SettingsKeys::Email.name, m_credentials->email());
        m_secrets->setValue(SecretStore::CloudPassword, m_credentials->password());
    });
    connect(m_cloud, &VeskCapture::message, this,
            [this](const QString &text) { console()->write(QStringLiteral("VeskCapture> %1\n").arg(text)); });
}

void MainWindow::startWorkingFile()
{
    m_workingFile = new WorkingFile(m_settings, takeTable(), shotList(), this, this);
    m_workingFile->setApi(m_api);
    m_workingFile->setLogFile(m_log);
    m_workingFile->setRecentMenu(m_recentMenu);
    m_workingFile->updateRecent();
    // The device-data hook of a save runs at once, inside the save.
    m_workingFile->setRunPythonNow([this](const QString &source) { m_python->RunCommand(source); });
    m_workingFile->setShootHooks([this] { return shootIdentity(); },
                                 [this](const ShootIdentity &identity) { applyShootIdentity(identity); });
    connect(m_workingFile, &WorkingFile::consoleMessage, console(), &ScriptWidget::write);
    connect(m_workingFile, &WorkingFile::runPython, this, &MainWindow::runPython);
    connect(m_workingFile, &WorkingFile::titleChanged, this, &MainWindow::setTitle);
    connect(m_workingFile, &WorkingFile::notice, this, &MainWindow::showNotice);
    connect(m_workingFile, &WorkingFile::dataDirectoryChanged, this, [this](const QString &directory) {
        m_dataDirectory = directory;
        if (m_options)
            m_options->setDataDirectory(directory);
    });
    connect(m_workingFile, &WorkingFile::shootNameChanged, m_cloud,
            [this](const QString &baseName) { m_cloud->setShoot(baseName); });
    // The take model's and the shot list's changes are saved by the working file itself.
}

ShootIdentity MainWindow::shootIdentity() const
{
    ShootIdentity identity;
    identity.company = m_credentials->company();
    identity.projectId = m_credentials->projectId();
    identity.shoot = m_cloud->workingFileShoot();
    identity.project = m_credentials->project();
    identity.appendCompany = m_credentials->appendCompany();
    identity.appendProject = m_credentials->appendProject();
    identity.appendShoot = m_credentials->appendShoot();
    identity.useUnderscores = m_credentials->convertSpaces();
    identity.localRoot = m_credentials->basePath();
    return identity;
}

void MainWindow::applyShootIdentity(const ShootIdentity &identity)
{
    m_credentials->setAppendCompany(identity.appendCompany);
    m_credentials->setAppendProject(identity.appendProject);
    m_credentials->setAppendShoot(identity.appendShoot);
    m_credentials->setConvertSpaces(identity.useUnderscores);
    m_credentials->setBasePath(identity.localRoot);
    m_cloud->setWorkingFileShoot(identity.shoot);
    m_cloud->initialize(identity.company, identity.projectId, -1);
    if (m_options)
        m_options->populate();
}

void MainWindow::startPublisher()
{
    Publisher::Hooks hooks;
    hooks.saveTemp = [this] { saveTemp(); };
    hooks.runPython = [this](const QString &source) { runPython(source); };
    hooks.writeConsole = [this](const QString &text) { console()->write(text); };
    hooks.settings = [this] { return publishSettings(); };
    hooks.workingFile = [this] { return currentFile(); };
    hooks.secretsKnown = [this] { return m_secrets->isLoaded(); };
    hooks.whenSecretsKnown = [this](std::function<void()> then) {
        connect(m_secrets, &SecretStore::loaded, this, std::move(then), Qt::SingleShotConnection);
    };
    m_publisher = new Publisher(m_cloud, QCoreApplication::applicationDirPath(), std::move(hooks), this);
}

void MainWindow::startDeliverables()
{
    Deliverables::Hooks hooks;
    hooks.takes = [this] { return takeTable()->takeModel()->takes(); };
    hooks.selectedTakeNames = [this] { return takeTable()->selectedTakes(); };
    hooks.options = [this] { return exportOptions(); };
    hooks.dataDirectory = [this] { return m_options ? m_options->getDataDirectory() : m_dataDirectory; };
    hooks.writeConsole = [this](const QString &text) { console()->write(text); };
    m_deliverables = new Deliverables(std::move(hooks), this);
    // File > Export writes every take, as its CSV always did.
    m_workingFile->setExporter([this](ExportFormat format, const QString &path) {
        m_deliverables->exportTakes(format, path, false);
    });
    connect(m_api, &VeskPython::doWrapShoot, m_deliverables, &Deliverables::wrapShoot);
    connect(m_api, &VeskPython::doExportTakes, m_deliverables, &Deliverables::exportTakesNamed);
    connect(m_api, &VeskPython::doExportTakeList, m_deliverables, &Deliverables::exportTakeList);
}

ExportOptions MainWindow::exportOptions() const
{
    ExportOptions options = exportHeader();
    {
        std::lock_guard lock(m_timecodeLock);
        if (!m_timecodeA.isEmpty() && m_timecodeA.rate > 0.0f)
            options.fallbackRate = m_timecodeA.rate;
    }
    if (options.fallbackRate <= 0.0)
        options.fallbackRate = ExportTiming::commonRate(takeTable()->takeModel()->takes());
    options.health = m_healthHistory.spans(QDateTime::currentDateTime());
    return options;
}

ExportOptions MainWindow::exportHeader() const
{
    ExportOptions options;
    options.company = m_credentials->company();
    options.project = m_credentials->project();
    options.shoot = m_cloud->workingFileShoot();
    const QString file = currentFile();
    if (options.shoot.isEmpty() && !file.isEmpty()
        && QFileInfo(file).absoluteFilePath() != QFileInfo(WorkingFile::tempFilePath()).absoluteFilePath())
        options.shoot = QFileInfo(file).completeBaseName();
    options.date = QDate::currentDate();
    return options;
}

void MainWindow::startOptionsDialog()
{
    m_options = new OptionsDialog(m_settings, m_cloud, m_recorder, this, m_secrets);
    connect(m_options, &OptionsDialog::timecodeASourceChanged, this, &MainWindow::onTimecodeASourceChanged);
    connect(m_options, &OptionsDialog::timecodeBSourceChanged, this, &MainWindow::onTimecodeBSourceChanged);
    connect(m_options, &OptionsDialog::onSlateText1Changed, this,
            [this](const QString &text) { runPython(PythonHooks::slateSetText1(text)); });
    connect(m_options, &OptionsDialog::onSlateText2Changed, this,
            [this](const QString &text) { runPython(PythonHooks::slateSetText2(text)); });
    connect(m_options, &OptionsDialog::onSlateFontChanged, this, [this](const QString &font, const QString &style) {
        runPython(PythonHooks::slateSetFont(font, style));
    });
    connect(m_options, &OptionsDialog::onSlateTakeEnabled, this,
            [this](bool on) { runPython(PythonHooks::slateSetTakeEnabled(on)); });
    connect(m_options, &OptionsDialog::onSlateTimecodeEnabled, this,
            [this](bool on) { runPython(PythonHooks::slateSetTimecodeEnabled(on)); });
    connect(m_options, &OptionsDialog::audioDeviceChanged, takeTable(), &TakeTable::setAudioInputDevice);
    connect(m_options, &QDialog::finished, this, &MainWindow::configChanged);
    // The settings are read at start before the keyring has answered: once it has (the dialog
    // has shown the keys by then, being connected first), Python's settings get the stored
    // keys, and so does a key changed later.
    connect(m_secrets, &SecretStore::loaded, this, &MainWindow::refreshApiSettings);
    connect(m_secrets, &SecretStore::valueChanged, this, &MainWindow::refreshApiSettings);
    connect(m_recorder, &AudioRecorder::updateLevels, m_options, &OptionsDialog::setAudioLevels);
    connect(m_timecodeTracker, &TakeTimecodeTracker::healthChanged, m_options, &OptionsDialog::setTimecodeHealth);
}

void MainWindow::pushSlateSettings()
{
    runPython(PythonHooks::slateSetText1(m_options->getSlateText1()));
    runPython(PythonHooks::slateSetText2(m_options->getSlateText2()));
    runPython(PythonHooks::slateSetFont(m_options->getSlateFont(), m_options->getSlateFontStyle()));
    // The start-up hooks carry the texts and the font only; whether the take and the timecode
    // are shown is told to the slate itself, so that a slate shown before the operator changes
    // them follows the stored settings.
    m_api->slateSetTakeEnabled(SettingsKeys::read(*m_settings, SettingsKeys::SlateTakeEnabled));
    m_api->slateSetTimecodeEnabled(SettingsKeys::read(*m_settings, SettingsKeys::SlateTimecodeEnabled));
}

void MainWindow::applyLook()
{
    Ui::TakeTable *table = takeTable()->form();
    table->treeViewTakes->setAlternatingRowColors(true);
    table->treeViewTakes->setStyleSheet(kTakeListStyle);
    setStyleSheet(kWindowStyle);
    takeTable()->setStyleSheet(kTableStyle);
    console()->setStyleSheet(kConsoleStyle);
    m_ui->dockWidgetShotList->setStyleSheet(kShotListStyle);
}

void MainWindow::connectWindow()
{
    TakeTable *table = takeTable();
    Ui::TakeTable *tableForm = table->form();
    ShotList *shots = shotList();

    for (const Toggle &toggle : toggles())
        connect(toggle.action, &QAction::toggled, this, toggle.slot);
    for (QAction *action : {m_ui->actionSubjects, m_ui->actionMarks, m_ui->actionDevices, m_ui->actionAudio})
        connect(action, &QAction::triggered, table, &TakeTable::resizeDevices, Qt::QueuedConnection);

    const QList<std::pair<QAction *, void (MainWindow::*)()>> actions = {
        {m_ui->actionSettings, &MainWindow::showOptionsDialog},
        {m_ui->actionLoad, &MainWindow::onLoad},
        {m_ui->actionMerge, &MainWindow::onMerge},
        {m_ui->actionReload, &MainWindow::onReload},
        {m_ui->actionSave, &MainWindow::onSave},
        {m_ui->actionSave_As, &MainWindow::onSaveAs},
        {m_ui->actionExport, &MainWindow::onExport},
        {m_ui->actionNew, &MainWindow::onNew},
        {m_ui->actionNew_Shoot, &MainWindow::onNewShoot},
        {m_ui->actionWrap_Shoot, &MainWindow::doWrapShoot},
        {m_ui->actionWrap_Check, &MainWindow::doWrapCheck},
        {m_ui->actionBrowse_Data, &MainWindow::onBrowseData},
        {m_ui->actionPublish_Vesk, &MainWindow::publishToVesk},
        {m_ui->actionPublish_Shotgrid, &MainWindow::publishToShotgrid},
        {m_ui->actionPublish_FTrack, &MainWindow::publishToFTrack},
        {m_ui->actionCollect_Files, &MainWindow::collectFiles},
        {m_ui->actionCopy_Selects, &MainWindow::copySelects},
        {m_ui->actionDocumentation, &MainWindow::onDocumentation},
        {m_ui->actionAbout, &MainWindow::onAbout},
        {m_ui->actionNewPreset, &MainWindow::newPreset},
        {m_ui->actionRemovePreset, &MainWindow::doRemovePreset},
        {m_ui->actionApi_Documentation, &MainWindow::doLaunchApiDocs},
    };
    for (const auto &[action, slot] : actions)
        connect(action, &QAction::triggered, this, slot);
    // Quit closes the window as its close button does.
    connect(m_ui->actionQuit, &QAction::triggered, this, &QWidget::close);

    connect(table, &TakeTable::sigPlaying, this, &MainWindow::doPlay);
    connect(table, &TakeTable::sigRecording, this, &MainWindow::doRecord);
    table->setRecordGate([this] { return prerollCheck(); });
    connect(table, &TakeTable::pause, this, &MainWindow::doPause);
    connect(table, &TakeTable::move, this, &MainWindow::doMove);
    connect(table, &TakeTable::gotoStart, this, &MainWindow::doGotoStart);
    connect(table, &TakeTable::gotoEnd, this, &MainWindow::doGotoEnd);
    connect(table, &TakeTable::recordingOk, this, &MainWindow::doRecordingOk);
    connect(table, &TakeTable::stop, this, &MainWindow::doStop);
    connect(table, &TakeTable::subjectState, this, &MainWindow::doSubjectState);
    connect(table, &TakeTable::subjectsListed, this, &MainWindow::subjectsListed);
    connect(table, &TakeTable::takeSelectionChanged, this, &MainWindow::onTakeSelectionChanged);
    connect(tableForm->plainTextEditDescription, &TextEdit::editingFinished, this, &MainWindow::doDescription);
    connect(tableForm->plainTextEditNotes, &TextEdit::editingFinished, this, &MainWindow::doNotes);
    connect(tableForm->devices, &QTableWidget::itemDoubleClicked, this, &MainWindow::deviceInfoEvent);
    connect(tableForm->devices->model(), &QAbstractItemModel::dataChanged, this, &MainWindow::deviceStateEvent);
    connect(tableForm->addDeviceButton, &QPushButton::released, this, &MainWindow::addDevicePressed);
    connect(tableForm->pushButtonLightbulb, &QPushButton::toggled, this, &MainWindow::lightbulbToggled);
    connect(table, &TakeTable::doDeleteDevice, this,
            [this](int deviceId) { runPython(PythonHooks::deleteDevice(deviceId)); });
    connect(table, &TakeTable::doRefreshDevice, this,
            [this](int deviceId) { runPython(PythonHooks::refreshDevice(deviceId)); });
    connect(table, &TakeTable::doReconnectDevice, this,
            [this](int deviceId) { runPython(PythonHooks::reconnectDevice(deviceId)); });
    connect(table, &TakeTable::outMessage, m_log, &LogFile::write);
    connect(table, &TakeTable::doSaveTemp, this, &MainWindow::saveTemp);
    connect(table, &TakeTable::takeNameChanged, this, &MainWindow::pushTakeInfo);
    connect(table, &TakeTable::takeList, m_api, &VeskPython::setTakes);

    connect(m_ui->dockWidgetShotList, &QDockWidget::visibilityChanged, this, [this](bool visible) {
        storeDockVisibility(m_ui->actionShot_List, SettingsKeys::ActionShotList.name, visible);
    });
    connect(m_ui->dockWidgetScript, &QDockWidget::visibilityChanged, this, [this](bool visible) {
        storeDockVisibility(m_ui->actionScript_Editor, SettingsKeys::ActionScriptEditor.name, visible);
    });

    connect(shots, &ShotList::setTake, this, &MainWindow::onShotChosen);
}

void MainWindow::loadNativePlugins()
{
    const QString directory = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("plugins"));
    console()->write(QStringLiteral("Loading Plugins: %1\n").arg(directory));
    try {
        m_plugins->scan(directory.toStdString());
    } catch (const PluginException &error) {
        console()->write(QStringLiteral("Unable to load plugins: %1\n").arg(QString::fromLocal8Bit(error.what())));
    }
    m_api->plugins = m_plugins;
    m_api->takeModel = takeTable()->takeModel();
    // Python's take edits go the way of the remote control's and the list's own.
    m_api->setTakeEditor([table = QPointer<TakeTable>(takeTable())](int row, const QString &field,
                                                                      const QString &value) {
        if (!table)
            return tr("There is no take list to edit.");
        TakeTable::TextEdit edit;
        if (field == QLatin1String("notes"))
            edit.notes = value;
        else if (field == QLatin1String("description"))
            edit.description = value;
        else if (field == QLatin1String("select"))
            edit.select = value;
        else
            return tr("No take field called %1.").arg(field);
        return table->applyEdit(row, edit);
    });
    for (const QString &name : m_plugins->pluginNames())
        console()->write(QStringLiteral("Loaded plugin: %1\n").arg(name));
}

// ---- Connection-table handlers ----------------------------------------------------------------

void MainWindow::storeDockVisibility(QAction *action, QLatin1String key, bool visible)
{
    action->setChecked(visible);
    m_settings->setValue(key, visible);
}

void MainWindow::onSlateClosed()
{
    if (m_closing)
        return;
    {
        const QSignalBlocker blocker(m_ui->actionSlate);
        m_ui->actionSlate->setChecked(false);
    }
    m_settings->setValue(SettingsKeys::ActionSlate.name, false);
}

void MainWindow::onTakeSelectionChanged(const QStringList &takes)
{
    m_api->setCurrentTakes(takes);
    if (takes.size() == 1)
        sendCommand(QStringLiteral("selectedTake"), takes.first());
}

void MainWindow::onShotChosen(const QString &shot, const QString &description,
                              const QList<std::pair<QString, QString>> &fields)
{
    takeTable()->setCurrentTake(shot, description, fields);
    sendCommand(QStringLiteral("description"), description);
}

// ---- Title, keyboard, dialogs -----------------------------------------------------------------

void MainWindow::setTitle()
{
    setWindowTitle(m_workingFile->windowTitle());
}

QString MainWindow::currentFile() const
{
    return m_workingFile->path();
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    // The take panel lays its columns out over its width only when it gets the settings and
    // when the column menu changes; a resize of the panel merely records the proportions. So
    // that the take list fills the window however it is sized (restored, maximised by the
    // desktop, dragged), the proportions are taken before the panel's own handling and laid
    // out over the new width.
    if (watched == m_ui->table && event->type() == QEvent::Resize) {
        takeTable()->resizeTable();
        takeTable()->setColumnWidths();
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::keyPressEvent(QKeyEvent *event)
{
    if (!keyPressEventHandler(event))
        QMainWindow::keyPressEvent(event);
}

bool MainWindow::keyPressEventHandler(QKeyEvent *event)
{
    const WindowLogic::KeyDecision decision =
        WindowLogic::decideKey(event->key(), event->modifiers(), event->text());
    switch (decision.action) {
    case WindowLogic::KeyDecision::Record: takeTable()->recordButtonPressed(); break;
    case WindowLogic::KeyDecision::MarkIn: takeTable()->markInPressed(); break;
    case WindowLogic::KeyDecision::MarkOut: takeTable()->markOutPressed(); break;
    case WindowLogic::KeyDecision::MarkTake: takeTable()->markTake(decision.digit); break;
    case WindowLogic::KeyDecision::NextShot: shotList()->nextShot(); break;
    case WindowLogic::KeyDecision::PreviousShot: shotList()->previousShot(); break;
    case WindowLogic::KeyDecision::None: break;
    }
    return decision.consumed;
}

void MainWindow::showOptionsDialog()
{
    m_options->setTakeNameFormat(takeTable()->takeNameFormat());
    m_options->populate();
    // configChanged() follows through the dialog's finished(), whatever closed it.
    runDialog(*m_options);
}

void MainWindow::onAbout()
{
    runDialog(*m_about);
}

QMessageBox::StandardButton MainWindow::ask(const QString &title, const QString &text,
                                            QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton defaultButton)
{
    if (m_question)
        return m_question(title, text, buttons, defaultButton);
    return QMessageBox::question(this, title, text, buttons, defaultButton);
}

int MainWindow::runDialog(QDialog &dialog)
{
    return m_dialogRunner ? m_dialogRunner(dialog) : dialog.exec();
}

// ---- Working file and publishing: carried out by their own objects ----------------------------

void MainWindow::setDataDirectory(QString directory) { m_workingFile->setDataDirectory(directory); }
void MainWindow::clearTakes() { m_workingFile->clearTakes(); }
void MainWindow::onFileChanged(QString path) { m_workingFile->onFileChanged(path); }
void MainWindow::onNew() { m_workingFile->onNew(); }
void MainWindow::onLoad() { m_workingFile->onLoad(); }
void MainWindow::onReload() { m_workingFile->onReload(); }
void MainWindow::onMerge() { m_workingFile->onMerge(); }
void MainWindow::onSave() { m_workingFile->onSave(); }
void MainWindow::onSaveAs() { m_workingFile->onSaveAs(); }
void MainWindow::onExport() { m_workingFile->onExport(); }
void MainWindow::saveTemp() { m_workingFile->saveTemp(); }
void MainWindow::loadFileApi(QString path) { m_workingFile->loadFileApi(path); }
void MainWindow::saveFileApi(QString path) { m_workingFile->saveFileApi(path); }
void MainWindow::saveApi() { m_workingFile->saveApi(); }

void MainWindow::onNewShoot()
{
    NewShoot dialog(m_settings, m_cloud, this);
    if (runDialog(dialog) != QDialog::Accepted)
        return;
    if (m_credentials->isLoginSet()) {
        m_settings->setValue(SettingsKeys::AppendCompany.name, m_credentials->appendCompany());
        m_settings->setValue(SettingsKeys::AppendProject.name, m_credentials->appendProject());
        m_settings->setValue(SettingsKeys::ConvertSpaces.name, m_credentials->convertSpaces());
        m_cloud->setWorkingFileShoot(dialog.getShootName());
    }
    // Clears the takes, makes <folder>/<shoot>/<shoot>.veskcap current and writes it.
    m_workingFile->newShoot(dialog.getShootNameFixed(), dialog.getDir());
    configChanged();
}

void MainWindow::onBrowseData() { m_publisher->onBrowseData(); }
void MainWindow::onDocumentation() { m_publisher->onDocumentation(); }
void MainWindow::publishToShotgrid() { m_publisher->publishToShotgrid(); }
void MainWindow::publishToFTrack() { m_publisher->publishToFTrack(); }
void MainWindow::collectFiles() { m_publisher->collectFiles(); }
void MainWindow::copySelects() { m_publisher->copySelects(); }
void MainWindow::publishToVesk() { m_publisher->publishToVesk(); }
void MainWindow::doLaunchApiDocs() { m_publisher->doLaunchApiDocs(); }
void MainWindow::doWrapShoot() { m_publisher->doWrapShoot(); }

// ---- Start and close --------------------------------------------------------------------------

void MainWindow::delayedStart()
{
    if (m_closing)
        return;
    runPython(PythonHooks::startup());
    if (!m_startFile.isEmpty()) {
        openStartFile();
        return;
    }
    const QString path = SettingsKeys::read(*m_settings, SettingsKeys::CurrentSaveFile);
    m_api->setCurrentFileValue(path);
    if (!path.isEmpty() && QFileInfo::exists(path)) {
        // The last working file again: read, then current (watch, recent list, log, title).
        m_workingFile->readJSON(path, ImportMode::Replace, ImportMode::Replace, ImportMode::Replace);
        m_workingFile->setSaveFile(path);
        if (!m_dataDirectory.isEmpty())
            sendCommand(QStringLiteral("set_data_directory"), m_dataDirectory);
    } else {
        m_workingFile->makeTempSaveFile();
    }
}

void MainWindow::openAtStart(const QString &path, const QString &problem)
{
    m_startFile = path;
    m_startFileProblem = problem;
}

void MainWindow::openStartFile()
{
    const QString path = m_startFile;
    QString problem = m_startFileProblem;
    if (problem.isEmpty()) {
        m_api->setCurrentFileValue(path);
        if (m_workingFile->readJSON(path, ImportMode::Replace, ImportMode::Replace, ImportMode::Replace)) {
            m_workingFile->setSaveFile(path);
            if (!m_dataDirectory.isEmpty())
                sendCommand(QStringLiteral("set_data_directory"), m_dataDirectory);
            return;
        }
        problem = tr("%1 cannot be read: %2").arg(path, m_workingFile->lastReadError());
    }
    // Nothing was read, and the file named is left alone: the temporary file takes the changes.
    m_workingFile->makeTempSaveFile();
    console()->write(tr("Could not open the working file: %1\n").arg(problem));
    m_workingFile->message(
        QMessageBox::Warning, tr("Could not open the working file"),
        tr("Could not open the working file: %1.\n\nVeskCapture starts with its temporary working file.")
            .arg(problem));
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (m_closing) {
        event->accept();
        return;
    }
    m_closing = true;
    QMainWindow::closeEvent(event);
    event->accept();

    // No remote request reaches a window that is closing.
    m_remote->shutdown();
    m_plugins->clear();
    m_statusTimer->stop();
    m_clockTimer->stop();
    // A stop just before closing still reaches the package, before its tear-down.
    if (m_stopHookTimer->isActive()) {
        m_stopHookTimer->stop();
        runPython(PythonHooks::doStop());
    }

    // The docks are hidden with the window after this returns: that must not overwrite the
    // keys that remember them. They stay blocked; the window is going.
    m_ui->dockWidgetShotList->blockSignals(true);
    m_ui->dockWidgetScript->blockSignals(true);
    m_settings->setValue(SettingsKeys::MainWindowGeometry.name, saveGeometry());
    m_settings->setValue(SettingsKeys::MainWindowState.name, saveState());
    // On disk before the package tears down (the save asks it for the device data).
    saveTemp();
    m_workingFile->flush();
    runPython(PythonHooks::teardown());
    runPython(PythonHooks::restoreOutput());
    console()->save(m_settings);
    shotList()->saveSettings();
    // The dialog drives the recorder (it follows device changes while it exists): it goes
    // first.
    delete m_options;
    m_options = nullptr;
    stopAudio();
    settleSecrets();

    // Start-up finalises the interpreter once the event loop has ended, and hooks still
    // queued then would be dropped: the tear-down hook runs now, and what it printed (and the
    // echo of the hooks) reaches the console and its log.
    flushPython();
    QCoreApplication::sendPostedEvents(console(), QEvent::MetaCall);
    console()->refreshNow();
}

void MainWindow::flushPython()
{
    QCoreApplication::sendPostedEvents(m_python, QEvent::MetaCall);
    runPendingPython();
}

void MainWindow::settleSecrets()
{
    // The store may go with keyring jobs still running, but a password or key the operator
    // has just changed reaches the keyring only while the event loop turns: give its writes a
    // moment, bounded, so that a keyring that never answers cannot hold the window open.
    if (!m_secrets || !m_secrets->isWriting())
        return;
    QEventLoop loop;
    connect(m_secrets, &SecretStore::written, &loop, &QEventLoop::quit);
    QTimer::singleShot(kSecretsSettleMs, &loop, &QEventLoop::quit);
    loop.exec();
}

void MainWindow::stopAudio()
{
    if (m_recorder) {
        // Destroyed on its own thread, which finalises a take file being recorded.
        m_recorder->deleteLater();
        m_recorder = nullptr;
    }
    if (m_audioThread && m_audioThread->isRunning()) {
        m_audioThread->quit();
        m_audioThread->wait();
    }
}

void MainWindow::startRemote()
{
    m_remote = new RemoteControl(this, m_api, m_settings, m_secrets, this);
    connect(m_remote, &RemoteControl::message, this,
            [this](const QString &line) { console()->write(line + QLatin1Char('\n')); });
    connect(m_remote, &RemoteControl::notice, this, &MainWindow::showNotice);
}
