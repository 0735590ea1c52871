/*
 * Tests the import-options dialog for capture files: its designed form, how each check box gates
 * its own combo box, how a combo index maps to an ImportMode, how parse() turns a JSON file into
 * per-section counts on the labels, how Browse asks an injected file-dialog function, and that
 * Load and Cancel finish the dialog on mouse press. The helpers in the anonymous namespace write
 * JSON documents with chosen section sizes into a temporary directory for parse() to read. Each
 * test builds its own FileOptions, with no settings or with a settings file of its own, so no
 * state carries from one test to the next.
 */
#include "fileoptions.h"
#include "fileoptionsform.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// Registers ImportMode as a meta type so it can be a QTest data column and be read back with
// QFETCH and QTEST.
Q_DECLARE_METATYPE(ImportMode)

namespace {

// Writes bytes to a file called name inside dir and returns its full path. If the file cannot be
// opened or fewer bytes are written than given, it returns an empty QString instead, which callers
// pass straight on to parse().
QString writeJson(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    return path;
}

// Builds a JSON object whose "takes", "shots" and "devices" arrays hold the given number of
// entries each. A negative count leaves that key out altogether, so documentWith(5, -1, -1) has
// five takes and neither a shots nor a devices key.
QByteArray documentWith(int takes, int shots, int devices)
{
    QJsonObject json;
    // Each entry is a small object {"n": i}; only the length of the array matters to the dialog.
    const auto array = [](int count) {
        QJsonArray a;
        for (int i = 0; i < count; ++i)
            a.append(QJsonObject{{QStringLiteral("n"), i}});
        return a;
    };
    if (takes >= 0)
        json.insert(QStringLiteral("takes"), array(takes));
    if (shots >= 0)
        json.insert(QStringLiteral("shots"), array(shots));
    if (devices >= 0)
        json.insert(QStringLiteral("devices"), array(devices));
    return QJsonDocument(json).toJson();
}

} // namespace

class FileOptionsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void formAsDesigned();
    void comboValue_data();
    void comboValue();
    void modes_data();
    void modes();
    void parseCounts_data();
    void parseCounts();
    void unreadableFileKeepsTheCounts();
    void browseParsesTheChosenFile();
    void loadAndCancelActOnPress();
};

// Checks the form as built: title, size, group title, the unchecked set-current box, and three
// combos that each hold three items, start at index 0 and are enabled. It then toggles only the
// shots check box to show that each combo follows its own box and no other.
void FileOptionsTest::formAsDesigned()
{
    FileOptions dialog(nullptr);
    Ui::FileOptions *ui = dialog.form();
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Dialog"));
    QCOMPARE(dialog.size(), QSize(314, 257));
    QCOMPARE(ui->groupBox->title(), QStringLiteral("Contents"));
    QCOMPARE(ui->checkBoxSetCurrent->text(), QStringLiteral("Set As Current Working File"));
    QVERIFY(!ui->checkBoxSetCurrent->isChecked());
    for (QComboBox *combo : {ui->comboBoxTakes, ui->comboBoxShots, ui->comboBoxDevices}) {
        QCOMPARE(combo->count(), 3);
        QCOMPARE(combo->itemText(0), QStringLiteral("Replace"));
        QCOMPARE(combo->itemText(2), QStringLiteral("Merge"));
        QCOMPARE(combo->currentIndex(), 0);
        QVERIFY(combo->isEnabled());
    }
    // Each combo box follows its own check box only.
    ui->checkBoxShots->setChecked(false);
    QVERIFY(!ui->comboBoxShots->isEnabled());
    QVERIFY(ui->comboBoxTakes->isEnabled());
    QVERIFY(ui->comboBoxDevices->isEnabled());
    // Checking the box again enables its combo again, so the link works in both directions, not
    // only on uncheck.
    ui->checkBoxShots->setChecked(true);
    QVERIFY(ui->comboBoxShots->isEnabled());
}

