/*
 * Qt Test cases for TakeFormat, which builds a take name from a formatting string with {name},
 * {tag}, {take} and {id} tokens, the last two optionally zero-padded as {take%N}. Each case sets
 * the shot name, tag, take and id texts and then the formatting through makeFormat. It then reads
 * back the generated name, the parsed numbers and which tokens the generation found. Further cases
 * step numbers with increment and check that nextNumber saturates at the highest int. Others check
 * that crafted inputs stay within kMaxNameLength and a time bound, and that copies carry settings
 * but no generated name.
 */
#include "takeFormat.h"

#include <QElapsedTimer>
#include <QTest>

#include <limits>

namespace {

// Take and id go through the same text parsing numberTexts checks. An empty take leaves 0 and an
// empty id leaves 1, as the "default id is 1" and "empty take does not step" rows show.
TakeFormat makeFormat(const QString &formatting, const QString &shot, const QString &tag,
                      const QString &take, const QString &id)
{
    TakeFormat format;
    format.setShotName(shot);
    format.setShotTag(tag);
    format.setTakeNumber(take);
    format.setIdNumber(id);
    format.setFormatting(formatting);
    return format;
}

} // namespace

class TakeFormatTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void generation_data();
    void generation();
    void numberTexts_data();
    void numberTexts();
    void increment_data();
    void increment();
    void hostileFormatsAreBounded_data();
    void hostileFormatsAreBounded();
    void nextNumberStopsAtTheHighest();
    void copyStartsWithoutGeneratedName();
};

// Per these rows, plain {take} and {id} are replaced before {name} is put in, while {tag} and the
// padded tokens are handled after it. So "S{take}" in a shot name stays literal, but "S{take%2}"
// becomes "S05".
void TakeFormatTest::generation_data()
{
    QTest::addColumn<QString>("formatting");
    QTest::addColumn<QString>("shot");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("take");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("uses");  // letters of the tokens found: n(ame) t(ag) k (take) i(d)

    QTest::newRow("padded take") << "{name}_{take%3}" << "shot1" << "" << "7" << "1" << "shot1_007" << "nk";
    QTest::newRow("number wider than padding") << "{name}_{take%3}" << "shot1" << "" << "1234" << "1" << "shot1_1234" << "nk";
    // Only the first padded take token's width is used: every copy of exactly that token is
    // replaced, and a different width such as {take%4} stays as text.
    QTest::newRow("only the first padded take token") << "{take%3}_{take%4}" << "" << "" << "7" << "1" << "007_{take%4}" << "k";
    QTest::newRow("every copy of the first padded token") << "{take%2}-{take%2}" << "" << "" << "7" << "1" << "07-07" << "k";
    QTest::newRow("tokens are case-sensitive") << "{Take}_{NAME}" << "s" << "" << "7" << "1" << "{Take}_{NAME}" << "";
    // "abc" is not a number, so the take is 0 and pads to "000".
    QTest::newRow("take that is not a number is 0") << "{take%3}" << "" << "" << "abc" << "1" << "000" << "k";
    QTest::newRow("no tokens") << "fixed" << "s" << "t" << "7" << "3" << "fixed" << "";
    QTest::newRow("padded id") << "{name}-{id%2}" << "A" << "" << "" << "3" << "A-03" << "ni";
    QTest::newRow("plain tokens") << "{tag}/{name}/{take}/{id}" << "S" << "T" << "7" << "12" << "T/S/7/12" << "ntki";
    // Expected "uses" follows tokens found while generating, not just in the formatting: "nk" here
    // although the formatting has only {name}.
    QTest::newRow("shot name holding a padded token") << "{name}" << "S{take%2}" << "" << "5" << "1" << "S05" << "nk";
    QTest::newRow("shot name holding a plain token stays") << "{name}" << "S{take}" << "" << "5" << "1" << "S{take}" << "n";
    // A shot name is put in once, as text: tokens of the steps before it, and its own, are not
    // looked for again (a generator that re-scanned it would never end on "{name}").
    QTest::newRow("shot name holding the name token") << "{name}_{take%3}" << "{name}" << "" << "7" << "1" << "{name}_007" << "nk";
    QTest::newRow("shot name holding the id token") << "{name}-{id}" << "S{id}" << "" << "7" << "3" << "S{id}-3" << "ni";
    // The tag "{id%3}" is expanded after being put in, so id 9 gives "009" and the format counts
    // as using the id.
    QTest::newRow("tag holding a padded id") << "{tag}" << "" << "{id%3}" << "" << "9" << "009" << "ti";
    QTest::newRow("default id is 1") << "{id}" << "" << "" << "" << "" << "1" << "i";
}

