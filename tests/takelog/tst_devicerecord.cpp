// A take's device record: read from a working file whatever it holds, shown as a compact
// summary and a timeline, and written back exactly as it was read.
#include "devicerecord.h"
#include "take.h"
#include "takelogkeys.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {

// One device entry as a record holds it; only the name, ok and outcome vary, and its single
// RECORDING event with nothing left out keeps a device well inside the event cap.
QJsonObject device(const QString &name, bool ok, const QString &outcome)
{
    // The clip is the name plus ".mov", so the timeline line for "Deck 2" reads "clip Deck 2.mov"
    // with start sent at 2 ms and confirmed at 140 ms.
    return QJsonObject{{"kind", "hyperdeck"},  {"name", name},       {"confirms", true},
                       {"startSentMs", 2},     {"confirmedMs", 140}, {"clip", name + ".mov"},
                       {"stopSentMs", 5000},   {"stopConfirmedMs", 5100},
                       {"ok", ok},             {"outcome", outcome},
                       {"events", QJsonArray{QJsonObject{{"ms", 140}, {"status", "RECORDING"}, {"info", "Recording"}}}},
                       {"eventsLeftOut", 0}};
}

// Four decks with ok true and one failed OBS entry, so the summary counts 4 of 5 good; read
// unchanged it summarises as "4/5".
QJsonObject goodRecord()
{
    QJsonArray devices;
    for (int i = 1; i <= 4; ++i)
        devices.append(device(QStringLiteral("Deck %1").arg(i), true, "confirmed"));
    // OBS has ok false, and its outcome text is quoted whole in its timeline line, "OBS
    // (hyperdeck): confirmed; OFFLINE at 2300 ms: Lost".
    devices.append(device("OBS", false, "confirmed; OFFLINE at 2300 ms: Lost"));
    return QJsonObject{{"version", 1},
                       {"verdict", "partial"},
                       {"wallStart", "2026-12-14T10:00:00.000+01:00"},
                       {"wallEnd", "2026-12-14T10:00:05.000+01:00"},
                       {"durationMs", 5000},
                       {"devices", devices}};
}

// A take object as the working file holds it, with `record` under the new key.
QJsonObject takeObject(const QJsonValue &record)
{
    // These fields are the ones the damaged-record test checks survive, whatever the record holds.
    QJsonObject take{{"takeName", "Shot_001"}, {"description", "walk"}, {"notes", "good"},
                     {"start", "10:00:00:00"}, {"end", "10:00:05:00"}, {"take", 1}, {"id", 7},
                     {"subjects", QJsonArray{"Ann"}}};
    // insert always leaves the key present, even for a null value, so a caller that wants no
    // record at all removes the key afterwards.
    take.insert(TakeLogKeys::Json::DeviceRecord, record);
    return take;
}

} // namespace

class DeviceRecordTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aReadableRecordIsSummarisedAndShownAsText();
    void aTakeWithoutARecordSavesAsBefore();
    void aRecordHandedOverIsKeptSmallAndReadsAsItsText();
    void damagedRecordsLoadWithTheTakeAndAreWrittenBackUnchanged_data();
    void damagedRecordsLoadWithTheTakeAndAreWrittenBackUnchanged();
};

void DeviceRecordTest::aReadableRecordIsSummarisedAndShownAsText()
{
    // Device 0 gets markup, a control character and the still-recording flag, to check escaping,
    // cleaning and the warning in one record.
    QJsonObject record = goodRecord();
    QJsonArray devices = record.value("devices").toArray();
    QJsonObject marked = devices.at(0).toObject();
    marked.insert("name", "<b>Deck</b>\x01");
    marked.insert("stillRecordingAfterStop", true);
    devices.replace(0, marked);
    record.insert("devices", devices);

    const DeviceRecord read(record);
    QVERIFY(read.isPresent());
    QCOMPARE(read.problem(), QString());
    // The only difference from the plain record, which summarises as "4/5", is device 0's name and
    // its stillRecordingAfterStop flag, and the summary gains " !".
    QCOMPARE(read.summary(), QStringLiteral("4/5 !"));
    QCOMPARE(read.verdict(), QStringLiteral("partial"));
    // The \x01 control character is read back as a space, while the markup stays as plain text.
    QCOMPARE(read.devices().at(0).name, QStringLiteral("<b>Deck</b> "));
    const QString text = read.timelineText();
    QVERIFY2(text.contains("OBS (hyperdeck): confirmed; OFFLINE at 2300 ms: Lost"), qPrintable(text));
    QVERIFY2(text.contains("start sent 2 ms, confirmed 140 ms, clip Deck 2.mov"), qPrintable(text));
    QVERIFY(text.contains("STILL RECORDING after Stop"));
    QVERIFY(text.contains("2026-12-14T10:00:00.000+01:00"));
    // Shown as text: the markup is escaped in the tool tip.
    QVERIFY(read.toolTip().contains("&lt;b&gt;Deck&lt;/b&gt;"));
    QVERIFY(!read.toolTip().contains("<b>Deck"));

    const Take take(takeObject(record));
    // The take's Devices column shows the same summary as the DeviceRecord built from its record.
    QCOMPARE(take.data(Take::ColumnDevices).toString(), QStringLiteral("4/5 !"));
    // An empty device list summarises as "-", not "0/0".
    QCOMPARE(DeviceRecord(QJsonObject{{"verdict", "none"}, {"devices", QJsonArray{}}}).summary(), QStringLiteral("-"));
}

