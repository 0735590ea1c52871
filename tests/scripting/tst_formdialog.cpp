// Forms described by Python as JSON: the description's checks, the dialog's widgets and values,
// and cmd.showForm / cmd.formFinished as the package uses them from the embedded interpreter.
#include "formdialog.h"
#include "progressdialog.h"
#include "python_cmd.h"
#include "python_module.h"
#include "pythonhooks.h"
#include "pythonrun.h"
#include "pythontestenv.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QSpinBox>
#include <QTest>

namespace {

// JSON written with single quotes, which moc's parser and the reader both find easier.
QByteArray json(const char *singleQuoted)
{
    // Turns every single quote into a double quote, including escaped ones, so `'Deck \'A\''`
    // becomes `"Deck \"A\""` and JSON reads the value as Deck "A". widgetsShowAndReturnTheValues
    // checks for exactly that value.
    return QByteArray(singleQuoted).replace('\'', '"');
}

// Every kind of field once, with values.
const QByteArray kAllFields = json("{'title': 'New HyperDeck', 'text': 'A recorder.', 'fields': [\n"
    "    {'name': 'name', 'label': 'Name', 'type': 'text', 'value': 'Deck \\'A\\'', 'required': true},\n"
    "    {'name': 'password', 'label': 'Password', 'type': 'password', 'value': 's3cret'},\n"
    "    {'name': 'port', 'label': 'Port', 'type': 'int', 'value': 9993, 'minimum': 1, 'maximum': 65535},\n"
    "    {'name': 'delay', 'label': 'Delay', 'type': 'float', 'default': 0.25},\n"
    "    {'name': 'broadcast', 'label': 'Broadcast', 'type': 'bool', 'value': true},\n"
    "    {'name': 'kind', 'label': 'Kind', 'type': 'choice', 'value': 'osc',\n"
    "     'choices': [['hyperdeck', 'HyperDeck recorder'], ['osc', 'OSC device']], 'help': 'What it is.'}\n"
    "]}");

QPushButton *okButton(QDialog *dialog)
{
    // Expects the dialog to hold a QDialogButtonBox with an Ok button. The first button box found
    // is used.
    return dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
}

} // namespace

// Every test shares one embedded interpreter started in initTestCase. A Python list `finished`
// records each cmd.formFinished emission. cleanup deletes leftover dialogs and empties that list,
// so each test starts with no dialogs and no recorded results.
class FormDialogTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void descriptionIsChecked_data();
    void descriptionIsChecked();
    void widgetsShowAndReturnTheValues();
    void requiredTextKeepsOkDisabled();
    void drawnInTheProgramsDialogLook();

    void pythonShowsAFormAndGetsTheValuesBack();
    void sameFormIdOpensOneDialog();
    void formFromAPythonThreadOpensOnTheMainThread();
    void invalidDescriptionIsRefusedWithTheReason();
    void tableListsRowsAndHandsBackNoValue();
    void progressFromAPythonThreadNeverWaitsAndCancels();

private:
    QString run(const QString &code);
    FormDialog *openForm(const QString &formId) const;

    // Supplies the application directory the interpreter is initialised from.
    PythonTestEnvironment m_env;
    VeskPythonModule *m_host = nullptr;
    VeskPython *m_api = nullptr;
    // Passed to the API as the main window. Forms and progress dialogs become its children, which
    // is how the tests find them.
    QWidget *m_window = nullptr;
    // Collects everything the API writes through doWrite, including the reasons showForm gives for
    // refusing a description.
    QString m_console;
};

// The snippets assign to `result`. The returned text is compared against Python repr output, so
// strings appear quoted and lists bracketed.
QString FormDialogTest::run(const QString &code)
{
    return runPythonForResult(m_host, code);
}

FormDialog *FormDialogTest::openForm(const QString &formId) const
{
    // Forms are named "form:" followed by their id. Requiring exactly one match that is also
    // visible makes both a duplicate dialog and a closed one count as "no open form".
    const auto forms = m_window->findChildren<FormDialog *>(QStringLiteral("form:") + formId);
    return forms.size() == 1 && forms.first()->isVisible() ? forms.first() : nullptr;
}

