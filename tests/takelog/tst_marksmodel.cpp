/*
 * Checks a list model of timecode marks under QAbstractItemModelTester and signal spies. Rows keep
 * the order they were added in, and the display text joins a timecode with a non-empty name
 * through " - ". Separate roles read and edit each part, and copying out replaces the target list.
 * An edit through the timecode or name role emits dataChanged naming that role and the display
 * role, the plain edit role is refused, and clearing an empty model removes no rows.
 */
#include "marksmodel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

class MarksModelTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void marksInOrderWithTheirTexts();
    void editsByRole_data();
    void editsByRole();
    void clearAnnouncesOnlyARealChange();
};

void MarksModelTest::marksInOrderWithTheirTexts()
{
    MarksModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.addMark(QStringLiteral("01:00:00:00"), QString());
    model.addMark(QStringLiteral("01:00:00:05"), QStringLiteral("in"));

    QCOMPARE(model.rowCount(), 2);
    // The model is a flat list: a row's index has no children, which the tester also checks on
    // every change.
    QCOMPARE(model.rowCount(model.index(0)), 0);
    QCOMPARE(model.index(0).data().toString(), QStringLiteral("01:00:00:00"));
    QCOMPARE(model.index(1).data().toString(), QStringLiteral("01:00:00:05 - in"));
    QCOMPARE(model.index(1).data(MarksModel::TimecodeRole).toString(), QStringLiteral("01:00:00:05"));
    QCOMPARE(model.index(1).data(MarksModel::NameRole).toString(), QStringLiteral("in"));
    // No tooltip is given for a mark, so the role yields an invalid variant.
    QVERIFY(!model.index(1).data(Qt::ToolTipRole).isValid());

    // The seeded entry shows that copyTo overwrites the target list rather than appending to it.
    StringPairList copied{{QStringLiteral("old"), QStringLiteral("replaced")}};
    model.copyTo(copied);
    QCOMPARE(copied, StringPairList({{QStringLiteral("01:00:00:00"), QString()},
                                     {QStringLiteral("01:00:00:05"), QStringLiteral("in")}}));
}

void MarksModelTest::editsByRole_data()
{
    QTest::addColumn<int>("role");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("display");

    // The timecode role takes any text without checking it, so "anything" becomes the shown
    // timecode.
    QTest::newRow("timecode, any text") << int(MarksModel::TimecodeRole) << true << "anything - in";
    QTest::newRow("name") << int(MarksModel::NameRole) << true << "01:00:00:00 - anything";
    QTest::newRow("edit role refused") << int(Qt::EditRole) << false << "01:00:00:00 - in";
}

void MarksModelTest::editsByRole()
{
    QFETCH(int, role);
    QFETCH(bool, accepted);
    QFETCH(QString, display);
    MarksModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.addMark(QStringLiteral("01:00:00:00"), QStringLiteral("in"));
    QSignalSpy changed(&model, &MarksModel::dataChanged);

    // The model holds one mark, "01:00:00:00" named "in", so each row's display value shows which
    // part the edit reached.
    QCOMPARE(model.setData(model.index(0), QStringLiteral("anything"), role), accepted);
    QCOMPARE(model.index(0).data().toString(), display);
    QCOMPARE(changed.count(), accepted ? 1 : 0);
    if (!changed.isEmpty())
        QCOMPARE(changed.at(0).at(2).value<QList<int>>(), QList<int>({role, Qt::DisplayRole}));
}

void MarksModelTest::clearAnnouncesOnlyARealChange()
{
    MarksModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy removed(&model, &MarksModel::rowsRemoved);
    model.clear();
    // Clearing an empty model emits nothing; with two rows, one rowsRemoved signal covers them
    // all.
    QCOMPARE(removed.count(), 0);
    model.addMark(QStringLiteral("a"), QString());
    model.addMark(QStringLiteral("b"), QString());
    model.clear();
    QCOMPARE(removed.count(), 1);
    QCOMPARE(model.rowCount(), 0);
}

QTEST_APPLESS_MAIN(MarksModelTest)
#include "tst_marksmodel.moc"
