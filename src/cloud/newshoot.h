#pragma once

#include <QDialog>

#include <functional>
#include <memory>

class QSettings;
class VeskCapture;
class Ui_NewShoot;

// File > New Shoot: asks for the shoot name and the root directory, shows the shoot folder that
// results and creates it when accepted.
//
// When the cloud client has companies as the dialog opens ("logged in"), the folder follows the
// service's layout: company and project are chosen here, the append and underscore choices are
// written into the shared credentials record at once, and the record builds the path. Otherwise
// the folder is simply the shoot name inside the root directory.
//
// OK is enabled only for a folder that can be made: the root exists, the name (and any company
// or project level) is a plain folder name, the choice is complete and the folder is new.
class NewShoot : public QDialog
{
    Q_OBJECT

public:
    // The working file made in the shoot folder is "<shoot name>.veskcap" (its log
    // "<shoot name>.log"); each save writes a temporary "<working file>.XXXXXX" beside it. A
    // name is refused when the longest of these would not fit the file system.
    static constexpr char WorkingFileSuffix[] = ".veskcap";
    static constexpr char WorkingFileSaveSuffix[] = ".veskcap.XXXXXX";

    // Returns the chosen directory, or an empty text when the operator cancels.
    using DirectoryChooser = std::function<QString(QWidget *parent, const QString &title, const QString &start)>;

    NewShoot(QSettings *settings, VeskCapture *client, QWidget *parent = nullptr);
    ~NewShoot() override;

    // The shoot-name field, trimmed.
    QString getShootName() const;
    // The shoot name as its folder is named: spaces become underscores when the service's
    // layout is used with "Space as Underscore".
    QString getShootNameFixed() const;
    // The directory in which the shoot folder is made; empty while the company or project that
    // the path needs is not chosen. With the service's layout this also writes the check boxes
    // and the root directory into the credentials record.
    QString getDir();
    QString getProject() const;

    bool isLoggedIn() const { return m_loggedIn; }

    // Replaces the directory chooser of the "..." button (tests).
    void setDirectoryChooser(DirectoryChooser chooser) { m_chooseDirectory = std::move(chooser); }

public Q_SLOTS:
    void validate();
    void validateAccept();
    void browse();
    void companiesUpdate();

private:
    // Whether the path follows the service's company/project layout.
    bool usesServiceLayout() const;
    void setOkEnabled(bool enabled);
    // Shows a problem in the message field and disables OK.
    void refuse(const QString &text);

    std::unique_ptr<Ui_NewShoot> m_ui;
    QSettings *m_settings = nullptr;
    VeskCapture *m_client = nullptr;
    bool m_loggedIn = false;
    DirectoryChooser m_chooseDirectory;
};