// Besides the generated name, the formatting and tag are read back unchanged.
void TakeFormatTest::generation()
{
    QFETCH(QString, formatting);
    QFETCH(QString, shot);
    QFETCH(QString, tag);
    QFETCH(QString, take);
    QFETCH(QString, id);
    QFETCH(QString, name);
    QFETCH(QString, uses);

    const TakeFormat format = makeFormat(formatting, shot, tag, take, id);
    QCOMPARE(format.getTakeName(), name);
    QCOMPARE(format.usesName(), uses.contains(u'n'));
    QCOMPARE(format.usesTag(), uses.contains(u't'));
    QCOMPARE(format.usesTake(), uses.contains(u'k'));
    QCOMPARE(format.usesId(), uses.contains(u'i'));
    QCOMPARE(format.getFormatting(), formatting);
    QCOMPARE(format.getShotTag(), tag);
}

void TakeFormatTest::numberTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("name");

    // The format starts at take 7 and id 7, "T7-I7".
    QTest::newRow("number") << "12" << true << 12 << "T12-I12";
    // A failed parse returns false and stores 0, so "abc" for both numbers gives "T0-I0".
    QTest::newRow("not a number") << "abc" << false << 0 << "T0-I0";
    QTest::newRow("digits then letters") << "3a" << false << 0 << "T0-I0";
    // Empty text also returns false but keeps the earlier 7, unlike a failed parse.
    QTest::newRow("empty keeps number and name") << "" << false << 7 << "T7-I7";
}

// The same text is given to both take and id, so both numbers and both halves of the name move
// together.
void TakeFormatTest::numberTexts()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(int, number);
    QFETCH(QString, name);

    TakeFormat format = makeFormat(QStringLiteral("T{take}-I{id}"), QString(), QString(),
                                   QStringLiteral("7"), QStringLiteral("7"));
    QCOMPARE(format.setTakeNumber(text), valid);
    QCOMPARE(format.hasTakeNumber(), valid);
    QCOMPARE(format.getTakeNumber(), number);
    QCOMPARE(format.setIdNumber(text), valid);
    QCOMPARE(format.hasIdNumber(), valid);
    QCOMPARE(format.getIdNumber(), number);
    QCOMPARE(format.getTakeName(), name);
}

// increment steps only numbers that parsed and whose token the format uses, and returns whether
// the generated name changed. For example, "{name}_{take}" with id 3 steps only the take, 7 to 8,
// giving "shot1_8".
void TakeFormatTest::increment_data()
{
    QTest::addColumn<QString>("formatting");
    QTest::addColumn<QString>("take");
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("takeNumber");
    QTest::addColumn<int>("idNumber");

    QTest::newRow("take steps") << "{name}_{take%3}" << "7" << "1" << true << "shot1_008" << 8 << 1;
    QTest::newRow("id steps") << "{name}-{id%2}" << "7" << "3" << true << "shot1-04" << 7 << 4;
    QTest::newRow("both step") << "{take}.{id}" << "7" << "3" << true << "8.4" << 8 << 4;
    QTest::newRow("no tokens") << "fixed" << "7" << "3" << false << "fixed" << 7 << 3;
    QTest::newRow("invalid take does not step") << "{take%3}" << "abc" << "1" << false << "000" << 0 << 1;
    QTest::newRow("empty take does not step") << "{take%3}" << "" << "1" << false << "000" << 0 << 1;
    // Id "x" parses to 0 and does not step, while the take goes 7 to 8, giving "8.0".
    QTest::newRow("invalid id, valid take") << "{take}.{id}" << "7" << "x" << true << "8.0" << 8 << 0;
    QTest::newRow("unused number does not step") << "{name}_{take}" << "7" << "3" << true << "shot1_8" << 8 << 3;
    // 2147483647 stays where it is: the name does not change and the search for a free name ends.
    QTest::newRow("take at the highest number stays")
        << "{take%3}" << "2147483647" << "1" << false << "2147483647" << 2147483647 << 1;
    QTest::newRow("take one below the highest steps")
        << "{take%3}" << "2147483646" << "1" << true << "2147483647" << 2147483647 << 1;
    QTest::newRow("id at the highest number stays")
        << "{name}-{id}" << "7" << "2147483647" << false << "shot1-2147483647" << 7 << 2147483647;
    // The take stays at the highest int while the id steps 5 to 6 and pads to "06", so the name
    // still changes.
    QTest::newRow("take at the highest, id still steps")
        << "{take}.{id%2}" << "2147483647" << "5" << true << "2147483647.06" << 2147483647 << 6;
    // The lowest int simply adds one; only the top end saturates.
    QTest::newRow("lowest number steps up")
        << "{take}" << "-2147483648" << "1" << true << "-2147483647" << -2147483647 << 1;
}

