#include "bw64utils.h"

#include <bit>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define BW64_HAVE_AVX2_PATH 1
#endif

namespace bw64::utils {
namespace {

// One sample at a time. lrint rounds in the current rounding mode, which is round to nearest,
// ties to even unless someone changed it; the vector loops below convert the same way.
inline std::int32_t toInt16(float x)
{
    const float v = x * 32768.0f;
    if (std::isnan(v))
        return 0;
    if (v >= 32767.0f)
        return 32767;
    if (v <= -32768.0f)
        return -32768;
    return static_cast<std::int32_t>(std::lrint(v));
}

inline std::int32_t toInt24(float x)
{
    const float v = x * 8388608.0f;
    if (std::isnan(v))
        return 0;
    if (v >= 8388607.0f)
        return 8388607;
    if (v <= -8388608.0f)
        return -8388608;
    return static_cast<std::int32_t>(std::lrint(v));
}

inline std::int32_t toInt32(float x)
{
    const double v = static_cast<double>(x) * 2147483648.0;
    if (std::isnan(v))
        return 0;
    if (v >= 2147483647.0)
        return 2147483647;
    if (v <= -2147483648.0)
        return -2147483647 - 1;
    return static_cast<std::int32_t>(std::lrint(v));
}

inline void store24(unsigned char *out, std::int32_t value)
{
    const auto bits = static_cast<std::uint32_t>(value);
    out[0] = static_cast<unsigned char>(bits);
    out[1] = static_cast<unsigned char>(bits >> 8);
    out[2] = static_cast<unsigned char>(bits >> 16);
}

#if defined(__SSE2__)
// How far ahead of the conversion the samples are requested (2 KiB: 32 cache lines).
constexpr std::size_t PrefetchFloats = 512;

// Scale, silence NaN (min and max would turn it into a limit), clip, convert with the current
// rounding mode. The NaN mask must come first: maxps returns its second operand for NaN.
inline __m128i convert(__m128 x, __m128 scale, __m128 low, __m128 high)
{
    __m128 v = _mm_mul_ps(x, scale);
    v = _mm_and_ps(v, _mm_cmpord_ps(v, v));
    v = _mm_min_ps(_mm_max_ps(v, low), high);
    return _mm_cvtps_epi32(v);
}

// Packs the low three bytes of four 32-bit lanes into 12 bytes at `out`: first each pair of lanes
// into six bytes of its 64-bit half, then the upper half's six bytes down next to the lower's.
inline void store24x4(unsigned char *out, __m128i v)
{
    const __m128i evenLane = _mm_set1_epi64x(0x0000000000FFFFFF);
    const __m128i oddLane = _mm_set1_epi64x(0x0000FFFFFF000000);
    const __m128i pairs = _mm_or_si128(_mm_and_si128(v, evenLane),
                                       _mm_and_si128(_mm_srli_epi64(v, 8), oddLane));
    const __m128i lowHalf = _mm_set_epi64x(0, 0x0000FFFFFFFFFFFF);
    const __m128i packed = _mm_or_si128(_mm_and_si128(pairs, lowHalf),
                                        _mm_srli_si128(_mm_andnot_si128(lowHalf, pairs), 2));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out), packed);
    const auto last = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(packed, 8)));
    std::memcpy(out + 8, &last, 4);
}

// Asks for the samples a few cache lines ahead: a block of many channels is larger than the
// caches, and the conversion is otherwise left waiting for each line of it in turn.
inline void prefetch(const float *at)
{
    _mm_prefetch(reinterpret_cast<const char *>(at + PrefetchFloats), _MM_HINT_T0);
}

inline __m128i convert32(__m128 x)
{
    const __m128d scale = _mm_set1_pd(2147483648.0);
    const __m128d low = _mm_set1_pd(-2147483648.0);
    const __m128d high = _mm_set1_pd(2147483647.0);
    __m128d a = _mm_mul_pd(_mm_cvtps_pd(x), scale);
    __m128d b = _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(x, x)), scale);
    a = _mm_and_pd(a, _mm_cmpord_pd(a, a));
    b = _mm_and_pd(b, _mm_cmpord_pd(b, b));
    a = _mm_min_pd(_mm_max_pd(a, low), high);
    b = _mm_min_pd(_mm_max_pd(b, low), high);
    return _mm_unpacklo_epi64(_mm_cvtpd_epi32(a), _mm_cvtpd_epi32(b));
}
#endif


