/*
 * Tests TakeTreeModel as a flat, one-level item model. The tests cover column headers and flags,
 * JSON import under each ImportMode, JSON export and its read-back, when setData signals, where
 * record timecodes go, row removal, case-insensitive name lookup and CSV output. init builds a
 * fresh model and a QAbstractItemModelTester before each test function, and cleanup deletes the
 * tester before the model it watches. The helpers in the anonymous namespace build takes by name,
 * list the Take column in row order, turn fixture text into an object, and count the signals a
 * view reacts to.
 */
#include "taketreemodel.h"

#include <QAbstractItemModelTester>
#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

namespace {

// Sets takeName and origName to the same text, so a take built here is identified only by the name
// passed in.
Take namedTake(const QString &name)
{
    Take take;
    take.takeName = name;
    take.origName = name;
    return take;
}

// Reads the display text of the Take column for each top-level row in order, so comparing against
// it checks both which takes are present and their order.
QStringList takeNames(const TakeTreeModel &model)
{
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row)
        names.append(model.index(row, Take::ColumnTake).data().toString());
    return names;
}

// A malformed fixture stops the whole run with qFatal instead of yielding an empty object, which
// readJSON would quietly treat as a file without takes and so let a wrong test pass.
QJsonObject workingFile(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("bad fixture %s: %s", json.constData(), qPrintable(error.errorString()));
    return document.object();
}

// Counts every structural announcement a view would react to.
struct StructureSpies
{
    // Each QSignalSpy records only from its construction, so tests build this after their setup
    // addTake calls and count just the operation under test.
    explicit StructureSpies(TakeTreeModel *model)
        : inserted(model, &QAbstractItemModel::rowsInserted)
        , removed(model, &QAbstractItemModel::rowsRemoved)
        , reset(model, &QAbstractItemModel::modelReset)
        , changed(model, &QAbstractItemModel::dataChanged)
    {
    }
    // A zero total means the operation emitted no insertion, removal, reset or dataChanged, which
    // the tests use to assert a true no-op.
    int total() const { return int(inserted.count() + removed.count() + reset.count() + changed.count()); }

    QSignalSpy inserted;
    QSignalSpy removed;
    QSignalSpy reset;
    QSignalSpy changed;
};

} // namespace

class TakeTreeModelTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void headersAndFlags_data();
    void headersAndFlags();
    void flatShape();
    void readJSONUnderEachMode_data();
    void readJSONUnderEachMode();
    void readJSONWithoutTakesArrayChangesNothing_data();
    void readJSONWithoutTakesArrayChangesNothing();
    void writtenLogReadsBackUnderReplace();
    void writeJSONFollowsEveryKindOfChange();
    void setDataOnlyOnRealChange();
    void setDataOnReadOnlyColumnStillAnnounces();
    void recordTimecodesGoToLastTake();
    void removeAndClear();
    void takeExistsIgnoresCase();
    void csvOfEmptyModelIsHeaderOnly();
    void csvIsUtf8WithoutByteOrderMark();
    void twentyThousandTakesLoadInOneInsertion();
    void garbageInTakesArray();

private:
    // Created in init and deleted in cleanup, so every test function starts from an empty model.
    TakeTreeModel *m_model = nullptr;
    // Can be null after twentyThousandTakesLoadInOneInsertion deletes it early; deleting a null
    // pointer in cleanup does nothing.
    QAbstractItemModelTester *m_tester = nullptr;
};

void TakeTreeModelTest::init()
{
    m_model = new TakeTreeModel;
    // In QtTest mode, any inconsistency the tester finds fails the running test function, in
    // addition to the test's own checks.
    m_tester = new QAbstractItemModelTester(m_model, QAbstractItemModelTester::FailureReportingMode::QtTest);
}

void TakeTreeModelTest::cleanup()
{
    // The tester is deleted first because it holds the model and watches its signals, so it must
    // not outlive it.
    delete m_tester;
    delete m_model;
}

