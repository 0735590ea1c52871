// Frame arithmetic of the deliverables at every rate a stage runs at, drop frame and midnight.
#include "timecoderate.h"

#include <QTest>

class TimecodeRateTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void ratesAreRecognised_data();
    void ratesAreRecognised();
    void labelsAndFrameNumbersAgree_data();
    void labelsAndFrameNumbersAgree();
    void everyFrameOfTheDayRoundTrips_data();
    void everyFrameOfTheDayRoundTrips();
    void droppedLabelsAndOutOfRangeCountersAreRefused_data();
    void droppedLabelsAndOutOfRangeCountersAreRefused();
};

void TimecodeRateTest::ratesAreRecognised_data()
{
    QTest::addColumn<double>("rate");
    QTest::addColumn<bool>("dropFrame");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("fps");
    QTest::addColumn<int>("numerator");
    QTest::addColumn<int>("denominator");
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("framesPerDay");

    // Non-drop days hold the counting fps times 86400; 23.976 counts at 24, so 24 × 86400 =
    // 2073600.
    QTest::newRow("23.976") << 23.976 << false << true << 24 << 24000 << 1001 << "23.976" << qint64(2073600);
    QTest::newRow("24") << 24.0 << false << true << 24 << 24 << 1 << "24" << qint64(2073600);
    QTest::newRow("25") << 25.0 << false << true << 25 << 25 << 1 << "25" << qint64(2160000);
    // Drop frame removes 2 labels in each of the 1296 minutes that are not a multiple of ten:
    // 2592000 − 2592 = 2589408.
    QTest::newRow("29.97 DF") << 29.97 << true << true << 30 << 30000 << 1001 << "29.97" << qint64(2589408);
    // A rate of 30 flagged drop frame is taken as 29.97 drop frame, with the same ratio, text and
    // day length.
    QTest::newRow("30 flagged DF is 29.97 DF") << 30.0 << true << true << 30 << 30000 << 1001 << "29.97" << qint64(2589408);
    QTest::newRow("29.97 NDF") << 29.97 << false << true << 30 << 30000 << 1001 << "29.97" << qint64(2592000);
    QTest::newRow("30") << 30.0 << false << true << 30 << 30 << 1 << "30" << qint64(2592000);
    QTest::newRow("50") << 50.0 << false << true << 50 << 50 << 1 << "50" << qint64(4320000);
    // 59.94 drop frame removes 4 labels per such minute: 5184000 − 4 × 1296 = 5178816.
    QTest::newRow("59.94 DF") << 59.94 << true << true << 60 << 60000 << 1001 << "59.94" << qint64(5178816);
    QTest::newRow("60") << 60.0 << false << true << 60 << 60 << 1 << "60" << qint64(5184000);
    // Rows with valid false only check that an error message is set; the test returns before
    // reading their other columns.
    QTest::newRow("0") << 0.0 << false << false << 0 << 0 << 1 << "" << qint64(0);
    QTest::newRow("unknown (-1)") << -1.0 << false << false << 0 << 0 << 1 << "" << qint64(0);
    QTest::newRow("12.5") << 12.5 << false << false << 0 << 0 << 1 << "" << qint64(0);
    QTest::newRow("DF at 25") << 25.0 << true << false << 0 << 0 << 1 << "" << qint64(0);
    QTest::newRow("DF at 24") << 24.0 << true << false << 0 << 0 << 1 << "" << qint64(0);
}

void TimecodeRateTest::ratesAreRecognised()
{
    QFETCH(double, rate);
    QFETCH(bool, dropFrame);
    QFETCH(bool, valid);
    QString error;
    const auto result = TimecodeRate::fromRate(rate, dropFrame, &error);
    QCOMPARE(result.has_value(), valid);
    if (!valid) {
        QVERIFY(!error.isEmpty());
        return;
    }
    // QTEST compares with the named column of the current data row.
    QTEST(result->fps(), "fps");
    QTEST(result->rateNumerator(), "numerator");
    QTEST(result->rateDenominator(), "denominator");
    QTEST(result->text(), "text");
    QTEST(result->framesPerDay(), "framesPerDay");
    QCOMPARE(result->dropFrame(), dropFrame);
}

