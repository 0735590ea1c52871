/*
 * Keeps the marks as an ordered list of (timecode, name) pairs and presents them as a flat,
 * one-column list. Each row's display text is built from its pair, so an edit through setData
 * announces the display role as well as the role it changed. Rows are only ever appended or all
 * cleared at once.
 */
#include "marksmodel.h"

MarksModel::MarksModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

int MarksModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: a valid parent has no children.
    return parent.isValid() ? 0 : int(m_marks.size());
}

QVariant MarksModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_marks.size())
        return {};
    const auto &[timecode, name] = m_marks.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        // For example ("00:01:02:03", "Clap") shows "00:01:02:03 - Clap", and an empty name shows
        // the timecode alone.
        return name.isEmpty() ? timecode : QStringLiteral("%1 - %2").arg(timecode, name);
    case TimecodeRole:
        return timecode;
    case NameRole:
        return name;
    default:
        return {};
    }
}

bool MarksModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // Display and edit roles go to the base class, so only the two custom roles can change a mark.
    if (role != TimecodeRole && role != NameRole)
        return QAbstractListModel::setData(index, value, role);
    if (!index.isValid() || index.row() < 0 || index.row() >= m_marks.size())
        return false;
    auto &[timecode, name] = m_marks[index.row()];
    (role == TimecodeRole ? timecode : name) = value.toString();
    // The display text is derived from both fields, so it is announced as changed with the edited
    // role.
    Q_EMIT dataChanged(index, index, {role, Qt::DisplayRole});
    return true;
}

void MarksModel::addMark(const QString &timecode, const QString &name)
{
    // New marks always go at the end, so the inserted row is the current count.
    const int row = int(m_marks.size());
    beginInsertRows(QModelIndex(), row, row);
    m_marks.append({timecode, name});
    endInsertRows();
}

void MarksModel::clear()
{
    if (m_marks.isEmpty())
        return;
    beginRemoveRows(QModelIndex(), 0, int(m_marks.size()) - 1);
    m_marks.clear();
    endRemoveRows();
}

void MarksModel::copyTo(StringPairList &marks) const
{
    marks = m_marks;
}