void TakeTreeModelTest::headersAndFlags_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("header");
    QTest::addColumn<bool>("editable");

    // These two arrays run in parallel by column index 0–8. The model reports ten columns, so the
    // last column is not checked here.
    const char *headers[] = {"Take", "Description", "Notes", "Start", "End", "Duration", "Info", "Select", "Meta"};
    const bool editable[] = {true, true, true, false, false, false, false, true, true};
    for (int column = 0; column < 9; ++column)
        QTest::addRow("%s", headers[column]) << column << QString::fromLatin1(headers[column]) << editable[column];
}

void TakeTreeModelTest::headersAndFlags()
{
    QFETCH(int, column);
    QFETCH(QString, header);
    QFETCH(bool, editable);

    // A row must exist so that index(0, column) is valid; an invalid index has no flags, as
    // flatShape checks.
    m_model->addTake(namedTake(QStringLiteral("a")));
    QCOMPARE(m_model->headerData(column, Qt::Horizontal), QVariant(header));
    // Only horizontal headers in the display role carry text; vertical headers and other roles
    // return an empty QVariant.
    QCOMPARE(m_model->headerData(column, Qt::Vertical), QVariant());
    QCOMPARE(m_model->headerData(column, Qt::Horizontal, Qt::ToolTipRole), QVariant());
    const Qt::ItemFlags flags = m_model->flags(m_model->index(0, column));
    QVERIFY(flags.testFlag(Qt::ItemIsSelectable));
    QVERIFY(flags.testFlag(Qt::ItemIsEnabled));
    QCOMPARE(flags.testFlag(Qt::ItemIsEditable), editable);
}

void TakeTreeModelTest::flatShape()
{
    Take take = namedTake(QStringLiteral("a"));
    take.subjects = {QStringLiteral("Bob")};
    m_model->addTake(take);
    m_model->addTake(namedTake(QStringLiteral("b")));

    QCOMPARE(m_model->rowCount(), 2);
    QCOMPARE(m_model->columnCount(), 10);
    const QModelIndex row = m_model->index(1, 0);
    QCOMPARE(row.parent(), QModelIndex());
    QCOMPARE(m_model->rowCount(row), 0);
    QVERIFY(m_model->hasChildren());
    QVERIFY(!m_model->hasChildren(row));
    QVERIFY(!m_model->index(0, 0, row).isValid());
    QVERIFY(!m_model->index(2, 0).isValid());
    // Take::ColumnCount is one past the last column (recordTimecodesGoToLastTake uses ColumnCount
    // - 1 as the last), so this index is out of range.
    QVERIFY(!m_model->index(0, Take::ColumnCount).isValid());
    QCOMPARE(m_model->flags(QModelIndex()), Qt::NoItemFlags);
    // The Info column carries the tooltip; others none.
    QCOMPARE(m_model->index(0, Take::ColumnInfo).data(Qt::ToolTipRole).toString(), take.toolTip());
    QCOMPARE(m_model->index(0, Take::ColumnTake).data(Qt::ToolTipRole), QVariant());
    // The edit role gives the same plain name as display, and the Take column has no decoration.
    QCOMPARE(m_model->index(0, Take::ColumnTake).data(Qt::EditRole), QVariant(QStringLiteral("a")));
    QCOMPARE(m_model->index(0, Take::ColumnTake).data(Qt::DecorationRole), QVariant());
}