void TakeFormatTest::increment()
{
    QFETCH(QString, formatting);
    QFETCH(QString, take);
    QFETCH(QString, id);
    QFETCH(bool, changed);
    QFETCH(QString, name);
    QFETCH(int, takeNumber);
    QFETCH(int, idNumber);

    TakeFormat format = makeFormat(formatting, QStringLiteral("shot1"), QString(), take, id);
    QCOMPARE(format.increment(), changed);
    QCOMPARE(format.getTakeName(), name);
    QCOMPARE(format.getTakeNumber(), takeNumber);
    QCOMPARE(format.getIdNumber(), idNumber);
}

// Each row pairs crafted input with the exact name expected, covering width limits, text that only
// forms a token after a value is inserted, extreme numbers, and expansions bounded by
// kMaxNameLength.
void TakeFormatTest::hostileFormatsAreBounded_data()
{
    QTest::addColumn<QString>("formatting");
    QTest::addColumn<QString>("shot");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("take");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("name");

    const QString nine = QStringLiteral("000000007");
    // Widths: the bound is 9 digits; anything wider pads to 9.
    QTest::newRow("width 8") << "{take%8}" << "" << "" << "7" << "1" << "00000007";
    QTest::newRow("width 9, the bound") << "{take%9}" << "" << "" << "7" << "1" << nine;
    QTest::newRow("width 10") << "{take%10}" << "" << "" << "7" << "1" << nine;
    QTest::newRow("width 10^7") << "{take%10000000}" << "" << "" << "7" << "1" << nine;
    QTest::newRow("width 2*10^9") << "{take%2000000000}" << "" << "" << "7" << "1" << nine;
    // A width too large for any integer type is still capped at 9 digits.
    QTest::newRow("width past int") << "{id%99999999999999999999999}" << "" << "" << "1" << "7" << nine;
    // Leading zeros in the width are ignored: "0000000000003" reads as 3.
    QTest::newRow("width with leading zeros") << "{take%0000000000003}" << "" << "" << "7" << "1" << "007";
    QTest::newRow("width from the shot name")
        << "{name}" << "S{take%2000000000}" << "" << "7" << "1" << "S" + nine;
    QTest::newRow("width from the tag") << "{tag}" << "" << "{id%100000000}" << "1" << "7" << nine;
    // Text joined around a value put in is not a token.
    QTest::newRow("composed around the id") << "{id%3777{id}7773}" << "" << "" << "1" << "1" << "{id%377717773}";
    QTest::newRow("composed around an empty name")
        << "@{id%377731774{name}}" << "" << "" << "1" << "1" << "@{id%377731774}";
    QTest::newRow("composed around the take") << "{take%{take}}" << "" << "" << "5" << "1" << "{take%5}";
    // The empty name turns "{ta{name}g}" into "{tag}", which stays as text instead of becoming
    // "T".
    QTest::newRow("composed tag token") << "{ta{name}g}" << "" << "T" << "1" << "1" << "{tag}";
    // A shot name joined with the trailing "00}" reads like "{take%2000}" but is not expanded,
    // while a whole token inside the shot name is.
    QTest::newRow("composed inside the shot name")
        << "{name}00}" << "{take%20" << "" << "7" << "1" << "{take%2000}";
    QTest::newRow("a token inside the shot name still expands")
        << "[{name}]" << "{take%4}" << "" << "7" << "1" << "[0007]";
    // The highest and lowest numbers print in full.
    QTest::newRow("highest numbers")
        << "{take%3}_{id%12}" << "" << "" << "2147483647" << "2147483647" << "2147483647_2147483647";
    // The minus sign counts toward the width; -2147483648 is longer than 3 anyway.
    QTest::newRow("lowest number") << "{take%3}" << "" << "" << "-2147483648" << "1" << "-2147483648";
    // Expansion that would multiply lengths stops at the length bound.
    QTest::newRow("shot name of tags times a long tag")
        << "{name}" << QString(QStringLiteral("{tag}")).repeated(20000) << QString(100000, u'x') << "1" << "1"
        << QString(TakeFormat::kMaxNameLength, u'x');
    // 1000 names of 100000 characters would be 10^8 characters, and the result is also cut to the
    // bound.
    QTest::newRow("format of names times a long name")
        << QString(QStringLiteral("{name}")).repeated(1000) << QString(100000, u'y') << "" << "1" << "1"
        << QString(TakeFormat::kMaxNameLength, u'y');
    QTest::newRow("long format without tokens")
        << QString(1000000, u'z') << "" << "" << "1" << "1" << QString(TakeFormat::kMaxNameLength, u'z');
}

