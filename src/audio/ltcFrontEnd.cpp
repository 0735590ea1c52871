#include "ltcFrontEnd.h"

#include "audioBlock.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <xmmintrin.h>

namespace {

// Qs of the two sections of a 4th-order Butterworth filter: 1 / (2 cos(pi/8)), 1 / (2 cos(3pi/8)).
constexpr double ButterworthQ1 = 0.54119610014619698;
constexpr double ButterworthQ2 = 1.3065629648763766;

// The slicer's thresholds, on the signal brought to TargetPeak, and the decoder's samples for its
// two states and for silence.
constexpr float Hysteresis = LtcFrontEnd::SlicerHysteresis * LtcFrontEnd::TargetPeak;
const unsigned char HighSample = AudioBlock::ltcSample(LtcFrontEnd::TargetPeak);
const unsigned char LowSample = AudioBlock::ltcSample(-LtcFrontEnd::TargetPeak);
constexpr unsigned char Silence = 128;

float dbToAmplitude(float db)
{
    return std::pow(10.0f, db / 20.0f);
}

// Filters decaying towards silence would reach denormal numbers, which cost the processor a
// hundred times more per operation: flushed to zero while a block is processed.
class FlushDenormals
{
public:
    FlushDenormals()
        : m_saved(_mm_getcsr())
    {
        _mm_setcsr(m_saved | 0x8040); // flush to zero, denormals are zero
    }
    ~FlushDenormals() { _mm_setcsr(m_saved); }
    FlushDenormals(const FlushDenormals &) = delete;
    FlushDenormals &operator=(const FlushDenormals &) = delete;

private:
    unsigned m_saved;
};

} // namespace

LtcFrontEnd::LtcFrontEnd()
{
    reset(48000);
}

LtcFrontEnd::Biquad LtcFrontEnd::highPass(double hz, double q, int sampleRate)
{
    const double w0 = 2.0 * std::numbers::pi * hz / sampleRate;
    const double alpha = std::sin(w0) / (2.0 * q);
    const double c = std::cos(w0);
    const double a0 = 1.0 + alpha;
    Biquad f;
    f.b0 = float((1.0 + c) / 2.0 / a0);
    f.b1 = float(-(1.0 + c) / a0);
    f.b2 = f.b0;
    f.a1 = float(-2.0 * c / a0);
    f.a2 = float((1.0 - alpha) / a0);
    return f;
}

LtcFrontEnd::Biquad LtcFrontEnd::humFilter(double poleHz, double q, double zeroHz, int sampleRate)
{
    // The cookbook high-pass's poles; its double zero at DC moved onto the unit circle at
    // `zeroHz` (numerator 1 - 2 cos(w) z^-1 + z^-2), scaled to the same gain at half the sample
    // rate.
    Biquad f = highPass(poleHz, q, sampleRate);
    const double cz = std::cos(2.0 * std::numbers::pi * zeroHz / sampleRate);
    const double gain = double(f.b0) * 4.0 / (2.0 + 2.0 * cz);
    f.b0 = float(gain);
    f.b1 = float(-2.0 * cz * gain);
    f.b2 = float(gain);
    return f;
}

LtcFrontEnd::Biquad LtcFrontEnd::lowPass(double hz, double q, int sampleRate)
{
    const double w0 = 2.0 * std::numbers::pi * hz / sampleRate;
    const double alpha = std::sin(w0) / (2.0 * q);
    const double c = std::cos(w0);
    const double a0 = 1.0 + alpha;
    Biquad f;
    f.b0 = float((1.0 - c) / 2.0 / a0);
    f.b1 = float((1.0 - c) / a0);
    f.b2 = f.b0;
    f.a1 = float(-2.0 * c / a0);
    f.a2 = float((1.0 - alpha) / a0);
    return f;
}

void LtcFrontEnd::reset(int sampleRate)
{
    m_sampleRate = std::max(sampleRate, 8000);
    // Below about 14 kHz of sample rate the low-pass corner would pass half the rate.
    const double lowPassHz = std::min(LowPassHz, 0.4 * m_sampleRate);
    m_filters = {humFilter(HumPoleHz, ButterworthQ1, 50.0, m_sampleRate),
                 humFilter(HumPoleHz, ButterworthQ2, 60.0, m_sampleRate),
                 lowPass(lowPassHz, ButterworthQ1, m_sampleRate),
                 lowPass(lowPassHz, ButterworthQ2, m_sampleRate)};
    m_release = float(std::exp(-1000.0 / (ReleaseMs * m_sampleRate)));
    m_floor = dbToAmplitude(FloorDbfs);
    m_envelope = 0.0f;
    m_dcPole = float(std::exp(-2.0 * std::numbers::pi * DcBlockHz / m_sampleRate));
    m_dcOut = 0.0f;
    m_high = false;
    m_open = false;
    m_lowPassHz = lowPassHz;
    m_bandShare = (lowPassHz - HumPoleHz) / (m_sampleRate / 2.0);
    m_previous = {0.0f, 0.0f};
    m_sumBand = 0.0;
    m_sumHigh = 0.0;
    m_windowCount = 0;
    m_windowLength = std::max<std::size_t>(1, std::size_t(EstimateWindowMs * m_sampleRate / 1000.0));
    m_bandPower = 0.0;
    m_highPower = 0.0;
    m_measured = false;
    m_snrDb = -120.0f;
}

