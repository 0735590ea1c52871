// The working file driven without a window: a real take panel and shot list, the API object,
// and the dialogs, message boxes, Python and cloud hooks answered by the test.
#include "devicerecord.h"
#include "fileoptionsform.h"
#include "logfile.h"
#include "python_cmd.h"
#include "pythonhooks.h"
#include "shotlist.h"
#include "shotlisttable.h"
#include "taketable.h"
#include "taketableform.h"
#include "taketreemodel.h"
#include "workingfile.h"

#include "../audio/filesizelimit.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QSaveFile>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

// Drives the working-file object against a real take table and shot list without showing a window,
// and checks what it writes to disk, what it reads back under each import mode and what it tells
// the user. Each test builds a Rig, which wires the object to an API object and a log. The Rig
// also answers its file dialog, message box, immediate Python runner and shoot-identity hooks with
// lambdas that only record their calls into lists the test inspects afterwards. Documents come
// either from the object itself or from documentOf, which imitates a file from another writer, and
// are read back with readAll and readObject. Timing matters throughout: text edits wait for a
// configurable delay, changes to a watched file are noticed asynchronously, and flush forces any
// pending save at once.
Q_DECLARE_METATYPE(ImportMode)
Q_DECLARE_METATYPE(WorkingFile::LoadKind)

namespace {

// One message box as the hook received it, kept in order so a test can count boxes and check the
// first or the last one.
struct Box
{
    QMessageBox::Icon icon;
    QString title;
    QString text;
};

// The shot is the part of the name before the first underscore and the number is the part after
// it, so "s1_002" gives shot "s1" and number 2. A name without an underscore, such as "earlier",
// gives the whole name as shot and number 0, because toInt of an empty section fails. All other
// fields are fixed.
Take takeNamed(const QString &name, const QString &notes = QString())
{
    const QString shot = name.section(QLatin1Char('_'), 0, 0);
    return Take(shot, name, notes, QStringLiteral("desc of ") + name, TCValue(10, 0, 0, 1, 25.0f, false),
                TCValue(11, 0, 0, 2, 30.0f, false), name.section(QLatin1Char('_'), 1).toInt(), 1,
                {QStringLiteral("Alice")}, {}, {{QStringLiteral("scene"), QStringLiteral("12")}});
}

// Returns a fixed marker instead of empty bytes when the file cannot be opened, so comparing with
// an expected document fails visibly instead of matching an empty result.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// A missing, unparsable or non-object file gives an empty object, so takeNamesIn of it is an empty
// list.
QJsonObject readObject(const QString &path)
{
    return QJsonDocument::fromJson(readAll(path)).object();
}

// Collects takeName of each entry in the takes array in file order; an entry without that member
// gives an empty string.
QStringList takeNamesIn(const QJsonObject &json)
{
    QStringList names;
    for (const QJsonValue &take : json.value(QStringLiteral("takes")).toArray())
        names << take.toObject().value(QStringLiteral("takeName")).toString();
    return names;
}

// QSaveFile replaces the target only on commit, so a file watcher sees one complete new file, the
// write-and-rename pattern the outside-change tests imitate. Opening, a short write or a failed
// commit each return false.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

// A working file as another instance (or an older version) would have written it.
QByteArray documentOf(const QStringList &takes, const QStringList &shots,
                      const QJsonObject &shoot = QJsonObject(), const QString &id = QStringLiteral("7"))
{
    // Each shot is stored as an array of name, description and null. Devices hold one entry named
    // cam, and id defaults to 7, which sectionModes expects in the panel after a takes read.
    QJsonObject json;
    QJsonArray takeArray;
    for (const QString &name : takes)
        takeArray.append(takeNamed(name).json());
    json.insert(QStringLiteral("takes"), takeArray);
    QJsonArray shotArray;
    for (const QString &name : shots)
        shotArray.append(QJsonArray{name, QStringLiteral("about ") + name, QJsonValue::Null});
    json.insert(QStringLiteral("shots"), shotArray);
    json.insert(QStringLiteral("devices"), QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("cam")}}});
    json.insert(QStringLiteral("id"), id);
    json.insert(QStringLiteral("version"), 1.55);
    // The shoot object is written only when non-empty, so shootIdentityReadOnlyWhenPresent can
    // make files with and without it.
    if (!shoot.isEmpty())
        json.insert(QStringLiteral("VeskCapture"), shoot);
    return QJsonDocument(json).toJson();
}

// The panels, the API object and a log, with every question answered by the test.
struct Rig
{
    // Holds settings.ini and every file the test writes; QTemporaryDir removes the folder when the
    // Rig goes.
    QTemporaryDir dir;
    // Settings kept in the temporary folder, so the recent list, LastDir and CurrentSaveFile
    // written by the object stay inside this test.
    QSettings settings{dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat};
    // Parent of both panels and of the file object, so a FileOptions dialog the object opens can
    // be found with findChild on it.
    QWidget window;
    TakeTable *table = new TakeTable(&window);
    ShotList *shots = new ShotList(&window);
    VeskPython api;
    LogFile log;
    // Built in the constructor, after the panels exist, and reset first in the destructor.
    std::unique_ptr<WorkingFile> file;

    // Text of each consoleMessage signal, trailing newline included.
    QStringList console;
    QStringList python;     // queued
    QStringList pythonNow;  // run at once
    // What the immediate Python hook passes to the API object as device data; expectedDocument
    // parses the same string, and a value that is not an array becomes an empty array there.
    QString deviceData = QStringLiteral("[{\"name\": \"cam\", \"port\": 4}]");
    // Returned by the getter hook whenever the object asks for the identity to write.
    ShootIdentity shoot;
    // Every identity the setter hook received, in order, so a test can count reads that applied
    // one.
    QList<ShootIdentity> applied;
    QList<Box> boxes;
    // Every file question the object asked, with its caption, directory, filter and kind.
    QList<FileQuestion> questions;
    // Path the fake dialog returns; an empty string acts as a cancelled dialog.
    QString answer;
    // Filter reported as the one chosen, which the object uses together with the suffix to decide
    // what kind of file was picked.
    QString answerFilter;
    int titleChanges = 0;

    Rig()
    {
        shots->setFields(QStringLiteral("Location"));
        file = std::make_unique<WorkingFile>(&settings, table, shots, &window);
        file->setApi(&api);
        file->setLogFile(&log);
        // Each source string is recorded, so savedDocumentIsTheIndentedDocument can check that one
        // save made exactly one device-data request.
        file->setRunPythonNow([this](const QString &source) {
            pythonNow << source;
            // The package answers through the API object before the save goes on.
            api.setDeviceData(deviceData);
        });
        // The getter hands out the current shoot; the setter only records, so a test sees whether
        // a read applied an identity.
        file->setShootHooks([this] { return shoot; }, [this](const ShootIdentity &identity) { applied << identity; });
        // Records each question and answers with answer, filling in answerFilter only when the
        // caller passes a place for it.
        file->setFileDialog([this](const FileQuestion &question, QString *selectedFilter) {
            questions << question;
            if (selectedFilter)
                *selectedFilter = answerFilter;
            return answer;
        });
        // Boxes never block; they are only recorded.
        file->setMessageBox([this](QMessageBox::Icon icon, const QString &title, const QString &text) {
            boxes << Box{icon, title, text};
        });
        // A short gathering delay keeps tests fast; textEditsAreGatheredRecordSavesAtOnce raises
        // it to 400 ms.
        file->setTextEditDelayMs(150);
        QObject::connect(file.get(), &WorkingFile::consoleMessage, [this](const QString &text) { console << text; });
        // Queued Python goes to python while the immediate runner fills pythonNow, so a load_data
        // request is never confused with the device request of a save.
        QObject::connect(file.get(), &WorkingFile::runPython, [this](const QString &source) { python << source; });
        QObject::connect(file.get(), &WorkingFile::titleChanged, [this] { ++titleChanges; });
    }

    // The file object goes first: its last flush still reports to the lists below.
    ~Rig() { file.reset(); }

    QString path(const QString &name) const { return dir.filePath(name); }
    TakeTreeModel *model() const { return table->takeModel(); }

    // Adds takes directly to the model, and the file object then has changes to save.
    void addTakes(const QStringList &names)
    {
        for (const QString &name : names)
            model()->addTake(takeNamed(name));
    }
    // Names in model order, which is the order a takes read or a merge left them in.
    QStringList takeNames() const
    {
        QStringList names;
        for (const Take &take : model()->takes())
            names << take.takeName;
        return names;
    }
    void addShots(const QStringList &names)
    {
        for (const QString &name : names)
            shots->addShot({name, QStringLiteral("about ") + name});
    }
    // Reads the name column row by row and skips rows with no item or empty text.
    QStringList shotNames() const
    {
        QStringList names;
        const ShotListTable *t = shots->table();
        for (int row = 0; row < t->rowCount(); ++row) {
            const QTableWidgetItem *item = t->item(row, ShotListTable::kNameColumn);
            if (item && !item->text().isEmpty())
                names << item->text();
        }
        return names;
    }
    // The id field of the take panel's form, which a takes read sets from the file's id.
    QString id() const { return table->form()->lineEditId->text(); }
    void setNotes(int row, const QString &notes)
    {
        // Edits go through the model's setData, so they take the text-edit path with its gathering
        // delay.
        model()->setData(model()->index(row, Take::ColumnNotes), notes);
    }

    // A working file with takes and shots, current and written.
    bool start(const QStringList &takes, const QStringList &shotList, const QString &name = QStringLiteral("shoot.veskcap"))
    {
        // Makes the named file the working file and returns whether the first full save succeeded.
        addTakes(takes);
        addShots(shotList);
        file->setSaveFile(path(name));
        return file->saveJSON(path(name));
    }

