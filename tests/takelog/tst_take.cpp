/*
 * Tests the Take record: its JSON form written and read back, how it copes with malformed and
 * random input, its CSV line with quoting and durations, the value and tooltip each column shows,
 * and which columns setData changes. Durations are checked after a save that keeps no frame rate,
 * and across midnight. Helpers build timecodes with a rate, a take with every field filled, JSON
 * objects from literals and random JSON. A small RFC 4180 parser splits the CSV output so that
 * each field can be checked to come back exactly.
 */
#include "take.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTest>

#include <cmath>

namespace {

// The rate is set separately after the text; tests pass -1 to imitate a timecode read back from a
// file, which carries no rate.
TCValue tc(const char *text, float rate)
{
    TCValue value;
    value = QString::fromLatin1(text);
    value.rate = rate;
    return value;
}

// A take with every field set, as recording leaves it.
Take fullTake()
{
    // The shot name keeps a trailing space, so a round trip that trimmed text would not compare
    // equal.
    Take take(QStringLiteral("shot1 "), QStringLiteral("shot1_007"), QStringLiteral("the notes"),
              QStringLiteral("the description"), tc("01:00:00:00", 25.0f), tc("02:00:00;00", 30.0f),
              7, 3, {QStringLiteral("Bob"), QStringLiteral("Alice")}, {QStringLiteral("sword")},
              {{QStringLiteral("tag"), QStringLiteral("A")}, {QStringLiteral("scene"), QStringLiteral("12")}});
    // The ends give durations of 4.52 s on A at 25 fps (4 s plus 13 frames) and 4.5 s on B at 30
    // fps (4 s plus 15 frames).
    take.end = tc("01:00:04:13", 25.0f);
    take.endAlt = tc("02:00:04;15", 30.0f);
    take.info = QStringLiteral("device info");
    take.select = QStringLiteral("Good");
    take.userData = QStringLiteral("user data");
    take.marks = {{QStringLiteral("01:00:01:00"), QStringLiteral("in")}, {QStringLiteral("01:00:02:00"), QString()}};
    return take;
}

QJsonObject object(const char *json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(json), &error);
    // A fixture that does not parse stops the whole run, since it is a mistake in the literal and
    // not a case to test.
    if (error.error != QJsonParseError::NoError)
        qFatal("bad fixture %s: %s", json, qPrintable(error.errorString()));
    return document.object();
}

