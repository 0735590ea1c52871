// The Window menu: the thirteen panel toggles and the window presets.
#include "mainwindow.h"

#include "optionsdialog.h"
#include "preset.h"
#include "pythonhooks.h"
#include "settingskeys.h"
#include "taketable.h"
#include "taketableform.h"
#include "ui_mainwindow.h"

#include <QInputDialog>
#include <QListWidget>
#include <QSettings>

// Builds the table afresh on each call; toggleChanged, initToggles, makePreset and applyPreset all
// loop over it, so a panel added here also gets its stored key, its preset field and its menu
// behaviour.
QList<MainWindow::Toggle> MainWindow::toggles() const
{
    using SettingsKeys::ActionLogo, SettingsKeys::ActionShotList, SettingsKeys::ActionTakes,
        SettingsKeys::ActionSubjects, SettingsKeys::ActionMarks, SettingsKeys::ActionAudio,
        SettingsKeys::ActionAudioPlayer, SettingsKeys::ActionDevices, SettingsKeys::ActionScriptEditor,
        SettingsKeys::ActionSlate, SettingsKeys::ActionPlayTimeButtons, SettingsKeys::ActionTakeSelectButtons,
        SettingsKeys::ActionMarkButtons;
    // In the order of the Window menu's table; initToggles applies them in this order.
    return {
        {m_ui->actionLogo, &ActionLogo, &MainWindow::toggleLogo, &::Preset::logo},
        {m_ui->actionShot_List, &ActionShotList, &MainWindow::toggleShotList, &::Preset::shots},
        {m_ui->actionTakes, &ActionTakes, &MainWindow::toggleTakes, &::Preset::takes},
        {m_ui->actionSubjects, &ActionSubjects, &MainWindow::toggleSubjects, &::Preset::subjects},
        {m_ui->actionMarks, &ActionMarks, &MainWindow::toggleMarks, &::Preset::marks},
        {m_ui->actionAudio, &ActionAudio, &MainWindow::toggleAudio, &::Preset::audio},
        {m_ui->actionAudio_Player, &ActionAudioPlayer, &MainWindow::toggleAudioPlayer, &::Preset::audioPlayer},
        {m_ui->actionDevices, &ActionDevices, &MainWindow::toggleDevices, &::Preset::devices},
        {m_ui->actionScript_Editor, &ActionScriptEditor, &MainWindow::toggleScriptEditor, &::Preset::script},
        {m_ui->actionSlate, &ActionSlate, &MainWindow::toggleSlate, &::Preset::slate},
        {m_ui->actionPlay_Time_Buttons, &ActionPlayTimeButtons, &MainWindow::togglePlayTimeButtons,
         &::Preset::playTimeButtons},
        {m_ui->actionTake_Select_Buttons, &ActionTakeSelectButtons, &MainWindow::toggleTakeSelectButtons,
         &::Preset::takeSelectButtons},
        {m_ui->actionMark_Buttons, &ActionMarkButtons, &MainWindow::toggleMarkButtons, &::Preset::marksButtons},
    };
}

// ---- Toggles ----------------------------------------------------------------------------------

void MainWindow::showPanel(const Toggle &toggle, bool on)
{
    // Panels inside the take table are reached through its form, the logo and the two docks
    // through the window's form. An action not matched below shows or hides nothing.
    Ui::TakeTable *table = takeTable()->form();
    const QAction *action = toggle.action;
    if (action == m_ui->actionLogo)
        m_ui->logo->setVisible(on);
    else if (action == m_ui->actionShot_List)
        m_ui->dockWidgetShotList->setVisible(on);
    else if (action == m_ui->actionTakes)
        table->treeViewTakes->setVisible(on);
    else if (action == m_ui->actionSubjects)
        table->groupBoxSubjects->setVisible(on);
    else if (action == m_ui->actionMarks)
        table->groupBoxMarks->setVisible(on);
    else if (action == m_ui->actionAudio)
        table->groupBoxAudio->setVisible(on);
    else if (action == m_ui->actionAudio_Player)
        takeTable()->showAudioPlayer(on);
    else if (action == m_ui->actionDevices)
        table->groupBoxDevices->setVisible(on);
    else if (action == m_ui->actionScript_Editor)
        m_ui->dockWidgetScript->setVisible(on);
    else if (action == m_ui->actionSlate)
        updateSlateVisibility(on);
    else if (action == m_ui->actionPlay_Time_Buttons)
        takeTable()->showPlayTimeButtons(on);
    else if (action == m_ui->actionTake_Select_Buttons)
        takeTable()->showTakeSelectButtons(on);
    else if (action == m_ui->actionMark_Buttons)
        takeTable()->showMarksButtons(on);
}

