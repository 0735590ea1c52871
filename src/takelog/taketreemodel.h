#pragma once

#include "importmode.h"
#include "take.h"
#include "workingfilejson.h"

#include <QAbstractItemModel>
#include <QJsonObject>
#include <QList>

#include <optional>

class QIODevice;

// The take log of the working file: takes oldest first, one flat row per take, ten columns
// (Take::Column). Shown by the take table, read cell by cell by the Python API object, and
// written to and read from the working file's "takes" array.
//
// Main thread only, like every item model.
class TakeTreeModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    // The Devices column's verdict ("complete", "partial", "failed", "none" or empty), for its
    // colour.
    static constexpr int kVerdictRole = Qt::UserRole + 1;
    // Any column: the take's device record as compact JSON text (empty without one).
    static constexpr int kDeviceRecordRole = Qt::UserRole + 2;

    explicit TakeTreeModel(QObject *parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &index) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // Accepted for the edit and display roles only, and only when the value differs from what
    // the cell shows; then dataChanged is emitted for that cell and true returned.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    // Backs the inherited removeRow(row): out-of-range rows are refused without a change.
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;

    // Appends a take as the new last row.
    void addTake(const Take &take);
    // Removes every row in one announcement; an empty model emits nothing.
    void clear();
    // Whether some take's name equals name, ignoring letter case.
    bool takeExists(const QString &name) const;

    // Stop of a recording: timecode A (or B) at stop becomes the last take's end (or endAlt).
    // Nothing happens while the log is empty.
    void setRecordTimecodeA(const TCValue &timecode);
    void setRecordTimecodeB(const TCValue &timecode);

    // Every take, in row order.
    const QList<Take> &takes() const { return m_takes; }
    // The take of a row for editing in place (the take editor, the marks of the recording
    // take), or nullptr when there is no such row. Valid until the next change of the rows.
    // Announce such edits with takeChanged(row).
    Take *take(int row);
    // Announces that the take of a row was changed in place (dataChanged over the whole row).
    void takeChanged(int row);

    // Sets "takes" to the array of every take's object, in row order.
    void writeJSON(QJsonObject &json) const;
    // Reads the "takes" array under a mode. Without a "takes" array nothing changes, whatever
    // the mode. Elements that are not objects are skipped; Merge skips takes whose name is
    // already in the log (ignoring case). The new rows are announced as one insertion.
    // Skip reads nothing.
    void readJSON(const QJsonObject &json, ImportMode mode);
    // The takes of a document's "takes" array (elements that are not objects skipped), or
    // nothing when it has no such array. Pure: any thread, so that a long log is built off the
    // window's thread.
    static std::optional<QList<Take>> takesFromJson(const QJsonObject &json);
    // The same for a file read with its records beside the document: each take gets its own.
    static std::optional<QList<Take>> takesFromJson(const WorkingFileJson::Split &file);
    // takesFromJson() builds a log of twice this many takes on two threads.
    static constexpr qsizetype kParallelBuildTakes = 1000;
    // readJSON() with the takes already built by takesFromJson(): the same modes and merge rule.
    void readTakes(QList<Take> takes, ImportMode mode);
    // Writes the CSV export (header line, then one line per take) as UTF-8 without a
    // byte-order mark to a device open for writing. Returns whether every byte was written.
    bool writeCSV(QIODevice &file) const;
    // The CSV export of `takes` as writeCSV() writes it: the header line, then one line per take,
    // UTF-8. Pure: any thread (the wrap-up deliverables are written on a worker thread).
    static QByteArray csvBytes(const QList<Take> &takes);

private:
    // The object last written for a row, with a copy of the take it was made from. The working
    // file is saved after every change while nearly every take stays as it was, so building
    // thousands of objects again each time is wasted. An entry is used only while its take still
    // equals the copy field by field; it is never trusted to be told about changes.
    struct JsonCacheEntry
    {
        Take source;
        QJsonObject json;
    };

    QList<Take> m_takes;
    mutable QList<JsonCacheEntry> m_jsonCache;  // by row; may be shorter than m_takes
};