// Splits one CSV record by RFC 4180 (quoted fields double their quotes and may hold commas and
// line breaks). Returns false on text that is not valid RFC 4180.
bool parseCsvRecord(const QString &line, QStringList &fields)
{
    fields.clear();
    QString field;
    qsizetype i = 0;
    while (true) {
        field.clear();
        // Quoted field: a doubled quote stands for one quote, and a single quote ends the field;
        // reaching the end of the text first fails.
        if (i < line.size() && line.at(i) == u'"') {
            ++i;
            while (true) {
                if (i >= line.size())
                    return false;
                if (line.at(i) == u'"') {
                    if (i + 1 < line.size() && line.at(i + 1) == u'"') {
                        field += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += line.at(i++);
            }
        } else {
            // Unquoted field: only a comma or LF ends it, so a CR stays in the field, and any
            // quote here fails.
            while (i < line.size() && line.at(i) != u',' && line.at(i) != u'\n') {
                if (line.at(i) == u'"')
                    return false;
                field += line.at(i++);
            }
        }
        fields.append(field);
        if (i < line.size() && line.at(i) == u',') {
            ++i;
            continue;
        }
        // After the last field the text must end in exactly one LF; anything else there, such as
        // text after a closing quote, or empty input, fails.
        return i == line.size() - 1 && line.at(i) == u'\n';
    }
}

QJsonValue randomJson(QRandomGenerator &random, int depth)
{
    // The strings stress parsing: empty text, a bare timecode, a timecode inside other text,
    // quotes, a comma, a line break and a placeholder-like pattern.
    static const QStringList texts{"", "01:02:03:04", "TC 10:00:00;00@25 x", "\"quoted\"", "a,b",
                                   "line\nbreak", "shot1_001", "{take%3}", "\xc3\xa9t\xc3\xa9"};
    // The keys are mostly the ones Take reads, plus "unknown", so random objects often put values
    // of the wrong type into real fields.
    static const QStringList keys{"shotName", "takeName", "notes", "description", "start", "end",
                                  "start_alt", "end_alt", "info", "select", "data", "take", "id",
                                  "origName", "marks", "meta", "subjects", "props", "timecode",
                                  "name", "unknown"};
    // At depth 0 only the five scalar cases can be drawn, which ends the recursion; deeper levels
    // may also build arrays (5, 6) or objects (7).
    switch (random.bounded(depth > 0 ? 8 : 5)) {
    case 0:
        return QJsonValue();
    case 1:
        return random.bounded(2) == 0;
    case 2: {
        // Includes 2147483648, one past the largest 32-bit int, and magnitudes of 1e300 to probe
        // number conversion.
        static const double numbers[] = {0, 7, -3, 2.5, 1e300, -1e300, 2147483648.0, 12};
        return numbers[random.bounded(8)];
    }
    case 3:
    case 4:
        return texts.at(random.bounded(int(texts.size())));
    case 5:
    case 6: {
        QJsonArray array;
        const int count = random.bounded(5);
        for (int i = 0; i < count; ++i)
            array.append(randomJson(random, depth - 1));
        return array;
    }
    default: {
        QJsonObject object;
        const int count = random.bounded(6);
        for (int i = 0; i < count; ++i)
            object.insert(keys.at(random.bounded(int(keys.size()))), randomJson(random, depth - 1));
        return object;
    }
    }
}

} // namespace

class TakeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void jsonRoundTripKeepsEveryField();
    void readingTakesOnlyWellTypedValues_data();
    void readingTakesOnlyWellTypedValues();
    void anyJsonReadsIntoAStableTake();
    void hugeArraysAndLongStrings();
    void csvLine_data();
    void csvLine();
    void csvFieldsReadBackExactly();
    void displayValues_data();
    void displayValues();
    void setDataStoresEditableColumnsOnly_data();
    void setDataStoresEditableColumnsOnly();
    void toolTip_data();
    void toolTip();
    void durationSurvivesSaveAndReload_data();
    void durationSurvivesSaveAndReload();
    void durationOverMidnight_data();
    void durationOverMidnight();
};

void TakeTest::jsonRoundTripKeepsEveryField()
{
    const Take take = fullTake();
    const QJsonObject json = take.json();

    QVERIFY(!json.contains(QLatin1String("origName")));
    QVERIFY(json.value(QLatin1String("take")).isDouble());
    QVERIFY(json.value(QLatin1String("id")).isDouble());
    QCOMPARE(json.value(QLatin1String("start")).toString(), QStringLiteral("01:00:00:00"));
    QCOMPARE(json.value(QLatin1String("end_alt")).toString(), QStringLiteral("02:00:04;15"));
    QCOMPARE(json.value(QLatin1String("meta")).toArray().at(0).toArray(), (QJsonArray{"tag", "A"}));

    Take read(json);
    QCOMPARE(read.shotName, take.shotName);
    QCOMPARE(read.takeName, take.takeName);
    QCOMPARE(read.notes, take.notes);
    QCOMPARE(read.description, take.description);
    QCOMPARE(read.info, take.info);
    QCOMPARE(read.select, take.select);
    QCOMPARE(read.userData, take.userData);
    QCOMPARE(read.takeNumber, 7);
    QCOMPARE(read.id, 3);
    QCOMPARE(read.origName, take.takeName);
    QCOMPARE(read.marks, take.marks);
    QCOMPARE(read.meta, take.meta);
    QCOMPARE(read.subjects, take.subjects);
    QCOMPARE(read.props, take.props);
    const std::pair<TCValue, TCValue> timecodes[] = {
        {read.start, take.start}, {read.end, take.end}, {read.startAlt, take.startAlt}, {read.endAlt, take.endAlt}};
    for (const auto &[back, original] : timecodes) {
        QCOMPARE(back.str(), original.str());
        QCOMPARE(back.dropFrame, original.dropFrame);
        QCOMPARE(back.rate, -1.0f);  // the printed form carries no rate
    }

    // An original name in the file is kept; a take without valid end timecodes writes them empty.
    QJsonObject renamed = json;
    renamed.insert(QLatin1String("origName"), QStringLiteral("old_name"));
    renamed.insert(QLatin1String("end"), QString());
    const Take fromRenamed(renamed);
    QCOMPARE(fromRenamed.origName, QStringLiteral("old_name"));
    QVERIFY(fromRenamed.end.isEmpty());
    QCOMPARE(fromRenamed.json().value(QLatin1String("end")).toString(), QString());
}