void TimecodeRateTest::labelsAndFrameNumbersAgree_data()
{
    QTest::addColumn<double>("rate");
    QTest::addColumn<bool>("dropFrame");
    QTest::addColumn<QString>("label");
    QTest::addColumn<qint64>("frame");

    // Known values: 29.97 DF skips ;00 and ;01 at every minute but each tenth; 59.94 DF four.
    QTest::newRow("23.976 one hour") << 23.976 << false << "01:00:00:00" << qint64(86400);
    QTest::newRow("24 last frame of the day") << 24.0 << false << "23:59:59:23" << qint64(2073599);
    QTest::newRow("25 ten hours") << 25.0 << false << "10:00:00:00" << qint64(900000);
    // 60 s × 30 = 1800 frames, and minute 1 has no ;00 or ;01, so frame 1800 is labelled ;02.
    QTest::newRow("29.97 DF minute 1 starts at ;02") << 29.97 << true << "00:01:00;02" << qint64(1800);
    QTest::newRow("29.97 DF frame before") << 29.97 << true << "00:00:59;29" << qint64(1799);
    // Nine of the first ten minutes drop 2 labels each: 10 × 1800 − 18 = 17982.
    QTest::newRow("29.97 DF ten minutes keep ;00") << 29.97 << true << "00:10:00;00" << qint64(17982);
    // An hour has 54 minutes that drop 2 labels: 108000 − 108 = 107892.
    QTest::newRow("29.97 DF one hour") << 29.97 << true << "01:00:00;00" << qint64(107892);
    QTest::newRow("29.97 DF last frame of the day") << 29.97 << true << "23:59:59;29" << qint64(2589407);
    QTest::newRow("30 one hour") << 30.0 << false << "01:00:00:00" << qint64(108000);
    QTest::newRow("50 one minute") << 50.0 << false << "00:01:00:00" << qint64(3000);
    QTest::newRow("59.94 DF minute 1 starts at ;04") << 59.94 << true << "00:01:00;04" << qint64(3600);
    // 54 minutes dropping 4 labels each: 216000 − 216 = 215784.
    QTest::newRow("59.94 DF one hour") << 59.94 << true << "01:00:00;00" << qint64(215784);
    QTest::newRow("60 last frame of the day") << 60.0 << false << "23:59:59:59" << qint64(5183999);
}

void TimecodeRateTest::labelsAndFrameNumbersAgree()
{
    QFETCH(double, rate);
    QFETCH(bool, dropFrame);
    QFETCH(QString, label);
    QFETCH(qint64, frame);
    const auto r = TimecodeRate::fromRate(rate, dropFrame);
    QVERIFY(r);
    TCValue tc;
    // The label string is assigned to a TCValue; an empty one afterwards would mean the text was
    // not taken as a timecode.
    tc = label;
    QVERIFY(!tc.isEmpty());
    QCOMPARE(r->frameNumber(tc), std::optional<qint64>(frame));
    QCOMPARE(r->label(frame), label);
    // A frame past midnight wraps to the next day's labels, and one before it to the last.
    QCOMPARE(r->label(frame + r->framesPerDay()), label);
    QCOMPARE(r->label(frame - r->framesPerDay()), label);
}

void TimecodeRateTest::everyFrameOfTheDayRoundTrips_data()
{
    QTest::addColumn<double>("rate");
    QTest::addColumn<bool>("dropFrame");
    QTest::newRow("23.976") << 23.976 << false;
    QTest::newRow("25") << 25.0 << false;
    QTest::newRow("29.97 DF") << 29.97 << true;
    QTest::newRow("59.94 DF") << 59.94 << true;
}

