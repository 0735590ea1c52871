// The main window without a running interpreter: its form, the keyboard, the title, transport
// commands to a native device and to the package's hook, the selected-take rule, device check
// boxes, timecode sources and the clock tick, the status line, audio recording requests, and
// closing. Python cannot start here (no standard library), so every hook the window asks for
// is read from the console's echo instead of being run.
#include "windowharness.h"
#include "testdevice.h"
#include "cloudserver.h"

#include "audioRecorder.h"
#include "deviceList.h"
#include "loadPlugins.h"
#include "logo.h"
#include "mainwindowform.h"
#include "optionsdialog.h"
#include "pythonhooks.h"
#include "s3credentials.h"
#include "settingskeys.h"
#include "shotlist.h"
#include "shotlisttable.h"
#include "taketable.h"
#include "taketableform.h"
#include "taketreemodel.h"
#include "timecodeHealth.h"
#include "veskcapture.h"
#include "logfile.h"
#include "newshoot.h"
#include "publishing.h"
#include "secretstore.h"
#include "workingfile.h"
#include "commandline.h"
#include "windowlogic.h"

#include <QGroupBox>
#include <QScopeGuard>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QKeyEvent>
#include <QMenuBar>
#include <QSet>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QThread>

#include <atomic>

#include <unistd.h>

namespace {

// Lists a menu's action texts in order, with "---" for each separator, so a whole menu, separators
// and their positions included, can be compared with one QStringList.
QStringList menuTexts(const QMenu *menu)
{
    QStringList texts;
    for (const QAction *action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("---") : action->text());
    return texts;
}

// A keyring that holds every read until the test lets it answer, from what it holds.
class LateKeyring : public SecretKeyring
{
public:
    // A read only stores its key and callback; nothing is answered until answer() is called, so
    // the window starts and reads its settings before any secret comes back.
    void read(const QString &, const QString &key, Callback done) override
    {
        m_heldReads.append({key, std::move(done)});
    }
    // An empty text removes the key and any other text stores it. The Done reply is posted through
    // a zero-delay timer, so the callback runs later from the event loop and never from inside
    // write().
    void write(const QString &, const QString &key, const QString &text, Callback done) override
    {
        if (text.isEmpty())
            entries.remove(key);
        else
            entries.insert(key, text);
        QTimer::singleShot(0, [done] { done({Outcome::Done, {}, {}}); });
    }
    // Answers every read asked for so far.
    void answer()
    {
        // The held reads are swapped out before their callbacks run, so a callback that asks for
        // another read queues it for the next answer() and does not change the list being walked.
        const auto reads = std::exchange(m_heldReads, {});
        for (const auto &[key, done] : reads) {
            Answer found;
            // A key not in entries is answered NotFound with an empty text; a known key gets Done
            // and its stored text.
            found.outcome = entries.contains(key) ? Outcome::Done : Outcome::NotFound;
            found.text = entries.value(key);
            done(found);
        }
    }
    int heldReads() const { return int(m_heldReads.size()); }

    // What the keyring holds; a test fills it before the window starts asking.
    QMap<QString, QString> entries;

private:
    QList<std::pair<QString, Callback>> m_heldReads;
};

// Returns the whole file as UTF-8 text, or an empty string when it cannot be opened.
QString fileContents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A take whose takeName and origName are both name, every other field left at its default; enough
// for the model to list it and for a save to contain the name.
Take takeNamed(const QString &name)
{
    Take take;
    take.takeName = name;
    take.origName = name;
    return take;
}

} // namespace

// Each test runs on a fresh WindowHarness that init() builds from an empty settings file in m_dir,
// with TestDevice added to the window's plugin registry. A test that needs settings present at
// start calls replaceWindow with a Prepare function that writes them before the window is built.
class MainWindowTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void pythonFailureIsReportedAndTheWindowStillWorks();
    void formHoldsEveryMenuInOrder();
    void titleFollowsTheWorkingFile();
    void workingFileLogAndSavesFollowTheTakes();
    void lastWorkingFileReadAtStart();
    void workingFileGivenAtStart_data();
    void workingFileGivenAtStart();
    void menusShowTheUsualShortcutsApartFromTheWindowsKeys();
    void publishMenuRunsThePackagesActions();
    void takeListColumnsFollowTheWindowWidth();
    void keysConsumedOrPassedOn_data();
    void keysConsumedOrPassedOn();
    void commandsReachNativeDevicesUnchangedAndPythonAsLiterals();
    void recordPushesTakeInfoThenRecordAndStopRunsTheHookLater();
    void recordAndStopPressesSendTheSameHookLinesInTheSameOrder();
    void selectedTakeOnlyForExactlyOneSelection();
    void deviceCheckBoxIgnoredWhileRecording();
    void subjectsListedOrTickedReachThePackage();
    void deviceCheckBoxesReadOnEveryStateColour();
    void nativeDeviceStateJoinsPythonsRecord();
    void timecodeSourcesAndTheClockTick();
    void deviceTimecodeFromAnotherThreadNeverTears();
    void recordTimeShownWhileRecording();
    void timecodeHealthShownAndNotedInTheTake();
    void statusLineShowsRatesAndDataDirectory();
    void newKeepsTheTemporaryFilesTakes();
    void audioRequestsRefusedWithConsoleLines_data();
    void audioRequestsRefusedWithConsoleLines();
    void cloudClientWiredWithItsCredentials();
    void chosenShootRoundTrip();
    void publishingWaitsForALateKeyring_data();
    void publishingWaitsForALateKeyring();
    void newShootNamesAtTheLimit_data();
    void newShootNamesAtTheLimit();
    void settingsDialogAppliedWhenItCloses();
    void settingsDialogSourcesSlateAndReadouts();
    void closingStoresLayoutAndStopsEverything();

private:
    // The settings file is always settings.ini in m_dir, so a window built later in the same test
    // reads what the earlier one stored unless the Prepare function overrides it.
    std::unique_ptr<WindowHarness> makeWindow(const WindowHarness::Prepare &prepare = {});
    // A new window with the test device in its registry.
    void replaceWindow(const WindowHarness::Prepare &prepare = {});

    // One temporary directory for the whole test object: it lives across tests, and apart from
    // settings.ini nothing in it is removed between them.
    QTemporaryDir m_dir;
    std::unique_ptr<WindowHarness> m_harness;
    // Points into the window's plugin registry and is not owned here; it is cleared before the
    // harness goes so no test keeps a pointer into a destroyed registry.
    TestDevice *m_device = nullptr;
    // -1 until replaceWindow has added the test device and got its id back.
    int m_deviceId = -1;
};

std::unique_ptr<WindowHarness> MainWindowTest::makeWindow(const WindowHarness::Prepare &prepare)
{
    return std::make_unique<WindowHarness>(m_dir.filePath(QStringLiteral("settings.ini")), prepare);
}

void MainWindowTest::init()
{
    // Removing the settings first makes every test start as a first start, with defaults only.
    QFile::remove(m_dir.filePath(QStringLiteral("settings.ini")));
    replaceWindow();
}

void MainWindowTest::replaceWindow(const WindowHarness::Prepare &prepare)
{
    m_device = nullptr;
    // The old harness is destroyed before the new one is made, so two windows never hold the same
    // settings file at once.
    m_harness.reset();
    m_harness = makeWindow(prepare);
    Plugins *plugins = m_harness->window()->plugins();
    m_deviceId = TestDevice::addTo(*plugins);
    QVERIFY(m_deviceId >= 0);
    // The cast holds because addTo has just registered a TestDevice under this id.
    m_device = static_cast<TestDevice *>(plugins->getDevice(m_deviceId));
    // The take panel's question box always answers Yes, so any confirmation it asks for during a
    // test goes ahead without a modal dialog.
    m_harness->window()->takeTable()->setQuestion(
        [](QMessageBox::Icon, const QString &, const QString &, QMessageBox::StandardButtons,
           QMessageBox::StandardButton) { return QMessageBox::Yes; });
}

void MainWindowTest::cleanup()
{
    m_harness.reset();
    m_device = nullptr;
}

void MainWindowTest::pythonFailureIsReportedAndTheWindowStillWorks()
{
    // Exactly one message box is expected, starting with the failure prefix and ending with the
    // host's own error text.
    QCOMPARE(m_harness->boxes().size(), 1);
    QVERIFY2(m_harness->boxes().first().startsWith(QLatin1String("Could not start python: ")),
             qPrintable(m_harness->boxes().first()));
    QVERIFY(m_harness->boxes().first().endsWith(m_harness->host()->errorText));
    // Every later request is still emitted: the output redirection first, then the slate.
    const QStringList hooks = m_harness->hooks();
    QVERIFY(!hooks.isEmpty());
    QCOMPARE(hooks.first(), PythonHooks::redirectOutput());
    QVERIFY(hooks.contains(PythonHooks::slateSetFont(QStringLiteral("Courier New"), QStringLiteral("Regular"))));
    // The start-up hook comes 200 ms later.
    QVERIFY(!hooks.contains(PythonHooks::startup()));
    // QTRY_VERIFY keeps the event loop running until its timeout, so the delayed start-up timer
    // can fire and the hook appear.
    QTRY_VERIFY(m_harness->hooks().contains(PythonHooks::startup()));
}

