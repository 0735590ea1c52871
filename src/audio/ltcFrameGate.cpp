#include "ltcFrameGate.h"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <initializer_list>

namespace {

// Where the fields of the 80-bit word start, and how many bits they have.
struct Field
{
    int first;
    int count;
};
constexpr Field FrameUnits{0, 4};
constexpr Field FrameTens{8, 2};
constexpr int DropFrameBit = 10;
constexpr Field SecondUnits{16, 4};
constexpr Field SecondTens{24, 3};
constexpr Field MinuteUnits{32, 4};
constexpr Field MinuteTens{40, 3};
constexpr Field HourUnits{48, 4};
constexpr Field HourTens{56, 2};

constexpr int MaxBase = 30;
constexpr int NominalBases[] = {24, 25, 30};

// How far, in frame periods, a word may sit from a whole number of periods after the previous
// one and still count as that many frames later.
constexpr double PeriodTolerance = 0.3;
// Parity decisions: out of the last this many words that followed on from the lock ...
constexpr int ParityWindow = 32;
// ... this many failing parity alone mean the source does not set the bit.
constexpr int ParityFailuresForUnused = ParityWindow / 4;
// A word spans one frame period: at least this share of the shortest (30 fps) and at most this
// share of the longest (24 fps); and within this share of the period measured so far.
constexpr double MinSpanShare = 0.7;
constexpr double MaxSpanShare = 1.3;
constexpr double SpanTolerance = 0.4;

int bitAt(const std::array<std::uint8_t, 10> &bits, int index)
{
    return (bits[std::size_t(index >> 3)] >> (index & 7)) & 1;
}

int field(const std::array<std::uint8_t, 10> &bits, Field f)
{
    int value = 0;
    for (int i = 0; i < f.count; ++i)
        value |= bitAt(bits, f.first + i) << i;
    return value;
}

// (a - b) modulo `day`, as a value in [-day/2, day/2).
qint64 wrappedDifference(qint64 a, qint64 b, qint64 day)
{
    qint64 d = (a - b) % day;
    if (d < 0)
        d += day;
    if (d >= day / 2)
        d -= day;
    return d;
}

} // namespace

qint64 LtcFrameGate::frameIndex(const TCValue &value, int base)
{
    const qint64 minutes = qint64(value.hours) * 60 + value.minutes;
    if (value.dropFrame) {
        // Frames 0 and 1 are skipped at the start of every minute but each tenth.
        return (minutes * 60 + value.seconds) * 30 + value.frames - 2 * (minutes - minutes / 10);
    }
    return (minutes * 60 + value.seconds) * base + value.frames;
}

qint64 LtcFrameGate::framesPerDay(int base, bool dropFrame)
{
    if (dropFrame)
        return qint64(24) * 60 * 60 * 30 - 2 * (24 * 60 - 24 * 6);
    return qint64(24) * 60 * 60 * base;
}

LtcFrameGate::Decoded LtcFrameGate::decode(const Word &word)
{
    const auto &bits = word.bits;
    const int frameUnits = field(bits, FrameUnits);
    const int secondUnits = field(bits, SecondUnits);
    const int minuteUnits = field(bits, MinuteUnits);
    const int hourUnits = field(bits, HourUnits);
    const int secondTens = field(bits, SecondTens);
    const int minuteTens = field(bits, MinuteTens);
    const bool dropFrame = bitAt(bits, DropFrameBit) != 0;

    Decoded d;
    d.value = TCValue(field(bits, HourTens) * 10 + hourUnits, minuteTens * 10 + minuteUnits,
                      secondTens * 10 + secondUnits, field(bits, FrameTens) * 10 + frameUnits, 0.0f,
                      dropFrame);
    const TCValue &v = d.value;
    d.rangesOk = frameUnits <= 9 && secondUnits <= 9 && minuteUnits <= 9 && hourUnits <= 9
        && secondTens <= 5 && minuteTens <= 5 && v.hours < 24 && v.frames < MaxBase;
    // Drop-frame counting has no frames 0 and 1 at the start of a minute not divisible by ten.
    if (dropFrame && v.seconds == 0 && v.frames < 2 && v.minutes % 10 != 0)
        d.rangesOk = false;

    int ones = 0;
    for (std::uint8_t byte : bits)
        ones += std::popcount(unsigned(byte));
    d.parityOk = ones % 2 == 0;
    return d;
}

bool LtcFrameGate::follows(const Sequence &sequence, const TCValue &value, qint64 start,
                           int maxGap, int *k) const
{
    if (!sequence.valid || value.dropFrame != sequence.last.dropFrame || m_samplesPerFrame <= 0)
        return false;
    const double periods = double(start - sequence.lastStart) / m_samplesPerFrame;
    const long steps = std::lround(periods);
    if (steps < 1 || steps > maxGap || std::abs(periods - double(steps)) > PeriodTolerance)
        return false;

    for (int base : NominalBases) {
        if (!allows(sequence, value, base))
            continue;
        const qint64 day = framesPerDay(base, value.dropFrame);
        if (wrappedDifference(frameIndex(value, base), frameIndex(sequence.last, base), day)
            == steps) {
            *k = int(steps);
            return true;
        }
    }
    return false;
}

bool LtcFrameGate::allows(const Sequence &sequence, const TCValue &value, int base)
{
    // Drop-frame counting exists at 30 only; a learned rate rules out the others; a frame number
    // seen in the sequence or in `value` rules out the rates it does not fit.
    return (!value.dropFrame || base == 30) && (sequence.base == 0 || base == sequence.base)
        && base > sequence.maxFrame && base > value.frames;
}

