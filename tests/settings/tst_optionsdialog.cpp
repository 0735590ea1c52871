// The settings dialog offscreen, with a real audio recorder on the test's private PulseAudio
// server (inputs "LtcIn", 2 channels, and "AuxIn8"; output "NullOut"), a cloud client whose
// service address is a closed port on this computer, and no session bus (so no keyring).
#include "audioRecorder.h"
#include "audiolevelwidget.h"
#include "cloudserver.h"
#include "optionsdialog.h"
#include "pactl.h"
#include "s3credentials.h"
#include "secretstore.h"
#include "settingskeys.h"
#include "veskcapture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSpinBox>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

namespace {

using namespace SettingsKeys;

// sync() writes pending values to the file first, so the raw bytes include everything set so far;
// a file that cannot be opened gives an empty array.
QByteArray settingsFileBytes(QSettings &settings)
{
    settings.sync();
    QFile file(settings.fileName());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The objects the main window hands the dialog, built over the settings as the test left them.
struct Stage
{
    // The members are constructed in declaration order before this body runs: settings,
    // credentials, client, recorder, then the dialog, which is given the addresses of the three
    // before it. The chooser and the warning box are replaced by lambdas that append their title
    // and start folder or text to asked, and the chooser returns chosenFolder, where empty stands
    // for a cancelled dialog.
    Stage()
    {
        client.setCredentials(&credentials);
        dialog.setFolderChooser([this](QWidget *, const QString &title, const QString &start) {
            asked << title << start;
            return chosenFolder;
        });
        dialog.setWarningBox([this](QWidget *, const QString &title, const QString &text) {
            asked << title << text;
        });
    }

    // Ends the whole run with the name when the widget is missing, so a renamed object name shows
    // up clearly instead of as a crash on a null pointer.
    template<typename T = QWidget>
    T *child(const char *name)
    {
        auto *widget = dialog.findChild<T *>(QLatin1String(name));
        if (!widget)
            qFatal("no widget %s", name);
        return widget;
    }
    // Types into a line edit and leaves it, as the operator does.
    void edit(const char *name, const QString &text)
    {
        auto *field = child<QLineEdit>(name);
        field->setText(text);
        // setText does not emit editingFinished, and the dialog saves and acts on that signal, so
        // it is emitted by hand as if the operator left the field.
        Q_EMIT field->editingFinished();
    }

    // The same organisation and application names as init(), so every Stage reads the store that
    // init() has just cleared.
    QSettings settings{QStringLiteral("VeskDev"), QStringLiteral("VeskCapture")};
    S3Credentials credentials;
    VeskCapture client{&settings};
    AudioRecorder recorder{&settings};
    OptionsDialog dialog{&settings, &client, &recorder};
    // Filled by the replaced dialogs in call order: title, then start folder or message text.
    QStringList asked;
    QString chosenFolder;
};

} // namespace

class TestOptionsDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Fails at once unless the private server offers at least two inputs, which the audio tests
    // choose by name.
    void initTestCase();
    void init();

    void firstStartKeyDefaults_data();
    void firstStartKeyDefaults();
    void firstStartDialog();
    void panelsFollowTheList();

    void generalFields();
    void emptyTakeFormatFallsBack();
    void selectsKeepEmptyEntries_data();
    void selectsKeepEmptyEntries();
    void recordDelay_data();
    void recordDelay();

    void bloopEventsAreExclusive_data();
    void bloopEventsAreExclusive();
    void audioPlayerDelay_data();
    void audioPlayerDelay();
    void bloopFilesResolve();

    void inputDeviceDrivesTheRecorder();
    void perDeviceKeysHaveNoSeparator();
    void populatingWritesNothing();
    void outputDevice();
    void deviceListFollowsTheServer();

    void timecodeSourceFromAudioChannel();
    void uncheckedGroupGivesKindZero();
    void timecodeReadoutsAndLevels();
    void timecodeHealthDetails();

    void cloudPanel();
    void openingLogsInOnlyWhenSomethingChanged();
    void secretsNeverReachTheSettingsFile();

    void slate();
};

void TestOptionsDialog::initTestCase()
{
    QVERIFY(QMediaDevices::audioInputs().size() >= 2);
}

// Runs before every test function, so each one starts from an empty store, as on a first start.
void TestOptionsDialog::init()
{
    QSettings settings(QStringLiteral("VeskDev"), QStringLiteral("VeskCapture"));
    settings.clear();
    // Any log-in attempt of a test ends on this computer, at a closed port.
    settings.setValue(ServiceAddress.name, QStringLiteral("http://127.0.0.1:9"));
    // Writes the cleared store to disk before the next QSettings, in the test or in a Stage, reads
    // it.
    settings.sync();
}

// ---- First start

void TestOptionsDialog::firstStartKeyDefaults_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariant>("defaultValue");
    QTest::addColumn<QString>("expectedName");
    QTest::addColumn<QVariant>("expectedDefault");

    // Takes any key type with name and defaultValue members; each row is named after the expected
    // key name, so a failure names the key.
    const auto row = [](const auto &key, const char *expectedName, const QVariant &expected) {
        QTest::newRow(expectedName) << QString(key.name) << QVariant(key.defaultValue) << QString::fromLatin1(expectedName)
                                    << expected;
    };
    // Keys that have no default must read as an invalid QVariant.
    const auto rowWithoutDefault = [](const auto &key, const char *expectedName) {
        QTest::newRow(expectedName) << QString(key.name) << QVariant() << QString::fromLatin1(expectedName) << QVariant();
    };
    row(ActionAudio, "ActionAudio", false);
    row(ActionAudioPlayer, "ActionAudioPlayer", true);
    row(ActionDevices, "ActionDevices", true);
    row(ActionLogo, "ActionLogo", true);
    row(ActionMarkButtons, "ActionMarkButtons", true);
    row(ActionMarks, "ActionMarks", false);
    row(ActionPlayTimeButtons, "ActionPlayTimeButtons", true);
    row(ActionScriptEditor, "ActionScriptEditor", false);
    row(ActionShotList, "ActionShotList", false);
    row(ActionSlate, "ActionSlate", false);
    row(ActionSubjects, "ActionSubjects", false);
    row(ActionTakeSelectButtons, "ActionTakeSelectButtons", true);
    row(ActionTakes, "ActionTakes", true);
    row(AppendCompany, "AppendCompany", true);
    row(AppendProject, "AppendProject", true);
    row(ConvertSpaces, "ConvertSpaces", true);
    row(AudioChannels, "AudioChannels", 0);
    row(AudioDevice, "AudioDevice", QString());
    row(AudioDeviceName, "AudioDeviceName", QString());
    row(AudioOutputDevice, "AudioOutputDevice", QString());
    row(AudioPlayerDelay, "AudioPlayerDelay", 1.0);
    row(AudioPlayerWait, "AudioPlayerWait", true);
    row(AudioSampleRate, "AudioSampleRate", 0);
    row(AudioSampleSize, "AudioSampleSize", 0);
    row(AudioTimecodeA, "AudioTimecodeA", -1);
    row(AudioTimecodeB, "AudioTimecodeB", -1);
    row(BloopWav, "BloopWav", QStringLiteral("bloop.wav"));
    row(BloopWavB, "BloopWavB", QStringLiteral("bloop2.wav"));
    row(BloopStart, "BloopStart", true);
    row(Bloop1, "Bloop1", false);
    row(Bloop2, "Bloop2", false);
    row(Bloop3, "Bloop3", false);
    row(BloopEnd, "BloopEnd", true);
    row(BloopStartB, "BloopStartB", false);
    row(Bloop1B, "Bloop1B", true);
    row(Bloop2B, "Bloop2B", true);
    row(Bloop3B, "Bloop3B", true);
    row(BloopEndB, "BloopEndB", false);
    row(CurrentSaveFile, "CurrentSaveFile", QString());
    row(CurrentSettingsPanel, "CurrentSettingsPanel", 0);
    row(DataDir, "DataDir", QString());
    row(Email, "Email", QString());
    row(Password, "Password", QString());
    row(FTrackApiKey, "FTrackApiKey", QString());
    row(FTrackUrl, "FTrackUrl", QString());
    row(FTrackUser, "FTrackUser", QString());
    row(LastDir, "LastDir", QString());
    row(MarkAudio, "MarkAudio", false);
    row(NewDirectory, "NewDirectory", QString());
    row(VeskCaptureEnabled, "VeskCaptureEnabled", false);
    row(PlayWavAuto, "PlayWavAuto", false);
    // These keys sit in the "devices" group, so their stored names carry that prefix.
    row(PrerollRefuse, "devices/prerollRefuse", false);
    row(PrerollMinutes, "devices/prerollMinutes", 30);
    row(PrerollDeviceMinutes, "devices/prerollDeviceMinutes", 30);
    row(PrerollDeviceGigabytes, "devices/prerollDeviceGigabytes", 2);
    row(PlayWavPath, "PlayWavPath", QString());
    row(RecordDelay, "RecordDelay", QString());
    row(ShotListFields, "ShotListFields", QString());
    row(ShotgunKey, "ShotgunKey", QString());
    row(ShotgunScript, "ShotgunScript", QString());
    row(ShotgunUrl, "ShotgunUrl", QString());
    row(SlateFont, "SlateFont", QStringLiteral("Courier New"));
    row(SlateFontStyle, "SlateFontStyle", QStringLiteral("Regular"));
    row(SlateScreen, "SlateScreen", QString());
    row(SlateTakeEnabled, "SlateTakeEnabled", true);
    row(SlateText1, "SlateText1", QString());
    row(SlateText2, "SlateText2", QString());
    row(SlateTimecodeEnabled, "SlateTimecodeEnabled", true);
    row(TakeFormat, "TakeFormat", QStringLiteral("{name}_{take%3}"));
    row(TakeSelects, "TakeSelects", QStringLiteral("A,B,NG"));
    row(TimecodeAEnable, "TimecodeAEnable", false);
    row(TimecodeBEnable, "TimecodeBEnable", false);
    row(TimecodeAudioSource, "TimecodeAudioSource", QStringLiteral("PC Clock"));
    row(TimecodeAudioSourceAlt, "TimecodeAudioSourceAlt", QString());
    row(WatchSaveFile, "WatchSaveFile", false);
    row(WavBrowsePath, "WavBrowsePath", QString());
    row(CrashReporting, "crashreporting", false);
    row(CrashReportDsn, "CrashReportDsn", QString());
    row(EchoAllCommands, "echoAllCommands", false);
    row(ConsoleScript, "script", QString());
    row(ShotName, "takeName", QStringLiteral("shot1"));
    rowWithoutDefault(MainWindowGeometry, "mainWindowGeometry");
    rowWithoutDefault(MainWindowState, "mainWindowState");
    rowWithoutDefault(Recent, "recent");
    // Every column of the take list is visible by default except column 8.
    for (int column = 0; column <= 8; ++column) {
        const QByteArray name = "col" + QByteArray::number(column);
        QTest::newRow(name.constData()) << columnVisibleKey(column) << QVariant(columnVisibleDefault(column))
                                        << QString::fromLatin1(name) << QVariant(column != 8);
    }
    // The per-device keys are the device name with the suffix directly attached. The channel key
    // has no default, and the rate key defaults to the text "48000".
    QTest::newRow("device AudioChannels") << deviceChannelsKey(QStringLiteral("LtcIn")) << QVariant()
                                          << QStringLiteral("LtcInAudioChannels") << QVariant();
    QTest::newRow("device AudioRate") << deviceRateKey(QStringLiteral("LtcIn")) << QVariant(DeviceRateDefault)
                                      << QStringLiteral("LtcInAudioRate") << QVariant(QStringLiteral("48000"));
    QTest::newRow("ShotListCol") << shotListColumnWidthKey(3) << QVariant(ShotListColumnWidthDefault)
                                 << QStringLiteral("ShotListCol3") << QVariant(120);
}

