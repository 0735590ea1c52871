#pragma once

#include "exportoptions.h"
#include "wrapshoot.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include <functional>

class QProgressDialog;
class QWidget;

// The window's side of the deliverables: Wrap Shoot and File > Export of the formats beyond
// CSV, for the menu and for Python alike (the package's publish.wrapshoot() and the API's
// exportTakes() come here too).
//
// The takes are copied on the main thread (cheap: the list is shared), then everything is
// written on a worker thread, so the window keeps painting; a progress dialog shows when a wrap
// takes longer than a moment. The result goes to the console (every file written, every take
// left out of a format and why) and to a message that does not block.
//
// Main thread only.
class Deliverables : public QObject
{
    Q_OBJECT

public:
    struct Hooks
    {
        // The take log, oldest first.
        std::function<QList<Take>()> takes;
        // The names of the selected takes.
        std::function<QStringList()> selectedTakeNames;
        // The day's header and the fallback rate, as the window knows them now.
        std::function<ExportOptions()> options;
        // The data directory (audio takes are found below it; a wrap without a shoot goes there).
        std::function<QString()> dataDirectory;
        std::function<void(const QString &text)> writeConsole;
        // Left empty: a message box on the window that does not block.
        std::function<void(QMessageBox::Icon icon, const QString &title, const QString &text)> message;
    };

    // A wrap running longer than this shows its progress dialog.
    static constexpr int kProgressDelayMs = 500;

    Deliverables(Hooks hooks, QWidget *window);
    // Waits for a running wrap or export.
    ~Deliverables() override;

    // Writes the day's deliverables for the working file `workingFile` into "wrap/" of its
    // shoot folder. Refused, with a console line, while a wrap or export runs.
    void wrapShoot(const QString &workingFile);
    // Writes one format to `path`: every take, or with `selectedOnly` the selected ones.
    void exportTakes(ExportFormat format, const QString &path, bool selectedOnly);
    // The same, with the format named as Python names it ("ale", "edl", "otio", "html", "pdf",
    // "csv"); an unknown name is refused with a console line.
    void exportTakesNamed(const QString &format, const QString &path, bool selectedOnly);
    // The same for the takes called `takeNames` (the selects that Copy Selects copied), in the
    // log's order.
    void exportTakeList(const QString &format, const QString &path, const QStringList &takeNames);

    bool isBusy() const { return m_busy; }
    // Where a wrap goes: the working file's folder, or the data directory for the temporary
    // working file (no shoot).
    static QString shootFolder(const QString &workingFile, const QString &dataDirectory);

Q_SIGNALS:
    // After the console line and the message (for tests and the benchmark).
    void wrapFinished(WrapShoot::Result result);
    void exportFinished(bool ok, QString path);

private:
    QList<Take> chosenTakes(bool selectedOnly) const;
    void exportChosen(ExportFormat format, const QString &path, const QList<Take> &takes);
    void console(const QString &text);
    void message(QMessageBox::Icon icon, const QString &title, const QString &text);
    void onWrapProgress(int done, int total);
    void onWrapDone(const WrapShoot::Result &result);

    Hooks m_hooks;
    QPointer<QWidget> m_window;
    QPointer<QProgressDialog> m_progress;
    QThreadPool m_pool;
    bool m_busy = false;
};
