#include "ltcFrontEnd.h"

#include "audioBlock.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

#include <emmintrin.h>
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace {

// Qs of the two sections of a 4th-order Butterworth filter: 1 / (2 cos(pi/8)), 1 / (2 cos(3pi/8)).
constexpr double ButterworthQ1 = 0.54119610014619698;
constexpr double ButterworthQ2 = 1.3065629648763766;

// The slicer's thresholds, on the signal brought to TargetPeak, and the decoder's samples for its
// two states and for silence.
constexpr float Hysteresis = LtcFrontEnd::SlicerHysteresis * LtcFrontEnd::TargetPeak;
// The same as a share of the envelope, for the signal before the gain (no division per sample).
constexpr float HysteresisShare = Hysteresis / LtcFrontEnd::TargetPeak;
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

LtcFrontEnd::Section LtcFrontEnd::highPass(double hz, double q, int sampleRate)
{
    const double w0 = 2.0 * std::numbers::pi * hz / sampleRate;
    const double alpha = std::sin(w0) / (2.0 * q);
    const double c = std::cos(w0);
    const double a0 = 1.0 + alpha;
    Section f;
    f.b0 = (1.0 + c) / 2.0 / a0;
    f.b1 = -(1.0 + c) / a0;
    f.a1 = -2.0 * c / a0;
    f.a2 = (1.0 - alpha) / a0;
    return f;
}

LtcFrontEnd::Section LtcFrontEnd::humFilter(double poleHz, double q, double zeroHz, int sampleRate)
{
    // The cookbook high-pass's poles; its double zero at DC moved onto the unit circle at
    // `zeroHz` (numerator 1 - 2 cos(w) z^-1 + z^-2), scaled to the same gain at half the sample
    // rate.
    Section f = highPass(poleHz, q, sampleRate);
    const double cz = std::cos(2.0 * std::numbers::pi * zeroHz / sampleRate);
    const double gain = f.b0 * 4.0 / (2.0 + 2.0 * cz);
    f.b0 = gain;
    f.b1 = -2.0 * cz * gain;
    return f;
}

LtcFrontEnd::Section LtcFrontEnd::lowPass(double hz, double q, int sampleRate)
{
    const double w0 = 2.0 * std::numbers::pi * hz / sampleRate;
    const double alpha = std::sin(w0) / (2.0 * q);
    const double c = std::cos(w0);
    const double a0 = 1.0 + alpha;
    Section f;
    f.b0 = (1.0 - c) / 2.0 / a0;
    f.b1 = (1.0 - c) / a0;
    f.a1 = -2.0 * c / a0;
    f.a2 = (1.0 - alpha) / a0;
    return f;
}

void LtcFrontEnd::setSection(int lane, const Section &section)
{
    const auto j = std::size_t(lane);
    const double before = m_laneGain[j];
    m_sectionGain[j] = section.b0;
    for (std::size_t i = j; i < 4; ++i)
        m_laneGain[i] = (i > 0 ? m_laneGain[i - 1] : 1.0) * m_sectionGain[i];
    Cascade &c = m_cascade;
    c.c[j] = float(section.b1 / section.b0);
    c.a1[j] = float(section.a1);
    c.a2[j] = float(section.a2);
    // The state brought to the new scale: what lane j put out (and the lanes after it were given
    // and put out) stays the same signal, only the numbers carrying it change.
    if (before != 0.0) {
        const float factor = float(before / m_laneGain[j]);
        c.y1[j] *= factor;
        c.y2[j] *= factor;
        for (std::size_t i = j + 1; i < 4; ++i) {
            c.x1[i] *= factor;
            c.x2[i] *= factor;
            c.y1[i] *= factor;
            c.y2[i] *= factor;
        }
    }
    m_gain = float(m_laneGain[3]);
}

void LtcFrontEnd::reset(int sampleRate)
{
    m_sampleRate = std::max(sampleRate, 8000);
    // Below about 14 kHz of sample rate the low-pass corner would pass half the rate.
    const double lowPassHz = std::min(LowPassHz, 0.4 * m_sampleRate);
    m_cascade = Cascade();
    m_sectionGain = {1.0, 1.0, 1.0, 1.0};
    m_laneGain = {};
    setSection(0, humFilter(HumPoleHz, ButterworthQ1, 50.0, m_sampleRate));
    setSection(1, humFilter(HumPoleHz, ButterworthQ2, 60.0, m_sampleRate));
    setSection(2, lowPass(lowPassHz, ButterworthQ1, m_sampleRate));
    setSection(3, lowPass(lowPassHz, ButterworthQ2, m_sampleRate));
    m_release = float(std::exp(-1000.0 / (ReleaseMs * m_sampleRate)));
    m_floor = dbToAmplitude(FloorDbfs);
    m_envelope = 0.0f;
    m_dcPole = float(std::exp(-2.0 * std::numbers::pi * DcBlockHz / m_sampleRate));
    m_dcOut = 0.0f;
    m_high = false;
    m_open = false;
    m_lowPassHz = lowPassHz;
    m_bandShare = (lowPassHz - HumPoleHz) / (m_sampleRate / 2.0);
    m_input.assign(2, 0.0f);
    m_blockFrames = 0;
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
    // stable. The envelope is kept as the true level.
    setSection(2, lowPass(hz, ButterworthQ1, m_sampleRate));
    setSection(3, lowPass(hz, ButterworthQ2, m_sampleRate));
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

std::vector<float> LtcFrontEnd::filteredBlockForTest() const
{
    std::vector<float> block(m_filtered.begin(), m_filtered.begin() + std::ptrdiff_t(m_blockFrames));
    for (float &y : block)
        y *= m_gain;
    return block;
}

namespace {

// v with its lanes moved up by one (two), zeros coming in at lane 0.
inline __m128 shiftUp1(__m128 v)
{
    return _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(v), 4));
}
inline __m128 shiftUp2(__m128 v)
{
    return _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(v), 8));
}
inline __m128 broadcast3(__m128 v)
{
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3));
}

} // namespace

