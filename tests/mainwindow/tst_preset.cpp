// Window presets and panel toggles: the stored form of a preset, saving under a taken name,
// presets without a name, applying and removing, the toggles across a restart, and the slate.
#include "windowharness.h"

#include "mainwindowform.h"
#include "optionsdialog.h"
#include "preset.h"
#include "pythonhooks.h"
#include "taketable.h"
#include "taketableform.h"

#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

// Settings keys of the thirteen panel toggles; applyingTheCurrentLayoutWritesNoKey removes every
// one of them and then checks that none is written again.
const QStringList kToggleKeys = {
    "ActionLogo",    "ActionShotList",       "ActionTakes",           "ActionSubjects",
    "ActionMarks",   "ActionAudio",          "ActionAudioPlayer",     "ActionDevices",
    "ActionScriptEditor", "ActionSlate",     "ActionPlayTimeButtons", "ActionTakeSelectButtons",
    "ActionMarkButtons",
};

// Keeps the order of window->presets(), so a comparison checks both order and duplicates.
QStringList presetNames(const MainWindow *window)
{
    QStringList names;
    for (const Preset *preset : window->presets())
        names << preset->name;
    return names;
}

// Flattens the Presets menu into texts, with a separator written as "---", so a whole menu
// compares in one QCOMPARE; the expected form is Save, Remove, a separator, then one entry per
// preset.
QStringList presetMenu(const MainWindow *window)
{
    QStringList texts;
    for (const QAction *action : window->form()->menuPresets->actions())
        texts << (action->isSeparator() ? QStringLiteral("---") : action->text());
    return texts;
}

} // namespace

class PresetTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void presetRoundTripsThroughTheArray();
    void missingFieldsReadAsOffAndEmpty();
    void removeDialogAcceptsOnRemoveAndListsSelection();

    void newPresetNamesAndLists();
    void savingUnderATakenName_data();
    void savingUnderATakenName();
    void presetWithoutNameDroppedAtStart();
    void applyingRunsTheChangedToggles();
    void applyingTheCurrentLayoutWritesNoKey();
    void removingSelectedAndNothing();
    void togglesRestoredAfterRestart();
    void slateAtStart_data();
    void slateAtStart();

private:
    // Every harness points at the same settings.ini in m_dir, so a second harness in one test
    // reads what the first stored; prepare lets a test write keys before the window reads them.
    std::unique_ptr<WindowHarness> makeWindow(const WindowHarness::Prepare &prepare = {});
    QString settingsPath() const { return m_dir.filePath(QStringLiteral("settings.ini")); }

    // One temporary directory for the whole test object; init and cleanup remove settings.ini, so
    // no test function sees keys stored by another.
    QTemporaryDir m_dir;
};

std::unique_ptr<WindowHarness> PresetTest::makeWindow(const WindowHarness::Prepare &prepare)
{
    return std::make_unique<WindowHarness>(settingsPath(), prepare);
}

void PresetTest::init()
{
    QFile::remove(settingsPath());
}

void PresetTest::cleanup()
{
    QFile::remove(settingsPath());
}

// The preset is written at index 1 of a two-entry array, so reading it back only passes if the
// array index is honoured rather than the first entry being taken.
void PresetTest::presetRoundTripsThroughTheArray()
{
    QSettings settings(settingsPath(), QSettings::IniFormat);
    Preset written(nullptr);
    written.name = QStringLiteral("Stage left");
    written.logo = true;
    written.marks = true;
    written.script = true;
    written.takeSelectButtons = true;
    // Explicit lengths keep the bytes exact: 2 + 8 = 10 for the geometry, and 11 for the state,
    // which holds a NUL byte after "state"; the comparisons check that binary data survives the
    // ini form.
    written.geometry = QByteArray("\x01\x02geometry", 10);
    written.state = QByteArray("state\0bytes", 11);
    written.slateGeometry = QByteArray("slate");
    // The array is declared with size 2 but only index 1 is filled; entry 0 stays empty.
    settings.beginWriteArray(QStringLiteral("WindowPresets"), 2);
    settings.setArrayIndex(1);
    written.save(&settings);
    settings.endArray();
    settings.sync();

    QSettings reread(settingsPath(), QSettings::IniFormat);
    QCOMPARE(reread.beginReadArray(QStringLiteral("WindowPresets")), 2);
    reread.setArrayIndex(1);
    const Preset read(nullptr, &reread);
    reread.endArray();
    QCOMPARE(read.name, written.name);
    // Expected true at positions 0, 2, 6 and 11 of this list (logo, marks, script,
    // takeSelectButtons), exactly the flags set on the written preset; every other flag must read
    // false.
    const QList<bool> flags = {read.logo,    read.subjects, read.marks,        read.devices,         read.audio,
                               read.takes,   read.script,   read.shots,        read.slate,           read.audioPlayer,
                               read.playTimeButtons,        read.takeSelectButtons, read.marksButtons};
    QCOMPARE(flags, QList<bool>({true, false, true, false, false, false, true, false, false, false, false, true,
                                 false}));
    QCOMPARE(read.geometry, written.geometry);
    QCOMPARE(read.state, written.state);
    QCOMPARE(read.slateGeometry, written.slateGeometry);
    // Entries of the array are numbered from 1 in the store.
    QVERIFY(reread.contains(QStringLiteral("WindowPresets/2/name")));
}