// Finds the action's entry by pointer in the thirteen-entry table; an action not in the table
// changes nothing and stores nothing.
void MainWindow::toggleChanged(QAction *action, bool on)
{
    for (const Toggle &toggle : toggles()) {
        if (toggle.action != action)
            continue;
        showPanel(toggle, on);
        // The docks' keys are stored by their visibility handler, which also follows the
        // docks' own close buttons.
        if (action != m_ui->actionShot_List && action != m_ui->actionScript_Editor)
            m_settings->setValue(toggle.key->name, on);
        // One action has one entry, so the search stops at the first match.
        return;
    }
}

// Each slot only names its action; toggleChanged finds the panel and the settings key from the
// table.
void MainWindow::toggleLogo(bool on) { toggleChanged(m_ui->actionLogo, on); }
void MainWindow::toggleShotList(bool on) { toggleChanged(m_ui->actionShot_List, on); }
void MainWindow::toggleTakes(bool on) { toggleChanged(m_ui->actionTakes, on); }
void MainWindow::toggleSubjects(bool on) { toggleChanged(m_ui->actionSubjects, on); }
void MainWindow::toggleMarks(bool on) { toggleChanged(m_ui->actionMarks, on); }
void MainWindow::toggleAudio(bool on) { toggleChanged(m_ui->actionAudio, on); }
void MainWindow::toggleAudioPlayer(bool on) { toggleChanged(m_ui->actionAudio_Player, on); }
void MainWindow::toggleDevices(bool on) { toggleChanged(m_ui->actionDevices, on); }
void MainWindow::toggleScriptEditor(bool on) { toggleChanged(m_ui->actionScript_Editor, on); }
void MainWindow::toggleSlate(bool on) { toggleChanged(m_ui->actionSlate, on); }
void MainWindow::togglePlayTimeButtons(bool on) { toggleChanged(m_ui->actionPlay_Time_Buttons, on); }
void MainWindow::toggleTakeSelectButtons(bool on) { toggleChanged(m_ui->actionTake_Select_Buttons, on); }
void MainWindow::toggleMarkButtons(bool on) { toggleChanged(m_ui->actionMark_Buttons, on); }

// Restores the Window menu at start-up, each entry from its settings key.
void MainWindow::initToggles()
{
    for (const Toggle &toggle : toggles()) {
        // SettingsKeys::read falls back to the key's default when nothing is stored yet.
        const bool on = SettingsKeys::read(*m_settings, *toggle.key);
        // A changed check state runs the toggle slot as well, which stores the same value.
        toggle.action->setChecked(on);
        // setChecked runs the slot only when the state changes, so an action whose form default
        // already equals the stored value would leave its panel as it is without this call.
        showPanel(toggle, on);
    }
}

void MainWindow::updateSlateVisibility(bool on)
{
    // The slate is shown and hidden by the package, not by a widget: the hook is queued with
    // runPython and runs later on the main thread. Showing it passes the options dialog's slate
    // screen.
    runPython(on ? PythonHooks::slateShow(m_options->getSlateScreen()) : PythonHooks::slateHide());
}

// ---- Presets ----------------------------------------------------------------------------------

void MainWindow::newPreset()
{
    // The test seam answers when it is set; otherwise a text dialog asks, and Cancel gives
    // nothing.
    const std::optional<QString> name = m_textInput ? m_textInput(tr("New Preset"), tr("Preset Name:"))
                                                    : [this]() -> std::optional<QString> {
        bool ok = false;
        const QString text = QInputDialog::getText(this, tr("New Preset"), tr("Preset Name:"), QLineEdit::Normal,
                                                   QString(), &ok);
        return ok ? std::optional<QString>(text) : std::nullopt;
    }();
    // A cancelled dialog or an empty name makes no preset.
    if (!name || name->isEmpty())
        return;
    // makePreset already saves the list; the menu is rebuilt separately so the new name appears in
    // it.
    makePreset(*name);
    populatePresets();
}