void TakeTest::readingTakesOnlyWellTypedValues_data()
{
    QTest::addColumn<QJsonObject>("input");
    // What the take then writes, beyond the empty take's object.
    QTest::addColumn<QJsonObject>("expected");

    QTest::newRow("numbers from JSON numbers")
        << object(R"({"take": 12, "id": 3})") << object(R"({"take": 12, "id": 3})");
    QTest::newRow("numbers held in strings read as 0")
        << object(R"({"take": "12", "id": "3"})") << QJsonObject();
    QTest::newRow("texts of the wrong type read empty")
        << object(R"({"takeName": 5, "notes": [], "description": {}, "select": true, "data": null,
                      "shotName": 1.5, "info": [1]})")
        << QJsonObject();
    QTest::newRow("timecodes that are not strings are invalid")
        << object(R"({"start": 36000, "end": ["01:00:00:00"], "start_alt": {}, "end_alt": null})")
        << QJsonObject();
    // The timecode is found inside the surrounding text and written bare, without the "@25"
    // suffix, while text holding no timecode reads as invalid and writes empty.
    QTest::newRow("timecode found inside its text")
        << object(R"({"start": "TC 01:02:03:04@25 x", "end": "nothing"})") << object(R"({"start": "01:02:03:04"})");
    // A mark needs a non-empty string timecode, and a missing name becomes empty text; entries
    // that are not objects are dropped.
    QTest::newRow("marks without timecode dropped, without name kept")
        << object(R"({"marks": [{"timecode": "00:00:01:00", "name": "in"}, {"name": "no time"},
                                 {"timecode": "00:00:02:00"}, {"timecode": ""}, "text", 5, [1],
                                 {"timecode": 7, "name": "x"}]})")
        << object(R"({"marks": [{"name": "in", "timecode": "00:00:01:00"}, {"name": "", "timecode": "00:00:02:00"}]})");
    // Pairs must be arrays of exactly two; a member that is not a string reads as empty text, so
    // [1, "v"] becomes ["", "v"].
    QTest::newRow("meta keeps pairs of exactly two")
        << object(R"({"meta": [["a", "b"], ["x", "y", "z"], ["k"], "s", [1, "v"], {"a": "b"}, []]})")
        << object(R"({"meta": [["a", "b"], ["", "v"]]})");
    QTest::newRow("list elements that are not strings read empty")
        << object(R"({"subjects": ["a", 5, null], "props": [{}]})")
        << object(R"({"subjects": ["a", "", ""], "props": [""]})");
    QTest::newRow("sections of the wrong type read empty")
        << object(R"({"marks": {}, "meta": "x", "subjects": {"a": 1}, "props": 3})") << QJsonObject();
    QTest::newRow("unknown keys ignored")
        << object(R"({"foo": 1, "takes": [], "duration": 5})") << QJsonObject();
}

