#include "shotlist.h"
#include "shotlisttable.h"
#include "taketable.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

using FieldList = QList<std::pair<QString, QString>>;
Q_DECLARE_METATYPE(FieldList)

namespace {

QString cell(const ShotListTable *table, int row, int column)
{
    const QTableWidgetItem *item = table->item(row, column);
    return item ? item->text() : QStringLiteral("<none>");
}

// Collects column 0, the shot names, of every row, including rows that are still empty.
QStringList names(const ShotListTable *table)
{
    QStringList out;
    for (int row = 0; row < table->rowCount(); ++row)
        out << cell(table, row, 0);
    return out;
}

} // namespace

class ShotListTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();

    void fieldsAndTheShotHandedOver();
    void emptyNameIsNotHandedOver();
    void recordingKeepsTheHighestTakeNumber();
    void apiShotsFillTheEmptyRowsThenAppend();
    void navigationDoesNotWrap();
    void copyThenPaste_data();
    void copyThenPaste();
    void workingFileRoundTrip();
    void readModes_data();
    void readModes();
    void columnWidthsForExistingColumns();
    void returnKeyMoves();
    void closingWithAnOpenEditorAnnouncesNothing();
    void removeSelectedRows();
    void selectedShotReachesTheTakeTable();
};

void ShotListTest::init()
{
    // A temporary QSettings for the same organisation and application clears the stored column
    // widths before every test function.
    QSettings(QStringLiteral("vesk"), QStringLiteral("controller")).clear();
}

void ShotListTest::fieldsAndTheShotHandedOver()
{
    ShotList list;
    list.setFields(QStringLiteral("Location, Slate"));
    // The setting is split on commas and trimmed, so " Slate" becomes "Slate", and the extra
    // fields follow the three fixed columns.
    QCOMPARE(list.table()->fields, QStringList({"Name", "Description", "Take", "Location", "Slate"}));
    QCOMPARE(list.table()->columnCount(), 5);
    QCOMPARE(list.table()->horizontalHeaderItem(3)->text(), QStringLiteral("Location"));
    // A fresh list starts with four empty rows, each 23 pixels high.
    QCOMPARE(list.table()->rowCount(), 4);
    QCOMPARE(list.table()->rowHeight(0), 23);

    list.table()->setItem(1, 0, new QTableWidgetItem(QStringLiteral("S1")));
    list.table()->setItem(1, 1, new QTableWidgetItem(QStringLiteral("D")));
    list.table()->setItem(1, 3, new QTableWidgetItem(QStringLiteral("L")));
    QSignalSpy handed(&list, &ShotList::setTake);
    // A click on the row's header selects the shot.
    Q_EMIT list.table()->verticalHeader()->sectionClicked(1);
    QCOMPARE(handed.count(), 1);
    QCOMPARE(handed.at(0).at(0).toString(), QStringLiteral("S1"));
    QCOMPARE(handed.at(0).at(1).toString(), QStringLiteral("D"));
    // The fields list pairs each extra column's header with its text, leaving out the Take column;
    // Slate has no item, so its value is an empty string.
    QCOMPARE(handed.at(0).at(2).value<FieldList>(),
             FieldList({{QStringLiteral("Location"), QStringLiteral("L")}, {QStringLiteral("Slate"), QString()}}));
    QCOMPARE(list.currentShot, 1);

    // An empty setting adds one extra column without a name.
    list.setFields(QString());
    QCOMPARE(list.table()->fields, QStringList({"Name", "Description", "Take", ""}));
}

void ShotListTest::emptyNameIsNotHandedOver()
{
    ShotList list;
    list.setFields(QString());
    list.table()->setItem(0, 0, new QTableWidgetItem(QString()));
    list.table()->setItem(0, 1, new QTableWidgetItem(QStringLiteral("description only")));
    QSignalSpy handed(&list, &ShotList::setTake);
    // A row whose name is empty, or which has no name item at all, emits no setTake yet still
    // becomes the current shot, so currentShot ends at 2.
    list.rowClicked(0);
    list.rowClicked(2); // no cell at all
    QCOMPARE(handed.count(), 0);
    QCOMPARE(list.currentShot, 2);
}

