/*
 * Runs Wrap Shoot and single-format exports for the window. A public entry reads the takes and
 * options through the hooks on the main thread, then hands one task to a one-thread pool that
 * writes the files. Queued calls bring progress and the result back to this object's thread.
 * m_busy is the shared gate: it is set before a task starts and cleared only in the queued
 * completion, so a second wrap or export is refused with a console line instead of waiting.
 * Results go to the console hook, then to the message hook or a box that does not block, then to
 * the finished signals.
 */
#include "deliverables.h"

#include "takeexport.h"
#include "workingfile.h"

#include <QDir>
#include <QFileInfo>
#include <QProgressDialog>
#include <QSet>
#include <QWidget>

Deliverables::Deliverables(Hooks hooks, QWidget *window)
    : QObject(window)
    , m_hooks(std::move(hooks))
    , m_window(window)
{
    // Tasks run one after another on a single worker thread.
    m_pool.setMaxThreadCount(1);
    // Lets wrapFinished carry the result across threads on queued connections.
    qRegisterMetaType<WrapShoot::Result>("WrapShoot::Result");
}

Deliverables::~Deliverables()
{
    // The worker's task captures `this`, so the object must outlive any running wrap or export.
    m_pool.waitForDone();
}

QString Deliverables::shootFolder(const QString &workingFile, const QString &dataDirectory)
{
    // The temporary working file has no shoot, so its wrap goes to the data directory; both paths
    // are made absolute before comparing. Example: "/shoots/Day1/Day1.veskcap" gives
    // "/shoots/Day1".
    if (workingFile.isEmpty() || QFileInfo(workingFile).absoluteFilePath() == QFileInfo(WorkingFile::tempFilePath()).absoluteFilePath())
        return dataDirectory;
    return QFileInfo(workingFile).absolutePath();
}

QList<Take> Deliverables::chosenTakes(bool selectedOnly) const
{
    // A missing hook gives no takes, and so an export of nothing.
    QList<Take> takes = m_hooks.takes ? m_hooks.takes() : QList<Take>();
    if (!selectedOnly)
        return takes;
    const QStringList names = m_hooks.selectedTakeNames ? m_hooks.selectedTakeNames() : QStringList();
    const QSet<QString> chosen(names.cbegin(), names.cend());
    // Keeps the log's order; every take whose name was selected stays, including repeats of one
    // name.
    takes.removeIf([&chosen](const Take &take) { return !chosen.contains(take.takeName); });
    return takes;
}

void Deliverables::console(const QString &text)
{
    if (m_hooks.writeConsole)
        m_hooks.writeConsole(text);
}

void Deliverables::message(QMessageBox::Icon icon, const QString &title, const QString &text)
{
    // A message hook replaces the box entirely, so tests see no window.
    if (m_hooks.message) {
        m_hooks.message(icon, title, text);
        return;
    }
    // Not exec(): the result arrives from a worker, and the window must go on meanwhile.
    auto *box = new QMessageBox(icon, title, text, QMessageBox::Ok, m_window);
    // The box frees itself once the operator closes it.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void Deliverables::wrapShoot(const QString &workingFile)
{
    // Refused rather than queued, so the operator knows the click did nothing.
    if (m_busy) {
        console(tr("Wrap Shoot: still writing the last deliverables; try again when they are done.\n"));
        return;
    }
    const QString dataDirectory = m_hooks.dataDirectory ? m_hooks.dataDirectory() : QString();
    const QString folder = shootFolder(workingFile, dataDirectory);
    // Checked before m_busy is set, so a refusal leaves nothing to undo.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        console(tr("Wrap Shoot: no shoot folder or data directory to write to (%1).\n").arg(folder));
        message(QMessageBox::Warning, tr("Wrap Shoot"),
                tr("There is no shoot folder or data directory to write the wrap into. Choose a data directory in the settings."));
        return;
    }
    m_busy = true;
    // A wrap covers every take, whatever the selection.
    const QList<Take> takes = chosenTakes(false);
    ExportOptions options = m_hooks.options ? m_hooks.options() : ExportOptions();

    // Without a window there is no dialog; onWrapProgress checks m_progress for that.
    if (m_window) {
        // The maximum starts at the number of formats; onWrapProgress replaces it with the total
        // that run reports.
        m_progress = new QProgressDialog(tr("Writing the day's deliverables..."), QString(), 0,
                                         int(TakeExport::formats().size()), m_window);
        m_progress->setWindowTitle(tr("Wrap Shoot"));
        m_progress->setCancelButton(nullptr);
        // The window stays usable: a take can start while the wrap is written.
        m_progress->setWindowModality(Qt::NonModal);
        m_progress->setMinimumDuration(kProgressDelayMs);
        // The dialog stays until onWrapDone deletes it, even once its value reaches the maximum.
        m_progress->setAutoClose(false);
        m_progress->setAutoReset(false);
        m_progress->setValue(0);
    }
    console(tr("Wrap Shoot: writing %1 takes into %2\n").arg(takes.size()).arg(QDir(folder).filePath(QStringLiteral("wrap"))));

    // The lambda holds its own copies of the arguments. It is mutable so that options can take the
    // audio files found on the worker, which keeps the directory walk off the main thread.
    m_pool.start([this, takes, options, folder, dataDirectory]() mutable {
        options.audioFiles = WrapShoot::findAudioTakes(dataDirectory);
        const WrapShoot::Result result = WrapShoot::run(takes, options, folder, [this](int done, int total) {
            // Each progress report is queued to the main thread, the only one that touches the
            // dialog.
            QMetaObject::invokeMethod(this, [this, done, total] { onWrapProgress(done, total); }, Qt::QueuedConnection);
        });
        // The result is copied into the queued call, since the worker's local goes when the task
        // ends.
        QMetaObject::invokeMethod(this, [this, result] { onWrapDone(result); }, Qt::QueuedConnection);
    });
}