float LtcFrontEnd::takeInput(const float *samples, std::size_t frames, int channels, int channel)
{
    // The last two samples of the previous block stay in front (for the DC blocker and the
    // second difference).
    const float last[2] = {m_input[m_input.size() - 2], m_input[m_input.size() - 1]};
    if (m_input.size() != frames + 2)
        m_input.resize(frames + 2);
    m_input[0] = last[0];
    m_input[1] = last[1];
    if (m_filtered.size() < frames)
        m_filtered.resize(frames);
    m_blockFrames = frames;
    float *input = m_input.data() + 2;
    // NaN as silence, clipped to full scale; four samples at a time. In the same pass, the DC
    // blocker y[n] = d[n] + R y[n-1] with d[n] = x[n] - x[n-1] into m_filtered: each lane adds
    // the lanes before it with powers of R (in two steps), then R^(i+1) times the output before
    // the four.
    float *dc = m_filtered.data();
    const std::size_t stride = std::size_t(channels);
    const float *s = samples + channel;
    const __m128 low = _mm_set1_ps(-1.0f);
    const __m128 high = _mm_set1_ps(1.0f);
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const float r = m_dcPole;
    const __m128 r1 = _mm_set1_ps(r);
    const __m128 r2 = _mm_set1_ps(r * r);
    const __m128 powers = _mm_setr_ps(r, r * r, r * r * r, r * r * r * r);
    __m128 peaks = _mm_setzero_ps();
    __m128 before = _mm_set1_ps(last[1]);
    __m128 previous = _mm_set1_ps(m_dcOut);
    std::size_t k = 0;
    for (; k + 4 <= frames; k += 4, s += 4 * stride) {
        __m128 x = _mm_setr_ps(s[0], s[stride], s[2 * stride], s[3 * stride]);
        // The NaN mask first: maxps returns its second operand for NaN.
        x = _mm_and_ps(x, _mm_cmpord_ps(x, x));
        x = _mm_min_ps(_mm_max_ps(x, low), high);
        peaks = _mm_max_ps(peaks, _mm_and_ps(x, magnitude));
        _mm_storeu_ps(input + k, x);
        const __m128 earlier = _mm_move_ss(_mm_shuffle_ps(x, x, _MM_SHUFFLE(2, 1, 0, 0)), before);
        __m128 v = _mm_sub_ps(x, earlier);
        v = _mm_add_ps(v, _mm_mul_ps(r1, shiftUp1(v)));
        v = _mm_add_ps(v, _mm_mul_ps(r2, shiftUp2(v)));
        v = _mm_add_ps(v, _mm_mul_ps(powers, previous));
        _mm_storeu_ps(dc + k, v);
        previous = broadcast3(v);
        before = broadcast3(x);
    }
    float lanes[4];
    _mm_storeu_ps(lanes, peaks);
    float peak = std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
    float y = _mm_cvtss_f32(previous);
    for (; k < frames; ++k, s += stride) {
        float x = *s;
        x = x == x ? std::clamp(x, -1.0f, 1.0f) : 0.0f;
        peak = std::max(peak, std::abs(x));
        input[k] = x;
        y = (x - input[std::ptrdiff_t(k) - 1]) + r * y;
        dc[k] = y;
    }
    m_dcOut = y;
    return peak;
}