void TakeTreeModelTest::readJSONUnderEachMode_data()
{
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<ImportMode>("mode");
    QTest::addColumn<QStringList>("expected");

    // Used both as the rows loaded first and as the expected result, for rows where the file adds
    // nothing.
    const QStringList one{"shot1_001"};
    // Both names in the file equal the present name when case is ignored, so Merge adds neither
    // and no insertion is announced.
    QTest::newRow("merge compares names ignoring case")
        << one << QByteArray(R"({"takes": [{"takeName": "shot1_001"}, {"takeName": "SHOT1_001"}]})")
        << ImportMode::Merge << one;
    // Merge also compares against names added earlier from the same file, so "B" is dropped after
    // "b" was taken in.
    QTest::newRow("merge skips repeats within the file")
        << one << QByteArray(R"({"takes": [{"takeName": "b"}, {"takeName": "B"}, {"takeName": "c"}]})")
        << ImportMode::Merge << QStringList{"shot1_001", "b", "c"};
    QTest::newRow("append keeps duplicates")
        << one << QByteArray(R"({"takes": [{"takeName": "shot1_001"}, {"takeName": "b"}]})")
        << ImportMode::Append << QStringList{"shot1_001", "shot1_001", "b"};
    QTest::newRow("replace clears first")
        << QStringList{"a", "b"} << QByteArray(R"({"takes": [{"takeName": "c"}]})")
        << ImportMode::Replace << QStringList{"c"};
    QTest::newRow("replace with an empty array empties")
        << QStringList{"a", "b"} << QByteArray(R"({"takes": []})") << ImportMode::Replace << QStringList{};
    // Only the one object among six elements becomes a take; numbers, strings, null, arrays and
    // booleans are passed over.
    QTest::newRow("elements that are not objects are skipped")
        << QStringList{} << QByteArray(R"({"takes": [5, "x", null, [], {"takeName": "d"}, true]})")
        << ImportMode::Append << QStringList{"d"};
    // Skip leaves the model untouched even when the file holds a valid takes array.
    QTest::newRow("skip reads nothing")
        << one << QByteArray(R"({"takes": [{"takeName": "e"}]})") << ImportMode::Skip << one;
}

void TakeTreeModelTest::readJSONUnderEachMode()
{
    QFETCH(QStringList, present);
    QFETCH(QByteArray, file);
    QFETCH(ImportMode, mode);
    QFETCH(QStringList, expected);

    for (const QString &name : std::as_const(present))
        m_model->addTake(namedTake(name));
    StructureSpies spies(m_model);

    m_model->readJSON(workingFile(file), mode);
    QCOMPARE(takeNames(*m_model), expected);
    // kept is the number of rows that survive the import. Example: "replace clears first" has kept
    // = 0 and one expected name, so 1 > 0 gives one rowsInserted. "merge compares names ignoring
    // case" has 1 > 1 false, so no insertion is expected.
    const qsizetype kept = mode == ImportMode::Replace ? 0 : present.size();
    // New rows must arrive in a single rowsInserted batch, never one per take.
    QCOMPARE(spies.inserted.count(), expected.size() > kept ? 1 : 0);
    // Replace removes the old rows in one rowsRemoved, but only when there were rows to remove.
    QCOMPARE(spies.removed.count(), mode == ImportMode::Replace && !present.isEmpty() ? 1 : 0);
}

void TakeTreeModelTest::readJSONWithoutTakesArrayChangesNothing_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<ImportMode>("mode");

    // In each row "takes" is missing or is not an array. Even Replace must then keep the existing
    // rows rather than clearing first.
    QTest::newRow("no takes, replace") << QByteArray(R"({"id": "1", "shots": []})") << ImportMode::Replace;
    QTest::newRow("takes an object, replace") << QByteArray(R"({"takes": {"takeName": "x"}})") << ImportMode::Replace;
    QTest::newRow("takes a string, merge") << QByteArray(R"({"takes": "x"})") << ImportMode::Merge;
    QTest::newRow("takes null, append") << QByteArray(R"({"takes": null})") << ImportMode::Append;
    QTest::newRow("empty object, replace") << QByteArray("{}") << ImportMode::Replace;
}

void TakeTreeModelTest::readJSONWithoutTakesArrayChangesNothing()
{
    QFETCH(QByteArray, file);
    QFETCH(ImportMode, mode);

    m_model->addTake(namedTake(QStringLiteral("a")));
    m_model->addTake(namedTake(QStringLiteral("b")));
    StructureSpies spies(m_model);
    m_model->readJSON(workingFile(file), mode);
    QCOMPARE(takeNames(*m_model), (QStringList{"a", "b"}));
    QCOMPARE(spies.total(), 0);
}