void FormDialogTest::initTestCase()
{
    m_host = new VeskPythonModule();
    m_host->setApplicationDirectory(m_env.path());
    m_host->Init();
    QVERIFY2(!m_host->error, qPrintable(m_host->errorText));
    m_api = new VeskPython();
    m_window = new QWidget();
    // The main-window value is set before bindCmd, so the bound cmd has a parent for the dialogs
    // it opens.
    m_api->setMainWindowValue(m_window);
    QVERIFY(m_host->bindCmd(m_api));
    connect(m_api, &VeskPython::doWrite, this, [this](const QString &text) { m_console += text; });
    // Each entry holds the id, the accepted flag, the decoded values and whether the slot ran on
    // Python's main thread. A trailing True therefore shows delivery on the main thread, even for
    // forms requested from a Python worker thread.
    m_host->RunCommand(QStringLiteral("import json, threading\nfrom VeskApp import cmd\n"
                                      "finished = []\n"
                                      "cmd.formFinished.connect(lambda i, ok, v: finished.append((i, ok, json.loads(v), "
                                      "threading.current_thread() is threading.main_thread())))"));
}

void FormDialogTest::cleanupTestCase()
{
    // The host is deleted before the API object and window it was bound to.
    delete m_host;
    delete m_api;
    delete m_window;
}

void FormDialogTest::cleanup()
{
    // Leftover dialogs are deleted so that openForm and the child counts in the next test start
    // from zero.
    for (FormDialog *dialog : m_window->findChildren<FormDialog *>())
        delete dialog;
    for (ProgressDialog *dialog : m_window->findChildren<ProgressDialog *>())
        delete dialog;
    // Empties the shared `finished` list so each test's repr comparison sees only its own results.
    run(QStringLiteral("finished.clear()"));
    m_console.clear();
}

void FormDialogTest::descriptionIsChecked_data()
{
    // A row with an empty error must parse. Otherwise parse must fail and its reason must contain
    // the error text as a substring.
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("error");

    QTest::newRow("every field type") << kAllFields << QString();
    QTest::newRow("no fields") << json("{'title': 'Sure?'}") << QString();
    // The key is unquoted and the array is never closed, so this is not valid JSON at all.
    QTest::newRow("not JSON") << QByteArray("{fields: [") << QStringLiteral("not JSON");
    QTest::newRow("not an object") << QByteArray("[1]") << QStringLiteral("not a JSON object");
    QTest::newRow("fields not an array") << json("{'fields': {}}") << QStringLiteral("\"fields\" is not an array");
    QTest::newRow("field without a name")
        << json("{'fields': [{'type': 'text'}]}") << QStringLiteral("field 0 has no name");
    QTest::newRow("unknown type")
        << json("{'fields': [{'name': 'a', 'type': 'file'}]}") << QStringLiteral("unknown type \"file\"");
    QTest::newRow("two fields of one name")
        << json("{'fields': [{'name': 'a', 'type': 'text'}, {'name': 'a', 'type': 'int'}]}")
        << QStringLiteral("two fields are named \"a\"");
    QTest::newRow("choice without choices")
        << json("{'fields': [{'name': 'k', 'type': 'choice', 'choices': []}]}") << QStringLiteral("offers no choices");
    QTest::newRow("choice of an object")
        << json("{'fields': [{'name': 'k', 'type': 'choice', 'choices': [{'a': 1}]}]}")
        << QStringLiteral("neither a text nor a [value, label] pair");
    QTest::newRow("table without columns")
        << json("{'fields': [{'name': 't', 'type': 'table', 'rows': [['a']]}]}") << QStringLiteral("has no columns");
    QTest::newRow("table row not a list")
        << json("{'fields': [{'name': 't', 'type': 'table', 'columns': ['A'], 'rows': ['a']}]}")
        << QStringLiteral("row that is not an array");
    QTest::newRow("minimum above maximum")
        << json("{'fields': [{'name': 'p', 'type': 'int', 'minimum': 5, 'maximum': 4}]}")
        << QStringLiteral("minimum above its maximum");
}

void FormDialogTest::descriptionIsChecked()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, error);
    QString reason;
    const auto description = FormDialog::parse(json, &reason);
    // has_value() must be the opposite of "an error is expected", so an unexpected success fails
    // just as an unexpected failure does.
    QCOMPARE(description.has_value(), error.isEmpty());
    if (!error.isEmpty())
        QVERIFY2(reason.contains(error), qPrintable(reason));
}