// Indexes 0, 1 and 2 give Replace, Append and Merge in combo order. Any other index gives Skip,
// both 3 (one past the last item) and -1 (the index of a combo with no current item).
void FileOptionsTest::comboValue_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<ImportMode>("mode");
    QTest::newRow("0") << 0 << ImportMode::Replace;
    QTest::newRow("1") << 1 << ImportMode::Append;
    QTest::newRow("2") << 2 << ImportMode::Merge;
    QTest::newRow("3") << 3 << ImportMode::Skip;
    QTest::newRow("-1") << -1 << ImportMode::Skip;
}

void FileOptionsTest::comboValue()
{
    QFETCH(int, index);
    QFETCH(ImportMode, mode);
    // comboValue is static, so it is tested without building a dialog.
    QCOMPARE(FileOptions::comboValue(index), mode);
}

// Each row gives a check state and combo index per section and the modes expected back. An
// unchecked section yields Skip whatever its combo shows: in the third row takes sits at index 2
// (Merge) but reads Skip.
void FileOptionsTest::modes_data()
{
    QTest::addColumn<bool>("takesChecked");
    QTest::addColumn<int>("takesIndex");
    QTest::addColumn<bool>("shotsChecked");
    QTest::addColumn<int>("shotsIndex");
    QTest::addColumn<bool>("devicesChecked");
    QTest::addColumn<int>("devicesIndex");
    QTest::addColumn<ImportMode>("takes");
    QTest::addColumn<ImportMode>("shots");
    QTest::addColumn<ImportMode>("devices");
    QTest::newRow("defaults") << true << 0 << true << 0 << true << 0 << ImportMode::Replace
                              << ImportMode::Replace << ImportMode::Replace;
    QTest::newRow("each its own") << true << 2 << true << 1 << true << 0 << ImportMode::Merge
                                  << ImportMode::Append << ImportMode::Replace;
    QTest::newRow("unchecked is skip whatever the combo") << false << 2 << true << 2 << false << 1
                                                          << ImportMode::Skip << ImportMode::Merge
                                                          << ImportMode::Skip;
    QTest::newRow("all cleared") << false << 0 << false << 0 << false << 0 << ImportMode::Skip
                                 << ImportMode::Skip << ImportMode::Skip;
}

void FileOptionsTest::modes()
{
    QFETCH(bool, takesChecked);
    QFETCH(int, takesIndex);
    QFETCH(bool, shotsChecked);
    QFETCH(int, shotsIndex);
    QFETCH(bool, devicesChecked);
    QFETCH(int, devicesIndex);
    FileOptions dialog(nullptr);
    Ui::FileOptions *ui = dialog.form();
    // The indexes are set before the check boxes, so a combo is disabled while already holding its
    // index; the mode must still come out as Skip for it.
    ui->comboBoxTakes->setCurrentIndex(takesIndex);
    ui->comboBoxShots->setCurrentIndex(shotsIndex);
    ui->comboBoxDevices->setCurrentIndex(devicesIndex);
    ui->checkBoxTakes->setChecked(takesChecked);
    ui->checkBoxShots->setChecked(shotsChecked);
    ui->checkBoxDevices->setChecked(devicesChecked);
    QTEST(dialog.takesMode(), "takes");
    QTEST(dialog.shotsMode(), "shots");
    QTEST(dialog.devicesMode(), "devices");
}

void FileOptionsTest::parseCounts_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("takes");
    QTest::addColumn<QString>("shots");
    QTest::addColumn<QString>("devices");
    QTest::newRow("all sections") << documentWith(12, 3, 2) << "12" << "3" << "2";
    QTest::newRow("empty arrays") << documentWith(0, 0, 0) << "0" << "0" << "0";
    QTest::newRow("missing sections") << documentWith(5, -1, -1) << "5" << "???" << "???";
    QTest::newRow("not an array") << QByteArray(R"({"takes": {"a": 1}, "shots": [[]]})") << "???" << "1"
                                  << "???";
    QTest::newRow("not JSON") << QByteArray("{\"takes\": [") << "???" << "???" << "???";
}

void FileOptionsTest::parseCounts()
{
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    const QString path = writeJson(dir, QStringLiteral("shoot.veskcap"), bytes);
    FileOptions dialog(nullptr);
    // parse() records the path it is given even before the counts are known, which the next check
    // relies on.
    dialog.parse(path);
    QCOMPARE(dialog.filePath(), path);
    QTEST(dialog.form()->labelTakes->text(), "takes");
    QTEST(dialog.form()->labelShots->text(), "shots");
    QTEST(dialog.form()->labelDevices->text(), "devices");
}

