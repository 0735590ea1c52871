/*
 * Keeps one Source entry each for timecode A and B, indexed by the TimecodeSource value. setHealth
 * stores the latest snapshot and passes it on through publish(), which reports LostDuringTake for
 * a source that locked earlier in the running take and has no lock now. addEvent turns losses,
 * relocks and jumps into log lines and notes, but only between beginTake() and endTake();
 * endTake() closes any loss still open and joins the notes into the text for the take's info.
 */
#include "takeTimecodeTracker.h"

namespace {

// Written into take infos and read by people and scripts in post: never translated.
const QString TakeStart = QStringLiteral("start");
const QString TakeEnd = QStringLiteral("end");

} // namespace

TakeTimecodeTracker::TakeTimecodeTracker(QObject *parent)
    : QObject(parent)
{
    // Registration lets snapshots and events cross threads through queued connections; each entry
    // gets its source before any snapshot arrives, so health() reports the right letter from the
    // start.
    TimecodeHealth::registerMetaType();
    m_sources[0].latest.source = TimecodeSource::A;
    m_sources[1].latest.source = TimecodeSource::B;
}

TimecodeHealth TakeTimecodeTracker::health(TimecodeSource source) const
{
    const Source &s = m_sources[std::size_t(source)];
    TimecodeHealth health = s.latest;
    if (m_takeRunning && s.lockedInTake
        && (health.state == TimecodeHealth::State::NoSignal
            || health.state == TimecodeHealth::State::NotLocked))
        health.state = TimecodeHealth::State::LostDuringTake;
    return health;
}

void TakeTimecodeTracker::publish(TimecodeSource source)
{
    Q_EMIT healthChanged(health(source));
}

void TakeTimecodeTracker::setHealth(const TimecodeHealth &health)
{
    Source &s = entry(health.source);
    s.latest = health;
    // A lock seen during the take is what later turns a loss into LostDuringTake.
    if (m_takeRunning && health.isLocked())
        s.lockedInTake = true;
    publish(health.source);
}

void TakeTimecodeTracker::note(TimecodeSource source, const QString &what, const QString &from,
                               const QString &to)
{
    // Example: source B, "jumped", "01:00:00:00", "02:00:00:00" gives "TC-B jumped
    // 01:00:00:00-02:00:00:00".
    m_notes.append(QStringLiteral("TC-%1 %2 %3-%4")
                       .arg(timecodeSourceLetter(source), what, from, to));
}

void TakeTimecodeTracker::addEvent(const TimecodeEvent &event)
{
    if (!m_takeRunning)
        return;
    Source &s = entry(event.source);
    const QString letter = timecodeSourceLetter(event.source);
    switch (event.kind) {
    case TimecodeEvent::Kind::Lost:
        // Only the first Lost of a loss is logged; repeated Lost events keep the timecode where it
        // began.
        if (!s.lost) {
            s.lost = true;
            s.lostFrom = event.before.str();
            Q_EMIT logMessage(tr("TC-%1 lost after %2").arg(letter, s.lostFrom));
        }
        break;
    case TimecodeEvent::Kind::Locked:
        // A lock after a loss closes the loss into a note; a lock with no loss open is only
        // recorded.
        if (s.lost) {
            note(event.source, QStringLiteral("lost"), s.lostFrom, event.after.str());
            s.lost = false;
            Q_EMIT logMessage(tr("TC-%1 locked again at %2").arg(letter, event.after.str()));
        }
        s.lockedInTake = true;
        break;
    case TimecodeEvent::Kind::Jumped:
        note(event.source, QStringLiteral("jumped"), event.before.str(), event.after.str());
        s.lost = false;
        s.lockedInTake = true;
        Q_EMIT logMessage(
            tr("TC-%1 jumped from %2 to %3").arg(letter, event.before.str(), event.after.str()));
        break;
    }
}

void TakeTimecodeTracker::beginTake()
{
    m_takeRunning = true;
    m_notes.clear();
    for (Source &s : m_sources) {
        const TimecodeHealth::State state = s.latest.state;
        // A source without a signal or lock when the take begins counts as lost from "start", so
        // its loss is noted even if it never locks.
        s.lockedInTake = state == TimecodeHealth::State::Locked;
        s.lost = state == TimecodeHealth::State::NoSignal
            || state == TimecodeHealth::State::NotLocked;
        s.lostFrom = TakeStart;
    }
}

QString TakeTimecodeTracker::endTake()
{
    if (!m_takeRunning)
        return {};
    for (std::size_t i = 0; i < m_sources.size(); ++i) {
        Source &s = m_sources[i];
        // A loss still open is noted up to "end"; both sources are then published again, so their
        // displays drop LostDuringTake now that no take is running.
        if (s.lost)
            note(TimecodeSource(i), QStringLiteral("lost"), s.lostFrom, TakeEnd);
        s.lost = false;
        s.lockedInTake = false;
    }
    m_takeRunning = false;
    const QString info = m_notes.join(QStringLiteral("; "));
    m_notes.clear();
    publish(TimecodeSource::A);
    publish(TimecodeSource::B);
    return info;
}