// Every key of the store, its name and what it reads as on a first start.
void TestOptionsDialog::firstStartKeyDefaults()
{
    QFETCH(QString, name);
    QFETCH(QVariant, defaultValue);
    QFETCH(QString, expectedName);
    QFETCH(QVariant, expectedDefault);
    // Catches a key whose stored name string has changed, which would lose what earlier runs
    // stored under the old name.
    QCOMPARE(name, expectedName);
    const QSettings settings(QStringLiteral("VeskDev"), QStringLiteral("VeskCapture"));
    // init() cleared the store, so the value read below is the default and not something stored
    // earlier.
    QVERIFY(!settings.contains(name));
    const QVariant read = settings.value(name, defaultValue);
    if (!expectedDefault.isValid()) {
        QVERIFY(!read.isValid());
        return;
    }
    // The default is converted to the expected type before comparing. For example,
    // AudioPlayerDelay must convert to the double 1.0, and ShotListCol3 to the int 120.
    QVERIFY2(read.canConvert(expectedDefault.metaType()), read.typeName());
    QVariant converted = read;
    converted.convert(expectedDefault.metaType());
    QCOMPARE(converted, expectedDefault);
}

// What the dialog shows and gives on an empty store.
void TestOptionsDialog::firstStartDialog()
{
    Stage stage;
    // populate() on an empty store shows each key's default.
    stage.dialog.populate();
    OptionsDialog &dialog = stage.dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Settings"));
    QCOMPARE(dialog.size(), QSize(752, 443));
    QCOMPARE(dialog.getTakeFormat(), QStringLiteral("{name}_{take%3}"));
    QCOMPARE(dialog.getSelects(), (QStringList{"A", "B", "NG"}));
    // RecordDelay defaults to an empty string, which gives a delay of 0 seconds.
    QCOMPARE(dialog.getRecordDelay(), 0);
    QVERIFY(!dialog.getWatchSaveFile());
    QCOMPARE(dialog.getDataDirectory(), QString());
    // Bloop 1 at start and end, bloop 2 at one, two and three seconds.
    QCOMPARE(dialog.getBloopTimingA(), OptionsDialog::BloopEventStart | OptionsDialog::BloopEventEnd);
    QCOMPARE(dialog.getBloopTimingB(), OptionsDialog::BloopEventOneSecond | OptionsDialog::BloopEventTwoSeconds
                                           | OptionsDialog::BloopEventThreeSeconds);
    QCOMPARE(stage.child<QLineEdit>("lineEditBloopWavA")->text(), QStringLiteral("bloop.wav"));
    QCOMPARE(stage.child<QLineEdit>("lineEditBloopWavB")->text(), QStringLiteral("bloop2.wav"));
    // The delay of 1.0 is shown as "1".
    QCOMPARE(stage.child<QLineEdit>("lineEditAudioDelay")->text(), QStringLiteral("1"));
    QCOMPARE(dialog.getAudioPlayerDelay(), 1.0f);
    QVERIFY(dialog.getAudioPlayerWait());
    QVERIFY(!dialog.getMarkAudioStart());
    QCOMPARE(dialog.getAudioOuputDevice(), QString());
    // Both timecode sources off.
    QCOMPARE(dialog.getTimecodeAType(), 0);
    QCOMPARE(dialog.getTimecodeBType(), 0);
    // The source list already shows PC Clock, the default of TimecodeAudioSource, while the group
    // is still off.
    QCOMPARE(stage.child<QComboBox>("comboBoxTimecodeA")->currentText(), QStringLiteral("PC Clock"));
    QCOMPARE(stage.child<QLabel>("labelTimecodeA")->text(), QStringLiteral("00:00:00:00"));
    // "---" means no input is chosen, so the channel list stays empty.
    QCOMPARE(stage.child<QComboBox>("comboBoxAudioInterface")->currentText(), QStringLiteral("---"));
    QCOMPARE(stage.child<QComboBox>("comboBoxAudioChannels")->count(), 0);
    QCOMPARE(dialog.getSlateFont(), QStringLiteral("Courier New"));
    QCOMPARE(dialog.getSlateFontStyle(), QStringLiteral("Regular"));
    QCOMPARE(dialog.getSlateScreen(), QString());
    QVERIFY(stage.child<QCheckBox>("checkBoxSlateTimecode")->isChecked());
    QVERIFY(stage.child<QCheckBox>("checkBoxSlateTake")->isChecked());
    QVERIFY(!stage.child<QCheckBox>("checkBoxEnable")->isChecked());
    // The company list stays locked while the cloud panel is off.
    QVERIFY(!stage.child<QComboBox>("comboBoxCompany")->isEnabled());
    QCOMPARE(stage.child<QLabel>("labelVeskFeedback")->text(), QString());
    QCOMPARE(dialog.getShotgunKey(), QString());
    QCOMPARE(dialog.getFTrackKey(), QString());
}

