/*
 * Qt Test cases for the mark dialog and the take editor dialog, driving both through child widgets
 * looked up by object name. Each editor test builds a fully filled sample take and opens an editor
 * on a pointer to it, with a list of select options. It then edits widgets and either clicks Ok or
 * Cancel or calls apply directly, and checks the take's fields and the takeEdited, accepted and
 * rejected signals. The editor writes straight into the take it was given, so tests that expect no
 * change keep a copy to compare against.
 */
#include "markdialog.h"
#include "take.h"
#include "takeeditor.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

namespace {

// Gives every editor field a distinct value. Per the expectations below, the constructor's 3 and 7
// become the take number and id, and "Alice" and the Location=A pair fill the subjects and meta
// trees. The original name shown as "S1_003" also comes from the constructor, since origName is
// never set here.
Take sampleTake()
{
    // TCValue arguments read as hours, minutes, seconds, frames, rate and a flag: (11, 0, 0, 5,
    // 30, false) shows as "11:00:00:05" at rate 30.
    Take take(QStringLiteral("S1"), QStringLiteral("S1_003"), QStringLiteral("notes"),
              QStringLiteral("description"), TCValue(10, 0, 0, 0, 25, false), TCValue(11, 0, 0, 5, 30, false),
              3, 7, {QStringLiteral("Alice")}, {QStringLiteral("Sword")}, {{QStringLiteral("Location"), QStringLiteral("A")}});
    // With start 10:00:00:00 this end gives the take a non-empty duration, which
    // clearedStartLeavesNoDuration relies on.
    take.end = TCValue(10, 0, 4, 13, 25, false);
    take.endAlt = TCValue(11, 0, 4, 20, 30, false);
    take.select = QStringLiteral("Good");
    take.userData = QStringLiteral("{\"x\":1}");
    take.info = QStringLiteral("cams ok");
    // Each mark pair stores the timecode first and the name second; the editor's marks tree shows
    // them the other way round.
    take.marks = {{QStringLiteral("10:00:01:00"), QStringLiteral("in")}};
    return take;
}

// Finds a descendant widget of type T by object name. In debug builds, a name that is not found
// stops the test at the assert.
template <typename T>
T *field(QWidget &dialog, const char *name)
{
    T *widget = dialog.findChild<T *>(QLatin1String(name));
    Q_ASSERT(widget);
    return widget;
}

} // namespace

class TakeEditorTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void markDialogFieldsAndOkay();
    void editorShowsEveryField();
    void editorWritesEveryFieldBack();
    void clearedStartLeavesNoDuration();
    void cancelChangesNothing();
    void selectKeptThroughTheCombo_data();
    void selectKeptThroughTheCombo();
    void okWithoutATakeWritesNothing();
};