// Only "name" is stored, so every flag must come back false and every byte field empty from the
// Preset reader itself; the read uses the same QSettings object without a sync.
void PresetTest::missingFieldsReadAsOffAndEmpty()
{
    QSettings settings(settingsPath(), QSettings::IniFormat);
    settings.beginWriteArray(QStringLiteral("WindowPresets"), 1);
    settings.setArrayIndex(0);
    settings.setValue(QStringLiteral("name"), QStringLiteral("bare"));
    settings.endArray();
    settings.beginReadArray(QStringLiteral("WindowPresets"));
    settings.setArrayIndex(0);
    const Preset read(nullptr, &settings);
    settings.endArray();
    QCOMPARE(read.name, QStringLiteral("bare"));
    QVERIFY(!read.logo && !read.takes && !read.devices && !read.audioPlayer && !read.marksButtons);
    QVERIFY(read.geometry.isEmpty() && read.state.isEmpty() && read.slateGeometry.isEmpty());
}

void PresetTest::removeDialogAcceptsOnRemoveAndListsSelection()
{
    RemovePresetDialog dialog(nullptr);
    dialog.list()->addItems({"one", "two", "three"});
    // Row 2 is selected before row 0, yet selectedNames gives "one", "three": the result follows
    // row order, not the order of selection.
    dialog.list()->item(2)->setSelected(true);
    dialog.list()->item(0)->setSelected(true);
    QCOMPARE(dialog.selectedNames(), QStringList({"one", "three"}));
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    // The remove button's pressed signal alone accepts the dialog; no click is simulated.
    Q_EMIT dialog.findChild<QPushButton *>(QStringLiteral("pushButtonRemove"))->pressed();
    QCOMPARE(accepted.count(), 1);
}

void PresetTest::newPresetNamesAndLists()
{
    auto harness = makeWindow();
    MainWindow *window = harness->window();
    std::optional<QString> answer;
    // answer is captured by reference, so each newPreset sees the value set just before it; a
    // prompt with any other title or label gets nullopt and behaves like a cancel.
    window->setTextInput([&answer](const QString &title, const QString &label) {
        return title == QLatin1String("New Preset") && label == QLatin1String("Preset Name:") ? answer : std::nullopt;
    });

    // A cancelled prompt and an empty name both add nothing, leaving the menu with only its fixed
    // entries.
    answer = std::nullopt;  // cancelled
    window->newPreset();
    answer = QString();  // empty
    window->newPreset();
    QVERIFY(window->presets().isEmpty());
    QCOMPARE(presetMenu(window), QStringList({"Save", "Remove", "---"}));

    answer = QStringLiteral("Review");
    window->newPreset();
    answer = QStringLiteral("Stage");
    window->newPreset();
    QCOMPARE(presetNames(window), QStringList({"Review", "Stage"}));
    QCOMPARE(presetMenu(window), QStringList({"Save", "Remove", "---", "Review", "Stage"}));
    // Size 2 and entry 2 (the store counts from 1) named "Stage" show that the store is rewritten
    // at each new preset.
    QCOMPARE(harness->settings()->value(QStringLiteral("WindowPresets/size")).toInt(), 2);
    QCOMPARE(harness->settings()->value(QStringLiteral("WindowPresets/2/name")).toString(), QStringLiteral("Stage"));
    // The preset holds the check states of the moment.
    QCOMPARE(window->presets().first()->takes, window->form()->actionTakes->isChecked());
    QCOMPARE(window->presets().first()->subjects, window->form()->actionSubjects->isChecked());
    // Geometry is captured as soon as the preset is made, even though this window was never shown.
    QVERIFY(!window->presets().first()->geometry.isEmpty());
}