// The list shows the panels in order; a row shows its panel only and is remembered.
void TestOptionsDialog::panelsFollowTheList()
{
    // Stored before the Stage is built, so the dialog opens on panel 3 (Timecode) without
    // populate().
    QSettings(QStringLiteral("VeskDev"), QStringLiteral("VeskCapture")).setValue(CurrentSettingsPanel.name, 3);
    Stage stage;
    stage.dialog.show();
    auto *list = stage.child<QListWidget>("listWidget");
    QStringList rows;
    for (int row = 0; row < list->count(); ++row)
        rows << list->item(row)->text();
    QCOMPARE(rows, (QStringList{"General", "Audio Device", "Audio Player", "Timecode", "VeskCapture", "ShotGrid",
                                "FTrack", "Slate", "Remote Control"}));
    QCOMPARE(list->width(), 110);
    QCOMPARE(list->currentRow(), 3);
    QVERIFY(stage.child("OptionsTimecode")->isVisible());
    QVERIFY(!stage.child("OptionsGeneral")->isVisible());

    list->setCurrentRow(7);
    QVERIFY(stage.child("OptionsSlate")->isVisible());
    QVERIFY(!stage.child("OptionsTimecode")->isVisible());
    // Changing the row saves the panel index immediately.
    QCOMPARE(stage.settings.value(CurrentSettingsPanel.name).toInt(), 7);
    list->setCurrentRow(8);
    QVERIFY(stage.child("OptionsRemote")->isVisible());
    QVERIFY(!stage.child("OptionsSlate")->isVisible());
}

// ---- General

void TestOptionsDialog::generalFields()
{
    Stage stage;
    stage.chosenFolder = QStringLiteral("/stage/data");
    // Typing leaves the store alone, but the getter returns the typed text.
    stage.edit("lineEditDataDir", QStringLiteral("/typed/only"));
    // Typed text is not saved; the window reads the field when the dialog closes.
    QVERIFY(!stage.settings.contains(DataDir.name));
    QCOMPARE(stage.dialog.getDataDirectory(), QStringLiteral("/typed/only"));
    // Browse opens the chooser with the title "Capture Dir" and the field's text as the start
    // folder, then shows and saves the folder chosen.
    stage.child<QPushButton>("pushButtonBrowse")->click();
    QCOMPARE(stage.asked, (QStringList{"Capture Dir", "/typed/only"}));
    QCOMPARE(stage.dialog.getDataDirectory(), QStringLiteral("/stage/data"));
    QCOMPARE(stage.settings.value(DataDir.name).toString(), QStringLiteral("/stage/data"));
    // A cancelled chooser changes nothing.
    stage.chosenFolder.clear();
    // An empty result from the chooser counts as cancelled and leaves both the field and the store
    // as they were.
    stage.child<QPushButton>("pushButtonBrowse")->click();
    QCOMPARE(stage.dialog.getDataDirectory(), QStringLiteral("/stage/data"));
    // A plug-in's data directory is shown and saved.
    stage.dialog.setDataDirectory(QStringLiteral("/from/plugin"));
    QCOMPARE(stage.dialog.getDataDirectory(), QStringLiteral("/from/plugin"));
    QCOMPARE(stage.settings.value(DataDir.name).toString(), QStringLiteral("/from/plugin"));

    // Setting the take format from code shows it without saving it; only the operator's edit below
    // writes TakeFormat.
    stage.dialog.setTakeNameFormat(QStringLiteral("{name}-{take%2}"));
    QCOMPARE(stage.dialog.getTakeFormat(), QStringLiteral("{name}-{take%2}"));
    QVERIFY(!stage.settings.contains(TakeFormat.name));
    stage.edit("lineEditTakeFormat", QStringLiteral("{name}_{take%4}"));
    QCOMPARE(stage.settings.value(TakeFormat.name).toString(), QStringLiteral("{name}_{take%4}"));
    QCOMPARE(stage.child<QLineEdit>("lineEditTakeFormat")->toolTip(), QStringLiteral("eg: {name}_{take%3}"));

    // A check box saves as soon as it is clicked.
    stage.child<QCheckBox>("checkBoxWatchSaveFile")->click();
    QVERIFY(stage.dialog.getWatchSaveFile());
    QCOMPARE(stage.settings.value(WatchSaveFile.name).toBool(), true);
    stage.edit("lineEditRecordDelay", QStringLiteral("3"));
    QCOMPARE(stage.settings.value(RecordDelay.name).toString(), QStringLiteral("3"));
    stage.edit("lineEditShotListFields", QStringLiteral("Shot,Description"));
    QCOMPARE(stage.dialog.getShotListFields(), QStringLiteral("Shot,Description"));
    QCOMPARE(stage.settings.value(ShotListFields.name).toString(), QStringLiteral("Shot,Description"));
    stage.edit("lineEditSelects", QStringLiteral("Good,Bad"));
    QCOMPARE(stage.settings.value(TakeSelects.name).toString(), QStringLiteral("Good,Bad"));

    // The checks at Record: the defaults shown, each change stored, shown again next time.
    auto *refuse = stage.child<QCheckBox>("checkBoxPrerollRefuse");
    auto *minutes = stage.child<QSpinBox>("spinBoxPrerollMinutes");
    auto *deviceMinutes = stage.child<QSpinBox>("spinBoxPrerollDeviceMinutes");
    auto *deviceGigabytes = stage.child<QSpinBox>("spinBoxPrerollDeviceGigabytes");
    // Packs the check state and the three spin values into one list of ints so all four are
    // compared at once.
    QCOMPARE((QList<int>{refuse->isChecked(), minutes->value(), deviceMinutes->value(), deviceGigabytes->value()}),
             (QList<int>{false, 30, 30, 2}));
    // The defaults are shown without being written to the store.
    QVERIFY(!stage.settings.contains(PrerollMinutes.name));
    refuse->click();
    // A spin box saves on each change, with no editingFinished step; zero is accepted as a size.
    minutes->setValue(45);
    deviceMinutes->setValue(10);
    deviceGigabytes->setValue(0);
    QCOMPARE(stage.settings.value(PrerollRefuse.name).toBool(), true);
    QCOMPARE(stage.settings.value(PrerollMinutes.name).toInt(), 45);
    QCOMPARE(stage.settings.value(PrerollDeviceMinutes.name).toInt(), 10);
    QCOMPARE(stage.settings.value(PrerollDeviceGigabytes.name).toInt(), 0);
    // A second dialog over the same store shows the saved values at construction, without
    // populate().
    Stage again;
    QCOMPARE((QList<int>{again.child<QCheckBox>("checkBoxPrerollRefuse")->isChecked(),
                         again.child<QSpinBox>("spinBoxPrerollMinutes")->value(),
                         again.child<QSpinBox>("spinBoxPrerollDeviceMinutes")->value(),
                         again.child<QSpinBox>("spinBoxPrerollDeviceGigabytes")->value()}),
             (QList<int>{true, 45, 10, 0}));
}

void TestOptionsDialog::emptyTakeFormatFallsBack()
{
    Stage stage;
    stage.edit("lineEditTakeFormat", QString());
    // An empty take format brings up a warning box titled "Error"; the field then falls back to
    // the default, and the default is saved.
    QCOMPARE(stage.asked, (QStringList{"Error", "The take name need to be set, using: {name}_{take%3}"}));
    QCOMPARE(stage.dialog.getTakeFormat(), QStringLiteral("{name}_{take%3}"));
    QCOMPARE(stage.settings.value(TakeFormat.name).toString(), QStringLiteral("{name}_{take%3}"));
}

void TestOptionsDialog::selectsKeepEmptyEntries_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("selects");
    // The text is split at commas, each entry is trimmed and empty entries are kept. For example,
    // " A , ,B " gives "A", "", "B", and spaces inside an entry stay.
    QTest::newRow("an empty entry between spaces") << " A , ,B " << QStringList{"A", "", "B"};
    QTest::newRow("two commas") << "A,,B" << QStringList{"A", "", "B"};
    QTest::newRow("trailing comma") << "A,B," << QStringList{"A", "B", ""};
    // Empty text gives a list with one empty entry, not an empty list.
    QTest::newRow("empty text") << "" << QStringList{""};
    QTest::newRow("inner spaces kept") << " Not Good ,OK" << QStringList{"Not Good", "OK"};
}

void TestOptionsDialog::selectsKeepEmptyEntries()
{
    QFETCH(QString, text);
    QFETCH(QStringList, selects);
    Stage stage;
    stage.edit("lineEditSelects", text);
    QCOMPARE(stage.dialog.getSelects(), selects);
    // The store keeps the raw text exactly as typed; only the getter splits it.
    QCOMPARE(stage.settings.value(TakeSelects.name).toString(), text);
}

void TestOptionsDialog::recordDelay_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("seconds");
    // Only whole numbers count, read in base 10: "010" is 10, while "2.5", "soon" and "" all give
    // 0.
    QTest::newRow("integer") << "5" << 5;
    QTest::newRow("not a number") << "soon" << 0;
    QTest::newRow("fraction") << "2.5" << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("leading zero is decimal") << "010" << 10;
}

