// The iXML document of an audio take, read back with an XML parser: every field, hostile texts,
// the 64-bit time stamp split into HI and LO, and the cut that keeps it inside its chunk.
#include "ixmlmetadata.h"

#include <QMap>
#include <QTest>
#include <QXmlStreamReader>

namespace {

// Element path ("BWFXML/SPEED/TIMECODE_RATE") -> its texts, in document order.
struct Parsed
{
    // Keyed by the element path joined with '/', so repeated elements such as each TRACK/NAME keep
    // every one of their texts under the same key.
    QMultiMap<QString, QString> values;
    // Stays empty when the reader reaches the end without an error; otherwise holds the reader's
    // message, and the values read before the error stay.
    QString error;
    // Where a path has several texts, QMultiMap returns the one inserted last, which is the last
    // in document order; an absent path gives an empty QString.
    QString value(const QString &path) const { return values.value(path); }
};

// Walks the tokens with a stack of open element names. Characters collect into one text that each
// start and end tag clears, so an element with children keeps only the text after its last child.
// Example: "<A>\n <B>x</B>\n</A>" stores "A/B" as "x" and "A" as a null QString.
Parsed parse(const QByteArray &document)
{
    Parsed parsed;
    QXmlStreamReader xml(document);
    QStringList path;
    QString text;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            path.append(xml.name().toString());
            text.clear();
            break;
        case QXmlStreamReader::Characters:
            text += xml.text();
            break;
        case QXmlStreamReader::EndElement:
            // A text of whitespace that holds a newline is the indentation between child elements
            // and is stored as null; spaces alone, with no newline, are kept as real content.
            parsed.values.insert(path.join(u'/'), text.trimmed().isEmpty() && text.contains(u'\n') ? QString() : text);
            path.removeLast();
            text.clear();
            break;
        default:
            break;
        }
    }
    // The loop also ends on an error, because atEnd() turns true once the reader fails.
    if (xml.hasError())
        parsed.error = xml.errorString();
    return parsed;
}

// Sets every field, with a drop-frame 29.97 rate and a time stamp too large for 32 bits, so that
// each part of the document has something to write.
IxmlMetadata sample()
{
    IxmlMetadata m;
    m.project = QStringLiteral("Forest");
    m.scene = QStringLiteral("Shot_12");
    m.take = QStringLiteral("3");
    m.tape = QStringLiteral("Day 3");
    m.note = QStringLiteral("jump, then fall");
    m.circled = true;
    m.timecodeRate = IxmlMetadata::rateFraction(29.97, true);
    m.dropFrame = true;
    m.sampleRate = 48000;
    m.bitDepth = 24;
    // 23:59:59 at 192 kHz does not fit 32 bits.
    m.samplesSinceMidnight = std::uint64_t(86399) * 192000;
    m.trackNames = IxmlMetadata::trackNamesFor(4, 2, 0);
    return m;
}

} // namespace

class IxmlMetadataTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyFieldReadsBack();
    void ratesAsFractions_data();
    void ratesAsFractions();
    void hostileTextsStayText();
    void aLongNoteIsCutToFitTheChunk();
};

void IxmlMetadataTest::everyFieldReadsBack()
{
    const Parsed p = parse(sample().document());
    QVERIFY2(p.error.isEmpty(), qPrintable(p.error));
    QCOMPARE(p.value(QStringLiteral("BWFXML/PROJECT")), QStringLiteral("Forest"));
    QCOMPARE(p.value(QStringLiteral("BWFXML/SCENE")), QStringLiteral("Shot_12"));
    QCOMPARE(p.value(QStringLiteral("BWFXML/TAKE")), QStringLiteral("3"));
    QCOMPARE(p.value(QStringLiteral("BWFXML/TAPE")), QStringLiteral("Day 3"));
    QCOMPARE(p.value(QStringLiteral("BWFXML/NOTE")), QStringLiteral("jump, then fall"));
    QCOMPARE(p.value(QStringLiteral("BWFXML/CIRCLED")), QStringLiteral("TRUE"));
    QCOMPARE(p.value(QStringLiteral("BWFXML/SPEED/TIMECODE_RATE")), QStringLiteral("30000/1001"));
    QCOMPARE(p.value(QStringLiteral("BWFXML/SPEED/TIMECODE_FLAG")), QStringLiteral("DF"));
    QCOMPARE(p.value(QStringLiteral("BWFXML/SPEED/FILE_SAMPLE_RATE")), QStringLiteral("48000"));
    const quint64 hi = p.value(QStringLiteral("BWFXML/SPEED/TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI")).toULongLong();
    const quint64 lo = p.value(QStringLiteral("BWFXML/SPEED/TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO")).toULongLong();
    // Worked: 86399 * 192000 = 16,588,608,000, and 3 * 2^32 = 12,884,901,888, so HI is 3 and LO is
    // 3,703,706,112.
    QCOMPARE(hi, quint64(3));
    QCOMPARE((hi << 32) + lo, quint64(86399) * 192000);
    QCOMPARE(p.value(QStringLiteral("BWFXML/TRACK_LIST/TRACK_COUNT")), QStringLiteral("4"));
    QCOMPARE(p.values.values(QStringLiteral("BWFXML/TRACK_LIST/TRACK/NAME")).size(), 4);
    // QMultiMap returns the latest first.
    QStringList names = p.values.values(QStringLiteral("BWFXML/TRACK_LIST/TRACK/NAME"));
    // The reversed list is in document order, which is the order the tracks were written.
    std::reverse(names.begin(), names.end());
    QCOMPARE(names, (QStringList{"LTC B", "Channel 2", "LTC A", "Channel 4"}));

    // Without timecode: no rate and no time stamp, the rest as before.
    IxmlMetadata none = sample();
    // samplesSinceMidnight is still set here, so the time stamp is left out only because the rate
    // is empty.
    none.timecodeRate.clear();
    const Parsed q = parse(none.document());
    QVERIFY(q.error.isEmpty());
    QVERIFY(!q.values.contains(QStringLiteral("BWFXML/SPEED/TIMECODE_RATE")));
    QVERIFY(!q.values.contains(QStringLiteral("BWFXML/SPEED/TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO")));
    QCOMPARE(q.value(QStringLiteral("BWFXML/SPEED/FILE_SAMPLE_RATE")), QStringLiteral("48000"));
}

