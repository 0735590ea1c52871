/*
 * Tracks one timecode source's lock state, channel level, refused frames and offset to the
 * computer clock, all timed in the source's own sample positions. After restart(), the caller
 * feeds each audio block as beginBlock(end sample), then one addWord() per gate result, then
 * endBlock(peak, signal); markSilent() stands in for a block when the input delivers nothing.
 * addWord() can only move the state to Locked, while endBlock() and markSilent() move it away
 * through setState(). Changes of lock are queued as TimecodeEvents for takeEvents() to drain, and
 * health() is read between blocks.
 */
#include "timecodeHealthMonitor.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Both the timecode label and the clock are times of day, so their difference is wrapped modulo
// one day.
constexpr qint64 MsPerDay = qint64(24) * 60 * 60 * 1000;
// Weight of a new frame in the smoothed offset to the computer clock: the audio arrives in blocks
// of 20 ms or more, so single frames jitter by about a frame.
constexpr double ClockOffsetWeight = 0.1;

double nan()
{
    return std::numeric_limits<double>::quiet_NaN();
}

// Time of day of a frame label in seconds; frames count at `rate` (30 when unknown).
double labelSeconds(const TCValue &value, int rate)
{
    // For example, 01:00:00:12 at 25 fps gives 3600 + 12/25 = 3600.48 s; with rate 0 the same
    // frames count as 12/30 = 0.4 s.
    return value.hours * 3600.0 + value.minutes * 60.0 + value.seconds
        + double(value.frames) / double(rate > 0 ? rate : 30);
}

float toDbfs(float peak)
{
    // The negated test also sends NaN to the silence level. Otherwise the result is clamped there:
    // a peak of 0.5 gives about -6 dBFS, while 1e-7 would give -140 and reports -120.
    if (!(peak > 0.0f))
        return LtcSilenceDbfs;
    return std::max(LtcSilenceDbfs, 20.0f * std::log10(peak));
}

} // namespace

// The clock offset stays NaN until addWord() publishes a first frame.
TimecodeHealthMonitor::TimecodeHealthMonitor(TimecodeSource source)
    : m_clockOffsetMs(nan())
{
    m_health.source = source;
}

void TimecodeHealthMonitor::restart(bool active, int sampleRate)
{
    // A lock that is still active is reported as Lost first, so every Locked event is followed by
    // a Lost before the next Locked. m_everLocked is not reset, so the next Locked event still
    // carries the old last frame as `before`.
    if (m_health.state == TimecodeHealth::State::Locked)
        m_events.append({m_health.source, TimecodeEvent::Kind::Lost, m_health.lastTimecode, {}});
    TimecodeHealth fresh;
    fresh.source = m_health.source;
    fresh.refusedTotal = m_health.refusedTotal;
    fresh.lastTimecode = m_health.lastTimecode;
    fresh.state = active ? TimecodeHealth::State::NoSignal : TimecodeHealth::State::Off;
    m_health = fresh;
    // Clamped to 1 because the sample rate is a divisor in countRefused(), refusedInLastMinute(),
    // addWord() and secondsAt().
    m_sampleRate = std::max(1, sampleRate);
    m_lastDecodedSample = -1;
    m_lastSignalSample = -1;
    m_clockOffsetMs = nan();
    m_windowPeak = 0.0f;
    m_previousWindowPeak = 0.0f;
    m_windowEnd = 0;
    // Each bucket returns to second -1, count 0.
    m_refused = {};
}

void TimecodeHealthMonitor::beginBlock(qint64 endSample)
{
    m_endSample = endSample;
}

void TimecodeHealthMonitor::countRefused(int count, qint64 sample)
{
    if (count <= 0)
        return;
    m_health.refusedTotal += count;
    // Uses a ring of 60 buckets keyed by the second of audio modulo 60. A bucket still holding an
    // older second is reset first; at 48000 Hz, sample 3,000,000 is second 62, so it goes to
    // bucket 2 and replaces whatever second 2 left there.
    const qint64 second = sample / m_sampleRate;
    Bucket &bucket = m_refused[std::size_t(second % qint64(m_refused.size()))];
    if (bucket.second != second)
        bucket = {second, 0};
    bucket.count += count;
}

int TimecodeHealthMonitor::refusedInLastMinute() const
{
    const qint64 now = m_endSample / m_sampleRate;
    int count = 0;
    for (const Bucket &bucket : m_refused) {
        // Counts only seconds in (now - 60, now], so stale buckets drop out without being cleared.
        // With now = 62, seconds 3 to 62 count.
        if (bucket.second > now - qint64(m_refused.size()) && bucket.second <= now)
            count += bucket.count;
    }
    return count;
}