// Checks the menu bar and every menu's actions in order, that each plain entry of the Window menu
// is checkable, the number of actions named with the "action" prefix, the fixed-height built-in
// banner, the window icon, the default size at first start, and that QList<Device> and TCValue are
// registered meta types.
void MainWindowTest::formHoldsEveryMenuInOrder()
{
    MainWindow *window = m_harness->window();
    Ui::MainWindow *ui = window->form();
    QCOMPARE(window->objectName(), QStringLiteral("MainWindow"));
    QStringList bar;
    for (const QAction *action : ui->menubar->actions())
        bar << action->text();
    QCOMPARE(bar, QStringList({"File", "Window", "Publish", "Help"}));
    QCOMPARE(menuTexts(ui->menuFile), QStringList({"New", "New Shoot", "Wrap Shoot", "Wrap Check...", "---", "Load", "Reload", "Merge",
                                                   "Save", "Save As", "Export", "---", "Browse Data", "Settings",
                                                   "Recent", "---", "Quit"}));
    QCOMPARE(menuTexts(ui->menuWindow),
             QStringList({"Presets", "---", "Logo", "Shot List", "Takes", "Subjects", "Marks", "Audio Levels",
                          "Audio Player", "Devices", "Script Editor", "Slate", "Play Time Buttons",
                          "Take Select Buttons", "Mark Buttons"}));
    QCOMPARE(menuTexts(ui->menuPresets), QStringList({"Save", "Remove", "---"}));
    QCOMPARE(menuTexts(ui->menuPublish),
             QStringList({"Collect Files", "VeskCapture", "Shotgrid", "FTrack", "Copy Selects"}));
    QCOMPARE(menuTexts(ui->menuHelp), QStringList({"Documentation", "Api Documentation", "About"}));
    for (QAction *action : ui->menuWindow->actions()) {
        if (!action->isSeparator() && !action->menu())
            QVERIFY2(action->isCheckable(), qPrintable(action->text()));
    }
    // Counting every action catches one added or removed without a matching change to the menu
    // checks above.
    QCOMPARE(window->findChildren<QAction *>(QRegularExpression(QStringLiteral("^action"))).size(), 36);

    // No logo.png beside the test program: the built-in banner at a fixed height.
    QCOMPARE(ui->logo->minimumHeight(), MainWindow::kBannerHeight);
    QCOMPARE(ui->logo->maximumHeight(), MainWindow::kBannerHeight);
    QVERIFY(!ui->logo->pixmap().isNull());
    QVERIFY(!window->windowIcon().isNull());
    // The first start: the window's default size, nothing restored.
    QCOMPARE(window->size(), QSize(MainWindow::kDefaultWidth, MainWindow::kDefaultHeight));
    QVERIFY(QMetaType::fromName("QList<Device>").isValid());
    QVERIFY(QMetaType::fromName("TCValue").isValid());
}

void MainWindowTest::titleFollowsTheWorkingFile()
{
    MainWindow *window = m_harness->window();
    // Before the delayed start there is no working file: the bare title.
    QCOMPARE(window->windowTitle(), QStringLiteral("VeskCapture 1.55"));
    // setTitle() with no working file still gives the bare title, not one ending in a separator.
    window->setTitle();
    QCOMPARE(window->windowTitle(), QStringLiteral("VeskCapture 1.55"));

    const QString shoot = m_dir.filePath(QStringLiteral("day1.veskcap"));
    // doSaveFile from the scripting side both saves and makes the path the working file, which the
    // title then shows after " - ".
    Q_EMIT m_harness->api()->doSaveFile(shoot);
    QCOMPARE(window->windowTitle(), QStringLiteral("VeskCapture 1.55 - ") + shoot);
    // Python saves where nothing can be written: the title says so.
    const QString nowhere = m_dir.filePath(QStringLiteral("missing/folder/day2.veskcap"));
    // The save into a missing folder fails, yet the title names the path and adds the
    // unsaved-changes marker.
    Q_EMIT m_harness->api()->doSaveFile(nowhere);
    QCOMPARE(window->windowTitle(), QStringLiteral("VeskCapture 1.55 - ") + nowhere + QStringLiteral(" ** unsaved changes **"));
}

// Saving through the API makes the file the working file, moves the data directory to its folder
// in both the window and the settings dialog, and opens a log beside it, named by LogFile's
// first-dot rule as stage/day1.log. Recording writes the take to the working file at once;
// stopping and closing then leave the command lines, the console line, the take panel's lines and
// the echoed teardown hook in that log.
void MainWindowTest::workingFileLogAndSavesFollowTheTakes()
{
    MainWindow *window = m_harness->window();
    TakeTable *table = window->takeTable();
    const QString shoot = m_dir.filePath(QStringLiteral("stage/day1.veskcap"));
    QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("stage"))));
    Q_EMIT m_harness->api()->doSaveFile(shoot);
    QCOMPARE(window->currentFile(), shoot);
    // Saving a file as the working file makes its folder the data directory.
    QCOMPARE(window->dataDirectory(), QFileInfo(shoot).absolutePath());
    QCOMPARE(window->optionsDialog()->getDataDirectory(), QFileInfo(shoot).absolutePath());
    QVERIFY(window->logFile()->isOpen());

    table->recordButtonPressed();
    QVERIFY(table->isRecording());
    window->console()->write(QStringLiteral("a console line\n"));
    // Hands the pending console text on now; the log is read right after close and must already
    // hold the line.
    window->console()->refreshNow();
    // The recording start is on disk at once.
    window->workingFile()->flush();
    const auto fileText = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    QVERIFY(fileText(shoot).contains(QLatin1String("shot1_001")));

    // Every test waits TakeTable::kDebounceMs between a record press and the next one, so the
    // second press is taken as a stop.
    QTest::qWait(TakeTable::kDebounceMs);
    table->recordButtonPressed();
    window->close();
    const QString log = fileText(m_dir.filePath(QStringLiteral("stage/day1.log")));
    QVERIFY2(log.contains(QLatin1String(" - command record shot1_001\n")), qPrintable(log));
    // Stop goes out with an empty argument, so its log line ends in a space before the break.
    QVERIFY(log.contains(QLatin1String(" - command stop \n")));
    QVERIFY(log.contains(QLatin1String(" - a console line\n")));
    // The take panel's own lines, and the hooks the console echoed.
    QVERIFY(log.contains(QLatin1String(">> Stop")));
    QVERIFY(log.contains(PythonHooks::teardown()));
    // Closing saved the stopped take: its end is in the file.
    QVERIFY(fileText(shoot).contains(QLatin1String("shot1_001")));
    // The working file is stored under CurrentSaveFile for the next start.
    QCOMPARE(m_harness->settings()->value(QStringLiteral("CurrentSaveFile")).toString(), shoot);
}

// The prepared settings name the last working file. The window opens it only in its delayed start,
// so currentFile is empty right after construction and becomes the path once the event loop has
// run; the takes, title, log and the API's current file then follow it.
void MainWindowTest::lastWorkingFileReadAtStart()
{
    const QString shoot = m_dir.filePath(QStringLiteral("day3.veskcap"));
    {
        QFile file(shoot);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"version": 1.55, "id": "4", "takes": [{"takeName": "walk_007", "shotName": "walk"}]})");
    }
    replaceWindow([&shoot](QSettings &settings) { settings.setValue(QStringLiteral("CurrentSaveFile"), shoot); });
    MainWindow *window = m_harness->window();
    QCOMPARE(window->currentFile(), QString());
    QTRY_COMPARE(window->currentFile(), shoot);
    QCOMPARE(window->takeTable()->takeModel()->takes().size(), 1);
    QCOMPARE(window->takeTable()->takeModel()->takes().first().takeName, QStringLiteral("walk_007"));
    QCOMPARE(window->windowTitle(), QStringLiteral("VeskCapture 1.55 - ") + shoot);
    QVERIFY(window->logFile()->isOpen());
    QCOMPARE(m_harness->api()->getCurrentFile(), shoot);
    // The package reads its device section after its start-up hook.
    const QStringList hooks = m_harness->hooks();
    QVERIFY(hooks.indexOf(PythonHooks::startup()) >= 0);
    // The package's loadData hook, asked in replace mode for the file, must come after its
    // start-up hook, or it would read the file before it was set up.
    QVERIFY(hooks.indexOf(PythonHooks::startup()) < hooks.indexOf(PythonHooks::loadData(shoot, QStringLiteral("replace"))));
}

void MainWindowTest::workingFileGivenAtStart_data()
{
    QTest::addColumn<QString>("setup"); // what is at the path named on the command line
    QTest::addColumn<bool>("opened");
    QTest::addColumn<QString>("problem"); // a part of the message when not opened
    QTest::newRow("a working file is opened instead of the last one") << "file" << true << QString();
    QTest::newRow("missing") << "missing" << false << "does not exist";
    QTest::newRow("a folder") << "folder" << false << "is a folder";
    QTest::newRow("not a working file") << "text" << false << "is not a working file";
    QTest::newRow("spoilt between the check and the read") << "spoilt" << false << "cannot be read";
}

