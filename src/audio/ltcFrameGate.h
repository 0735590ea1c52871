#pragma once

#include "timecodevalue.h"

#include <QtGlobal>

#include <array>
#include <cstdint>

// Decides which decoded LTC frames of one source may be published as timecode.
//
// The decoder hands over every 80-bit word it finds after a sync word, checking nothing: noise
// or a weak signal turns into words such as 30:00:52:18 or frame 40. A word is published only
// when it is plausible:
// - every field is valid binary-coded decimal within its range (hours < 24, minutes and seconds
//   < 60, frames < 30, and frames below the rate once the rate is known), and a drop-frame
//   word never carries a label that drop-frame counting skips (frames 0 and 1 of a minute not
//   divisible by ten);
// - the word's parity holds: the polarity-correction bit makes the number of ones (and so of
//   zeros) in every 80-bit word even;
// - it follows on from the last published word: the frame that many frame periods later, as
//   far as the samples between them say (so a frame lost in noise does not break the lock),
//   across the second, minute and midnight, with the same drop-frame flag;
// - or, where it does not (the first words of a stream, a source switch, a relocated tape), once
//   `FramesToLock` consecutive words follow on from each other: the last of them is published
//   and the new sequence is locked.
//
// A word that does not span about one frame period is refused too: the decoder completes the
// last word before a dropout only at the first edge after it, seconds late.
//
// Words that are not plausible are refused and counted; so are the words of a candidate sequence
// that did not reach a lock. Words held while a sequence locks are neither published nor counted.
//
// A generator that never sets the polarity-correction bit would have about half its words
// refused. When at least a quarter of the last words that follow on from a locked sequence fail
// parity alone, the gate concludes that the source does not use the bit and stops checking it
// for that source (until reset()).
//
// Not thread-safe: one gate per decoder, used on the thread that decodes.
class LtcFrameGate
{
public:
    // Consecutive words that must follow on from each other before a new sequence is published.
    static constexpr int FramesToLock = 3;
    // Words that may go missing (undecoded or refused) between two published words of a locked
    // sequence; a longer gap needs a new lock.
    static constexpr int MaxGapFrames = 12;

    // One decoded word: the 80 bits as the decoder stores them (bit i in byte i / 8, bit i % 8),
    // and the sample positions of its first and last sample in the decoder's stream.
    struct Word
    {
        std::array<std::uint8_t, 10> bits{};
        qint64 startSample = 0;
        qint64 endSample = 0;
        bool reverse = false;
    };

    enum class Verdict {
        Published, // the word is timecode
        Held,      // plausible, waiting for the words that confirm a new sequence
        Refused,   // not plausible (counted)
    };

    struct Result
    {
        Verdict verdict = Verdict::Refused;
        // The word's time (rate 0: LTC carries none); valid when the word decoded at all.
        TCValue value;
        // Words refused by this call: this one, and the words of a candidate sequence it ended.
        int refused = 0;
        // Published as the first word of a new lock; `before` is then the last word published
        // before it (invalid at the very first lock) and `jumped` says whether the new sequence
        // is not where the old one would have been by now.
        bool newLock = false;
        bool jumped = false;
        TCValue before;
        // Published right after the previously published word (no frame missing in between).
        bool adjacent = false;
    };

    Result add(const Word &word);

    // Forgets everything: the next words need a new lock. For a new channel or input; with the
    // input's sample rate, words that cannot span one frame at any rate are refused.
    void reset(int sampleRate = 0);

    // Frames per second of the locked sequence as far as its wraps have shown it (24, 25 or 30),
    // 0 while unknown.
    int lockedBase() const { return m_lock.base; }
    // Frames per second of the locked sequence as its spacing measures it (the source's real
    // speed), 0 before the first lock.
    double measuredFrameRate() const
    {
        return m_lock.valid && m_samplesPerFrame > 0 && m_sampleRate > 0
            ? m_sampleRate / m_samplesPerFrame
            : 0.0;
    }
    // Whether the source was found not to set the polarity-correction bit.
    bool parityIgnored() const { return m_parityIgnored; }
    qint64 refusedTotal() const { return m_refusedTotal; }

    // Frames since midnight of `value` counted at `base` frames per second (drop-frame counting
    // at 30 when the value is drop-frame), and the number of such frames in a day.
    static qint64 frameIndex(const TCValue &value, int base);
    static qint64 framesPerDay(int base, bool dropFrame);

private:
    struct Decoded
    {
        TCValue value;
        bool rangesOk = false;
        bool parityOk = false;
    };
    // A run of words that follow on from each other.
    struct Sequence
    {
        bool valid = false;
        TCValue last;
        qint64 lastStart = 0;
        qint64 firstStart = 0;
        int length = 0;   // words in the run
        int base = 0;     // learned frames per second, 0 while unknown
        int maxFrame = 0; // highest frame number seen in the run
    };

    static Decoded decode(const Word &word);
    bool plausibleSpan(const Word &word) const;
    // Whether `value` starting at `start` is, `k` frame periods after `sequence.last`, the frame
    // that follows it at a rate the sequence allows; `k` must lie in 1...maxGap.
    bool follows(const Sequence &sequence, const TCValue &value, qint64 start, int maxGap,
                 int *k) const;
    // Whether `value` may continue `sequence` at `base` frames per second.
    static bool allows(const Sequence &sequence, const TCValue &value, int base);
    static void extend(Sequence &sequence, const TCValue &value, qint64 start, int k);
    bool landsWhereExpected(const TCValue &value, qint64 start) const;
    void noteParity(bool ok);

    Sequence m_lock;      // the published sequence
    Sequence m_candidate; // a sequence that may become the published one
    int m_sampleRate = 0;
    double m_samplesPerFrame = 0.0;
    qint64 m_refusedTotal = 0;

    // Parity results of the last words that followed on from the lock, one bit each.
    std::uint32_t m_parityHistory = 0;
    int m_parityHistoryCount = 0;
    bool m_parityIgnored = false;
};
