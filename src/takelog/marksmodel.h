#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>

#include <utility>

// The marks of the take being recorded, as (timecode, name) pairs in order of creation. The
// take table shows them under "Marks" and copies them into the last take after every change.
class MarksModel : public QAbstractListModel
{
    Q_OBJECT

public:
    static constexpr int TimecodeRole = Qt::UserRole;
    static constexpr int NameRole = Qt::UserRole + 1;

    using MarkList = QList<std::pair<QString, QString>>;

    explicit MarksModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    // Display: the timecode alone when the name is empty, else "timecode - name".
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // TimecodeRole and NameRole take the value's text as it is.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    void addMark(const QString &timecode, const QString &name);
    void clear();
    // Replaces `list` with the marks.
    void copyTo(MarkList &list) const;

    const MarkList &marks() const { return m_marks; }

private:
    MarkList m_marks;
};