void TestOptionsDialog::recordDelay()
{
    QFETCH(QString, text);
    QFETCH(int, seconds);
    Stage stage;
    stage.edit("lineEditRecordDelay", text);
    QCOMPARE(stage.dialog.getRecordDelay(), seconds);
}

// ---- Audio player

void TestOptionsDialog::bloopEventsAreExclusive_data()
{
    QTest::addColumn<QString>("boxA");
    QTest::addColumn<QString>("boxB");
    QTest::addColumn<QString>("keyA");
    QTest::addColumn<QString>("keyB");
    QTest::addColumn<int>("bit");
    QTest::addColumn<bool>("tickA"); // tick the event for bloop 1, else for bloop 2

    // One entry per event: its label, the check boxes for bloop 1 and bloop 2, their store keys,
    // and its bit in the timing masks.
    const struct
    {
        const char *event, *boxA, *boxB;
        QLatin1String keyA, keyB;
        int bit;
    } events[] = {
        {"Start", "checkBoxBloopStartA", "checkBoxBloopStartB", BloopStart.name, BloopStartB.name,
         OptionsDialog::BloopEventStart},
        {"1 second", "checkBoxBloop1A", "checkBoxBloop1B", Bloop1.name, Bloop1B.name, OptionsDialog::BloopEventOneSecond},
        {"2 seconds", "checkBoxBloop2A", "checkBoxBloop2B", Bloop2.name, Bloop2B.name,
         OptionsDialog::BloopEventTwoSeconds},
        {"3 seconds", "checkBoxBloop3A", "checkBoxBloop3B", Bloop3.name, Bloop3B.name,
         OptionsDialog::BloopEventThreeSeconds},
        {"End", "checkBoxBloopEndA", "checkBoxBloopEndB", BloopEnd.name, BloopEndB.name, OptionsDialog::BloopEventEnd},
    };
    // Two rows per event, one ticking it for bloop 1 and one for bloop 2, ten rows in all.
    for (const auto &event : events) {
        for (const bool tickA : {true, false}) {
            QTest::addRow("%s for bloop %d", event.event, tickA ? 1 : 2)
                << event.boxA << event.boxB << QString(event.keyA) << QString(event.keyB) << event.bit << tickA;
        }
    }
}

// Ticking an event for one bloop unticks it for the other and saves both keys; the other
// events stay as they were.
void TestOptionsDialog::bloopEventsAreExclusive()
{
    QFETCH(QString, boxA);
    QFETCH(QString, boxB);
    QFETCH(QString, keyA);
    QFETCH(QString, keyB);
    QFETCH(int, bit);
    QFETCH(bool, tickA);
    Stage stage;
    auto *a = stage.dialog.findChild<QCheckBox *>(boxA);
    auto *b = stage.dialog.findChild<QCheckBox *>(boxB);
    QVERIFY(a && b);
    QCheckBox *ticked = tickA ? a : b;
    QCheckBox *other = tickA ? b : a;
    // The other bloop's mask, taken before anything is set up, is what its final mask is compared
    // with, minus this event's bit.
    const int before = tickA ? stage.dialog.getBloopTimingB() : stage.dialog.getBloopTimingA();
    // Make sure the other bloop has the event first.
    other->setChecked(true);
    // Starts the ticked box unchecked, so the click below turns it on.
    ticked->setChecked(false);
    // click() acts like the operator. It unticks the same event for the other bloop and saves both
    // keys.
    ticked->click();
    QVERIFY(ticked->isChecked());
    QVERIFY(!other->isChecked());
    QCOMPARE(stage.settings.value(tickA ? keyA : keyB).toBool(), true);
    QCOMPARE(stage.settings.value(tickA ? keyB : keyA).toBool(), false);
    const int mine = tickA ? stage.dialog.getBloopTimingA() : stage.dialog.getBloopTimingB();
    const int theirs = tickA ? stage.dialog.getBloopTimingB() : stage.dialog.getBloopTimingA();
    QVERIFY(mine & bit);
    // Only this event's bit changes for the other bloop; its other events keep their values from
    // before.
    QCOMPARE(theirs, before & ~bit);
    // Unticking leaves the other bloop alone.
    ticked->click();
    // Unticking again must not tick the other bloop back on.
    QVERIFY(!other->isChecked());
    QCOMPARE(stage.settings.value(tickA ? keyA : keyB).toBool(), false);
}

void TestOptionsDialog::audioPlayerDelay_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<float>("seconds");
    QTest::addColumn<double>("stored");
    QTest::newRow("fraction") << "2.5" << 2.5f << 2.5;
    // Text that is not a number reads as 0 seconds but is not saved, so the store still returns
    // the default of 1.0.
    QTest::newRow("not a number is not saved") << "later" << 0.0f << 1.0;
    QTest::newRow("zero") << "0" << 0.0f << 0.0;
}

void TestOptionsDialog::audioPlayerDelay()
{
    QFETCH(QString, text);
    QFETCH(float, seconds);
    QFETCH(double, stored);
    Stage stage;
    // Only setText, with no editingFinished: this field saves on every text change.
    stage.child<QLineEdit>("lineEditAudioDelay")->setText(text);
    QCOMPARE(stage.dialog.getAudioPlayerDelay(), seconds);
    QCOMPARE(read(stage.settings, AudioPlayerDelay), stored);
}

// A path that exists, a name beside the program, and neither.
void TestOptionsDialog::bloopFilesResolve()
{
    // Three cases: a path that exists is returned as typed; a bare name is looked up beside the
    // program; anything missing gives an empty path.
    QTemporaryDir dir;
    const QString here = dir.filePath(QStringLiteral("cue.wav"));
    // Creates an empty file, so the path exists.
    QFile(here).open(QIODevice::WriteOnly);
    const QString besideName = QStringLiteral("tst_optionsdialog_beside.wav");
    const QString beside = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(besideName);
    // The file beside the program is removed by the scope guard even when a failed QCOMPARE
    // returns from the test early.
    QVERIFY(QFile(beside).open(QIODevice::WriteOnly));
    const auto removeBeside = qScopeGuard([&] { QFile::remove(beside); });

    Stage stage;
    stage.edit("lineEditBloopWavA", here);
    stage.edit("lineEditBloopWavB", besideName);
    QCOMPARE(stage.dialog.getBloopWavA(), here);
    // The getter returns the full path in the program's directory, while the store keeps the name
    // as typed.
    QCOMPARE(stage.dialog.getBloopWavB(), beside);
    QCOMPARE(stage.settings.value(BloopWav.name).toString(), here);
    QCOMPARE(stage.settings.value(BloopWavB.name).toString(), besideName);
    // A name that exists nowhere, and an empty field, both give an empty path.
    stage.edit("lineEditBloopWavA", QStringLiteral("missing.wav"));
    QCOMPARE(stage.dialog.getBloopWavA(), QString());
    stage.edit("lineEditBloopWavA", QString());
    QCOMPARE(stage.dialog.getBloopWavA(), QString());
}

// ---- Audio device

// Choosing an input fills the channel, rate and size lists for it, hands the device with the
// shown channel count to the recorder and tells the take panel.
void TestOptionsDialog::inputDeviceDrivesTheRecorder()
{
    Stage stage;
    stage.dialog.populate();
    QSignalSpy changed(&stage.dialog, &OptionsDialog::audioDeviceChanged);
    auto *inputs = stage.child<QComboBox>("comboBoxAudioInterface");
    // Entry 0 is "---" and the devices follow it.
    QCOMPARE(inputs->itemText(0), QStringLiteral("---"));
    QVERIFY(inputs->findText(QStringLiteral("LtcIn")) > 0);
    inputs->setCurrentText(QStringLiteral("LtcIn"));

    auto *channels = stage.child<QComboBox>("comboBoxAudioChannels");
    QVERIFY(channels->count() >= 2);
    // Channel counts start at 1.
    QCOMPARE(channels->itemText(0), QStringLiteral("1"));
    const QStringList rates{stage.child<QComboBox>("comboBoxAudioRate")->itemText(0),
                            stage.child<QComboBox>("comboBoxAudioRate")->itemText(1)};
    // The rates start with 44100 and 48000, and 48000 is chosen.
    QCOMPARE(rates, (QStringList{"44100", "48000"}));
    QCOMPARE(stage.child<QComboBox>("comboBoxAudioRate")->currentText(), QStringLiteral("48000"));
    auto *sizes = stage.child<QComboBox>("comboBoxAudioSize");
    // Four sample sizes, the last one being "float".
    QCOMPARE(sizes->count(), 4);
    QCOMPARE(sizes->itemText(3), QStringLiteral("float"));

    QCOMPARE(stage.recorder.getDeviceName(), QStringLiteral("LtcIn"));
    QCOMPARE(stage.settings.value(AudioDevice.name).toString(), QStringLiteral("LtcIn"));
    // The stored channel count is the count shown in the list.
    QCOMPARE(stage.settings.value(AudioChannels.name).toInt(), channels->currentText().toInt());
    // audioDeviceChanged is emitted once, with the name of the input.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toString(), QStringLiteral("LtcIn"));

    // Size: the text as an integer, "float" as 0.
    sizes->setCurrentText(QStringLiteral("16"));
    QCOMPARE(stage.settings.value(AudioSampleSize.name).toInt(), 16);
    // 16 is handed to the recorder as QAudioFormat::Int16.
    QCOMPARE(stage.recorder.getSampleSize(), int(QAudioFormat::Int16));
    sizes->setCurrentText(QStringLiteral("float"));
    QCOMPARE(stage.settings.value(AudioSampleSize.name).toInt(), 0);
    QCOMPARE(stage.recorder.getSampleSize(), int(QAudioFormat::Float));

    // "---" empties the lists and stops the input.
    inputs->setCurrentIndex(0);
    QCOMPARE(channels->count(), 0);
    QCOMPARE(sizes->count(), 0);
    // The recorder is given "---" as its device name, and the stored channel count becomes -1.
    QCOMPARE(stage.recorder.getDeviceName(), QStringLiteral("---"));
    QCOMPARE(stage.settings.value(AudioChannels.name).toInt(), -1);
}

