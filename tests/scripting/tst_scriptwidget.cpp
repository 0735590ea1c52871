/*
 * Tests for the script console widget and its editors. ScriptWidget::write queues text and shows
 * it in the history pane only at a timed refresh, every kUpdateIntervalMs, while it emits logWrite
 * at once for each write; the pane keeps at most kMaxPaneLines lines. The run buttons and
 * Ctrl+Return emit pythonCommand with the editor's text and show the command in the pane.
 * echoCommand always logs, but it shows the command only when "log all" is checked. The remaining
 * tests cover save/load through QSettings, the width of ScriptEditor's line-number gutter, and
 * TextEdit's editingFinished.
 */
#include "scripteditor.h"
#include "scriptwidget.h"
#include "textEdit.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <thread>

class ScriptWidgetTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void thousandWritesMakeOneRefreshInOrder();
    void writeFromAnotherThreadAppearsAtNextRefresh();
    void runShowsTheCommandAndSendsIt_data();
    void runShowsTheCommandAndSendsIt();
    void runSelectedWithNothingSelectedDoesNothing();
    void echoedCommandsShownOnlyWithLogAll();
    void clearHistoryKeepsPendingText();
    void paneKeepsTheNewestLines();
    void settingsRoundTrip();
    void gutterWidensAtTenthLine();
    void controlReturnRunsSelection();
    void textEditReportsEditingFinished();

private:
    // The helpers find children by object name, so they depend on the names history, script and
    // each button's name that ScriptWidget gives its children.
    static QPlainTextEdit *pane(ScriptWidget &w) { return w.findChild<QPlainTextEdit *>(QStringLiteral("history")); }
    static ScriptEditor *editor(ScriptWidget &w) { return w.findChild<ScriptEditor *>(QStringLiteral("script")); }
    static QPushButton *button(ScriptWidget &w, const char *name) { return w.findChild<QPushButton *>(QLatin1String(name)); }
};

// A thousand writes ("0," to "999,") must show nothing at first, then appear joined in one
// refresh: a single textChanged on the pane, but one logWrite per write.
void ScriptWidgetTest::thousandWritesMakeOneRefreshInOrder()
{
    ScriptWidget console;
    QSignalSpy paneChanged(pane(console), &QPlainTextEdit::textChanged);
    QSignalSpy logged(&console, &ScriptWidget::logWrite);
    QString expected;
    for (int i = 0; i < 1000; ++i) {
        const QString text = QStringLiteral("%1,").arg(i);
        console.write(text);
        expected += text;
    }
    QCOMPARE(console.shownText(), QString()); // nothing before the refresh
    QTRY_COMPARE(console.shownText(), expected);
    QCOMPARE(paneChanged.count(), 1);
    QCOMPARE(logged.count(), 1000);
    QCOMPARE(logged.at(999).at(0).toString(), QStringLiteral("999,"));
}

void ScriptWidgetTest::writeFromAnotherThreadAppearsAtNextRefresh()
{
    ScriptWidget console;
    // The write comes from a thread that ends before the check, so the text can only appear
    // through the main thread's next refresh.
    std::thread writer([&console] { console.write(QStringLiteral("from a thread\n")); });
    writer.join();
    QTRY_COMPARE(console.shownText(), QStringLiteral("from a thread\n"));
}

void ScriptWidgetTest::runShowsTheCommandAndSendsIt_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("shown");
    // The command is sent exactly as typed, but in the pane it always ends with a line break:
    // "print(1)" gets one added, and a script already ending in "\n" gets no second one.
    QTest::newRow("one line without break") << "print(1)" << "print(1)\n";
    QTest::newRow("ends with break") << "x = 1\nprint(x)\n" << "x = 1\nprint(x)\n";
}

