/*
 * A dialog for choosing a root folder and a shoot name, which creates the shoot's folder. When the
 * client lists companies, the dialog also shows company and project choices and append flags,
 * writes them into the client's credentials record, and lets that record build the path; otherwise
 * the folder is simply the name inside the root. validate() runs on every edit and sets the
 * message and the OK button. validateAccept() validates again, creates the folders, and removes
 * the ones it made if creation fails.
 */
#include "newshoot.h"

#include "s3credentials.h"
#include "settingskeys.h"
#include "ui_newshoot.h"
#include "veskcapture.h"

#include <QDate>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPushButton>
#include <QSettings>

#include <unistd.h>

namespace {

QString parentOf(const QString &path)
{
    const QString cleaned = QDir::cleanPath(path);
    // An empty path or "." gives an empty parent, which ends the upward walks below.
    if (cleaned.isEmpty() || cleaned == QLatin1String("."))
        return {};
    return QFileInfo(cleaned).absolutePath();
}

// The longest file name the file system under `path` takes, in bytes (255 where it cannot say).
qsizetype maxNameBytes(const QString &path)
{
    QString existing = path;
    // pathconf needs a path that exists, so the walk climbs to the nearest existing ancestor:
    // /a/b/new is asked about through /a/b.
    while (!existing.isEmpty() && !QFileInfo::exists(existing)) {
        const QString parent = parentOf(existing);
        existing = parent == existing ? QString() : parent;
    }
    const long max = existing.isEmpty() ? -1 : ::pathconf(QFile::encodeName(existing).constData(), _PC_NAME_MAX);
    // pathconf gives -1 on failure or when there is no limit; both cases fall back to 255.
    return max > 0 ? qsizetype(max) : 255;
}

// The folders of `path` that do not exist yet, deepest first.
QStringList missingFolders(const QString &path)
{
    QStringList missing;
    for (QString folder = QDir::cleanPath(path); !folder.isEmpty() && !QFileInfo::exists(folder);
         folder = parentOf(folder)) {
        // Stops the walk if parentOf() comes back to a folder already listed. Listing the deepest
        // folder first lets the removals in validateAccept() empty each parent before it is
        // removed.
        if (missing.contains(folder))
            break;
        missing.append(folder);
    }
    return missing;
}

} // namespace