// The channel count and rate chosen for a device are stored under its name followed directly
// by "AudioChannels" / "AudioRate", and come back when the device is chosen again.
void TestOptionsDialog::perDeviceKeysHaveNoSeparator()
{
    Stage stage;
    stage.dialog.populate();
    stage.child<QComboBox>("comboBoxAudioInterface")->setCurrentText(QStringLiteral("LtcIn"));
    auto *channels = stage.child<QComboBox>("comboBoxAudioChannels");
    auto *rates = stage.child<QComboBox>("comboBoxAudioRate");
    // Channel and rate are stored under the device's own keys as well as the shared AudioChannels
    // and AudioSampleRate keys.
    channels->setCurrentText(QStringLiteral("2"));
    rates->setCurrentText(QStringLiteral("44100"));
    QCOMPARE(stage.settings.value(QStringLiteral("LtcInAudioChannels")).toString(), QStringLiteral("2"));
    QCOMPARE(stage.settings.value(QStringLiteral("LtcInAudioRate")).toString(), QStringLiteral("44100"));
    const QStringList keys = stage.settings.allKeys();
    // Two keys contain "AudioChannels": the shared AudioChannels key and LtcInAudioChannels.
    QCOMPARE(keys.filter(QStringLiteral("AudioChannels")).size(), 2); // and the recorder's own
    // No group separator: the key is the device name with the suffix attached directly.
    QVERIFY(!keys.contains(QStringLiteral("LtcIn/AudioChannels")));
    QCOMPARE(stage.settings.value(AudioChannels.name).toInt(), 2);
    QCOMPARE(stage.settings.value(AudioSampleRate.name).toInt(), 44100);

    stage.child<QComboBox>("comboBoxAudioInterface")->setCurrentText(QStringLiteral("AuxIn8"));
    channels->setCurrentText(QStringLiteral("8"));
    QCOMPARE(stage.settings.value(QStringLiteral("AuxIn8AudioChannels")).toString(), QStringLiteral("8"));
    // Going back to LtcIn restores 2 channels and 44100 from its own keys, and the shared channel
    // key follows.
    stage.child<QComboBox>("comboBoxAudioInterface")->setCurrentText(QStringLiteral("LtcIn"));
    QCOMPARE(channels->currentText(), QStringLiteral("2"));
    QCOMPARE(rates->currentText(), QStringLiteral("44100"));
    QCOMPARE(stage.settings.value(AudioChannels.name).toInt(), 2);
}

// populate() selects what is stored without writing the dialog's own keys, and a second
// populate with nothing changed leaves the recorder's input running.
void TestOptionsDialog::populatingWritesNothing()
{
    {
        // The scoped QSettings is destroyed before the Stage is built, so the stage reads these
        // values.
        QSettings settings(QStringLiteral("VeskDev"), QStringLiteral("VeskCapture"));
        settings.setValue(AudioDeviceName.name, QStringLiteral("LtcIn"));
        settings.setValue(AudioChannels.name, 2);
        settings.setValue(AudioSampleRate.name, 48000);
        settings.setValue(AudioSampleSize.name, 16);
        settings.setValue(AudioOutputDevice.name, QStringLiteral("NullOut"));
        settings.setValue(TimecodeAudioSource.name, QStringLiteral("Audio Channel 2"));
        settings.setValue(TimecodeAEnable.name, true);
    }
    Stage stage;
    // The recorder is started from the stored values before populate(), so populate() must select
    // the same device without restarting it.
    stage.recorder.init();
    QSignalSpy restarts(&stage.recorder, &AudioRecorder::restartAudio);
    stage.dialog.populate();
    QCOMPARE(stage.child<QComboBox>("comboBoxAudioInterface")->currentText(), QStringLiteral("LtcIn"));
    // Never chosen here: the recorder's own count, not the list's first entry.
    QCOMPARE(stage.child<QComboBox>("comboBoxAudioChannels")->currentText(), QStringLiteral("2"));
    QCOMPARE(stage.dialog.getAudioOuputDevice(), QStringLiteral("NullOut"));
    // "Audio Channel 2" reads as type 3 with channel 1: the channel numbers are zero-based.
    QCOMPARE(stage.dialog.getTimecodeAType(), 3);
    QCOMPARE(stage.dialog.getTimecodeAChannel(), 1);
    // populate() writes neither the AudioDevice key nor the per-device channel key.
    QVERIFY(!stage.settings.contains(AudioDevice.name));
    QVERIFY(!stage.settings.contains(QStringLiteral("LtcInAudioChannels")));
    QCOMPARE(restarts.count(), 0);
    // A second populate() with nothing changed still causes no restart.
    stage.dialog.populate();
    QCOMPARE(restarts.count(), 0);
    QCOMPARE(stage.settings.value(AudioChannels.name).toInt(), 2);
}

void TestOptionsDialog::outputDevice()
{
    Stage stage;
    stage.dialog.populate();
    auto *outputs = stage.child<QComboBox>("comboBoxAudioOutDevice");
    // Entry 0 stands for the default output.
    QCOMPARE(outputs->itemText(0), QStringLiteral("--- default ---"));
    outputs->setCurrentText(QStringLiteral("NullOut"));
    QCOMPARE(stage.dialog.getAudioOuputDevice(), QStringLiteral("NullOut"));
    QCOMPARE(stage.settings.value(AudioOutputDevice.name).toString(), QStringLiteral("NullOut"));
    // The default output is the empty name, in the getter and in the store.
    outputs->setCurrentIndex(0);
    QCOMPARE(stage.dialog.getAudioOuputDevice(), QString());
    QCOMPARE(stage.settings.value(AudioOutputDevice.name).toString(), QString());
}

// While the dialog is open, inputs and outputs that appear and disappear on the server show up
// and leave the lists. Another device coming or going does not restart the recorder; its own
// device leaving keeps the operator's choice, and coming back starts it again.
void TestOptionsDialog::deviceListFollowsTheServer()
{
    Stage stage;
    stage.dialog.populate();
    stage.dialog.show();
    auto *inputs = stage.child<QComboBox>("comboBoxAudioInterface");
    auto *outputs = stage.child<QComboBox>("comboBoxAudioOutDevice");
    inputs->setCurrentText(QStringLiteral("LtcIn"));
    QSignalSpy restarts(&stage.recorder, &AudioRecorder::restartAudio);

    // Loads a null source module on the private server; pactl returns the module's id, which is
    // needed to unload it later.
    const auto loadSource = [] {
        return pactl({"load-module", "module-null-source", "source_name=hotplug", "channels=2",
                      "description=HotPlugIn"});
    };
    std::optional<QString> source = loadSource();
    QVERIFY(source);
    const auto sink = pactl({"load-module", "module-null-sink", "sink_name=hotout",
                             "sink_properties=device.description=HotPlugOut"});
    QVERIFY(sink);
    // The lists follow the server through its change notifications, so the checks retry for up to
    // 10 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(inputs->findText(QStringLiteral("HotPlugIn")) > 0, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(outputs->findText(QStringLiteral("HotPlugOut")) > 0, 10000);
    // A device that is not the recorder's appearing changes neither the selection nor the
    // recorder.
    QCOMPARE(inputs->currentText(), QStringLiteral("LtcIn"));
    QCOMPARE(restarts.count(), 0);

    QVERIFY(pactl({"unload-module", *sink}));
    QTRY_VERIFY_WITH_TIMEOUT(outputs->findText(QStringLiteral("HotPlugOut")) < 0, 10000);

    // The recorder's own device goes away and comes back.
    inputs->setCurrentText(QStringLiteral("HotPlugIn"));
    QCOMPARE(stage.recorder.getDeviceName(), QStringLiteral("HotPlugIn"));
    QVERIFY(pactl({"unload-module", *source}));
    QTRY_VERIFY_WITH_TIMEOUT(inputs->findText(QStringLiteral("HotPlugIn")) < 0, 10000);
    // When the chosen input leaves, the list shows "---" and the channel list empties, while the
    // recorder and the stored AudioDeviceName keep HotPlugIn.
    QCOMPARE(inputs->currentText(), QStringLiteral("---"));
    QCOMPARE(stage.child<QComboBox>("comboBoxAudioChannels")->count(), 0);
    QCOMPARE(stage.recorder.getDeviceName(), QStringLiteral("HotPlugIn"));
    QCOMPARE(stage.settings.value(AudioDeviceName.name).toString(), QStringLiteral("HotPlugIn"));

    // Cleared so that only restarts caused by the device coming back are counted.
    restarts.clear();
    source = loadSource();
    QVERIFY(source);
    // The returning device is selected again without any action and the recorder restarts.
    QTRY_COMPARE_WITH_TIMEOUT(inputs->currentText(), QStringLiteral("HotPlugIn"), 10000);
    QVERIFY(restarts.count() >= 1);
    // Unloads the module so later tests see only the usual devices.
    QVERIFY(pactl({"unload-module", *source}));
}

