#include "audioBlock.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include <emmintrin.h>

namespace {

// Loads one sample without assuming the byte buffer is aligned for its type.
template<typename T>
inline T load(const unsigned char *p)
{
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

constexpr float Int16Scale = 32767.0f;
constexpr float Int32Scale = float(std::numeric_limits<std::int32_t>::max());

// Eight 16-bit samples at a time: widened to 32 bits, converted and divided in vector registers.
// Conversion and division round exactly as the scalar code does, so the results are the same.
std::size_t int16ToFloatVector(const unsigned char *p, std::size_t count, float *out)
{
    const __m128 scale = _mm_set1_ps(Int16Scale);
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 2 * i));
        const __m128i low = _mm_srai_epi32(_mm_unpacklo_epi16(raw, raw), 16);
        const __m128i high = _mm_srai_epi32(_mm_unpackhi_epi16(raw, raw), 16);
        _mm_storeu_ps(out + i, _mm_div_ps(_mm_cvtepi32_ps(low), scale));
        _mm_storeu_ps(out + i + 4, _mm_div_ps(_mm_cvtepi32_ps(high), scale));
    }
    return i;
}

std::size_t int32ToFloatVector(const unsigned char *p, std::size_t count, float *out)
{
    const __m128 scale = _mm_set1_ps(Int32Scale);
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 4 * i));
        _mm_storeu_ps(out + i, _mm_div_ps(_mm_cvtepi32_ps(raw), scale));
    }
    return i;
}

} // namespace

namespace AudioBlock {

void toFloat(QAudioFormat::SampleFormat format, const void *bytes, std::size_t count, float *out)
{
    const auto *p = static_cast<const unsigned char *>(bytes);
    // The divisions (not multiplications by a reciprocal) and their order are Qt's, so every
    // result is bit for bit the one normalizedSampleValue() gives.
    switch (format) {
    case QAudioFormat::UInt8:
        for (std::size_t i = 0; i < count; ++i)
            out[i] = float(p[i]) / 127.0f - 1.0f;
        return;
    case QAudioFormat::Int16:
        for (std::size_t i = int16ToFloatVector(p, count, out); i < count; ++i)
            out[i] = float(load<std::int16_t>(p + 2 * i)) / Int16Scale;
        return;
    case QAudioFormat::Int32:
        for (std::size_t i = int32ToFloatVector(p, count, out); i < count; ++i)
            out[i] = float(load<std::int32_t>(p + 4 * i)) / Int32Scale;
        return;
    case QAudioFormat::Float:
        std::memcpy(out, p, count * sizeof(float));
        return;
    default:
        std::memset(out, 0, count * sizeof(float));
        return;
    }
}

float extractLtcChannel(const float *samples, std::size_t frames, int channels, int channel,
                        unsigned char *out)
{
    const float *s = samples + channel;
    const std::size_t stride = std::size_t(channels);
    // Four samples at a time: clipped (NaN silenced first: min and max would turn it into a
    // limit), their magnitudes kept for the peak, then scaled, offset and truncated with the
    // same single-precision steps as the scalar code, so every byte is the same.
    const __m128 low = _mm_set1_ps(-1.0f);
    const __m128 high = _mm_set1_ps(1.0f);
    const __m128 scale = _mm_set1_ps(127.0f);
    const __m128 centre = _mm_set1_ps(128.0f);
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    __m128 peaks = _mm_setzero_ps();
    std::size_t k = 0;
    for (; k + 4 <= frames; k += 4, s += 4 * stride) {
        __m128 x = _mm_setr_ps(s[0], s[stride], s[2 * stride], s[3 * stride]);
        x = _mm_and_ps(x, _mm_cmpord_ps(x, x));
        x = _mm_min_ps(_mm_max_ps(x, low), high);
        peaks = _mm_max_ps(peaks, _mm_and_ps(x, magnitude));
        __m128i bytes = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(x, scale), centre));
        bytes = _mm_packs_epi32(bytes, bytes);
        bytes = _mm_packus_epi16(bytes, bytes);
        const auto four = static_cast<std::uint32_t>(_mm_cvtsi128_si32(bytes));
        std::memcpy(out + k, &four, sizeof four);
    }
    float lanes[4];
    _mm_storeu_ps(lanes, peaks);
    float peak = std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
    for (; k < frames; ++k, s += stride) {
        out[k] = ltcSample(*s);
        const float x = *s == *s ? std::min(std::abs(*s), 1.0f) : 0.0f;
        peak = std::max(peak, x);
    }
    return peak;
}

void raisePeaks(const float *samples, std::size_t frames, int channels, float *levels)
{
    // Where four samples in a row belong to channels in a fixed pattern (a multiple of four
    // channels, or one or two), maxima are kept four lanes at a time, in four independent
    // accumulators so that no maximum waits for the one before, and folded into the levels at
    // the end. _mm_max_ps(sample, peak) keeps the peak when the sample is NaN, as the scalar
    // comparison does.
    if (channels % 4 == 0) {
        const std::size_t stride = std::size_t(channels);
        for (int k = 0; k < channels; k += 4) {
            __m128 peak0 = _mm_loadu_ps(levels + k);
            __m128 peak1 = peak0;
            __m128 peak2 = peak0;
            __m128 peak3 = peak0;
            const float *column = samples + k;
            std::size_t j = 0;
            for (; j + 4 <= frames; j += 4) {
                peak0 = _mm_max_ps(_mm_loadu_ps(column + j * stride), peak0);
                peak1 = _mm_max_ps(_mm_loadu_ps(column + (j + 1) * stride), peak1);
                peak2 = _mm_max_ps(_mm_loadu_ps(column + (j + 2) * stride), peak2);
                peak3 = _mm_max_ps(_mm_loadu_ps(column + (j + 3) * stride), peak3);
            }
            for (; j < frames; ++j)
                peak0 = _mm_max_ps(_mm_loadu_ps(column + j * stride), peak0);
            // The accumulators started at the levels, so their maximum is never below them.
            _mm_storeu_ps(levels + k,
                          _mm_max_ps(_mm_max_ps(peak0, peak1), _mm_max_ps(peak2, peak3)));
        }
        return;
    }
    if (channels == 1 || channels == 2) {
        const std::size_t count = frames * std::size_t(channels);
        const __m128 start = channels == 1
            ? _mm_set1_ps(levels[0])
            : _mm_setr_ps(levels[0], levels[1], levels[0], levels[1]);
        __m128 peak0 = start;
        __m128 peak1 = start;
        std::size_t i = 0;
        for (; i + 8 <= count; i += 8) {
            peak0 = _mm_max_ps(_mm_loadu_ps(samples + i), peak0);
            peak1 = _mm_max_ps(_mm_loadu_ps(samples + i + 4), peak1);
        }
        float lanes[4];
        _mm_storeu_ps(lanes, _mm_max_ps(peak0, peak1));
        for (int lane = 0; lane < 4; ++lane) {
            if (lanes[lane] > levels[lane % channels])
                levels[lane % channels] = lanes[lane];
        }
        for (; i < count; ++i) {
            if (samples[i] > levels[i % std::size_t(channels)])
                levels[i % std::size_t(channels)] = samples[i];
        }
        return;
    }
    for (std::size_t j = 0; j < frames; ++j) {
        const float *frame = samples + j * std::size_t(channels);
        for (int m = 0; m < channels; ++m) {
            if (frame[m] > levels[m])
                levels[m] = frame[m];
        }
    }
}

} // namespace AudioBlock
