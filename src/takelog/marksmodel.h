#pragma once

#include "take.h"

#include <QAbstractListModel>

// The marks of the take being recorded, as (timecode, name) pairs in order of creation, shown
// in the take table's "Marks" list. The take table copies them into the last take after
// every change. Main thread only.
class MarksModel : public QAbstractListModel
{
    Q_OBJECT

public:
    // Data roles beside the display text ("timecode" or "timecode - name").
    static constexpr int TimecodeRole = Qt::UserRole;
    static constexpr int NameRole = Qt::UserRole + 1;

    explicit MarksModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // Sets the timecode or the name of a mark from the value's text; other roles are refused.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    void addMark(const QString &timecode, const QString &name);
    // Removes every mark in one announcement; an empty model announces nothing.
    void clear();
    // Replaces the contents of `marks` with the marks of this model.
    void copyTo(StringPairList &marks) const;

private:
    StringPairList m_marks;
};
