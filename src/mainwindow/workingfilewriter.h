#pragma once

#include "take.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <mutex>

// What one save writes: every top-level member but "takes", and the takes themselves. Made on
// the main thread in well under a millisecond (the take list is shared, not copied), written
// on any thread.
struct WorkingFileSnapshot
{
    QJsonObject head;
    QList<Take> takes;
};

// What identifies one version of a file on disk: which file the name leads to, its size and
// the time it was last written (to the nanosecond).
struct FileStamp
{
    bool exists = false;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;

    static FileStamp of(const QString &path);
    bool operator==(const FileStamp &other) const = default;
};

// Turns snapshots into the bytes of the working file and writes them atomically.
//
// The bytes are exactly what QJsonDocument::toJson(Indented) makes of the whole document, but
// a take's part is serialised only when the take changed since the last file this writer
// wrote: a keystroke in the notes of a 10,000-take log re-serialises one take instead of all
// of them. The parts of unchanged takes are copied from that file, which is read only while it
// is still the version written (same file, size and time to the nanosecond); otherwise every
// take is serialised again. So the writer holds no copy of the file's bytes between saves: a
// day's log would otherwise be held twice, once as takes and once as their text.
//
// Thread-safe: calls are serialised by an internal lock, so one writer may serve a worker
// thread and the main thread in turn.
class WorkingFileWriter
{
public:
    struct Result
    {
        bool ok = false;
        QString error;  // the system's reason when not ok
        FileStamp written;  // the file as this write left it, when ok
    };

    // The whole document, indented. Leaves what the next save reuses as it was.
    QByteArray document(const WorkingFileSnapshot &snapshot);
    // Writes the document to a temporary file beside `path` and renames it over `path` only
    // once every byte is on disk: whatever fails, or wherever the process dies, `path` holds
    // either its previous content or the new one.
    Result save(const QString &path, const WorkingFileSnapshot &snapshot);
    // The same atomic write for any bytes, given as pieces written in order.
    static Result writeAtomically(const QString &path, const QList<QByteArrayView> &pieces);

    // A take object as the array element it is inside "takes": indented two levels deep, no
    // line break after the closing brace.
    static QByteArray takeFragment(const Take &take);

    // Forgets every serialised take (the next document serialises all of them again).
    void clearCache();

private:
    // A take of the last file written, and where its part lies in that file.
    struct Entry
    {
        Take source;
        qsizetype offset = 0;
        qsizetype size = 0;
    };

    // A document as the pieces it is made of, in order, never put together in memory: a save
    // streams them into the file. The pieces point into `outer`, `made` and the previous file's
    // bytes, read for this save only, which live as long as this.
    struct Document
    {
        QByteArray outer;
        QByteArray previous;
        QList<QByteArray> made;
        QList<QByteArrayView> pieces;
    };

    // The document of `snapshot`; `entries` gets its takes and where their parts lie in it.
    void build(const WorkingFileSnapshot &snapshot, QList<Entry> &entries, Document &document);

    std::mutex m_mutex;
    QList<Entry> m_cache;  // in the row order of the last file written
    QString m_cachePath;   // that file
    FileStamp m_cacheStamp;  // that file as the write left it
};