void TakeTest::readingTakesOnlyWellTypedValues()
{
    QFETCH(QJsonObject, input);
    QFETCH(QJsonObject, expected);

    // Starting from what an empty Take writes and overlaying the expected keys lets each row list
    // only what differs from the defaults.
    QJsonObject full = Take().json();
    for (auto it = expected.constBegin(); it != expected.constEnd(); ++it)
        full.insert(it.key(), it.value());
    QCOMPARE(Take(input).json(), full);
}

// Whatever a file holds, reading never crashes, and what is read writes and reads back as the
// same take: one pass normalises any input.
void TakeTest::anyJsonReadsIntoAStableTake()
{
    // A fixed seed makes the 3000 random inputs the same on every run, so a failure can be
    // reproduced.
    QRandomGenerator random(20240611);
    for (int round = 0; round < 3000; ++round) {
        const QJsonValue value = randomJson(random, 3);
        // A value that is not an object is fed in as both the marks and the meta section, so
        // arrays and scalars reach those readers too.
        const QJsonObject input = value.isObject() ? value.toObject() : QJsonObject{{"marks", value}, {"meta", value}};
        const Take take(input);
        const QJsonObject written = take.json();
        QCOMPARE(Take(written).json(), written);
        // Every view of the take must cope with what was read.
        QVERIFY(take.csv().endsWith(u'\n'));
        // The range from -1 to ColumnCount includes one column outside each end; the results are
        // thrown away, and only a crash would fail.
        for (int column = -1; column <= Take::ColumnCount; ++column)
            take.data(column);
        take.toolTip();
    }
}

void TakeTest::hugeArraysAndLongStrings()
{
    // Four mebi-characters of digits go into notes, the start timecode and one subject.
    const QString longText(4 * 1024 * 1024, u'9');
    QJsonArray marks;
    QJsonArray meta;
    for (int i = 0; i < 100000; ++i) {
        marks.append(QJsonObject{{"timecode", "00:00:01:00"}, {"name", QString::number(i)}});
        // Each meta pair holds a number as its second member, and all 100000 are still kept as
        // pairs.
        meta.append(QJsonArray{"k", i});
    }
    const QJsonObject input{{"notes", longText}, {"start", longText}, {"marks", marks},
                            {"meta", meta}, {"subjects", QJsonArray{longText}}};

    const Take take(input);
    QCOMPARE(take.notes.size(), longText.size());
    QVERIFY(take.start.isEmpty());  // digits only, no timecode in them
    QCOMPARE(take.marks.size(), 100000);
    QCOMPARE(take.marks.last().second, QStringLiteral("99999"));
    QCOMPARE(take.meta.size(), 100000);
    QCOMPARE(take.subjects.first().size(), longText.size());
}