void ScriptWidgetTest::runShowsTheCommandAndSendsIt()
{
    QFETCH(QString, script);
    QFETCH(QString, shown);
    ScriptWidget console;
    QSignalSpy commands(&console, &ScriptWidget::pythonCommand);
    editor(console)->setPlainText(script);
    // pythonCommand is emitted at once on the click, while the pane changes only at the next
    // refresh, so shownText is checked with QTRY.
    QTest::mousePress(button(console, "buttonRun"), Qt::LeftButton);
    QTest::mouseRelease(button(console, "buttonRun"), Qt::LeftButton);
    QCOMPARE(commands.count(), 1);
    QCOMPARE(commands.at(0).at(0).toString(), script);
    QTRY_COMPARE(console.shownText(), shown);
}

void ScriptWidgetTest::runSelectedWithNothingSelectedDoesNothing()
{
    ScriptWidget console;
    QSignalSpy commands(&console, &ScriptWidget::pythonCommand);
    editor(console)->setPlainText(QStringLiteral("print(1)\nprint(2)"));
    // A press alone is enough to trigger this button, as the second press below shows; with no
    // selection it sends nothing.
    QTest::mousePress(button(console, "buttonRunSelected"), Qt::LeftButton);
    QCOMPARE(commands.count(), 0);
    // Waiting two refresh intervals gives any echo time to appear, so an empty pane here means
    // nothing was queued.
    QTest::qWait(2 * ScriptWidget::kUpdateIntervalMs);
    QCOMPARE(console.shownText(), QString());

    // A selection over two lines is sent with ordinary line breaks.
    QTextCursor cursor = editor(console)->textCursor();
    // QTextCursor's selected text separates paragraphs with U+2029, so the widget must turn them
    // into "\n" for the comparison below to hold.
    cursor.select(QTextCursor::Document);
    editor(console)->setTextCursor(cursor);
    QTest::mousePress(button(console, "buttonRunSelected"), Qt::LeftButton);
    QCOMPARE(commands.count(), 1);
    QCOMPARE(commands.at(0).at(0).toString(), QStringLiteral("print(1)\nprint(2)"));
}

void ScriptWidgetTest::echoedCommandsShownOnlyWithLogAll()
{
    ScriptWidget console;
    QSignalSpy logged(&console, &ScriptWidget::logWrite);
    // Without "log all", the command is logged without a trailing newline and never shown; with it
    // checked, the shown and the logged text both end in "\n".
    console.echoCommand(QStringLiteral("import vesk;vesk.startup()"));
    QCOMPARE(logged.count(), 1);
    QCOMPARE(logged.at(0).at(0).toString(), QStringLiteral("import vesk;vesk.startup()"));
    QTest::qWait(2 * ScriptWidget::kUpdateIntervalMs);
    QCOMPARE(console.shownText(), QString());

    console.findChild<QCheckBox *>(QStringLiteral("checkBoxLogAll"))->setChecked(true);
    console.echoCommand(QStringLiteral("import vesk;vesk.teardown()"));
    QTRY_COMPARE(console.shownText(), QStringLiteral("import vesk;vesk.teardown()\n"));
    QCOMPARE(logged.last().at(0).toString(), QStringLiteral("import vesk;vesk.teardown()\n"));
}

void ScriptWidgetTest::clearHistoryKeepsPendingText()
{
    ScriptWidget console;
    console.write(QStringLiteral("old\n"));
    QTRY_COMPARE(console.shownText(), QStringLiteral("old\n"));
    // "new\n" is still queued when Clear History is pressed; the pane empties at once, but the
    // queue survives and shows at the next refresh.
    console.write(QStringLiteral("new\n"));
    QTest::mousePress(button(console, "buttonClearHistory"), Qt::LeftButton);
    QCOMPARE(console.shownText(), QString());
    QTRY_COMPARE(console.shownText(), QStringLiteral("new\n"));
}

