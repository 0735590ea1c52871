#include "workingfilewriter.h"

#include "takelogkeys.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Where the writer puts an empty "takes" array in an indented document. Line breaks inside
// strings are escaped in JSON, so this text can only be the structure itself.
const QByteArray &emptyTakesMarker()
{
    static const QByteArray marker("\n    \"takes\": [\n    ]");
    return marker;
}

// Every line after the first shifted right by `spaces`.
QByteArray indented(const QByteArray &text, int spaces)
{
    const QByteArray pad(spaces, ' ');
    QByteArray out;
    out.reserve(text.size() + text.count('\n') * spaces + spaces);
    out += pad;
    qsizetype from = 0;
    while (true) {
        const qsizetype newline = text.indexOf('\n', from);
        if (newline < 0) {
            out.append(text.constData() + from, text.size() - from);
            break;
        }
        out.append(text.constData() + from, newline - from + 1);
        from = newline + 1;
        if (from < text.size())
            out += pad;
    }
    return out;
}

} // namespace

FileStamp FileStamp::of(const QString &path)
{
    struct stat info = {};
    FileStamp stamp;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return stamp;
    stamp.exists = true;
    stamp.device = quint64(info.st_dev);
    stamp.inode = quint64(info.st_ino);
    stamp.size = qint64(info.st_size);
    stamp.modifiedNs = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return stamp;
}

QByteArray WorkingFileWriter::takeFragment(const Take &take)
{
    // The take's own document is "{\n", members four spaces in, "}\n"; inside "takes" the
    // whole object sits two levels (eight spaces) deeper.
    QByteArray own = QJsonDocument(take.json()).toJson(QJsonDocument::Indented);
    if (own.endsWith('\n'))
        own.chop(1);
    return indented(own, 8);
}

void WorkingFileWriter::clearCache()
{
    std::lock_guard lock(m_mutex);
    m_cache.clear();
    m_cachePath.clear();
    m_cacheStamp = {};
}

void WorkingFileWriter::build(const WorkingFileSnapshot &snapshot, QList<Entry> &entries, Document &document)
{
    QJsonObject head = snapshot.head;
    head.insert(TakeLogKeys::Json::Takes, QJsonArray());
    document.outer = QJsonDocument(head).toJson(QJsonDocument::Indented);
    const QByteArray &outer = document.outer;
    const QList<Take> &takes = snapshot.takes;
    entries.clear();
    if (takes.isEmpty()) {
        document.pieces = {QByteArrayView(outer)};
        return;
    }

    // The last file written, while it is still that version: the parts of unchanged takes are
    // copied from it. Checked again on the open file, which the check by name may not be. Read,
    // not mapped: a file cut short by another program while mapped would end this process.
    const char *old = nullptr;
    qint64 oldSize = 0;
    if (!m_cache.isEmpty() && m_cacheStamp.size > 0 && FileStamp::of(m_cachePath) == m_cacheStamp) {
        const int fd = ::open(QFile::encodeName(m_cachePath).constData(), O_RDONLY | O_CLOEXEC);
        struct stat info = {};
        if (fd >= 0 && ::fstat(fd, &info) == 0 && quint64(info.st_ino) == m_cacheStamp.inode
            && quint64(info.st_dev) == m_cacheStamp.device && qint64(info.st_size) == m_cacheStamp.size) {
            QByteArray &bytes = document.previous;
            bytes.resize(qsizetype(info.st_size));
            qsizetype done = 0;
            while (done < bytes.size()) {
                const ssize_t got = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
                if (got < 0 && errno == EINTR)
                    continue;
                if (got <= 0)
                    break;
                done += got;
            }
            if (done == bytes.size()) {
                old = bytes.constData();
                oldSize = bytes.size();
            } else {
                bytes.clear();  // shorter than it was: every take is serialised again
            }
        }
        if (fd >= 0)
            ::close(fd);
    }
    const auto usable = [&](const Entry &entry, const Take &take) {
        return old && entry.offset >= 0 && entry.size >= 0 && entry.offset + entry.size <= oldSize
            && entry.source == take;
    };

    const QByteArray &marker = emptyTakesMarker();
    const qsizetype at = outer.indexOf(marker);
    Q_ASSERT(at >= 0);
    static const QByteArray open("\n    \"takes\": [\n");
    static const QByteArray separator(",\n");
    static const QByteArray close("\n    ]");
    QList<QByteArrayView> &pieces = document.pieces;
    pieces.reserve(2 * takes.size() + 3);
    pieces.append(QByteArrayView(outer.constData(), at));
    pieces.append(QByteArrayView(open));
    qsizetype offset = at + open.size();

    // Takes found away from their old row (a take was removed or inserted before them), by
    // name. Built only on the first such miss.
    QMultiHash<QString, qsizetype> byName;
    bool byNameBuilt = false;
    entries.reserve(takes.size());
    for (qsizetype row = 0; row < takes.size(); ++row) {
        const Take &take = takes.at(row);
        const Entry *reuse = nullptr;
        if (old) {
            if (row < m_cache.size() && usable(m_cache.at(row), take)) {
                reuse = &m_cache.at(row);
            } else {
                if (!byNameBuilt) {
                    byName.reserve(m_cache.size());
                    for (qsizetype i = 0; i < m_cache.size(); ++i)
                        byName.insert(m_cache.at(i).source.takeName, i);
                    byNameBuilt = true;
                }
                for (auto it = byName.constFind(take.takeName); it != byName.cend() && it.key() == take.takeName;
                     ++it) {
                    if (usable(m_cache.at(it.value()), take)) {
                        reuse = &m_cache.at(it.value());
                        break;
                    }
                }
            }
        }
        if (row > 0) {
            pieces.append(QByteArrayView(separator));
            offset += separator.size();
        }
        // A take's part: a view into the previous file, or a fragment made now.
        if (reuse) {
            pieces.append(QByteArrayView(old + reuse->offset, reuse->size));
        } else {
            document.made.append(takeFragment(take));
            pieces.append(QByteArrayView(document.made.constLast()));
        }
        entries.append(Entry{take, offset, pieces.constLast().size()});
        offset += pieces.constLast().size();
    }
    pieces.append(QByteArrayView(close));
    pieces.append(QByteArrayView(outer.constData() + at + marker.size(), outer.size() - at - marker.size()));
}