// Takes the window as it is now: geometry, dock and toolbar state, and the check state of every
// toggle.
void MainWindow::makePreset(const QString &name)
{
    const auto named = [&name](const Preset *preset) { return preset->name == name; };
    if (std::any_of(m_presets.cbegin(), m_presets.cend(), named)) {
        // Any answer other than Yes, the default button, keeps the existing preset untouched.
        if (ask(tr("Preset Exists"), tr("Preset already exists.. replace?"), QMessageBox::Yes | QMessageBox::No,
                QMessageBox::Yes)
            != QMessageBox::Yes)
            return;
        // The old entry is deleted, so the replacement goes to the end of the list and of the
        // menu.
        removePresets({name});
    }

    auto *preset = new Preset(this);
    preset->name = name;
    preset->geometry = saveGeometry();
    preset->state = saveState();
    for (const Toggle &toggle : toggles())
        preset->*toggle.field = toggle.action->isChecked();
    m_presets << preset;
    // Presets are saved as soon as one is made, with no separate save step.
    savePresets();
}

void MainWindow::savePresets()
{
    // Rewritten as a whole: entries of a longer earlier list must not stay behind.
    m_settings->remove(SettingsKeys::WindowPresets);
    // The array size comes first; each preset then writes its own keys under its index. Three
    // presets give indices 0 to 2 and a size of 3.
    m_settings->beginWriteArray(SettingsKeys::WindowPresets, int(m_presets.size()));
    for (int i = 0; i < m_presets.size(); ++i) {
        m_settings->setArrayIndex(i);
        m_presets.at(i)->save(m_settings);
    }
    m_settings->endArray();
}

void MainWindow::loadPresets()
{
    // New presets are appended to m_presets; the Preset constructor reads its keys from the
    // current array index.
    const int count = m_settings->beginReadArray(SettingsKeys::WindowPresets);
    for (int i = 0; i < count; ++i) {
        m_settings->setArrayIndex(i);
        auto *preset = new Preset(this, m_settings);
        // An entry without a name could not be found from the menu, so it is dropped.
        if (preset->name.isEmpty())
            delete preset;
        else
            m_presets << preset;
    }
    m_settings->endArray();
}

void MainWindow::populatePresets()
{
    // Deleting the old actions takes them out of the menu, so a rebuild does not leave earlier
    // entries behind.
    qDeleteAll(m_presetActions);
    m_presetActions.clear();
    for (const Preset *preset : std::as_const(m_presets)) {
        QAction *action = m_ui->menuPresets->addAction(preset->name);
        // Every entry goes to the same slot; doApplyPreset finds the preset by the action's text.
        connect(action, &QAction::triggered, this, &MainWindow::doApplyPreset);
        m_presetActions << action;
    }
}

void MainWindow::doApplyPreset()
{
    // Called without a signal, sender() gives no action, and nothing is applied.
    const auto *action = qobject_cast<const QAction *>(sender());
    if (!action)
        return;
    // Applying may not change the list, but iterate over a copy all the same.
    const QList<Preset *> presets = m_presets;
    for (Preset *preset : presets) {
        // Matching is by name, so every preset with that name is applied.
        if (preset->name == action->text())
            applyPreset(preset);
    }
}

void MainWindow::applyPreset(Preset *preset)
{
    // Geometry first, then the dock and toolbar layout saved with it.
    restoreGeometry(preset->geometry);
    restoreState(preset->state);
    // Every check state that changes runs its toggle slot, which stores the new value.
    for (const Toggle &toggle : toggles())
        toggle.action->setChecked(preset->*toggle.field);
}

void MainWindow::removePresets(const QStringList &names)
{
    // erase returns the next element, so the iterator only advances when nothing was removed.
    for (auto it = m_presets.begin(); it != m_presets.end();) {
        if (names.contains((*it)->name)) {
            // The preset is owned here and deleted with its entry; the menu actions still show the
            // old names until populatePresets runs. Nothing is saved here either, so the callers
            // do both.
            delete *it;
            it = m_presets.erase(it);
        } else {
            ++it;
        }
    }
}

void MainWindow::doRemovePreset()
{
    // The dialog lists every preset name; runDialog lets a test stand in for the modal loop.
    RemovePresetDialog dialog(this);
    for (const Preset *preset : std::as_const(m_presets))
        dialog.list()->addItem(preset->name);
    // A cancelled dialog removes nothing.
    if (runDialog(dialog) != QDialog::Accepted)
        return;
    // The removal is written to the settings at once, and the menu is rebuilt from the list that
    // remains.
    removePresets(dialog.selectedNames());
    savePresets();
    populatePresets();
}