void ScriptWidgetTest::paneKeepsTheNewestLines()
{
    ScriptWidget console;
    QSignalSpy logged(&console, &ScriptWidget::logWrite);
    const int lines = ScriptWidget::kMaxPaneLines + 500;
    for (int i = 0; i < lines; ++i)
        console.write(QStringLiteral("line %1\n").arg(i));
    console.refreshNow();
    QCOMPARE(pane(console)->document()->blockCount(), ScriptWidget::kMaxPaneLines);
    QVERIFY(console.shownText().endsWith(QStringLiteral("line %1\n").arg(lines - 1)));
    QVERIFY(!console.shownText().contains(QLatin1String("line 499\n")));
    // The log gets every line.
    QCOMPARE(logged.count(), lines);
}

void ScriptWidgetTest::settingsRoundTrip()
{
    QTemporaryDir dir;
    // An INI file in a temporary directory; the first widget is destroyed before a new one loads,
    // so the values must come from the file under the keys "script" and "echoAllCommands".
    QSettings settings(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
    {
        ScriptWidget console;
        editor(console)->setPlainText(QStringLiteral("cmd.record()"));
        console.findChild<QCheckBox *>(QStringLiteral("checkBoxLogAll"))->setChecked(true);
        console.save(&settings);
    }
    QCOMPARE(settings.value(QStringLiteral("script")).toString(), QStringLiteral("cmd.record()"));
    QCOMPARE(settings.value(QStringLiteral("echoAllCommands")).toBool(), true);
    ScriptWidget restored;
    restored.load(&settings);
    QCOMPARE(editor(restored)->toPlainText(), QStringLiteral("cmd.record()"));
    QVERIFY(restored.findChild<QCheckBox *>(QStringLiteral("checkBoxLogAll"))->isChecked());
}

void ScriptWidgetTest::gutterWidensAtTenthLine()
{
    ScriptEditor editor;
    // Nine lines need one digit, so the width is 20 plus the advance of '9'; the tenth line needs
    // two digits, giving 20 + 2 × that advance.
    editor.setPlainText(QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8\n9"));
    const int digit = editor.fontMetrics().horizontalAdvance(QLatin1Char('9'));
    QCOMPARE(editor.lineNumberAreaWidth(), 20 + digit);
    editor.appendPlainText(QStringLiteral("10"));
    QCOMPARE(editor.lineNumberAreaWidth(), 20 + 2 * digit);
}

void ScriptWidgetTest::controlReturnRunsSelection()
{
    ScriptWidget console;
    console.show();
    QSignalSpy commands(&console, &ScriptWidget::pythonCommand);
    editor(console)->setPlainText(QStringLiteral("a = 1"));
    editor(console)->selectAll();
    // Ctrl+Return sends the selection; a plain Return only inserts a line break and sends nothing.
    QTest::keyClick(editor(console), Qt::Key_Return, Qt::ControlModifier);
    QCOMPARE(commands.count(), 1);
    QCOMPARE(commands.at(0).at(0).toString(), QStringLiteral("a = 1"));
    QTest::keyClick(editor(console), Qt::Key_Return); // a plain Return only edits
    QCOMPARE(commands.count(), 1);
}

void ScriptWidgetTest::textEditReportsEditingFinished()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *field = new TextEdit(&window);
    auto *other = new QLineEdit(&window);
    layout->addWidget(field);
    layout->addWidget(other);
    window.show();
    // The window must be exposed so that setFocus actually moves focus and triggers the focus-out
    // that editingFinished depends on.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy finished(field, &TextEdit::editingFinished);

    // Focus that comes and goes without any edit must not emit anything.
    field->setFocus();
    other->setFocus();
    QCOMPARE(finished.count(), 0); // never changed

    field->setFocus();
    // Once the text has been changed, every later loss of focus emits editingFinished, even
    // without another edit.
    field->insertPlainText(QStringLiteral("note"));
    other->setFocus();
    QCOMPARE(finished.count(), 1);
    field->setFocus();
    other->setFocus();
    QCOMPARE(finished.count(), 2); // the flag stays set
}

QTEST_MAIN(ScriptWidgetTest)
#include "tst_scriptwidget.moc"