namespace {

inline __m128 select(__m128 mask, __m128 a, __m128 b)
{
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

} // namespace

// One channel's cascade while a block is filtered: everything in registers (a copy held in a
// local variable, whose address the compiler sees never escape). It reads the DC blocker's
// output from m_filtered and writes its own there, three samples behind.
struct LtcFrontEnd::Lanes
{
    __m128 c, a1, a2, x1, x2, y1, y2;
    float *samples;

    explicit Lanes(LtcFrontEnd &f)
    {
        const Cascade &k = f.m_cascade;
        c = _mm_load_ps(k.c);
        a1 = _mm_load_ps(k.a1);
        a2 = _mm_load_ps(k.a2);
        x1 = _mm_load_ps(k.x1);
        x2 = _mm_load_ps(k.x2);
        y1 = _mm_load_ps(k.y1);
        y2 = _mm_load_ps(k.y2);
        samples = f.m_filtered.data();
    }

    void save(LtcFrontEnd &f) const
    {
        Cascade &k = f.m_cascade;
        _mm_store_ps(k.x1, x1);
        _mm_store_ps(k.x2, x2);
        _mm_store_ps(k.y1, y1);
        _mm_store_ps(k.y2, y2);
    }

    // Lane 0 takes sample s, lane j what lane j - 1 put out in the step before. Of the
    // recursion only the last subtraction waits for the lane's previous output.
    __m128 inputs(std::size_t s) const
    {
        return _mm_move_ss(_mm_shuffle_ps(y1, y1, _MM_SHUFFLE(2, 1, 0, 0)), _mm_load_ss(samples + s));
    }
    __m128 outputs(__m128 x) const
    {
        const __m128 rest = _mm_sub_ps(_mm_add_ps(x2, _mm_mul_ps(c, x1)), _mm_mul_ps(a2, y2));
        return _mm_sub_ps(_mm_add_ps(x, rest), _mm_mul_ps(a1, y1));
    }
    // Lane 3's output, for sample k.
    void put(std::size_t k, __m128 y)
    {
        _mm_store_ss(samples + k, _mm_shuffle_ps(y, y, _MM_SHUFFLE(3, 3, 3, 3)));
    }

    // Sample s into lane 0, all lanes moving on: lane 3 puts out sample s - 3.
    void step(std::size_t s)
    {
        const __m128 x = inputs(s);
        const __m128 y = outputs(x);
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        put(s - 3, y);
    }