void TakeTest::csvLine_data()
{
    QTest::addColumn<Take>("take");
    QTest::addColumn<QString>("line");

    Take marked;
    marked.takeName = QStringLiteral("shot1_001");
    marked.marks = {{QStringLiteral("00:00:01:00"), QStringLiteral("in")}, {QStringLiteral("00:00:02:00"), QString()}};
    // Fields in order: take name, description, notes, start A, end A, duration A, start B, end B,
    // duration B, select, take number, id, subjects and marks. Text fields are quoted, while
    // durations and numbers are not, and a duration that cannot be computed is empty; each mark is
    // written as name, "-", timecode and "|", or as timecode and "|" when it has no name.
    QTest::newRow("marks named and unnamed")
        << marked << R"("shot1_001","","","","",,"","",,"",0,0,"","in-00:00:01:00|00:00:02:00|")" "\n";

    Take quoted;
    quoted.takeName = QStringLiteral("t");
    quoted.description = QStringLiteral(R"(say "hi", ok)");
    quoted.notes = QStringLiteral("line1\nline2");
    quoted.select = QStringLiteral("A,B");
    quoted.takeNumber = 1;
    quoted.id = 2;
    quoted.subjects = {QStringLiteral(R"(Bob "B")"), QStringLiteral("Al")};
    quoted.marks = {{QStringLiteral("00:00:01:00"), QStringLiteral(R"(the "x")")}};
    // Subjects are joined with commas inside one quoted field, and every quote in a field is
    // doubled.
    QTest::newRow("quotes doubled, commas and line breaks inside quotes")
        << quoted
        << "\"t\",\"say \"\"hi\"\", ok\",\"line1\nline2\",\"\",\"\",,\"\",\"\",,\"A,B\",1,2,"
           "\"Bob \"\"B\"\",Al\",\"the \"\"x\"\"-00:00:01:00|\"\n";

    Take timed = fullTake();
    timed.start = tc("00:00:05:12", 25.0f);
    timed.end = tc("00:00:10:00", 25.0f);
    timed.startAlt = tc("01:00:00:00", 30.0f);
    timed.endAlt = tc("01:00:00:15", 30.0f);
    timed.marks.clear();
    // A runs from 5.48 s (5 s plus 12 of 25 frames) to 10 s, giving 4.52; B runs 15 frames at 30
    // fps, giving 0.5.
    QTest::newRow("durations in shortest form")
        << timed
        << R"("shot1_007","the description","the notes","00:00:05:12","00:00:10:00",4.52,"01:00:00:00","01:00:00:15",0.5,"Good",7,3,"Bob,Alice","")" "\n";

    Take reloaded = timed;
    reloaded.start.rate = -1.0f;
    reloaded.end.rate = -1.0f;
    reloaded.startAlt = TCValue();
    // With rate -1 the frames are not counted, so A gives 10 minus 5 = 5, and B, which has no
    // start, gets an empty duration.
    QTest::newRow("read-back timecodes count whole seconds")
        << reloaded
        << R"("shot1_007","the description","the notes","00:00:05:12","00:00:10:00",5,"","01:00:00:15",,"Good",7,3,"Bob,Alice","")" "\n";
}

void TakeTest::csvLine()
{
    QFETCH(Take, take);
    QFETCH(QString, line);
    QCOMPARE(take.csv(), line);
}

void TakeTest::csvFieldsReadBackExactly()
{
    // The text holds quotes, a comma, CR LF, a doubled quote and a closing quote, all of which
    // must survive quoting.
    const QString nasty = QStringLiteral("a \"quoted\", comma\r\nand \"\" more,\"");
    Take take = fullTake();
    take.takeName = nasty;
    take.description = nasty + u'1';
    take.notes = nasty + u'2';
    take.select = nasty + u'3';
    take.subjects = {nasty, QStringLiteral("plain")};
    take.marks = {{QStringLiteral("00:00:01:00"), nasty}};

    QStringList fields;
    QVERIFY(parseCsvRecord(take.csv(), fields));
    // Fourteen fields; the durations and B timecodes (fields 5 to 8) depend on timecode arithmetic
    // and are left to other tests.
    QCOMPARE(fields.size(), 14);
    QCOMPARE(fields.at(0), take.takeName);
    QCOMPARE(fields.at(1), take.description);
    QCOMPARE(fields.at(2), take.notes);
    QCOMPARE(fields.at(3), take.start.str());
    QCOMPARE(fields.at(4), take.end.str());
    QCOMPARE(fields.at(9), take.select);
    QCOMPARE(fields.at(10), QStringLiteral("7"));
    QCOMPARE(fields.at(11), QStringLiteral("3"));
    QCOMPARE(fields.at(12), nasty + QStringLiteral(",plain"));
    QCOMPARE(fields.at(13), nasty + QStringLiteral("-00:00:01:00|"));
}