void FormDialogTest::widgetsShowAndReturnTheValues()
{
    // Called without a reason pointer, since this description is valid.
    const auto description = FormDialog::parse(kAllFields);
    QVERIFY(description);
    FormDialog dialog(*description);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("New HyperDeck"));

    // Each field's widget carries the field's name as its objectName, and every lookup below
    // relies on that.
    auto *password = dialog.findChild<QLineEdit *>(QStringLiteral("password"));
    QVERIFY(password);
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    QCOMPARE(dialog.findChild<QSpinBox *>(QStringLiteral("port"))->maximum(), 65535);
    auto *kind = dialog.findChild<QComboBox *>(QStringLiteral("kind"));
    // The combo shows the label of the pair whose value equals 'value'. For 'osc' that is "OSC
    // device".
    QCOMPARE(kind->currentText(), QStringLiteral("OSC device"));
    QCOMPARE(kind->toolTip(), QStringLiteral("What it is."));

    const QJsonObject shown = dialog.values();
    QCOMPARE(shown.value("name").toString(), QStringLiteral("Deck \"A\""));
    QCOMPARE(shown.value("password").toString(), QStringLiteral("s3cret"));
    // The port must come back as a JSON number, not as text, so Python receives an int-like value.
    QVERIFY(shown.value("port").isDouble());
    QCOMPARE(shown.value("port").toInt(), 9993);
    // Delay has no 'value', only 'default' 0.25, and still reports 0.25.
    QCOMPARE(shown.value("delay").toDouble(), 0.25);
    QCOMPARE(shown.value("broadcast").toBool(), true);
    QCOMPARE(shown.value("kind").toString(), QStringLiteral("osc"));

    dialog.findChild<QSpinBox *>(QStringLiteral("port"))->setValue(70000);  // clamped to the maximum
    dialog.findChild<QCheckBox *>(QStringLiteral("broadcast"))->setChecked(false);
    // Index 0 is the ['hyperdeck', 'HyperDeck recorder'] pair.
    kind->setCurrentIndex(0);
    const QJsonObject edited = dialog.values();
    QCOMPARE(edited.value("port").toInt(), 65535);
    QCOMPARE(edited.value("broadcast").toBool(), false);
    QCOMPARE(edited.value("kind").toString(), QStringLiteral("hyperdeck"));  // the value, not the label
}

void FormDialogTest::requiredTextKeepsOkDisabled()
{
    const auto description = FormDialog::parse(
        json("{'fields': [{'name': 'host', 'type': 'text', 'required': true}, {'name': 'note', 'type': 'text'}]}"));
    FormDialog dialog(*description);
    // OK starts disabled because the required host field is empty. The optional note field plays
    // no part.
    QVERIFY(!okButton(&dialog)->isEnabled());
    // Whitespace-only text still counts as empty for a required field.
    dialog.findChild<QLineEdit *>(QStringLiteral("host"))->setText(QStringLiteral("   "));
    QVERIFY(!okButton(&dialog)->isEnabled());
    dialog.findChild<QLineEdit *>(QStringLiteral("host"))->setText(QStringLiteral("deck.local"));
    QVERIFY(okButton(&dialog)->isEnabled());
}

// The form opens over the dark main window and looks like the program's other dialogs: a dark
// panel, light fields, dark buttons (the platform's default look is light throughout).
void FormDialogTest::drawnInTheProgramsDialogLook()
{
    const auto description = FormDialog::parse(kAllFields);
    FormDialog dialog(*description);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The dialog is rendered into an image, so colours are read from pixels rather than from
    // stylesheets or palettes.
    const QImage picture = dialog.grab().toImage();
    // A point of `widget` just inside its right edge, half-way down, in the dialog's picture.
    const auto grey = [&](const QWidget *widget) {
        // Sampling 4 pixels inside the right edge, half-way down, avoids the widget's border and
        // its text.
        const QPoint at = widget->mapTo(&dialog, QPoint(widget->width() - 4, widget->height() / 2));
        return qGray(picture.pixel(at));
    };
    // This pixel sits 2 in from the left and 3 up from the bottom, in the panel's margin. Below 64
    // counts as dark and above 128 as light.
    QVERIFY2(qGray(picture.pixel(2, picture.height() - 3)) < 64, "panel");
    QVERIFY2(grey(dialog.findChild<QLineEdit *>(QStringLiteral("name"))) > 128, "text field");
    QVERIFY2(grey(okButton(&dialog)) < 64, "OK button");
}