void TakeTreeModelTest::writtenLogReadsBackUnderReplace()
{
    // Marks and meta are filled so the write-then-read comparison also covers nested lists, not
    // just plain fields.
    Take take = namedTake(QStringLiteral("shot1_002"));
    take.marks = {{QStringLiteral("00:00:01:00"), QStringLiteral("in")}};
    take.meta = {{QStringLiteral("tag"), QStringLiteral("A")}};
    m_model->addTake(namedTake(QStringLiteral("shot1_001")));
    m_model->addTake(take);

    // The object starts with an unrelated key, to show that writeJSON sets "takes" and leaves
    // other keys alone.
    QJsonObject file{{"id", "4"}};
    m_model->writeJSON(file);
    QCOMPARE(file.value(QLatin1String("id")).toString(), QStringLiteral("4"));  // other sections untouched
    QCOMPARE(file.value(QLatin1String("takes")).toArray().size(), 2);

    TakeTreeModel other;
    // A stale row that Replace must drop; if it survived, the rewritten array would be one longer
    // than the original.
    other.addTake(namedTake(QStringLiteral("old")));
    other.readJSON(file, ImportMode::Replace);
    QJsonObject again;
    other.writeJSON(again);
    QCOMPARE(again.value(QLatin1String("takes")), file.value(QLatin1String("takes")));
}

// writeJSON reuses the objects of takes that did not change since the last save; whichever way a
// take changes (even in place without any announcement), the next save must carry it.
void TakeTreeModelTest::writeJSONFollowsEveryKindOfChange()
{
    // Builds the expected array from each take's current json(), independent of anything writeJSON
    // may reuse.
    const auto expectedTakes = [this] {
        QJsonArray array;
        for (const Take &take : m_model->takes())
            array.append(take.json());
        return array;
    };
    const auto written = [this] {
        QJsonObject json;
        m_model->writeJSON(json);
        return json.value(QLatin1String("takes")).toArray();
    };

    // A fixed seed makes the 400-step sequence the same on every run, so a failure can be
    // reproduced.
    QRandomGenerator random(77);
    int serial = 0;
    for (int step = 0; step < 400; ++step) {
        const int rows = m_model->rowCount();
        const int row = rows > 0 ? random.bounded(rows) : 0;
        // With no rows, bounded(1) always returns 0, so only addTake runs; the other cases need an
        // existing row. With rows, values 0–7 are drawn and 7 reaches the default case.
        switch (random.bounded(rows > 0 ? 8 : 1)) {
        case 0:
            m_model->addTake(namedTake(QStringLiteral("t%1").arg(++serial)));
            break;
        case 1:
            // The note is changed through the pointer from take(row), with no signal, which is the
            // silent in-place change the next save must still pick up.
            m_model->take(row)->notes = QStringLiteral("in place %1").arg(++serial);
            break;
        case 2:
            m_model->take(row)->marks.append({QStringLiteral("00:00:0%1:00").arg(serial % 10), QString()});
            break;
        case 3:
            ++serial;
            // Seconds cycle with serial and drop frame alternates, so successive end values
            // differ.
            m_model->take(row)->end = TCValue(0, 0, serial % 60, 0, 25.0f, serial % 2 == 0);
            break;
        case 4:
            // This change goes through setData and is announced, unlike cases 1–3.
            m_model->setData(m_model->index(row, Take::ColumnMeta), QStringLiteral("data %1").arg(++serial));
            break;
        case 5:
            m_model->removeRow(row);
            break;
        case 6:
            // With rows present, this writes the last take's alternate end, as
            // recordTimecodesGoToLastTake shows.
            m_model->setRecordTimecodeB(TCValue(1, 0, 0, serial++ % 30, 30.0f, false));
            break;
        default:
            // About one time in ten this clears the model. Otherwise it imports a single new take,
            // with Append or Replace equally likely.
            if (random.bounded(10) == 0)
                m_model->clear();
            else
                m_model->readJSON(QJsonObject{{"takes", QJsonArray{namedTake(QStringLiteral("r%1").arg(++serial)).json()}}},
                                  random.bounded(2) ? ImportMode::Append : ImportMode::Replace);
            break;
        }
        // Checked after every step, so a stale saved take fails at the step that made it stale
        // rather than at the end.
        QCOMPARE(written(), expectedTakes());
    }
}

