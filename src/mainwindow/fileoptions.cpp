/*
 * The Merge dialog. Browse goes through m_fileDialog, which defaults to the platform dialog and
 * can be replaced with setFileDialog, then parse shows the path and each section's entry count.
 * Each check box enables its combo box, and the mode getters read both at call time. Load accepts
 * the dialog and Cancel rejects it; the caller reads the chosen modes afterwards.
 */
#include "fileoptions.h"

#include "settingskeys.h"
#include "takelogkeys.h"
#include "ui_fileoptions.h"
#include "workingfilekeys.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QtDebug>

QString askFileName(QWidget *parent, const FileQuestion &question, QString *selectedFilter)
{
    // A Save question gets the save dialog; any other kind gets the open dialog.
    if (question.kind == FileQuestion::Kind::Save)
        return QFileDialog::getSaveFileName(parent, question.caption, question.directory, question.filter,
                                            selectedFilter);
    return QFileDialog::getOpenFileName(parent, question.caption, question.directory, question.filter,
                                        selectedFilter);
}

FileOptions::FileOptions(QSettings *settings, QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::FileOptions>())
    , m_settings(settings)
{
    m_ui->setupUi(this);
    // By default the dialogs are parented on this dialog.
    m_fileDialog = [this](const FileQuestion &question, QString *selectedFilter) {
        return askFileName(this, question, selectedFilter);
    };
    // Sets the combo box's state from the box now, then follows each toggle.
    const auto follow = [](QCheckBox *box, QComboBox *combo) {
        combo->setEnabled(box->isChecked());
        connect(box, &QCheckBox::toggled, combo, &QComboBox::setEnabled);
    };
    follow(m_ui->checkBoxTakes, m_ui->comboBoxTakes);
    follow(m_ui->checkBoxShots, m_ui->comboBoxShots);
    follow(m_ui->checkBoxDevices, m_ui->comboBoxDevices);
    connect(m_ui->pushButtonBrowse, &QPushButton::pressed, this, &FileOptions::doBrowse);
    connect(m_ui->pushButtonLoad, &QPushButton::pressed, this, &QDialog::accept);
    connect(m_ui->pushButtonCancel, &QPushButton::pressed, this, &QDialog::reject);
}

FileOptions::~FileOptions() = default;

void FileOptions::setFileDialog(FileDialogFn dialog)
{
    m_fileDialog = std::move(dialog);
}

void FileOptions::parse(const QString &path)
{
    // The path is shown even when the file then fails to open.
    m_ui->lineEditFile->setText(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("Could not load file.");
        return;
    }
    const QJsonObject json = QJsonDocument::fromJson(file.readAll()).object();
    const auto count = [&json](QLabel *label, QLatin1String key) {
        label->setText(QStringLiteral("???"));
        const QJsonValue value = json.value(key);
        if (value.isArray())
            label->setText(QString::number(value.toArray().size()));
    };
    count(m_ui->labelTakes, TakeLogKeys::Json::Takes);
    count(m_ui->labelDevices, WorkingFileKeys::Devices);
    count(m_ui->labelShots, TakeLogKeys::Json::Shots);
}

void FileOptions::doBrowse()
{
    const QString path = m_fileDialog(
        {FileQuestion::Kind::Open, tr("Load"),
         m_settings ? SettingsKeys::read(*m_settings, SettingsKeys::LastDir) : QString(),
         QStringLiteral("VeskCapture (*.veskcap *.json);;")},
        nullptr);
    // An empty path means nothing was chosen, and the fields keep their values.
    if (!path.isEmpty())
        parse(path);
}

ImportMode FileOptions::comboValue(int index)
{
    // Example: index 1 gives Append, while -1 (nothing chosen) or 3 gives Skip.
    switch (index) {
    case 0:
        return ImportMode::Replace;
    case 1:
        return ImportMode::Append;
    case 2:
        return ImportMode::Merge;
    default:
        return ImportMode::Skip;
    }
}

namespace {
ImportMode sectionMode(const QCheckBox *box, const QComboBox *combo)
{
    // An unchecked box gives Skip whatever its combo box shows.
    return box->isChecked() ? FileOptions::comboValue(combo->currentIndex()) : ImportMode::Skip;
}
} // namespace

ImportMode FileOptions::shotsMode() const
{
    return sectionMode(m_ui->checkBoxShots, m_ui->comboBoxShots);
}

ImportMode FileOptions::takesMode() const
{
    return sectionMode(m_ui->checkBoxTakes, m_ui->comboBoxTakes);
}

ImportMode FileOptions::devicesMode() const
{
    return sectionMode(m_ui->checkBoxDevices, m_ui->comboBoxDevices);
}

bool FileOptions::setAsCurrent() const
{
    return m_ui->checkBoxSetCurrent->isChecked();
}

QString FileOptions::filePath() const
{
    return m_ui->lineEditFile->text();
}
