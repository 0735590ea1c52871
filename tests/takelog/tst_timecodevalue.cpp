/*
 * Tests TCValue: reading from text by assignment, the fields left after a failed read, agreement
 * with two reference regular expressions over random text, printing with str(), reading printed
 * text back, subtraction in seconds, and meta-type registration. Each _data function adds rows
 * that QtTest feeds one at a time to the function of the same name. The random test checks the
 * hand-written scan against reference matching on each of 20000 inputs.
 */
#include "timecodevalue.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>
#include <QVariant>

#include <cmath>

class TimecodeValueTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parse_data();
    void parse();
    void parseFailureKeepsFields_data();
    void parseFailureKeepsFields();
    void parseAgreesWithTheTwoExpressions();
    void print_data();
    void print();
    void printedValueParsesBack_data();
    void printedValueParsesBack();
    void difference_data();
    void difference();
    void registeredUnderItsName();
};

void TimecodeValueTest::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<TCValue>("expected");

    QTest::newRow("two-digit rate") << "01:02:03:04@30" << TCValue(1, 2, 3, 4, 30.0f, false);
    QTest::newRow("drop frame without rate") << "01:02:03;04" << TCValue(1, 2, 3, 4, -1.0f, true);
    QTest::newRow("inside longer text") << "TC 10:00:00:00 end" << TCValue(10, 0, 0, 0, -1.0f, false);
    // At most two rate digits are read, so "@300" gives a rate of 30.
    QTest::newRow("at most two rate digits") << "10:00:00:00@300" << TCValue(10, 0, 0, 0, 30.0f, false);
    QTest::newRow("one rate digit") << "00:00:01:02@5" << TCValue(0, 0, 1, 2, 5.0f, false);
    QTest::newRow("rate digits at the very end") << "x 23:59:59;29@29" << TCValue(23, 59, 59, 29, 29.0f, true);
    // With no digit after '@' the rate is -1, as when no '@' is present.
    QTest::newRow("@ without digits: no rate") << "01:02:03:04@x" << TCValue(1, 2, 3, 4, -1.0f, false);
    QTest::newRow("@ at the end: no rate") << "01:02:03:04@" << TCValue(1, 2, 3, 4, -1.0f, false);
    // A timecode with a rate anywhere in the text wins over an earlier one without a rate.
    QTest::newRow("a later timecode with a rate wins")
        << "01:00:00:00 then 02:00:00:00@25" << TCValue(2, 0, 0, 0, 25.0f, false);
    QTest::newRow("first of two without rate") << "01:00:00:00 02:00:00:00" << TCValue(1, 0, 0, 0, -1.0f, false);
    // The match begins at the second digit, giving 23:45:67:89. Fields are not range-checked, so
    // 67 seconds is kept.
    QTest::newRow("match inside a longer number") << "123:45:67:89:10" << TCValue(23, 45, 67, 89, -1.0f, false);
}

void TimecodeValueTest::parse()
{
    QFETCH(QString, text);
    QFETCH(TCValue, expected);

    // Starting from nonzero fields and the opposite drop-frame flag makes sure every compared
    // field was actually written by the parse.
    TCValue value(9, 9, 9, 9, 99.0f, !expected.dropFrame);
    value = text;
    QVERIFY(!value.isEmpty());
    QCOMPARE(value.hours, expected.hours);
    QCOMPARE(value.minutes, expected.minutes);
    QCOMPARE(value.seconds, expected.seconds);
    QCOMPARE(value.frames, expected.frames);
    QCOMPARE(value.rate, expected.rate);
    QCOMPARE(value.dropFrame, expected.dropFrame);
}

void TimecodeValueTest::parseFailureKeepsFields_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("one-digit hours") << "1:02:03:04";
    QTest::newRow("empty") << "";
    QTest::newRow("three fields") << "01:02:03";
    QTest::newRow("wrong separators") << "01-02-03-04";
    // Digits outside ASCII do not count as digits, so nothing matches.
    QTest::newRow("full-width digits") << QString::fromUtf8("\xef\xbc\x90\xef\xbc\x91:02:03:04");
    QTest::newRow("rate only") << "@25";
}

void TimecodeValueTest::parseFailureKeepsFields()
{
    QFETCH(QString, text);

    // On a failed parse, isEmpty() becomes true and str() prints nothing, but all the numeric
    // fields and drop frame keep their earlier values.
    TCValue value(5, 6, 7, 8, 25.0f, true);
    value = text;
    QVERIFY(value.isEmpty());
    QCOMPARE(value.str(), QString());
    QCOMPARE(value.hours, 5);
    QCOMPARE(value.minutes, 6);
    QCOMPARE(value.seconds, 7);
    QCOMPARE(value.frames, 8);
    QCOMPARE(value.rate, 25.0f);
    QVERIFY(value.dropFrame);
}

