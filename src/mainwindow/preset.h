#pragma once

#include <QByteArray>
#include <QDialog>
#include <QObject>
#include <QString>

class QListWidget;
class QSettings;

// A named snapshot of the window's layout: the thirteen panel toggles of the Window menu, the
// window geometry and the dock layout. Presets are kept in the settings store as the array
// "WindowPresets"; the window reads and writes them one array entry at a time. Main thread.
class Preset : public QObject
{
    Q_OBJECT

public:
    // An empty preset: every toggle off, no geometry.
    explicit Preset(QObject *parent);
    // Reads the entry of the "WindowPresets" array that `settings` has current (between
    // beginReadArray and endArray, after setArrayIndex). A missing toggle reads as off, a
    // missing byte array as empty.
    Preset(QObject *parent, QSettings *settings);

    // Writes every field into the current array entry (between beginWriteArray and endArray).
    void save(QSettings *settings) const;

    QString name;
    bool logo = false;
    bool subjects = false;
    bool marks = false;
    bool devices = false;
    bool audio = false;
    bool takes = false;
    bool script = false;
    bool shots = false;
    bool slate = false;
    bool audioPlayer = false;
    bool playTimeButtons = false;
    bool takeSelectButtons = false;
    bool marksButtons = false;
    // QWidget::saveGeometry of the window.
    QByteArray geometry;
    // QMainWindow::saveState: the dock layout.
    QByteArray state;
    // Stored and read back, never filled or applied.
    QByteArray slateGeometry;
};

// Asks which presets to remove: a list of their names and a "Remove" button that accepts.
// Closing the window rejects. The window fills the list and reads the selection.
class RemovePresetDialog : public QDialog
{
    Q_OBJECT

public:
    explicit RemovePresetDialog(QWidget *parent);

    QListWidget *list() const { return m_list; }
    // The texts of the selected entries, in list order.
    QStringList selectedNames() const;

private:
    QListWidget *m_list;
};
