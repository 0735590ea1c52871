#pragma once

#include <QList>
#include <QObject>

class QAbstractItemModel;

// Remote ids for the rows of the take log: each row gets the next number when it enters, and a
// number is never given twice while the map lives. Rows removed take their ids with them; a
// reset (a working file read) numbers every row anew, so an id a client still holds from before
// no longer finds a take rather than finding another one.
//
// Main thread only, like the model.
class TakeIdMap : public QObject
{
    Q_OBJECT

public:
    explicit TakeIdMap(QAbstractItemModel *model, QObject *parent = nullptr);

    int idOfRow(int row) const { return row >= 0 && row < m_ids.size() ? m_ids.at(row) : -1; }
    // The row of an id, or -1.
    int rowOfId(int id) const;

private:
    void renumber();

    QAbstractItemModel *m_model;
    QList<int> m_ids;
    int m_next = 1;
};
