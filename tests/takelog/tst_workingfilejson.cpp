// Reading working-file bytes with the device records cut out and put back gives exactly what
// Qt's own parser gives: the same document, or the same error at the same byte; the takes built
// with the records handed beside the document are the takes built from Qt's document.
#include "taketreemodel.h"
#include "workingfilejson.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

// Declared before the fixtures: their raw string literals are beyond what moc reads.
class WorkingFileJsonTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sameAsQtsParser_data();
    void sameAsQtsParser();
};

namespace {

// A take holding `record` (raw JSON text of the value, as it stands in a file) under the
// record key.
QByteArray take(int id, const QByteArray &record, const QByteArray &notes = "fine")
{
    return "{\"id\": " + QByteArray::number(id) + ", \"notes\": \"" + notes + "\", \"deviceRecord\": " + record + "}";
}

QByteArray file(const QList<QByteArray> &takes, const QByteArray &rest = "\"shots\": []")
{
    QByteArray out = "{\n  " + rest + ",\n  \"takes\": [";
    for (qsizetype i = 0; i < takes.size(); ++i)
        out += (i ? ",\n    " : "\n    ") + takes.at(i);
    return out + "\n  ]\n}\n";
}

// A record as the program writes it: a compact JSON text inside a string.
const QByteArray kRecord = R"("{\"version\":1,\"verdict\":\"partial\",\"devices\":[{\"name\":\"Deck\",\"clip\":\"Walk_001.mov\",\"events\":[{\"ms\":12,\"info\":\"Recording\"}]}]}")";

} // namespace