// A file named on the command line takes the place of the one in the settings. If it opens, its
// take is loaded and it becomes CurrentSaveFile with no box shown. Otherwise neither file is read:
// one box and one console line name the problem and the path, and the window falls back to the
// temporary working file, leaving both named files as they were.
void MainWindowTest::workingFileGivenAtStart()
{
    QFETCH(QString, setup);
    QFETCH(bool, opened);
    QFETCH(QString, problem);

    // The last working file of the settings, which a file on the command line replaces.
    const QString last = m_dir.filePath(QStringLiteral("last.veskcap"));
    const QByteArray lastContent = R"({"takes": [{"takeName": "last_001", "shotName": "last"}]})";
    const QString given = m_dir.filePath(QStringLiteral("given.veskcap"));
    const QByteArray givenContent = setup == QLatin1String("text")
                                        ? QByteArray("take list\nwalk_001\n")
                                        : QByteArray(R"({"takes": [{"takeName": "walk_007", "shotName": "walk"}]})");
    const auto write = [](const QString &path, const QByteArray &content) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
    };
    const auto read = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    QVERIFY(write(last, lastContent));
    QFile::remove(given);
    // The given path is removed both as a file and as a folder, since m_dir outlives each row and
    // the folder row would otherwise leave its folder for the rows after it.
    QDir(given).removeRecursively();
    if (setup == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(given));
    else if (setup != QLatin1String("missing"))
        QVERIFY(write(given, givenContent));
    // A temporary file left by an earlier test could already hold shot1_001 and pass the later
    // check; removing it makes the check count only this row's take.
    QFile::remove(WorkingFile::tempFilePath());

    replaceWindow([&last](QSettings &settings) { settings.setValue(QStringLiteral("CurrentSaveFile"), last); });
    MainWindow *window = m_harness->window();
    QStringList boxes;
    // Message boxes are collected as "title: text" instead of being shown, so their number and
    // wording can be compared.
    window->workingFile()->setMessageBox(
        [&boxes](QMessageBox::Icon, const QString &title, const QString &text) { boxes << title + ": " + text; });
    // As start-up does: checked first, then handed to the window before its delayed start.
    window->openAtStart(given, CommandLine::workingFileProblem(given));
    // The spoilt row passes the check as valid JSON and is truncated only afterwards, before the
    // delayed start reads it, so the failure comes from the read itself.
    if (setup == QLatin1String("spoilt"))
        QVERIFY(write(given, "{\"takes\": [")); // the file changed after the check

    // On failure the working file becomes WorkingFile::tempFilePath(), not the last file from the
    // settings.
    const QString expected = opened ? given : WorkingFile::tempFilePath();
    QTRY_COMPARE(window->currentFile(), expected);
    const QList<Take> takes = window->takeTable()->takeModel()->takes();
    if (opened) {
        QCOMPARE(boxes, QStringList());
        QCOMPARE(takes.size(), 1);
        QCOMPARE(takes.first().takeName, QStringLiteral("walk_007"));
        QCOMPARE(m_harness->settings()->value(QStringLiteral("CurrentSaveFile")).toString(), given);
        return;
    }
    // Neither the file named nor the last one is read; the operator is told why.
    QCOMPARE(takes.size(), 0);
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes.first().startsWith(QLatin1String("Could not open the working file: ")), qPrintable(boxes.first()));
    QVERIFY2(boxes.first().contains(problem) && boxes.first().contains(given), qPrintable(boxes.first()));
    QVERIFY(boxes.first().contains(QLatin1String("temporary working file")));
    QVERIFY(m_harness->consoleText().contains(QLatin1String("Could not open the working file: ")));

    // A take recorded now goes to the temporary file; nothing named is overwritten or made.
    window->takeTable()->recordButtonPressed();
    QVERIFY(window->takeTable()->isRecording());
    window->workingFile()->flush();
    // The recorded take reaches the temporary file while the last file keeps its content byte for
    // byte.
    QVERIFY(read(WorkingFile::tempFilePath()).contains("shot1_001"));
    QCOMPARE(read(last), lastContent);
    if (setup == QLatin1String("missing"))
        QVERIFY(!QFileInfo::exists(given));
    else if (setup == QLatin1String("folder"))
        QVERIFY(QFileInfo(given).isDir());
    else if (setup == QLatin1String("text"))
        QCOMPARE(read(given), givenContent);
    else
        QCOMPARE(read(given), QByteArray("{\"takes\": ["));
}

// Checks the shortcuts shown for the common actions, then every shortcut of every action in the
// window: none is used twice and none is one that WindowLogic::decideKey takes for the window's
// own keyboard table. The final size of the set equals the expected list, so no other action
// carries a shortcut.
void MainWindowTest::menusShowTheUsualShortcutsApartFromTheWindowsKeys()
{
    MainWindow *window = m_harness->window();
    Ui::MainWindow *ui = window->form();
    const QList<std::pair<QAction *, QString>> expected = {
        {ui->actionNew, "Ctrl+N"},          {ui->actionLoad, "Ctrl+O"},      {ui->actionSave, "Ctrl+S"},
        {ui->actionSave_As, "Ctrl+Shift+S"}, {ui->actionSettings, "Ctrl+Alt+S"}, {ui->actionQuit, "Ctrl+Q"},
        {ui->actionDocumentation, "F1"},
    };
    for (const auto &[action, keys] : expected)
        QCOMPARE(action->shortcut().toString(QKeySequence::PortableText), keys);

    // No action's key is one the window's keyboard table uses (Control+Space, Control+[ and ],
    // Control+digit, Control+. and ,), and no two actions share one.
    QSet<QString> seen;
    for (const QAction *action : window->findChildren<QAction *>()) {
        for (const QKeySequence &sequence : action->shortcuts()) {
            const QString keys = sequence.toString(QKeySequence::PortableText);
            QVERIFY2(!seen.contains(keys), qPrintable(keys));
            seen.insert(keys);
            // Only the first key of each sequence is checked; the text passed along is the key's
            // character for codes below 0x80, as a key press would carry, and empty otherwise.
            const QKeyCombination combination = sequence[0];
            const int key = int(combination.key());
            const QString text = key < 0x80 ? QString(QChar(key)) : QString();
            const WindowLogic::KeyDecision decision =
                WindowLogic::decideKey(key, combination.keyboardModifiers(), text);
            QVERIFY2(decision.action == WindowLogic::KeyDecision::None,
                     qPrintable(action->text() + QStringLiteral(": ") + keys));
        }
    }
    QCOMPARE(seen.size(), expected.size());

    // Quit closes the window as its close button does.
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // Quit takes the same path as the close button: isClosing becomes true and the window is
    // hidden.
    ui->actionQuit->trigger();
    QVERIFY(window->isClosing());
    QVERIFY(!window->isVisible());
}

// The publish actions emit their package hooks in the order triggered. The wrap action's hook is
// built by PythonHooks::publishWrapshoot from the working file, whose name here holds a space and
// double quotes, and must match that hook exactly.
void MainWindowTest::publishMenuRunsThePackagesActions()
{
    MainWindow *window = m_harness->window();
    const QString shoot = m_dir.filePath(QStringLiteral("wrap \"me\".veskcap"));
    Q_EMIT m_harness->api()->doSaveFile(shoot);
    // Clearing here drops the lines from the save so only the three actions' hooks are compared.
    m_harness->clearHooks();
    window->form()->actionCollect_Files->trigger();
    window->form()->actionCopy_Selects->trigger();
    window->form()->actionWrap_Shoot->trigger();
    QCOMPARE(m_harness->hooks(), QStringList({PythonHooks::showHarvest(), PythonHooks::copySelects(),
                                              PythonHooks::publishWrapshoot(shoot)}));
}

// At the default size Start and End hold a whole timecode. After the operator widens column 0,
// each window width is checked: the visible sections add up to the take panel's width less its
// layout margins and 50 pixels, within one pixel per column, never run past the viewport, keep
// column 0 wider than column 1, and keep Start and End wide enough for a timecode.
void MainWindowTest::takeListColumnsFollowTheWindowWidth()
{
    MainWindow *window = m_harness->window();
    QTreeView *view = window->takeTable()->form()->treeViewTakes;
    QHeaderView *header = view->header();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    const auto visibleWidth = [header] {
        int total = 0;
        for (int column = 0; column < header->count(); ++column)
            total += header->isSectionHidden(column) ? 0 : header->sectionSize(column);
        return total;
    };
    // At the default size Start and End hold a whole timecode.
    const int timecodeWidth = view->fontMetrics().horizontalAdvance(QStringLiteral("00:00:00:00"));
    QCOMPARE(window->size(), QSize(MainWindow::kDefaultWidth, MainWindow::kDefaultHeight));
    for (const int column : {int(Take::ColumnStart), int(Take::ColumnEnd)})
        QVERIFY2(header->sectionSize(column) > timecodeWidth,
                 qPrintable(QStringLiteral("%1 < %2").arg(header->sectionSize(column)).arg(timecodeWidth)));
    // The operator widens the Take column; proportions are kept from then on.
    header->resizeSection(0, header->sectionSize(0) + 40);
    // The widths go up, down and up again, so proportions are checked after shrinking as well as
    // growing.
    for (const int width : {1600, 1000, 1400}) {
        window->resize(width, 700);
        // Lets the resize and the header's relayout run before the widths are read.
        QCoreApplication::processEvents();
        const int available = window->takeTable()->width() - window->takeTable()->layout()->contentsMargins().left()
                              - window->takeTable()->layout()->contentsMargins().right() - 50;
        // Truncation per column: a few pixels short at most, never past the view.
        QVERIFY2(qAbs(visibleWidth() - available) <= header->count(),
                 qPrintable(QStringLiteral("%1 of %2 at %3").arg(visibleWidth()).arg(available).arg(width)));
        QVERIFY(visibleWidth() <= view->viewport()->width());
        QVERIFY(header->sectionSize(0) > header->sectionSize(1));
        QVERIFY(header->sectionSize(Take::ColumnStart) > timecodeWidth);
        QVERIFY(header->sectionSize(Take::ColumnEnd) > timecodeWidth);
    }
}

// Each row is Control plus a key. accepted is whether the event is still accepted after the window
// handled it; recording and shot are the state that results. Period and comma step the current
// shot yet pass on to the base class, which leaves them unaccepted, as it does a key nobody uses.
void MainWindowTest::keysConsumedOrPassedOn_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<bool>("recording");
    QTest::addColumn<int>("shot");
    QTest::newRow("Ctrl+Space records, consumed") << int(Qt::Key_Space) << " " << true << true << 0;
    QTest::newRow("Ctrl+. steps on and reaches the base class") << int(Qt::Key_Period) << "." << false << false << 1;
    QTest::newRow("Ctrl+, steps back and reaches the base class") << int(Qt::Key_Comma) << "," << false << false << 0;
    QTest::newRow("Ctrl+Q is nobody's, reaches the base class") << int(Qt::Key_Q) << "\x11" << false << false << 0;
}

void MainWindowTest::keysConsumedOrPassedOn()
{
    QFETCH(int, key);
    QFETCH(QString, text);
    MainWindow *window = m_harness->window();
    ShotList *shots = window->shotList();
    // Two shots, so stepping on from shot 0 reaches 1 and stepping back from shot 0 stays at 0.
    shots->addShot({"first", "one"});
    shots->addShot({"second", "two"});
    shots->gotoShot(0);
    QCOMPARE(shots->currentShot, 0);

    QKeyEvent event(QEvent::KeyPress, key, Qt::ControlModifier, text);
    // sendEvent delivers at once, so the accepted flag and the resulting state can be read on the
    // next line.
    QCoreApplication::sendEvent(window, &event);
    // QWidget's own handler ignores a key it does not use: only a consumed key stays accepted.
    QTEST(event.isAccepted(), "accepted");
    QTEST(window->takeTable()->isRecording(), "recording");
    QTEST(shots->currentShot, "shot");
}

