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

// The LTC decoder's unsigned 8-bit sample for a float sample: 127 * x + 127, clipped to 0...255
// and truncated, so full scale maps to 0...254 with 127 at silence. NaN gives 0.
inline unsigned char ltcSample(float x)
{
    float v = 127.0f * x + 127.0f;
    if (v > 255.0f)
        v = 255.0f;
    if (!(v >= 0.0f)) // also NaN, which must not reach the integer conversion
        v = 0.0f;
    return static_cast<unsigned char>(v);
}

// Copies channel `channel` of `frames` interleaved frames of `channels` samples into `out` as
// decoder samples (ltcSample).
void extractLtcChannel(const float *samples, std::size_t frames, int channels, int channel,
                       unsigned char *out);

// Raises levels[m] to the largest sample of channel m in the block where that is higher. The
// comparison is signed: only positive excursions count.
void raisePeaks(const float *samples, std::size_t frames, int channels, float *levels);

} // namespace AudioBlock
