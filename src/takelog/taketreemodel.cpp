#include "taketreemodel.h"

#include "devicerecord.h"
#include "takelogkeys.h"

#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QSet>
#include <QThreadPool>

#include <thread>

namespace {

// Takes gone from the log are freed on a pool thread when there are many: a long log's takes
// are some hundred thousand blocks, tens of milliseconds of the window's thread. Their texts
// may be shared with copies elsewhere (the saving's snapshot); sharing counts are atomic.
void releaseElsewhere(QList<Take> &&takes)
{
    constexpr qsizetype kReleaseElsewhereFrom = 1000;
    if (takes.size() < kReleaseElsewhereFrom) {
        takes.clear();
        return;
    }
    QThreadPool::globalInstance()->start([doomed = std::move(takes)]() mutable { doomed.clear(); });
}

// Column headers, translated when shown.
const char *const ColumnHeaders[Take::ColumnCount] = {
    QT_TRANSLATE_NOOP("TakeTreeModel", "Take"),
    QT_TRANSLATE_NOOP("TakeTreeModel", "Description"),
    QT_TRANSLATE_NOOP("TakeTreeModel", "Notes"),
    QT_TRANSLATE_NOOP("TakeTreeModel", "Start"),
    QT_TRANSLATE_NOOP("TakeTreeModel", "End"),
    QT_TRANSLATE_NOOP("TakeTreeModel", "Duration"),
    QT_TRANSLATE_NOOP("TakeTreeModel", "Info"),
    QT_TRANSLATE_NOOP("TakeTreeModel", "Select"),
    QT_TRANSLATE_NOOP("TakeTreeModel", "Meta"),
    QT_TRANSLATE_NOOP("TakeTreeModel", "Devices"),
};

bool isEditableColumn(int column)
{
    switch (column) {
    case Take::ColumnTake:
    case Take::ColumnDescription:
    case Take::ColumnNotes:
    case Take::ColumnSelect:
    case Take::ColumnMeta:
        return true;
    default:
        return false;
    }
}

// Key under which take names are compared when merging; matches takeExists().
QString mergeKey(const QString &takeName)
{
    return takeName.toCaseFolded();
}

} // namespace

TakeTreeModel::TakeTreeModel(QObject *parent)
    : QAbstractItemModel(parent)
{
}

QModelIndex TakeTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (!hasIndex(row, column, parent))
        return QModelIndex();
    return createIndex(row, column);
}

QModelIndex TakeTreeModel::parent(const QModelIndex &) const
{
    return QModelIndex();
}

int TakeTreeModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_takes.size());
}

int TakeTreeModel::columnCount(const QModelIndex &) const
{
    return Take::ColumnCount;
}

bool TakeTreeModel::hasChildren(const QModelIndex &parent) const
{
    return !parent.isValid();
}

QVariant TakeTreeModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_takes.size())
        return QVariant();
    const Take &take = m_takes.at(index.row());
    switch (role) {
    case Qt::ToolTipRole:
        if (index.column() == Take::ColumnDevices)
            return DeviceRecord(take.deviceRecord).toolTip();
        return index.column() == Take::ColumnInfo ? QVariant(take.toolTip()) : QVariant();
    case kDeviceRecordRole:
        return DeviceRecord::textOf(take.deviceRecord);
    case kVerdictRole:
        return index.column() == Take::ColumnDevices ? QVariant(DeviceRecord(take.deviceRecord).verdict()) : QVariant();
    case Qt::EditRole:
        // The Select column shows a combo box rather than its text, but has a value.
        if (index.column() == Take::ColumnSelect)
            return take.select;
        return take.data(index.column());
    case Qt::DisplayRole:
        return take.data(index.column());
    default:
        return QVariant();
    }
}

QVariant TakeTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0
        || section >= Take::ColumnCount)
        return QVariant();
    return tr(ColumnHeaders[section]);
}

Qt::ItemFlags TakeTreeModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = QAbstractItemModel::flags(index);
    if (isEditableColumn(index.column()))
        flags |= Qt::ItemIsEditable;
    return flags;
}

bool TakeTreeModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole && role != Qt::DisplayRole)
        return false;
    if (!index.isValid() || index.model() != this || index.row() >= m_takes.size())
        return false;
    // Every change saves the working file: an edit that changes nothing must not announce one.
    if (value == data(index, role))
        return false;
    m_takes[index.row()].setData(index.column(), value);
    Q_EMIT dataChanged(index, index, {role});
    return true;
}

bool TakeTreeModel::removeRows(int row, int count, const QModelIndex &parent)
{
    if (parent.isValid() || row < 0 || count <= 0 || row > m_takes.size() - count)
        return false;
    beginRemoveRows(QModelIndex(), row, row + count - 1);
    m_takes.remove(row, count);
    // Keep the cache aligned with the rows that stay, so that they need no rebuilding.
    if (row < m_jsonCache.size())
        m_jsonCache.remove(row, qMin(qsizetype(count), m_jsonCache.size() - row));
    endRemoveRows();
    return true;
}

void TakeTreeModel::addTake(const Take &take)
{
    const int row = int(m_takes.size());
    beginInsertRows(QModelIndex(), row, row);
    m_takes.append(take);
    endInsertRows();
}

void TakeTreeModel::clear()
{
    if (m_takes.isEmpty())
        return;
    beginRemoveRows(QModelIndex(), 0, int(m_takes.size()) - 1);
    QList<Take> gone;
    gone.swap(m_takes);
    m_jsonCache.clear();
    endRemoveRows();
    releaseElsewhere(std::move(gone));
}