void TakeTreeModelTest::setDataOnlyOnRealChange()
{
    Take take = namedTake(QStringLiteral("a"));
    take.description = QStringLiteral("same");
    m_model->addTake(take);
    QSignalSpy changed(m_model, &QAbstractItemModel::dataChanged);
    const QModelIndex description = m_model->index(0, Take::ColumnDescription);

    // Each of these is rejected and announces nothing: an unchanged value in the default role, a
    // tooltip role, and an invalid index.
    QVERIFY(!m_model->setData(description, QStringLiteral("same")));
    QVERIFY(!m_model->setData(description, QStringLiteral("other"), Qt::ToolTipRole));
    QVERIFY(!m_model->setData(QModelIndex(), QStringLiteral("other")));
    QCOMPARE(changed.count(), 0);

    // The display role is accepted for writing, just as the default edit role is.
    QVERIFY(m_model->setData(description, QStringLiteral("new"), Qt::DisplayRole));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).value<QModelIndex>(), description);
    QCOMPARE(changed.at(0).at(1).value<QModelIndex>(), description);
    // The signal covers exactly the one edited cell and lists only the role that was used.
    QCOMPARE(changed.at(0).at(2).value<QList<int>>(), QList<int>{Qt::DisplayRole});
    QCOMPARE(m_model->takes().at(0).description, QStringLiteral("new"));
}

void TakeTreeModelTest::setDataOnReadOnlyColumnStillAnnounces()
{
    Take take = namedTake(QStringLiteral("a"));
    take.start = TCValue(1, 0, 0, 0, 25.0f, false);
    m_model->addTake(take);
    QSignalSpy changed(m_model, &QAbstractItemModel::dataChanged);

    // On the read-only Start column, setData returns true and emits dataChanged, while the stored
    // start stays 01:00:00:00.
    QVERIFY(m_model->setData(m_model->index(0, Take::ColumnStart), QStringLiteral("02:00:00:00")));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(m_model->takes().at(0).start.str(), QStringLiteral("01:00:00:00"));
}

void TakeTreeModelTest::recordTimecodesGoToLastTake()
{
    StructureSpies spies(m_model);
    // With no takes there is nothing to receive the timecodes, and nothing is announced.
    m_model->setRecordTimecodeA(TCValue(1, 0, 0, 0, 25.0f, false));
    m_model->setRecordTimecodeB(TCValue(1, 0, 0, 0, 25.0f, false));
    QCOMPARE(spies.total(), 0);

    m_model->addTake(namedTake(QStringLiteral("a")));
    m_model->addTake(namedTake(QStringLiteral("b")));
    // Drops any dataChanged recorded while rows were added, so only the two timecode calls are
    // counted below.
    spies.changed.clear();
    m_model->setRecordTimecodeA(TCValue(1, 2, 3, 4, 25.0f, false));
    m_model->setRecordTimecodeB(TCValue(5, 6, 7, 8, 30.0f, true));
    // A goes to end and B goes to endAlt, both on the last row only; row 0's end stays empty.
    QCOMPARE(m_model->takes().at(1).end.str(), QStringLiteral("01:02:03:04"));
    // The drop-frame value prints ';' before the frames.
    QCOMPARE(m_model->takes().at(1).endAlt.str(), QStringLiteral("05:06:07;08"));
    QVERIFY(m_model->takes().at(0).end.isEmpty());
    QCOMPARE(spies.changed.count(), 2);
    // Each call announces the whole of row 1, from column 0 to the last column.
    QCOMPARE(spies.changed.at(0).at(0).value<QModelIndex>(), m_model->index(1, 0));
    QCOMPARE(spies.changed.at(0).at(1).value<QModelIndex>(), m_model->index(1, Take::ColumnCount - 1));
}