void TimecodeRateTest::everyFrameOfTheDayRoundTrips()
{
    QFETCH(double, rate);
    QFETCH(bool, dropFrame);
    const auto r = TimecodeRate::fromRate(rate, dropFrame);
    QVERIFY(r);
    // Labels run strictly forward and back to the same frame, over the whole day: no label is
    // used twice and none skipped that drop frame keeps.
    qint64 previous = -1;
    // Visits every frame of the day, 2589408 of them at 29.97 drop frame, formatting each and
    // converting the label back.
    for (qint64 frame = 0; frame < r->framesPerDay(); ++frame) {
        const QString label = r->label(frame);
        const QStringView v(label);
        // Reads the fixed positions of HH:MM:SS:FF, skipping the separator at index 8 whether it
        // is ':' or ';'.
        const int h = v.mid(0, 2).toInt(), m = v.mid(3, 2).toInt(), s = v.mid(6, 2).toInt(), f = v.mid(9, 2).toInt();
        const auto back = r->frameNumber(h, m, s, f);
        if (!back || *back != frame)
            QFAIL(qPrintable(QStringLiteral("frame %1 -> %2 -> %3").arg(frame).arg(label).arg(back ? *back : -1)));
        // order counts as if no labels were dropped, so it grows with the label's clock reading;
        // requiring it to rise rules out a repeated or backward label.
        const qint64 order = ((qint64(h) * 60 + m) * 60 + s) * r->fps() + f;
        QVERIFY(order > previous);
        previous = order;
    }
    // One frame past the day wraps to midnight, written with ';' before the frames under drop
    // frame.
    QCOMPARE(r->label(r->framesPerDay()), dropFrame ? QStringLiteral("00:00:00;00") : QStringLiteral("00:00:00:00"));
}

void TimecodeRateTest::droppedLabelsAndOutOfRangeCountersAreRefused_data()
{
    QTest::addColumn<double>("rate");
    QTest::addColumn<bool>("dropFrame");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("valid");
    QTest::newRow("29.97 DF ;00 at minute 1 is dropped") << 29.97 << true << "00:01:00;00" << false;
    QTest::newRow("29.97 DF ;01 at minute 1 is dropped") << 29.97 << true << "00:01:00;01" << false;
    QTest::newRow("29.97 DF ;02 at minute 1 exists") << 29.97 << true << "00:01:00;02" << true;
    // Minute 20 is a multiple of ten, so it keeps ;00.
    QTest::newRow("29.97 DF ;00 at minute 20 exists") << 29.97 << true << "00:20:00;00" << true;
    // 59.94 drop frame drops ;00 to ;03 at such minutes, so ;04 is the first label that exists.
    QTest::newRow("59.94 DF ;03 at minute 1 is dropped") << 59.94 << true << "00:01:00;03" << false;
    QTest::newRow("29.97 NDF keeps ;00") << 29.97 << false << "00:01:00:00" << true;
    // At 25 fps frames run 0 to 24.
    QTest::newRow("frame 25 at 25 fps") << 25.0 << false << "10:00:00:25" << false;
    QTest::newRow("frame 24 at 25 fps") << 25.0 << false << "10:00:00:24" << true;
    // 23.976 counts at 24, so frames run 0 to 23.
    QTest::newRow("frame 24 at 23.976") << 23.976 << false << "10:00:00:24" << false;
    // Hours run 0 to 23, minutes and seconds 0 to 59.
    QTest::newRow("hour 24") << 25.0 << false << "24:00:00:00" << false;
    QTest::newRow("minute 60") << 25.0 << false << "10:60:00:00" << false;
    QTest::newRow("second 60") << 25.0 << false << "10:00:60:00" << false;
}

void TimecodeRateTest::droppedLabelsAndOutOfRangeCountersAreRefused()
{
    QFETCH(double, rate);
    QFETCH(bool, dropFrame);
    QFETCH(QString, label);
    QFETCH(bool, valid);
    const auto r = TimecodeRate::fromRate(rate, dropFrame);
    QVERIFY(r);
    TCValue tc;
    tc = label;
    QCOMPARE(r->frameNumber(tc).has_value(), valid);
}

QTEST_APPLESS_MAIN(TimecodeRateTest)
#include "tst_timecoderate.moc"
