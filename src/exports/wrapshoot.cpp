/*
 * Wraps a shoot. Every export format is rendered into a hidden staging folder inside the shoot's
 * wrap folder. The finished folder is then renamed into place under a name made from the shoot and
 * date, adding _2, _3 and so on while names are taken. The report PDF renders on a thread of its
 * own while the other formats are rendered and written in order. A separate function finds the WAV
 * takes of a folder tree by base name and leaves out the wrap folder.
 */
#include "wrapshoot.h"

#include "takeexport.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <future>

#include <fcntl.h>

namespace {

// The last suffix tried: names run from the bare base name through base_999.
constexpr int MaxSuffix = 999;

// Renames `from` to `to` unless `to` exists (also as an empty folder, which rename() would
// replace). False with errno set otherwise.
bool renameNoReplace(const QString &from, const QString &to)
{
    const QByteArray a = QFile::encodeName(from);
    const QByteArray b = QFile::encodeName(to);
    // renameat2 with RENAME_NOREPLACE is a Linux call that fails with EEXIST instead of replacing
    // the target; AT_FDCWD resolves relative paths against the current directory.
    return ::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE) == 0;
}

} // namespace

namespace WrapShoot {

QString baseName(const ExportOptions &options)
{
    const QDate date = options.date.isValid() ? options.date : QDate::currentDate();
    QString shoot = options.shoot.trimmed();
    // For example, a shoot named "Day 3/B" becomes Day_3_B_ followed by the ISO date once the loop
    // below has replaced characters.
    QString name = shoot.isEmpty() ? QStringLiteral("wrap_%1").arg(date.toString(Qt::ISODate))
                                   : QStringLiteral("%1_%2").arg(shoot, date.toString(Qt::ISODate));
    for (QChar &c : name) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F || u == u'/' || u == u'\\' || u == u':' || u == u'*' || u == u'?'
            || u == u'"' || u == u'<' || u == u'>' || u == u'|' || u == u' ')
            c = u'_';
    }
    // No hidden name, and room left in a 255-byte file name for suffixes.
    while (name.startsWith(u'.'))
        name.remove(0, 1);
    // The 180-byte cut counts UTF-8 bytes and can split a character, which leaves a replacement
    // character at the end that the next step drops.
    if (name.toUtf8().size() > 180)
        name = QString::fromUtf8(name.toUtf8().left(180));
    if (name.endsWith(QChar::ReplacementCharacter))
        name.chop(1);
    return name.isEmpty() ? QStringLiteral("wrap") : name;
}

QHash<QString, QString> findAudioTakes(const QString &directory, int maxDepth)
{
    QHash<QString, QString> files;
    QHash<QString, QDateTime> times;
    if (directory.isEmpty() || !QFileInfo(directory).isDir())
        return files;
    const QString root = QDir(directory).absolutePath();
    QDirIterator it(root, {QStringLiteral("*.wav"), QStringLiteral("*.WAV")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        // The wrap folders hold no takes; depth counts folders below the root.
        const QString relative = QDir(root).relativeFilePath(info.absoluteFilePath());
        // Depth is the number of '/' in the path relative to the root, so with maxDepth 1,
        // a/take.wav is found and a/b/take.wav is not. Only the top-level wrap folder is skipped.
        if (relative.count(u'/') > maxDepth || relative.startsWith(QLatin1String("wrap/")))
            continue;
        const QString name = info.completeBaseName();
        const QDateTime modified = info.lastModified();
        // When two files share a base name, the most recently modified one wins; on equal times
        // the first one found stays.
        if (!files.contains(name) || times.value(name) < modified) {
            files.insert(name, info.absoluteFilePath());
            times.insert(name, modified);
        }
    }
    return files;
}

Result run(const QList<Take> &takes, const ExportOptions &options, const QString &shootFolder,
           const Progress &progress)
{
    Result result;
    const QDir shoot(shootFolder);
    if (shootFolder.isEmpty() || !shoot.exists()) {
        result.error = QStringLiteral("the folder %1 does not exist").arg(shootFolder);
        return result;
    }
    const QString wrapDir = shoot.absoluteFilePath(QStringLiteral("wrap"));
    if (!QDir().mkpath(wrapDir)) {
        result.error = QStringLiteral("could not create %1").arg(wrapDir);
        return result;
    }

    // Written under a hidden name, renamed when whole.
    QTemporaryDir staging(QDir(wrapDir).filePath(QStringLiteral(".writing-XXXXXX")));
    if (!staging.isValid()) {
        result.error = QStringLiteral("could not write in %1: %2").arg(wrapDir, staging.errorString());
        return result;
    }

    const QString base = baseName(options);
    const QList<ExportFormat> formats = TakeExport::formats();
    // The report's PDF takes longer than the others together: it renders on a thread of its
    // own while the others render and are written here.
    std::future<ExportOutput> pdf;
    // `pdf` is declared after `staging`, so it is destroyed first on every return. The future's
    // destructor waits for the thread before `staging` deletes the folder. `takes` and `options`
    // are captured by reference for as long as that thread runs.
    if (formats.contains(ExportFormat::ReportPdf)) {
        pdf = std::async(std::launch::async, [&takes, &options] {
            return TakeExport::render(ExportFormat::ReportPdf, takes, options);
        });
    }
    QStringList names;
    int done = 0;
    for (ExportFormat format : formats) {
        const QString name = base + u'.' + TakeExport::suffix(format);
        // The PDF is awaited at its turn in the format order; get() runs once because ReportPdf
        // appears once in formats().
        const ExportOutput output = format == ExportFormat::ReportPdf ? pdf.get() : TakeExport::render(format, takes, options);
        const TakeExport::WriteResult written = TakeExport::writeRendered(output, QDir(staging.path()).filePath(name));
        if (!written.ok) {
            result.error = QStringLiteral("could not write %1: %2").arg(name, written.error);
            return result; // the staging folder goes with `staging` (after the PDF's thread ended)
        }
        result.problems += written.problems;
        names.append(name);
        if (progress)
            progress(++done, int(formats.size()));
    }

    // QTemporaryDir makes its folder private; a wrap is for everyone who may read the shoot.
    QFile::setPermissions(staging.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                              | QFileDevice::ReadGroup | QFileDevice::ExeGroup
                                              | QFileDevice::ReadOther | QFileDevice::ExeOther);
    // EEXIST or ENOTEMPTY means the name is taken and the next suffix is tried; any other errno
    // ends the wrap.
    for (int n = 1; n <= MaxSuffix; ++n) {
        const QString folder = QDir(wrapDir).filePath(n == 1 ? base : QStringLiteral("%1_%2").arg(base).arg(n));
        if (renameNoReplace(staging.path(), folder)) {
            // The folder now lives under its final name, so `staging` must not try to remove its
            // old path.
            staging.setAutoRemove(false);
            result.ok = true;
            result.folder = folder;
            for (const QString &name : std::as_const(names))
                result.files.append(QDir(folder).filePath(name));
            return result;
        }
        if (errno != EEXIST && errno != ENOTEMPTY) {
            result.error = QStringLiteral("could not create %1: %2").arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
            return result;
        }
    }
    result.error = QStringLiteral("%1 wraps of %2 exist already").arg(MaxSuffix).arg(base);
    return result;
}

} // namespace WrapShoot