void TakeTreeModelTest::removeAndClear()
{
    StructureSpies spies(m_model);
    // Clearing an empty model emits no signal at all.
    m_model->clear();
    QCOMPARE(spies.total(), 0);

    for (const char *name : {"a", "b", "c"})
        m_model->addTake(namedTake(QString::fromLatin1(name)));
    // Each addTake is its own single-row insertion.
    QCOMPARE(spies.inserted.count(), 3);

    QVERIFY(m_model->removeRow(1));
    QCOMPARE(takeNames(*m_model), (QStringList{"a", "c"}));
    // After the removal only rows 0 and 1 remain, so row 2 and row -1 are out of range: both
    // return false and emit nothing.
    QVERIFY(!m_model->removeRow(2));
    QVERIFY(!m_model->removeRow(-1));
    QCOMPARE(spies.removed.count(), 1);

    m_model->clear();
    QCOMPARE(m_model->rowCount(), 0);
    // clear removes all remaining rows in one rowsRemoved signal.
    QCOMPARE(spies.removed.count(), 2);
}

void TakeTreeModelTest::takeExistsIgnoresCase()
{
    m_model->addTake(namedTake(QStringLiteral("Shot1_001")));
    m_model->addTake(namedTake(QString::fromUtf8("\xc3\xa9t\xc3\xa9_002")));
    QVERIFY(m_model->takeExists(QStringLiteral("shot1_001")));
    QVERIFY(m_model->takeExists(QStringLiteral("SHOT1_001")));
    QVERIFY(m_model->takeExists(QString::fromUtf8("\xc3\x89T\xc3\x89_002")));
    // A name that only starts with an existing one does not match, so the whole name is compared,
    // not a prefix.
    QVERIFY(!m_model->takeExists(QStringLiteral("shot1_0010")));
    // An empty name matches no take.
    QVERIFY(!m_model->takeExists(QString()));
}

void TakeTreeModelTest::csvOfEmptyModelIsHeaderOnly()
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(m_model->writeCSV(buffer));
    // An empty model still writes the 14-field header line ending in '\n'. "Take" appears twice in
    // it.
    QCOMPARE(buffer.data(),
             QByteArray("Take,Description,Notes,Start,End,Duration,StartAlt,EndAlt,DurationAlt,Select,Take,Id,Subjects,Marks\n"));
}

void TakeTreeModelTest::csvIsUtf8WithoutByteOrderMark()
{
    Take first = namedTake(QString::fromUtf8("\xc3\xa9t\xc3\xa9"));
    Take second = namedTake(QStringLiteral("b"));
    // A quote inside a field exercises whatever quoting Take::csv applies.
    second.description = QStringLiteral("x\"y");
    m_model->addTake(first);
    m_model->addTake(second);

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(m_model->writeCSV(buffer));
    const QByteArray bytes = buffer.data();
    // Starting directly with "Take" shows that no byte-order mark comes before the header.
    QVERIFY(bytes.startsWith("Take,Description,"));
    // The output is the header followed by each take's csv() in UTF-8 with nothing between, so
    // each csv() string carries its own line end.
    QCOMPARE(bytes, QByteArray("Take,Description,Notes,Start,End,Duration,StartAlt,EndAlt,DurationAlt,Select,Take,Id,Subjects,Marks\n")
                        + first.csv().toUtf8() + second.csv().toUtf8());
    // The non-ASCII name appears quoted and as raw UTF-8 bytes, not escaped.
    QVERIFY(bytes.contains("\"\xc3\xa9t\xc3\xa9\""));

    // A device that refuses the write is reported, not taken as success.
    QBuffer readOnly;
    readOnly.open(QIODevice::ReadOnly);
    // Writing to a QBuffer opened read-only fails, and writeCSV must report false.
    QVERIFY(!m_model->writeCSV(readOnly));
}