    // What TakeTable::writeJSON and ShotList::writeJSON make of the state, with the members
    // this class adds: the document every save must produce.
    QJsonObject expectedDocument() const
    {
        // Built from the panels' own writers plus the members the file object adds; QJsonObject
        // keeps its keys sorted, so the indented bytes of this object are the one exact document
        // every save must produce.
        QJsonObject json;
        table->writeJSON(json);
        shots->writeJSON(json);
        // Same parsing rule the object applies: anything other than an array becomes an empty
        // array.
        const QJsonDocument devices = QJsonDocument::fromJson(deviceData.toUtf8());
        json.insert(QStringLiteral("devices"), devices.isArray() ? devices.array() : QJsonArray());
        json.insert(QStringLiteral("version"), 1.55);
        json.insert(QStringLiteral("VeskCapture"), shoot.toJson());
        // meta appears only when the API object holds values, which
        // savedDocumentIsTheIndentedDocument checks before and after setMetaValue.
        if (!api.meta.isEmpty()) {
            QJsonObject meta;
            for (auto it = api.meta.cbegin(); it != api.meta.cend(); ++it)
                meta.insert(it.key(), it.value());
            json.insert(QStringLiteral("meta"), meta);
        }
        return json;
    }
};

// An identity with several members set; useUnderscores and appendProject are left unset here so
// the round-trip test can set them and see them survive.
ShootIdentity sampleShoot()
{
    ShootIdentity identity;
    identity.company = QStringLiteral("Stage Co");
    identity.projectId = 42;
    identity.shoot = QStringLiteral("day 3");
    identity.project = QStringLiteral("Knights");
    identity.appendCompany = true;
    identity.appendShoot = true;
    identity.localRoot = QStringLiteral("/data/capture");
    return identity;
}

} // namespace

// Each private slot is one test; a slot ending in _data supplies the rows for the slot of the same
// name.
class WorkingFileTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void savedDocumentIsTheIndentedDocument();
    void deviceDataThatIsNotAnArray();
    void sectionModes_data();
    void sectionModes();
    void unreadableDocumentChangesNothing_data();
    void unreadableDocumentChangesNothing();
    void missingSectionsStayAsTheyAre();
    void shootIdentityReadOnlyWhenPresent();
    void mergeDialogWithEveryBoxCleared();
    void mergeDialogAsCurrentFile();
    void outsideChangeRereadsTakesAndShots();
    void localChangeWinsOverAnUnreadOutsideChange();
    void halfWrittenOutsideChangeIsReadWhenComplete();
    void recentListOfSeven();
    void loadKind_data();
    void loadKind();
    void loadAction();
    void reload();
    void deviceRecordsAreReadBackAndKept_data();
    void deviceRecordsAreReadBackAndKept();
    void exportNeedsCsvSuffix_data();
    void exportNeedsCsvSuffix();
    void exportToAFullDiskSaysSo();
    void saveWithoutFileIsSaveAs();
    void saveAsFailureKeepsTheWorkingFile();
    void setSaveFileStoresAndOpensTheLog();
    void tempFileHasNoLog();
    void tempFileThatCannotBeWritten();
    void tempFileOfASecondStageIsItsOwn();
    void newKeepsTheOldFileWhole();
    void newKeepsTheTakesOfTheTemporaryFile();
    void newShoot();
    void newShootThatCannotBeSavedLeavesNothing_data();
    void newShootThatCannotBeSavedLeavesNothing();
    void textEditsAreGatheredRecordSavesAtOnce();
    void fullDiskKeepsThePreviousFile();
    void largeFileIsParsedWhileEventsRun();
    void largeFileGivesTheSameLogUnderEveryMode_data();
    void largeFileGivesTheSameLogUnderEveryMode();
    void pythonRequests();
};

void WorkingFileTest::savedDocumentIsTheIndentedDocument()
{
    Rig rig;
    rig.shoot = sampleShoot();
    rig.addTakes({"s1_001", "s1_002", "s2_001"});
    // Text that JSON escapes must not confuse the writer.
    rig.setNotes(1, QStringLiteral("line one\n    \"takes\": [\n    ]\nünï ✓ \\ \t"));
    rig.addShots({"s1", "s2"});
    // An id other than the panel's starting one, so the id written is shown to come from the form.
    rig.table->form()->lineEditId->setText(QStringLiteral("9"));
    const QString path = rig.path(QStringLiteral("doc.veskcap"));

    // The first save writes the whole document, and pythonNow shows it asked the package for
    // device data exactly once.
    QVERIFY(rig.file->saveJSON(path));
    QCOMPARE(rig.pythonNow, QStringList{PythonHooks::setDeviceData()});
    // A byte comparison with indented output, so the object must write exactly what QJsonDocument
    // writes, whitespace and escapes included.
    QCOMPARE(readAll(path), QJsonDocument(rig.expectedDocument()).toJson(QJsonDocument::Indented));
    QVERIFY(!readObject(path).contains(QStringLiteral("meta")));
    QVERIFY(rig.console.contains(QStringLiteral("Saved to: %0\n").arg(path)));
    QVERIFY(rig.file->isSaved());

    // Later saves serialise only the takes that changed; the bytes stay exactly the document's
    // after every kind of change.
    const auto same = [&] {
        // Saves again and compares the whole file with a fresh rendering of the current state.
        return rig.file->saveJSON(path)
            && readAll(path) == QJsonDocument(rig.expectedDocument()).toJson(QJsonDocument::Indented);
    };
    rig.setNotes(2, QStringLiteral("changed"));
    QVERIFY(same());
    // Removing the first take moves every later take to a new position in the array.
    rig.model()->removeRow(0);
    QVERIFY(same());
    rig.addTakes({"s3_001"});
    // A change to the select column, a field other than notes.
    rig.model()->setData(rig.model()->index(0, Take::ColumnSelect), QStringLiteral("Good"));
    QVERIFY(same());
    rig.api.setMetaValue(QStringLiteral("stage"), QStringLiteral("B"));
    QVERIFY(same());
    QCOMPARE(readObject(path).value(QStringLiteral("meta")).toObject().value(QStringLiteral("stage")).toString(),
             QStringLiteral("B"));
    // Unchanged takes' parts come from the file last written: never from a file changed since
    // (other bytes where the parts were), nor from another file, and a save elsewhere in
    // between leaves both right.
    rig.addTakes({"s4_001", "s4_002", "s4_003"});
    QVERIFY(same());
    QByteArray scrambled = readAll(path) + ' ';
    // fill with no size keeps the length, one byte longer than the file, but turns every byte into
    // x, so any piece taken from the file on disk would show up as x's in the next save.
    scrambled.fill('x');
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(scrambled), scrambled.size());
    }
    rig.setNotes(0, QStringLiteral("after an outside change"));
    QVERIFY(same());
    // A save to another path in between, followed by a save back to the first path, must leave
    // both files equal to the document.
    const QString other = rig.path(QStringLiteral("other.veskcap"));
    rig.setNotes(1, QStringLiteral("saved elsewhere"));
    QVERIFY(rig.file->saveJSON(other));
    QCOMPARE(readAll(other), QJsonDocument(rig.expectedDocument()).toJson(QJsonDocument::Indented));
    rig.setNotes(2, QStringLiteral("back home"));
    QVERIFY(same());
    // An empty model must still give the document's empty takes array.
    rig.model()->clear();
    QVERIFY(same());
}

void WorkingFileTest::deviceDataThatIsNotAnArray()
{
    Rig rig;
    // A JSON object where an array is expected.
    rig.deviceData = QStringLiteral("{\"name\": \"cam\"}");
    const QString path = rig.path(QStringLiteral("doc.veskcap"));
    QVERIFY(rig.file->saveJSON(path));
    QCOMPARE(readObject(path).value(QStringLiteral("devices")), QJsonValue(QJsonArray()));
}

void WorkingFileTest::sectionModes_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<ImportMode>("mode");
    QTest::addColumn<QStringList>("expected");

    // Before: takes s1_001, s2_001 and shots s1, s2; the file: takes s2_001, s3_001 and shots
    // s2, s3.
    const QList<std::pair<const char *, ImportMode>> modes{
        {"replace", ImportMode::Replace}, {"append", ImportMode::Append}, {"merge", ImportMode::Merge},
        {"skip", ImportMode::Skip}};
    // Replace keeps only the file's entries; Append puts all of them after the existing ones, so
    // s2_001 appears twice; Merge adds only names not yet present; Skip leaves the panel as it
    // was.
    const QList<QStringList> takes{{"s2_001", "s3_001"}, {"s1_001", "s2_001", "s2_001", "s3_001"},
                                   {"s1_001", "s2_001", "s3_001"}, {"s1_001", "s2_001"}};
    const QList<QStringList> shots{{"s2", "s3"}, {"s1", "s2", "s2", "s3"}, {"s1", "s2", "s3"}, {"s1", "s2"}};
    for (int i = 0; i < modes.size(); ++i) {
        QTest::addRow("takes %s", modes[i].first) << "takes" << modes[i].second << takes[i];
        QTest::addRow("shots %s", modes[i].first) << "shots" << modes[i].second << shots[i];
        // Device rows expect no change to takes or shots; only the load_data request differs.
        QTest::addRow("devices %s", modes[i].first) << "devices" << modes[i].second << QStringList();
    }
}