// A successful parse followed by a parse of a missing file: filePath moves to the missing path and
// a warning is logged, but the labels keep the earlier counts, 4 and 2.
void FileOptionsTest::unreadableFileKeepsTheCounts()
{
    QTemporaryDir dir;
    FileOptions dialog(nullptr);
    dialog.parse(writeJson(dir, QStringLiteral("a.veskcap"), documentWith(4, 2, 1)));
    // ignoreMessage both hides the warning and requires it; the test fails if parse() does not
    // emit exactly this text.
    QTest::ignoreMessage(QtWarningMsg, "Could not load file.");
    dialog.parse(dir.filePath(QStringLiteral("missing.veskcap")));
    QCOMPARE(dialog.filePath(), dir.filePath(QStringLiteral("missing.veskcap")));
    QCOMPARE(dialog.form()->labelTakes->text(), QStringLiteral("4"));
    QCOMPARE(dialog.form()->labelShots->text(), QStringLiteral("2"));
}

// Browse passes a FileQuestion to the injected dialog function: caption "Load", the directory
// stored under "LastDir" in the settings, and the file filter. It then parses whatever path comes
// back, here a file with 7 takes.
void FileOptionsTest::browseParsesTheChosenFile()
{
    QTemporaryDir dir;
    QSettings settings(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    settings.setValue(QStringLiteral("LastDir"), dir.path());
    const QString path = writeJson(dir, QStringLiteral("b.veskcap"), documentWith(7, 0, 0));
    FileOptions dialog(&settings);
    FileQuestion asked;
    // The lambda takes the place of a real file dialog so no modal window opens; it records the
    // question and leaves the selected-filter out parameter untouched.
    dialog.setFileDialog([&](const FileQuestion &question, QString *) {
        asked = question;
        return path;
    });
    QTest::mouseClick(dialog.form()->pushButtonBrowse, Qt::LeftButton);
    QCOMPARE(asked.caption, QStringLiteral("Load"));
    QCOMPARE(asked.directory, dir.path());
    QCOMPARE(asked.filter, QStringLiteral("VeskCapture (*.veskcap *.json);;"));
    QCOMPARE(dialog.filePath(), path);
    QCOMPARE(dialog.form()->labelTakes->text(), QStringLiteral("7"));

    // Nothing chosen: nothing changes.
    dialog.setFileDialog([](const FileQuestion &, QString *) { return QString(); });
    // An empty answer, as a cancelled file dialog gives, leaves filePath at the previous file.
    QTest::mouseClick(dialog.form()->pushButtonBrowse, Qt::LeftButton);
    QCOMPARE(dialog.filePath(), path);
}

// open() shows the dialog window-modally without a nested loop, so the test can press its buttons
// and reopen it afterwards.
void FileOptionsTest::loadAndCancelActOnPress()
{
    FileOptions dialog(nullptr);
    QSignalSpy finished(&dialog, &QDialog::finished);
    dialog.open();
    // finished is already counted after mousePress alone, before any release is sent, so the
    // buttons act on press.
    QTest::mousePress(dialog.form()->pushButtonLoad, Qt::LeftButton);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Accepted));
    QTest::mouseRelease(dialog.form()->pushButtonLoad, Qt::LeftButton);
    dialog.open();
    QTest::mousePress(dialog.form()->pushButtonCancel, Qt::LeftButton);
    // The count is 2, not 3, after the Cancel press: releasing Load after the dialog had finished
    // did not emit finished a second time.
    QCOMPARE(finished.count(), 2);
    QCOMPARE(finished.at(1).at(0).toInt(), int(QDialog::Rejected));
    QTest::mouseRelease(dialog.form()->pushButtonCancel, Qt::LeftButton);
}

// QTEST_MAIN creates a QApplication because the dialog holds widgets.
QTEST_MAIN(FileOptionsTest)
#include "tst_fileoptions.moc"