// ---- Timecode

void TestOptionsDialog::timecodeSourceFromAudioChannel()
{
    Stage stage;
    stage.dialog.populate();
    stage.child<QComboBox>("comboBoxAudioInterface")->setCurrentText(QStringLiteral("LtcIn"));
    stage.child<QComboBox>("comboBoxAudioChannels")->setCurrentText(QStringLiteral("2"));
    auto *list = stage.child<QComboBox>("comboBoxTimecodeA");
    QStringList items;
    for (int index = 0; index < list->count(); ++index)
        items << list->itemText(index);
    // Two fixed sources, then one "Audio Channel" entry per channel of the chosen input.
    QCOMPARE(items, (QStringList{"PC Clock", "Device", "Audio Channel 1", "Audio Channel 2"}));

    stage.child<QGroupBox>("groupBoxTimecodeA")->setChecked(true);
    QCOMPARE(stage.settings.value(TimecodeAEnable.name).toBool(), true);
    QSignalSpy changed(&stage.dialog, &OptionsDialog::timecodeASourceChanged);
    QSignalSpy changedB(&stage.dialog, &OptionsDialog::timecodeBSourceChanged);
    list->setCurrentText(QStringLiteral("Audio Channel 2"));
    QCOMPARE(stage.settings.value(TimecodeAudioSource.name).toString(), QStringLiteral("Audio Channel 2"));
    QCOMPARE(changed.count(), 1);
    // The signal carries (type, channel): "Audio Channel 2" gives (3, 1).
    QCOMPARE(changed.at(0), (QVariantList{3, 1}));
    QCOMPARE(changedB.count(), 0);
    QCOMPARE(stage.dialog.getTimecodeAType(), 3);
    QCOMPARE(stage.dialog.getTimecodeAChannel(), 1);

    list->setCurrentText(QStringLiteral("Device"));
    // "Device" gives type 10 and channel -1.
    QCOMPARE(changed.last(), (QVariantList{10, -1}));
    // Source B keeps its own key.
    stage.child<QGroupBox>("groupBoxTimecodeB")->setChecked(true);
    stage.child<QComboBox>("comboBoxTimecodeB")->setCurrentText(QStringLiteral("Audio Channel 1"));
    // B's first channel gives (3, 0), and B saves to TimecodeAudioSourceAlt while A's key keeps
    // "Device".
    QCOMPARE(changedB.last(), (QVariantList{3, 0}));
    QCOMPARE(stage.settings.value(TimecodeAudioSourceAlt.name).toString(), QStringLiteral("Audio Channel 1"));
    QCOMPARE(stage.settings.value(TimecodeAudioSource.name).toString(), QStringLiteral("Device"));

    // Fewer channels: the list shrinks and a source that is gone falls back to the first item.
    stage.child<QComboBox>("comboBoxAudioChannels")->setCurrentText(QStringLiteral("1"));
    QCOMPARE(stage.child<QComboBox>("comboBoxTimecodeB")->findText(QStringLiteral("Audio Channel 2")), -1);
    // B's "Audio Channel 1" is still in the shorter list, so its channel stays 0.
    QCOMPARE(stage.dialog.getTimecodeBChannel(), 0);
}

void TestOptionsDialog::uncheckedGroupGivesKindZero()
{
    Stage stage;
    stage.dialog.populate();
    auto *group = stage.child<QGroupBox>("groupBoxTimecodeA");
    QCOMPARE(stage.child<QComboBox>("comboBoxTimecodeA")->currentText(), QStringLiteral("PC Clock"));
    QVERIFY(!group->isChecked());
    QCOMPARE(stage.dialog.getTimecodeAType(), 0);
    QSignalSpy changed(&stage.dialog, &OptionsDialog::timecodeASourceChanged);
    group->setChecked(true);
    // Checking the group with PC Clock shown gives type 1 and channel -1.
    QCOMPARE(stage.dialog.getTimecodeAType(), 1);
    QCOMPARE(changed.last(), (QVariantList{1, -1}));
    group->setChecked(false);
    // An unchecked group gives type 0 whatever the list shows, emits (0, -1) and saves the group
    // as off.
    QCOMPARE(stage.dialog.getTimecodeAType(), 0);
    QCOMPARE(changed.last(), (QVariantList{0, -1}));
    QCOMPARE(stage.settings.value(TimecodeAEnable.name).toBool(), false);
}

// Readouts show running values; the level bars follow the channel of an audio source only.
void TestOptionsDialog::timecodeReadoutsAndLevels()
{
    Stage stage;
    stage.dialog.populate();
    stage.child<QComboBox>("comboBoxAudioInterface")->setCurrentText(QStringLiteral("LtcIn"));
    stage.child<QComboBox>("comboBoxAudioChannels")->setCurrentText(QStringLiteral("2"));
    stage.child<QGroupBox>("groupBoxTimecodeA")->setChecked(true);
    stage.child<QGroupBox>("groupBoxTimecodeB")->setChecked(true);
    stage.child<QComboBox>("comboBoxTimecodeA")->setCurrentText(QStringLiteral("Audio Channel 2"));
    stage.child<QComboBox>("comboBoxTimecodeB")->setCurrentText(QStringLiteral("PC Clock"));
    auto *levelA = stage.child<AudioLevelWidget>("audioLevelA");
    auto *levelB = stage.child<AudioLevelWidget>("audioLevelB");
    auto *readoutA = stage.child<QLabel>("labelTimecodeA");
    // Only A uses an audio channel, so only its level bar is enabled.
    QVERIFY(levelA->isEnabled());
    QVERIFY(!levelB->isEnabled());
    // The grey text colour marks a readout that has no value yet.
    QCOMPARE(readoutA->styleSheet(), QStringLiteral("border: 1px solid #000; color: #555"));

    stage.dialog.setAudioLevels({0.25f, 0.75f});
    // Levels are indexed by channel: A reads channel 2, which is index 1 and 0.75. B stays at 0
    // because it is not an audio source.
    QCOMPARE(levelA->level(), 0.75f);
    QCOMPARE(levelB->level(), 0.0f);
    stage.dialog.setAudioLevels({0.5f}); // channel 2 is not in the list: unchanged
    QCOMPARE(levelA->level(), 0.75f);

    stage.dialog.setTimecodeA(TCValue(10, 2, 3, 4, 25, false));
    stage.dialog.setTimecodeB(TCValue(1, 0, 0, 9, 30, true));
    // A received value is shown as HH:MM:SS:FF and the grey colour is removed.
    QCOMPARE(readoutA->text(), QStringLiteral("10:02:03:04"));
    QCOMPARE(readoutA->styleSheet(), QStringLiteral("border: 1px solid #000"));
    // With the last TCValue argument true, the separator before the frames is ";".
    QCOMPARE(stage.child<QLabel>("labelTimecodeB")->text(), QStringLiteral("01:00:00;09"));

    // A new source resets the readout and its bar.
    stage.child<QComboBox>("comboBoxTimecodeA")->setCurrentText(QStringLiteral("Audio Channel 1"));
    // Changing the source resets the readout to zeros, the grey colour and the bar level to 0.
    QCOMPARE(readoutA->text(), QStringLiteral("00:00:00:00"));
    QCOMPARE(readoutA->styleSheet(), QStringLiteral("border: 1px solid #000; color: #555"));
    QCOMPARE(levelA->level(), 0.0f);

    stage.dialog.setAudioError(QStringLiteral("Audio format is not supported"));
    QCOMPARE(stage.child<QLabel>("labelError")->text(), QStringLiteral("Audio format is not supported"));
    // An empty error text clears the label.
    stage.dialog.setAudioError(QString());
    QCOMPARE(stage.child<QLabel>("labelError")->text(), QString());
}

