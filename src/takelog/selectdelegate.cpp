/*
 * A delegate that paints a combo-box look into every Select cell that has entries, and opens a
 * real MyCombo over a cell only while it is being edited. The per-row entry lists in m_entries are
 * kept in step with the model's top-level inserts, removals and resets through the constructor's
 * connections. Painting reuses one hidden look box, plus a small cache of frame pixmaps keyed by
 * size, state and pixel ratio. Open editors are tracked in m_open by their persistent index, so a
 * changed take select can be pushed into them with their signals blocked.
 */
#include "selectdelegate.h"

#include "button.h"
#include "take.h"
#include "taketreemodel.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyleOptionComboBox>

namespace {

// The box's current item texts in order, used to compare them with the row's entries before
// rebuilding them.
QStringList itemsOf(const QComboBox *box)
{
    QStringList items;
    items.reserve(box->count());
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

} // namespace

// A function-local static gives every caller the same instance, built on first use.
const QString &SelectDelegate::noSelect()
{
    static const QString text = QStringLiteral("--");
    return text;
}

const QString &SelectDelegate::boxStyle()
{
    static const QString style = QStringLiteral("background: #444; color: #fff;");
    return style;
}

// For example, with ["--", "A", "B"], a select of "C" gives ["--", "A", "B", "C"], while "A" or an
// empty select returns the list unchanged.
QStringList SelectDelegate::entriesFor(const QStringList &noSelectAndOptions, const QString &select)
{
    if (select.isEmpty() || noSelectAndOptions.contains(select))
        return noSelectAndOptions;
    QStringList entries = noSelectAndOptions;
    entries.append(select);
    return entries;
}

SelectDelegate::SelectDelegate(const TakeTreeModel *model, QAbstractItemView *view)
    : QStyledItemDelegate(view)
    , m_model(model)
    , m_view(view)
{
    // The look box is a hidden child of the viewport, so it shares the view's style and palette;
    // the filter watches it for changes that make the cached frames stale.
    m_look = new MyCombo(view->viewport());
    m_look->setObjectName(QStringLiteral("selectBoxLook"));
    m_look->setStyleSheet(boxStyle());
    m_look->hide();
    m_look->installEventFilter(this);

    // One entry list per model row; an empty list means the row has no box.
    m_entries.resize(model->rowCount());
    connect(model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &parent, int first, int last) {
        // Rows inserted at the top level get empty lists, so they show a plain cell until
        // setEntries gives them a box.
        if (!parent.isValid() && first <= m_entries.size())
            m_entries.insert(first, last - first + 1, QStringList());
    });
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex &parent, int first, int last) {
        // The count is clamped to the rows present: with 5 lists, removing rows 3 to 9 removes
        // only 2.
        if (!parent.isValid() && first < m_entries.size())
            m_entries.remove(first, std::min(qsizetype(last - first + 1), m_entries.size() - first));
    });
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        m_entries.clear();
        m_entries.resize(m_model->rowCount());
    });
}

SelectDelegate::~SelectDelegate() = default;

void SelectDelegate::setEntries(int row, const QStringList &entries)
{
    // Rows outside the model are ignored.
    if (row < 0 || row >= m_entries.size())
        return;
    m_entries[row] = entries;
    // The take's current select is added if it is missing, and any box already open on this row is
    // refilled.
    addShownEntry(row);
    refreshOpenBoxes(row);
}

bool SelectDelegate::hasBox(int row) const
{
    // A row has a box exactly when its entry list is not empty.
    return row >= 0 && row < m_entries.size() && !m_entries.at(row).isEmpty();
}

QStringList SelectDelegate::entries(int row) const
{
    return hasBox(row) ? m_entries.at(row) : QStringList();
}

QString SelectDelegate::shownText(int row) const
{
    // Checked against the model too, because takes() is indexed directly here.
    if (!hasBox(row) || row >= m_model->rowCount())
        return QString();
    const QString &select = m_model->takes().at(row).select;
    return select.isEmpty() ? noSelect() : select;
}

int SelectDelegate::currentIndex(int row) const
{
    // Returns -1 when the shown text is not among the entries yet.
    return hasBox(row) ? int(m_entries.at(row).indexOf(shownText(row))) : -1;
}

void SelectDelegate::addShownEntry(int row) const
{
    if (!hasBox(row))
        return;
    const QString shown = shownText(row);
    // Runs in const methods: m_entries is mutable so drawing and filling a box can complete a
    // row's list.
    if (!m_entries.at(row).contains(shown))
        m_entries[row].append(shown);
}

void SelectDelegate::showTakeSelect(int row)
{
    if (!hasBox(row))
        return;
    addShownEntry(row);
    refreshOpenBoxes(row);
    // The cell is painted, not a widget, so it has to be repainted for the new text to show.
    if (m_view)
        m_view->update(m_model->index(row, Take::ColumnSelect));
}

void SelectDelegate::refreshOpenBoxes(int row) const
{
    for (auto it = m_open.cbegin(); it != m_open.cend(); ++it) {
        // The keys are stored as const pointers; setEditorData needs the mutable widget.
        if (it.value().isValid() && it.value().row() == row)
            setEditorData(const_cast<QWidget *>(it.key()), it.value());
    }
}

int SelectDelegate::rowOfBox(const QWidget *box) const
{
    // A persistent index follows its row through inserts and removals and becomes invalid when the
    // row is removed, giving -1.
    const QPersistentModelIndex index = m_open.value(box);
    return index.isValid() ? index.row() : -1;
}

void SelectDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const int row = index.row();
    if (!hasBox(row)) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // What QComboBox::paintEvent draws, on the cell, through the style of a box with the
    // boxes' style sheet.
    QStyleOptionComboBox box;
    box.initFrom(m_look);
    box.rect = option.rect;
    // Only the cell's enabled and hover bits are carried over; focus is dropped so a painted cell
    // never looks focused.
    box.state = (box.state & ~(QStyle::State_Enabled | QStyle::State_MouseOver | QStyle::State_HasFocus))
        | (option.state & (QStyle::State_Enabled | QStyle::State_MouseOver));
    box.editable = false;
    box.frame = true;
    box.subControls = QStyle::SC_All;
    box.currentText = shownText(row);
    // The pixel ratio picks a frame drawn at the device's resolution; without a device, 1.0 is
    // used.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
    // The cached frame is drawn first and the row's own text on top, so rows with the same size
    // and state share one pixmap.
    painter->drawPixmap(option.rect.topLeft(), frame(box, ratio));
    painter->save();
    painter->setPen(box.palette.color(QPalette::Text));
    m_look->style()->drawControl(QStyle::CE_ComboBoxLabel, &box, painter, m_look);
    painter->restore();
}

const QPixmap &SelectDelegate::frame(const QStyleOptionComboBox &box, qreal pixelRatio) const
{
    // Width, height, the two state bits drawn and the pixel ratio in hundredths, packed.
    const bool enabled = box.state & QStyle::State_Enabled;
    const bool hovered = box.state & QStyle::State_MouseOver;
    // For example, a 120 by 24 cell at ratio 1.5, enabled and not hovered, packs 120, 24 << 16,
    // 150 << 32 and 1 << 48. Each size is cut to 16 bits.
    const quint64 key = quint64(quint16(box.rect.width())) | quint64(quint16(box.rect.height())) << 16
        | quint64(quint16(qRound(pixelRatio * 100))) << 32 | quint64(enabled) << 48 | quint64(hovered) << 49;
    auto found = m_frames.constFind(key);
    if (found != m_frames.constEnd())
        return *found;
    // Column widths change by hand, a few times a day at most; a bound keeps a dragged column
    // from collecting a frame per width it passed.
    if (m_frames.size() >= 32)
        m_frames.clear();
    // Sized in device pixels, e.g. 180 by 36 for a 120 by 24 cell at 1.5, and marked with the
    // ratio so it draws back at the cell's logical size.
    QPixmap picture(box.rect.size() * pixelRatio);
    picture.setDevicePixelRatio(pixelRatio);
    picture.fill(Qt::transparent);
    QStyleOptionComboBox at = box;
    at.rect.moveTopLeft(QPoint(0, 0));
    // The text is cleared so the frame can be reused by every row; paint draws the label
    // separately.
    at.currentText.clear();
    QPainter painter(&picture);
    m_look->style()->drawComplexControl(QStyle::CC_ComboBox, &at, &painter, m_look);
    painter.end();
    // The returned reference points into the hash: it is valid only until the next call inserts or
    // clears, so paint uses it at once.
    return *m_frames.insert(key, picture);
}

QSize SelectDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QSize text = QStyledItemDelegate::sizeHint(option, index);
    if (!hasBox(index.row()))
        return text;
    // As tall as a real box: rows are laid out alike (uniform heights) from the first one.
    return text.expandedTo(m_look->sizeHint());
}

QWidget *SelectDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const
{
    // Without a box, no editor is created, so the cell cannot be edited.
    if (!hasBox(index.row()))
        return nullptr;
    auto *box = new MyCombo(parent);
    box->setStyleSheet(boxStyle());
    box->addItems(m_entries.at(index.row()));
    m_open.insert(box, QPersistentModelIndex(index));
    // The box removes itself from the open list when it is destroyed, so m_open never holds a dead
    // widget.
    connect(box, &QObject::destroyed, this, [this, box] { m_open.remove(box); });
    // Filled and set before anyone listens: opening a box is not a rating.
    setEditorData(box, index);
    // Listeners connect only after the box is filled and set, so their currentIndexChanged
    // handlers see real choices only.
    Q_EMIT boxOpened(box);
    return box;
}

void SelectDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *box = qobject_cast<QComboBox *>(editor);
    const int row = index.row();
    if (!box || !hasBox(row))
        return;
    addShownEntry(row);
    // Blocking signals keeps the refill and the index change from emitting currentIndexChanged,
    // which the owner would take as a new select.
    const QSignalBlocker blocker(box);
    const QStringList &entries = m_entries.at(row);
    // Items are rebuilt only when they differ, so a box whose entries are unchanged keeps its
    // items as they are.
    if (itemsOf(box) != entries) {
        box->clear();
        box->addItems(entries);
    }
    box->setCurrentIndex(currentIndex(row));
}

void SelectDelegate::setModelData(QWidget *, QAbstractItemModel *, const QModelIndex &) const
{
    // Every choice was stored as it was made (the box's currentIndexChanged).
}

void SelectDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                          const QModelIndex &) const
{
    // The editor covers the cell exactly, over the painted box.
    editor->setGeometry(option.rect);
}

bool SelectDelegate::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_look) {
        switch (event->type()) {
        case QEvent::StyleChange:
        case QEvent::PaletteChange:
        case QEvent::FontChange:
            m_frames.clear();
            break;
        default:
            break;
        }
        // The look box still receives the event; the cache is only emptied so frames are redrawn
        // with the new look.
        return false;
    }
    return QStyledItemDelegate::eventFilter(watched, event);
}

bool SelectDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                 const QModelIndex &index)
{
    if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton
        && hasBox(index.row()) && m_view) {
        // Opens the cell's editor through the view, then drops the new box's list down so one
        // click is enough to choose.
        m_view->edit(index);
        if (auto *box = qobject_cast<QComboBox *>(m_view->indexWidget(index))) {
            box->showPopup();
            // The press is consumed only when a box was really opened; otherwise it goes on to the
            // base class.
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}