void TakeTreeModelTest::twentyThousandTakesLoadInOneInsertion()
{
    QJsonArray takes;
    for (int i = 0; i < 20000; ++i) {
        // The number is padded to five digits, for example i = 7 gives "shot1_00007".
        Take take = namedTake(QStringLiteral("shot1_%1").arg(i, 5, 10, QChar(u'0')));
        take.takeNumber = i;
        take.marks = {{QStringLiteral("00:00:01:00"), QStringLiteral("in")}};
        take.start = TCValue(1, 0, 0, 0, 25.0f, false);
        // Not a take, where a long log is split to be built on two threads.
        if (i == 10000)
            takes.append(QStringLiteral("not a take"));
        takes.append(take.json());
    }
    const QJsonObject file{{"takes", takes}};
    // Under Merge this matches the file's "shot1_00007" when case is ignored, so the file adds
    // 19999 takes and the total is 20000.
    m_model->addTake(namedTake(QStringLiteral("SHOT1_00007")));

    // The item-model tester checks every row on every announcement: leave it out here.
    delete m_tester;
    // Cleared so that cleanup's delete does nothing.
    m_tester = nullptr;
    StructureSpies spies(m_model);
    m_model->readJSON(file, ImportMode::Merge);
    QCOMPARE(m_model->rowCount(), 20000);
    QCOMPARE(spies.inserted.count(), 1);
    // rowsInserted carries (parent, first, last). The single batch starts after the existing row 0
    // and ends at row 19999.
    QCOMPARE(spies.inserted.at(0).at(1).toInt(), 1);
    QCOMPARE(spies.inserted.at(0).at(2).toInt(), 19999);

    // Replace removes all 20000 rows in one signal and inserts the file's 20000 in one more, which
    // makes two insertions in total.
    m_model->readJSON(file, ImportMode::Replace);
    QCOMPARE(m_model->rowCount(), 20000);
    QCOMPARE(spies.inserted.count(), 2);
    QCOMPARE(spies.removed.count(), 1);
    // Every take, once, in the file's order, across the halves built side by side.
    for (int row = 0; row < 20000; ++row)
        QCOMPARE(m_model->takes().at(row).takeNumber, row);
}

void TakeTreeModelTest::garbageInTakesArray()
{
    // Every field here has the wrong type, and the array ends with non-objects; reading it must
    // neither fail nor drop the objects.
    const QJsonObject file = workingFile(R"({"takes": [
        {"takeName": ["x"], "take": "1", "marks": 5, "meta": [[1, 2, 3]], "subjects": {}},
        {"start": {"a": 1}, "end": 1e308, "marks": [{"timecode": []}], "props": [[], {}]},
        {}, [], "take", 3.5, null
    ]})");
    m_model->readJSON(file, ImportMode::Merge);
    // Three objects, all named "": merge keeps the first only.
    QCOMPARE(m_model->rowCount(), 1);
    m_model->readJSON(file, ImportMode::Append);
    // Append adds all three objects again regardless of name: 1 + 3 = 4 rows.
    QCOMPARE(m_model->rowCount(), 4);
    for (int row = 0; row < m_model->rowCount(); ++row) {
        for (int column = 0; column < m_model->columnCount(); ++column)
            QVERIFY(m_model->index(row, column).data().metaType().isValid() || column == Take::ColumnSelect);
    }
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(m_model->writeCSV(buffer));
    // One header line plus four rows gives five line ends, so no damaged field adds or removes a
    // line.
    QCOMPARE(buffer.data().count('\n'), 5);
}

QTEST_GUILESS_MAIN(TakeTreeModelTest)
#include "tst_taketreemodel.moc"