void WorkingFileTest::sectionModes()
{
    QFETCH(QString, section);
    QFETCH(ImportMode, mode);
    QFETCH(QStringList, expected);
    Rig rig;
    rig.addTakes({"s1_001", "s2_001"});
    rig.addShots({"s1", "s2"});
    const QString path = rig.path(QStringLiteral("other.veskcap"));
    QVERIFY(writeFile(path, documentOf({"s2_001", "s3_001"}, {"s2", "s3"})));

    const ImportMode skip = ImportMode::Skip;
    // readJSON takes the device, shot and take modes in that order; only the section under test
    // gets the row's mode, the other two are skipped.
    QVERIFY(rig.file->readJSON(path, section == QLatin1String("devices") ? mode : skip,
                               section == QLatin1String("shots") ? mode : skip,
                               section == QLatin1String("takes") ? mode : skip));

    // The section read follows its mode; the others are untouched.
    QCOMPARE(rig.takeNames(), section == QLatin1String("takes") ? expected : QStringList({"s1_001", "s2_001"}));
    QCOMPARE(rig.shotNames(), section == QLatin1String("shots") ? expected : QStringList({"s1", "s2"}));
    // The file's id of 7 reaches the form only when takes are actually read; otherwise the panel
    // keeps its starting id of 1.
    QCOMPARE(rig.id(), section == QLatin1String("takes") && mode != skip ? QStringLiteral("7") : QStringLiteral("1"));
    // Devices are not read by the object; it queues a load_data request carrying the path and the
    // mode's text.
    const QStringList loadData = rig.python.filter(QStringLiteral("load_data"));
    if (section == QLatin1String("devices") && mode != skip)
        QCOMPARE(loadData, QStringList{PythonHooks::loadData(path, importModeText(mode))});
    else
        QCOMPARE(loadData, QStringList());
    // A read is not a save.
    QVERIFY(!rig.file->hasPendingSave());
}

void WorkingFileTest::unreadableDocumentChangesNothing_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("exists");
    QTest::newRow("missing file") << QByteArray() << false;
    // The first 120 bytes of a real document: a valid start without an end.
    QTest::newRow("cut off mid-write") << documentOf({"x_001"}, {"x"}).left(120) << true;
    QTest::newRow("empty file") << QByteArray() << true;
    // Valid JSON whose top level is an array, not an object.
    QTest::newRow("an array") << QByteArray("[{\"takes\": []}]") << true;
}

void WorkingFileTest::unreadableDocumentChangesNothing()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, exists);
    Rig rig;
    QVERIFY(rig.start({"s1_001", "s1_002"}, {"s1"}));
    const QByteArray before = readAll(rig.path(QStringLiteral("shoot.veskcap")));
    const QString bad = rig.path(QStringLiteral("bad.veskcap"));
    if (exists)
        QVERIFY(writeFile(bad, bytes));

    // The failure is also logged as a Qt warning; ignoreMessage expects it and keeps it from
    // failing the test.
    QTest::ignoreMessage(QtWarningMsg, "Could not load file.");
    // Replace everywhere would empty both panels if the failed read went ahead.
    QVERIFY(!rig.file->loadFile(bad, ImportMode::Replace, ImportMode::Replace, ImportMode::Replace, true));
    QCOMPARE(rig.boxes.size(), 1);
    QCOMPARE(rig.boxes.at(0).title, QStringLiteral("Error"));
    QCOMPARE(rig.boxes.at(0).text, QStringLiteral("Could not load file."));
    QCOMPARE(rig.takeNames(), QStringList({"s1_001", "s1_002"}));
    QCOMPARE(rig.shotNames(), QStringList{"s1"});
    QVERIFY(rig.python.filter(QStringLiteral("load_data")).isEmpty());
    // A failed load does not switch the working file.
    QCOMPARE(rig.file->path(), rig.path(QStringLiteral("shoot.veskcap")));

    // The next automatic save writes the log as it was, not an emptied one.
    rig.file->saveTemp();
    // flush writes the scheduled save now; comparing with the bytes from start shows the failed
    // read left nothing altered for the save to write.
    rig.file->flush();
    QCOMPARE(readAll(rig.path(QStringLiteral("shoot.veskcap"))), before);
}

void WorkingFileTest::missingSectionsStayAsTheyAre()
{
    Rig rig;
    rig.addTakes({"s1_001"});
    rig.addShots({"s1"});
    rig.table->form()->lineEditId->setText(QStringLiteral("5"));
    const QString path = rig.path(QStringLiteral("partial.veskcap"));
    // A valid object with none of the takes, shots or devices members.
    QVERIFY(writeFile(path, R"({"version": 1.55, "meta": {"a": "b"}})"));
    // With every section on Replace, absent sections leave the panels and the id as they were
    // instead of emptying them.
    QVERIFY(rig.file->readJSON(path, ImportMode::Replace, ImportMode::Replace, ImportMode::Replace));
    QCOMPARE(rig.takeNames(), QStringList{"s1_001"});
    QCOMPARE(rig.shotNames(), QStringList{"s1"});
    QCOMPARE(rig.id(), QStringLiteral("5"));
    // The package still reads the (missing) device section itself.
    QCOMPARE(rig.python, QStringList{PythonHooks::loadData(path, QStringLiteral("replace"))});

    // Takes without shots: only the takes are replaced.
    QVERIFY(writeFile(path, R"({"takes": []})"));
    // Devices skipped, so no second load_data request; the empty takes array under Replace empties
    // the take panel while the absent shots stay.
    QVERIFY(rig.file->readJSON(path, ImportMode::Skip, ImportMode::Replace, ImportMode::Replace));
    QCOMPARE(rig.takeNames(), QStringList());
    QCOMPARE(rig.shotNames(), QStringList{"s1"});
}

void WorkingFileTest::shootIdentityReadOnlyWhenPresent()
{
    Rig rig;
    const QString with = rig.path(QStringLiteral("with.veskcap"));
    const QString without = rig.path(QStringLiteral("without.veskcap"));
    const QString empty = rig.path(QStringLiteral("empty.veskcap"));
    QVERIFY(writeFile(with, documentOf({}, {}, sampleShoot().toJson())));
    QVERIFY(writeFile(without, documentOf({}, {})));
    // An empty identity object counts as absent, so the setter is not called.
    QVERIFY(writeFile(empty, R"({"VeskCapture": {}})"));

    QVERIFY(rig.file->readJSON(without, ImportMode::Skip, ImportMode::Skip, ImportMode::Skip));
    QVERIFY(rig.file->readJSON(empty, ImportMode::Skip, ImportMode::Skip, ImportMode::Skip));
    QCOMPARE(rig.applied.size(), 0);
    QVERIFY(rig.file->readJSON(with, ImportMode::Skip, ImportMode::Skip, ImportMode::Skip));
    QCOMPARE(rig.applied.size(), 1);
    QCOMPARE(rig.applied.at(0), sampleShoot());

    // Round trip through the file, every member.
    rig.shoot = sampleShoot();
    rig.shoot.useUnderscores = true;
    rig.shoot.appendProject = true;
    QVERIFY(rig.file->saveJSON(without));
    QVERIFY(rig.file->readJSON(without, ImportMode::Skip, ImportMode::Skip, ImportMode::Skip));
    // constLast, because the earlier read of the other file already added one entry.
    QCOMPARE(rig.applied.constLast(), rig.shoot);
}

void WorkingFileTest::mergeDialogWithEveryBoxCleared()
{
    Rig rig;
    QVERIFY(rig.start({"s1_001"}, {"s1"}));
    const QString other = rig.path(QStringLiteral("other.veskcap"));
    QVERIFY(writeFile(other, documentOf({"s9_001"}, {"s9"}, sampleShoot().toJson())));

    rig.answer = other;
    // Asks for a file through the fake dialog, then opens a FileOptions dialog parented to the
    // window instead of loading at once.
    rig.file->onMerge();
    QCOMPARE(rig.questions.size(), 1);
    QCOMPARE(rig.questions.at(0).caption, QStringLiteral("Load"));
    // The merge question offers only the working-file filter.
    QCOMPARE(rig.questions.at(0).filter, QStringLiteral("VeskCapture (*.veskcap *.json);;"));
    auto *dialog = rig.window.findChild<FileOptions *>();
    QVERIFY(dialog);
    QCOMPARE(dialog->filePath(), other);
    // The dialog shows how many takes the chosen file holds.
    QCOMPARE(dialog->form()->labelTakes->text(), QStringLiteral("1"));
    dialog->form()->checkBoxTakes->setChecked(false);
    dialog->form()->checkBoxShots->setChecked(false);
    dialog->form()->checkBoxDevices->setChecked(false);
    // With every section cleared, accepting still applies the file's shoot identity but changes no
    // panel, queues no Python and keeps the working file.
    dialog->accept();

    QCOMPARE(rig.applied.size(), 1);
    QCOMPARE(rig.applied.at(0), sampleShoot());
    QCOMPARE(rig.takeNames(), QStringList{"s1_001"});
    QCOMPARE(rig.shotNames(), QStringList{"s1"});
    QCOMPARE(rig.python, QStringList());
    QCOMPARE(rig.file->path(), rig.path(QStringLiteral("shoot.veskcap")));
    // The dialog is gone only once events have run, hence the polling check.
    QTRY_VERIFY(!rig.window.findChild<FileOptions *>());
}