#if defined(BW64_HAVE_AVX2_PATH)
// Eight samples per step where the processor has AVX2 (checked once, at run time; the program
// itself is built for the baseline instruction set). The same arithmetic as the SSE2 loops:
// NaN masked first, clipped, converted in the current rounding mode, so the bytes are the same.
// Each returns how many samples it converted; the caller goes on from there.
bool haveAvx2()
{
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}

__attribute__((target("avx2"))) inline __m256i convert8(__m256 x, __m256 scale, __m256 low,
                                                        __m256 high)
{
    __m256 v = _mm256_mul_ps(x, scale);
    v = _mm256_and_ps(v, _mm256_cmp_ps(v, v, _CMP_ORD_Q));
    v = _mm256_min_ps(_mm256_max_ps(v, low), high);
    return _mm256_cvtps_epi32(v);
}

__attribute__((target("avx2"))) std::size_t encode16Avx2(const float *in, std::size_t count,
                                                         unsigned char *out)
{
    const __m256 scale = _mm256_set1_ps(32768.0f);
    const __m256 low = _mm256_set1_ps(-32768.0f);
    const __m256 high = _mm256_set1_ps(32767.0f);
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        _mm_prefetch(reinterpret_cast<const char *>(in + i + PrefetchFloats), _MM_HINT_T0);
        const __m256i a = convert8(_mm256_loadu_ps(in + i), scale, low, high);
        const __m256i b = convert8(_mm256_loadu_ps(in + i + 8), scale, low, high);
        // packs works within 128-bit halves: a0-3 b0-3 | a4-7 b4-7, put back in order.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 2 * i), packed);
    }
    return i;
}

__attribute__((target("avx2"))) std::size_t encode24Avx2(const float *in, std::size_t count,
                                                         unsigned char *out)
{
    const __m256 scale = _mm256_set1_ps(8388608.0f);
    const __m256 low = _mm256_set1_ps(-8388608.0f);
    const __m256 high = _mm256_set1_ps(8388607.0f);
    // The low three bytes of each 32-bit lane, packed to the front of each 128-bit half, then
    // the two halves' twelve bytes joined.
    const __m256i bytes = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,
                                           0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        if (i % 16 == 0)
            _mm_prefetch(reinterpret_cast<const char *>(in + i + PrefetchFloats), _MM_HINT_T0);
        const __m256i v = convert8(_mm256_loadu_ps(in + i), scale, low, high);
        const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v, bytes), join);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 3 * i), _mm256_castsi256_si128(packed));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + 3 * i + 16),
                         _mm256_extracti128_si256(packed, 1));
    }
    return i;
}

__attribute__((target("avx2"))) std::size_t encode32Avx2(const float *in, std::size_t count,
                                                         unsigned char *out)
{
    const __m256d scale = _mm256_set1_pd(2147483648.0);
    const __m256d low = _mm256_set1_pd(-2147483648.0);
    const __m256d high = _mm256_set1_pd(2147483647.0);
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        if (i % 16 == 0)
            _mm_prefetch(reinterpret_cast<const char *>(in + i + PrefetchFloats), _MM_HINT_T0);
        __m256d v = _mm256_mul_pd(_mm256_cvtps_pd(_mm_loadu_ps(in + i)), scale);
        v = _mm256_and_pd(v, _mm256_cmp_pd(v, v, _CMP_ORD_Q));
        v = _mm256_min_pd(_mm256_max_pd(v, low), high);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 4 * i), _mm256_cvtpd_epi32(v));
    }
    return i;
}
#endif

