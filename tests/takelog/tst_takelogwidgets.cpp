/*
 * Qt Test cases for two take-log widgets: the take tree's handling of key presses, and the take
 * line edit's style sheet, take name format and format dialog. KeyCatcher plays the parent window,
 * so a key the tree leaves alone shows up in its list. Each case with a `_data` twin runs once per
 * row, reading the row's values with QFETCH. The format dialog case answers a modal QInputDialog
 * from a zero-delay timer, which only fires inside the dialog's own event loop.
 */
#include "takeFormat.h"
#include "takeLineEdit.h"
#include "taketree.h"
#include "taketreemodel.h"

#include <QApplication>
#include <QInputDialog>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

// Stands for the main window: records the key presses that reach it, apart from the presses
// of the modifier keys themselves, which the test also sends.
class KeyCatcher : public QWidget
{
public:
    // Every non-modifier key combination that reaches this widget, in order of arrival; the tree
    // case expects at most one entry.
    QList<QKeyCombination> keys;

protected:
    // The shift, control, alt and meta presses that QTest sends around the real key are skipped,
    // so a single click with Control held adds exactly one entry.
    void keyPressEvent(QKeyEvent *event) override
    {
        switch (event->key()) {
        case Qt::Key_Control:
        case Qt::Key_Shift:
        case Qt::Key_Alt:
        case Qt::Key_Meta:
            break;
        default:
            keys.append(event->keyCombination());
        }
        // Accepting marks the press handled here, so nothing above this widget sees it.
        event->accept();
    }
};

} // namespace

// QTest runs each private slot as a case, and a slot named with `_data` fills the rows of the case
// of the same name.
class TakeLogWidgetsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void takeTreeLeavesControlKeysToParent_data();
    void takeTreeLeavesControlKeysToParent();
    void lineEditStyle_data();
    void lineEditStyle();
    void setTakeNameFormatGeneratesAndShowsTooltip();
    void formatDialog_data();
    void formatDialog();
};

// Each row is one press on a three-row tree whose row 0 is current, with the expected parent
// count, current row and selected row count. Example: Shift+End from row 0 moves to row 2 and
// extends the selection over rows 0 to 2, giving 2 and 3.
void TakeLogWidgetsTest::takeTreeLeavesControlKeysToParent_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("reachesParent");
    QTest::addColumn<int>("currentRow");
    QTest::addColumn<int>("selectedRows");

    // Every Control combination should pass to the window and leave the tree where it was: row 0
    // current, one row selected.
    QTest::newRow("Control+A is not select-all") << int(Qt::Key_A) << Qt::KeyboardModifiers(Qt::ControlModifier) << true << 0 << 1;
    QTest::newRow("Control+Down does not move") << int(Qt::Key_Down) << Qt::KeyboardModifiers(Qt::ControlModifier) << true << 0 << 1;
    QTest::newRow("Control+digit") << int(Qt::Key_2) << Qt::KeyboardModifiers(Qt::ControlModifier) << true << 0 << 1;
    QTest::newRow("Control+Shift+End") << int(Qt::Key_End) << (Qt::ControlModifier | Qt::ShiftModifier) << true << 0 << 1;
    // Without Control the tree takes the key itself, so the window records nothing.
    QTest::newRow("plain Down moves") << int(Qt::Key_Down) << Qt::KeyboardModifiers() << false << 1 << 1;
    QTest::newRow("Shift+End extends") << int(Qt::Key_End) << Qt::KeyboardModifiers(Qt::ShiftModifier) << false << 2 << 3;
}

void TakeLogWidgetsTest::takeTreeLeavesControlKeysToParent()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, reachesParent);
    QFETCH(int, currentRow);
    QFETCH(int, selectedRows);

    // Three takes named a, b and c give rows 0 to 2.
    TakeTreeModel model;
    for (const char *name : {"a", "b", "c"}) {
        Take take;
        take.takeName = QString::fromLatin1(name);
        model.addTake(take);
    }
    KeyCatcher window;
    // Parented to the window, so a key event the tree ignores travels up to KeyCatcher.
    auto *tree = new TakeTree(&window);
    tree->setModel(&model);
    // Extended selection by rows lets Shift+End select a range, and makes selectedRows() count
    // whole rows.
    tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Making row 0 current is expected to select it too, since the Control rows expect one
    // selected row after the press.
    tree->setCurrentIndex(model.index(0, 0));

    QTest::keyClick(tree, Qt::Key(key), modifiers);
    // KeyCatcher drops the modifier presses, so a key that reaches it counts once.
    QCOMPARE(window.keys.size(), reachesParent ? 1 : 0);
    if (reachesParent)
        QCOMPARE(window.keys.at(0).key(), Qt::Key(key));
    QCOMPARE(tree->currentIndex().row(), currentRow);
    QCOMPARE(tree->selectionModel()->selectedRows().size(), selectedRows);
}