void FormDialogTest::pythonShowsAFormAndGetsTheValuesBack()
{
    // The JSON is embedded as a Python literal. showForm answers True once the description is
    // accepted.
    QCOMPARE(run(QStringLiteral("result = repr(cmd.showForm('dev1', %1))").arg(PythonHooks::literal(QString::fromUtf8(kAllFields)))),
             QStringLiteral("True"));
    FormDialog *dialog = openForm(QStringLiteral("dev1"));
    QVERIFY(dialog);
    // Not modal: the operator keeps the window while a form is open.
    QCOMPARE(dialog->windowModality(), Qt::NonModal);
    QCOMPARE(dialog->parentWidget(), m_window);

    // A non-ASCII name checks that text reaches Python unchanged through the JSON round trip.
    dialog->findChild<QLineEdit *>(QStringLiteral("name"))->setText(QStringLiteral("Deck B \u00e9"));
    QTest::mouseClick(okButton(dialog), Qt::LeftButton);
    // Retried until the result arrives. The keys appear in alphabetical order because QJsonObject
    // keeps its keys sorted and json.loads preserves that order.
    QTRY_COMPARE(run(QStringLiteral("result = repr(finished)")),
                 QStringLiteral("[('dev1', True, {'broadcast': True, 'delay': 0.25, 'kind': 'osc', 'name': 'Deck B \u00e9', "
                                "'password': 's3cret', 'port': 9993}, True)]"));
    // After OK the form must no longer be open.
    QTRY_VERIFY(!openForm(QStringLiteral("dev1")));

    // Cancelled: no values.
    run(QStringLiteral("finished.clear()\ncmd.showForm('dev2', %1)").arg(PythonHooks::literal(QString::fromUtf8(kAllFields))));
    QVERIFY(openForm(QStringLiteral("dev2")));
    openForm(QStringLiteral("dev2"))->reject();
    // A cancelled form reports False with an empty object. The check is not retried, so the result
    // must reach Python by the time reject() returns.
    QCOMPARE(run(QStringLiteral("result = repr(finished)")), QStringLiteral("[('dev2', False, {}, True)]"));
}

void FormDialogTest::sameFormIdOpensOneDialog()
{
    // Three requests under one id leave a single dialog. A different id adds a second dialog.
    run(QStringLiteral("for _ in range(3):\n    cmd.showForm('edit', %1)").arg(PythonHooks::literal(QString::fromUtf8(kAllFields))));
    QCOMPARE(m_window->findChildren<FormDialog *>().size(), 1);
    run(QStringLiteral("cmd.showForm('other', %1)").arg(PythonHooks::literal(QString::fromUtf8(kAllFields))));
    QCOMPARE(m_window->findChildren<FormDialog *>().size(), 2);
}

void FormDialogTest::formFromAPythonThreadOpensOnTheMainThread()
{
    // The worker thread's showForm call returns True before the dialog exists. The dialog appears
    // only once the main thread's event loop runs, which is what the retry below waits for.
    QCOMPARE(run(QStringLiteral("answers = []\n"
                                "t = threading.Thread(target=lambda: answers.append(cmd.showForm('threaded', %1)))\n"
                                "t.start()\nt.join()\nresult = repr(answers)")
                     .arg(PythonHooks::literal(QString::fromUtf8(json("{'fields': [{'name': 'a', 'type': 'bool'}]}"))))),
             QStringLiteral("[True]"));
    QTRY_VERIFY(openForm(QStringLiteral("threaded")));
    FormDialog *dialog = openForm(QStringLiteral("threaded"));
    // The dialog belongs to the GUI thread, not to the Python thread that asked for it.
    QCOMPARE(dialog->thread(), QThread::currentThread());
    dialog->accept();
    // A bool field with no value comes back as False.
    QCOMPARE(run(QStringLiteral("result = repr(finished)")), QStringLiteral("[('threaded', True, {'a': False}, True)]"));
}

void FormDialogTest::invalidDescriptionIsRefusedWithTheReason()
{
    // An unknown field type makes showForm return False and open nothing.
    QCOMPARE(run(QStringLiteral("result = repr(cmd.showForm('bad', '{\"fields\": [{\"name\": \"x\", \"type\": \"colour\"}]}'))")),
             QStringLiteral("False"));
    QVERIFY(m_window->findChildren<FormDialog *>().isEmpty());
    // The reason reaches the console prefixed with "showForm: ". It is retried because the write
    // may be delivered later.
    QTRY_VERIFY2(m_console.contains(QStringLiteral("showForm: field \"x\" has an unknown type \"colour\"")),
                 qPrintable(m_console));
}

