#pragma once

#include "ltcFrameGate.h"
#include "timecodeHealth.h"

#include <QList>
#include <QtGlobal>

#include <array>

// Follows the health of one decoded timecode source from what its decoder and gate see: whether
// frames are being published, the level of its channel, the frames refused, and the changes of
// lock. Time is measured in the source's own samples (the decoder's position), so the same audio
// gives the same states however fast it is processed.
//
// Never reports LostDuringTake: whether a take runs is the take log's business
// (TakeTimecodeTracker).
//
// Not thread-safe: lives with its decoder on the recorder's thread.
class TimecodeHealthMonitor
{
public:
    // A source stays locked while a frame was published within this time.
    static constexpr int LockHoldMs = 500;
    // It has a signal while something was decoded within this time, or the front end found a
    // signal above the channel's noise within the level window.
    static constexpr int SignalHoldMs = 1000;
    static constexpr int LevelWindowMs = 500;

    explicit TimecodeHealthMonitor(TimecodeSource source);

    // Starts over for a channel (or turns the source off with `active` false): no signal, no
    // counts kept but the total.
    void restart(bool active, int sampleRate);
    bool isActive() const { return m_health.state != TimecodeHealth::State::Off; }

    // Before a block's words: the block ends at `endSample` of the decoder's stream.
    void beginBlock(qint64 endSample);
    // One word from the gate, with the rate the frame-rate finder gives once it has seen the
    // frame (0 while unknown), the word's first sample and, for a published word, the local time
    // of day in milliseconds when the block was taken in (its last sample).
    void addWord(const LtcFrameGate::Result &result, qint64 startSample, int rate, qint64 clockMs);
    // After the block: the peak (absolute) sample of the channel in it (before the front end),
    // and whether the front end found a signal above the channel's noise. Updates the state.
    void endBlock(float peak, bool signal);
    // The input delivers nothing at all: no signal from now on.
    void markSilent();

    // Whether the gate stopped checking parity for this source.
    void setParityIgnored(bool ignored) { m_health.parityIgnored = ignored; }
    void setOffsetToOther(double frames) { m_health.offsetToOtherFrames = frames; }
    // What the front end applies and measures (LtcFrontEnd::gainDb(), snrDb()).
    void setFrontEnd(float gainDb, float snrDb)
    {
        m_health.gainDb = gainDb;
        m_health.snrDb = snrDb;
    }

    const TimecodeHealth &health() const { return m_health; }
    // The last published frame's time of day in seconds at the sample where it started,
    // continued to `sample` at real speed; NaN while not locked.
    double secondsAt(qint64 sample) const;
    // Changes of lock since the last call.
    QList<TimecodeEvent> takeEvents();

private:
    qint64 msToSamples(int ms) const { return qint64(ms) * m_sampleRate / 1000; }
    void setState(TimecodeHealth::State state);
    void countRefused(int count, qint64 sample);
    int refusedInLastMinute() const;

    TimecodeHealth m_health;
    int m_sampleRate = 48000;
    qint64 m_endSample = 0;

    bool m_everLocked = false;
    qint64 m_lastPublishedSample = 0;
    qint64 m_lastDecodedSample = -1;
    qint64 m_lastSignalSample = -1;
    double m_lastPublishedSeconds = 0.0;
    int m_lastRate = 0;
    // Smoothed offset to the computer clock in milliseconds; NaN until the first frame.
    double m_clockOffsetMs;

    float m_windowPeak = 0.0f;
    float m_previousWindowPeak = 0.0f;
    qint64 m_windowEnd = 0;

    // Refused frames per second of audio over the last minute: second number and count.
    struct Bucket
    {
        qint64 second = -1;
        int count = 0;
    };
    std::array<Bucket, 60> m_refused{};

    QList<TimecodeEvent> m_events;
};