// The constructor takes the mark name, then the timecode. getName reads the line edit live, so a
// setText shows up before the dialog is accepted.
void TakeEditorTest::markDialogFieldsAndOkay()
{
    MarkDialog dialog(QStringLiteral("in"), QStringLiteral("01:00:00:00"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Dialog"));
    QCOMPARE(dialog.getName(), QStringLiteral("in"));
    QCOMPARE(dialog.getTimecode(), QStringLiteral("01:00:00:00"));
    field<QLineEdit>(dialog, "lineEditName")->setText(QStringLiteral("renamed"));
    QCOMPARE(dialog.getName(), QStringLiteral("renamed"));
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    // A press alone, with no release, is enough for the dialog to emit accepted once.
    QTest::mousePress(field<QPushButton>(dialog, "pushButton"), Qt::LeftButton);
    QCOMPARE(accepted.count(), 1);
}

void TakeEditorTest::editorShowsEveryField()
{
    Take take = sampleTake();
    // The select combo lists "--" first, then the options in order, and starts on the take's own
    // select value.
    TakeEditor editor(&take, {QStringLiteral("Good"), QStringLiteral("Bad")});
    QCOMPARE(editor.windowTitle(), QStringLiteral("Edit Take"));
    QCOMPARE(field<QLineEdit>(editor, "lineEditShot")->text(), QStringLiteral("S1"));
    QCOMPARE(field<QLineEdit>(editor, "lineEditTake")->text(), QStringLiteral("S1_003"));
    QCOMPARE(field<QPlainTextEdit>(editor, "plainTextEditNotes")->toPlainText(), QStringLiteral("notes"));
    QCOMPARE(field<QPlainTextEdit>(editor, "plainTextEditDescription")->toPlainText(), QStringLiteral("description"));
    QCOMPARE(field<QLineEdit>(editor, "lineEditTCAStart")->text(), QStringLiteral("10:00:00:00"));
    QCOMPARE(field<QLineEdit>(editor, "lineEditTCAEnd")->text(), QStringLiteral("10:00:04:13"));
    QCOMPARE(field<QLineEdit>(editor, "lineEditTCBStart")->text(), QStringLiteral("11:00:00:05"));
    QCOMPARE(field<QLineEdit>(editor, "lineEditTCBEnd")->text(), QStringLiteral("11:00:04:20"));
    QCOMPARE(field<QLineEdit>(editor, "lineEditTakeNumber")->text(), QStringLiteral("3"));
    QCOMPARE(field<QLineEdit>(editor, "lineEditId")->text(), QStringLiteral("7"));
    QCOMPARE(field<QLineEdit>(editor, "lineEditOriginalName")->text(), QStringLiteral("S1_003"));
    QCOMPARE(field<QLineEdit>(editor, "lineEditInfo")->text(), QStringLiteral("cams ok"));
    QCOMPARE(field<QLineEdit>(editor, "lineEditUserData")->text(), QStringLiteral("{\"x\":1}"));
    auto *select = field<QComboBox>(editor, "comboBoxSelect");
    // Three entries: "--" plus Good and Bad, with nothing added because the take's "Good" is
    // already an option.
    QCOMPARE(select->count(), 3);
    QCOMPARE(select->itemText(0), QStringLiteral("--"));
    QCOMPARE(select->currentText(), QStringLiteral("Good"));
    auto *marks = field<QTreeWidget>(editor, "treeWidgetMarks");
    QCOMPARE(marks->topLevelItemCount(), 1);
    // Column 0 holds the mark name and column 1 its timecode, reversed from the pair stored in
    // take.marks.
    QCOMPARE(marks->topLevelItem(0)->text(0), QStringLiteral("in"));
    QCOMPARE(marks->topLevelItem(0)->text(1), QStringLiteral("10:00:01:00"));
    QCOMPARE(marks->headerItem()->text(1), QStringLiteral("Value"));
    QCOMPARE(field<QTreeWidget>(editor, "treeWidgetSubjects")->topLevelItem(0)->text(0), QStringLiteral("Alice"));
    QCOMPARE(field<QTreeWidget>(editor, "treeWidgetMeta")->topLevelItem(0)->text(1), QStringLiteral("A"));
}

// Changes almost every field, accepts with Ok, and expects takeEdited and accepted once each, with
// every edited value written back into the take.
void TakeEditorTest::editorWritesEveryFieldBack()
{
    Take take = sampleTake();
    TakeEditor editor(&take, {QStringLiteral("Good")});
    QSignalSpy edited(&editor, &TakeEditor::takeEdited);
    QSignalSpy accepted(&editor, &QDialog::accepted);
    field<QLineEdit>(editor, "lineEditShot")->setText(QStringLiteral("S2"));
    field<QLineEdit>(editor, "lineEditTake")->setText(QStringLiteral("S2_001"));
    field<QPlainTextEdit>(editor, "plainTextEditNotes")->setPlainText(QStringLiteral("n2"));
    field<QPlainTextEdit>(editor, "plainTextEditDescription")->setPlainText(QStringLiteral("d2"));
    field<QLineEdit>(editor, "lineEditTCAEnd")->setText(QStringLiteral("10:00:09:00"));
    // "3a" is not a whole number, so it is stored as take number 0.
    field<QLineEdit>(editor, "lineEditTakeNumber")->setText(QStringLiteral("3a"));
    field<QLineEdit>(editor, "lineEditId")->setText(QStringLiteral("12"));
    field<QLineEdit>(editor, "lineEditOriginalName")->setText(QStringLiteral("orig"));
    field<QLineEdit>(editor, "lineEditInfo")->setText(QStringLiteral("i2"));
    field<QLineEdit>(editor, "lineEditUserData")->setText(QStringLiteral("u2"));
    // Index 0 is the "--" entry, which is stored in select as that literal text.
    field<QComboBox>(editor, "comboBoxSelect")->setCurrentIndex(0);
    field<QDialogButtonBox>(editor, "buttonBox")->button(QDialogButtonBox::Ok)->click();

    QCOMPARE(edited.count(), 1);
    QCOMPARE(accepted.count(), 1);
    QCOMPARE(take.shotName, QStringLiteral("S2"));
    QCOMPARE(take.takeName, QStringLiteral("S2_001"));
    QCOMPARE(take.notes, QStringLiteral("n2"));
    QCOMPARE(take.description, QStringLiteral("d2"));
    // Every timecode goes through print and parse: the rate becomes -1.
    QCOMPARE(take.start, TCValue(10, 0, 0, 0, -1, false));
    QCOMPARE(take.end, TCValue(10, 0, 9, 0, -1, false));
    // The B start was never touched, yet its rate still changes from 30 to -1 because it is
    // reparsed too.
    QCOMPARE(take.startAlt, TCValue(11, 0, 0, 5, -1, false));
    QCOMPARE(take.takeNumber, 0); // not a number
    QCOMPARE(take.id, 12);
    QCOMPARE(take.origName, QStringLiteral("orig"));
    QCOMPARE(take.info, QStringLiteral("i2"));
    QCOMPARE(take.select, QStringLiteral("--"));
    QCOMPARE(take.userData, QStringLiteral("u2"));
    // The marks tree is not written back, so the one mark stays.
    QCOMPARE(take.marks.size(), 1); // display only
}

// An empty start field parses to an invalid timecode, and the duration column then gives an empty
// string instead of a value.
void TakeEditorTest::clearedStartLeavesNoDuration()
{
    Take take = sampleTake();
    QVERIFY(!take.data(Take::ColumnDuration).toString().isEmpty());
    TakeEditor editor(&take, {});
    field<QLineEdit>(editor, "lineEditTCAStart")->clear();
    // apply writes the fields into the take without going through the dialog buttons.
    editor.apply();
    QVERIFY(!take.start.valid);
    QCOMPARE(take.data(Take::ColumnDuration).toString(), QString());
}

// Cancel writes nothing: the take still compares equal to the copy, and takeEdited is not emitted.
void TakeEditorTest::cancelChangesNothing()
{
    Take take = sampleTake();
    const Take before = take;
    TakeEditor editor(&take, {});
    QSignalSpy edited(&editor, &TakeEditor::takeEdited);
    field<QLineEdit>(editor, "lineEditShot")->setText(QStringLiteral("changed"));
    field<QDialogButtonBox>(editor, "buttonBox")->button(QDialogButtonBox::Cancel)->click();
    QVERIFY(take == before);
    QCOMPARE(edited.count(), 0);
}

// With options A and B, a select value that is not an option is appended after them, so "Good"
// gives four entries. An empty value or "--" adds nothing.
void TakeEditorTest::selectKeptThroughTheCombo_data()
{
    QTest::addColumn<QString>("select");
    QTest::addColumn<QStringList>("entries");

    QTest::newRow("an option") << "B" << QStringList{"--", "A", "B"};
    QTest::newRow("none of the options") << "Good" << QStringList{"--", "A", "B", "Good"};
    QTest::newRow("empty") << "" << QStringList{"--", "A", "B"};
    QTest::newRow("the empty rating") << "--" << QStringList{"--", "A", "B"};
}

// Accepting the editor unchanged keeps the select rating, also one the options do not offer.
void TakeEditorTest::selectKeptThroughTheCombo()
{
    QFETCH(QString, select);
    QFETCH(QStringList, entries);
    Take take = sampleTake();
    take.select = select;
    TakeEditor editor(&take, {QStringLiteral("A"), QStringLiteral("B")});
    auto *combo = field<QComboBox>(editor, "comboBoxSelect");
    QStringList shown;
    for (int i = 0; i < combo->count(); ++i)
        shown << combo->itemText(i);
    QCOMPARE(shown, entries);
    editor.apply();
    // An empty select shows as "--" and is written back as "--".
    QCOMPARE(take.select, select.isEmpty() ? QStringLiteral("--") : select);
}

// Clearing the take with setTake(nullptr) makes Ok write nothing. The dialog then emits rejected
// rather than accepted, and takeEdited stays silent.
void TakeEditorTest::okWithoutATakeWritesNothing()
{
    Take take = sampleTake();
    const Take before = take;
    TakeEditor editor(&take, {});
    QSignalSpy edited(&editor, &TakeEditor::takeEdited);
    QSignalSpy rejected(&editor, &QDialog::rejected);
    field<QLineEdit>(editor, "lineEditShot")->setText(QStringLiteral("changed"));
    editor.setTake(nullptr);  // the take was removed while the editor was open
    field<QDialogButtonBox>(editor, "buttonBox")->button(QDialogButtonBox::Ok)->click();
    QVERIFY(take == before);
    QCOMPARE(edited.count(), 0);
    QCOMPARE(rejected.count(), 1);
}

// QTEST_MAIN creates the application object the dialogs need before any test runs.
QTEST_MAIN(TakeEditorTest)
#include "tst_takeeditor.moc"
