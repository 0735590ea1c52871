#pragma once

#include <array>
#include <cstddef>
#include <vector>

// Conditions one LTC channel for the decoder, which switches on the signal crossing half its
// recent peak and sees it as 8-bit samples: a quiet line (a few 16-bit codes), hum, noise or a
// tilted square wave would otherwise switch it at the wrong moments or not at all.
//
// Per sample, in this order:
// - a DC blocker (first order, DcBlockHz);
// - a hum filter: two biquads with the poles of a 4th-order Butterworth high-pass at HumPoleHz
//   and their zeros on 50 Hz and 60 Hz, so that mains hum is notched out exactly while the
//   band above 250 Hz is left within 1 dB. A steeper high-pass at 200 Hz would also take down
//   the hum's harmonics, but its droop and phase turn into missed edges once noise comes in (at
//   6 dB SNR it lost about one frame in ten). Hum harmonics (100 Hz -7 dB, 150 Hz -3 dB) pass;
//   the slicer's hysteresis copes with them while they stay well below the LTC;
// - a low-pass (4th-order Butterworth) at 1.7 times the bit rate once the frame rate is
//   known (setFrameRate(), LowPassBitShare), LowPassHz before: it keeps the biphase fundamental
//   and drops the noise above;
// - an automatic gain brings the filtered signal to TargetPeak: the envelope follows a rising
//   peak at once (fast attack) and falls with a time constant of ReleaseMs, so a hot line that
//   comes in never overdrives the decoder and the level of a fading line is followed;
// - a slicer with hysteresis (SlicerHysteresis) turns the result into a clean square wave for the
//   decoder, whose own threshold (half a peak that decays within a few samples) is easily moved
//   by noise and tilt;
// - a squelch: while the signal-to-noise estimate is below SquelchOpenDb (or the filtered
//   signal below the absolute floor FloorDbfs) the decoder gets silence, so a channel of hiss or
//   dither is never amplified into bits. SquelchCloseDb below SquelchOpenDb gives the decision
//   hysteresis. Only during the first estimate window after reset() is the decoder fed
//   regardless: no word fits into it, and the first frame of a signal is not lost.
//
// The slicer is what makes the decoder's result hold: fed the filtered, gain-controlled signal
// itself, the decoder already lost clean 24 and 25 fps LTC behind a 300 Hz high-pass. With the
// slicer, about one frame in 4000 is lost at 6 dB SNR (never a wrong one): over 150 noise
// seeds (25 per rate, about 40000 frames), 10 lost a frame with the low-pass at 1.7 times the
// bit rate, 25 at 2.1, 139 with a hysteresis of 0.3 and 55 with 0.08 instead of 0.16.
//
// The filters are RBJ "Audio EQ Cookbook" biquads, cascaded with the Butterworth section Qs (the
// hum sections with their zeros moved, see humFilter()); they are stable in single precision at
// these corner frequencies and need no library. Each section runs with its numerator scaled to
// 1 + c z^-1 + z^-2 (every section here has b2 = b0), the product of the b0s applied once to the
// measured values instead of to every sample.
//
// What it costs: a cascade of four sections is a chain of four recursions per sample, each
// waiting for its own previous output. The four sections run in the four lanes of one vector
// register instead, each a sample behind the one before (lane j filters sample n - j while lane 0
// takes sample n), so one vector step per sample does all four; the first and last three steps of
// a block hold the lanes that have no sample yet or any more, so a block's output is exactly the
// cascade's, with no added delay. Two channels of the same block (processPair()) run their
// cascades in the two halves of one AVX register where the processor has AVX. The DC blocker
// (while the channel is gathered), the envelope with the slicer (decisions for four samples
// from one table look-up) and the estimate's window sums are vector passes over the block.
//
// The signal-to-noise estimate measures the noise where LTC has next to no energy: its edges rise
// in 25 to 50 microseconds, so the second difference of the input (x[n] - 2 x[n-1] + x[n-2], a
// high-pass rising 12 dB per octave) sees mostly the noise far above the band. Taking that noise
// as white, its share in the band follows from the bandwidths; the signal is the band's power
// less that share. An estimate, not a measurement: coloured noise reads high or low, and a
// square wave with very sharp edges reads a few dB worse than it is. Clean LTC reads about
// 20 dB or more; noise alone reads far below 0 dB.
//
// Not thread-safe: one front end per decoded channel, used on the thread that decodes.
class LtcFrontEnd
{
public:
    static constexpr double HumPoleHz = 80.0;
    // The low-pass corner before the rate is known, and as a share of the bit rate once it is.
    static constexpr double LowPassHz = 4500.0;
    static constexpr double LowPassBitShare = 1.7;
    static constexpr double MinLowPassHz = 3000.0;
    static constexpr double MaxLowPassHz = 6000.0;
    static constexpr double DcBlockHz = 10.0;
    static constexpr float TargetPeak = 0.7f;
    // The slicer switches where the signal (brought to TargetPeak) crosses this share of
    // TargetPeak on the other side of zero.
    static constexpr float SlicerHysteresis = 0.16f;
    static constexpr double ReleaseMs = 15.0;
    // The quietest filtered signal that is amplified (one code of a 16-bit input). LTC of two
    // codes (-84 dBFS, LtcDecodeFloorDbfs) still decodes; one code does not.
    static constexpr float FloorDbfs = -90.0f;
    static constexpr float SquelchOpenDb = 4.0f;
    static constexpr float SquelchCloseDb = 2.0f;
    // Length of one estimate window, and the weight of a new window in the smoothed powers.
    static constexpr double EstimateWindowMs = 20.0;
    static constexpr double EstimateWeight = 0.2;

