#include "frameRateFinder.h"

#include <QSignalSpy>
#include <QTest>

#include <vector>

namespace {

// A continuous stream of frame numbers at `fps`, handed out period by period.
struct Stream
{
    int fps;
    int next;
    std::vector<int> take(int count)
    {
        std::vector<int> out;
        for (int i = 0; i < count; ++i) {
            out.push_back(next);
            next = (next + 1) % fps;
        }
        return out;
    }
};

std::vector<int> range(int first, int last)
{
    std::vector<int> out;
    for (int frame = first; frame <= last; ++frame)
        out.push_back(frame);
    return out;
}

std::vector<int> concat(std::initializer_list<std::vector<int>> parts)
{
    std::vector<int> out;
    for (const auto &part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// The frames that arrive in one two-second check period.
using Period = std::vector<int>;
using Periods = std::vector<Period>;

// What each check announces; -1 for a check that announces nothing.
constexpr int None = -1;
// In a period: restartSequence() instead of a frame.
constexpr int Break = -2;

} // namespace

class TestFrameRateFinder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void announcements_data();
    void announcements();
    void baseRateBeforeAnyFrame();
    void timerRunsChecksOnlyWhileEnabled();
};

void TestFrameRateFinder::announcements_data()
{
    QTest::addColumn<Periods>("periods");
    QTest::addColumn<QList<int>>("perCheck");
    QTest::addColumn<int>("baseRate");

    // Streams start mid-second, as a decoder locking on does. Two seconds at 25 fps hold two
    // wraps: the first check keeps them; the third wrap, in the second period, announces the
    // first rate at once.
    Stream s25{25, 7};
    QTest::newRow("25 fps is announced once")
        << Periods{s25.take(50), s25.take(50), s25.take(50), s25.take(50)}
        << QList<int>{None, 24, None, None} << 25;
    Stream s30{30, 11};
    QTest::newRow("30 fps") << Periods{s30.take(60), s30.take(60), s30.take(60)}
                            << QList<int>{None, 29, None} << 30;
    Stream early{25, 24};
    QTest::newRow("three wraps in the first period decide at once")
        << Periods{early.take(70)} << QList<int>{24} << 25;

    Stream first{25, 7};
    Stream then{30, 10};
    QTest::newRow("the same input switched from 25 to 30 fps")
        << Periods{first.take(50), first.take(50), then.take(60), then.take(60)}
        << QList<int>{None, 24, None, 29} << 30;

    Stream stops{25, 7};
    QTest::newRow("a stopped stream announces 0")
        << Periods{stops.take(50), stops.take(50), Period{}} << QList<int>{None, 24, 0} << 0;
    Stream resumes{25, 7};
    QTest::newRow("a resumed stream is announced again")
        << Periods{resumes.take(50), resumes.take(50), Period{}, resumes.take(50),
                   resumes.take(50)}
        << QList<int>{None, 24, 0, None, 24} << 25;

    QTest::newRow("no timecode at all: the first check announces 0, once")
        << Periods{Period{}, Period{}} << QList<int>{0, None} << 0;
    QTest::newRow("frames without a wrap announce nothing")
        << Periods{Period(50, 7), Period(50, 7)} << QList<int>{None, None} << 0;

    // A jump back to frame 0 after frame 12 records a wrap of 12: that collection disagrees, is
    // discarded, and the announced rate stays.
    Stream jumps{25, 7};
    const Period first2 = jumps.take(50);
    const Period second2 = jumps.take(50);
    Stream after{25, 7};
    QTest::newRow("a disagreeing wrap is discarded")
        << Periods{first2, second2, concat({range(7, 24), range(0, 12), range(0, 24), range(0, 6)}),
                   after.take(50), after.take(50)}
        << QList<int>{None, 24, None, None, None} << 25;

    // Noise on the highest frame numbers (24, 29, 24): no first rate, and a known rate stays.
    QTest::newRow("disagreeing wraps announce no first rate")
        << Periods{concat({range(10, 24), range(0, 29), range(0, 24), range(0, 5)})}
        << QList<int>{None} << 0;
    Stream known{25, 7};
    QTest::newRow("disagreeing wraps do not replace a known rate")
        << Periods{known.take(50), known.take(50),
                   concat({range(7, 29), range(0, 24), range(0, 29), range(0, 5)})}
        << QList<int>{None, 24, None} << 25;

    // Drop-frame timecode skips frames 0 and 1 at most minute starts: that second records no
    // wrap (29 to 2 is not one), so the first period holds two wraps, not three.
    // Frames missed before a wrap: the frame before 0 is not the second's last, so after
    // restartSequence() that wrap records nothing (a maximum of 21 would discard the collection).
    QTest::newRow("no wrap recorded across a break in the sequence")
        << Periods{concat({range(5, 24), range(0, 21), {Break}, range(0, 24)}),
                   concat({range(0, 24), range(0, 24)})}
        << QList<int>{None, 24} << 25;

    QTest::newRow("a drop-frame second without frame 0 records no wrap")
        << Periods{concat({range(15, 29), range(2, 29), range(0, 29), range(0, 29)}),
                   range(0, 29)}
        << QList<int>{None, 29} << 30;
}

void TestFrameRateFinder::announcements()
{
    QFETCH(Periods, periods);
    QFETCH(QList<int>, perCheck);
    QFETCH(int, baseRate);

    FrameRateFinder finder;
    QSignalSpy spy(&finder, &FrameRateFinder::onFrameRateChange);
    QList<int> got;
    for (const Period &period : periods) {
        // Announced during the period (a first rate, at once) or by its check.
        spy.clear();
        for (int frame : period) {
            if (frame == Break)
                finder.restartSequence();
            else
                finder.addFrame(frame);
        }
        finder.frameCheck();
        QVERIFY(spy.count() <= 1);
        got.append(spy.isEmpty() ? None : spy.at(0).at(0).toInt());
    }
    QCOMPARE(got, perCheck);
    QCOMPARE(finder.baseRate(), baseRate);
}

void TestFrameRateFinder::baseRateBeforeAnyFrame()
{
    FrameRateFinder finder;
    QCOMPARE(finder.baseRate(), 0);
    finder.addFrame(3);
    finder.addFrame(4);
    QCOMPARE(finder.baseRate(), 0);
}

// The checks come from a two-second timer that enable() starts and stops; nothing else starts it.
void TestFrameRateFinder::timerRunsChecksOnlyWhileEnabled()
{
    FrameRateFinder finder;
    QSignalSpy spy(&finder, &FrameRateFinder::onFrameRateChange);
    // No timecode: a running check would announce 0.
    QTest::qWait(2300);
    QCOMPARE(spy.count(), 0);

    finder.enable(true);
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 3000);
    QCOMPARE(spy.at(0).at(0).toInt(), 0);

    // A stream is announced by its wraps; then, disabled, its end is never noticed.
    Stream stream{25, 7};
    for (int frame : stream.take(100))
        finder.addFrame(frame);
    QCOMPARE(spy.count(), 2);
    finder.enable(false);
    QTest::qWait(2300);
    QCOMPARE(spy.count(), 2);
    QCOMPARE(finder.baseRate(), 25);
}

QTEST_GUILESS_MAIN(TestFrameRateFinder)
#include "tst_frameratefinder.moc"