void LtcFrontEnd::setFrameRate(double framesPerSecond)
{
    double hz = LowPassHz;
    if (framesPerSecond > 0.0)
        hz = std::clamp(LowPassBitShare * 80.0 * framesPerSecond, MinLowPassHz, MaxLowPassHz);
    hz = std::min(hz, 0.4 * m_sampleRate);
    if (std::abs(hz - m_lowPassHz) < 0.05 * m_lowPassHz)
        return;
    m_lowPassHz = hz;
    // New coefficients, the filters' states kept: the change is small and the filters stay
    // stable.
    for (std::size_t i = 2; i < 4; ++i) {
        Biquad f = lowPass(hz, i == 2 ? ButterworthQ1 : ButterworthQ2, m_sampleRate);
        f.keepState(m_filters[i]);
        m_filters[i] = f;
    }
    m_bandShare = (hz - HumPoleHz) / (m_sampleRate / 2.0);
}

float LtcFrontEnd::gainDb() const
{
    return 20.0f * std::log10(TargetPeak / std::max(m_envelope, m_floor));
}

void LtcFrontEnd::endWindow()
{
    const double n = double(m_windowCount);
    const double band = m_sumBand / n;
    const double high = m_sumHigh / n;
    if (!m_measured) {
        m_bandPower = band;
        m_highPower = high;
        m_measured = true;
    } else {
        m_bandPower += EstimateWeight * (band - m_bandPower);
        m_highPower += EstimateWeight * (high - m_highPower);
    }
    m_sumBand = 0.0;
    m_sumHigh = 0.0;
    m_windowCount = 0;

    // The second difference passes white noise of power P as 6 P, almost all of it far above
    // LTC's band; the share of that noise inside the band is the band's share of the spectrum.
    const double noise = m_highPower / 6.0 * m_bandShare;
    const double signal = m_bandPower - noise;
    double snr = -120.0;
    if (signal > 0.0)
        snr = noise > 0.0 ? std::clamp(10.0 * std::log10(signal / noise), -120.0, 120.0) : 120.0;
    m_snrDb = float(snr);
    const float threshold = m_open ? SquelchCloseDb : SquelchOpenDb;
    // A two-level signal of peak A has the power A^2; filtered, about that.
    m_open = m_snrDb >= threshold && std::sqrt(std::max(signal, 0.0)) >= m_floor;
}

float LtcFrontEnd::process(const float *samples, std::size_t frames, int channels, int channel,
                           unsigned char *out)
{
    const FlushDenormals flush;
    if (m_input.size() < frames)
        m_input.resize(frames);
    float *input = m_input.data();

    // First what needs no recursion, in a loop the compiler can vectorise: the channel's samples
    // (NaN as silence, clipped to full scale), their peak.
    const std::size_t stride = std::size_t(channels);
    const float *s = samples + channel;
    float peak = 0.0f;
    for (std::size_t k = 0; k < frames; ++k) {
        float x = s[k * stride];
        x = x == x ? std::clamp(x, -1.0f, 1.0f) : 0.0f;
        peak = std::max(peak, std::abs(x));
        input[k] = x;
    }

    Biquad h1 = m_filters[0];
    Biquad h2 = m_filters[1];
    Biquad l1 = m_filters[2];
    Biquad l2 = m_filters[3];
    float envelope = m_envelope;
    bool high = m_high;
    float dcOut = m_dcOut;
    float x1 = m_previous[0];
    float x2 = m_previous[1];
    // Window sums in single precision: a window holds about a thousand samples.
    float sumBand = float(m_sumBand);
    float sumHigh = float(m_sumHigh);
    std::size_t count = m_windowCount;
    // The slicer's thresholds on the filtered signal itself: Hysteresis on the signal brought to
    // TargetPeak is this share of the envelope (no division per sample).
    constexpr float share = Hysteresis / TargetPeak;
    const float floor = m_floor;
    std::size_t k = 0;
    while (k < frames) {
        // Up to the end of the block or of the estimate window, whichever comes first.
        const std::size_t end = std::min(frames, k + (m_windowLength - count));
        // Until the first estimate the decoder is fed: a word takes longer than the first
        // window, so nothing decodes from noise alone, and the first frame of a signal is not
        // lost.
        const bool feed = m_open || !m_measured;
        const std::size_t begin = k;
        for (; k < end; ++k) {
            const float x = input[k];
            // DC blocker: y = x - x[n-1] + R y[n-1].
            const float dc = x - x1 + m_dcPole * dcOut;
            dcOut = dc;
            const float y = l2.step(l1.step(h2.step(h1.step(dc))));
            envelope = std::max(std::abs(y), envelope * m_release);
            const float d = x - 2.0f * x1 + x2;
            x2 = x1;
            x1 = x;
            sumBand += y * y;
            sumHigh += d * d;
            const float threshold = share * std::max(envelope, floor);
            high = high ? y >= -threshold : y > threshold;
            out[k] = feed ? (high ? HighSample : LowSample) : Silence;
        }
        count += end - begin;
        if (count == m_windowLength) {
            m_sumBand = sumBand;
            m_sumHigh = sumHigh;
            m_windowCount = count;
            endWindow();
            sumBand = 0.0f;
            sumHigh = 0.0f;
            count = 0;
        }
    }
    m_filters = {h1, h2, l1, l2};
    m_envelope = envelope;
    m_high = high;
    m_dcOut = dcOut;
    m_previous = {x1, x2};
    m_sumBand = sumBand;
    m_sumHigh = sumHigh;
    m_windowCount = count;
    return peak;
}