void DeviceRecordTest::aTakeWithoutARecordSavesAsBefore()
{
    QJsonObject object = takeObject(QJsonValue());
    // takeObject always inserts the key, so it is removed here to model a file written before
    // records existed.
    object.remove(TakeLogKeys::Json::DeviceRecord);
    const Take take(object);
    QVERIFY(!DeviceRecord(take.deviceRecord).isPresent());
    QVERIFY(!take.json().contains(TakeLogKeys::Json::DeviceRecord));
    QCOMPARE(take.data(Take::ColumnDevices).toString(), QString());
    // Nor does a take as recording starts, or a default one.
    const Take recording(QStringLiteral("s1"), QStringLiteral("s1_001"), {}, {}, TCValue(), TCValue(), 1, 1, {}, {}, {});
    // A take being recorded has no record yet and must not write the key either.
    QVERIFY(!recording.json().contains(TakeLogKeys::Json::DeviceRecord));
    QVERIFY(!Take().json().contains(TakeLogKeys::Json::DeviceRecord));
    // save -> load -> save of a take with a record keeps it.
    const Take recorded(takeObject(goodRecord()));
    // Loading what a take saved and saving again gives the same JSON, record included.
    QCOMPARE(Take(recorded.json()).json(), recorded.json());
    QCOMPARE(recorded.json().value(TakeLogKeys::Json::DeviceRecord), QJsonValue(goodRecord()));
}

// A record the package hands over is kept compressed; everything that reads it (the summary, the
// working file, a comparison with the same record read from a file) sees the same text.
void DeviceRecordTest::aRecordHandedOverIsKeptSmallAndReadsAsItsText()
{
    // The compact text is the yardstick: the kept form must hold under half its bytes.
    const QByteArray text = QJsonDocument(goodRecord()).toJson(QJsonDocument::Compact);
    const StoredDeviceRecord kept = DeviceRecord::storedForm(goodRecord());
    const StoredDeviceRecord read = StoredDeviceRecord::fromText(text);
    QVERIFY(kept.isString());
    QVERIFY2(kept.heldBytes() < text.size() / 2, qPrintable(QStringLiteral("%1 of %2 bytes").arg(kept.heldBytes()).arg(text.size())));
    // A record read from text holds exactly that text, byte for byte, with no packing.
    QCOMPARE(read.heldBytes(), text.size());
    QCOMPARE(kept.text(), text);
    QCOMPARE(kept.value(), read.value());
    QCOMPARE(DeviceRecord(kept).summary(), DeviceRecord(read).summary());
    // Equality holds both ways between a packed and an unpacked holding of the same text.
    QVERIFY(kept == read);
    QVERIFY(read == kept);
    // Replacing the closing "}" by " }" keeps the JSON value equal but changes the text, and the
    // records then compare unequal, so equality goes by text.
    QVERIFY(!(kept == StoredDeviceRecord::fromText(text.chopped(1) + " }")));

    Take take(takeObject(QJsonValue()));
    take.deviceRecord = kept;
    Take fromFile(takeObject(QJsonValue()));
    fromFile.deviceRecord = read;
    // Two takes whose records differ only in how they are held write the same JSON and compare
    // equal.
    QCOMPARE(take.json(), fromFile.json());
    QVERIFY(take == fromFile);
    QCOMPARE(DeviceRecord::textOf(take.deviceRecord), QString::fromUtf8(text));

    // A short one gains nothing and stays as it is.
    const QByteArray shortText = R"({"verdict":"none","devices":[]})";
    // For a short text packing gains nothing, so the held size equals the text's size.
    QCOMPARE(StoredDeviceRecord::packed(shortText).heldBytes(), shortText.size());
    QCOMPARE(StoredDeviceRecord::packed(shortText).text(), shortText);
}