void PresetTest::savingUnderATakenName_data()
{
    // The answer is stored as int and converted back to a button in the hook; Yes expects the
    // replacing preset's subjects (true), No keeps the first save's value (false).
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("subjects");
    QTest::newRow("Yes replaces") << int(QMessageBox::Yes) << true;
    QTest::newRow("No keeps the old preset") << int(QMessageBox::No) << false;
}

void PresetTest::savingUnderATakenName()
{
    QFETCH(int, answer);
    auto harness = makeWindow();
    MainWindow *window = harness->window();
    QStringList asked;
    // Records each question as "title: text"; a default button other than Yes adds "wrong
    // default", which would make the comparison of asked fail.
    window->setQuestion([&](const QString &title, const QString &text, QMessageBox::StandardButtons,
                            QMessageBox::StandardButton defaultButton) {
        asked << title + QStringLiteral(": ") + text;
        if (defaultButton != QMessageBox::Yes)
            asked << QStringLiteral("wrong default");
        return QMessageBox::StandardButton(answer);
    });
    // "Stage" is first saved with subjects off; "Other" is a new name, so neither save asks
    // anything.
    window->form()->actionSubjects->setChecked(false);
    window->makePreset(QStringLiteral("Stage"));
    window->makePreset(QStringLiteral("Other"));
    QVERIFY(asked.isEmpty());

    window->form()->actionSubjects->setChecked(true);
    // Saving "Stage" again asks exactly once; whatever the answer, the list keeps two names with a
    // single "Stage".
    window->makePreset(QStringLiteral("Stage"));
    QCOMPARE(asked, QStringList({"Preset Exists: Preset already exists.. replace?"}));
    const QStringList names = presetNames(window);
    QCOMPARE(names.count(QStringLiteral("Stage")), 1);
    QCOMPARE(names.size(), 2);
    // Dereferenced without a check; the count of 1 just above guarantees the preset is found.
    const Preset *stage = *std::find_if(window->presets().cbegin(), window->presets().cend(),
                                        [](const Preset *p) { return p->name == QLatin1String("Stage"); });
    QTEST(stage->subjects, "subjects");

    // What is stored matches the list.
    auto restarted = std::make_unique<QSettings>(settingsPath(), QSettings::IniFormat);
    QCOMPARE(restarted->value(QStringLiteral("WindowPresets/size")).toInt(), 2);
}

void PresetTest::presetWithoutNameDroppedAtStart()
{
    // Three entries are stored before the window starts, the middle one with an empty name.
    auto harness = makeWindow([](QSettings &settings) {
        settings.beginWriteArray(QStringLiteral("WindowPresets"), 3);
        const QStringList names = {"first", "", "third"};
        for (int i = 0; i < names.size(); ++i) {
            settings.setArrayIndex(i);
            settings.setValue(QStringLiteral("name"), names.at(i));
            settings.setValue(QStringLiteral("logo"), true);
        }
        settings.endArray();
    });
    // The nameless entry is dropped and the others keep their order, in the list and in the menu.
    QCOMPARE(presetNames(harness->window()), QStringList({"first", "third"}));
    QCOMPARE(presetMenu(harness->window()), QStringList({"Save", "Remove", "---", "first", "third"}));
}