void WorkingFileTest::mergeDialogAsCurrentFile()
{
    Rig rig;
    QVERIFY(rig.start({"s1_001"}, {"s1"}));
    const QString other = rig.path(QStringLiteral("other.veskcap"));
    QVERIFY(writeFile(other, documentOf({"s1_001", "s9_001"}, {"s9"})));

    // Skips the file question and returns the dialog for the given path.
    FileOptions *dialog = rig.file->loadFileWithDialog(other);
    // These indexes give a merge of takes, so s1_001, present on both sides, appears once beside
    // s9_001, and add s9 to the shots.
    dialog->form()->comboBoxTakes->setCurrentIndex(2);
    dialog->form()->comboBoxShots->setCurrentIndex(1);
    // Makes the loaded file the working file and stores its folder as LastDir.
    dialog->form()->checkBoxSetCurrent->setChecked(true);
    // Either kind of modality is accepted, as long as the dialog blocks other input.
    QVERIFY(dialog->isModal() || dialog->windowModality() != Qt::NonModal);
    dialog->accept();
    QCOMPARE(rig.takeNames(), QStringList({"s1_001", "s9_001"}));
    QCOMPARE(rig.shotNames(), QStringList({"s1", "s9"}));
    QCOMPARE(rig.python, QStringList{PythonHooks::loadData(other, QStringLiteral("replace"))});
    QCOMPARE(rig.file->path(), other);
    QCOMPARE(rig.settings.value(QStringLiteral("LastDir")).toString(), rig.dir.path());
}

void WorkingFileTest::outsideChangeRereadsTakesAndShots()
{
    Rig rig;
    QVERIFY(rig.start({"s1_001"}, {"s1"}));
    const QString path = rig.file->path();
    // Watching puts exactly the save file's path under watch.
    rig.file->setWatchSaveFile(true);
    QCOMPARE(rig.file->watchedFiles(), QStringList{path});
    // Counts takeList emissions, which the test takes as the number of rereads into the take
    // panel.
    QSignalSpy reads(rig.table, &TakeTable::takeList);

    // Another program replaces the file (write and rename, as careful writers do).
    QVERIFY(writeFile(path, documentOf({"s5_001", "s5_002"}, {"s5"})));
    // The watcher reports asynchronously, so the check polls.
    QTRY_COMPARE(rig.takeNames(), QStringList({"s5_001", "s5_002"}));
    QCOMPARE(rig.shotNames(), QStringList{"s5"});
    // One outside replacement leads to exactly one reread.
    QCOMPARE(reads.count(), 1);
    // Devices are not read on an outside change.
    QCOMPARE(rig.python, QStringList());

    // The program's own saves are not read back.
    rig.addTakes({"s5_003"});
    rig.file->flush();
    QCOMPARE(takeNamesIn(readObject(path)), QStringList({"s5_001", "s5_002", "s5_003"}));
    // A gathered text edit, saved after the delay, must not be taken for an outside change either.
    rig.setNotes(0, QStringLiteral("typed"));
    QTRY_VERIFY(!rig.file->hasPendingSave());
    // Waiting past the delay gives any wrongly triggered reread time to show in the count.
    QTest::qWait(300);
    QCOMPARE(reads.count(), 1);

    // The watch survived the program's own rename: a later outside change is still seen,
    // also one written in place.
    QVERIFY(writeFile(path, documentOf({"s6_001"}, {"s6"})));
    QTRY_COMPARE(rig.takeNames(), QStringList{"s6_001"});
    {
        // Written in place, not renamed: the same file with new content.
        QFile inPlace(path);
        QVERIFY(inPlace.open(QIODevice::WriteOnly | QIODevice::Truncate));
        inPlace.write(documentOf({"s7_001"}, {"s7"}));
    }
    QTRY_COMPARE(rig.takeNames(), QStringList{"s7_001"});
    QCOMPARE(rig.shotNames(), QStringList{"s7"});

    // Watching off: outside changes are not read.
    rig.file->setWatchSaveFile(false);
    QCOMPARE(rig.file->watchedFiles(), QStringList());
    QVERIFY(writeFile(path, documentOf({"s8_001"}, {"s8"})));
    // Long enough for a reread to have happened if the file were still watched.
    QTest::qWait(400);
    QCOMPARE(rig.takeNames(), QStringList{"s7_001"});
}

void WorkingFileTest::localChangeWinsOverAnUnreadOutsideChange()
{
    Rig rig;
    QVERIFY(rig.start({"s1_001"}, {"s1"}));
    const QString path = rig.file->path();
    rig.file->setWatchSaveFile(true);
    // Waits for the first save to finish, so its own write cannot be mistaken for the outside one.
    QTRY_VERIFY(!rig.file->isSaving());
    QSignalSpy reads(rig.table, &TakeTable::takeList);

    // Another program writes, and a take is recorded before that change has settled and been
    // read: the take is kept, in memory and on disk, and the file is not read back over it.
    QVERIFY(writeFile(path, documentOf({"s5_001", "s5_002"}, {"s5"})));
    // Only 30 ms, so the outside change has not yet been read when the take is added.
    QTest::qWait(30);
    rig.addTakes({"s1_002"});
    // The local save replaces the outside content on disk.
    rig.file->flush();
    // Long enough for a delayed reread to have happened if it were going to.
    QTest::qWait(400);
    QCOMPARE(reads.count(), 0);
    QCOMPARE(rig.takeNames(), QStringList({"s1_001", "s1_002"}));
    QCOMPARE(takeNamesIn(readObject(path)), QStringList({"s1_001", "s1_002"}));
}

void WorkingFileTest::halfWrittenOutsideChangeIsReadWhenComplete()
{
    Rig rig;
    QVERIFY(rig.start({"s1_001", "s1_002"}, {"s1"}));
    const QString path = rig.file->path();
    rig.file->setWatchSaveFile(true);

    const QByteArray complete = documentOf({"s4_001"}, {"s4"});
    QFile writer(path);
    // Written in place through an open QFile, half the document first and flushed, so the watcher
    // sees an incomplete file.
    QVERIFY(writer.open(QIODevice::WriteOnly | QIODevice::Truncate));
    writer.write(complete.left(complete.size() / 2));
    writer.flush();
    // The half file fails to parse and logs the usual warning.
    QTest::ignoreMessage(QtWarningMsg, "Could not load file.");
    QTest::qWait(500);
    // Caught half-written: nothing changed.
    QCOMPARE(rig.takeNames(), QStringList({"s1_001", "s1_002"}));
    QCOMPARE(rig.shotNames(), QStringList{"s1"});
    writer.write(complete.mid(complete.size() / 2));
    // Closing completes the document; the next change notice reads it in full.
    writer.close();
    QTRY_COMPARE(rig.takeNames(), QStringList{"s4_001"});
    QCOMPARE(rig.shotNames(), QStringList{"s4"});
}

void WorkingFileTest::recentListOfSeven()
{
    Rig rig;
    QMenu menu;
    rig.file->setRecentMenu(&menu);
    QStringList paths;
    for (int i = 1; i <= 8; ++i)
        paths << rig.path(QStringLiteral("file%1.veskcap").arg(i));
    // Seven paths, kept oldest first by recentFiles.
    for (int i = 0; i < 7; ++i)
        rig.file->setSaveFile(paths.at(i));
    QCOMPARE(rig.file->recentFiles(), paths.mid(0, 7));

    // The same path in other letters: no change of order, no entry dropped.
    rig.file->setSaveFile(paths.at(2).toUpper());
    QCOMPARE(rig.file->recentFiles(), paths.mid(0, 7));

    // An eighth distinct path drops the oldest.
    rig.file->setSaveFile(paths.at(7));
    QCOMPARE(rig.file->recentFiles(), paths.mid(1, 7));
    // The list is stored under the recent key in the same order.
    QCOMPARE(rig.settings.value(QStringLiteral("recent")).toStringList(), paths.mid(1, 7));

    // The menu lists them newest first, and an entry loads its file as the working file.
    QCOMPARE(menu.actions().size(), 7);
    QCOMPARE(menu.actions().first()->text(), paths.at(7));
    QCOMPARE(menu.actions().last()->text(), paths.at(1));
    QVERIFY(writeFile(paths.at(4), documentOf({"s4_001"}, {"s4"})));
    // Not under a running take: its stop would close another take.
    rig.table->apiRecord();
    QVERIFY(rig.table->isRecording());
    // The menu reads paths 7, 6, 5, 4, ... from the top, so index 3 is paths.at(4).
    menu.actions().at(3)->trigger();
    // While recording, the load is refused; the single take is the one apiRecord started.
    QCOMPARE(rig.takeNames().size(), 1);
    QVERIFY(rig.takeNames().at(0) != QStringLiteral("s4_001"));
    rig.table->apiStop();
    menu.actions().at(3)->trigger();
    QCOMPARE(rig.takeNames(), QStringList{"s4_001"});
    QCOMPARE(rig.file->path(), paths.at(4));

    // A new file object reads the stored list.
    WorkingFile again(&rig.settings, nullptr, nullptr, nullptr);
    QCOMPARE(again.recentFiles(), paths.mid(1, 7));
}

void WorkingFileTest::loadKind_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<WorkingFile::LoadKind>("kind");
    const QString all = QStringLiteral("All (*.veskcap *.xlsx *.xls)");
    const QString working = QStringLiteral("VeskCapture (*.veskcap *.json)");
    const QString shotsFilter = QStringLiteral("Shots (*.xlsx)");
    using K = WorkingFile::LoadKind;
    // Under the All filter the suffix decides, compared without regard to case.
    QTest::newRow("all, json") << "/a/b.json" << all << K::WorkingFile;
    QTest::newRow("all, veskcap") << "/a/b.veskcap" << all << K::WorkingFile;
    QTest::newRow("all, XLSX upper case") << "/a/b.XLSX" << all << K::ShotSheet;
    QTest::newRow("all, xls") << "/a/b.xls" << all << K::ShotSheet;
    QTest::newRow("all, other suffix") << "/a/b.txt" << all << K::Unknown;
    // A filter that names one kind decides even against the suffix.
    QTest::newRow("working filter decides") << "/a/b.xlsx" << working << K::WorkingFile;
    QTest::newRow("shots filter decides") << "/a/b.veskcap" << shotsFilter << K::ShotSheet;
}

