/*
 * Reads and writes a Preset's panel toggles and saved geometries in the settings array entry the
 * caller has made current, and builds the dialog that asks which presets to remove. Both
 * directions use the same SettingsKeys::Preset keys, so what save() writes, the reading
 * constructor gets back. The dialog only offers the list and returns the selected names; the
 * window fills the list and acts on the choice.
 */
#include "preset.h"

#include "settingskeys.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

namespace Keys = SettingsKeys::Preset;

Preset::Preset(QObject *parent)
    : QObject(parent)
{
}

Preset::Preset(QObject *parent, QSettings *settings)
    : QObject(parent)
{
    // Both lambdas read at whatever array index the caller has set: a missing bool reads as false
    // and a missing blob as an empty QByteArray.
    const auto flag = [settings](QLatin1String key) { return settings->value(key, false).toBool(); };
    const auto bytes = [settings](QLatin1String key) { return settings->value(key).toByteArray(); };
    // A missing name reads as empty text.
    name = settings->value(Keys::Name).toString();
    logo = flag(Keys::Logo);
    shots = flag(Keys::Shots);
    takes = flag(Keys::Takes);
    subjects = flag(Keys::Subjects);
    marks = flag(Keys::Marks);
    audio = flag(Keys::Audio);
    audioPlayer = flag(Keys::AudioPlayer);
    devices = flag(Keys::Devices);
    script = flag(Keys::Script);
    slate = flag(Keys::Slate);
    playTimeButtons = flag(Keys::PlayTimeButtons);
    takeSelectButtons = flag(Keys::TakeSelectButtons);
    marksButtons = flag(Keys::MarksButtons);
    geometry = bytes(Keys::SaveGeometry);
    state = bytes(Keys::SaveState);
    slateGeometry = bytes(Keys::SlateGeometry);
}

void Preset::save(QSettings *settings) const
{
    // In the stored order.
    settings->setValue(Keys::Name, name);
    settings->setValue(Keys::Logo, logo);
    settings->setValue(Keys::Shots, shots);
    settings->setValue(Keys::Takes, takes);
    settings->setValue(Keys::Subjects, subjects);
    settings->setValue(Keys::Marks, marks);
    settings->setValue(Keys::Audio, audio);
    settings->setValue(Keys::AudioPlayer, audioPlayer);
    settings->setValue(Keys::Devices, devices);
    settings->setValue(Keys::Script, script);
    settings->setValue(Keys::Slate, slate);
    settings->setValue(Keys::PlayTimeButtons, playTimeButtons);
    settings->setValue(Keys::TakeSelectButtons, takeSelectButtons);
    settings->setValue(Keys::MarksButtons, marksButtons);
    settings->setValue(Keys::SaveGeometry, geometry);
    settings->setValue(Keys::SaveState, state);
    settings->setValue(Keys::SlateGeometry, slateGeometry);
}

RemovePresetDialog::RemovePresetDialog(QWidget *parent)
    : QDialog(parent)
    , m_list(new QListWidget(this))
{
    setWindowTitle(tr("Remove Preset"));
    m_list->setObjectName(QStringLiteral("listWidget"));
    // Ctrl and Shift let several presets be chosen at once.
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto *remove = new QPushButton(tr("Remove"), this);
    remove->setObjectName(QStringLiteral("pushButtonRemove"));
    // The button's pressed signal, not clicked, accepts the dialog; the window then reads
    // selectedNames().
    connect(remove, &QPushButton::pressed, this, &QDialog::accept);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Preset to remove:"), this));
    layout->addWidget(m_list);
    layout->addWidget(remove);
}

QStringList RemovePresetDialog::selectedNames() const
{
    QStringList names;
    // Walking the rows keeps the names in list order, whatever order they were selected in; an
    // empty list or no selection gives an empty result.
    for (int row = 0; row < m_list->count(); ++row) {
        if (m_list->item(row)->isSelected())
            names << m_list->item(row)->text();
    }
    return names;
}