// The parser scans by hand for speed; it must find exactly what the two regular expressions
// that define the timecode text find: first one with a rate anywhere, then one without.
void TimecodeValueTest::parseAgreesWithTheTwoExpressions()
{
    // Each field needs exactly two ASCII digits. The separator before the frames is ':' or ';'
    // (';' means drop frame), and the rate is one or two digits after '@'.
    const QRegularExpression withRate(QStringLiteral(
        "([0-9][0-9]):([0-9][0-9]):([0-9][0-9])([:;])([0-9][0-9])@([0-9]{1,2})"));
    const QRegularExpression withoutRate(QStringLiteral(
        "([0-9][0-9]):([0-9][0-9]):([0-9][0-9])([:;])([0-9][0-9])"));
    // Whole timecodes, near misses and loose parts, so that matches, overlaps and failures
    // all occur often.
    const QStringList pieces{"12:34:56:07", "23:59:59;29", "1:02:03:04", "00:00:00", "00:", "7",
                             "59", ":", ";", "@", "@3", "@25", "@123", " ", "x"};

    // A fixed seed keeps the 20000 generated inputs the same on every run.
    QRandomGenerator random(4711);
    int matched = 0;
    for (int round = 0; round < 20000; ++round) {
        QString text;
        // Zero to seven pieces, so empty text is among the inputs.
        const int count = random.bounded(8);
        for (int i = 0; i < count; ++i)
            text += pieces.at(random.bounded(int(pieces.size())));

        // The expected value and the parsed value start from the same -7 sentinels. On no match,
        // expected keeps them and is marked invalid, so the parser must leave every field
        // untouched.
        TCValue expected(-7, -7, -7, -7, -7.0f, true);
        QRegularExpressionMatch match = withRate.match(text);
        const bool hasRate = match.hasMatch();
        if (!hasRate)
            match = withoutRate.match(text);
        if (match.hasMatch()) {
            expected.hours = match.captured(1).toInt();
            expected.minutes = match.captured(2).toInt();
            expected.seconds = match.captured(3).toInt();
            expected.dropFrame = match.captured(4) == QLatin1String(";");
            expected.frames = match.captured(5).toInt();
            // A match without a rate gives -1, the same value the parse rows expect.
            expected.rate = hasRate ? float(match.captured(6).toInt()) : -1.0f;
            ++matched;
        } else {
            expected.valid = false;
        }

        TCValue value(-7, -7, -7, -7, -7.0f, true);
        value = text;
        const QByteArray context = text.toUtf8();
        QVERIFY2(value.valid == expected.valid, context.constData());
        QVERIFY2(value.hours == expected.hours && value.minutes == expected.minutes
                     && value.seconds == expected.seconds && value.frames == expected.frames,
                 context.constData());
        QVERIFY2(value.rate == expected.rate && value.dropFrame == expected.dropFrame, context.constData());
    }
    // The generator must exercise both outcomes, or the comparison proves little.
    QVERIFY(matched > 2000);
    QVERIFY(matched < 18000);
}

void TimecodeValueTest::print_data()
{
    QTest::addColumn<TCValue>("value");
    QTest::addColumn<QString>("text");

    QTest::newRow("two-digit padding") << TCValue(0, 2, 5, 0, 30.0f, false) << "00:02:05:00";
    // Hours print at full width past two digits; minutes, seconds and frames are padded to exactly
    // two.
    QTest::newRow("three-digit hours in full") << TCValue(123, 2, 5, 0, 30.0f, false) << "123:02:05:00";
    QTest::newRow("hours past two digits, the others exactly two")
        << TCValue(100, 10, 9, 0, 30.0f, false) << "100:10:09:00";
    QTest::newRow("drop frame separator") << TCValue(1, 2, 3, 4, 29.0f, true) << "01:02:03;04";
    QTest::newRow("rate never printed") << TCValue(10, 20, 30, 12, 25.0f, false) << "10:20:30:12";
    // A default-constructed TCValue is invalid and prints as empty.
    QTest::newRow("invalid prints empty") << TCValue() << "";
}

void TimecodeValueTest::print()
{
    QFETCH(TCValue, value);
    QFETCH(QString, text);
    QCOMPARE(value.str(), text);
}

void TimecodeValueTest::printedValueParsesBack_data()
{
    QTest::addColumn<TCValue>("value");

    QTest::newRow("with rate") << TCValue(1, 2, 3, 4, 30.0f, false);
    QTest::newRow("drop frame") << TCValue(23, 59, 59, 29, 30.0f, true);
    QTest::newRow("zero") << TCValue(0, 0, 0, 0, 25.0f, false);
}

