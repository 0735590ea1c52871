/*
 * A table of shots with three fixed columns (name, description, take) followed by the extra
 * columns named in a comma-separated list. Column widths are saved to and restored from their own
 * QSettings store. Rows are added by hand, by addShot (from the API or from clipboard paste), and
 * the Copy, Paste and Enter keys are handled here. clearTable brings the table back to its empty
 * rows, headers and stored widths, and the paste choice is asked through the m_askPaste function.
 */
#include "shotlisttable.h"

#include "settingskeys.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QSettings>

namespace {

constexpr int kMinimumColumnWidth = 10;

ShotListTable::PasteChoice askPasteChoice(QWidget *parent)
{
    QMessageBox box(parent);
    box.setWindowTitle(ShotListTable::tr("Paste Options"));
    box.setText(ShotListTable::tr("Do you want to clear and replace the table, append rows at the end?\n"
                                  "This operation cannot be undone"));
    QPushButton *replace = box.addButton(ShotListTable::tr("Replace"), QMessageBox::AcceptRole);
    QPushButton *append = box.addButton(ShotListTable::tr("Append"), QMessageBox::AcceptRole);
    box.addButton(ShotListTable::tr("Cancel"), QMessageBox::RejectRole);
    box.exec();
    if (box.clickedButton() == replace)
        return ShotListTable::PasteChoice::Replace;
    if (box.clickedButton() == append)
        return ShotListTable::PasteChoice::Append;
    // Cancel, or closing the box any other way, gives Cancel.
    return ShotListTable::PasteChoice::Cancel;
}

} // namespace

ShotListTable::ShotListTable(QWidget *parent)
    : QTableWidget(parent)
    , m_askPaste([this] { return askPasteChoice(this); })
{
    // Stored widths down to the minimum apply as stored.
    horizontalHeader()->setMinimumSectionSize(kMinimumColumnWidth);
}

void ShotListTable::setFields(const QString &extraFields)
{
    fields = QStringList{tr("Name"), tr("Description"), tr("Take")};
    // Each field is trimmed; an empty string still gives one extra column with an empty title.
    for (const QString &field : extraFields.split(QLatin1Char(',')))
        fields << field.trimmed();
    setHeader();
    // The widths are known only now that the columns are.
    restoreColumnWidths();
}

void ShotListTable::setHeader()
{
    setColumnCount(int(fields.size()));
    setHorizontalHeaderLabels(fields);
}

void ShotListTable::restoreColumnWidths()
{
    // Column widths live in a store of their own.
    QSettings settings{SettingsKeys::ShotListOrganisation, SettingsKeys::ShotListApplication};
    for (int column = 0; column < columnCount(); ++column) {
        const int width = settings
                              .value(SettingsKeys::shotListColumnWidthKey(column),
                                     SettingsKeys::ShotListColumnWidthDefault)
                              .toInt();
        // Widths below the minimum are raised: a stored 4 becomes 10.
        setColumnWidth(column, qMax(width, kMinimumColumnWidth));
    }
}

void ShotListTable::saveSettings()
{
    QSettings settings{SettingsKeys::ShotListOrganisation, SettingsKeys::ShotListApplication};
    for (int column = 0; column < columnCount(); ++column)
        settings.setValue(SettingsKeys::shotListColumnWidthKey(column), columnWidth(column));
}

void ShotListTable::clearTable()
{
    // QTableWidget::clear also removes the header items, so the column titles are set again.
    clear();
    setHeader();
    setRowCount(kEmptyRows);
    for (int row = 0; row < kEmptyRows; ++row)
        setRowHeight(row, kRowHeight);
    restoreColumnWidths();
}

