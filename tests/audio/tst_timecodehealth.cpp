// What the program says about timecode health: the per-take tracker's states, log lines and take
// info, the status line's short text, the settings panel's details and the values for Python.
#include "takeTimecodeTracker.h"
#include "timecodeHealth.h"
#include "timecodeHealthView.h"

#include <QSignalSpy>
#include <QTest>

#include <cmath>

// Lets the State enum be stored in a QVariant, which the "state" column of statusText_data and
// QFETCH need.
Q_DECLARE_METATYPE(TimecodeHealth::State)

namespace {

// Every timecode in these tests is given at 25 fps; only the text differs from one call to the
// next.
TCValue tc(const char *text)
{
    TCValue value;
    value = QString::fromLatin1(text);
    value.rate = 25;
    return value;
}

// Sets the rate to 25 only for Locked and to 0 otherwise. statusText and detailsAndValues
// overwrite it when a row needs another rate.
TimecodeHealth healthOf(TimecodeSource source, TimecodeHealth::State state)
{
    TimecodeHealth health;
    health.source = source;
    health.state = state;
    health.rate = state == TimecodeHealth::State::Locked ? 25 : 0;
    return health;
}

// One step of a take: a health snapshot or a lock event, in the order the recorder sends them.
struct Step
{
    // Health uses source and state; Event uses source, event, before and after; Begin uses none of
    // them. The helpers below fill the members by position, so their order matters.
    enum Kind { Health, Event, Begin } kind;
    TimecodeSource source = TimecodeSource::A;
    TimecodeHealth::State state = TimecodeHealth::State::Off;
    TimecodeEvent::Kind event = TimecodeEvent::Kind::Lost;
    const char *before = "";
    const char *after = "";
};

Step healthStep(TimecodeSource source, TimecodeHealth::State state)
{
    // The remaining members keep their defaults: event Lost and empty texts.
    return {Step::Health, source, state};
}
Step lockEvent(TimecodeSource source, TimecodeEvent::Kind kind, const char *before, const char *after = "")
{
    // The state is filled only to reach the later members; the replay loop ignores it for events.
    return {Step::Event, source, TimecodeHealth::State::Off, kind, before, after};
}
Step takeBegins()
{
    return {Step::Begin};
}

using Steps = QList<Step>;

} // namespace

// Needed so a whole step list can sit in one data column.
Q_DECLARE_METATYPE(Steps)

class TestTimecodeHealth : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void takeInfoAndLog_data();
    void takeInfoAndLog();
    void lostOnlyDuringATake();
    void statusText_data();
    void statusText();
    void detailsAndValues();
};

void TestTimecodeHealth::initTestCase()
{
    // Runs once, before the first test function.
    TimecodeHealth::registerMetaType();
}