NewShoot::NewShoot(QSettings *settings, VeskCapture *client, QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui_NewShoot>())
    , m_settings(settings)
    , m_client(client)
    , m_chooseDirectory([](QWidget *dialogParent, const QString &title, const QString &start) {
        // The directory chooser is held as a function, and browse() always calls through it.
        return QFileDialog::getExistingDirectory(dialogParent, title, start, QFileDialog::ShowDirsOnly);
    })
{
    m_ui->setupUi(this);
    m_ui->labelMessage->clear();
    m_ui->labelProjectError->clear();

    // The company and project rows apply only when there is a client that already lists companies.
    m_loggedIn = client && !client->companies().isEmpty();
    const QList<QWidget *> serviceRows{m_ui->labelCompany, m_ui->comboBoxCompany,     m_ui->labelProject,
                                       m_ui->comboBoxProject, m_ui->labelAppend,      m_ui->checkBoxCompany,
                                       m_ui->checkBoxProject, m_ui->checkBoxConvertSpaces, m_ui->labelProjectError};
    if (m_loggedIn) {
        S3Credentials *record = client->credentials();
        m_ui->comboBoxCompany->setVeskCapture(client);
        m_ui->comboBoxProject->setVeskCapture(client);
        connect(client, &VeskCapture::projectAdded, this, &NewShoot::validate);
        // A company change clears the project in the client; the new path needs a new choice.
        connect(client, &VeskCapture::companyChanged, this, &NewShoot::validate);
        m_ui->lineEditDirectory->setText(record->basePath());

        // Each check box starts from the record's value. Every toggle is written straight into the
        // record and revalidated, because the path depends on these flags.
        const auto bindFlag = [this, record](QCheckBox *box, bool on, void (S3Credentials::*set)(bool)) {
            box->setChecked(on);
            connect(box, &QCheckBox::toggled, this, [this, record, set](bool checked) {
                (record->*set)(checked);
                validate();
            });
        };
        bindFlag(m_ui->checkBoxCompany, record->appendCompany(), &S3Credentials::setAppendCompany);
        bindFlag(m_ui->checkBoxProject, record->appendProject(), &S3Credentials::setAppendProject);
        bindFlag(m_ui->checkBoxConvertSpaces, record->convertSpaces(), &S3Credentials::setConvertSpaces);
        resize(500, 360);
    } else {
        for (QWidget *widget : serviceRows)
            widget->hide();
        // Starts from the parent folder of the LastDir setting.
        if (settings)
            m_ui->lineEditDirectory->setText(parentOf(SettingsKeys::read(*settings, SettingsKeys::LastDir)));
        // In this layout, a root typed by hand is remembered under NewDirectory.
        connect(m_ui->lineEditDirectory, &QLineEdit::editingFinished, this, [this] {
            if (m_settings)
                m_settings->setValue(SettingsKeys::NewDirectory.name, m_ui->lineEditDirectory->text());
        });
        resize(500, 220);
    }

    connect(m_ui->lineEditDirectory, &QLineEdit::textChanged, this, &NewShoot::validate);
    connect(m_ui->lineEditShoot, &QLineEdit::textChanged, this, &NewShoot::validate);
    connect(m_ui->comboBoxProject, &QComboBox::currentIndexChanged, this, &NewShoot::validate);
    if (client)
        connect(client, &VeskCapture::projectChanged, this, &NewShoot::validate);
    connect(m_ui->pushButton, &QPushButton::released, this, &NewShoot::browse);
    connect(m_ui->buttonBox, &QDialogButtonBox::accepted, this, &NewShoot::validateAccept);
    connect(m_ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // The default shoot name is today's date in ISO form.
    m_ui->lineEditShoot->setText(QDate::currentDate().toString(Qt::ISODate));
    validate();
}

NewShoot::~NewShoot() = default;

// m_client is only dereferenced when m_loggedIn is true, and m_loggedIn requires a client.
bool NewShoot::usesServiceLayout() const
{
    // Hidden choices cannot apply: without companies the folder is the name inside the root,
    // even when a login is set (the service may simply be out of reach).
    return m_loggedIn && m_client->credentials()->isLoginSet();
}

QString NewShoot::getShootName() const
{
    return m_ui->lineEditShoot->text().trimmed();
}

QString NewShoot::getShootNameFixed() const
{
    if (!usesServiceLayout())
        return getShootName();
    // In the service layout the name goes through the record's levelName(), so it is checked and
    // created in that form.
    return m_client->credentials()->levelName(getShootName());
}

QString NewShoot::getDir()
{
    if (!usesServiceLayout())
        return m_ui->lineEditDirectory->text();

    // The dialog's current choices are written into the record before it builds the path, so
    // calling this also changes the record.
    S3Credentials *record = m_client->credentials();
    record->setAppendCompany(m_ui->checkBoxCompany->isChecked());
    record->setAppendProject(m_ui->checkBoxProject->isChecked());
    record->setConvertSpaces(m_ui->checkBoxConvertSpaces->isChecked());
    record->setAppendShoot(true);
    record->setBasePath(m_ui->lineEditDirectory->text());
    // An empty result means that an appended level is not chosen yet, which validate() treats as
    // an incomplete choice rather than an error.
    if (record->appendCompany() && record->company().isEmpty())
        return {};
    if (record->appendProject() && record->projectId() == -1)
        return {};
    return record->getPath(false);
}

QString NewShoot::getProject() const
{
    return m_ui->comboBoxProject->currentText();
}

void NewShoot::setOkEnabled(bool enabled)
{
    m_ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(enabled);
}

void NewShoot::refuse(const QString &text)
{
    m_ui->labelMessage->setText(text);
    setOkEnabled(false);
}

void NewShoot::validate()
{
    m_ui->labelMessage->clear();
    m_ui->labelProjectError->clear();
    m_ui->labelShootDirectory->setText(tr("Shoot Directory:"));

    // The checks run from the cheapest to the ones that need the record, and each failure returns
    // through refuse() with OK disabled.
    const QString root = m_ui->lineEditDirectory->text();
    if (root.isEmpty() || !QFileInfo(root).isDir()) {
        refuse(QStringLiteral("%0: %1").arg(tr("Root directory does not exist"), root));
        return;
    }
    const QString name = getShootNameFixed();
    if (name.isEmpty()) {
        refuse(tr("Specify a shoot name"));
        return;
    }
    if (!S3Credentials::isSafeFolderName(name)) {
        refuse(tr("The shoot name \"%1\" cannot be a folder name: no \"/\", \"\\\", control characters, "
                  "\".\" or \"..\"").arg(name));
        return;
    }
    // Every name the shoot makes must fit, or the folder would be made and its working file
    // could not be saved. The longest is the temporary file each save writes beside the
    // working file; the folder and the log are shorter.
    const qsizetype nameBytes = QFile::encodeName(name).size();
    // sizeof on the suffix array includes its terminating null, hence the -1. With the default
    // limit of 255, the name may use 255 minus the suffix's length in bytes.
    const qsizetype maxBytes = maxNameBytes(root) - qsizetype(sizeof(WorkingFileSaveSuffix) - 1);
    if (nameBytes > maxBytes) {
        refuse(tr("The shoot name is too long: %1 bytes, at most %2 (its working file \"%3\" and the "
                  "copy each save writes beside it must fit the file system's limit for a name)")
                   .arg(nameBytes)
                   .arg(maxBytes)
                   .arg(name.left(20) + QStringLiteral("...") + QLatin1String(WorkingFileSuffix)));
        return;
    }

    const QString dir = getDir();
    // The root was checked above, so an empty result only comes from the service layout, where
    // m_client is set.
    if (dir.isEmpty()) {
        // The choice is incomplete: nothing to create yet.
        const S3Credentials *record = m_client->credentials();
        m_ui->labelProjectError->setText(record->appendCompany() && record->company().isEmpty()
                                             ? tr("Choose a company")
                                             : tr("Choose a project"));
        setOkEnabled(false);
        return;
    }
    // Appended company and project names also become folder levels. They are checked in their
    // levelName() form, while the message shows the name as chosen.
    if (usesServiceLayout()) {
        const S3Credentials *record = m_client->credentials();
        const QList<std::pair<bool, QString>> levels{{record->appendCompany(), record->company()},
                                                     {record->appendProject(), record->project()}};
        for (const auto &[appended, level] : levels) {
            if (appended && !S3Credentials::isSafeFolderName(record->levelName(level))) {
                refuse(tr("\"%1\" cannot be a folder name: no \"/\", \"\\\", control characters, "
                          "\".\" or \"..\"").arg(level));
                return;
            }
        }
    }

    const QFileInfo folder(QDir(dir), name);
    m_ui->labelMessage->setText(folder.absoluteFilePath());
    // An existing folder is shown but refused, so the dialog never reuses one.
    if (folder.exists()) {
        m_ui->labelShootDirectory->setText(tr("Shoot Directory: <font color=\"#c55\">(already exists)</font>"));
        setOkEnabled(false);
    } else {
        setOkEnabled(true);
    }
}

void NewShoot::validateAccept()
{
    // Validates again at the moment of accepting, with the same rules that enable OK.
    validate();
    if (!m_ui->buttonBox->button(QDialogButtonBox::Ok)->isEnabled())
        return;
    const QString path = QFileInfo(QDir(getDir()), getShootNameFixed()).absoluteFilePath();
    // The missing folders are listed before mkpath(), so a failure removes only the folders this
    // call created. rmdir() removes a folder only when it is empty.
    const QStringList made = missingFolders(path);
    if (!QDir().mkpath(path)) {
        // Nothing is left behind: the folders made before the failure go again.
        for (const QString &folder : made)
            QDir().rmdir(folder);
        refuse(tr("Could not create %1").arg(path));
        return;
    }
    accept();
}

void NewShoot::browse()
{
    const QString chosen = m_chooseDirectory(this, tr("Project Directory"), m_ui->lineEditDirectory->text());
    // A cancelled chooser returns an empty string, which keeps the current root.
    if (chosen.isEmpty())
        return;
    m_ui->lineEditDirectory->setText(chosen);
    if (m_settings)
        m_settings->setValue(SettingsKeys::NewDirectory.name, chosen);
}

void NewShoot::companiesUpdate()
{
}