QByteArray WorkingFileWriter::document(const WorkingFileSnapshot &snapshot)
{
    std::lock_guard lock(m_mutex);
    QList<Entry> entries;
    Document document;
    build(snapshot, entries, document);
    qsizetype size = 0;
    for (const QByteArrayView piece : std::as_const(document.pieces))
        size += piece.size();
    QByteArray bytes;
    bytes.reserve(size);
    for (const QByteArrayView piece : std::as_const(document.pieces))
        bytes.append(piece);
    return bytes;
}

WorkingFileWriter::Result WorkingFileWriter::writeAtomically(const QString &path, const QList<QByteArrayView> &pieces)
{
    // QSaveFile writes a temporary file in the same directory, syncs it and renames it over the
    // target in commit(). Writing in place when the directory is read-only would give up that
    // guarantee, so that fallback stays off.
    //
    // Unbuffered: a buffered QSaveFile flushes its last bytes inside commit(), where a failed
    // write (a full disk) goes unnoticed and the cut-off file replaces the good one. The sync
    // is checked here for the same reason: commit() ignores its result, and some file systems
    // report a full disk only then.
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return {false, file.errorString(), {}};
    // The pieces go out in blocks of about a megabyte: few system calls, and no copy of the
    // whole document in memory.
    constexpr qsizetype kBlock = 1 << 20;
    QByteArray block;
    block.reserve(kBlock);
    const auto flush = [&file, &block] {
        const bool written = file.write(block) == block.size();
        block.resize(0);  // keeps the capacity
        return written;
    };
    for (const QByteArrayView piece : pieces) {
        if (!block.isEmpty() && block.size() + piece.size() > kBlock && !flush()) {
            const QString error = file.errorString();
            file.cancelWriting();
            return {false, error, {}};
        }
        if (piece.size() >= kBlock) {
            if (file.write(piece.data(), piece.size()) != piece.size()) {
                const QString error = file.errorString();
                file.cancelWriting();
                return {false, error, {}};
            }
        } else {
            block.append(piece);
        }
    }
    if (!block.isEmpty() && !flush()) {
        const QString error = file.errorString();
        file.cancelWriting();
        return {false, error, {}};
    }
    if (::fdatasync(file.handle()) != 0) {
        const QString error = QString::fromLocal8Bit(std::strerror(errno));
        file.cancelWriting();
        return {false, error, {}};
    }
    if (!file.commit())
        return {false, file.errorString(), {}};
    return {true, QString(), FileStamp::of(path)};
}

WorkingFileWriter::Result WorkingFileWriter::save(const QString &path, const WorkingFileSnapshot &snapshot)
{
    std::lock_guard lock(m_mutex);
    QList<Entry> entries;
    Document document;
    build(snapshot, entries, document);
    Result result = writeAtomically(path, document.pieces);
    if (result.ok) {
        m_cache = std::move(entries);
        m_cachePath = path;
        m_cacheStamp = result.written;
    }
    // A failed write leaves the previous file, which the entries kept still describe.
    return result;
}