// The take's info lists every stretch a source was lost or jumped, per source and in order; the
// log says when it happened; nothing is said for a source that held its lock or is not decoded.
void TestTimecodeHealth::takeInfoAndLog_data()
{
    using S = TimecodeHealth::State;
    using E = TimecodeEvent::Kind;
    constexpr auto A = TimecodeSource::A;
    constexpr auto B = TimecodeSource::B;
    // Each row holds the steps, fed in order; the text endTake must return; and every logMessage
    // line, oldest first.
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<QString>("info");
    QTest::addColumn<QStringList>("log");

    // B is Off, so it is not decoded and adds nothing. A never leaves Locked, so info and log stay
    // empty.
    QTest::newRow("locked throughout")
        << Steps{healthStep(A, S::Locked), healthStep(B, S::Off), takeBegins(), healthStep(A, S::Locked)} << ""
        << QStringList{};
    // The stretch runs from the last timecode before the loss to the one where lock came back.
    // Each of the two events gives its own log line.
    QTest::newRow("lost and locked again")
        << Steps{healthStep(A, S::Locked), takeBegins(), lockEvent(A, E::Lost, "12:01:03:04"),
                 healthStep(A, S::NoSignal), lockEvent(A, E::Locked, "12:01:03:04", "12:01:05:10"),
                 healthStep(A, S::Locked)}
        << "TC-A lost 12:01:03:04-12:01:05:10"
        << QStringList{"TC-A lost after 12:01:03:04", "TC-A locked again at 12:01:05:10"};
    // With no relock before endTake, the stretch closes with "end".
    QTest::newRow("lost until the end")
        << Steps{healthStep(B, S::Locked), takeBegins(), lockEvent(B, E::Lost, "01:00:00:00"),
                 healthStep(B, S::NotLocked)}
        << "TC-B lost 01:00:00:00-end" << QStringList{"TC-B lost after 01:00:00:00"};
    // A was not locked when the take began, so the stretch opens with "start". Only the relock is
    // logged.
    QTest::newRow("not locked when the take began")
        << Steps{healthStep(A, S::NotLocked), takeBegins(), lockEvent(A, E::Locked, "", "10:00:00:02"),
                 healthStep(A, S::Locked)}
        << "TC-A lost start-10:00:00:02" << QStringList{"TC-A locked again at 10:00:00:02"};
    // A source that never locks is still reported for the whole take, though no event means no log
    // line.
    QTest::newRow("no signal for the whole take")
        << Steps{healthStep(A, S::NoSignal), takeBegins()} << "TC-A lost start-end" << QStringList{};
    // A jump needs no preceding loss and reports both the timecode it jumped from and the one it
    // jumped to.
    QTest::newRow("jumped without a loss")
        << Steps{healthStep(A, S::Locked), takeBegins(), lockEvent(A, E::Jumped, "10:00:05:00", "13:00:00:02")}
        << "TC-A jumped 10:00:05:00-13:00:00:02"
        << QStringList{"TC-A jumped from 10:00:05:00 to 13:00:00:02"};
    // Info groups by source, A before B, joined by "; ". The log keeps the order the events
    // arrived in, so B comes first there.
    QTest::newRow("both sources, in the order it happened")
        << Steps{healthStep(A, S::Locked), healthStep(B, S::Locked), takeBegins(),
                 lockEvent(B, E::Lost, "02:00:00:00"), lockEvent(A, E::Lost, "10:00:01:00"),
                 lockEvent(A, E::Locked, "10:00:01:00", "10:00:02:00"),
                 lockEvent(B, E::Jumped, "02:00:00:00", "03:00:00:00")}
        << "TC-A lost 10:00:01:00-10:00:02:00; TC-B jumped 02:00:00:00-03:00:00:00"
        << QStringList{"TC-B lost after 02:00:00:00", "TC-A lost after 10:00:01:00",
                       "TC-A locked again at 10:00:02:00",
                       "TC-B jumped from 02:00:00:00 to 03:00:00:00"};
    // Events that arrive before beginTake appear in neither the info nor the log.
    QTest::newRow("events before the take are not the take's")
        << Steps{healthStep(A, S::Locked), lockEvent(A, E::Lost, "09:00:00:00"),
                 lockEvent(A, E::Locked, "09:00:00:00", "09:00:02:00"), takeBegins()}
        << "" << QStringList{};
}

void TestTimecodeHealth::takeInfoAndLog()
{
    QFETCH(Steps, steps);
    QFETCH(QString, info);
    QFETCH(QStringList, log);

    TakeTimecodeTracker tracker;
    // The spy exists before any step, so even lines emitted before beginTake would be caught; row
    // "events before the take" expects none.
    QSignalSpy lines(&tracker, &TakeTimecodeTracker::logMessage);
    for (const Step &step : steps) {
        switch (step.kind) {
        case Step::Health:
            tracker.setHealth(healthOf(step.source, step.state));
            break;
        case Step::Event:
            tracker.addEvent({step.source, step.event, tc(step.before), tc(step.after)});
            break;
        case Step::Begin:
            tracker.beginTake();
            break;
        }
    }
    // endTake returns the take's info text, and must do so before the log is checked.
    QCOMPARE(tracker.endTake(), info);
    QStringList got;
    for (const QList<QVariant> &line : lines)
        got << line.at(0).toString();
    QCOMPARE(got, log);
    // The next take starts afresh.
    tracker.setHealth(healthOf(TimecodeSource::A, TimecodeHealth::State::Locked));
    tracker.setHealth(healthOf(TimecodeSource::B, TimecodeHealth::State::Off));
    tracker.beginTake();
    QCOMPARE(tracker.endTake(), QString());
}

