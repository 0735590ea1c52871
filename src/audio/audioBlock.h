#pragma once

#include <QAudioFormat>

#include <cstddef>

// The per-sample arithmetic of the audio recorder's block processing, as plain functions so that
// tests and benchmarks can drive it without a device. Stateless; callable on any thread.
namespace AudioBlock {

// Converts `count` samples of `format` to floats, giving exactly what
// QAudioFormat::normalizedSampleValue() gives for each (about -1 to 1; unsigned 8-bit 255
// becomes 128/127), but in one pass over the block instead of a call per sample. An unknown
// sample format gives zeros.
void toFloat(QAudioFormat::SampleFormat format, const void *bytes, std::size_t count, float *out);

// The LTC decoder's unsigned 8-bit sample for a float sample: x * 127 + 128 in single precision,
// truncated, exactly as libltc's own float entry point computes it, so silence sits at the
// decoder's switching centre of 128 and rising and falling edges need the same level. Samples
// beyond full scale are clipped to it first (libltc's conversion would wrap around), and NaN
// counts as silence. Full scale maps to 1...255.
inline unsigned char ltcSample(float x)
{
    if (!(x == x))
        x = 0.0f;
    x = x < -1.0f ? -1.0f : x > 1.0f ? 1.0f : x;
    return static_cast<unsigned char>(static_cast<int>(x * 127.0f + 128.0f));
}

// Copies channel `channel` of `frames` interleaved frames of `channels` samples into `out` as
// decoder samples (ltcSample). Returns the largest absolute sample value copied, after clipping
// (so at most 1).
float extractLtcChannel(const float *samples, std::size_t frames, int channels, int channel,
                        unsigned char *out);

// Raises levels[m] to the largest sample of channel m in the block where that is higher. The
// comparison is signed: only positive excursions count.
void raisePeaks(const float *samples, std::size_t frames, int channels, float *levels);

} // namespace AudioBlock