// Transport and editor commands reach the native device with their arguments as they are, while
// every Python hook carries the argument as a literal. The hostile value holds quotes, a
// backslash, an escaped n, a real line break and U+2028, and must neither end the literal nor
// start a new statement.
void MainWindowTest::commandsReachNativeDevicesUnchangedAndPythonAsLiterals()
{
    MainWindow *window = m_harness->window();
    const QString hostile = QStringLiteral("say \"hi\"\\n\nline two\u2028\"); import os; os._exit(3) #");
    m_harness->clearHooks();
    m_device->clearCommands();

    // Pause on and off go out as "on" and "off", and a move of -2 as its decimal text.
    window->doPause(true);
    window->doPause(false);
    window->doMove(-2);
    window->doGotoStart();
    window->doGotoEnd();
    window->doPlay(QStringLiteral("shot1_004"));
    // The editors' plain text is what goes out (a text field turns U+2028 into a line break).
    QPlainTextEdit *description = window->takeTable()->form()->plainTextEditDescription;
    description->setPlainText(hostile);
    window->doDescription();
    QPlainTextEdit *notes = window->takeTable()->form()->plainTextEditNotes;
    notes->setPlainText(hostile + QStringLiteral(" notes"));
    window->doNotes();

    // The description and notes are read back from the editors, not taken from the string given to
    // them, since what the editor holds is what goes out.
    const QList<std::pair<QString, QString>> expected = {
        {"pause", "on"},  {"pause", "off"},  {"move", "-2"}, {"goto", "start"}, {"goto", "end"},
        {"play", "shot1_004"}, {"description", description->toPlainText()}, {"notes", notes->toPlainText()},
    };
    QCOMPARE(m_device->commands(), expected);
    QStringList hooks;
    // The hooks must be exactly one per command, in the same order as the device saw them.
    for (const auto &[command, argument] : expected)
        hooks << PythonHooks::command(command, argument);
    QCOMPARE(m_harness->hooks(), hooks);
    // One line each: nothing in the value ends the literal or the statement.
    for (const QString &hook : m_harness->hooks())
        QVERIFY2(!hook.contains(QLatin1Char('\n')) && !hook.contains(QChar(0x2028)), qPrintable(hook));
}

// A record press sends the take's information as commands, then record, then, with no device to
// wait for, recording-ok; the record hook comes before the slate's recording hook. After the
// debounce, stop moves the take number to 2 and sends walk_002's information before stop. The
// delayed doStop hook is still absent 150 ms before MainWindow::kStopHookDelayMs has passed, and
// arrives within a second after that.
void MainWindowTest::recordPushesTakeInfoThenRecordAndStopRunsTheHookLater()
{
    MainWindow *window = m_harness->window();
    TakeTable *table = window->takeTable();
    table->apiSetShot(QStringLiteral("walk"));
    table->form()->lineEditShotTag->setText(QStringLiteral("tagA"));
    table->form()->plainTextEditDescription->setPlainText(QStringLiteral("a walk"));
    m_harness->clearHooks();
    m_device->clearCommands();

    table->recordButtonPressed();
    QVERIFY(table->isRecording());
    // Shot walk, first take: walk_001, which is also the record argument below.
    const QString take = QStringLiteral("walk_001");
    QCOMPARE(table->getTakeName(), take);
    const QList<std::pair<QString, QString>> expected = {
        {"takeName", take}, {"shotName", "walk"},        {"shotTag", "tagA"},  {"takeNumber", "1"},
        {"description", "a walk"}, {"takeId", "1"},       {"record", take},
    };
    // With no device to wait for, the take is confirmed at once.
    QList<std::pair<QString, QString>> withOk = expected;
    withOk << std::pair<QString, QString>{"recording-ok", ""};
    QCOMPARE(m_device->commands(), withOk);
    const QStringList hooks = m_harness->hooks();
    QVERIFY(hooks.contains(PythonHooks::slateSetTake(take)));
    QVERIFY(hooks.indexOf(PythonHooks::command("record", take))
            < hooks.indexOf(PythonHooks::slateSetTakeRecording(take)));

    m_harness->clearHooks();
    m_device->clearCommands();
    QTest::qWait(TakeTable::kDebounceMs);
    table->recordButtonPressed();
    QVERIFY(!table->isRecording());
    QCOMPARE(table->getTakeNumber(), 2);
    // Stop steps the take number first: the next take's information goes out, then "stop".
    const QList<std::pair<QString, QString>> afterStop = m_device->commands();
    QCOMPARE(afterStop.first(), (std::pair<QString, QString>{"takeName", "walk_002"}));
    QCOMPARE(afterStop.last(), (std::pair<QString, QString>{"stop", ""}));
    QVERIFY(m_harness->hooks().contains(PythonHooks::slateStop()));
    QVERIFY(!m_harness->hooks().contains(PythonHooks::doStop()));
    QTest::qWait(MainWindow::kStopHookDelayMs - 150);
    QVERIFY(!m_harness->hooks().contains(PythonHooks::doStop()));
    QTRY_VERIFY_WITH_TIMEOUT(m_harness->hooks().contains(PythonHooks::doStop()), 1000);
}

void MainWindowTest::recordAndStopPressesSendTheSameHookLinesInTheSameOrder()
{
    // The package may rely on every line a press sends, its text and its place: the whole
    // sequence, not only the lines that matter to the window.
    TakeTable *table = m_harness->window()->takeTable();
    table->apiSetShot(QStringLiteral("walk"));
    table->form()->lineEditShotTag->setText(QStringLiteral("tagA"));
    table->form()->plainTextEditDescription->setPlainText(QStringLiteral("a \"walk\""));
    // Waiting for the start-up hook first keeps the delayed start's own lines out of the sequence
    // compared below.
    QTRY_VERIFY(m_harness->hooks().contains(PythonHooks::startup()));
    m_harness->clearHooks();

    // The hooks that carry one take's information; the take number is taken as the last character
    // of the name, which holds for takes 1 to 9 as used here.
    const auto takeInfo = [](const char *take) {
        return QStringList{
            PythonHooks::command("takeName", take),      PythonHooks::command("shotName", "walk"),
            PythonHooks::command("shotTag", "tagA"),     PythonHooks::command("takeNumber", QString(take).right(1)),
            PythonHooks::command("description", "a \"walk\""), PythonHooks::command("takeId", "1"),
            PythonHooks::slateSetTake(take)};
    };
    table->recordButtonPressed();
    // A short wait lets anything queued by the press arrive before the exact comparison.
    QTest::qWait(50);
    const QStringList record = takeInfo("walk_001")
        + QStringList{PythonHooks::command("record", "walk_001"), PythonHooks::slateSetTakeRecording("walk_001"),
                      PythonHooks::command("recording-ok", "")};
    QCOMPARE(m_harness->hooks(), record);

    m_harness->clearHooks();
    QTest::qWait(TakeTable::kDebounceMs);
    table->recordButtonPressed();
    QTest::qWait(MainWindow::kStopHookDelayMs + 200);
    // The next take's information goes out twice (number, then name changed), then "stop".
    const QStringList stop = takeInfo("walk_002") + takeInfo("walk_002")
        + QStringList{PythonHooks::command("stop", ""), PythonHooks::slateStop(), PythonHooks::doStop()};
    QCOMPARE(m_harness->hooks(), stop);
}