    LtcFrontEnd();

    // Starts over at `sampleRate`: filters empty, no signal, gain for the floor.
    void reset(int sampleRate);

    // Conditions `frames` samples of channel `channel` of interleaved audio with `channels`
    // samples per frame, writing the decoder's 8-bit samples to `out` (the slicer's square wave
    // at TargetPeak, AudioBlock::ltcSample's scale; the centre 128 while squelched). Returns the
    // largest absolute input sample (before the front end, clipped to 1).
    float process(const float *samples, std::size_t frames, int channels, int channel,
                  unsigned char *out);
    // a.process() on `channelA` and b.process() on `channelB` of the same block, with the same
    // results, in not much more time than one of them. `a` and `b` are distinct front ends;
    // the channels may be the same.
    static void processPair(LtcFrontEnd &a, int channelA, LtcFrontEnd &b, int channelB,
                            const float *samples, std::size_t frames, int channels,
                            unsigned char *outA, unsigned char *outB, float &peakA,
                            float &peakB);

    // The frame rate the decoder found (0: unknown): the low-pass follows the bit rate, so that a
    // 24 fps signal gets no more noise than it needs and a fast 30 fps signal keeps its edges.
    void setFrameRate(double framesPerSecond);

    // Whether the squelch is open: the channel carries a signal above its noise.
    bool hasSignal() const { return m_open; }
    // Gain applied to the filtered signal at the end of the last block, in dB.
    float gainDb() const;
    // Signal-to-noise estimate of the filtered signal in dB (smoothed over about 100 ms);
    // -120 while nothing was measured or nothing stands above the noise.
    float snrDb() const { return m_snrDb; }

    // For tests: the last block after the filters, at the level of the input (before the gain).
    std::vector<float> filteredBlockForTest() const;

private:
    // One section's coefficients from the cookbook: b2 is always b0.
    struct Section
    {
        double b0 = 0, b1 = 0, a1 = 0, a2 = 0;
    };
    static Section highPass(double hz, double q, int sampleRate);
    // A section with the poles of a Butterworth high-pass at `poleHz` and zeros at `zeroHz`.
    static Section humFilter(double poleHz, double q, double zeroHz, int sampleRate);
    static Section lowPass(double hz, double q, int sampleRate);
    // Puts `section` into lane `lane` of the cascade, its state rescaled to the new numerator.
    void setSection(int lane, const Section &section);
    // A block goes through these in turn: takeInput() (which also runs the DC blocker into
    // m_filtered), the cascade in place there (for one channel, or two side by side), the
    // envelope and the slicer into the decoder's samples, the estimate (and the squelch's
    // silence).
    struct Lanes;
    static void filterOne(LtcFrontEnd &f, std::size_t frames);
    // Both cascades in one AVX register where the processor has AVX; false (and nothing done)
    // where not.
    static bool filterTwo(LtcFrontEnd &f, LtcFrontEnd &g, std::size_t frames);
    void slice(std::size_t frames, unsigned char *out);
    // Copies the channel into m_input (after its last two samples) and its DC blocker's output
    // into m_filtered; returns its peak.
    float takeInput(const float *samples, std::size_t frames, int channels, int channel);
    // Window sums, the squelch decisions and the silence they impose, over the block filtered.
    void measure(std::size_t frames, unsigned char *out);
    void endWindow();

    // The cascade in lanes: hum 50 Hz, hum 60 Hz, low-pass, low-pass. Lane j's numerator is
    // 1 + c[j] z^-1 + z^-2 (direct form I); its state (x: its inputs, y: its outputs) is in its
    // own scale, the true signal times 1 / m_laneGain[j].
    struct alignas(16) Cascade
    {
        float c[4] = {};
        float a1[4] = {};
        float a2[4] = {};
        float x1[4] = {};
        float x2[4] = {};
        float y1[4] = {};
        float y2[4] = {};
    };
    Cascade m_cascade;
    std::array<double, 4> m_sectionGain{}; // each section's b0
    std::array<double, 4> m_laneGain{};    // the product of the b0s up to lane j
    float m_gain = 1.0f;                   // m_laneGain[3]: lane 3's output times this is the signal
    std::vector<float> m_input;    // the previous two samples, then the channel's samples of a block
    std::vector<float> m_filtered; // the DC blocker's output, then lane 3's (unscaled)
    std::size_t m_blockFrames = 0; // of the last block
    int m_sampleRate = 0;
    double m_lowPassHz = 0.0;
    float m_release = 0.0f; // envelope factor per sample
    float m_floor = 0.0f;   // FloorDbfs as an amplitude
    float m_envelope = 0.0f;
    float m_dcPole = 0.0f;
    float m_dcOut = 0.0f;
    bool m_high = false; // the slicer's state
    bool m_open = false;

    // Powers in the band and above it: sums over the current window, and smoothed over windows.
    double m_sumBand = 0.0;
    double m_sumHigh = 0.0;
    std::size_t m_windowCount = 0;
    std::size_t m_windowLength = 0;
    double m_bandPower = 0.0;
    double m_highPower = 0.0;
    double m_bandShare = 0.0; // the band's share of the spectrum up to half the sample rate
    bool m_measured = false;
    float m_snrDb = -120.0f;
};