void TakeTest::displayValues_data()
{
    QTest::addColumn<Take>("take");
    QTest::addColumn<int>("column");
    QTest::addColumn<QVariant>("value");

    const Take full = fullTake();
    Take onlyA = full;
    onlyA.startAlt = TCValue();
    onlyA.end = TCValue();
    Take onlyB = full;
    onlyB.start = TCValue();
    Take none;
    Take counted;
    counted.marks = {{QStringLiteral("00:00:01:00"), QString()}, {QStringLiteral("00:00:02:00"), QString()}};
    counted.subjects = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    Take propsOnly;
    propsOnly.props = {QStringLiteral("sword")};
    Take reloaded(full.json());

    QTest::newRow("take name") << full << 0 << QVariant(QStringLiteral("shot1_007"));
    QTest::newRow("description") << full << 1 << QVariant(QStringLiteral("the description"));
    QTest::newRow("notes") << full << 2 << QVariant(QStringLiteral("the notes"));
    // Column 3 joins the A and B starts with " - " when both are valid, and otherwise shows
    // whichever one exists.
    QTest::newRow("start, A and B") << full << 3 << QVariant(QStringLiteral("01:00:00:00 - 02:00:00;00"));
    QTest::newRow("start, A only") << onlyA << 3 << QVariant(QStringLiteral("01:00:00:00"));
    QTest::newRow("start, B only") << onlyB << 3 << QVariant(QStringLiteral("02:00:00;00"));
    QTest::newRow("start, neither") << none << 3 << QVariant(QString());
    QTest::newRow("end, B only") << onlyA << 4 << QVariant(QStringLiteral("02:00:04;15"));
    QTest::newRow("duration one decimal") << full << 5 << QVariant(QStringLiteral("4.5 sec"));
    // After a JSON round trip the rates are -1, so only whole seconds count: 01:00:04:13 minus
    // 01:00:00:00 gives 4.0.
    QTest::newRow("duration after reload") << reloaded << 5 << QVariant(QStringLiteral("4.0 sec"));
    // onlyA keeps A's start but not its end, so no duration is shown even though B has an end.
    QTest::newRow("duration needs start and end of A") << onlyA << 5 << QVariant(QString());
    // The info column lists only the counts that are not zero, each followed by two spaces.
    QTest::newRow("info counts") << counted << 6 << QVariant(QStringLiteral("Marks: 2  Subject: 3  "));
    QTest::newRow("info props") << propsOnly << 6 << QVariant(QStringLiteral("Props: 1  "));
    QTest::newRow("info empty") << none << 6 << QVariant(QString());
    // data returns an invalid variant for column 7 and for any column outside 0 to 9.
    QTest::newRow("select column is the combo's") << full << 7 << QVariant();
    QTest::newRow("user data") << full << 8 << QVariant(QStringLiteral("user data"));
    QTest::newRow("devices without a record") << full << 9 << QVariant(QString());
    QTest::newRow("past the last column") << full << 10 << QVariant();
    QTest::newRow("negative column") << full << -1 << QVariant();
}

void TakeTest::displayValues()
{
    QFETCH(Take, take);
    QFETCH(int, column);
    QFETCH(QVariant, value);
    QCOMPARE(take.data(column), value);
}

void TakeTest::setDataStoresEditableColumnsOnly_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("key");  // the field's JSON key; empty when nothing may change

    QTest::newRow("take name") << 0 << "takeName";
    QTest::newRow("description") << 1 << "description";
    QTest::newRow("notes") << 2 << "notes";
    // The new value contains a timecode, yet the start and end columns still ignore it.
    QTest::newRow("start ignored") << 3 << "";
    QTest::newRow("end ignored") << 4 << "";
    QTest::newRow("duration ignored") << 5 << "";
    QTest::newRow("info ignored") << 6 << "";
    QTest::newRow("select") << 7 << "select";
    QTest::newRow("user data") << 8 << "data";
    QTest::newRow("outside ignored") << 42 << "";
}