    // Step s of a block of `frames` samples with only the lanes j that have a sample s - j in
    // the block moving on: the first three steps fill the pipeline, the last three empty it.
    void partialStep(std::size_t s, std::size_t frames)
    {
        const auto active = [&](std::size_t j) { return s >= j && s - j < frames; };
        const __m128 mask = _mm_castsi128_ps(_mm_setr_epi32(-int(active(0)), -int(active(1)),
                                                            -int(active(2)), -int(active(3))));
        const __m128 x = s < frames ? inputs(s) : inputs(frames - 1);
        const __m128 y = outputs(x);
        x2 = select(mask, x1, x2);
        x1 = select(mask, x, x1);
        y2 = select(mask, y1, y2);
        y1 = select(mask, y, y1);
        if (active(3))
            put(s - 3, y);
    }
};

void LtcFrontEnd::filterOne(LtcFrontEnd &f, std::size_t frames)
{
    Lanes a(f);
    std::size_t s = 0;
    for (; s < std::min<std::size_t>(3, frames); ++s)
        a.partialStep(s, frames);
    for (; s < frames; ++s)
        a.step(s);
    for (; s < frames + 3; ++s)
        a.partialStep(s, frames);
    a.save(f);
}

#if defined(__x86_64__) && defined(__GNUC__)
namespace {

bool haveAvx()
{
    static const bool have = __builtin_cpu_supports("avx");
    return have;
}

} // namespace

// The two cascades in the two halves of one AVX register: channel f in lanes 0-3, g in 4-7.
// The shuffles work within each half, so each half steps exactly as Lanes does, with the same
// arithmetic in the same order (no fused multiply-add), and the same results. Compiled for AVX
// (lambdas included), called only where the processor has it.
#pragma GCC push_options
#pragma GCC target("avx")
// The vector values stay inside this function: the note on the calling convention does not apply.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
bool LtcFrontEnd::filterTwo(LtcFrontEnd &f, LtcFrontEnd &g, std::size_t frames)
{
    if (!haveAvx())
        return false;
    const auto join = [](const float *low, const float *high) {
        return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_load_ps(low)), _mm_load_ps(high), 1);
    };
    Cascade &p = f.m_cascade;
    Cascade &q = g.m_cascade;
    const __m256 c = join(p.c, q.c);
    const __m256 a1 = join(p.a1, q.a1);
    const __m256 a2 = join(p.a2, q.a2);
    __m256 x1 = join(p.x1, q.x1);
    __m256 x2 = join(p.x2, q.x2);
    __m256 y1 = join(p.y1, q.y1);
    __m256 y2 = join(p.y2, q.y2);
    float *const a = f.m_filtered.data();
    float *const b = g.m_filtered.data();

    const auto inputs = [&](std::size_t s) {
        const __m256 in = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_load_ss(a + s)),
                                               _mm_load_ss(b + s), 1);
        return _mm256_blend_ps(_mm256_shuffle_ps(y1, y1, _MM_SHUFFLE(2, 1, 0, 0)), in, 0x11);
    };
    const auto outputs = [&](__m256 x) {
        const __m256 rest = _mm256_sub_ps(_mm256_add_ps(x2, _mm256_mul_ps(c, x1)),
                                          _mm256_mul_ps(a2, y2));
        return _mm256_sub_ps(_mm256_add_ps(x, rest), _mm256_mul_ps(a1, y1));
    };
    const auto put = [&](std::size_t k, __m256 y) {
        const __m256 last = _mm256_shuffle_ps(y, y, _MM_SHUFFLE(3, 3, 3, 3));
        _mm_store_ss(a + k, _mm256_castps256_ps128(last));
        _mm_store_ss(b + k, _mm256_extractf128_ps(last, 1));
    };
    const auto partialStep = [&](std::size_t s) {
        const auto active = [&](std::size_t j) { return s >= j && s - j < frames ? -1 : 0; };
        const __m256 mask = _mm256_castsi256_ps(_mm256_setr_epi32(
            active(0), active(1), active(2), active(3), active(0), active(1), active(2), active(3)));
        const __m256 x = inputs(s < frames ? s : frames - 1);
        const __m256 y = outputs(x);
        x2 = _mm256_blendv_ps(x2, x1, mask);
        x1 = _mm256_blendv_ps(x1, x, mask);
        y2 = _mm256_blendv_ps(y2, y1, mask);
        y1 = _mm256_blendv_ps(y1, y, mask);
        if (active(3))
            put(s - 3, y);
    };

    std::size_t s = 0;
    for (; s < std::min<std::size_t>(3, frames); ++s)
        partialStep(s);
    for (; s < frames; ++s) {
        const __m256 x = inputs(s);
        const __m256 y = outputs(x);
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        put(s - 3, y);
    }
    for (; s < frames + 3; ++s)
        partialStep(s);

    const auto split = [](__m256 v, float *low, float *high) {
        _mm_store_ps(low, _mm256_castps256_ps128(v));
        _mm_store_ps(high, _mm256_extractf128_ps(v, 1));
    };
    split(x1, p.x1, q.x1);
    split(x2, p.x2, q.x2);
    split(y1, p.y1, q.y1);
    split(y2, p.y2, q.y2);
    return true;
}
#pragma GCC diagnostic pop
#pragma GCC pop_options
#else
bool LtcFrontEnd::filterTwo(LtcFrontEnd &, LtcFrontEnd &, std::size_t)
{
    return false;
}
#endif

