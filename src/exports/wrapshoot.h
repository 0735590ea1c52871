#pragma once

#include "exportoptions.h"

#include <QMetaType>

#include <functional>

// Wrap Shoot's deliverables: the day's CSV, ALE, EDL, OTIO and shoot report (HTML and PDF) in a
// folder of their own under "<shoot folder>/wrap/", named after the shoot and the date.
//
// An earlier wrap is never touched: a name already taken gets a numbered suffix ("_2", "_3"...).
// Everything is written into a hidden folder beside it first and renamed to its final name
// only when every file is complete, so a failure (full disk, no permission) leaves nothing
// under a wrap's name.
//
// Runs on any thread (the window runs it on a worker); takes and options are copies.
namespace WrapShoot {

struct Result
{
    bool ok = false;
    QString folder;       // the wrap folder written
    QStringList files;    // the files in it
    QString error;        // why nothing was written
    QStringList problems; // takes left out of a format, and why
};

// Called after each file with the number done and the total.
using Progress = std::function<void(int done, int total)>;

// "<shoot>_<yyyy-MM-dd>" with characters no file name may hold (and spaces) as '_'.
QString baseName(const ExportOptions &options);

// Finds the audio takes (".wav" files) below `directory`, at most `maxDepth` folders deep:
// take name (the file's base name) -> absolute path. The newest wins where names repeat.
QHash<QString, QString> findAudioTakes(const QString &directory, int maxDepth = 3);

// Writes the deliverables into a new folder under "<shootFolder>/wrap".
Result run(const QList<Take> &takes, const ExportOptions &options, const QString &shootFolder,
           const Progress &progress = {});

} // namespace WrapShoot
Q_DECLARE_METATYPE(WrapShoot::Result)