void ShotListTest::recordingKeepsTheHighestTakeNumber()
{
    ShotList list;
    list.setFields(QString());
    list.addShot({"S1", "first"});
    list.addShot({"S2", "second"});
    list.addShot({"s1", "other case"});
    QSignalSpy changed(&list, &ShotList::changed);

    // doRecord matches the shot name exactly and writes the take number into column 2 only when it
    // is higher than the number already there: 3 over an empty cell is written, then 2 under 3 is
    // not.
    list.doRecord(QStringLiteral("S1"), QStringLiteral("S1_003"), 3);
    QCOMPARE(cell(list.table(), 0, 2), QStringLiteral("3"));
    QCOMPARE(cell(list.table(), 2, 2), QStringLiteral("<none>")); // exact names only
    QCOMPARE(changed.count(), 1);
    list.doRecord(QStringLiteral("S1"), QStringLiteral("S1_002"), 2);
    QCOMPARE(cell(list.table(), 0, 2), QStringLiteral("3"));
    // With non-numeric text in the cell, the lower take 1 is still written.
    list.table()->item(0, 2)->setText(QStringLiteral("pickup"));
    list.doRecord(QStringLiteral("S1"), QStringLiteral("S1_001"), 1);
    QCOMPARE(cell(list.table(), 0, 2), QStringLiteral("1"));
    QCOMPARE(cell(list.table(), 1, 2), QStringLiteral("<none>"));
}

void ShotListTest::apiShotsFillTheEmptyRowsThenAppend()
{
    ShotList list;
    list.setFields(QStringLiteral("Location"));
    QSignalSpy changed(&list, &ShotList::changed);
    // clear leaves four empty rows, and addShot fills them from the top before it appends new
    // ones.
    list.clear();
    for (int i = 0; i < 3; ++i)
        list.addShot({QStringLiteral("S%1").arg(i), QStringLiteral("D%1").arg(i), QStringLiteral("L%1").arg(i)});
    QCOMPARE(names(list.table()), QStringList({"S0", "S1", "S2", "<none>"}));
    QCOMPARE(cell(list.table(), 1, 3), QStringLiteral("L1")); // the Take column is skipped
    QCOMPARE(cell(list.table(), 1, 2), QStringLiteral("<none>"));
    list.addShot({"S3"});
    // A value beyond the last column is dropped rather than adding a column, and appended rows get
    // the same 23-pixel height.
    list.addShot({"S4", "D4", "L4", "too many"});
    QCOMPARE(names(list.table()), QStringList({"S0", "S1", "S2", "S3", "S4"}));
    QCOMPARE(list.table()->columnCount(), 4);
    QCOMPARE(list.table()->rowHeight(4), 23);
    QCOMPARE(changed.count(), 0); // adding reports no cell changes
}

void ShotListTest::navigationDoesNotWrap()
{
    ShotList list;
    list.setFields(QString());
    for (const char *name : {"A", "B", "C", "D"})
        list.addShot({QString::fromLatin1(name)});
    QSignalSpy handed(&list, &ShotList::setTake);
    // With no current shot (-1), previousShot does nothing, and nextShot then moves to row 0.
    list.previousShot();
    QCOMPARE(handed.count(), 0);
    QCOMPARE(list.currentShot, -1);
    list.nextShot();
    QCOMPARE(handed.last().at(0).toString(), QStringLiteral("A"));
    list.gotoShot(3);
    QCOMPARE(list.table()->selectionModel()->selectedRows().value(0).row(), 3);
    // On the last row nextShot stays put and emits nothing; the three emissions are A from
    // nextShot, D from gotoShot and C from previousShot.
    list.nextShot();
    QCOMPARE(list.currentShot, 3);
    list.previousShot();
    QCOMPARE(handed.last().at(0).toString(), QStringLiteral("C"));
    QCOMPARE(handed.count(), 3);
}

void ShotListTest::copyThenPaste_data()
{
    QTest::addColumn<int>("choice");
    QTest::addColumn<QStringList>("expectedNames");
    // Append adds the pasted rows after the four existing ones, and the trailing empty line
    // becomes a row with an empty name item.
    QTest::newRow("append") << int(ShotListTable::PasteChoice::Append)
                            << QStringList({"A", "B", "C", "D", "A", "B", "C", "D", ""});
    QTest::newRow("replace") << int(ShotListTable::PasteChoice::Replace) << QStringList({"A", "B", "C", "D", ""});
    // Cancel leaves the table as it was.
    QTest::newRow("cancel") << int(ShotListTable::PasteChoice::Cancel) << QStringList({"A", "B", "C", "D"});
}