void PresetTest::applyingRunsTheChangedToggles()
{
    auto harness = makeWindow();
    MainWindow *window = harness->window();
    Ui::MainWindow *ui = window->form();
    Ui::TakeTable *table = window->takeTable()->form();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // First start: the defaults.
    QVERIFY(ui->actionTakes->isChecked() && !ui->actionSubjects->isChecked() && !ui->actionShot_List->isChecked());
    // The preset captures the first-start defaults; populatePresets rebuilds the menu so that its
    // last action is this preset's entry.
    window->makePreset(QStringLiteral("Defaults"));
    window->populatePresets();

    // Each setChecked runs its toggle slot, which shows or hides the panel and stores its key, as
    // the checks below confirm.
    ui->actionTakes->setChecked(false);
    ui->actionSubjects->setChecked(true);
    ui->actionShot_List->setChecked(true);
    ui->actionMark_Buttons->setChecked(false);
    QVERIFY(table->treeViewTakes->isHidden());
    QVERIFY(!table->groupBoxSubjects->isHidden());
    QVERIFY(!ui->dockWidgetShotList->isHidden());
    QVERIFY(table->widgetMarkButtons->isHidden());
    QCOMPARE(harness->settings()->value(QStringLiteral("ActionTakes")).toBool(), false);
    QCOMPARE(harness->settings()->value(QStringLiteral("ActionShotList")).toBool(), true);

    // Through its menu entry, as the operator applies it.
    ui->menuPresets->actions().last()->trigger();
    // Every changed toggle is back to the preset's value and its panel and stored key follow, so
    // applying went through the toggle slots rather than only setting check states.
    QVERIFY(ui->actionTakes->isChecked());
    QVERIFY(!ui->actionSubjects->isChecked());
    QVERIFY(!ui->actionShot_List->isChecked());
    QVERIFY(!table->treeViewTakes->isHidden());
    QVERIFY(table->groupBoxSubjects->isHidden());
    QVERIFY(ui->dockWidgetShotList->isHidden());
    QVERIFY(!table->widgetMarkButtons->isHidden());
    QCOMPARE(harness->settings()->value(QStringLiteral("ActionTakes")).toBool(), true);
    QCOMPARE(harness->settings()->value(QStringLiteral("ActionSubjects")).toBool(), false);
    QCOMPARE(harness->settings()->value(QStringLiteral("ActionShotList")).toBool(), false);
    QCOMPARE(harness->settings()->value(QStringLiteral("ActionMarkButtons")).toBool(), true);
}

// The preset is made from the current state, so applying it changes no check state and no toggle
// slot may run.
void PresetTest::applyingTheCurrentLayoutWritesNoKey()
{
    auto harness = makeWindow();
    MainWindow *window = harness->window();
    window->form()->actionMarks->setChecked(true);
    window->makePreset(QStringLiteral("Now"));
    // Forget every toggle key: a toggle slot that ran would write its key again.
    for (const QString &key : kToggleKeys)
        harness->settings()->remove(key);
    // Clears hooks so only what applyPreset emits is counted; none is expected.
    harness->clearHooks();
    window->applyPreset(window->presets().first());
    for (const QString &key : kToggleKeys)
        QVERIFY2(!harness->settings()->contains(key), qPrintable(key));
    QCOMPARE(harness->hooks(), QStringList());
}

void PresetTest::removingSelectedAndNothing()
{
    auto harness = makeWindow();
    MainWindow *window = harness->window();
    for (const char *name : {"one", "two", "three"})
        window->makePreset(QLatin1String(name));
    window->populatePresets();
    QStringList listed;
    QStringList select;
    // Replaces running the dialog: any other dialog is rejected; for the remove dialog it records
    // the listed names, selects those in select, presses Remove and returns the dialog's result.
    window->setDialogRunner([&](QDialog &dialog) {
        auto *remove = qobject_cast<RemovePresetDialog *>(&dialog);
        if (!remove)
            return int(QDialog::Rejected);
        listed.clear();
        for (int row = 0; row < remove->list()->count(); ++row) {
            QListWidgetItem *item = remove->list()->item(row);
            listed << item->text();
            item->setSelected(select.contains(item->text()));
        }
        Q_EMIT remove->findChild<QPushButton *>(QStringLiteral("pushButtonRemove"))->pressed();
        return remove->result();
    });

    // With nothing selected the dialog is still accepted, yet no preset goes and the store keeps
    // size 3.
    select = {};
    window->doRemovePreset();
    QCOMPARE(listed, QStringList({"one", "two", "three"}));
    QCOMPARE(presetNames(window), QStringList({"one", "two", "three"}));
    QCOMPARE(harness->settings()->value(QStringLiteral("WindowPresets/size")).toInt(), 3);

    select = {"one", "three"};
    window->doRemovePreset();
    QCOMPARE(presetNames(window), QStringList({"two"}));
    QCOMPARE(presetMenu(window), QStringList({"Save", "Remove", "---", "two"}));
    // Rewritten as a whole: no third entry left behind.
    QCOMPARE(harness->settings()->value(QStringLiteral("WindowPresets/size")).toInt(), 1);
    // The one remaining preset now sits at index 1 of the store.
    QCOMPARE(harness->settings()->value(QStringLiteral("WindowPresets/1/name")).toString(), QStringLiteral("two"));
    QVERIFY(!harness->settings()->contains(QStringLiteral("WindowPresets/3/name")));
}