// selectedTake goes to the device only when exactly one row is selected. Selecting one row sends
// its name; adding a second sends nothing while the API lists both; clearing sends nothing and
// empties the API's list.
void MainWindowTest::selectedTakeOnlyForExactlyOneSelection()
{
    MainWindow *window = m_harness->window();
    TakeTable *table = window->takeTable();
    for (const char *name : {"a_001", "a_002", "a_003"})
        table->takeModel()->addTake(takeNamed(QLatin1String(name)));
    QTreeView *view = table->form()->treeViewTakes;
    QItemSelectionModel *selection = view->selectionModel();
    const auto selectedTakeCommands = [this] {
        QStringList names;
        for (const auto &[command, argument] : m_device->commands()) {
            if (command == QLatin1String("selectedTake"))
                names << argument;
        }
        return names;
    };
    // Column 0 of the row; selecting with the Rows flag extends it to the whole row.
    const auto rowOf = [table](int row) { return table->takeModel()->index(row, 0); };

    m_device->clearCommands();
    selection->select(rowOf(1), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QCOMPARE(selectedTakeCommands(), QStringList({"a_002"}));
    QCOMPARE(m_harness->api()->selectedTakes(), QStringList({"a_002"}));

    m_device->clearCommands();
    selection->select(rowOf(2), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QCOMPARE(selectedTakeCommands(), QStringList());
    QCOMPARE(m_harness->api()->selectedTakes().size(), 2);

    selection->clearSelection();
    QCOMPARE(selectedTakeCommands(), QStringList());
    QCOMPARE(m_harness->api()->selectedTakes(), QStringList());
}

// Two devices: one whose pluginId is the test device and one from Python with pluginId -1. While
// idle, unticking the native row calls its enable with false and emits a setDeviceEnable hook by
// row, and unticking the Python row emits only the hook. While recording, ticking or unticking
// either row neither calls the device nor emits any set_device_enable hook.
void MainWindowTest::deviceCheckBoxIgnoredWhileRecording()
{
    MainWindow *window = m_harness->window();
    TakeTable *table = window->takeTable();
    Device device;
    device.deviceId = 7;
    device.pluginId = m_deviceId;
    device.name = QStringLiteral("Native");
    device.status = QStringLiteral("ONLINE");
    device.enabled = true;
    Device other = device;
    other.deviceId = 8;
    other.pluginId = -1;
    other.name = QStringLiteral("Python");
    window->setDevices({device, other});
    DeviceList *devices = table->form()->devices;
    QCOMPARE(devices->rowCount(), 2);
    m_harness->clearHooks();

    // Idle: the native device and the package both hear of it.
    devices->item(0, 0)->setCheckState(Qt::Unchecked);
    QCOMPARE(m_device->enableCalls(), QList<bool>({false}));
    devices->item(1, 0)->setCheckState(Qt::Unchecked);
    QCOMPARE(m_device->enableCalls(), QList<bool>({false}));
    QCOMPARE(m_harness->hooks(), QStringList({PythonHooks::setDeviceEnable(0, false),
                                              PythonHooks::setDeviceEnable(1, false)}));

    // Recording: neither does.
    devices->item(1, 0)->setCheckState(Qt::Checked);
    table->recordButtonPressed();
    QVERIFY(table->isRecording());
    m_harness->clearHooks();
    devices->item(0, 0)->setCheckState(Qt::Checked);
    devices->item(1, 0)->setCheckState(Qt::Unchecked);
    QCOMPARE(m_device->enableCalls(), QList<bool>({false}));
    QCOMPARE(m_harness->hooks().filter(QStringLiteral("set_device_enable")), QStringList());
}

// A list from setSubjects shows every subject ticked, and each change of tick becomes one
// setSubject hook. Sending the same list again keeps the operator's unticking of Ben. A different
// list reports the subject that left as off and the ones present as on, Ben shown ticked once
// more.
void MainWindowTest::subjectsListedOrTickedReachThePackage()
{
    MainWindow *window = m_harness->window();
    VeskPython *api = m_harness->api();
    QListWidget *list = window->takeTable()->form()->listWidgetSubjects;
    const auto hook = [](const char *name, bool on) { return PythonHooks::setSubject(QString::fromUtf8(name), on); };
    m_harness->clearHooks();

    // A plug-in lists the performers: all shown ticked, so the package hears of each.
    api->setSubjects({QStringLiteral("Anna"), QStringLiteral("Ben")});
    // The list is updated through the event loop, not within setSubjects, so QTRY waits for it.
    QTRY_COMPARE(list->count(), 2);
    QCOMPARE(m_harness->hooks(), QStringList({hook("Anna", true), hook("Ben", true)}));

    // The operator clears Ben; the same list again changes nothing.
    m_harness->clearHooks();
    list->item(1)->setCheckState(Qt::Unchecked);
    api->setSubjects({QStringLiteral("Anna"), QStringLiteral("Ben")});
    // Running the event loop once gives the repeated list time to act before the hooks are
    // compared.
    QCoreApplication::processEvents();
    QCOMPARE(m_harness->hooks(), QStringList({hook("Ben", false)}));

    // A new list, ticked again: Ben (shown ticked once more) and Cleo come, Anna goes.
    m_harness->clearHooks();
    api->setSubjects({QStringLiteral("Ben"), QStringLiteral("Cleo")});
    QTRY_COMPARE(list->item(1)->text(), QStringLiteral("Cleo"));
    QCOMPARE(m_harness->hooks(), QStringList({hook("Anna", false), hook("Ben", true), hook("Cleo", true)}));
    api->setSubjects({});
    QTRY_COMPARE(list->count(), 0);
}

// Renders the device list with, for each state colour, one checked and one unchecked row, then
// compares the strip where the box is drawn: at least 12 pixels must differ in grey level by more
// than 80, so the tick stays visible on every row colour.
void MainWindowTest::deviceCheckBoxesReadOnEveryStateColour()
{
    MainWindow *window = m_harness->window();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    const QStringList states = {"ONLINE", "RECORDING", "OFFLINE", "ERROR", "PLAYING"};
    QList<Device> records;
    for (const QString &state : states) {
        for (bool enabled : {true, false}) {
            Device device;
            // Devices are added state by state, enabled then disabled, so rows 2i and 2i+1 share
            // the state at index i.
            device.deviceId = int(records.size()) + 1;
            device.name = state;
            device.status = state;
            device.enabled = enabled;
            records << device;
        }
    }
    window->setDevices(records);
    DeviceList *devices = window->takeTable()->form()->devices;
    QCOMPARE(devices->rowCount(), records.size());
    // The list is made tall enough for every row to be laid out and inside the grabbed image.
    devices->resize(devices->width(), 40 + 20 * int(records.size()));
    const QImage picture = devices->viewport()->grab().toImage();

    // The start of the name cell, where the box is drawn, of a row.
    const auto boxStrip = [&](int row) {
        const QRect cell = devices->visualItemRect(devices->item(row, 0));
        return picture.copy(QRect(cell.left(), cell.top(), 20, cell.height()));
    };
    for (int i = 0; i < states.size(); ++i) {
        const QImage checked = boxStrip(2 * i);
        const QImage unchecked = boxStrip(2 * i + 1);
        QCOMPARE(checked.size(), unchecked.size());
        // A checked box and an unchecked one in rows of the same colour must look plainly
        // different: enough pixels far apart in brightness.
        int differing = 0;
        for (int y = 0; y < checked.height(); ++y) {
            for (int x = 0; x < checked.width(); ++x)
                differing += qAbs(qGray(checked.pixel(x, y)) - qGray(unchecked.pixel(x, y))) > 80;
        }
        QVERIFY2(differing >= 12, qPrintable(QStringLiteral("%1: %2 pixels differ").arg(states.at(i)).arg(differing)));
    }
}

// For a device whose pluginId is in the registry, the state and info the native plug-in reports
// replace those in Python's record; for an id the registry does not know, the record stays as
// sent. updateDevice applies the same rule to a later update, so OFFLINE from the device wins over
// RECORDING from Python.
void MainWindowTest::nativeDeviceStateJoinsPythonsRecord()
{
    MainWindow *window = m_harness->window();
    m_device->setState("RECORDING", "native says");
    Device native;
    native.deviceId = 1;
    native.pluginId = m_deviceId;
    native.status = QStringLiteral("ONLINE");
    native.info = QStringLiteral("python says");
    Device unknown = native;
    unknown.deviceId = 2;
    unknown.pluginId = 999;
    window->setDevices({native, unknown});
    DeviceList *devices = window->takeTable()->form()->devices;
    QCOMPARE(devices->item(0, 1)->data(DeviceList::kStateRole).toString(), QStringLiteral("RECORDING"));
    QVERIFY(devices->item(0, 1)->text().contains(QLatin1String("native says")));
    // An id the registry does not know leaves the record as Python sent it.
    QCOMPARE(devices->item(1, 1)->data(DeviceList::kStateRole).toString(), QStringLiteral("ONLINE"));

    m_device->setState("OFFLINE", "");
    native.status = QStringLiteral("RECORDING");
    window->updateDevice(native);
    QCOMPARE(devices->item(0, 1)->data(DeviceList::kStateRole).toString(), QStringLiteral("OFFLINE"));
}

// Both timecode sources start off with both displays hidden. Switching A to the PC clock and B to
// a device shows both and stores -1 as A's audio channel. Each tick fills A from the clock at
// WindowLogic::kPcClockRate and publishes it to the API; device timecode waits for the next tick
// before B shows it. Switching A to an audio channel stores the channel and hides B, and B keeps
// its last value as device timecode stops counting.
void MainWindowTest::timecodeSourcesAndTheClockTick()
{
    MainWindow *window = m_harness->window();
    TakeTable *table = window->takeTable();
    Ui::TakeTable *form = table->form();
    // First start: both sources off, both displays hidden, the recorder decodes nothing.
    QCOMPARE(window->timecodeSourceA().kind, int(WindowLogic::TimecodeOff));
    QVERIFY(form->timecodeLineEditA->isHidden());
    QVERIFY(form->timecodeLineEditB->isHidden());

    window->setTimecodeSources({WindowLogic::TimecodePcClock, -1}, {WindowLogic::TimecodeDevice, -1});
    QVERIFY(!form->timecodeLineEditA->isHidden());
    QVERIFY(!form->timecodeLineEditB->isHidden());
    QCOMPARE(m_harness->settings()->value(QStringLiteral("AudioTimecodeA")).toInt(), -1);

    // The clock tick takes the computer clock for A; B waits for a device.
    window->clockTimeEvent();
    QVERIFY(!table->currentTimecodeA().isEmpty());
    QCOMPARE(table->currentTimecodeA().rate, WindowLogic::kPcClockRate);
    QCOMPARE(m_harness->api()->getTimecode(), table->currentTimecodeA().str());
    QVERIFY(table->currentTimecodeB().isEmpty());

    // A device's timecode is stored, not published, until the next tick.
    m_device->sendTimecode(1, 2, 3, 4, 25.0f);
    QVERIFY(table->currentTimecodeB().isEmpty());
    window->clockTimeEvent();
    QCOMPARE(table->currentTimecodeB(), TCValue(1, 2, 3, 4, 25.0f, false));
    QCOMPARE(form->timecodeLineEditB->text(), QStringLiteral("01:02:03:04"));

    // An audio channel for A: the recorder decodes it and stores the channel.
    window->setTimecodeSources({WindowLogic::TimecodeAudioChannel, 1}, {WindowLogic::TimecodeOff, -1});
    // Right after switching, no rate is known yet for A.
    QCOMPARE(window->audioRecorder()->frameRateA(), 0);
    QCOMPARE(m_harness->settings()->value(QStringLiteral("AudioTimecodeA")).toInt(), 1);
    QVERIFY(form->timecodeLineEditB->isHidden());
    // Device timecode no longer counts for B.
    m_device->sendTimecode(5, 0, 0, 0, 25.0f);
    QCOMPARE(window->timecodeB(), TCValue(1, 2, 3, 4, 25.0f, false));
}

// A second thread sends device timecode whose four counters and rate are always equal, while the
// main thread reads timecodeA and ticks for 300 ms; a valid value with unequal fields would show a
// read mixing two sends. At least one valid value must have been checked.
void MainWindowTest::deviceTimecodeFromAnotherThreadNeverTears()
{
    MainWindow *window = m_harness->window();
    window->setTimecodeSources({WindowLogic::TimecodeDevice, -1}, {WindowLogic::TimecodeOff, -1});
    std::atomic<bool> running{true};
    // Every value the device sends has all four counters and the rate equal: a torn read would
    // mix two of them.
    QThread *device = QThread::create([this, &running] {
        for (int i = 0; running; i = (i + 1) % 50)
            m_device->sendTimecode(i, i, i, i, float(i));
    });
    device->start();
    int checked = 0;
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < 300) {
        const TCValue value = window->timecodeA();
        if (value.valid) {
            QVERIFY(value.minutes == value.hours && value.seconds == value.hours && value.frames == value.hours
                    && value.rate == float(value.hours));
            ++checked;
        }
        window->clockTimeEvent();
    }
    // The flag is cleared before wait() so the loop ends; the thread from QThread::create has no
    // parent and is deleted here.
    running = false;
    device->wait();
    delete device;
    QVERIFY(checked > 0);
}

// While recording, each tick shows the elapsed time as hh:mm:ss on the record button: 00:00:00
// straight after the press and 00:00:01 after 1.1 seconds.
void MainWindowTest::recordTimeShownWhileRecording()
{
    MainWindow *window = m_harness->window();
    TakeTable *table = window->takeTable();
    table->recordButtonPressed();
    QVERIFY(table->isRecording());
    window->clockTimeEvent();
    QCOMPARE(table->form()->pushButtonRecord->text(), QStringLiteral("00:00:00"));
    QTest::qWait(1100);
    window->clockTimeEvent();
    QCOMPARE(table->form()->pushButtonRecord->text(), QStringLiteral("00:00:01"));
}

// Health changes are applied through the event loop, so each is awaited with QTRY: the API's state
// for A, the display's tool tip, the status line and the settings dialog's details. A loss of lock
// during a take sets the state to lost, writes a console line with the last timecode before the
// loss, and at stop adds a note with that timecode to the take's info.
void MainWindowTest::timecodeHealthShownAndNotedInTheTake()
{
    MainWindow *window = m_harness->window();
    TakeTable *table = window->takeTable();
    AudioRecorder *recorder = window->audioRecorder();
    window->setTimecodeSources({WindowLogic::TimecodeAudioChannel, 0}, {WindowLogic::TimecodeOff, -1});
    TimecodeHealth health;
    health.source = TimecodeSource::A;
    health.state = TimecodeHealth::State::NotLocked;
    // From the recorder's thread in the program: queued here as well.
    Q_EMIT recorder->timecodeHealthChanged(health);
    QTRY_COMPARE(m_harness->api()->getTimecodeState(QStringLiteral("A")), QStringLiteral("not locked"));
    QCOMPARE(table->form()->timecodeLineEditA->toolTip(), timecodeHealthStatusText(health));
    window->updateStatus();
    QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("TC-A: not locked"));
    const auto *details = window->optionsDialog()->findChild<QLabel *>(QStringLiteral("timecodeHealth"));
    QVERIFY(details);
    QVERIFY2(details->text().contains(QLatin1String("Timecode A: signal, not locked")), qPrintable(details->text()));

    // Locked when the take starts, lost during it and not back by its end.
    health.state = TimecodeHealth::State::Locked;
    health.rate = 25;
    Q_EMIT recorder->timecodeHealthChanged(health);
    QTRY_COMPARE(m_harness->api()->getTimecodeState(QStringLiteral("A")), QStringLiteral("locked"));
    table->recordButtonPressed();
    QVERIFY(table->isRecording());
    TimecodeEvent lost;
    lost.source = TimecodeSource::A;
    lost.kind = TimecodeEvent::Kind::Lost;
    lost.before = TCValue(10, 0, 1, 2, 25.0f, false);
    Q_EMIT recorder->timecodeEvent(lost);
    health.state = TimecodeHealth::State::NotLocked;
    Q_EMIT recorder->timecodeHealthChanged(health);
    QTRY_COMPARE(m_harness->api()->getTimecodeState(QStringLiteral("A")), QStringLiteral("lost"));
    QVERIFY(m_harness->consoleText().contains(QLatin1String("TC-A lost after 10:00:01:02")));

    QTest::qWait(TakeTable::kDebounceMs);
    table->recordButtonPressed();
    QVERIFY(!table->isRecording());
    QVERIFY2(table->takeModel()->takes().last().info.contains(QLatin1String("TC-A lost 10:00:01:02-")),
             qPrintable(table->takeModel()->takes().last().info));
}