void LtcFrameGate::extend(Sequence &sequence, const TCValue &value, qint64 start, int k)
{
    // A wrap into the next second right after the previous frame gives the rate away.
    if (k == 1 && value.seconds != sequence.last.seconds)
        sequence.base = value.dropFrame ? 30 : sequence.last.frames + 1;
    sequence.last = value;
    sequence.lastStart = start;
    sequence.maxFrame = std::max(sequence.maxFrame, value.frames);
    ++sequence.length;
}

bool LtcFrameGate::landsWhereExpected(const TCValue &value, qint64 start) const
{
    if (!m_lock.valid || value.dropFrame != m_lock.last.dropFrame || m_samplesPerFrame <= 0)
        return false;
    const double periods = double(start - m_lock.lastStart) / m_samplesPerFrame;
    // The measured period is good to a small fraction of a sample; over long gaps allow for it.
    const double tolerance = 1.0 + periods / 2000.0;
    for (int base : NominalBases) {
        if (!allows(m_lock, value, base))
            continue;
        const qint64 day = framesPerDay(base, value.dropFrame);
        const qint64 expected = frameIndex(m_lock.last, base) + std::llround(periods);
        if (std::abs(double(wrappedDifference(frameIndex(value, base), expected, day)))
            <= tolerance)
            return true;
    }
    return false;
}

void LtcFrameGate::noteParity(bool ok)
{
    m_parityHistory = (m_parityHistory << 1) | (ok ? 0u : 1u);
    m_parityHistoryCount = std::min(m_parityHistoryCount + 1, ParityWindow);
    if (m_parityHistoryCount == ParityWindow
        && std::popcount(m_parityHistory) >= ParityFailuresForUnused)
        m_parityIgnored = true;
}

bool LtcFrameGate::plausibleSpan(const Word &word) const
{
    const double span = double(word.endSample - word.startSample + 1);
    if (m_sampleRate > 0
        && (span < MinSpanShare * m_sampleRate / 30.0 || span > MaxSpanShare * m_sampleRate / 24.0))
        return false;
    return m_samplesPerFrame <= 0 || std::abs(span - m_samplesPerFrame) <= SpanTolerance * m_samplesPerFrame;
}

LtcFrameGate::Result LtcFrameGate::add(const Word &word)
{
    Result result;
    const Decoded d = decode(word);
    result.value = d.value;
    const auto refuse = [&] {
        result.verdict = Verdict::Refused;
        ++result.refused;
        m_refusedTotal += result.refused;
        return result;
    };

    // Timecode played backwards is never published; nor is a word whose bits were stretched
    // over a dropout (the decoder completes it at the first edge after the silence, seconds
    // late).
    if (word.reverse || !d.rangesOk || !plausibleSpan(word))
        return refuse();
    if (m_samplesPerFrame <= 0)
        m_samplesPerFrame = double(word.endSample - word.startSample + 1);

    int k = 0;
    int kc = 0;
    const bool onLock = follows(m_lock, d.value, word.startSample, MaxGapFrames, &k);
    const bool onCandidate =
        !onLock && follows(m_candidate, d.value, word.startSample, MaxGapFrames, &kc);
    // How often words that fit a sequence fail parity alone tells whether the source sets the
    // parity bit at all.
    if (onLock || onCandidate)
        noteParity(d.parityOk);
    if (!d.parityOk && !m_parityIgnored)
        return refuse();

    if (onLock) {
        if (k == 1) // keep following the source's real speed
            m_samplesPerFrame =
                0.8 * m_samplesPerFrame + 0.2 * double(word.startSample - m_lock.lastStart);
        extend(m_lock, d.value, word.startSample, k);
        if (m_candidate.valid) {
            result.refused += m_candidate.length;
            m_refusedTotal += m_candidate.length;
            m_candidate = {};
        }
        result.verdict = Verdict::Published;
        result.adjacent = k == 1;
        return result;
    }

    if (onCandidate && kc == 1) {
        extend(m_candidate, d.value, word.startSample, kc);
        if (m_candidate.length < FramesToLock) {
            result.verdict = Verdict::Held;
            return result;
        }
        result.newLock = true;
        if (m_lock.valid) {
            result.before = m_lock.last;
            result.jumped = !landsWhereExpected(d.value, word.startSample);
        }
        // The new sequence may run at another rate: its own spacing from here on.
        m_samplesPerFrame = double(word.startSample - m_candidate.firstStart) / (FramesToLock - 1);
        m_lock = m_candidate;
        m_candidate = {};
        result.verdict = Verdict::Published;
        return result;
    }

    // Starts a candidate sequence of its own; the one it replaces never locked.
    if (m_candidate.valid) {
        result.refused += m_candidate.length;
        m_refusedTotal += m_candidate.length;
    }
    m_candidate = {};
    m_candidate.valid = true;
    m_candidate.last = d.value;
    m_candidate.lastStart = word.startSample;
    m_candidate.firstStart = word.startSample;
    m_candidate.length = 1;
    m_candidate.maxFrame = d.value.frames;
    result.verdict = Verdict::Held;
    return result;
}

void LtcFrameGate::reset(int sampleRate)
{
    m_sampleRate = sampleRate;
    m_lock = {};
    m_candidate = {};
    m_samplesPerFrame = 0.0;
    m_parityHistory = 0;
    m_parityHistoryCount = 0;
    m_parityIgnored = false;
}