void WorkingFileTest::loadKind()
{
    QFETCH(QString, path);
    QFETCH(QString, filter);
    // QTEST compares the result with the row's kind column.
    QTEST(WorkingFile::loadKind(path, filter), "kind");
}

void WorkingFileTest::loadAction()
{
    Rig rig;
    rig.settings.setValue(QStringLiteral("LastDir"), rig.dir.path());
    // The sheet is never created: a shot sheet only becomes a queued shotlistLoad request carrying
    // its path and filter.
    const QString sheet = rig.path(QStringLiteral("sub/plan.xlsx"));
    const QString working = rig.path(QStringLiteral("day.veskcap"));
    QVERIFY(writeFile(working, documentOf({"s2_001"}, {"s2"})));

    // Recording: nothing is asked.
    rig.table->apiRecord();
    QVERIFY(rig.table->isRecording());
    // While recording, Load asks no question at all.
    rig.file->onLoad();
    QCOMPARE(rig.questions.size(), 0);
    rig.table->apiStop();
    QVERIFY(!rig.table->isRecording());

    rig.answer = sheet;
    rig.answerFilter = QStringLiteral("All (*.veskcap *.xlsx *.xls)");
    rig.file->onLoad();
    QCOMPARE(rig.questions.size(), 1);
    QCOMPARE(rig.questions.at(0).caption, QStringLiteral("Load"));
    QCOMPARE(rig.questions.at(0).directory, rig.dir.path());
    QCOMPARE(rig.questions.at(0).filter,
             QStringLiteral("All (*.veskcap *.xlsx *.xls);;VeskCapture (*.veskcap *.json);;Shots (*.xlsx)"));
    QCOMPARE(rig.python.constLast(), PythonHooks::shotlistLoad(sheet, rig.answerFilter));
    // LastDir follows the folder of the chosen file, here the sub folder.
    QCOMPARE(rig.settings.value(QStringLiteral("LastDir")).toString(), rig.path(QStringLiteral("sub")));

    rig.answer = working;
    // The All filter is still set, so the suffix makes this a working file, loaded with Replace
    // and made current.
    rig.file->onLoad();
    QCOMPARE(rig.takeNames(), QStringList{"s2_001"});
    QCOMPARE(rig.file->path(), working);
    QCOMPARE(rig.python.constLast(), PythonHooks::loadData(working, QStringLiteral("replace")));

    // Nothing chosen: nothing happens.
    rig.answer.clear();
    // Counts queued requests, so a cancelled dialog can be shown to add none.
    const int pythonCalls = int(rig.python.size());
    rig.file->onLoad();
    QCOMPARE(rig.python.size(), pythonCalls);
}

void WorkingFileTest::reload()
{
    Rig rig;
    QVERIFY(rig.start({"s1_001"}, {"s1"}));
    const QString path = rig.file->path();
    rig.addTakes({"s1_002"});
    // The unsaved take is written before the file is replaced from outside, so reload must read
    // the disk, not memory.
    rig.file->flush();
    QVERIFY(writeFile(path, documentOf({"s3_001"}, {"s3"})));
    // Replaces takes and shots from the working file and queues load_data with replace for
    // devices.
    rig.file->onReload();
    QCOMPARE(rig.takeNames(), QStringList{"s3_001"});
    QCOMPARE(rig.shotNames(), QStringList{"s3"});
    QCOMPARE(rig.python, QStringList{PythonHooks::loadData(path, QStringLiteral("replace"))});

    // A file gone: no box, a console line, nothing changed.
    QVERIFY(QFile::remove(path));
    QTest::ignoreMessage(QtWarningMsg, "Could not load file.");
    // The second reload fails on the removed file; unlike loadFile it shows no box.
    rig.file->onReload();
    QCOMPARE(rig.boxes.size(), 0);
    QCOMPARE(rig.takeNames(), QStringList{"s3_001"});
    // The console line starts with the path of the file that could not be loaded.
    QVERIFY(rig.console.constLast().startsWith(QStringLiteral("Could not load ") + path));
}

void WorkingFileTest::deviceRecordsAreReadBackAndKept_data()
{
    QTest::addColumn<int>("mode");  // 0 load, 1 append, 2 merge, 3 reload
    QTest::newRow("load") << 0;
    QTest::newRow("append") << 1;
    QTest::newRow("merge") << 2;
    QTest::newRow("reload") << 3;
}

void WorkingFileTest::deviceRecordsAreReadBackAndKept()
{
    QFETCH(int, mode);
    Rig rig;
    QVERIFY(rig.start({"s1_001"}, {"s1"}));
    // A take with a record, one with a damaged record, one without: a file of another day.
    const QJsonValue good = DeviceRecord::storedForm(
        QJsonObject{{"verdict", "complete"}, {"devices", QJsonArray{QJsonObject{{"name", "Deck"}, {"ok", true}}}}}).value();
    // devices as a string where a list is expected.
    const QJsonValue damaged = QJsonObject{{"devices", "Deck"}};
    QJsonArray takes;
    // Undefined marks the take that gets no deviceRecord member at all.
    for (const auto &[name, record] : {std::pair{QStringLiteral("s2_001"), good}, std::pair{QStringLiteral("s2_002"), damaged},
                                       std::pair{QStringLiteral("s2_003"), QJsonValue(QJsonValue::Undefined)}}) {
        QJsonObject take = takeNamed(name).json();
        if (!record.isUndefined())
            take.insert(QStringLiteral("deviceRecord"), record);
        takes.append(take);
    }
    // Starts from documentOf with no takes and swaps in the hand-built array, keeping shots,
    // devices, id and version.
    QJsonObject document = QJsonDocument::fromJson(documentOf({}, {"s2"})).object();
    document.insert(QStringLiteral("takes"), takes);
    // Reload reads the working file itself, so that row overwrites it.
    const QString other = mode == 3 ? rig.file->path() : rig.path(QStringLiteral("other.veskcap"));
    QVERIFY(writeFile(other, QJsonDocument(document).toJson()));
    // Rows 0 to 2 pick their mode here; row 3 goes through onReload.
    const ImportMode modes[] = {ImportMode::Replace, ImportMode::Append, ImportMode::Merge};
    if (mode == 3)
        rig.file->onReload();
    else
        QVERIFY(rig.file->readJSON(other, modes[mode], modes[mode], modes[mode]));

    const QList<Take> &read = rig.model()->takes();
    // Returns the model's take of the given name.
    const auto takeOf = [&read](const QString &name) {
        return *std::find_if(read.cbegin(), read.cend(), [&name](const Take &t) { return t.takeName == name; });
    };
    QCOMPARE(takeOf("s2_001").deviceRecord.value(), good);
    // The devices column shows 1/1 for the good record.
    QCOMPARE(takeOf("s2_001").data(Take::ColumnDevices).toString(), QStringLiteral("1/1"));
    // The damaged record: the rest of the take intact, the record as it was, one console line.
    QCOMPARE(takeOf("s2_002").deviceRecord.value(), damaged);
    QCOMPARE(takeOf("s2_002").description, QStringLiteral("desc of s2_002"));
    QVERIFY(takeOf("s2_003").deviceRecord.isUndefined());
    const auto damagedLines = [&rig] {
        return int(std::count_if(rig.console.cbegin(), rig.console.cend(),
                                 [](const QString &line) { return line.contains(QLatin1String("damaged device record")); }));
    };
    // The console line may arrive after the read returns, hence the polling check.
    QTRY_COMPARE(damagedLines(), 1);
    QVERIFY(rig.console.filter(QStringLiteral("damaged device record")).first().contains(QStringLiteral("s2_002")));

    // Saved and read again: nothing of either record lost, the take without one still without.
    QVERIFY(rig.file->saveJSON(rig.path(QStringLiteral("again.veskcap"))));
    const QJsonArray saved = QJsonDocument::fromJson(readAll(rig.path(QStringLiteral("again.veskcap")))).object().value("takes").toArray();
    QHash<QString, QJsonObject> byName;
    for (const QJsonValue &take : saved)
        byName.insert(take.toObject().value("takeName").toString(), take.toObject());
    QCOMPARE(byName.value("s2_001").value("deviceRecord"), good);
    QCOMPARE(byName.value("s2_002").value("deviceRecord"), damaged);
    QVERIFY(!byName.value("s2_003").contains("deviceRecord"));
    // A short wait, then the same count: the damaged record was reported once, not again by the
    // save.
    QTest::qWait(50);
    QCOMPARE(damagedLines(), 1);
}

void WorkingFileTest::exportNeedsCsvSuffix_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("written");
    QTest::newRow("csv") << "takes.csv" << true;
    QTest::newRow("CSV") << "takes.CSV" << true;
    QTest::newRow("txt") << "takes.txt" << false;
    QTest::newRow("no suffix") << "takes" << false;
    // An empty answer is a cancelled dialog: nothing is written.
    QTest::newRow("nothing chosen") << "" << false;
}