void TakeTest::setDataStoresEditableColumnsOnly()
{
    QFETCH(int, column);
    QFETCH(QString, key);

    Take take = fullTake();
    QJsonObject expected = take.json();
    if (!key.isEmpty())
        expected.insert(key, QStringLiteral("00:00:09:00 edited"));
    // The whole JSON object is compared, so an edit that landed on any other field would show up.
    take.setData(column, QStringLiteral("00:00:09:00 edited"));
    QCOMPARE(take.json(), expected);
}

void TakeTest::toolTip_data()
{
    QTest::addColumn<Take>("take");
    QTest::addColumn<QString>("tip");

    Take subjectsOnly;
    subjectsOnly.subjects = {QStringLiteral("Bob"), QStringLiteral("Al")};
    Take marksOnly;
    marksOnly.marks = {{QStringLiteral("00:00:01:00"), QStringLiteral("in")}};
    Take all = fullTake();

    // An empty take gives an empty tooltip; only non-empty sections appear, in the order subjects,
    // props, marks, each line joined by "<BR>" and a line break.
    QTest::newRow("nothing") << Take() << "";
    QTest::newRow("subjects") << subjectsOnly << "<B>Subjects</B>:<BR>\n Bob<BR>\n Al";
    QTest::newRow("marks") << marksOnly << "<B>Marks:</B><BR>\n 00:00:01:00 (in)";
    // Names from files and plug-ins are text: markup in them must not become a link or an image.
    Take markup;
    markup.subjects = {QStringLiteral("<a href='file:///etc/passwd'>click me</a>")};
    markup.props = {QStringLiteral("<img src=\"http://127.0.0.1:1/x.png\">")};
    markup.marks = {{QStringLiteral("00:00:01:00"), QStringLiteral("<b>R&D</b>")}};
    // Names and mark timecodes are HTML-escaped, while the section headers stay as markup.
    QTest::newRow("markup in names is escaped")
        << markup
        << "<B>Subjects</B>:<BR>\n &lt;a href='file:///etc/passwd'&gt;click me&lt;/a&gt;<BR>\n "
           "<B>Props</B>:<BR>\n &lt;img src=&quot;http://127.0.0.1:1/x.png&quot;&gt;<BR>\n "
           "<B>Marks:</B><BR>\n 00:00:01:00 (&lt;b&gt;R&amp;D&lt;/b&gt;)";
    Take markupTimecode;
    markupTimecode.marks = {{QStringLiteral("<i>00:00:01:00</i>"), QStringLiteral("in")}};
    QTest::newRow("markup in a mark's timecode is escaped")
        << markupTimecode << "<B>Marks:</B><BR>\n &lt;i&gt;00:00:01:00&lt;/i&gt; (in)";
    QTest::newRow("all sections in order")
        << all
        << "<B>Subjects</B>:<BR>\n Bob<BR>\n Alice<BR>\n <B>Props</B>:<BR>\n sword<BR>\n "
           "<B>Marks:</B><BR>\n 01:00:01:00 (in)<BR>\n 01:00:02:00 ()";
}

void TakeTest::toolTip()
{
    QFETCH(Take, take);
    QFETCH(QString, tip);
    QCOMPARE(take.toolTip(), tip);
}

void TakeTest::durationSurvivesSaveAndReload_data()
{
    QTest::addColumn<TCValue>("start");
    QTest::addColumn<TCValue>("end");
    QTest::addColumn<QString>("shown");  // before the save

    // 5 s to 10 min 5 s with equal frames gives exactly 600 s both before and after a reload.
    QTest::newRow("whole seconds") << tc("00:00:05:00", 25.0f) << tc("00:10:05:00", 25.0f) << "600.0 sec";
    QTest::newRow("same frame") << tc("00:00:05:12", 30.0f) << tc("00:00:09:12", 30.0f) << "4.0 sec";
    // The formula with rate -1 made these 21 s and -10 s after a reload.
    QTest::newRow("end frames lower") << tc("00:00:05:20", 25.0f) << tc("00:00:06:00", 25.0f) << "0.2 sec";
    QTest::newRow("within one second") << tc("00:00:05:00", 25.0f) << tc("00:00:05:10", 25.0f) << "0.4 sec";
}