void PresetTest::togglesRestoredAfterRestart()
{
    {
        // Inner scope: this harness and its window are destroyed before the second is made, so the
        // second only sees what was stored.
        auto harness = makeWindow();
        MainWindow *window = harness->window();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        Ui::MainWindow *ui = window->form();
        ui->actionLogo->setChecked(false);
        ui->actionTakes->setChecked(false);
        ui->actionAudio->setChecked(true);
        ui->actionShot_List->setChecked(true);
        ui->actionPlay_Time_Buttons->setChecked(false);
        window->close();
    }
    auto harness = makeWindow();
    MainWindow *window = harness->window();
    Ui::MainWindow *ui = window->form();
    Ui::TakeTable *table = window->takeTable()->form();
    // Each changed toggle comes back with its panel in the matching state, without the window
    // being shown.
    QVERIFY(!ui->actionLogo->isChecked() && ui->logo->isHidden());
    QVERIFY(!ui->actionTakes->isChecked() && table->treeViewTakes->isHidden());
    QVERIFY(ui->actionAudio->isChecked() && !table->groupBoxAudio->isHidden());
    QVERIFY(ui->actionShot_List->isChecked() && !ui->dockWidgetShotList->isHidden());
    QVERIFY(!ui->actionPlay_Time_Buttons->isChecked() && table->widgetPlayTimeButtons->isHidden());
    // Untouched ones keep their defaults.
    QVERIFY(ui->actionDevices->isChecked() && !table->groupBoxDevices->isHidden());
    QVERIFY(!ui->actionScript_Editor->isChecked() && ui->dockWidgetScript->isHidden());
}

void PresetTest::slateAtStart_data()
{
    // Two rows: no ActionSlate key at all, or the key stored as true.
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("shown");
    QTest::newRow("no key: hidden") << QVariant() << false;
    QTest::newRow("true: shown on the configured screen") << QVariant(true) << true;
}

void PresetTest::slateAtStart()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, shown);
    auto harness = makeWindow([&stored](QSettings &settings) {
        // The key is only written when the row's value is valid, so the first row leaves it
        // absent.
        if (stored.isValid())
            settings.setValue(QStringLiteral("ActionSlate"), stored);
    });
    MainWindow *window = harness->window();
    // Both rows filter on the same "vesk.slate.show(" text, so the hide hook must also contain it
    // for the list below to be non-empty.
    const QString hook = shown ? PythonHooks::slateShow(window->optionsDialog()->getSlateScreen()) : PythonHooks::slateHide();
    const QStringList slate = harness->hooks().filter(QStringLiteral("vesk.slate.show("));
    // The toggle slot runs too when the check state changes: the same hook, once more.
    QVERIFY(!slate.isEmpty());
    // Every matching line must equal the expected hook, so repeated runs all agree.
    for (const QString &line : slate)
        QCOMPARE(line, hook);
    QCOMPARE(window->form()->actionSlate->isChecked(), shown);

    // The screen is the one the settings dialog names at the time.
    auto *screens = window->optionsDialog()->findChild<QComboBox *>(QStringLiteral("comboBoxScreen"));
    QVERIFY(screens);
    // A name with a space and quotes is added and selected; the single hook that follows must
    // carry it, so the screen is read at the time of the call.
    screens->addItem(QStringLiteral("HDMI \"2\""));
    screens->setCurrentIndex(screens->count() - 1);
    harness->clearHooks();
    window->updateSlateVisibility(true);
    QCOMPARE(harness->hooks(), QStringList({PythonHooks::slateShow(QStringLiteral("HDMI \"2\""))}));
}

QTEST_MAIN(PresetTest)
#include "tst_preset.moc"