void DeviceRecordTest::damagedRecordsLoadWithTheTakeAndAreWrittenBackUnchanged_data()
{
    // Each row: the stored record value, the problem text DeviceRecord reports, and the take's
    // Devices column.
    QTest::addColumn<QJsonValue>("record");
    QTest::addColumn<QString>("problem");
    QTest::addColumn<QString>("summary");

    QJsonObject noList = goodRecord();
    noList.insert("devices", "Deck");
    QJsonObject wrongTypes = goodRecord();
    QJsonArray devices = wrongTypes.value("devices").toArray();
    QJsonObject wrong = devices.at(0).toObject();
    wrong.insert("confirmedMs", "soon");
    wrong.insert("ok", "yes");
    devices.replace(0, wrong);
    devices.append(42);
    // Device 0's ok is the string "yes" and a bare 42 follows the five objects; the expected "3/5"
    // counts only the objects and does not treat "yes" as ok.
    wrongTypes.insert("devices", devices);
    // A device with no fields at all is no problem, and it counts as not ok: "0/1".
    QJsonObject noFields{{"devices", QJsonArray{QJsonObject{}}}};
    QJsonObject manyDevices = goodRecord();
    QJsonArray many;
    // 5000 devices are reported as more than 64, and only the 64 kept are counted: "64/64".
    for (int i = 0; i < 5000; ++i)
        many.append(device(QString::number(i), true, "confirmed"));
    manyDevices.insert("devices", many);
    QJsonObject manyEvents = goodRecord();
    QJsonArray events;
    // 100000 events on one device are reported as a problem, yet the device still counts as ok:
    // "1/1".
    for (int i = 0; i < 100000; ++i)
        events.append(QJsonObject{{"ms", i}, {"status", "RECORDING"}, {"info", "x"}});
    QJsonObject flooded = device("Flood", true, "confirmed");
    flooded.insert("events", events);
    manyEvents.insert("devices", QJsonArray{flooded});
    QJsonObject hugeText = goodRecord();
    // A 1 MB verdict is no problem; the read verdict is bounded by kMaxText instead.
    hugeText.insert("verdict", QString(1024 * 1024, QLatin1Char('v')));

    QTest::newRow("stored as JSON text") << DeviceRecord::storedForm(goodRecord()).value() << "" << "4/5";
    // A string that does not parse as JSON reports the parser's error after "not JSON text: " and
    // summarises as "?".
    QTest::newRow("text, not JSON") << QJsonValue("complete") << "not JSON text: illegal value" << "?";
    QTest::newRow("JSON text, not an object") << QJsonValue("[1, 2]") << "not an object" << "?";
    QTest::newRow("number") << QJsonValue(5) << "not an object" << "?";
    QTest::newRow("array") << QJsonValue(QJsonArray{1, 2}) << "not an object" << "?";
    QTest::newRow("null") << QJsonValue(QJsonValue::Null) << "not an object" << "?";
    QTest::newRow("devices not a list") << QJsonValue(noList) << "\"devices\" is not a list" << "?";
    QTest::newRow("wrong field types") << QJsonValue(wrongTypes) << "\"ok\" is not true or false" << "3/5";
    QTest::newRow("missing fields") << QJsonValue(noFields) << "" << "0/1";
    QTest::newRow("5000 devices") << QJsonValue(manyDevices) << "5000 devices, more than 64" << "64/64";
    QTest::newRow("100000 events") << QJsonValue(manyEvents) << "100000 events, more than 100" << "1/1";
    QTest::newRow("1 MB verdict") << QJsonValue(hugeText) << "" << "4/5";
}

void DeviceRecordTest::damagedRecordsLoadWithTheTakeAndAreWrittenBackUnchanged()
{
    QFETCH(QJsonValue, record);
    QFETCH(QString, problem);
    QFETCH(QString, summary);

    const Take take(takeObject(record));
    // The rest of the take is intact.
    QCOMPARE(take.takeName, QStringLiteral("Shot_001"));
    QCOMPARE(take.description, QStringLiteral("walk"));
    QCOMPARE(take.id, 7);
    QCOMPARE(take.subjects, QStringList{"Ann"});
    const DeviceRecord read(take.deviceRecord);
    // Only the first problem found is reported, as in the wrong-types row, where ok is named
    // although confirmedMs is also wrong.
    QCOMPARE(read.problem(), problem);
    QCOMPARE(take.data(Take::ColumnDevices).toString(), summary);
    // Whatever the input, what is read stays within the device, event and text caps, and the
    // timeline text under 2 MB.
    QVERIFY(read.devices().size() <= DeviceRecord::kMaxDevices);
    for (const DeviceRecord::Device &d : read.devices())
        QVERIFY(d.events.size() <= DeviceRecord::kMaxEvents);
    QVERIFY(read.verdict().size() <= DeviceRecord::kMaxText);
    QVERIFY(read.timelineText().size() < 2 * 1024 * 1024);
    // Nothing of it is lost on the next save.
    QCOMPARE(take.json().value(TakeLogKeys::Json::DeviceRecord), record);
}

// Runs without a GUI application object.
QTEST_GUILESS_MAIN(DeviceRecordTest)
#include "tst_devicerecord.moc"