void TestOptionsDialog::timecodeHealthDetails()
{
    Stage stage;
    auto *details = stage.child<QLabel>("timecodeHealth");
    // Before any report arrives, A is described as not decoded from audio.
    QVERIFY(details->text().contains(QStringLiteral("Timecode A: not decoded from audio")));

    TimecodeHealth a;
    a.source = TimecodeSource::A;
    a.state = TimecodeHealth::State::Locked;
    a.rate = 25;
    a.levelDbfs = -18.0f;
    a.refusedLastMinute = 3;
    TimecodeHealth b;
    b.source = TimecodeSource::B;
    b.state = TimecodeHealth::State::NotLocked;
    b.rate = 0;
    stage.dialog.setTimecodeHealth(a);
    stage.dialog.setTimecodeHealth(b);

    // Each source keeps its own block: B's report does not overwrite A's.
    const QString text = details->text();
    QVERIFY2(text.contains(QStringLiteral("Timecode A: locked, 25 fps")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("-18.0 dBFS")), qPrintable(text));
    // refusedLastMinute is shown as a count over the last minute.
    QVERIFY2(text.contains(QStringLiteral("3 in the last minute")), qPrintable(text));
    // A rate of 0 is shown as "rate unknown".
    QVERIFY2(text.contains(QStringLiteral("Timecode B: signal, not locked, rate unknown")), qPrintable(text));
    // A's block comes before B's, whichever report arrived last.
    QVERIFY(text.indexOf(QStringLiteral("Timecode A")) < text.indexOf(QStringLiteral("Timecode B")));
}

// ---- Cloud service

void TestOptionsDialog::cloudPanel()
{
    Stage stage;
    stage.credentials.setBasePath(QStringLiteral("/shoots"));
    stage.credentials.setAppendProject(false);
    stage.client.setWorkingFileShoot(QStringLiteral("Day 1"));
    stage.dialog.populate();
    // The base path is shown with a trailing slash added.
    QCOMPARE(stage.child<QLineEdit>("lineEditRootDir")->text(), QStringLiteral("/shoots/"));
    QCOMPARE(stage.child<QLineEdit>("lineEditShootName")->text(), QStringLiteral("Day 1"));
    // AppendCompany defaults to on; append-project was switched off on the credentials above.
    QVERIFY(stage.child<QCheckBox>("checkBoxAppendCompany")->isChecked());
    QVERIFY(!stage.child<QCheckBox>("checkBoxAppendProject")->isChecked());
    QCOMPARE(stage.child<QLineEdit>("lineEditPassword")->echoMode(), QLineEdit::Password);

    // Enabling saves, unlocks the choice and logs in: without an e-mail no request leaves.
    auto *enable = stage.child<QCheckBox>("checkBoxEnable");
    enable->click();
    QCOMPARE(stage.settings.value(VeskCaptureEnabled.name).toBool(), true);
    QVERIFY(stage.child<QComboBox>("comboBoxCompany")->isEnabled());
    QVERIFY(stage.child<QCheckBox>("checkBoxConvertSpaces")->isEnabled());
    // Without an e-mail the login stops with "Invalid username"; busyCount 0 shows that no request
    // was sent.
    QCOMPARE(stage.child<QLabel>("labelVeskFeedback")->text(), QStringLiteral("Invalid username"));
    QCOMPARE(stage.client.busyCount(), 0);

    stage.edit("lineEditEmail", QStringLiteral("op@example.com"));
    // With an e-mail but no password the feedback becomes "Invalid password", and the e-mail
    // reaches the credentials.
    QCOMPARE(stage.child<QLabel>("labelVeskFeedback")->text(), QStringLiteral("Invalid password"));
    QCOMPARE(stage.credentials.email(), QStringLiteral("op@example.com"));

    stage.edit("lineEditShootName", QStringLiteral("Day 2"));
    // The shoot name goes to the client itself, not to the store.
    QCOMPARE(stage.client.workingFileShoot(), QStringLiteral("Day 2"));
    stage.edit("lineEditRootDir", QStringLiteral("/data"));
    // The typed root gets a trailing slash in the credentials.
    QCOMPARE(stage.credentials.basePath(), QStringLiteral("/data/"));
    stage.chosenFolder = QStringLiteral("/mnt/shoots");
    stage.child<QPushButton>("pushButtonBrowseRoot")->click();
    // The chooser starts at the base path without its trailing slash.
    QCOMPARE(stage.asked, (QStringList{"Capture Dir", "/data"}));
    QCOMPARE(stage.credentials.basePath(), QStringLiteral("/mnt/shoots/"));
    stage.child<QCheckBox>("checkBoxAppendProject")->click();
    QVERIFY(stage.credentials.appendProject());
    stage.child<QCheckBox>("checkBoxConvertSpaces")->click();
    // Converting spaces defaults to on, so the click turns it off.
    QVERIFY(!stage.credentials.convertSpaces());

    // Switched off: the choice is locked and the company list emptied.
    QSignalSpy companies(&stage.client, &VeskCapture::companiesChanged);
    enable->click();
    QCOMPARE(stage.settings.value(VeskCaptureEnabled.name).toBool(), false);
    QVERIFY(!stage.child<QComboBox>("comboBoxCompany")->isEnabled());
    // Switching off empties the company list, which emits companiesChanged once, and clears the
    // feedback.
    QCOMPARE(companies.count(), 1);
    QCOMPARE(stage.child<QLabel>("labelVeskFeedback")->text(), QString());
}

// Opening the dialog again with the same login and address sends nothing; a new login, a new
// address, a failed last attempt or the operator's own edit do log in.
void TestOptionsDialog::openingLogsInOnlyWhenSomethingChanged()
{
    // A local CloudServer answers the companies path with one company; each login asks that path
    // once, so its request count is the login count.
    CloudServer server;
    QVERIFY2(server.start(), qPrintable(server.error()));
    server.setJson(CloudPaths::Companies, QJsonArray{"Co"});
    {
        // Written through a scoped QSettings before the Stage is built, so the client uses this
        // server and login from the start.
        QSettings settings(QStringLiteral("VeskDev"), QStringLiteral("VeskCapture"));
        settings.setValue(ServiceAddress.name, server.address());
        settings.setValue(VeskCaptureEnabled.name, true);
        settings.setValue(Email.name, QStringLiteral("op@example.com"));
    }
    Stage stage;
    // Waits until the secret store has loaded, so the password set next is not overwritten by the
    // load.
    QTRY_VERIFY(stage.dialog.secretStore()->isLoaded());
    stage.dialog.secretStore()->setValue(SecretStore::CloudPassword, QStringLiteral("pw"));
    const auto companyRequests = [&server] { return server.requestPaths().count(CloudPaths::Companies); };
    // Each opening runs populate() and waits up to 15 seconds for the client to finish.
    const auto openDialog = [&] {
        stage.dialog.populate();
        QTRY_COMPARE_WITH_TIMEOUT(stage.client.busyCount(), 0, 15000);
    };

    openDialog();
    // The first opening logs in once and receives the company list.
    QCOMPARE(companyRequests(), 1);
    QCOMPARE(stage.client.companies(), QStringList{"Co"});
    openDialog();
    openDialog();
    // Two more openings with the same login and address send nothing, and the panel still shows
    // "Connected".
    QCOMPARE(companyRequests(), 1);
    QCOMPARE(stage.child<QLabel>("labelVeskFeedback")->text(), QStringLiteral("Connected"));

    // The operator asks: leaving the password field logs in.
    stage.edit("lineEditPassword", QStringLiteral("pw"));
    QTRY_COMPARE_WITH_TIMEOUT(stage.client.busyCount(), 0, 15000);
    // Leaving the password field logs in even though the password is unchanged.
    QCOMPARE(companyRequests(), 2);

    // Another address (the same server by another name).
    stage.settings.setValue(ServiceAddress.name, QStringLiteral("http://localhost:%1").arg(server.port()));
    openDialog();
    // The same server under another host name counts as a new address and logs in once; the next
    // opening sends nothing.
    QCOMPARE(companyRequests(), 3);
    openDialog();
    QCOMPARE(companyRequests(), 3);

    // Another login.
    stage.settings.setValue(Email.name, QStringLiteral("other@example.com"));
    openDialog();
    // A different e-mail logs in again.
    QCOMPARE(companyRequests(), 4);

    // A refused login is tried again at the next opening.
    server.setAnswer(CloudPaths::Companies, QJsonObject{{"status", 401}, {"raw", ""}});
    stage.edit("lineEditPassword", QStringLiteral("wrong"));
    QTRY_COMPARE_WITH_TIMEOUT(stage.client.busyCount(), 0, 15000);
    QCOMPARE(companyRequests(), 5);
    QCOMPARE(stage.child<QLabel>("labelVeskFeedback")->text(), QStringLiteral("Invalid Credentials"));
    server.setJson(CloudPaths::Companies, QJsonArray{"Co"});
    // After a refusal the next opening logs in again, with the same login and address, and
    // succeeds.
    openDialog();
    QCOMPARE(companyRequests(), 6);
    QCOMPARE(stage.child<QLabel>("labelVeskFeedback")->text(), QStringLiteral("Connected"));
}