namespace {

// Sum of squares of `count` floats, in four lanes.
float sumOfSquares(const float *v, std::size_t count)
{
    __m128 sum = _mm_setzero_ps();
    std::size_t k = 0;
    for (; k + 4 <= count; k += 4) {
        const __m128 x = _mm_loadu_ps(v + k);
        sum = _mm_add_ps(sum, _mm_mul_ps(x, x));
    }
    float lanes[4];
    _mm_storeu_ps(lanes, sum);
    float total = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
    for (; k < count; ++k)
        total += v[k] * v[k];
    return total;
}

// Sum of squares of the second difference x[k] - 2 x[k-1] + x[k-2] for k in [0, count); x[-2]
// and x[-1] must be readable.
float sumOfSecondDifferences(const float *x, std::size_t count)
{
    const __m128 two = _mm_set1_ps(2.0f);
    __m128 sum = _mm_setzero_ps();
    std::size_t k = 0;
    for (; k + 4 <= count; k += 4) {
        const __m128 d = _mm_add_ps(_mm_sub_ps(_mm_loadu_ps(x + k),
                                               _mm_mul_ps(two, _mm_loadu_ps(x + k - 1))),
                                    _mm_loadu_ps(x + k - 2));
        sum = _mm_add_ps(sum, _mm_mul_ps(d, d));
    }
    float lanes[4];
    _mm_storeu_ps(lanes, sum);
    float total = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
    for (; k < count; ++k) {
        const float d = x[k] - 2.0f * x[std::ptrdiff_t(k) - 1] + x[std::ptrdiff_t(k) - 2];
        total += d * d;
    }
    return total;
}

} // namespace

namespace {

// The slicer for four samples at once: for each state before them (0 low, 1 high) and each
// pattern of samples above the upper threshold (bits 0-3) and below the lower one (bits 4-7),
// the decoder's four samples (little-endian), the last of which is the state after them.
struct SlicerTable
{
    std::array<std::uint32_t, 512> samples{};

    SlicerTable()
    {
        for (unsigned entry = 0; entry < 512; ++entry) {
            unsigned high = entry >> 8;
            std::uint32_t four = 0;
            for (unsigned i = 0; i < 4; ++i) {
                const bool up = entry & (1u << i);
                const bool down = entry & (16u << i);
                high = up ? 1u : down ? 0u : high;
                four |= std::uint32_t(high ? HighSample : LowSample) << (8 * i);
            }
            samples[entry] = four;
        }
    }
};

const SlicerTable &slicerTable()
{
    static const SlicerTable table;
    return table;
}

} // namespace

