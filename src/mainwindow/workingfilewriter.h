#pragma once

#include "take.h"

#include <QByteArray>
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
// a take's part is serialised only when the take changed since the last document: a keystroke
// in the notes of a 10,000-take log re-serialises one take instead of all of them.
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

    // The whole document, indented.
    QByteArray document(const WorkingFileSnapshot &snapshot);
    // Writes the document to a temporary file beside `path` and renames it over `path` only
    // once every byte is on disk: whatever fails, or wherever the process dies, `path` holds
    // either its previous content or the new one.
    Result save(const QString &path, const WorkingFileSnapshot &snapshot);
    // The same atomic write for any bytes.
    static Result writeAtomically(const QString &path, const QByteArray &bytes);

    // A take object as the array element it is inside "takes": indented two levels deep, no
    // line break after the closing brace.
    static QByteArray takeFragment(const Take &take);

    // Forgets every serialised take (the next document serialises all of them again).
    void clearCache();

private:
    struct Entry
    {
        Take source;
        QByteArray bytes;
    };

    QList<QByteArray> fragments(const QList<Take> &takes);

    std::mutex m_mutex;
    QList<Entry> m_cache;  // in the row order of the last document
};