bool TakeTreeModel::takeExists(const QString &name) const
{
    const QString key = mergeKey(name);
    for (const Take &take : m_takes) {
        if (mergeKey(take.takeName) == key)
            return true;
    }
    return false;
}

void TakeTreeModel::setRecordTimecodeA(const TCValue &timecode)
{
    if (m_takes.isEmpty())
        return;
    m_takes.last().end = timecode;
    takeChanged(int(m_takes.size()) - 1);
}

void TakeTreeModel::setRecordTimecodeB(const TCValue &timecode)
{
    if (m_takes.isEmpty())
        return;
    m_takes.last().endAlt = timecode;
    takeChanged(int(m_takes.size()) - 1);
}

Take *TakeTreeModel::take(int row)
{
    if (row < 0 || row >= m_takes.size())
        return nullptr;
    return &m_takes[row];
}

void TakeTreeModel::takeChanged(int row)
{
    if (row < 0 || row >= m_takes.size())
        return;
    Q_EMIT dataChanged(index(row, 0), index(row, Take::ColumnCount - 1));
}

void TakeTreeModel::writeJSON(QJsonObject &json) const
{
    m_jsonCache.resize(m_takes.size());
    QJsonArray array;
    for (qsizetype row = 0; row < m_takes.size(); ++row) {
        const Take &take = m_takes.at(row);
        JsonCacheEntry &entry = m_jsonCache[row];
        // A take's object is never empty, so an empty one has not been built yet.
        if (entry.json.isEmpty() || !(entry.source == take)) {
            entry.source = take;
            entry.json = take.json();
        }
        array.append(entry.json);
    }
    json.insert(TakeLogKeys::Json::Takes, array);
}

namespace {

std::optional<QList<Take>> takesOf(const QJsonObject &json, const WorkingFileJson::Split *file)
{
    const QJsonValue value = json.value(TakeLogKeys::Json::Takes);
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray array = value.toArray();
    const auto build = [file](const QJsonArray &elements, qsizetype from, qsizetype to) {
        QList<Take> built;
        built.reserve(to - from);
        for (qsizetype i = from; i < to; ++i) {
            const QJsonValue element = elements.at(i);
            if (!element.isObject())
                continue;
            built.append(Take(element.toObject()));
            if (file)
                built.last().deviceRecord = file->record(built.last().deviceRecord);
        }
        return built;
    };
    // A long log is built in two halves side by side: the caller's thread and one more, each
    // with its own (shared) copy of the array.
    const qsizetype half = array.size() / 2;
    if (half < TakeTreeModel::kParallelBuildTakes)
        return build(array, 0, array.size());
    QList<Take> second;
    std::thread helper([&second, build, copy = QJsonArray(array), half] { second = build(copy, half, copy.size()); });
    QList<Take> takes = build(array, 0, half);
    helper.join();
    takes.append(std::move(second));
    return takes;
}

} // namespace

std::optional<QList<Take>> TakeTreeModel::takesFromJson(const QJsonObject &json)
{
    return takesOf(json, nullptr);
}

std::optional<QList<Take>> TakeTreeModel::takesFromJson(const WorkingFileJson::Split &file)
{
    return takesOf(file.document.object(), file.records.isEmpty() ? nullptr : &file);
}

void TakeTreeModel::readJSON(const QJsonObject &json, ImportMode mode)
{
    if (mode == ImportMode::Skip)
        return;
    if (std::optional<QList<Take>> takes = takesFromJson(json))
        readTakes(std::move(*takes), mode);
}

void TakeTreeModel::readTakes(QList<Take> takes, ImportMode mode)
{
    if (mode == ImportMode::Skip)
        return;
    if (mode == ImportMode::Replace)
        clear();

    QList<Take> incoming;
    if (mode == ImportMode::Merge) {
        // Names already present, including those added from this file, so that a file holding
        // the same name twice merges only the first.
        QSet<QString> present;
        present.reserve(m_takes.size() + takes.size());
        for (const Take &take : std::as_const(m_takes))
            present.insert(mergeKey(take.takeName));
        incoming.reserve(takes.size());
        for (Take &take : takes) {
            QString key = mergeKey(take.takeName);
            if (present.contains(key))
                continue;
            present.insert(std::move(key));
            incoming.append(std::move(take));
        }
    } else {
        incoming = std::move(takes);
    }
    // What a merge left out (names already there).
    releaseElsewhere(std::move(takes));
    if (incoming.isEmpty())
        return;

    // One announcement for the whole batch: a view told of every row on its own would lay
    // itself out again for each of thousands of takes.
    const int first = int(m_takes.size());
    beginInsertRows(QModelIndex(), first, first + int(incoming.size()) - 1);
    if (m_takes.isEmpty())
        m_takes = std::move(incoming);
    else
        m_takes.append(std::move(incoming));
    endInsertRows();
}

QByteArray TakeTreeModel::csvBytes(const QList<Take> &takes)
{
    QString text = TakeLogKeys::Csv::Header;
    for (const Take &take : takes)
        text += take.csv();
    return text.toUtf8();
}

bool TakeTreeModel::writeCSV(QIODevice &file) const
{
    const QByteArray bytes = csvBytes(m_takes);
    return file.write(bytes) == bytes.size();
}