void WorkingFileTest::exportNeedsCsvSuffix()
{
    QFETCH(QString, name);
    QFETCH(bool, written);
    Rig rig;
    rig.addTakes({"s1_001", "s1_002"});
    // The export question opens in the data directory.
    rig.file->setDataDirectory(rig.dir.path());
    rig.answer = name.isEmpty() ? QString() : rig.path(name);
    rig.file->onExport();
    QCOMPARE(rig.questions.size(), 1);
    QCOMPARE(rig.questions.at(0).caption, QStringLiteral("Save As"));
    QCOMPARE(rig.questions.at(0).directory, rig.dir.path());
    QCOMPARE(rig.questions.at(0).filter, QStringLiteral("CSV(*.csv)"));
    // Only a csv suffix, in any case, leads to a file.
    QCOMPARE(!name.isEmpty() && QFile::exists(rig.path(name)), written);
    if (written)
        QCOMPARE(readAll(rig.path(name)).count('\n'), 3);
    // A refused suffix produces no box.
    QCOMPARE(rig.boxes.size(), 0);
}

void WorkingFileTest::exportToAFullDiskSaysSo()
{
    Rig rig;
    rig.addTakes({"s1_001", "s1_002", "s1_003"});
    rig.answer = rig.path(QStringLiteral("takes.csv"));
    // While limit is alive and active, a file grows no larger than 64 bytes, so three takes cannot
    // be exported.
    FileSizeLimit limit(64);
    if (!limit.active())
        QSKIP("The file-size limit cannot be set here.");
    rig.file->onExport();
    QCOMPARE(rig.boxes.size(), 1);
    QCOMPARE(rig.boxes.at(0).title, QStringLiteral("Error"));
    QCOMPARE(rig.boxes.at(0).text, QStringLiteral("Could not save the file"));
}

void WorkingFileTest::saveWithoutFileIsSaveAs()
{
    Rig rig;
    rig.addTakes({"s1_001"});
    rig.file->setDataDirectory(rig.dir.path());
    // A folder name with a space, made before the save.
    const QString chosen = rig.path(QStringLiteral("Day Two/day2.veskcap"));
    QVERIFY(QDir().mkpath(rig.path(QStringLiteral("Day Two"))));
    rig.answer = chosen;
    QSignalSpy shootName(rig.file.get(), &WorkingFile::shootNameChanged);
    // Without a working file, Save behaves as Save As and asks one Save question.
    rig.file->onSave();
    QCOMPARE(rig.questions.size(), 1);
    QCOMPARE(rig.questions.at(0).kind, FileQuestion::Kind::Save);
    QCOMPARE(rig.questions.at(0).caption, QStringLiteral("Save As"));
    QCOMPARE(rig.questions.at(0).filter, QStringLiteral("VeskCapture (*.veskcap)"));
    QCOMPARE(takeNamesIn(readObject(chosen)), QStringList{"s1_001"});
    QCOMPARE(rig.file->path(), chosen);
    // The data directory follows the chosen file's folder, and the API object reports the same.
    QCOMPARE(rig.file->dataDirectory(), rig.path(QStringLiteral("Day Two")));
    QCOMPARE(rig.api.getDataDirectory(), rig.path(QStringLiteral("Day Two")));
    QCOMPARE(shootName.count(), 1);
    // The shoot name is the file name without its suffix.
    QCOMPARE(shootName.at(0).at(0).toString(), QStringLiteral("day2"));
    QCOMPARE(rig.boxes.size(), 1);
    QCOMPARE(rig.boxes.at(0).title, QStringLiteral("Save"));
    QCOMPARE(rig.boxes.at(0).text, QStringLiteral("Saved."));

    // With a working file, Save asks nothing.
    rig.file->onSave();
    QCOMPARE(rig.questions.size(), 1);
    QCOMPARE(rig.boxes.size(), 2);
    QCOMPARE(rig.boxes.at(1).text, QStringLiteral("Saved."));

    // Save As is not offered while recording.
    rig.table->apiRecord();
    // Recording, so Save As asks nothing.
    rig.file->onSaveAs();
    QCOMPARE(rig.questions.size(), 1);
}

void WorkingFileTest::saveAsFailureKeepsTheWorkingFile()
{
    Rig rig;
    QVERIFY(rig.start({"s1_001"}, {}));
    // None of these folders exist, so the save fails.
    rig.answer = rig.path(QStringLiteral("no/such/folder/x.veskcap"));
    rig.file->onSaveAs();
    QCOMPARE(rig.boxes.size(), 1);
    QCOMPARE(rig.boxes.at(0).icon, QMessageBox::Warning);
    QCOMPARE(rig.boxes.at(0).text, QStringLiteral("Could not save file"));
    QCOMPARE(rig.file->path(), rig.path(QStringLiteral("shoot.veskcap")));
    // A failed Save As leaves the state unsaved and adds the marker to the title.
    QVERIFY(!rig.file->isSaved());
    QVERIFY(rig.file->windowTitle().endsWith(QStringLiteral(" ** unsaved changes **")));

    // Save to a folder that is gone: "Error Saving".
    rig.file->setSaveFile(rig.path(QStringLiteral("gone/shoot.veskcap")));
    rig.file->onSave();
    QCOMPARE(rig.boxes.constLast().text, QStringLiteral("Error Saving"));
}

void WorkingFileTest::setSaveFileStoresAndOpensTheLog()
{
    Rig rig;
    // Two dots in the name: the log takes the part before the first dot, shoot.log, not
    // shoot.day1.log.
    const QString path = rig.path(QStringLiteral("shoot.day1.veskcap"));
    rig.file->setSaveFile(path);
    QCOMPARE(rig.settings.value(QStringLiteral("CurrentSaveFile")).toString(), path);
    QCOMPARE(rig.settings.value(QStringLiteral("LastDir")).toString(), rig.dir.path());
    QCOMPARE(rig.api.getCurrentFile(), path);
    QVERIFY(rig.log.isOpen());
    QCOMPARE(rig.log.fileName(), rig.path(QStringLiteral("shoot.log")));
    // The title is the program name, its version and the working file's path.
    QCOMPARE(rig.file->windowTitle(), QStringLiteral("VeskCapture 1.55 - ") + path);

    // A log that cannot be opened: a console line, the log stays closed.
    rig.file->setSaveFile(rig.path(QStringLiteral("missing/x.veskcap")));
    QVERIFY(!rig.log.isOpen());
    QCOMPARE(rig.console.constLast(),
             QStringLiteral("Could not open log file: %0\n").arg(rig.path(QStringLiteral("missing/x.log"))));
}

void WorkingFileTest::tempFileHasNoLog()
{
    Rig rig;
    rig.addTakes({"s1_001"});
    // Saves to temp.json in the application's local data folder and makes it the working file.
    rig.file->makeTempSaveFile();
    const QString temp = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
        + QStringLiteral("/temp.json");
    QCOMPARE(rig.file->path(), temp);
    QCOMPARE(WorkingFile::tempFilePath(), temp);
    QCOMPARE(takeNamesIn(readObject(temp)), QStringList{"s1_001"});
    QVERIFY(!rig.log.isOpen());
    // No log file is created beside temp.json either.
    QVERIFY(!QFile::exists(LogFile::logPathFor(temp)));
    QCOMPARE(rig.file->windowTitle(), QStringLiteral("VeskCapture 1.55 - ") + temp);
    // temp.json lives outside the temporary folder, so the test removes it.
    QVERIFY(QFile::remove(temp));
}

void WorkingFileTest::tempFileOfASecondStageIsItsOwn()
{
    const QString usual = WorkingFile::tempFilePath();
    // Cleared first, so the final check shows nothing was written to the usual place.
    QFile::remove(usual);
    QTemporaryDir stage2;
    // Static: it affects every file object until set back to an empty string, which restores the
    // usual location.
    WorkingFile::setTempDirectory(stage2.path());
    const QString own = stage2.filePath(QStringLiteral("temp.json"));
    QCOMPARE(WorkingFile::tempFilePath(), own);
    {
        Rig rig;
        rig.addTakes({"s2_001"});
        rig.file->makeTempSaveFile();
        QCOMPARE(rig.file->path(), own);
        // Still the temporary file: no log beside it.
        QVERIFY(!rig.log.isOpen());
    }
    WorkingFile::setTempDirectory(QString());
    // Read after the Rig is gone: the take added before makeTempSaveFile is in the stage's own
    // file.
    QCOMPARE(takeNamesIn(readObject(own)), QStringList{"s2_001"});
    QVERIFY(!QFile::exists(usual));
    QCOMPARE(WorkingFile::tempFilePath(), usual);
}

void WorkingFileTest::tempFileThatCannotBeWritten()
{
    Rig rig;
    const QString temp = WorkingFile::tempFilePath();
    QFile::remove(temp);
    // A folder where the file should be: the write cannot replace it.
    QVERIFY(QDir().mkpath(temp));
    rig.file->makeTempSaveFile();
    // Removed right after the attempt, so the folder does not stay behind.
    QVERIFY(QDir().rmdir(temp));
    QVERIFY(rig.console.contains(QStringLiteral("Could not save temp file: %0\n").arg(temp)));
    // On failure the object has no working file, nothing enters the recent list and the title
    // carries no path.
    QCOMPARE(rig.file->path(), QString());
    QCOMPARE(rig.file->recentFiles(), QStringList());
    QCOMPARE(rig.file->windowTitle(), QStringLiteral("VeskCapture 1.55"));
    // An automatic save without a file says so.
    rig.console.clear();
    // With no working file, an automatic save only writes this console line.
    rig.file->saveTemp();
    QCOMPARE(rig.console, QStringList{QStringLiteral("No file set - not saving\n")});
}