// A source that loses its lock shows as lost only while a take runs in which it was locked;
// ending the take shows its plain state again.
void TestTimecodeHealth::lostOnlyDuringATake()
{
    using S = TimecodeHealth::State;
    // Records each state emitted for source A, in order, to show which snapshots get turned into
    // LostDuringTake.
    TakeTimecodeTracker tracker;
    QList<S> shown;
    connect(&tracker, &TakeTimecodeTracker::healthChanged, [&](const TimecodeHealth &h) {
        if (h.source == TimecodeSource::A)
            shown.append(h.state);
    });
    tracker.setHealth(healthOf(TimecodeSource::A, S::Locked));
    // Trace of the expected list: Locked, then NotLocked, unchanged because no take runs.
    tracker.setHealth(healthOf(TimecodeSource::A, S::NotLocked)); // no take: just not locked
    tracker.beginTake();
    // The take runs but A has not locked in it yet, so NoSignal is shown as is.
    tracker.setHealth(healthOf(TimecodeSource::A, S::NoSignal)); // never locked in this take
    tracker.setHealth(healthOf(TimecodeSource::A, S::Locked));
    // Once A has locked in this take, NotLocked and then NoSignal both show as LostDuringTake.
    tracker.setHealth(healthOf(TimecodeSource::A, S::NotLocked));
    tracker.setHealth(healthOf(TimecodeSource::A, S::NoSignal));
    QCOMPARE(tracker.health(TimecodeSource::A).state, S::LostDuringTake);
    // Ending the take re-emits A's plain state, NoSignal, which is the last entry expected.
    tracker.endTake();
    QCOMPARE(shown, (QList<S>{S::Locked, S::NotLocked, S::NoSignal, S::Locked, S::LostDuringTake,
                              S::LostDuringTake, S::NoSignal}));
    // B never got a snapshot, so it is still Off.
    QCOMPARE(tracker.health(TimecodeSource::B).state, S::Off);
}

void TestTimecodeHealth::statusText_data()
{
    using S = TimecodeHealth::State;
    // The source is an int, cast at the point of use: 0 shows as TC-A and 1 as TC-B.
    QTest::addColumn<int>("source");
    QTest::addColumn<TimecodeHealth::State>("state");
    QTest::addColumn<int>("rate");
    QTest::addColumn<bool>("dropFrame");
    QTest::addColumn<int>("refused");
    QTest::addColumn<QString>("text");

    QTest::newRow("off") << 0 << S::Off << 0 << false << 0 << "";
    QTest::newRow("locked at 25 fps") << 0 << S::Locked << 25 << false << 0 << "TC-A: 25 fps";
    // Locked with rate 0 falls back to the word "locked" instead of a rate.
    QTest::newRow("locked, rate not yet known") << 1 << S::Locked << 0 << false << 0 << "TC-B: locked";
    QTest::newRow("drop-frame with refused frames")
        << 1 << S::Locked << 30 << true << 3 << "TC-B: 30 fps DF, 3 refused";
    // Refused frames (7 here) are left out when the source is not locked.
    QTest::newRow("not locked") << 0 << S::NotLocked << 0 << false << 7 << "TC-A: not locked";
    QTest::newRow("no signal") << 0 << S::NoSignal << 0 << false << 0 << "TC-A: no signal";
    // LOST replaces the rate even though rate is 25.
    QTest::newRow("lost during the take") << 1 << S::LostDuringTake << 25 << false << 0 << "TC-B: LOST";
}