// The keys typed into the publishing panels and the password field stay out of the settings
// file (here no keyring runs: the session keeps them).
void TestOptionsDialog::secretsNeverReachTheSettingsFile()
{
    Stage stage;
    // Waits for the secret store to load before typing, so the typed secrets are not replaced by
    // the load.
    QTRY_VERIFY(stage.dialog.secretStore()->isLoaded());
    stage.dialog.populate();
    stage.edit("lineEditShotgunUrl", QStringLiteral("https://studio.example.com"));
    stage.edit("lineEditShotgunScript", QStringLiteral("publisher"));
    stage.edit("lineEditShotgunKey", QStringLiteral("secret-shotgun-key-4711"));
    stage.edit("lineEditSite", QStringLiteral("https://track.example.com"));
    stage.edit("lineEditUser", QStringLiteral("operator"));
    stage.edit("lineEditApiKey", QStringLiteral("secret-ftrack-key-0815"));
    // Enabling the cloud panel makes the e-mail and password reach the credentials.
    stage.child<QCheckBox>("checkBoxEnable")->click();
    stage.edit("lineEditEmail", QStringLiteral("op@example.com"));
    stage.edit("lineEditPassword", QStringLiteral("secret-password-2342"));
    // Waits until the secret store has finished its writes before reading anything back.
    QTRY_VERIFY(!stage.dialog.secretStore()->isBusy());

    QCOMPARE(stage.dialog.getShotgunUrl(), QStringLiteral("https://studio.example.com"));
    QCOMPARE(stage.dialog.getShotgunScript(), QStringLiteral("publisher"));
    QCOMPARE(stage.dialog.getShotgunKey(), QStringLiteral("secret-shotgun-key-4711"));
    QCOMPARE(stage.dialog.getFTrackUrl(), QStringLiteral("https://track.example.com"));
    QCOMPARE(stage.dialog.getFTrackUser(), QStringLiteral("operator"));
    QCOMPARE(stage.dialog.getFTrackKey(), QStringLiteral("secret-ftrack-key-0815"));
    // The publishing key is kept in the secret store, and the password in the credentials.
    QCOMPARE(stage.dialog.secretStore()->value(SecretStore::FTrackApiKey), QStringLiteral("secret-ftrack-key-0815"));
    QCOMPARE(stage.credentials.password(), QStringLiteral("secret-password-2342"));

    // Checks the raw bytes of the settings file, so a secret saved under any key name is caught.
    const QByteArray file = settingsFileBytes(stage.settings);
    // The URL is found, which proves the file read is the one the dialog writes to.
    QVERIFY2(file.contains("https://studio.example.com"), file.constData());
    // All three secrets begin with "secret-", so this one check covers them all.
    QVERIFY2(!file.contains("secret-"), file.constData());
    QVERIFY(!stage.settings.contains(ShotgunKey.name));
    QVERIFY(!stage.settings.contains(FTrackApiKey.name));
    QVERIFY(!stage.settings.contains(Password.name));
}

// ---- Slate

void TestOptionsDialog::slate()
{
    Stage stage;
    stage.dialog.populate();
    OptionsDialog &dialog = stage.dialog;
    QSignalSpy timecode(&dialog, &OptionsDialog::onSlateTimecodeEnabled);
    QSignalSpy take(&dialog, &OptionsDialog::onSlateTakeEnabled);
    QSignalSpy text1(&dialog, &OptionsDialog::onSlateText1Changed);
    QSignalSpy font(&dialog, &OptionsDialog::onSlateFontChanged);

    // Both slate check boxes default to on, so each click emits false and saves false.
    stage.child<QCheckBox>("checkBoxSlateTimecode")->click();
    QCOMPARE(timecode.last(), QVariantList{false});
    QCOMPARE(stage.settings.value(SlateTimecodeEnabled.name).toBool(), false);
    stage.child<QCheckBox>("checkBoxSlateTake")->click();
    QCOMPARE(take.last(), QVariantList{false});
    QCOMPARE(stage.settings.value(SlateTakeEnabled.name).toBool(), false);

    // Every change reaches the slate; the store gets the text when editing finishes.
    QTest::keyClicks(stage.child<QLineEdit>("lineEditSlateText1"), QStringLiteral("Hi"));
    // keyClicks types two characters, so the text signal fires twice and ends with "Hi"; nothing
    // is saved yet.
    QCOMPARE(text1.count(), 2);
    QCOMPARE(text1.last(), QVariantList{QStringLiteral("Hi")});
    QVERIFY(!stage.settings.contains(SlateText1.name));
    // Emitting editingFinished saves the text.
    Q_EMIT stage.child<QLineEdit>("lineEditSlateText1")->editingFinished();
    QCOMPARE(dialog.getSlateText1(), QStringLiteral("Hi"));
    QCOMPARE(stage.settings.value(SlateText1.name).toString(), QStringLiteral("Hi"));
    stage.edit("lineEditSlateText2", QStringLiteral("Stage 2"));
    QCOMPARE(dialog.getSlateText2(), QStringLiteral("Stage 2"));

    // A family brings its own styles only.
    auto *styles = stage.child<QComboBox>("comboBoxSlateFontStyle");
    stage.child<QComboBox>("comboBoxSlateFont")->setCurrentText(QStringLiteral("DejaVu Sans Mono"));
    QCOMPARE(dialog.getSlateFont(), QStringLiteral("DejaVu Sans Mono"));
    QStringList shown;
    for (int index = 0; index < styles->count(); ++index)
        shown << styles->itemText(index);
    // The style list holds exactly the styles the font database gives for the chosen family.
    QCOMPARE(shown, QFontDatabase::styles(QStringLiteral("DejaVu Sans Mono")));
    // Choosing a family emits the family with the style selected from the new list, and both are
    // saved.
    QCOMPARE(font.last(), (QVariantList{"DejaVu Sans Mono", styles->currentText()}));
    QCOMPARE(stage.settings.value(SlateFont.name).toString(), QStringLiteral("DejaVu Sans Mono"));
    QCOMPARE(stage.settings.value(SlateFontStyle.name).toString(), styles->currentText());
    styles->setCurrentText(QStringLiteral("Bold"));
    QCOMPARE(font.last(), (QVariantList{"DejaVu Sans Mono", "Bold"}));
    QCOMPARE(stage.settings.value(SlateFontStyle.name).toString(), QStringLiteral("Bold"));

    auto *screens = stage.child<QComboBox>("comboBoxScreen");
    // "None" comes first, followed by one entry per screen.
    QCOMPARE(screens->itemText(0), QStringLiteral("None"));
    QCOMPARE(screens->count(), 1 + QGuiApplication::screens().size());
    // Entry 1 is the first screen, and its name is saved.
    screens->setCurrentIndex(1);
    QCOMPARE(dialog.getSlateScreen(), QGuiApplication::screens().at(0)->name());
    QCOMPARE(stage.settings.value(SlateScreen.name).toString(), QGuiApplication::screens().at(0)->name());
    screens->setCurrentIndex(0);
    // "None" gives an empty screen name.
    QCOMPARE(dialog.getSlateScreen(), QString());
}

int main(int argc, char *argv[])
{
    // No session bus, hence no keyring: never the keyring of whoever runs the test.
    QTemporaryDir nowhere;
    // Points the session bus at a path inside an empty temporary folder, set before QApplication
    // is built, so no secret store connection reaches a real keyring. The folder stays alive until
    // main returns.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + nowhere.filePath(QStringLiteral("no-bus")).toUtf8());
    QApplication app(argc, argv);
    TestOptionsDialog test;
    // qExec runs init() before each test function.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_optionsdialog.moc"