void TimecodeValueTest::printedValueParsesBack()
{
    QFETCH(TCValue, value);

    TCValue read;
    read = value.str();
    QVERIFY(read.valid);
    QCOMPARE(read.hours, value.hours);
    QCOMPARE(read.minutes, value.minutes);
    QCOMPARE(read.seconds, value.seconds);
    QCOMPARE(read.frames, value.frames);
    QCOMPARE(read.dropFrame, value.dropFrame);
    // The rate is never printed, so text read back has rate -1 even though every other field
    // matches.
    QCOMPARE(read.rate, -1.0f);
    QCOMPARE(read.str(), value.str());
}

void TimecodeValueTest::difference_data()
{
    QTest::addColumn<TCValue>("a");
    QTest::addColumn<TCValue>("b");
    QTest::addColumn<float>("seconds");

    // 10 s − (5 s + 12/25 s) = 10 − 5.48 = 4.52 s.
    QTest::newRow("same rate")
        << TCValue(0, 0, 10, 0, 25.0f, false) << TCValue(0, 0, 5, 12, 25.0f, false) << 4.52f;
    // 3660 s − (3570 s + 15/30 s) = 89.5 s.
    QTest::newRow("hours and minutes count")
        << TCValue(1, 1, 0, 0, 30.0f, false) << TCValue(0, 59, 30, 15, 30.0f, false) << 89.5f;
    // Values read back from text carry rate -1; a rate of 0 comes from a cleared value or a
    // device. Neither may flip the frames' sign or divide by zero.
    QTest::newRow("both without rate: whole seconds")
        << TCValue(0, 0, 10, 0, -1.0f, false) << TCValue(0, 0, 5, 12, -1.0f, false) << 5.0f;
    // Frames alone differ by 10, but with no rate they count for nothing, so the result is 0.
    QTest::newRow("frames only, both without rate")
        << TCValue(0, 0, 5, 20, -1.0f, false) << TCValue(0, 0, 5, 10, -1.0f, false) << 0.0f;
    // A rate of 0 is treated like no rate: frames are dropped and 10 − 5 = 5 s.
    QTest::newRow("rate zero")
        << TCValue(0, 0, 10, 5, 0.0f, false) << TCValue(0, 0, 5, 0, 0.0f, false) << 5.0f;
    // The valid rate of 25 from b is used for both values, giving 4.52 s as in "same rate".
    QTest::newRow("first borrows the second's rate")
        << TCValue(0, 0, 10, 0, -1.0f, false) << TCValue(0, 0, 5, 12, 25.0f, false) << 4.52f;
    QTest::newRow("second borrows the first's rate")
        << TCValue(0, 0, 10, 0, 25.0f, false) << TCValue(0, 0, 5, 12, 0.0f, false) << 4.52f;
    // Single precision has about a hundredth of a second left at 86,000 seconds.
    QTest::newRow("late in the day keeps its frames")
        << TCValue(23, 59, 59, 25, 30.0f, false) << TCValue(23, 59, 59, 20, 30.0f, false) << 5.0f / 30.0f;
    // 5 − 10 = −5 s; the sign is kept, not folded to a positive value.
    QTest::newRow("end before start stays negative")
        << TCValue(0, 0, 5, 0, 25.0f, false) << TCValue(0, 0, 10, 0, 25.0f, false) << -5.0f;
}

void TimecodeValueTest::difference()
{
    QFETCH(TCValue, a);
    QFETCH(TCValue, b);
    QFETCH(float, seconds);

    // Subtraction yields seconds as a float, not a TCValue.
    const float difference = a - b;
    QVERIFY(std::isfinite(difference));
    // The 1e-4 tolerance is tighter than the 1/30 s step between frames, so a lost frame still
    // fails; the result is printed on failure.
    QVERIFY2(std::abs(difference - seconds) < 1e-4f, QByteArray::number(difference));
}

void TimecodeValueTest::registeredUnderItsName()
{
    // After registration, looking the type up by the name "TCValue" returns the same type as
    // fromType.
    TCValue::registerMetaType();
    const QMetaType type = QMetaType::fromName("TCValue");
    QVERIFY(type.isValid());
    QCOMPARE(type, QMetaType::fromType<TCValue>());

    // A trip through QVariant keeps drop frame, shown by ';' in the printout, and the rate of 24,
    // which str() never shows.
    const QVariant variant = QVariant::fromValue(TCValue(1, 2, 3, 4, 24.0f, true));
    const TCValue back = variant.value<TCValue>();
    QCOMPARE(back.str(), QStringLiteral("01:02:03;04"));
    QCOMPARE(back.rate, 24.0f);
}

QTEST_APPLESS_MAIN(TimecodeValueTest)
#include "tst_timecodevalue.moc"