void WorkingFileTest::newKeepsTheOldFileWhole()
{
    Rig rig;
    QVERIFY(rig.start({"s1_001", "s1_002"}, {"s1"}));
    const QString old = rig.file->path();
    // A meta value that New must clear.
    rig.api.setMetaValue(QStringLiteral("k"), QStringLiteral("v"));
    // A keystroke not yet on disk when New is chosen.
    rig.setNotes(1, QStringLiteral("last words"));
    // Writes the pending edit into the old file, empties the panels and the meta values, queues
    // fileNew and switches to an empty temp.json.
    rig.file->onNew();

    const QJsonObject oldJson = readObject(old);
    QCOMPARE(takeNamesIn(oldJson), QStringList({"s1_001", "s1_002"}));
    QCOMPARE(oldJson.value(QStringLiteral("takes")).toArray().at(1).toObject().value(QStringLiteral("notes")).toString(),
             QStringLiteral("last words"));
    QCOMPARE(rig.takeNames(), QStringList());
    QCOMPARE(rig.shotNames(), QStringList());
    QVERIFY(rig.api.getMetaValues().isEmpty());
    QCOMPARE(rig.python.constLast(), PythonHooks::fileNew());
    QCOMPARE(rig.file->path(), WorkingFile::tempFilePath());
    // temp.json is written at once, with no takes.
    QCOMPARE(takeNamesIn(readObject(WorkingFile::tempFilePath())), QStringList());
    // Nothing later writes the emptied log into the old file.
    QTest::qWait(300);
    QCOMPARE(takeNamesIn(readObject(old)), QStringList({"s1_001", "s1_002"}));
    QVERIFY(QFile::remove(WorkingFile::tempFilePath()));
}

// A day recorded into temp.json without ever saving under a name: New moves it aside under a
// dated name before writing the empty log; an empty temp.json is simply replaced.
void WorkingFileTest::newKeepsTheTakesOfTheTemporaryFile()
{
    Rig rig;
    const QString temp = WorkingFile::tempFilePath();
    const QDir folder = QFileInfo(temp).dir();
    const QStringList keptPattern{QStringLiteral("temp-*.json")};
    // Removes kept copies from earlier runs, so exactly one new copy can be counted.
    for (const QString &stale : folder.entryList(keptPattern, QDir::Files))
        QVERIFY(QFile::remove(folder.filePath(stale)));
    QFile::remove(temp);
    QStringList notices;
    // notice is a separate signal from consoleMessage; the test counts it.
    QObject::connect(rig.file.get(), &WorkingFile::notice, [&notices](const QString &text) { notices << text; });

    rig.file->makeTempSaveFile();
    rig.addTakes({"s1_001", "s1_002"});
    // temp.json holds two takes, so New keeps it under a new name before emptying it.
    rig.file->onNew();

    const QStringList kept = folder.entryList(keptPattern, QDir::Files);
    QCOMPARE(kept.size(), 1);
    const QString keptPath = folder.filePath(kept.first());
    QCOMPARE(takeNamesIn(readObject(keptPath)), QStringList({"s1_001", "s1_002"}));
    QCOMPARE(takeNamesIn(readObject(temp)), QStringList());
    QCOMPARE(rig.file->path(), temp);
    // The kept copy enters the recent list.
    QVERIFY(rig.file->recentFiles().contains(keptPath));
    QVERIFY(rig.console.contains(QStringLiteral("The takes of the previous temporary file were kept as %0\n").arg(keptPath)));
    QCOMPARE(notices.size(), 1);
    QVERIFY(notices.first().contains(keptPath));

    // New again: the temporary file holds no takes now, and nothing more is kept.
    rig.file->onNew();
    // The list of kept copies is unchanged.
    QCOMPARE(folder.entryList(keptPattern, QDir::Files), kept);
    QCOMPARE(notices.size(), 1);

    // A second keep within the same second gets a name of its own.
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));
    // The name is built from the given time; once that file exists, a second call with the same
    // time appends -2.
    const QString first = WorkingFile::keptTempFilePath(when);
    QCOMPARE(QFileInfo(first).fileName(), QStringLiteral("temp-2026-03-04_050607.json"));
    QFile taken(first);
    QVERIFY(taken.open(QIODevice::WriteOnly));
    taken.close();
    QCOMPARE(QFileInfo(WorkingFile::keptTempFilePath(when)).fileName(), QStringLiteral("temp-2026-03-04_050607-2.json"));

    QVERIFY(QFile::remove(first));
    QVERIFY(QFile::remove(keptPath));
    QVERIFY(QFile::remove(temp));
}

void WorkingFileTest::newShoot()
{
    Rig rig;
    QVERIFY(rig.start({"s1_001"}, {"s1"}));
    const QString root = rig.path(QStringLiteral("Company/Project"));
    // The shoot folder must already exist; newShootThatCannotBeSavedLeavesNothing shows what
    // happens when it does not.
    QVERIFY(QDir().mkpath(root + QStringLiteral("/Day_3")));
    QSignalSpy directory(rig.file.get(), &WorkingFile::dataDirectoryChanged);
    QSignalSpy shootName(rig.file.get(), &WorkingFile::shootNameChanged);

    // Saves an empty working file named after the shoot inside root/name, moves the log beside it
    // and reports the new directory and shoot name once each.
    QVERIFY(rig.file->newShoot(QStringLiteral("Day_3"), root));
    const QString path = root + QStringLiteral("/Day_3/Day_3.veskcap");
    QCOMPARE(rig.file->path(), path);
    QCOMPARE(takeNamesIn(readObject(path)), QStringList());
    QCOMPARE(directory.count(), 1);
    QCOMPARE(directory.at(0).at(0).toString(), root + QStringLiteral("/Day_3"));
    QCOMPARE(shootName.at(0).at(0).toString(), QStringLiteral("Day_3"));
    QCOMPARE(rig.log.fileName(), root + QStringLiteral("/Day_3/Day_3.log"));
    // The previous file keeps its take.
    QCOMPARE(takeNamesIn(readObject(rig.path(QStringLiteral("shoot.veskcap")))), QStringList{"s1_001"});

    rig.addTakes({"d3_001"});
    // Automatic saves now go to the new file.
    QTRY_COMPARE(takeNamesIn(readObject(path)), QStringList{"d3_001"});
}

void WorkingFileTest::newShootThatCannotBeSavedLeavesNothing_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("makeFolder");

    QTest::newRow("folder missing") << "Day_4" << false;
    // The folder's name fits, the working file's does not.
    QTest::newRow("working file name too long") << QString(250, QLatin1Char('n')) << true;
}