// Expected style sheets for each pair of flags; the error flag turns the text colour to red, and
// recording adds the border and background.
void TakeLogWidgetsTest::lineEditStyle_data()
{
    QTest::addColumn<bool>("error");
    QTest::addColumn<bool>("recording");
    QTest::addColumn<QString>("styleSheet");

    QTest::newRow("neither") << false << false << "";
    QTest::newRow("error") << true << false << "color: red";
    QTest::newRow("recording") << false << true << "color: #fcc;border: 2px solid red; background: #431908";
    QTest::newRow("both") << true << true << "color: red;border: 2px solid red; background: #431908";
}

void TakeLogWidgetsTest::lineEditStyle()
{
    QFETCH(bool, error);
    QFETCH(bool, recording);
    QFETCH(QString, styleSheet);

    TakeLineEdit edit;
    // Start from the opposite flags so that each setter must restyle.
    edit.setError(!error);
    edit.setRecording(!recording);
    // With recording still at its opposite value, the error flag alone decides whether the red
    // colour is present.
    edit.setError(error);
    QCOMPARE(edit.styleSheet().contains(QLatin1String("color: red")), error);
    edit.setRecording(recording);
    // The whole sheet must match, including the ";" joins between the parts.
    QCOMPARE(edit.styleSheet(), styleSheet);
}

void TakeLogWidgetsTest::setTakeNameFormatGeneratesAndShowsTooltip()
{
    TakeFormat format;
    format.setShotName(QStringLiteral("shot1"));
    format.setTakeNumber(QStringLiteral("7"));
    TakeLineEdit edit;
    // The edit keeps the pointer; `format` is declared first, so it is destroyed after the edit.
    edit.setTakeFormatting(&format);

    // Worked: {name} gives "shot1" and {take%2} pads 7 to two digits, "07", so the name is
    // "shot1-07".
    edit.setTakeNameFormat(QStringLiteral("{name}-{take%2}"));
    QCOMPARE(format.getFormatting(), QStringLiteral("{name}-{take%2}"));
    QCOMPARE(format.getTakeName(), QStringLiteral("shot1-07"));
    // The tooltip carries the format string, not the name it produces.
    QCOMPARE(edit.toolTip(), QStringLiteral("{name}-{take%2}"));
}

// Each row gives the text typed into the dialog, whether it is accepted, and the formatting
// expected afterwards; an empty accepted answer leaves the old format in place.
void TakeLogWidgetsTest::formatDialog_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QString>("format");

    QTest::newRow("accepted") << "{name}-{take}" << true << "{name}-{take}";
    QTest::newRow("accepted empty keeps the format") << "" << true << "{name}_{take%3}";
    QTest::newRow("cancelled keeps the format") << "{x}" << false << "{name}_{take%3}";
}

void TakeLogWidgetsTest::formatDialog()
{
    QFETCH(QString, answer);
    QFETCH(bool, accept);
    QFETCH(QString, format);

    // Declared before the window, so it outlives the edit that points at it.
    TakeFormat takeFormat;
    takeFormat.setShotName(QStringLiteral("s"));
    takeFormat.setTakeNumber(QStringLiteral("3"));
    QWidget window;
    auto *edit = new TakeLineEdit(&window);
    edit->setTakeFormatting(&takeFormat);
    // The format the dialog should offer as its initial text.
    edit->setTakeNameFormat(QStringLiteral("{name}_{take%3}"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Every row expects one takeFormatChanged, including the cancelled and the empty one.
    QSignalSpy changed(edit, &TakeLineEdit::takeFormatChanged);

    // The dialog runs its own event loop; answer it from there.
    QInputDialog *seen = nullptr;
    QString title, label, initial;
    QWidget *parent = nullptr;
    // A zero-delay shot runs only once an event loop turns, and the double click below enters the
    // dialog's own loop, so this runs while the dialog is up. If no QInputDialog is the active
    // modal widget, `seen` stays null and the check after the click fails.
    QTimer::singleShot(0, this, [&] {
        seen = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
        if (!seen)
            return;
        title = seen->windowTitle();
        label = seen->labelText();
        initial = seen->textValue();
        parent = seen->parentWidget();
        // The answer is set before accepting or rejecting, so it is the text the edit reads back.
        seen->setTextValue(answer);
        if (accept)
            seen->accept();
        else
            seen->reject();
    });
    // Returns only after the timer's lambda has closed the dialog.
    QTest::mouseDClick(edit, Qt::LeftButton);

    QVERIFY(seen);
    QCOMPARE(title, QStringLiteral("Take Name Format"));
    QCOMPARE(label, QStringLiteral("Take Format, eg: {name}_{take%3}: "));
    QCOMPARE(initial, QStringLiteral("{name}_{take%3}"));
    // The dialog is parented to the window that holds the edit.
    QCOMPARE(parent, &window);
    QCOMPARE(changed.count(), 1);
    // Only an accepted, non-empty answer replaces the formatting.
    QCOMPARE(takeFormat.getFormatting(), format);
    // The tooltip shows the format given through the slot, not the one edited here.
    QCOMPARE(edit->toolTip(), QStringLiteral("{name}_{take%3}"));
}

QTEST_MAIN(TakeLogWidgetsTest)
#include "tst_takelogwidgets.moc"