void ShotListTest::copyThenPaste()
{
    QFETCH(int, choice);
    QFETCH(QStringList, expectedNames);
    ShotList list;
    list.setFields(QStringLiteral("Location"));
    for (const char *name : {"A", "B", "C", "D"})
        list.addShot({QString::fromLatin1(name), QStringLiteral("about ") + QLatin1String(name), QStringLiteral("here")});
    ShotListTable *table = list.table();
    // Row 1 gets a value in the Take column so the check can show that this column is copied and
    // pasted too.
    table->setItem(1, 2, new QTableWidgetItem(QStringLiteral("4")));

    table->doCopy();
    const QString copied = QApplication::clipboard()->text();
    // Each row becomes one line of tab-separated cells in column order, with empty text for a
    // missing item.
    QCOMPARE(copied.section(QLatin1Char('\n'), 0, 1), QStringLiteral("A\tabout A\t\there\nB\tabout B\t4\there"));
    // A trailing line break adds one more (empty) row.
    QApplication::clipboard()->setText(copied + QLatin1Char('\n'));
    // The question hook stands in for the dialog, so each data row chooses its answer without user
    // input.
    table->setPasteQuestion([choice] { return ShotListTable::PasteChoice(choice); });
    table->doPaste();
    QCOMPARE(names(table), expectedNames);
    if (choice == int(ShotListTable::PasteChoice::Append)) {
        for (int column = 0; column < table->columnCount(); ++column)
            QCOMPARE(cell(table, 5, column), column == 2 ? QStringLiteral("4") : cell(table, 1, column));
    }
}

void ShotListTest::workingFileRoundTrip()
{
    ShotList list;
    list.setFields(QStringLiteral("Location"));
    list.addShot({"A", "first", "here"});
    QJsonObject json;
    list.writeJSON(json);
    // Each row is written as an array with one entry per column and null for a missing item; all
    // four rows are written even when empty.
    QCOMPARE(QJsonDocument(json).toJson(QJsonDocument::Compact),
             QByteArray(R"({"shots":[["A","first",null,"here"],[null,null,null,null],[null,null,null,null],[null,null,null,null]]})"));

    ShotList restored;
    restored.setFields(QStringLiteral("Location"));
    QSignalSpy changed(&restored, &ShotList::changed);
    restored.readJSON(json, ImportMode::Replace);
    QCOMPARE(names(restored.table()), QStringList({"A", "<none>", "<none>", "<none>"}));
    QCOMPARE(cell(restored.table(), 0, 3), QStringLiteral("here"));
    // Null entries write no cell, so only the three values of the first row raise changed.
    QCOMPARE(changed.count(), 3); // every cell written while loading
}

void ShotListTest::readModes_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("expectedNames");
    // [3]: a row whose name is not a string gets an empty name cell.
    QTest::newRow("replace") << int(ImportMode::Replace) << QStringList({"s1", "S3", "<none>", "<none>"});
    QTest::newRow("append") << int(ImportMode::Append)
                            << QStringList({"S1", "S2", "<none>", "<none>", "s1", "S3", "<none>"});
    // Merge appends only shots whose name is not in the list yet: s1 matches S1, so only S3 and
    // the row without a string name are added; "not a row" adds nothing in any mode.
    QTest::newRow("merge skips names present, ignoring case")
        << int(ImportMode::Merge) << QStringList({"S1", "S2", "<none>", "<none>", "S3", "<none>"});
    // Skip imports nothing and leaves the two shots and two empty rows.
    QTest::newRow("skip") << int(ImportMode::Skip) << QStringList({"S1", "S2", "<none>", "<none>"});
}

void ShotListTest::readModes()
{
    QFETCH(int, mode);
    QFETCH(QStringList, expectedNames);
    ShotList list;
    list.setFields(QString());
    list.addShot({"S1"});
    list.addShot({"S2"});
    const QJsonObject json = QJsonDocument::fromJson(
        R"({"shots":[["s1","again"],"not a row",["S3",7,"x","ignored","ignored"],[3]]})").object();
    list.readJSON(json, ImportMode(mode));
    QCOMPARE(names(list.table()), expectedNames);
    for (int row = 0; row < list.table()->rowCount(); ++row)
        QCOMPARE(list.table()->rowHeight(row), 23);
}

void ShotListTest::columnWidthsForExistingColumns()
{
    {
        QSettings widths(QStringLiteral("vesk"), QStringLiteral("controller"));
        // A stored 200 is used as it is, a stored 5 comes back as 10, and column 2, which has no
        // stored value, gets 120.
        widths.setValue(QStringLiteral("ShotListCol0"), 200);
        widths.setValue(QStringLiteral("ShotListCol1"), 5);
    }
    ShotList list;
    list.setFields(QStringLiteral("Location"));
    QCOMPARE(list.table()->columnWidth(0), 200);
    QCOMPARE(list.table()->columnWidth(1), 10);
    QCOMPARE(list.table()->columnWidth(2), 120);

    list.table()->setColumnWidth(3, 77);
    // saveSettings writes one key per existing column, so column 3 is stored and the four-column
    // table writes no key for a column 4.
    list.saveSettings();
    QSettings widths(QStringLiteral("vesk"), QStringLiteral("controller"));
    QCOMPARE(widths.value(QStringLiteral("ShotListCol3")).toInt(), 77);
    QVERIFY(!widths.contains(QStringLiteral("ShotListCol4")));
}