void TestTimecodeHealth::statusText()
{
    QFETCH(int, source);
    QFETCH(TimecodeHealth::State, state);
    QFETCH(int, rate);
    QFETCH(bool, dropFrame);
    QFETCH(int, refused);
    QFETCH(QString, text);

    // healthOf's rate is overwritten on the next line, so each row's own rate is used.
    TimecodeHealth health = healthOf(TimecodeSource(source), state);
    health.rate = rate;
    health.dropFrame = dropFrame;
    health.refusedLastMinute = refused;
    QCOMPARE(timecodeHealthStatusText(health), text);
}

// The settings panel's details and the values Python gets, for a locked source with offsets and a
// silent one.
void TestTimecodeHealth::detailsAndValues()
{
    // Worked rounding: gain 14.63 shows as +14.6, SNR 18.27 as 18.3, clock offset 1.26 as +1.3.
    // Gain and offsets carry a sign and one decimal.
    TimecodeHealth a = healthOf(TimecodeSource::A, TimecodeHealth::State::Locked);
    a.dropFrame = true;
    a.rate = 30;
    a.levelDbfs = -18.2f;
    a.gainDb = 14.63f;
    a.snrDb = 18.27f;
    a.refusedLastMinute = 2;
    a.refusedTotal = 9;
    a.offsetToOtherFrames = -5.0;
    a.offsetToClockFrames = 1.26;
    a.lastTimecode = tc("10:00:00;05");
    const TimecodeHealth b = healthOf(TimecodeSource::B, TimecodeHealth::State::NoSignal);

    // The view keeps one block per source, A then B, separated by a blank line. B, with no signal,
    // reads "silent" and "rate unknown", has no front end line, and shows both offsets as unknown.
    TimecodeHealthView view;
    view.setHealth(a);
    view.setHealth(b);
    QCOMPARE(view.text(),
             QStringLiteral("Timecode A: locked, 30 fps, drop-frame\n"
                            "LTC level: -18.2 dBFS (decodes down to -84 dBFS)\n"
                            "Front end: gain +14.6 dB, signal to noise 18.3 dB\n"
                            "Refused frames: 2 in the last minute, 9 in all\n"
                            "Offset to B: -5.0 frames; to the computer clock: +1.3 frames\n\n"
                            "Timecode B: no signal, rate unknown\n"
                            "LTC level: silent (decodes down to -84 dBFS)\n"
                            "Refused frames: 0 in the last minute, 0 in all\n"
                            "Offset to A: unknown; to the computer clock: unknown"));

    const QVariantMap values = timecodeHealthValues(a);
    QCOMPARE(values.value("source").toString(), QStringLiteral("A"));
    QCOMPARE(values.value("state").toString(), QStringLiteral("locked"));
    QCOMPARE(values.value("rate").toInt(), 30);
    QCOMPARE(values.value("dropFrame").toBool(), true);
    QCOMPARE(values.value("refusedTotal").toLongLong(), 9);
    // Compared with the float widened to double, since 14.63f as a double is not exactly 14.63.
    QCOMPARE(values.value("gainDb").toDouble(), double(14.63f));
    QCOMPARE(values.value("snrDb").toDouble(), double(18.27f));
    QCOMPARE(values.value("offsetToOtherFrames").toDouble(), -5.0);
    QCOMPARE(values.value("timecode").toString(), QStringLiteral("10:00:00;05"));
    // Unknown offsets are None in Python: an invalid value here.
    QVERIFY(!timecodeHealthValues(b).value("offsetToClockFrames").isValid());
    // State names are lowercase words, the same as in the panel text.
    QCOMPARE(timecodeHealthValues(b).value("state").toString(), QStringLiteral("no signal"));
}

// Provides main; the moc include below is needed because the Q_OBJECT class is declared in this
// .cpp file.
QTEST_MAIN(TestTimecodeHealth)
#include "tst_timecodehealth.moc"