void ShotListTable::addShot(const QStringList &cells, bool fromApi)
{
    // Looks for the first row after the last row with a name, so trailing empty rows are filled
    // before new ones are added.
    int target = rowCount();
    while (target > 0) {
        const QTableWidgetItem *name = item(target - 1, kNameColumn);
        if (name && !name->text().isEmpty())
            break;
        --target;
    }
    // Every row already has a name, so one is appended.
    if (target == rowCount()) {
        insertRow(target);
        setRowHeight(target, kRowHeight);
    }

    // With the table's signals blocked, filling the cells emits no cellChanged, so ShotList does
    // not report a change.
    const bool wasBlocked = blockSignals(true);
    const int limit = fromApi ? columnCount() - 1 : columnCount();
    for (int index = 0; index < cells.size() && index < limit; ++index) {
        // API fields skip the Take column: the field at the Take column's position and every later
        // one land one column to the right, and one fewer field fits.
        const int column = fromApi && index >= kTakeColumn ? index + 1 : index;
        setItem(target, column, new QTableWidgetItem(cells.at(index)));
    }
    blockSignals(wasBlocked);
}

bool ShotListTable::containsShot(const QString &name) const
{
    for (int row = 0; row < rowCount(); ++row) {
        const QTableWidgetItem *cell = item(row, kNameColumn);
        // Names compare without regard to case.
        if (cell && cell->text().compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

void ShotListTable::editCell(int row, int column)
{
    setCurrentCell(row, column);
    // Moves the current cell there and opens its editor at once.
    edit(model()->index(row, column));
}

void ShotListTable::addRow()
{
    const int row = rowCount();
    insertRow(row);
    setRowHeight(row, kRowHeight);
    editCell(row, kNameColumn);
}

void ShotListTable::delRow()
{
    // Selected cells without items appear only in the selection model, so both sources are
    // gathered, and the set counts each row once.
    QSet<int> rows;
    for (const QTableWidgetItem *selected : selectedItems())
        rows.insert(selected->row());
    for (const QModelIndex &index : selectionModel()->selectedIndexes())
        rows.insert(index.row());
    QList<int> ordered(rows.begin(), rows.end());
    // Rows are removed from the bottom up so that earlier removals do not shift the rows still to
    // be removed.
    std::sort(ordered.begin(), ordered.end(), std::greater<int>());
    for (int row : ordered)
        removeRow(row);
}

void ShotListTable::doCopy()
{
    QStringList lines;
    for (int row = 0; row < rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < columnCount(); ++column) {
            const QTableWidgetItem *cell = item(row, column);
            cells << (cell ? cell->text() : QString());
        }
        // Tab between cells and newline between rows, with missing cells as empty fields, the same
        // form doPaste splits.
        lines << cells.join(QLatin1Char('\t'));
    }
    QApplication::clipboard()->setText(lines.join(QLatin1Char('\n')));
}

void ShotListTable::doPaste()
{
    const PasteChoice choice = m_askPaste();
    if (choice == PasteChoice::Cancel)
        return;
    // Replace clears to the empty rows first, and the pasted lines then fill them from the top.
    if (choice == PasteChoice::Replace)
        clearTable();
    const QString text = QApplication::clipboard()->text();
    for (const QString &line : text.split(QLatin1Char('\n')))
        addShot(line.split(QLatin1Char('\t')), false);
}

void ShotListTable::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        doCopy();
        return;
    }
    if (event->matches(QKeySequence::Paste)) {
        doPaste();
        return;
    }
    // Enter in Name moves on to Description, and Enter in Description moves to the next row's
    // Name, adding a row at the end when needed. In any other column Enter is consumed and does
    // nothing.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        const int row = currentRow();
        const int column = currentColumn();
        if (column == kNameColumn) {
            editCell(row, kDescriptionColumn);
        } else if (column == kDescriptionColumn) {
            if (row + 1 >= rowCount()) {
                insertRow(rowCount());
                setRowHeight(rowCount() - 1, kRowHeight);
            }
            editCell(row + 1, kNameColumn);
        }
        return;
    }
    QTableWidget::keyPressEvent(event);
}