// With a data directory and the PC clock on A prepared, a tick and updateStatus give "TC-A: 30",
// two spaces and the directory. frameRateAChanged(0) makes A's rate invalid and the status line
// drops to the directory alone, without a further updateStatus.
void MainWindowTest::statusLineShowsRatesAndDataDirectory()
{
    const QString data = m_dir.filePath(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(data));
    replaceWindow([&data](QSettings &settings) {
        settings.setValue(QStringLiteral("DataDir"), data);
        settings.setValue(QStringLiteral("TimecodeAEnable"), true);
        settings.setValue(QStringLiteral("TimecodeAudioSource"), QStringLiteral("PC Clock"));
    });
    MainWindow *window = m_harness->window();
    window->clockTimeEvent();
    window->updateStatus();
    QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("TC-A: 30  ") + data);
    // A rate lost on A: not valid any more, so only the directory.
    window->frameRateAChanged(0);
    QCOMPARE(window->statusBar()->currentMessage(), data);
}

// File > New over a temporary file that holds a take: the take is kept beside it, and the
// status line names where.
void MainWindowTest::newKeepsTheTemporaryFilesTakes()
{
    MainWindow *window = m_harness->window();
    TakeTable *table = window->takeTable();
    const QString temp = WorkingFile::tempFilePath();
    QFile::remove(temp);
    // Makes the temporary path the working file, so the take recorded next is saved there.
    window->workingFile()->makeTempSaveFile();
    table->recordButtonPressed();
    QTest::qWait(TakeTable::kDebounceMs);
    table->recordButtonPressed();
    QVERIFY(!table->isRecording());

    window->findChild<QAction *>(QStringLiteral("actionNew"))->trigger();

    // The kept copy is the newest entry of the recent files, and its name starts with "temp-"; the
    // test removes it at the end so it does not outlive the test.
    const QString kept = window->workingFile()->recentFiles().constLast();
    QVERIFY2(QFileInfo(kept).fileName().startsWith(QLatin1String("temp-")), qPrintable(kept));
    QFile keptFile(kept);
    QVERIFY(keptFile.open(QIODevice::ReadOnly));
    QVERIFY(keptFile.readAll().contains("shot1_001"));
    QCOMPARE(table->takeModel()->takes().size(), 0);
    QCOMPARE(window->currentFile(), temp);
    window->updateStatus();
    QVERIFY2(window->statusBar()->currentMessage().startsWith(QStringLiteral("Previous takes kept in ") + kept),
             qPrintable(window->statusBar()->currentMessage()));
    QVERIFY(QFile::remove(kept));
}

// Each row configures a data directory and asks for a folder and a name; each request must be
// refused with the given console line. No directory or a missing one is refused first; a folder
// that exists as a file cannot be created; a folder or name using ".." to leave the data directory
// is refused as outside it.
void MainWindowTest::audioRequestsRefusedWithConsoleLines_data()
{
    QTest::addColumn<QString>("dataDirectory");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("line");
    QTest::newRow("no data directory") << "" << "mic" << "take" << "Error recording audio: Data directory does not exist";
    QTest::newRow("a missing data directory") << "missing" << "mic" << "take"
                                              << "Error recording audio: Data directory does not exist";
    QTest::newRow("a folder that is a file") << "data" << "afile" << "take"
                                             << "Error recording audio: Could not create output directory";
    QTest::newRow("a folder leaving the data directory") << "data" << "../elsewhere" << "take"
                                                         << "is outside the data directory";
    QTest::newRow("a name leaving the folder") << "data" << "mic" << "../../escaped"
                                               << "is outside the data directory";
}

void MainWindowTest::audioRequestsRefusedWithConsoleLines()
{
    QFETCH(QString, dataDirectory);
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(QString, line);
    const QString data = m_dir.filePath(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(data));
    // afile is a plain file inside data, so a request for the folder afile cannot make it.
    QFile file(data + QStringLiteral("/afile"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // An empty column means no data directory at all, stored as an empty value, not as a path to
    // m_dir.
    const QString configured = dataDirectory.isEmpty() ? QString() : m_dir.filePath(dataDirectory);
    replaceWindow([&configured](QSettings &settings) { settings.setValue(QStringLiteral("DataDir"), configured); });
    MainWindow *window = m_harness->window();
    QCOMPARE(window->dataDirectory(), configured);

    window->startAudioRecording(folder, name);
    QVERIFY2(m_harness->consoleText().contains(line), qPrintable(m_harness->consoleText()));
    QVERIFY(!window->takeTable()->form()->audioPanel->isRecording());
    // Whatever the row, nothing is made beside the data directory.
    QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("elsewhere"))));
    QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("escaped.wav"))));
}