// The box, the shoot's log and folder removed, and the previous working file current again
// with its takes, so that nothing is saved to a file that cannot be written.
void WorkingFileTest::newShootThatCannotBeSavedLeavesNothing()
{
    QFETCH(QString, name);
    QFETCH(bool, makeFolder);

    Rig rig;
    QVERIFY(rig.start({"s1_001"}, {"s1"}));
    const QString previous = rig.path(QStringLiteral("shoot.veskcap"));
    const QString root = rig.path(QStringLiteral("shoots"));
    // Only the root exists in the first row; in the second the shoot folder is made too.
    QVERIFY(QDir().mkpath(makeFolder ? root + QLatin1Char('/') + name : root));

    // newShoot reports the failure with false.
    QVERIFY(!rig.file->newShoot(name, root));
    QCOMPARE(rig.boxes.size(), 1);
    QCOMPARE(rig.boxes.at(0).title, QStringLiteral("Error"));
    QCOMPARE(rig.boxes.at(0).text, QStringLiteral("Could not save the file"));
    // The root is empty again: the shoot folder, whoever made it, and its log are gone.
    QCOMPARE(QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    QCOMPARE(rig.file->path(), previous);
    // The log is back beside the previous file.
    QCOMPARE(rig.log.fileName(), rig.path(QStringLiteral("shoot.log")));
    QCOMPARE(rig.takeNames(), QStringList{"s1_001"});

    // Work goes on in the previous file.
    rig.addTakes({"s1_002"});
    // Automatic saves go to the previous file again.
    QTRY_COMPARE(takeNamesIn(readObject(previous)), (QStringList{"s1_001", "s1_002"}));
}

void WorkingFileTest::textEditsAreGatheredRecordSavesAtOnce()
{
    Rig rig;
    // Raised before start, so the delay is clearly longer than the first wait below.
    rig.file->setTextEditDelayMs(400);
    QVERIFY(rig.start({"s1_001"}, {"s1"}));
    const QString path = rig.file->path();
    const auto notesOnDisk = [&] {
        return readObject(path).value(QStringLiteral("takes")).toArray().at(0).toObject().value(
            QStringLiteral("notes")).toString();
    };

    // Keystrokes: nothing is written at once, everything within the delay.
    QElapsedTimer typed;
    typed.start();
    rig.setNotes(0, QStringLiteral("a"));
    rig.setNotes(0, QStringLiteral("ab"));
    rig.setNotes(0, QStringLiteral("abc"));
    QVERIFY(rig.file->hasPendingSave());
    // 100 ms into a 400 ms delay, the empty notes of the first save are still on disk.
    QTest::qWait(100);
    QCOMPARE(notesOnDisk(), QString());
    QTRY_COMPARE(notesOnDisk(), QStringLiteral("abc"));
    // A limit of 900 ms shows the save came with the delay, not much later.
    QVERIFY2(typed.elapsed() < 400 + 500, qPrintable(QString::number(typed.elapsed())));

    // A record is on disk without waiting for the delay.
    rig.setNotes(0, QStringLiteral("abcd"));
    rig.table->apiRecord();
    QVERIFY(rig.table->isRecording());
    // apiRecord adds a take and saves it within 300 ms, well inside the 400 ms text delay.
    QTRY_VERIFY_WITH_TIMEOUT(takeNamesIn(readObject(path)).size() == 2, 300);
    // ... and carries the text typed before it.
    QCOMPARE(notesOnDisk(), QStringLiteral("abcd"));
    rig.table->apiStop();

    // Typing then flushing (as closing does) writes at once.
    rig.setNotes(0, QStringLiteral("final"));
    // flush writes the gathered edit without waiting and clears the pending save.
    rig.file->flush();
    QCOMPARE(notesOnDisk(), QStringLiteral("final"));
    QVERIFY(!rig.file->hasPendingSave());
}

void WorkingFileTest::fullDiskKeepsThePreviousFile()
{
    Rig rig;
    QVERIFY(rig.start({"s1_001", "s1_002"}, {"s1"}));
    const QString path = rig.file->path();
    const QByteArray before = readAll(path);
    // Writes settings.ini now, so it is already in the listing taken below.
    rig.settings.sync();
    const QStringList entriesBefore = QDir(rig.dir.path()).entryList(QDir::Files | QDir::Hidden);
    QVERIFY(rig.file->isSaved());

    {
        // A limit of 1024 bytes while in scope.
        FileSizeLimit limit(1024);
        if (!limit.active())
            QSKIP("The file-size limit cannot be set here.");
        // Fifty more takes make the document far larger than 1024 bytes.
        for (int i = 0; i < 50; ++i)
            rig.addTakes({QStringLiteral("s2_%1").arg(i + 1, 3, 10, QLatin1Char('0'))});
        rig.file->flush();
        // The previous file stays byte for byte as it was.
        QCOMPARE(readAll(path), before);
        QVERIFY(!rig.file->isSaved());
        QVERIFY(rig.file->windowTitle().endsWith(QStringLiteral(" - ") + path + QStringLiteral(" ** unsaved changes **")));
        QVERIFY(rig.console.contains(QStringLiteral("Could not save temp file\n")));
        // The failed write leaves no extra file in the folder.
        QCOMPARE(QDir(rig.dir.path()).entryList(QDir::Files | QDir::Hidden), entriesBefore);
    }

    // Room again: the next save writes everything and the marker goes.
    rig.file->saveTemp();
    rig.file->flush();
    // 52: the two first takes and the fifty added.
    QCOMPARE(takeNamesIn(readObject(path)).size(), 52);
    QVERIFY(rig.file->isSaved());
    QCOMPARE(rig.file->windowTitle(), QStringLiteral("VeskCapture 1.55 - ") + path);
}

void WorkingFileTest::largeFileIsParsedWhileEventsRun()
{
    Rig rig;
    const QString path = rig.path(QStringLiteral("big.veskcap"));
    QStringList names;
    // Twenty takes per shot: i = 25 gives s1_006.
    for (int i = 0; i < 1000; ++i)
        names << QStringLiteral("s%1_%2").arg(i / 20).arg(i % 20 + 1, 3, 10, QLatin1Char('0'));
    QVERIFY(writeFile(path, documentOf(names, {"s1"})));
    QList<bool> progress;
    // Records each show and hide call of the progress hook.
    rig.file->setProgress([&progress](bool visible, const QString &) { progress << visible; });
    // A threshold of 0 bytes sends every read down the background path.
    rig.file->setBackgroundReadBytes(0);
    // Progress shows without delay, and the take count is set too high to be the trigger.
    rig.file->setProgressDelayMs(0);
    rig.file->setProgressTakes(100000);
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    // A zero-interval timer fires on each pass of the event loop, so ticks counts events handled
    // during the read.
    ticker.start(0);

    QVERIFY(rig.file->readJSON(path, ImportMode::Replace, ImportMode::Replace, ImportMode::Replace));
    ticker.stop();
    QCOMPARE(rig.takeNames().size(), 1000);
    QVERIFY2(ticks > 0, "no event was handled while the file was parsed");
    // The background read shows progress once and hides it once.
    QCOMPARE(progress, QList<bool>({true, false}));

    // The same read below the threshold runs without an event loop and without progress ...
    rig.file->setBackgroundReadBytes(1 << 30);
    ticks = 0;
    ticker.start(0);
    QVERIFY(rig.file->readJSON(path, ImportMode::Replace, ImportMode::Replace, ImportMode::Replace));
    ticker.stop();
    QCOMPARE(ticks, 0);
    QCOMPARE(progress.size(), 2);
    // ... unless it holds enough takes to keep the take panel busy for a while.
    rig.file->setProgressTakes(1000);
    QVERIFY(rig.file->readJSON(path, ImportMode::Replace, ImportMode::Replace, ImportMode::Replace));
    QCOMPARE(progress, QList<bool>({true, false, true, false}));
    // With takes skipped, the thousand takes do not count toward the threshold, so no progress is
    // shown.
    QVERIFY(rig.file->readJSON(path, ImportMode::Replace, ImportMode::Replace, ImportMode::Skip));
    QCOMPARE(progress.size(), 4);

    // A file that cannot be opened fails the same way whichever path reads it.
    rig.file->setBackgroundReadBytes(0);
    QTest::ignoreMessage(QtWarningMsg, "Could not load file.");
    QVERIFY(!rig.file->readJSON(rig.path(QStringLiteral("none.veskcap")), ImportMode::Replace,
                                ImportMode::Replace, ImportMode::Replace));
    // The failed read leaves the thousand takes in place.
    QCOMPARE(rig.takeNames().size(), 1000);
}

void WorkingFileTest::largeFileGivesTheSameLogUnderEveryMode_data()
{
    QTest::addColumn<ImportMode>("mode");
    QTest::newRow("replace") << ImportMode::Replace;
    QTest::newRow("append") << ImportMode::Append;
    QTest::newRow("merge") << ImportMode::Merge;
    QTest::newRow("skip") << ImportMode::Skip;
}

void WorkingFileTest::largeFileGivesTheSameLogUnderEveryMode()
{
    // A long log is built on worker threads (in two halves) and swapped in; the log must come
    // out as the window's own read makes it: order, merge by name ignoring case, duplicates.
    QFETCH(ImportMode, mode);
    QStringList names;
    // Enough names for the parallel build, with 300 beyond twice its size.
    for (int i = 0; i < 2 * TakeTreeModel::kParallelBuildTakes + 300; ++i)
        names << QStringLiteral("s%1_%2").arg(i / 20).arg(i % 20 + 1, 3, 10, QLatin1Char('0'));
    names[1500] = QStringLiteral("S0_001");   // already there, in other letters
    names[2100] = names.at(10);               // twice in the file
    // Each call gets its own Rig and folder; the panel starts with s0_001 and earlier.
    const auto readWith = [&](qint64 backgroundBytes) {
        Rig rig;
        const QString path = rig.path(QStringLiteral("big.veskcap"));
        if (!writeFile(path, documentOf(names, {"s1"})))
            return QStringList{QStringLiteral("not written")};
        rig.addTakes({"s0_001", "earlier"});
        rig.file->setBackgroundReadBytes(backgroundBytes);
        // Only the takes section is read, with the row's mode.
        if (!rig.file->readJSON(path, ImportMode::Skip, ImportMode::Skip, mode))
            return QStringList{QStringLiteral("not read")};
        return rig.takeNames();
    };
    const QStringList onWorker = readWith(0);
    // A threshold of 2^40 bytes keeps the read on the window thread.
    const QStringList onWindowThread = readWith(qint64(1) << 40);
    QCOMPARE(onWorker, onWindowThread);
    // Skip keeps the 2 takes; Replace gives every name, duplicate included; Append adds them all
    // to the 2; Merge drops 3: names[0], which is s0_001, and S0_001 both match s0_001 in the
    // panel, and names[2100] repeats names[10].
    const qsizetype expected = mode == ImportMode::Skip  ? 2
        : mode == ImportMode::Replace                    ? names.size()
        : mode == ImportMode::Append                     ? names.size() + 2
                                                         : names.size() + 2 - 3;
    QCOMPARE(onWorker.size(), expected);
}

void WorkingFileTest::pythonRequests()
{
    Rig rig;
    rig.addTakes({"s1_001"});
    // With no working file, the API save only writes the console line.
    rig.file->saveApi();
    QCOMPARE(rig.console.constLast(), QStringLiteral("No file set - not saving\n"));

    const QString saved = rig.path(QStringLiteral("api/api.veskcap"));
    QVERIFY(QDir().mkpath(rig.path(QStringLiteral("api"))));
    // Saves to the given path, makes it the working file and moves the data directory to its
    // folder.
    rig.file->saveFileApi(saved);
    QCOMPARE(rig.file->path(), saved);
    QCOMPARE(rig.file->dataDirectory(), rig.path(QStringLiteral("api")));
    QCOMPARE(takeNamesIn(readObject(saved)), QStringList{"s1_001"});

    rig.addTakes({"s1_002"});
    // Later API saves go to that file.
    rig.file->saveApi();
    QCOMPARE(takeNamesIn(readObject(saved)), QStringList({"s1_001", "s1_002"}));

    const QString other = rig.path(QStringLiteral("other.veskcap"));
    QVERIFY(writeFile(other, documentOf({"s7_001"}, {"s7"})));
    // Loads the other file, replacing the takes, and makes it the working file.
    rig.file->loadFileApi(other);
    QCOMPARE(rig.takeNames(), QStringList{"s7_001"});
    QCOMPARE(rig.file->path(), other);
    // The file left holds everything it had.
    QCOMPARE(takeNamesIn(readObject(saved)), QStringList({"s1_001", "s1_002"}));
}

QTEST_MAIN(WorkingFileTest)
#include "tst_workingfile.moc"