// Collect Files shows what it will copy as a table above its other fields.
void FormDialogTest::tableListsRowsAndHandsBackNoValue()
{
    // The third row has a single cell, the second holds HTML-like text and a number, and the table
    // field sits beside an ordinary bool field.
    const auto description = FormDialog::parse(json(
        "{'fields': [{'name': 'files', 'type': 'table', 'columns': ['Device', 'Take', 'Size'],\n"
        "  'rows': [['Deck A', 'T1', '1.0 MB'], ['Audio', 'T2 <b>x</b>', 12], ['Short']]},\n"
        " {'name': 'md5', 'type': 'bool', 'value': true}]}"));
    QVERIFY(description);
    FormDialog dialog(*description);
    auto *table = dialog.findChild<QTableWidget *>(QStringLiteral("files"));
    QVERIFY(table);
    QCOMPARE(table->rowCount(), 3);
    QCOMPARE(table->columnCount(), 3);
    QCOMPARE(table->horizontalHeaderItem(1)->text(), QStringLiteral("Take"));
    // Markup is shown as literal text, and the number 12 is shown as "12".
    QCOMPARE(table->item(1, 1)->text(), QStringLiteral("T2 <b>x</b>"));
    QCOMPARE(table->item(1, 2)->text(), QStringLiteral("12"));
    // Cells missing from a short row have no item at all, so item() returns null.
    QVERIFY(!table->item(2, 1));
    QCOMPARE(table->editTriggers(), QAbstractItemView::NoEditTriggers);
    const QJsonObject values = dialog.values();
    // The table contributes no key, so only md5 appears in the values.
    QCOMPARE(values.keys(), QStringList{QStringLiteral("md5")});
}

// The package's copy thread drives the dialog: its calls return while the main thread is busy
// (here: waiting for that very thread), the dialog is made on the main thread, Cancel reaches
// Python once, and the end turns the button into Close.
void FormDialogTest::progressFromAPythonThreadNeverWaitsAndCancels()
{
    // join(2) waits at most two seconds. is_alive() being False shows that showProgress and
    // setProgress returned while the main thread was still blocked in that join.
    QCOMPARE(run(QStringLiteral(
                 "cancels = []\n"
                 "cmd.progressCancelled.connect(lambda i: cancels.append(i))\n"
                 "def work():\n"
                 "    cmd.showProgress('copy', 'Collect Files')\n"
                 "    cmd.setProgress('copy', 0.25, '1 of 4 files')\n"
                 "t = threading.Thread(target=work)\n"
                 "t.start()\nt.join(2)\nresult = repr(t.is_alive())")),
             QStringLiteral("False"));
    ProgressDialog *dialog = nullptr;
    // Retried because the dialog is only built once the main event loop runs again.
    QTRY_VERIFY((dialog = m_window->findChild<ProgressDialog *>(QStringLiteral("progress:copy"))));
    QCOMPARE(dialog->thread(), QThread::currentThread());
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Collect Files"));
    auto *bar = dialog->findChild<QProgressBar *>(QStringLiteral("progressBar"));
    // Progress 0.25 maps to a quarter of the bar's maximum, so a maximum of 1000 would give 250.
    QTRY_COMPARE(bar->value(), bar->maximum() / 4);
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("progressText"))->text(), QStringLiteral("1 of 4 files"));

    auto *button = dialog->findChild<QPushButton *>(QStringLiteral("progressButton"));
    QTest::mouseClick(button, Qt::LeftButton);
    dialog->reject();  // Escape as well: asked once only, and the dialog stays until the work ends
    // Cancel and Escape together must produce exactly one 'copy' entry. The dialog stays visible
    // with its button disabled until the work finishes.
    QTRY_COMPARE(run(QStringLiteral("result = repr(cancels)")), QStringLiteral("['copy']"));
    QVERIFY(dialog->isVisible());
    QVERIFY(!button->isEnabled());

    // finishProgress runs on the main thread here, so its effects are checked without retrying.
    run(QStringLiteral("cmd.finishProgress('copy', '3 copied and verified (cancelled)')"));
    QCOMPARE(button->text(), QStringLiteral("Close"));
    QVERIFY(button->isEnabled());
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("progressText"))->text(),
             QStringLiteral("3 copied and verified (cancelled)"));
    // The QPointer turns null once the dialog is deleted. Clicking Close must delete the dialog,
    // not just hide it.
    QPointer<ProgressDialog> closing(dialog);
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_VERIFY(!closing);
    // Calls for a dialog that is gone do nothing.
    run(QStringLiteral("cmd.setProgress('copy', 0.5, 'x')\ncmd.finishProgress('copy', 'y')"));
    // The late setProgress and finishProgress calls must not recreate a dialog.
    QVERIFY(!m_window->findChild<ProgressDialog *>());
}

QTEST_MAIN(FormDialogTest)
#include "tst_formdialog.moc"
