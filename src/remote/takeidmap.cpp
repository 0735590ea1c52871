/*
 * Gives each row of the model a number, kept in m_ids in row order and updated from the model's
 * signals: inserted rows take fresh numbers from m_next, removed rows drop theirs, and a reset,
 * layout change or move renumbers every row.
 */
#include "takeidmap.h"

#include <QAbstractItemModel>

#include <algorithm>

TakeIdMap::TakeIdMap(QAbstractItemModel *model, QObject *parent)
    : QObject(parent)
    , m_model(model)
{
    renumber();
    // Numbers are inserted at their rows so the list stays parallel to the rows. For example,
    // inserting rows 2..3 into [1,2,3] with m_next at 4 gives [1,2,4,5,3]. The parent index is not
    // looked at.
    connect(model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &, int first, int last) {
        for (int row = first; row <= last; ++row)
            m_ids.insert(row, m_next++);
    });
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex &, int first, int last) {
        m_ids.remove(first, last - first + 1);
    });
    connect(model, &QAbstractItemModel::modelReset, this, &TakeIdMap::renumber);
    connect(model, &QAbstractItemModel::layoutChanged, this, &TakeIdMap::renumber);
    connect(model, &QAbstractItemModel::rowsMoved, this, &TakeIdMap::renumber);
}

int TakeIdMap::rowOfId(int id) const
{
    // Ids grow with the rows appended, so the list is nearly always sorted: search from the end.
    for (qsizetype row = m_ids.size() - 1; row >= 0; --row) {
        if (m_ids.at(row) == id)
            return int(row);
    }
    return -1;
}

// Numbering continues from m_next instead of restarting at 1, so no id handed out earlier can
// point at a row again.
void TakeIdMap::renumber()
{
    m_ids.clear();
    const int rows = m_model->rowCount();
    m_ids.reserve(rows);
    for (int row = 0; row < rows; ++row)
        m_ids.append(m_next++);
}