void Deliverables::onWrapProgress(int done, int total)
{
    if (m_progress) {
        // The total is set on every report, in case it differs from the number of formats.
        m_progress->setMaximum(total);
        m_progress->setValue(done);
    }
}

void Deliverables::onWrapDone(const WrapShoot::Result &result)
{
    // Cleared first, so a wrap or export started from the message hook or a wrapFinished handler
    // is accepted.
    m_busy = false;
    // m_progress is a QPointer, so it reads null once the dialog is deleted.
    if (m_progress)
        m_progress->deleteLater();
    if (!result.ok) {
        console(tr("Wrap Shoot failed: %1\n").arg(result.error));
        message(QMessageBox::Warning, tr("Wrap Shoot"), tr("Could not write the wrap: %1").arg(result.error));
        // Emitted on both paths, after the console line and the message.
        Q_EMIT wrapFinished(result);
        return;
    }
    QString lines = tr("Wrap Shoot wrote %1:\n").arg(result.folder);
    for (const QString &file : result.files)
        lines += QStringLiteral("  %1\n").arg(QFileInfo(file).fileName());
    for (const QString &problem : result.problems)
        lines += QStringLiteral("  %1\n").arg(problem);
    console(lines);
    QString text = tr("The day's deliverables (CSV, ALE, EDL, OTIO and the shoot report) are in %1.").arg(result.folder);
    if (!result.problems.isEmpty())
        text += u' ' + tr("Some takes were left out of formats that need their times: the console lists them.");
    message(QMessageBox::Information, tr("Wrap Shoot"), text);
    Q_EMIT wrapFinished(result);
}

void Deliverables::exportTakesNamed(const QString &format, const QString &path, bool selectedOnly)
{
    // The name is checked here, before any take is read.
    const auto chosen = TakeExport::formatForName(format);
    if (!chosen) {
        console(tr("Export: unknown format \"%1\" (csv, ale, edl, otio, html or pdf)\n").arg(format));
        return;
    }
    exportTakes(*chosen, path, selectedOnly);
}

void Deliverables::exportTakeList(const QString &format, const QString &path, const QStringList &takeNames)
{
    const auto chosen = TakeExport::formatForName(format);
    if (!chosen) {
        console(tr("Export: unknown format \"%1\" (csv, ale, edl, otio, html or pdf)\n").arg(format));
        return;
    }
    // Filters the whole log, not the selection, so the takes stay in the log's order and not in
    // `takeNames`' order. Names missing from the log are dropped without a word, and an empty list
    // exports no takes.
    QList<Take> takes = chosenTakes(false);
    const QSet<QString> names(takeNames.cbegin(), takeNames.cend());
    takes.removeIf([&names](const Take &take) { return !names.contains(take.takeName); });
    exportChosen(*chosen, path, takes);
}

void Deliverables::exportTakes(ExportFormat format, const QString &path, bool selectedOnly)
{
    exportChosen(format, path, chosenTakes(selectedOnly));
}

void Deliverables::exportChosen(ExportFormat format, const QString &path, const QList<Take> &takes)
{
    // The same gate as Wrap Shoot: only one wrap or export at a time.
    if (m_busy) {
        console(tr("Export: still writing the last deliverables; try again when they are done.\n"));
        return;
    }
    // Refused before m_busy is set, so nothing stays locked.
    if (path.isEmpty()) {
        console(tr("Export: no file name given\n"));
        return;
    }
    m_busy = true;
    ExportOptions options = m_hooks.options ? m_hooks.options() : ExportOptions();
    const QString dataDirectory = m_hooks.dataDirectory ? m_hooks.dataDirectory() : QString();
    m_pool.start([this, format, path, takes, options, dataDirectory]() mutable {
        // Of these formats, only OTIO is given the audio takes, so only it pays for the directory
        // walk.
        if (format == ExportFormat::Otio)
            options.audioFiles = WrapShoot::findAudioTakes(dataDirectory);
        const TakeExport::WriteResult result = TakeExport::write(format, takes, options, path);
        // The take count is captured by value; the task's own copy of the list goes when the task
        // ends.
        QMetaObject::invokeMethod(this, [this, result, path, count = takes.size()] {
            // Cleared on the main thread, where every check of m_busy runs.
            m_busy = false;
            if (!result.ok) {
                console(tr("Export to %1 failed: %2\n").arg(path, result.error));
                // The box stays short; the console line carries the reason.
                message(QMessageBox::Warning, tr("Error"), tr("Could not save the file"));
            } else {
                QString lines = tr("Exported %1 takes to %2\n").arg(count).arg(path);
                for (const QString &problem : result.problems)
                    lines += QStringLiteral("  %1\n").arg(problem);
                console(lines);
            }
            Q_EMIT exportFinished(result.ok, path);
        }, Qt::QueuedConnection);
    });
}