void TimecodeHealthMonitor::addWord(const LtcFrameGate::Result &result, qint64 startSample,
                                    int rate, qint64 clockMs)
{
    if (!isActive())
        return;
    // Every word the gate returns counts as decoded, published or not, so endBlock() sees a signal
    // even while nothing is published.
    m_lastDecodedSample = std::max(m_lastDecodedSample, startSample);
    countRefused(result.refused, startSample);
    if (result.verdict != LtcFrameGate::Verdict::Published)
        return;

    TCValue value = result.value;
    value.rate = float(rate);
    const bool wasLocked = m_health.state == TimecodeHealth::State::Locked;
    // A jump is reported only when the gate starts a new lock that breaks the old sequence. Its
    // `before` gets the rate stored at the last publication, because the gate's word carries none.
    const bool jumped = result.newLock && result.jumped;
    if (jumped) {
        TCValue before = result.before;
        before.rate = float(m_lastRate);
        m_events.append({m_health.source, TimecodeEvent::Kind::Jumped, before, value});
    } else if (!wasLocked) {
        // `before` is left invalid for a first lock ever.
        m_events.append({m_health.source, TimecodeEvent::Kind::Locked,
                         m_everLocked ? m_health.lastTimecode : TCValue(), value});
    }

    const double seconds = labelSeconds(value, rate);
    // clockMs belongs to the block's last sample, so it is moved back by the samples after the
    // word's start. At 48000 Hz, a word 960 samples before the block end puts the clock 20 ms
    // earlier.
    const double clockAtStart =
        double(clockMs) - double(m_endSample - startSample) * 1000.0 / m_sampleRate;
    // fmod keeps the sign of its first argument, so the result lies within plus or minus one day
    // and is then folded into half a day either way. A label at 23:59:59.9 against a clock at
    // 00:00:00.1 first gives about +86,399,800 ms, which becomes -200 ms.
    double offsetMs = std::fmod(seconds * 1000.0 - clockAtStart, double(MsPerDay));
    if (offsetMs >= MsPerDay / 2)
        offsetMs -= MsPerDay;
    else if (offsetMs < -MsPerDay / 2)
        offsetMs += MsPerDay;
    // A new lock, or having no earlier value, takes the offset as it is. Otherwise it is smoothed
    // exponentially: an old 40 ms and a new 50 ms give 41 ms.
    if (result.newLock || !wasLocked || std::isnan(m_clockOffsetMs))
        m_clockOffsetMs = offsetMs;
    else
        m_clockOffsetMs += ClockOffsetWeight * (offsetMs - m_clockOffsetMs);

    m_everLocked = true;
    m_lastPublishedSample = startSample;
    m_lastPublishedSeconds = seconds;
    m_lastRate = rate;
    m_health.lastTimecode = value;
    m_health.dropFrame = value.dropFrame;
    m_health.rate = rate;
    // Converts milliseconds to frames of this source: 40 ms at 25 fps is 1 frame.
    m_health.offsetToClockFrames = rate > 0 ? m_clockOffsetMs * rate / 1000.0 : nan();
    m_health.state = TimecodeHealth::State::Locked;
}

void TimecodeHealthMonitor::endBlock(float peak, bool signal)
{
    if (signal)
        m_lastSignalSample = m_endSample;
    // The level windows advance even while Off, so a later restart does not reset them. The
    // reported level is the larger of the last finished window and the running one, which covers
    // between 500 and about 1000 ms of audio.
    m_windowPeak = std::max(m_windowPeak, peak);
    if (m_endSample >= m_windowEnd) {
        m_previousWindowPeak = m_windowPeak;
        m_windowPeak = 0.0f;
        m_windowEnd = m_endSample + msToSamples(LevelWindowMs);
    }
    if (!isActive())
        return;
    m_health.levelDbfs = toDbfs(std::max(m_previousWindowPeak, m_windowPeak));
    m_health.refusedLastMinute = refusedInLastMinute();

    // Locked holds for LockHoldMs after the last publication. After that, a word decoded within
    // SignalHoldMs or a front-end signal within LevelWindowMs gives NotLocked, and anything else
    // gives NoSignal.
    if (m_health.state == TimecodeHealth::State::Locked
        && m_endSample - m_lastPublishedSample <= msToSamples(LockHoldMs))
        return;
    const bool decodedLately = m_lastDecodedSample >= 0
        && m_endSample - m_lastDecodedSample <= msToSamples(SignalHoldMs);
    const bool signalLately = m_lastSignalSample >= 0
        && m_endSample - m_lastSignalSample <= msToSamples(LevelWindowMs);
    setState(decodedLately || signalLately ? TimecodeHealth::State::NotLocked
                 : TimecodeHealth::State::NoSignal);
}

void TimecodeHealthMonitor::markSilent()
{
    if (!isActive())
        return;
    // Forgets the recent peaks and signal times, so the next endBlock() cannot find signal from
    // before the silence.
    m_windowPeak = 0.0f;
    m_previousWindowPeak = 0.0f;
    m_health.levelDbfs = LtcSilenceDbfs;
    m_health.snrDb = LtcSilenceDbfs;
    m_lastDecodedSample = -1;
    m_lastSignalSample = -1;
    setState(TimecodeHealth::State::NoSignal);
}

void TimecodeHealthMonitor::setState(TimecodeHealth::State state)
{
    // The offsets only mean something while locked, so both are cleared together with the Lost
    // event, including the one set from outside by setOffsetToOther().
    if (m_health.state == TimecodeHealth::State::Locked && state != TimecodeHealth::State::Locked) {
        m_events.append({m_health.source, TimecodeEvent::Kind::Lost, m_health.lastTimecode, {}});
        m_health.offsetToClockFrames = nan();
        m_health.offsetToOtherFrames = nan();
    }
    m_health.state = state;
}

double TimecodeHealthMonitor::secondsAt(qint64 sample) const
{
    if (m_health.state != TimecodeHealth::State::Locked)
        return nan();
    // Continues at real speed from the last published frame: a frame at 3600.0 s published at
    // sample 48000 gives 3600.5 s at sample 72000 for 48000 Hz.
    return m_lastPublishedSeconds + double(sample - m_lastPublishedSample) / m_sampleRate;
}

QList<TimecodeEvent> TimecodeHealthMonitor::takeEvents()
{
    QList<TimecodeEvent> events;
    // The swap leaves the queue empty, so each event is returned once.
    events.swap(m_events);
    return events;
}