void ShotListTest::returnKeyMoves()
{
    ShotList list;
    list.setFields(QString());
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    ShotListTable *table = list.table();
    table->setCurrentCell(3, 0);
    // Return in the Name column moves to Description in the same row and opens its editor, which
    // Escape then closes.
    QTest::keyClick(table, Qt::Key_Return);
    QCOMPARE(table->currentColumn(), 1);
    QCOMPARE(table->currentRow(), 3);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); // leave the editor
    // Return in the Description column of the last row appends a row and moves to its Name cell,
    // opening an editor there.
    QTest::keyClick(table, Qt::Key_Return);
    QCOMPARE(table->rowCount(), 5);
    QCOMPARE(table->currentRow(), 4);
    QCOMPARE(table->currentColumn(), 0);
    // The cell is open for editing: its editor has the focus.
    QVERIFY(QApplication::focusWidget() && table->isAncestorOf(QApplication::focusWidget()));
    QVERIFY(QApplication::focusWidget() != table);
}

// Closing the window with a cell being edited commits the editor's text from the base class's
// destructor; that must not reach the list's signals (the main window saves on `changed`).
void ShotListTest::closingWithAnOpenEditorAnnouncesNothing()
{
    // Created on the heap so that its deletion happens inside the test while the lambda below is
    // listening.
    auto *list = new ShotList;
    list->setFields(QString());
    list->show();
    QVERIFY(QTest::qWaitForWindowExposed(list));
    ShotListTable *table = list->table();
    table->setItem(1, 1, new QTableWidgetItem(QStringLiteral("old")));
    table->setCurrentCell(1, 1);
    table->editItem(table->item(1, 1));
    QVERIFY(QApplication::focusWidget() && table->isAncestorOf(QApplication::focusWidget()));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("typed"));

    bool destroying = false;
    int announcedWhileDestroying = 0;
    // The lambda captures by reference; the list is deleted within this function, so the locals
    // outlive every emission it can see.
    connect(list, &ShotList::changed, this, [&] { announcedWhileDestroying += destroying ? 1 : 0; });
    // The flag is set just before delete, so only emissions made during destruction are counted.
    destroying = true;
    delete list;
    QCOMPARE(announcedWhileDestroying, 0);
}

void ShotListTest::removeSelectedRows()
{
    ShotList list;
    list.setFields(QString());
    for (const char *name : {"A", "B", "C", "D"})
        list.addShot({QString::fromLatin1(name)});
    // One cell selected in row 1 and one empty cell in row 2: delRow removes every row that holds
    // a selected cell, whether or not that cell has an item.
    list.table()->setRangeSelected(QTableWidgetSelectionRange(1, 0, 1, 0), true);
    list.table()->setRangeSelected(QTableWidgetSelectionRange(2, 1, 2, 1), true); // an empty cell
    list.table()->delRow();
    QCOMPARE(names(list.table()), QStringList({"A", "D"}));
}

void ShotListTest::selectedShotReachesTheTakeTable()
{
    ShotList list;
    TakeTable table;
    // setTake goes straight to the take table's slot, so the table's getters show what the list
    // handed over.
    connect(&list, &ShotList::setTake, &table, &TakeTable::setCurrentTake);
    // The Tag field's value reaches the take table as the shot tag; an empty value gives an empty
    // tag.
    list.setFields(QStringLiteral("Tag, Location"));
    list.addShot({"S010", "Hero enters", "a", "Stage A"});
    list.addShot({"S020", "Villain leaves", "", "Stage B"});

    list.gotoShot(0);
    QCOMPARE(table.getShotName(), QStringLiteral("S010"));
    QCOMPARE(table.getDescription(), QStringLiteral("Hero enters"));
    QCOMPARE(table.getShotTag(), QStringLiteral("a"));
    list.nextShot();
    QCOMPARE(table.getShotName(), QStringLiteral("S020"));
    QCOMPARE(table.getShotTag(), QString());
}

QTEST_MAIN(ShotListTest)
#include "tst_shotlist.moc"