void encode16(const float *in, std::size_t count, unsigned char *out)
{
    std::size_t i = 0;
#if defined(BW64_HAVE_AVX2_PATH)
    if (haveAvx2())
        i = encode16Avx2(in, count, out);
#endif
#if defined(__SSE2__)
    const __m128 scale = _mm_set1_ps(32768.0f);
    const __m128 low = _mm_set1_ps(-32768.0f);
    const __m128 high = _mm_set1_ps(32767.0f);
    for (; i + 8 <= count; i += 8) {
        if (i % 16 == 0)
            prefetch(in + i);
        const __m128i a = convert(_mm_loadu_ps(in + i), scale, low, high);
        const __m128i b = convert(_mm_loadu_ps(in + i + 4), scale, low, high);
        // The values are already in range, so the saturating pack only narrows them.
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 2 * i), _mm_packs_epi32(a, b));
    }
#endif
    for (; i < count; ++i)
        storeLittleEndian(out + 2 * i, static_cast<std::int16_t>(toInt16(in[i])));
}

void encode24(const float *in, std::size_t count, unsigned char *out)
{
    std::size_t i = 0;
#if defined(BW64_HAVE_AVX2_PATH)
    if (haveAvx2())
        i = encode24Avx2(in, count, out);
#endif
#if defined(__SSE2__)
    const __m128 scale = _mm_set1_ps(8388608.0f);
    const __m128 low = _mm_set1_ps(-8388608.0f);
    const __m128 high = _mm_set1_ps(8388607.0f);
    for (; i + 16 <= count; i += 16) {
        prefetch(in + i);
        for (std::size_t j = i; j < i + 16; j += 4)
            store24x4(out + 3 * j, convert(_mm_loadu_ps(in + j), scale, low, high));
    }
    for (; i + 4 <= count; i += 4)
        store24x4(out + 3 * i, convert(_mm_loadu_ps(in + i), scale, low, high));
#endif
    for (; i < count; ++i)
        store24(out + 3 * i, toInt24(in[i]));
}

void encode32(const float *in, std::size_t count, unsigned char *out)
{
    std::size_t i = 0;
#if defined(BW64_HAVE_AVX2_PATH)
    if (haveAvx2())
        i = encode32Avx2(in, count, out);
#endif
#if defined(__SSE2__)
    for (; i + 4 <= count; i += 4) {
        if (i % 16 == 0)
            prefetch(in + i);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 4 * i), convert32(_mm_loadu_ps(in + i)));
    }
#endif
    for (; i < count; ++i)
        storeLittleEndian(out + 4 * i, toInt32(in[i]));
}

template<typename T>
void encodeIntegers(const T *in, std::size_t count, unsigned bitsPerSample, unsigned char *out)
{
    constexpr unsigned sourceBits = 8 * sizeof(T);
    if (bitsPerSample < sourceBits)
        return;
    if (bitsPerSample == sourceBits && std::endian::native == std::endian::little) {
        std::memcpy(out, in, count * sizeof(T));
        return;
    }
    const unsigned shift = bitsPerSample - sourceBits;
    const std::size_t width = bitsPerSample / 8;
    for (std::size_t i = 0; i < count; ++i) {
        // Shifted as unsigned: a left shift of a negative value is not defined before C++20.
        const auto value = static_cast<std::uint32_t>(static_cast<std::int32_t>(in[i])) << shift;
        for (std::size_t b = 0; b < width; ++b)
            out[i * width + b] = static_cast<unsigned char>(value >> (8 * b));
    }
}

} // namespace

void encodeSamples(const std::int16_t *samples, std::size_t count, unsigned bitsPerSample,
                   unsigned char *out)
{
    encodeIntegers(samples, count, bitsPerSample, out);
}

void encodeSamples(const std::int32_t *samples, std::size_t count, unsigned bitsPerSample,
                   unsigned char *out)
{
    encodeIntegers(samples, count, bitsPerSample, out);
}

void encodeSamples(const float *samples, std::size_t count, unsigned bitsPerSample,
                   unsigned char *out)
{
    switch (bitsPerSample) {
    case 16:
        encode16(samples, count, out);
        break;
    case 24:
        encode24(samples, count, out);
        break;
    case 32:
        encode32(samples, count, out);
        break;
    default:
        break;
    }
}

} // namespace bw64::utils