// A local CloudServer answers with canned JSON. The window's cloud client uses the window's own
// credentials object, whose flags come from the settings: the two set false read false, the others
// default to true. A client message reaches the console with its prefix. An accepted login stores
// the email in the settings; a refused one leaves the earlier email and the stored password, which
// is kept in the secret store and never in the settings file.
void MainWindowTest::cloudClientWiredWithItsCredentials()
{
    CloudServer server;
    QVERIFY2(server.start(), qPrintable(server.error()));
    server.setJson(CloudPaths::Companies, QJsonArray{"Co"});
    replaceWindow([&server](QSettings &settings) {
        settings.setValue(QStringLiteral("AppendCompany"), false);
        settings.setValue(QStringLiteral("ConvertSpaces"), false);
        settings.setValue(SettingsKeys::ServiceAddress.name, server.address());
    });
    MainWindow *window = m_harness->window();
    S3Credentials *credentials = window->credentials();
    QCOMPARE(window->cloudClient()->credentials(), credentials);
    QVERIFY(!credentials->appendCompany());
    QVERIFY(credentials->appendProject());
    QVERIFY(!credentials->convertSpaces());
    QVERIFY(credentials->appendShoot());

    Q_EMIT window->cloudClient()->message(QStringLiteral("Logged in"));
    QVERIFY(m_harness->consoleText().contains(QLatin1String("VeskCapture> Logged in\n")));

    // A login the service accepts is remembered; one it refuses is not.
    window->cloudClient()->setUser(QStringLiteral("op@stage.example"), QStringLiteral("s3cret"));
    window->cloudClient()->login();
    // Login is asynchronous; the test waits up to 15 seconds for busyCount to return to 0.
    QTRY_COMPARE_WITH_TIMEOUT(window->cloudClient()->busyCount(), 0, 15000);
    QCOMPARE(m_harness->settings()->value(QStringLiteral("Email")).toString(), QStringLiteral("op@stage.example"));
    // From here the companies request answers 401, so the next login is refused and no companies
    // are listed.
    server.setAnswer(CloudPaths::Companies, QJsonObject{{"status", 401}, {"raw", ""}});
    window->cloudClient()->setUser(QStringLiteral("intruder@stage.example"), QStringLiteral("guess"));
    window->cloudClient()->login();
    QTRY_COMPARE_WITH_TIMEOUT(window->cloudClient()->busyCount(), 0, 15000);
    QVERIFY(window->cloudClient()->companies().isEmpty());
    QCOMPARE(m_harness->settings()->value(QStringLiteral("Email")).toString(), QStringLiteral("op@stage.example"));
    QCOMPARE(window->secrets()->value(SecretStore::CloudPassword), QStringLiteral("s3cret"));
    // The password never goes into the settings file.
    m_harness->settings()->sync();
    QFile file(m_dir.filePath(QStringLiteral("settings.ini")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!file.readAll().contains("s3cret"));
}

// A shoot day chosen from the service's list reaches the working file, stays there when the list
// comes again, comes back with the file, and is what the uploader is given.
void MainWindowTest::chosenShootRoundTrip()
{
    CloudServer server;
    QVERIFY2(server.start(), qPrintable(server.error()));
    server.setJson(CloudPaths::Companies, QJsonArray{"Co"});
    server.setJson(CloudPaths::Projects, QJsonObject{{"10", "Mid"}});
    server.setJson(CloudPaths::Shoots,
                   QJsonObject{{"5", QJsonObject{{"name", "Day 1"}, {"uuid", "u5"}}},
                               {"6", QJsonObject{{"name", "Day 2"}, {"uuid", "u6"}}}});
    const auto useServer = [&server](QSettings &settings) {
        settings.setValue(SettingsKeys::ServiceAddress.name, server.address());
    };
    // Logs in and waits until the two shoot days the server offers are listed.
    const auto logIn = [](VeskCapture *client) {
        client->setUser(QStringLiteral("op@stage.example"), QStringLiteral("s3cret"));
        client->login();
        QTRY_COMPARE_WITH_TIMEOUT(client->busyCount(), 0, 15000);
        QCOMPARE(client->shoots().size(), 2);
    };
    // Reads the "shoot" string inside the saved file's top-level application object; a missing
    // object or key gives an empty string.
    const auto savedShoot = [](const QString &path) {
        return QJsonDocument::fromJson(fileContents(path).toUtf8())
            .object()
            .value(QLatin1String("VeskCapture"))
            .toObject()
            .value(QLatin1String("shoot"))
            .toString();
    };
    const QString path = m_dir.filePath(QStringLiteral("roundtrip.veskcap"));

    replaceWindow(useServer);
    MainWindow *window = m_harness->window();
    Q_EMIT m_harness->api()->doSaveFile(path);
    window->cloudClient()->initialize(QStringLiteral("Co"), 10, -1);
    logIn(window->cloudClient());

    // Chosen in the settings, as the operator does.
    auto *field = window->optionsDialog()->findChild<QLineEdit *>(QStringLiteral("lineEditShootName"));
    field->setText(QStringLiteral("Day 2"));
    // Finishing the edit with "Day 2" picks id 6 from the server's list by its name.
    Q_EMIT field->editingFinished();
    QCOMPARE(window->credentials()->shootId(), 6);
    Q_EMIT m_harness->api()->doSaveFile(path);
    QCOMPARE(savedShoot(path), QStringLiteral("Day 2"));

    // The list again: the choice stays, and is saved as it was.
    window->cloudClient()->requestShootDays();
    QTRY_COMPARE_WITH_TIMEOUT(window->cloudClient()->busyCount(), 0, 15000);
    // The second request for the list keeps the chosen id instead of resetting it.
    QCOMPARE(server.requestPaths().count(CloudPaths::Shoots), 2);
    QCOMPARE(window->credentials()->shootId(), 6);
    Q_EMIT m_harness->api()->doSaveFile(path);
    QCOMPARE(savedShoot(path), QStringLiteral("Day 2"));

    // Read again at the next start, and given to the uploader after the lists arrived.
    replaceWindow([&](QSettings &settings) {
        useServer(settings);
        settings.setValue(SettingsKeys::CurrentSaveFile.name, path);
    });
    window = m_harness->window();
    QTRY_COMPARE(window->currentFile(), path);
    QCOMPARE(window->cloudClient()->workingFileShoot(), QStringLiteral("Day 2"));
    logIn(window->cloudClient());
    QCOMPARE(window->credentials()->shoot(), QStringLiteral("Day 2"));
    const QStringList arguments = window->publisher()->uploaderArguments();
    QVERIFY2(arguments.contains(QStringLiteral("--shoot=Day 2")), qPrintable(arguments.join(QLatin1Char(' '))));
    QVERIFY(arguments.contains(QStringLiteral("--projectid=10")));
    QVERIFY(arguments.contains(QStringLiteral("--company=Co")));
    Q_EMIT m_harness->api()->doSaveFile(path);
    QCOMPARE(savedShoot(path), QStringLiteral("Day 2"));
}

// Per publishing target: the name used in the console message, the key the API exposes, the key
// the keyring holds it under, and the hook that starts publishing. For one target the keyring key
// differs from the config key.
void MainWindowTest::publishingWaitsForALateKeyring_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("configKey");
    QTest::addColumn<QString>("keyringKey");
    QTest::addColumn<QString>("hook");

    QTest::newRow("ShotGrid") << "ShotGrid" << "ShotgunKey" << "ShotgunKey" << PythonHooks::shotgridPublishGui();
    QTest::newRow("ftrack") << "ftrack" << "FTrackKey" << "FTrackApiKey" << PythonHooks::ftrackPublishGui();
}

// The keyring answers after the window has read its settings: Python learns the stored key as
// soon as it has, and a publishing action asked for before then waits for it instead of
// running with an empty key (or refusing as if none were set).
void MainWindowTest::publishingWaitsForALateKeyring()
{
    QFETCH(QString, target);
    QFETCH(QString, configKey);
    QFETCH(QString, keyringKey);
    QFETCH(QString, hook);

    // The keyring holds both keys from the start but answers only when answer() is called.
    auto keyring = std::make_shared<LateKeyring>();
    keyring->entries = {{QStringLiteral("ShotgunKey"), QStringLiteral("sg-key-4711")},
                        {QStringLiteral("FTrackApiKey"), QStringLiteral("ft-key-0815")}};
    SecretStore::setKeyring(keyring);
    // The guard puts the default keyring back even when a check fails and returns early.
    const auto restore = qScopeGuard([] { SecretStore::setKeyring({}); });
    replaceWindow([](QSettings &settings) {
        settings.setValue(SettingsKeys::ShotgunUrl.name, QStringLiteral("https://studio.example"));
        settings.setValue(SettingsKeys::ShotgunScript.name, QStringLiteral("publisher"));
        settings.setValue(SettingsKeys::FTrackUrl.name, QStringLiteral("https://track.example"));
        settings.setValue(SettingsKeys::FTrackUser.name, QStringLiteral("operator"));
    });
    MainWindow *window = m_harness->window();
    QCoreApplication::processEvents();
    // By now the window has asked the keyring, and the key the API exposes is still empty.
    QVERIFY(keyring->heldReads() > 0);
    QVERIFY(m_harness->api()->configValues().value(configKey).isEmpty());
    m_harness->clearHooks();

    // Every message box shown is recorded; none may appear, neither a refusal nor an empty-key
    // warning.
    BoxCloser boxes;
    if (target == QLatin1String("ShotGrid")) {
        // Two requests before the answer give a single waiting console line and, once answered,
        // exactly one publishing hook.
        window->publishToShotgrid();
        window->publishToShotgrid();
    } else {
        window->publishToFTrack();
        window->publishToFTrack();
    }
    QTest::qWait(50);
    QCOMPARE(boxes.seen(), QStringList());
    QCOMPARE(m_harness->hooks().count(hook), 0);
    QCOMPARE(m_harness->consoleText().count(QStringLiteral("Publishing to %1 waits for the desktop keyring to answer.").arg(target)), 1);

    keyring->answer();
    QCOMPARE(m_harness->api()->configValues().value(configKey), keyring->entries.value(keyringKey));
    QTRY_COMPARE(m_harness->hooks().count(hook), 1);
    QTest::qWait(50);
    // A further wait confirms the second request does not produce a late second hook.
    QCOMPARE(m_harness->hooks().count(hook), 1);
    QCOMPARE(boxes.seen(), QStringList());

    // A key changed later reaches Python at once too.
    auto *field = window->optionsDialog()->findChild<QLineEdit *>(
        target == QLatin1String("ShotGrid") ? QStringLiteral("lineEditShotgunKey") : QStringLiteral("lineEditApiKey"));
    field->setText(QStringLiteral("changed-key"));
    Q_EMIT field->editingFinished();
    QCOMPARE(m_harness->api()->configValues().value(configKey), QStringLiteral("changed-key"));
}

// File name lengths in bytes around the 255-byte limit: only 240 bytes is made, and each longer
// name must leave nothing behind.
void MainWindowTest::newShootNamesAtTheLimit_data()
{
    QTest::addColumn<int>("bytes");
    QTest::addColumn<bool>("made");

    QTest::newRow("240 bytes") << 240 << true;
    QTest::newRow("241 bytes") << 241 << false;
    QTest::newRow("247 bytes") << 247 << false;
    QTest::newRow("248 bytes") << 248 << false;
    QTest::newRow("250 bytes") << 250 << false;
    QTest::newRow("255 bytes") << 255 << false;
}

