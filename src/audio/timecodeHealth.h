#pragma once

#include "timecodevalue.h"

#include <QMetaType>
#include <QString>
#include <QVariantMap>

#include <limits>

// The two decoded timecode sources.
enum class TimecodeSource { A, B };

// "A" or "B".
QString timecodeSourceLetter(TimecodeSource source);

// The lowest LTC level, in dBFS (peak), that the decoder still turns into frames: the front end
// (LtcFrontEnd) amplifies a filtered signal down to this level, two codes of a 16-bit input, as
// long as it stands above the channel's own noise.
inline constexpr float LtcDecodeFloorDbfs = -84.0f;
// The level reported for a channel that is silent or not listened to.
inline constexpr float LtcSilenceDbfs = -120.0f;

// What one decoded timecode source (A or B) is worth at the moment: a plain value, copied into
// queued signals.
struct TimecodeHealth
{
    enum class State {
        Off,            // the source is not decoded from an audio channel
        NoSignal,       // nothing above the channel's noise (or the decode floor), nothing decoded
        NotLocked,      // a signal, but no timecode published for half a second
        Locked,         // timecode is being published
        LostDuringTake, // not locked now, but locked earlier in the take being recorded
    };

    TimecodeSource source = TimecodeSource::A;
    State state = State::Off;
    // Frames per second found by the frame-rate finder, 0 while unknown.
    int rate = 0;
    // The drop-frame flag of the frames published.
    bool dropFrame = false;
    // Peak level of the LTC channel over about the last half second (as it arrives, before the
    // front end), and the decode floor.
    float levelDbfs = LtcSilenceDbfs;
    float decodeFloorDbfs = LtcDecodeFloorDbfs;
    // The gain the front end applies to bring the filtered signal to the decoder's level, in dB,
    // and its estimate of the signal-to-noise ratio in LTC's band, in dB (LtcSilenceDbfs while
    // nothing was measured). A line that is getting worse shows as a rising gain or a falling
    // ratio before it fails.
    float gainDb = 0.0f;
    float snrDb = LtcSilenceDbfs;
    // Decoded frames refused as implausible: within the last minute of audio, and in all.
    int refusedLastMinute = 0;
    qint64 refusedTotal = 0;
    // This source minus the other decoded source, in frames of this source; NaN while either is
    // not locked or the rate is unknown.
    double offsetToOtherFrames = std::numeric_limits<double>::quiet_NaN();
    // This source minus the computer's clock (local time of day), in frames of this source;
    // NaN while not locked or the rate is unknown. Includes the input's latency.
    double offsetToClockFrames = std::numeric_limits<double>::quiet_NaN();
    // Whether the source was found not to set the LTC word's polarity-correction bit, so its
    // parity is not checked.
    bool parityIgnored = false;
    // The last frame published.
    TCValue lastTimecode;

    bool isLocked() const { return state == State::Locked; }

    // Registers "TimecodeHealth" and "TimecodeEvent" for queued signals. Safe to call again.
    static void registerMetaType();
};

// A change of lock worth telling post and the log about.
struct TimecodeEvent
{
    enum class Kind {
        Lost,   // the source stopped being locked; `before` is the last frame published
        Locked, // locked (again): `after` is the first frame, `before` the last one published
                // before the loss (invalid at the first lock), and `after` continues it
        Jumped, // a new sequence took over that does not continue `before`
    };

    TimecodeSource source = TimecodeSource::A;
    Kind kind = Kind::Lost;
    TCValue before;
    TCValue after;
};

// Machine-readable name of a state: "off", "no signal", "not locked", "locked", "lost".
QString timecodeStateName(TimecodeHealth::State state);

// The status line's short text for one source: empty for Off, else for example "TC-A: 25 fps",
// "TC-A: 30 fps DF, 3 refused", "TC-A: not locked", "TC-A: no signal", "TC-A: LOST".
QString timecodeHealthStatusText(const TimecodeHealth &health);

// Several lines for the settings dialog's timecode panel: state, rate, level against the decode
// floor, the front end's gain and signal-to-noise estimate, refused frames, offsets.
QString timecodeHealthDetailsText(const TimecodeHealth &health);

// The values of `health` for Python: "source", "state" (timecodeStateName), "rate",
// "dropFrame", "levelDbfs", "decodeFloorDbfs", "gainDb", "snrDb", "refusedLastMinute",
// "refusedTotal",
// "offsetToOtherFrames" and "offsetToClockFrames" (None while unknown), "parityIgnored",
// "timecode" (the last frame as text, empty when none).
QVariantMap timecodeHealthValues(const TimecodeHealth &health);

Q_DECLARE_METATYPE(TimecodeHealth)
Q_DECLARE_METATYPE(TimecodeEvent)