void TakeTest::durationSurvivesSaveAndReload()
{
    QFETCH(TCValue, start);
    QFETCH(TCValue, end);
    QFETCH(QString, shown);

    Take take = fullTake();
    take.start = start;
    take.end = end;
    QCOMPARE(take.data(Take::ColumnDuration).toString(), shown);

    // The working file keeps no rate: the reloaded take counts whole seconds, which stays
    // within a second of the duration shown before and is never negative or infinite.
    const Take reloaded(take.json());
    // Subtracting two timecodes gives seconds as a float, before and after the reload.
    const float before = take.end - take.start;
    const float after = reloaded.end - reloaded.start;
    QVERIFY(std::isfinite(after));
    QVERIFY(after >= 0.0f);
    QVERIFY2(std::abs(after - before) < 1.0f, QByteArray::number(after));
    // Only when start and end share a frame count does ignoring frames leave the difference
    // unchanged, for example 5:12 to 9:12 is 4 s either way.
    if (start.frames == end.frames)
        QCOMPARE(reloaded.data(Take::ColumnDuration).toString(), shown);
}

void TakeTest::durationOverMidnight_data()
{
    QTest::addColumn<TCValue>("start");
    QTest::addColumn<TCValue>("end");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("csv");

    // An end earlier than the start is taken as crossing midnight and a day is added: 23:59:50 to
    // 00:00:10 gives 20 s.
    QTest::newRow("ten seconds each side of midnight")
        << tc("23:59:50:00", 25.0f) << tc("00:00:10:00", 25.0f) << "20.0 sec" << "20";
    QTest::newRow("frames each side of midnight")
        << tc("23:59:59:20", 25.0f) << tc("00:00:00:05", 25.0f) << "0.4 sec" << "0.4";
    // Without rates the frames are not counted, so 23:59:50:12 still gives 20 s across midnight.
    QTest::newRow("read back without rates")
        << tc("23:59:50:12", -1.0f) << tc("00:00:10:00", -1.0f) << "20.0 sec" << "20";
    // Equal timecodes count as zero rather than a whole day, while one frame earlier wraps to a
    // day less a frame, which both outputs show rounded to 86400.
    QTest::newRow("end equal to start is no time")
        << tc("10:00:00:00", 25.0f) << tc("10:00:00:00", 25.0f) << "0.0 sec" << "0";
    QTest::newRow("end one frame before start is a day less a frame")
        << tc("10:00:00:01", 25.0f) << tc("10:00:00:00", 25.0f) << "86400.0 sec" << "86400";
    // Counters past a day are not timecode of one day: nothing to count across.
    QTest::newRow("hours past a day stay as computed")
        << tc("30:00:00:00", 25.0f) << tc("01:00:00:00", 25.0f) << "-104400.0 sec" << "-104400";
}

// The Duration column and both CSV duration fields, timecode A and B alike.
void TakeTest::durationOverMidnight()
{
    QFETCH(TCValue, start);
    QFETCH(TCValue, end);
    QFETCH(QString, shown);
    QFETCH(QString, csv);

    Take take = fullTake();
    take.start = start;
    take.end = end;
    take.startAlt = start;
    take.endAlt = end;
    QCOMPARE(take.data(Take::ColumnDuration).toString(), shown);
    QStringList fields;
    QVERIFY(parseCsvRecord(take.csv(), fields));
    // Field 5 is the duration of timecode A and field 8 that of B; both use the same start and end
    // here.
    QCOMPARE(fields.at(5), csv);
    QCOMPARE(fields.at(8), csv);
}

QTEST_APPLESS_MAIN(TakeTest)
#include "tst_take.moc"