void WorkingFileJsonTest::sameAsQtsParser_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Whether the records are read here (true) or the whole file is left to Qt.
    QTest::addColumn<bool>("cutOut");

    QTest::newRow("no takes") << file({}) << false;
    QTest::newRow("takes without records") << file({"{\"id\": 1}", "{\"id\": 2}"}) << false;
    QTest::newRow("records on every take") << file({take(1, kRecord), take(2, kRecord), take(3, kRecord)}) << true;
    QTest::newRow("a different record on each take")
        << file({take(1, R"("{\"verdict\":\"complete\"}")"), take(2, "\"second\""), "{\"id\": 3}", take(4, R"("{\"verdict\":\"failed\"}")")})
        << true;
    QTest::newRow("records on some takes") << file({take(1, kRecord), "{\"id\": 2}", take(3, kRecord)}) << true;
    // Every escape JSON has, and text beyond ASCII, raw and escaped.
    QTest::newRow("every escape") << file({take(1, R"("a\"b\\c\/d\be\ff\ng\rh\ti\u00e9\u20ac\u0000 Ünïcödé ✓")")}) << true;
    QTest::newRow("escaped surrogate pair") << file({take(1, R"("clip \ud83c\udfac")"), take(2, kRecord)}) << false;
    QTest::newRow("lone escaped surrogate") << file({take(1, R"("clip \ud83c end")"), take(2, kRecord)}) << false;
    QTest::newRow("astral character raw") << file({take(1, "\"clip \xF0\x9F\x8E\xAC\"")}) << true;
    QTest::newRow("empty record string") << file({take(1, "\"\""), take(2, kRecord)}) << true;
    QTest::newRow("string ending in an escaped backslash") << file({take(1, R"("c:\\")"), take(2, kRecord)}) << true;
    QTest::newRow("damaged records of other types") << file({take(1, "null"), take(2, "{\"devices\": 5}"), take(3, "[1, 2]"),
                                                             take(4, "12"), take(5, kRecord)}) << true;
    QTest::newRow("key text inside other strings") << file({take(1, kRecord, R"(see \"deviceRecord\": \"x\")"),
                                                            "{\"id\": 2, \"notes\": \"deviceRecord\"}"}) << true;
    QTest::newRow("key spaced out") << "{\"takes\": [{\"id\": 1, \"deviceRecord\"  \n\t:\r\n  " + kRecord + "}]}" << true;
    QTest::newRow("a record key outside the takes") << file({take(1, kRecord)}, "\"shots\": [{\"deviceRecord\": \"x\"}]") << false;
    QTest::newRow("a record key nested in a take") << file({"{\"id\": 1, \"data\": {\"deviceRecord\": \"y\"}}", take(2, kRecord)}) << false;
    QTest::newRow("the same key twice on a take") << file({"{\"id\": 1, \"deviceRecord\": \"0\", \"deviceRecord\": " + kRecord + "}"}) << false;
    // Qt reads the escaped key as the record key; the scan must not take the string for one of
    // its own numbers (here the number of the record cut out of the shots).
    QTest::newRow("the record key spelt with an escape")
        << file({take(1, kRecord), R"({"id": 2, "device\u0052ecord": "0"})"}, "\"shots\": [{\"deviceRecord\": \"x\"}]") << false;
    QTest::newRow("takes not an array") << "{\"takes\": {\"deviceRecord\": " + kRecord + "}}" << false;
    QTest::newRow("the top not an object") << "[{\"deviceRecord\": " + kRecord + "}]" << false;
    // Left to Qt, which refuses or decides.
    QTest::newRow("raw line break in a record") << file({take(1, "\"a\nb\""), take(2, kRecord)}) << false;
    QTest::newRow("raw tab in a record") << file({take(1, "\"a\tb\"")}) << false;
    QTest::newRow("unknown escape") << file({take(1, R"("a\qb")")}) << false;
    QTest::newRow("short unicode escape") << file({take(1, R"("a\u12")")}) << false;
    QTest::newRow("bytes that are not UTF-8") << file({take(1, "\"a\xFF\xFE b\"")}) << false;
    QTest::newRow("overlong UTF-8") << file({take(1, "\"a\xC0\xAF b\"")}) << false;
    QTest::newRow("a record string that never ends") << QByteArray("{\"takes\": [{\"deviceRecord\": \"abc") << false;
    QTest::newRow("broken after a record") << file({take(1, kRecord)}).replace("]\n}", "],\n}") << false;
    QTest::newRow("key without a value") << QByteArray("{\"takes\": [{\"deviceRecord\"}]}") << false;
    QTest::newRow("empty input") << QByteArray() << false;
}

void WorkingFileJsonTest::sameAsQtsParser()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, cutOut);
    QJsonParseError expectedError{};
    const QJsonDocument expected = QJsonDocument::fromJson(bytes, &expectedError);
    QJsonParseError error{};
    error.offset = -7;
    bool recordsCutOut = !cutOut;
    const QJsonDocument document = WorkingFileJson::parse(bytes, &error, &recordsCutOut);
    QCOMPARE(error.error, expectedError.error);
    QCOMPARE(error.offset, expectedError.offset);
    QCOMPARE(document.isNull(), expected.isNull());
    QCOMPARE(document, expected);
    QCOMPARE(recordsCutOut, cutOut);
    QCOMPARE(WorkingFileJson::parse(bytes), expected);

    const WorkingFileJson::Split split = WorkingFileJson::parseSplit(bytes);
    QCOMPARE(split.records.isEmpty(), !cutOut);
    const std::optional<QList<Take>> takes = TakeTreeModel::takesFromJson(split);
    const std::optional<QList<Take>> expectedTakes = TakeTreeModel::takesFromJson(expected.object());
    QCOMPARE(takes.has_value(), expectedTakes.has_value());
    if (takes) {
        QCOMPARE(takes->size(), expectedTakes->size());
        for (qsizetype i = 0; i < takes->size(); ++i) {
            const StoredDeviceRecord &record = takes->at(i).deviceRecord;
            QCOMPARE(record.value(), expectedTakes->at(i).deviceRecord.value());
            QVERIFY(takes->at(i) == expectedTakes->at(i));
            // A day's log holds thousands: each kept at its length, not with room to grow.
            if (record.isString())
                QCOMPARE(record.text().capacity(), record.text().size());
        }
    }
}

QTEST_GUILESS_MAIN(WorkingFileJsonTest)
#include "tst_workingfilejson.moc"
