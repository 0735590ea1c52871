#pragma once

#include <QHash>
#include <QPixmap>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QStringList>
#include <QStyledItemDelegate>

class MyCombo;
class QAbstractItemView;
class QComboBox;
class QStyleOptionComboBox;
class TakeTreeModel;

// The Select column of the take list: one Select box per take row that was given one.
//
// The boxes are painted, not built: a cell looks like the combo box it stands for, and a real
// one (a MyCombo) is opened over it only when the operator clicks the cell or presses the edit
// key on it, and closed again when it loses the focus. A widget per row would cost the list a
// widget, a style sheet and a persistent index for every take, all of them moved again on
// every row inserted or removed: seconds per change with a day's log.
//
// Each row keeps its own entries: "--", the select options as they were when its box was built
// (setEntries), and any rating of the take that is none of them, added last when the box comes
// to show it. The box shows the take's select, or "--" when it is empty. Choosing an entry in
// an opened box emits that box's currentIndexChanged, which the owner (connected through
// boxOpened) turns into the take's select; the delegate itself writes nothing to the model.
//
// The rows follow the model's inserts and removals. Main thread only.
class SelectDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    // The empty rating, the first entry of every box.
    static const QString &noSelect();
    // The look of every box (a style sheet).
    static const QString &boxStyle();
    // The entries of a box built now: "--", the options, and the take's select last when it is
    // neither empty nor one of them.
    static QStringList entriesFor(const QStringList &noSelectAndOptions, const QString &select);

    // Paints and edits the Select column of `view`, which shows `model`.
    SelectDelegate(const TakeTreeModel *model, QAbstractItemView *view);
    ~SelectDelegate() override;

    // Gives the row a box with these entries (a row without one shows a plain cell).
    void setEntries(int row, const QStringList &entries);
    bool hasBox(int row) const;
    // The entries of the row's box; empty when it has none.
    QStringList entries(int row) const;
    // The entry the row's box shows: the take's select, "--" when it is empty.
    QString shownText(int row) const;
    // Position of the shown entry among the entries (the box's current index), or -1 when the
    // row has no box or the entry has not been added yet (showTakeSelect adds it).
    int currentIndex(int row) const;
    // Makes the row's box show its take's select, adding the select as an entry when it is
    // none of them, with an open box's signals blocked. For a select that changed in the take.
    void showTakeSelect(int row);
    // The row of an opened box, or -1.
    int rowOfBox(const QWidget *box) const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;

Q_SIGNALS:
    // A box was opened over a row, filled and set to the take's select; connect to it now.
    void boxOpened(QComboBox *box) const;

protected:
    // A left click on a cell with a box opens it, with its list of entries dropped down.
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    // Forgets the drawn frames when the look box's style, palette or font changes.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Adds the shown entry to the row's entries when it is missing.
    void addShownEntry(int row) const;
    // Sets the boxes open over the row to its entries and shown entry, their signals blocked.
    void refreshOpenBoxes(int row) const;
    // The box without its text, at the cell's size and state, drawn once and kept.
    const QPixmap &frame(const QStyleOptionComboBox &box, qreal pixelRatio) const;

    const TakeTreeModel *m_model;
    QPointer<QAbstractItemView> m_view;
    // Never shown: it gives the painted boxes the font, palette and style sheet a real one has.
    MyCombo *m_look = nullptr;
    // Drawn box frames by size, state and pixel ratio: a handful over a day. In the running
    // window nearly every box the style drew left a new entry in the application's pixmap
    // cache (a day of repaints filled it to its limit); drawing a frame once per look keeps
    // that cache from filling with copies of the same picture.
    mutable QHash<quint64, QPixmap> m_frames;
    // By row, aligned with the model's rows. Rows built with the same options share one list.
    mutable QList<QStringList> m_entries;
    // The boxes open now (at most a few), with their rows.
    mutable QHash<const QWidget *, QPersistentModelIndex> m_open;
};