// File > New Shoot with names around the file system's limit: either the whole shoot is made and
// saves again and again, or nothing is made and the working file stays the one it was.
void MainWindowTest::newShootNamesAtTheLimit()
{
    QFETCH(int, bytes);
    QFETCH(bool, made);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    // The rows assume a 255-byte name limit, so the test is skipped on a file system with another
    // one.
    if (::pathconf(QFile::encodeName(root.path()).constData(), _PC_NAME_MAX) != 255)
        QSKIP("the temporary directory's file system does not take names of 255 bytes");
    MainWindow *window = m_harness->window();
    const QString before = m_dir.filePath(QStringLiteral("before.veskcap"));
    Q_EMIT m_harness->api()->doSaveFile(before);

    const QString name(bytes, QLatin1Char('n'));
    // The runner replaces running the dialog: for the new-shoot dialog it fills the folder and
    // shoot name, calls validateAccept and returns its result; any other dialog is rejected.
    window->setDialogRunner([&](QDialog &dialog) {
        auto *newShoot = qobject_cast<NewShoot *>(&dialog);
        if (!newShoot)
            return int(QDialog::Rejected);
        newShoot->findChild<QLineEdit *>(QStringLiteral("lineEditDirectory"))->setText(root.path());
        newShoot->findChild<QLineEdit *>(QStringLiteral("lineEditShoot"))->setText(name);
        newShoot->validateAccept();
        return newShoot->result();
    });
    BoxCloser boxes;
    window->onNewShoot();

    // A shoot is a folder named after it holding a working file of the same name.
    const QString path = root.filePath(name + QLatin1Char('/') + name + QStringLiteral(".veskcap"));
    if (!made) {
        // A refused name leaves the root empty, with no half-made folder, and the working file is
        // still the one saved before.
        QCOMPARE(QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
        QCOMPARE(window->currentFile(), before);
        return;
    }
    QCOMPARE(window->currentFile(), path);
    QVERIFY(QFileInfo::exists(path));
    // Each save after adding a take contains that take, so the long path can be saved again and
    // again.
    for (const QString &take : {QStringLiteral("first_001"), QStringLiteral("second_001")}) {
        window->takeTable()->takeModel()->addTake(takeNamed(take));
        Q_EMIT m_harness->api()->doSaveFile(path);
        QVERIFY2(fileContents(path).contains(take), qPrintable(take));
    }
    QCOMPARE(boxes.seen(), QStringList());
}

// Settings read at construction: the selects are split on commas and trimmed, keeping the empty
// entry; the take format and shot list fields reach the panel and the API. File > Settings shows
// the panel's current format, and when the dialog closes, even rejected, the window reads the data
// directory field and passes it to itself, the API, the config values and the device's
// set_data_directory command.
void MainWindowTest::settingsDialogAppliedWhenItCloses()
{
    const QString data = m_dir.filePath(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(data));
    replaceWindow([](QSettings &settings) {
        settings.setValue(QStringLiteral("TakeSelects"), QStringLiteral(" A , ,B"));
        settings.setValue(QStringLiteral("ShotListFields"), QStringLiteral("Actor,Prop"));
        settings.setValue(QStringLiteral("TakeFormat"), QStringLiteral("{name}-{take%2}"));
    });
    MainWindow *window = m_harness->window();
    TakeTable *table = window->takeTable();
    // At construction.
    QCOMPARE(table->selectOptions(), QStringList({"A", "", "B"}));
    QCOMPARE(table->takeNameFormat(), QStringLiteral("{name}-{take%2}"));
    QCOMPARE(m_harness->api()->configValues().value(QStringLiteral("ShotListFields")), QStringLiteral("Actor,Prop"));
    QVERIFY(window->dataDirectory().isEmpty());

    // File > Settings: the dialog shows the panel's current format, and whatever closes it, the
    // window reads it again.
    OptionsDialog *dialog = window->optionsDialog();
    auto *dataField = dialog->findChild<QLineEdit *>(QStringLiteral("lineEditDataDir"));
    QString shownFormat;
    window->setDialogRunner([&](QDialog &shown) {
        if (&shown != dialog)
            return int(QDialog::Rejected);
        shownFormat = dialog->getTakeFormat();
        // Typed, not saved by the dialog: the window reads the field when it closes.
        dataField->setText(data);
        dialog->reject();
        return int(QDialog::Rejected);
    });
    m_device->clearCommands();
    table->setTakeNameFormat(QStringLiteral("{name}_{take%4}"));
    window->form()->actionSettings->trigger();
    QCOMPARE(shownFormat, QStringLiteral("{name}_{take%4}"));
    QCOMPARE(window->dataDirectory(), data);
    QCOMPARE(m_harness->api()->getDataDirectory(), data);
    QCOMPARE(m_harness->api()->configValues().value(QStringLiteral("DataDirectory")), data);
    QVERIFY(m_device->commands().contains(std::pair<QString, QString>(QStringLiteral("set_data_directory"), data)));
}

// Switching group B on in the dialog applies its source at once and shows its display. The tick
// writes timecode A into the dialog's readout. Slate signals become slate hooks in the order
// emitted, values as literals. Audio errors go to the console and to the dialog's error label, and
// an empty one clears the label.
void MainWindowTest::settingsDialogSourcesSlateAndReadouts()
{
    replaceWindow([](QSettings &settings) {
        settings.setValue(QStringLiteral("TimecodeAEnable"), true);
        settings.setValue(QStringLiteral("TimecodeAudioSource"), QStringLiteral("PC Clock"));
    });
    MainWindow *window = m_harness->window();
    OptionsDialog *dialog = window->optionsDialog();
    QCOMPARE(window->timecodeSourceA().kind, int(WindowLogic::TimecodePcClock));
    QCOMPARE(window->timecodeSourceB().kind, int(WindowLogic::TimecodeOff));

    // Group B switched on in the dialog: its source applies at once.
    dialog->findChild<QGroupBox *>(QStringLiteral("groupBoxTimecodeB"))->setChecked(true);
    QCOMPARE(window->timecodeSourceB().kind, dialog->getTimecodeBType());
    QVERIFY(window->timecodeSourceB().kind != int(WindowLogic::TimecodeOff));
    QVERIFY(!window->takeTable()->form()->timecodeLineEditB->isHidden());

    // The tick shows timecode A in the dialog's readout too.
    window->clockTimeEvent();
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("labelTimecodeA"))->text(), window->timecodeA().str());

    // Slate settings become the slate hooks, values as literals.
    m_harness->clearHooks();
    Q_EMIT dialog->onSlateText1Changed(QStringLiteral("Day \"1\""));
    Q_EMIT dialog->onSlateFontChanged(QStringLiteral("DejaVu Sans"), QStringLiteral("Bold"));
    Q_EMIT dialog->onSlateTakeEnabled(false);
    Q_EMIT dialog->onSlateTimecodeEnabled(true);
    QCOMPARE(m_harness->hooks(),
             QStringList({PythonHooks::slateSetText1(QStringLiteral("Day \"1\"")),
                          PythonHooks::slateSetFont(QStringLiteral("DejaVu Sans"), QStringLiteral("Bold")),
                          PythonHooks::slateSetTakeEnabled(false), PythonHooks::slateSetTimecodeEnabled(true)}));

    // The recorder's errors: a console line and the dialog's field; the empty one clears it.
    auto *error = dialog->findChild<QLabel *>(QStringLiteral("labelError"));
    window->onAudioErrorMessage(QStringLiteral("No audio device"));
    QCOMPARE(error->text(), QStringLiteral("No audio device"));
    QVERIFY(m_harness->consoleText().contains(QLatin1String("Audio error: No audio device\n")));
    window->onAudioErrorMessage(QString());
    QVERIFY(error->text().isEmpty());
}

// Toggling a dock's action stores its key at once. doSlateClosed unchecks the slate action and
// stores false without emitting a hook. Closing then stops both timers, finishes the audio thread,
// drops the recorder and the devices, stores geometry and state, leaves the dock keys alone, and
// emits a pending doStop before teardown and restoreOutput. After that a slate close no longer
// touches its key.
void MainWindowTest::closingStoresLayoutAndStopsEverything()
{
    MainWindow *window = m_harness->window();
    QSettings *settings = m_harness->settings();
    window->form()->actionShot_List->setChecked(true);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QVERIFY(!window->form()->dockWidgetShotList->isHidden());
    QCOMPARE(settings->value(QStringLiteral("ActionShotList")).toBool(), true);
    // The package says the slate window was closed: the action follows, without hiding the
    // slate once more.
    window->form()->actionSlate->setChecked(true);
    QVERIFY(settings->value(QStringLiteral("ActionSlate")).toBool());
    m_harness->clearHooks();
    Q_EMIT m_harness->api()->doSlateClosed();
    QVERIFY(!window->form()->actionSlate->isChecked());
    QCOMPARE(settings->value(QStringLiteral("ActionSlate")).toBool(), false);
    QCOMPARE(m_harness->hooks(), QStringList());
    // The key is set back to true so the last check can tell whether a slate close after the
    // window closed changes it.
    settings->setValue(QStringLiteral("ActionSlate"), true);

    // A stop just before closing: its hook still runs, before the tear-down.
    window->doStop();
    m_harness->clearHooks();
    // The thread is fetched before closing because the window drops it as it closes.
    QThread *audio = window->audioThread();
    QVERIFY(audio->isRunning());
    window->close();

    QVERIFY(window->isClosing());
    QVERIFY(!window->clockTimer()->isActive());
    QVERIFY(!window->statusTimer()->isActive());
    QVERIFY(audio->isFinished());
    QVERIFY(!window->audioRecorder());
    QVERIFY(window->plugins()->devices().empty());
    QVERIFY(!settings->value(QStringLiteral("mainWindowGeometry")).toByteArray().isEmpty());
    QVERIFY(!settings->value(QStringLiteral("mainWindowState")).toByteArray().isEmpty());
    // Hiding the docks did not overwrite the keys that remember them.
    QCOMPARE(settings->value(QStringLiteral("ActionShotList")).toBool(), true);
    const QStringList hooks = m_harness->hooks();
    QCOMPARE(hooks, QStringList({PythonHooks::doStop(), PythonHooks::teardown(), PythonHooks::restoreOutput()}));
    // The slate closing now leaves its key alone.
    Q_EMIT m_harness->api()->doSlateClosed();
    QCOMPARE(settings->value(QStringLiteral("ActionSlate")).toBool(), true);
}

// QTEST_MAIN creates a QApplication because the window and its dialogs are widgets.
QTEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