void LtcFrontEnd::slice(std::size_t frames, unsigned char *out)
{
    // The envelope e[n] = max(|y[n]|, R e[n-1]) four samples at a time (like the DC blocker, with
    // max for the sum), the thresholds from it, and the slicer's decisions from a table.
    const float *y = m_filtered.data();
    const float r = m_release;
    const __m128 r1 = _mm_set1_ps(r);
    const __m128 r2 = _mm_set1_ps(r * r);
    const __m128 powers = _mm_setr_ps(r, r * r, r * r * r, r * r * r * r);
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 sign = _mm_castsi128_ps(_mm_set1_epi32(int(0x80000000u)));
    const __m128 share = _mm_set1_ps(HysteresisShare);
    // In the scale of lane 3's output: the true level / m_gain.
    const float floor = m_floor / m_gain;
    const __m128 floors = _mm_set1_ps(floor);
    const std::uint32_t *table = slicerTable().samples.data();
    __m128 previous = _mm_set1_ps(m_envelope / m_gain);
    unsigned high = m_high ? 1u : 0u;
    std::size_t k = 0;
    for (; k + 4 <= frames; k += 4) {
        const __m128 v = _mm_loadu_ps(y + k);
        __m128 e = _mm_and_ps(v, magnitude);
        e = _mm_max_ps(e, _mm_mul_ps(r1, shiftUp1(e)));
        e = _mm_max_ps(e, _mm_mul_ps(r2, shiftUp2(e)));
        e = _mm_max_ps(e, _mm_mul_ps(powers, previous));
        previous = broadcast3(e);
        const __m128 threshold = _mm_mul_ps(share, _mm_max_ps(e, floors));
        const unsigned up = unsigned(_mm_movemask_ps(_mm_cmpgt_ps(v, threshold)));
        const unsigned down = unsigned(_mm_movemask_ps(_mm_cmplt_ps(v, _mm_xor_ps(threshold, sign))));
        const std::uint32_t four = table[(high << 8) | (down << 4) | up];
        std::memcpy(out + k, &four, 4);
        high = (four >> 24) == HighSample ? 1u : 0u;
    }
    float envelope = _mm_cvtss_f32(previous);
    for (; k < frames; ++k) {
        envelope = std::max(std::abs(y[k]), envelope * r);
        const float threshold = HysteresisShare * std::max(envelope, floor);
        high = unsigned(y[k] > threshold) | (high & unsigned(y[k] >= -threshold));
        out[k] = high ? HighSample : LowSample;
    }
    m_envelope = envelope * m_gain;
    m_high = high != 0;
}

void LtcFrontEnd::measure(std::size_t frames, unsigned char *out)
{
    const float *input = m_input.data() + 2;
    const float *filtered = m_filtered.data();
    const double gain2 = double(m_gain) * double(m_gain);
    std::size_t k = 0;
    while (k < frames) {
        // Up to the end of the block or of the estimate window, whichever comes first.
        const std::size_t end = std::min(frames, k + (m_windowLength - m_windowCount));
        // Until the first estimate the decoder is fed: a word takes longer than the first
        // window, so nothing decodes from noise alone, and the first frame of a signal is not
        // lost.
        if (!(m_open || !m_measured))
            std::memset(out + k, Silence, end - k);
        m_sumBand += gain2 * double(sumOfSquares(filtered + k, end - k));
        m_sumHigh += double(sumOfSecondDifferences(input + k, end - k));
        m_windowCount += end - k;
        k = end;
        if (m_windowCount == m_windowLength)
            endWindow();
    }
}

float LtcFrontEnd::process(const float *samples, std::size_t frames, int channels, int channel,
                           unsigned char *out)
{
    const FlushDenormals flush;
    const float peak = takeInput(samples, frames, channels, channel);
    if (frames == 0)
        return peak;
    filterOne(*this, frames);
    slice(frames, out);
    measure(frames, out);
    return peak;
}

void LtcFrontEnd::processPair(LtcFrontEnd &a, int channelA, LtcFrontEnd &b, int channelB,
                              const float *samples, std::size_t frames, int channels,
                              unsigned char *outA, unsigned char *outB, float &peakA,
                              float &peakB)
{
    const FlushDenormals flush;
    peakA = a.takeInput(samples, frames, channels, channelA);
    peakB = b.takeInput(samples, frames, channels, channelB);
    if (frames == 0)
        return;
    // Without AVX, one after the other.
    if (!filterTwo(a, b, frames)) {
        filterOne(a, frames);
        filterOne(b, frames);
    }
    a.slice(frames, outA);
    b.slice(frames, outB);
    a.measure(frames, outA);
    b.measure(frames, outB);
}
