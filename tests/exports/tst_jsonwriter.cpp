// The streaming JSON writer against Qt's own reader: whatever is written reads back as the value
// it was written from.
#include "jsonwriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <limits>

class JsonWriterTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void readsBackAsWritten_data();
    void readsBackAsWritten();
    void nonFiniteNumbersAreNull();
};

void JsonWriterTest::readsBackAsWritten_data()
{
    QTest::addColumn<QJsonValue>("value");
    // The expected column holds an undefined value when the written value must read back
    // unchanged; a defined value there is what the reader must return instead.
    QTest::addColumn<QJsonValue>("expected"); // undefined: the value itself
    QString controls;
    // Builds all 32 code units from U+0000 to U+001F, each of which JSON requires to be escaped
    // inside a string.
    for (char16_t c = 0; c < 0x20; ++c)
        controls += QChar(c);
    QTest::newRow("every control character") << QJsonValue(controls + QStringLiteral("end")) << QJsonValue(QJsonValue::Undefined);
    QTest::newRow("quotes and backslashes") << QJsonValue(QStringLiteral("say \"\\n\" \\ \"\"")) << QJsonValue(QJsonValue::Undefined);
    QTest::newRow("non-ASCII, astral and DEL") << QJsonValue(QStringLiteral("Gr\u00fc\u00dfe \u05e9\u05dc\u05d5\u05dd \U0001F3AC \u007f")) << QJsonValue(QJsonValue::Undefined);
    QTest::newRow("markup stays text") << QJsonValue(QStringLiteral("</script><b>&amp;")) << QJsonValue(QJsonValue::Undefined);
    QTest::newRow("numbers") << QJsonValue(QJsonArray{0, -1, 23.976, 24000.0 / 1001.0, 1e-7, 9007199254740992.0, -0.5}) << QJsonValue(QJsonValue::Undefined);
    QTest::newRow("nested and empty")
        << QJsonValue(QJsonObject{{QStringLiteral("a"), QJsonArray{}},
                                  {QStringLiteral("b"), QJsonObject{}},
                                  {QStringLiteral("c"), QJsonArray{QJsonObject{{QStringLiteral("d"), QJsonValue()}}, true, false}},
                                  {QStringLiteral("key \"with\"\n"), QStringLiteral("v")}})
        << QJsonValue(QJsonValue::Undefined);
    // 0xD83C is a high surrogate followed by a non-surrogate, and 0xDFAC is a low surrogate with
    // no high one before it, so each half stands alone and is expected to read back as U+FFFD.
    QTest::newRow("a lone surrogate becomes U+FFFD")
        << QJsonValue(QStringLiteral("a") + QChar(0xD83C) + QStringLiteral("b") + QChar(0xDFAC))
        << QJsonValue(QStringLiteral("a\uFFFDb\uFFFD"));
}

void JsonWriterTest::readsBackAsWritten()
{
    QFETCH(QJsonValue, value);
    QFETCH(QJsonValue, expected);
    JsonWriter writer;
    // The value is wrapped in a one-element array so any JSON value, a bare string or number
    // included, forms a document that QJsonDocument::fromJson can parse.
    writer.beginArray().value(value).endArray();
    QJsonParseError error;
    const QJsonDocument back = QJsonDocument::fromJson(writer.finish(), &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    // Compares the single element with expected when that is defined, otherwise with the written
    // value itself.
    QCOMPARE(back.array().at(0), expected.isUndefined() ? value : expected);
}

void JsonWriterTest::nonFiniteNumbersAreNull()
{
    JsonWriter writer;
    writer.beginArray()
        .value(std::numeric_limits<double>::quiet_NaN())
        .value(std::numeric_limits<double>::infinity())
        .value(1.5)
        .endArray();
    // NaN and infinity have no JSON spelling; both must come out as null while the finite 1.5
    // beside them survives.
    QCOMPARE(QJsonDocument::fromJson(writer.finish()).array(), (QJsonArray{QJsonValue(), QJsonValue(), 1.5}));
}

QTEST_GUILESS_MAIN(JsonWriterTest)
#include "tst_jsonwriter.moc"
