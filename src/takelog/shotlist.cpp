/*
 * A widget around a ShotListTable that turns row-header clicks into setTake signals carrying the
 * row's name, description and extra fields, keyed by the table's column titles. It tracks the
 * current row for next and previous navigation, raises the Take column when takes are recorded,
 * and reads and writes the rows as JSON arrays of cell texts. Cell edits are forwarded as changed.
 * The table's setFields must have run before rows are read, because readJSON uses only as many
 * cells as there are columns.
 */
#include "shotlist.h"

#include "shotlisttable.h"
#include "takelogkeys.h"
#include "ui_shotlist.h"

#include <QHeaderView>
#include <QJsonArray>
#include <QSet>

ShotList::ShotList(QWidget *parent)
    : QWidget(parent)
    , m_ui(new Ui::ShotList)
{
    m_ui->setupUi(this);
    connect(m_ui->pushButtonAdd, &QPushButton::pressed, m_ui->table, &ShotListTable::addRow);
    connect(m_ui->pushButtonDel, &QPushButton::pressed, m_ui->table, &ShotListTable::delRow);
    // A click on the row header, not on a cell, selects the shot.
    connect(m_ui->table->verticalHeader(), &QHeaderView::sectionClicked, this, &ShotList::rowClicked);
    connect(m_ui->table, &QTableWidget::cellChanged, this, &ShotList::changed);
    // The table starts with its empty rows and headers.
    clear();
}

ShotList::~ShotList()
{
    // The base destructor closes the widget, and a cell editor still open then commits its
    // text: by that time this is no longer a ShotList, so nothing may reach its signals.
    disconnect(m_ui->table, nullptr, this, nullptr);
    disconnect(m_ui->table->verticalHeader(), nullptr, this, nullptr);
    delete m_ui;
}

ShotListTable *ShotList::table() const
{
    return m_ui->table;
}

void ShotList::setFields(const QString &extraFields)
{
    m_ui->table->setFields(extraFields);
}

void ShotList::saveSettings()
{
    m_ui->table->saveSettings();
}

void ShotList::clear()
{
    m_ui->table->clearTable();
}

void ShotList::addShot(QStringList fields)
{
    m_ui->table->addShot(fields, true);
}

void ShotList::rowClicked(int row)
{
    // The row becomes current even when it holds no shot, so next and previous move on from it.
    currentShot = row;
    const ShotListTable *table = m_ui->table;
    const QTableWidgetItem *nameCell = table->item(row, ShotListTable::kNameColumn);
    if (!nameCell)
        return;
    const QString name = nameCell->text();
    const QTableWidgetItem *descriptionCell = table->item(row, ShotListTable::kDescriptionColumn);
    const QString description = descriptionCell ? descriptionCell->text() : QString();
    FieldList extra;
    for (int column = ShotListTable::kFirstExtraColumn; column < table->columnCount(); ++column) {
        const QTableWidgetItem *cell = table->item(row, column);
        // Each extra cell is paired with its column title; a missing cell gives an empty value.
        extra.append({table->fields.value(column), cell ? cell->text() : QString()});
    }
    if (!name.isEmpty())
        Q_EMIT setTake(name, description, extra);
}

void ShotList::gotoShot(int row)
{
    m_ui->table->clearSelection();
    m_ui->table->selectRow(row);
    rowClicked(row);
}

void ShotList::nextShot()
{
    // From -1, the next shot is row 0 when the table has any rows.
    if (currentShot < m_ui->table->rowCount() - 1)
        gotoShot(currentShot + 1);
}

void ShotList::previousShot()
{
    if (currentShot > 0)
        gotoShot(currentShot - 1);
}

void ShotList::doRecord(const QString &shot, const QString &take, int takeNumber)
{
    Q_UNUSED(take);
    ShotListTable *table = m_ui->table;
    for (int row = 0; row < table->rowCount(); ++row) {
        const QTableWidgetItem *nameCell = table->item(row, ShotListTable::kNameColumn);
        if (!nameCell || nameCell->text() != shot)
            continue;
        const QTableWidgetItem *takeCell = table->item(row, ShotListTable::kTakeColumn);
        bool isNumber = false;
        const int recorded = takeCell ? takeCell->text().toInt(&isNumber) : 0;
        // The Take cell only ever grows: "5" with takeNumber 3 stays "5"; "3" with 5 becomes "5";
        // a missing or non-numeric cell becomes the number.
        if (isNumber && recorded >= takeNumber)
            continue;
        table->setItem(row, ShotListTable::kTakeColumn, new QTableWidgetItem(QString::number(takeNumber)));
    }
}

void ShotList::writeJSON(QJsonObject &json) const
{
    const ShotListTable *table = m_ui->table;
    QJsonArray shots;
    for (int row = 0; row < table->rowCount(); ++row) {
        QJsonArray cells;
        for (int column = 0; column < table->columnCount(); ++column) {
            const QTableWidgetItem *cell = table->item(row, column);
            // Cells without an item are written as null, which readJSON reads back as an empty
            // cell.
            cells.append(cell ? QJsonValue(cell->text()) : QJsonValue(QJsonValue::Null));
        }
        shots.append(cells);
    }
    json.insert(TakeLogKeys::Json::Shots, shots);
}

void ShotList::readJSON(const QJsonObject &json, ImportMode mode)
{
    const QJsonValue shotsValue = json.value(TakeLogKeys::Json::Shots);
    if (!shotsValue.isArray() || mode == ImportMode::Skip)
        return;
    ShotListTable *table = m_ui->table;
    // Append and Merge write after the last existing row, including empty ones.
    int row = table->rowCount();
    if (mode == ImportMode::Replace) {
        clear();
        // clear() leaves the table's empty rows and headers, and reading starts at the top.
        row = 0;
    }
    // Merge skips shots whose name (in any case) is listed already, or came earlier in the same
    // list; a set of the names keeps a long merge linear.
    QSet<QString> listed;
    if (mode == ImportMode::Merge) {
        for (int r = 0; r < table->rowCount(); ++r) {
            if (const QTableWidgetItem *cell = table->item(r, ShotListTable::kNameColumn))
                listed.insert(cell->text().toCaseFolded());
        }
    }
    for (const QJsonValue &element : shotsValue.toArray()) {
        if (!element.isArray())
            continue;
        const QJsonArray cells = element.toArray();
        // A shot whose first cell is not a string is never checked against the names and is always
        // added.
        if (mode == ImportMode::Merge && !cells.isEmpty() && cells.at(0).isString()) {
            const QString name = cells.at(0).toString().toCaseFolded();
            if (listed.contains(name))
                continue;
            // The name is recorded so a second shot with the same name later in the file is
            // skipped too.
            listed.insert(name);
        }
        if (table->rowCount() <= row)
            table->setRowCount(row + 1);
        // Cells beyond the table's columns are dropped; a shorter array leaves the row's later
        // cells as they were.
        const int count = qMin(int(cells.size()), table->columnCount());
        for (int column = 0; column < count; ++column) {
            const QJsonValue cell = cells.at(column);
            // Anything but a string (null for a cell that was never filled) stays empty, so a
            // saved list reads back as it was.
            if (cell.isString())
                table->setItem(row, column, new QTableWidgetItem(cell.toString()));
            else
                delete table->takeItem(row, column);
        }
        ++row;
    }
    for (int r = 0; r < table->rowCount(); ++r)
        table->setRowHeight(r, ShotListTable::kRowHeight);
}