// Each case generated several times, as the take table does on every field change.
void TakeFormatTest::hostileFormatsAreBounded()
{
    QFETCH(QString, formatting);
    QFETCH(QString, shot);
    QFETCH(QString, tag);
    QFETCH(QString, take);
    QFETCH(QString, id);
    QFETCH(QString, name);

    // The timed span covers building, generating, incrementing, copying and giving the copy a shot
    // name.
    QElapsedTimer clock;
    clock.start();
    TakeFormat format = makeFormat(formatting, shot, tag, take, id);
    QCOMPARE(format.getTakeName(), name);
    format.increment();
    // Stepping the numbers must not push the name past the bound either.
    QVERIFY(format.getTakeName().size() <= TakeFormat::kMaxNameLength);
    TakeFormat copy = format;
    copy.setShotName(shot);
    // Milliseconds each; before the bounds some of these took seconds or exhausted memory.
    QVERIFY2(clock.elapsed() < 500, QByteArray::number(clock.elapsed()) + " ms");
}

// nextNumber adds one except at the highest int, which it returns unchanged, so repeated stepping
// never wraps to negative.
void TakeFormatTest::nextNumberStopsAtTheHighest()
{
    constexpr int highest = std::numeric_limits<int>::max();
    QCOMPARE(TakeFormat::nextNumber(highest), highest);
    QCOMPARE(TakeFormat::nextNumber(highest - 1), highest);
    QCOMPARE(TakeFormat::nextNumber(-1), 0);
    QCOMPARE(TakeFormat::nextNumber(std::numeric_limits<int>::min()), std::numeric_limits<int>::min() + 1);
}

// Both copy construction and assignment carry formatting, tag, numbers and token flags, but
// getTakeName stays empty until the copy generates again.
void TakeFormatTest::copyStartsWithoutGeneratedName()
{
    const TakeFormat original = makeFormat(QStringLiteral("{name}_{tag}_{take%3}"), QStringLiteral("s"),
                                           QStringLiteral("t"), QStringLiteral("4"), QStringLiteral("x"));
    QCOMPARE(original.getTakeName(), QStringLiteral("s_t_004"));

    // The format being assigned over already has a generated name of its own, "other", so the
    // empty name checks that assignment clears it.
    TakeFormat assigned = makeFormat(QStringLiteral("other"), QString(), QString(), QStringLiteral("1"), QStringLiteral("1"));
    assigned = original;
    const TakeFormat copied(original);
    for (const TakeFormat *copy : {static_cast<const TakeFormat *>(&assigned), &copied}) {
        QCOMPARE(copy->getTakeName(), QString());
        QCOMPARE(copy->getFormatting(), original.getFormatting());
        QCOMPARE(copy->getShotTag(), QStringLiteral("t"));
        QCOMPARE(copy->getTakeNumber(), 4);
        QVERIFY(copy->hasTakeNumber());
        QVERIFY(!copy->hasIdNumber());
        QVERIFY(copy->usesTake());
        QVERIFY(copy->usesTag());
    }
    // Stepping the copy generates with the copied shot name and leaves the original alone.
    QVERIFY(assigned.increment());
    // Take 4 steps to 5, padded to three digits, with the copied shot name and tag.
    QCOMPARE(assigned.getTakeName(), QStringLiteral("s_t_005"));
    QCOMPARE(original.getTakeNumber(), 4);
}

// QTEST_APPLESS_MAIN runs the tests without creating an application object, since no widgets are
// made here.
QTEST_APPLESS_MAIN(TakeFormatTest)
#include "tst_takeformat.moc"
