#pragma once

#include "importmode.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <memory>

class QSettings;

namespace Ui {
class FileOptions;
}

// A question for a file name, as the file dialogs ask it.
struct FileQuestion
{
    enum class Kind { Open, Save };
    Kind kind = Kind::Open;
    QString caption;
    QString directory;
    QString filter;
};
// Asks a FileQuestion and returns the chosen path (empty when none was chosen); the filter the
// operator picked goes to `selectedFilter` when it is not null. Tests answer in place of the
// operator through such a callable.
using FileDialogFn = std::function<QString(const FileQuestion &question, QString *selectedFilter)>;
// The platform's open or save dialog, parented to `parent`.
QString askFileName(QWidget *parent, const FileQuestion &question, QString *selectedFilter);

// Which sections of a working file to bring in, and how: the dialog of Merge. Each section
// (takes, shots, devices) has a check box and a mode; an unchecked section is skipped. It also
// shows how many entries each section of the chosen file holds.
class FileOptions : public QDialog
{
    Q_OBJECT

public:
    // `settings` (not owned) supplies the folder the browse dialog starts in ("LastDir").
    FileOptions(QSettings *settings, QWidget *parent = nullptr);
    ~FileOptions() override;

    Ui::FileOptions *form() const { return m_ui.get(); }
    // Answers the browse button's question instead of a file dialog.
    void setFileDialog(FileDialogFn dialog);

    // Shows `path` and the number of entries of its "takes", "devices" and "shots" arrays
    // ("???" for a section the file lacks). A file that cannot be opened leaves the counts.
    void parse(const QString &path);

    // Skip for an unchecked section, else the mode chosen in its combo box.
    ImportMode shotsMode() const;
    ImportMode takesMode() const;
    ImportMode devicesMode() const;
    bool setAsCurrent() const;
    QString filePath() const;

    // Combo box index 0, 1, 2 to Replace, Append, Merge; anything else Skip.
    static ImportMode comboValue(int index);

public Q_SLOTS:
    void doBrowse();

private:
    std::unique_ptr<Ui::FileOptions> m_ui;
    QSettings *m_settings = nullptr;
    FileDialogFn m_fileDialog;
};