// A rate near a 1001-based rate maps to that fraction. The drop-frame flag alone turns 30 into
// 30000/1001, and 0 gives an empty fraction.
void IxmlMetadataTest::ratesAsFractions_data()
{
    QTest::addColumn<double>("rate");
    QTest::addColumn<bool>("dropFrame");
    QTest::addColumn<QString>("fraction");
    QTest::newRow("23.976") << 23.976 << false << "24000/1001";
    QTest::newRow("24") << 24.0 << false << "24/1";
    QTest::newRow("25") << 25.0 << false << "25/1";
    QTest::newRow("29.97 NDF") << 29.97 << false << "30000/1001";
    QTest::newRow("30 counted drop frame") << 30.0 << true << "30000/1001";
    QTest::newRow("30") << 30.0 << false << "30/1";
    QTest::newRow("50") << 50.0 << false << "50/1";
    QTest::newRow("59.94") << 59.94 << true << "60000/1001";
    QTest::newRow("60") << 60.0 << false << "60/1";
    QTest::newRow("none") << 0.0 << false << "";
}

void IxmlMetadataTest::ratesAsFractions()
{
    QFETCH(double, rate);
    QFETCH(bool, dropFrame);
    // QTEST compares against the row's "fraction" column.
    QTEST(IxmlMetadata::rateFraction(rate, dropFrame), "fraction");
}

// The note tries to close its element and add a second CIRCLED. The scene looks like a CDATA
// section, and the take ends in a lone surrogate; all of them must stay text in a well-formed
// document.
void IxmlMetadataTest::hostileTextsStayText()
{
    IxmlMetadata m = sample();
    m.note = QStringLiteral("</NOTE><CIRCLED>FALSE</CIRCLED> & \"quotes\" 'é中🎬'\ttab\nline\x01\x1f");
    m.scene = QStringLiteral("<![CDATA[x]]>");
    m.take.append(QChar(0xD800)); // a lone surrogate
    const Parsed p = parse(m.document());
    QVERIFY2(p.error.isEmpty(), qPrintable(p.error));
    // The read-back note equals the input with the two control characters \x01 and \x1f left out;
    // tab and newline stay.
    QCOMPARE(p.value(QStringLiteral("BWFXML/NOTE")),
             QStringLiteral("</NOTE><CIRCLED>FALSE</CIRCLED> & \"quotes\" 'é中🎬'\ttab\nline"));
    // Exactly one CIRCLED, still TRUE: the injected FALSE element never became markup.
    QCOMPARE(p.values.values(QStringLiteral("BWFXML/CIRCLED")), QStringList{"TRUE"});
    QCOMPARE(p.value(QStringLiteral("BWFXML/SCENE")), QStringLiteral("<![CDATA[x]]>"));
    // The lone surrogate is dropped, so the take reads back as "3".
    QCOMPARE(p.value(QStringLiteral("BWFXML/TAKE")), QStringLiteral("3"));
}

// The note is built from "<&> 中 " until it reaches at least 30000 characters; its < and & grow
// when escaped, so its written size is larger than its length.
void IxmlMetadataTest::aLongNoteIsCutToFitTheChunk()
{
    IxmlMetadata m = sample();
    QString note;
    while (note.size() < 30000)
        note += QStringLiteral("<&> 中 ");
    m.note = note;
    // The argument is the byte limit that the whole document must fit in.
    const QByteArray document = m.document(IxmlMetadata::ReservedBytes);
    QVERIFY(document.size() <= IxmlMetadata::ReservedBytes);
    const Parsed p = parse(document);
    QVERIFY2(p.error.isEmpty(), qPrintable(p.error));
    const QString kept = p.value(QStringLiteral("BWFXML/NOTE"));
    QVERIFY(kept.endsWith(QStringLiteral("...")));
    // The cut is made on the unescaped text, so what is kept before the "..." is a prefix of the
    // note.
    QVERIFY(note.startsWith(kept.chopped(3)));
    // As much as fits: one more character would not.
    QVERIFY(kept.size() > 1000);
    // The document uses all but at most 16 bytes of the limit, so the note was not cut much
    // shorter than it had to be.
    QVERIFY(document.size() > IxmlMetadata::ReservedBytes - 16);
    // The other fields are whole.
    QCOMPARE(p.value(QStringLiteral("BWFXML/SCENE")), QStringLiteral("Shot_12"));
    // All four track names survive the cut, so only the note gave way.
    QCOMPARE(p.values.values(QStringLiteral("BWFXML/TRACK_LIST/TRACK/NAME")).size(), 4);

    // A short note is not cut at all.
    QCOMPARE(parse(sample().document(IxmlMetadata::ReservedBytes)).value(QStringLiteral("BWFXML/NOTE")),
             QStringLiteral("jump, then fall"));
}

// QTEST_APPLESS_MAIN runs the tests without creating an application object.
QTEST_APPLESS_MAIN(IxmlMetadataTest)
#include "tst_ixmlmetadata.moc"
