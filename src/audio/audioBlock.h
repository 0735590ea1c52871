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

// Copies channel `channel` of `frames` interleaved frames of `channels` samples into `out` for
// the LTC decoder's float entry point, which centres them on its switching threshold (silence
// sits at the centre, so rising and falling edges need the same level). Samples are clipped to
// -1...1, beyond which the decoder's own 8-bit conversion would wrap around, and NaN becomes 0.
// Returns the largest absolute value copied (at most 1).
float extractLtcChannel(const float *samples, std::size_t frames, int channels, int channel,
                        float *out);

// Raises levels[m] to the largest sample of channel m in the block where that is higher. The
// comparison is signed: only positive excursions count.
void raisePeaks(const float *samples, std::size_t frames, int channels, float *levels);

} // namespace AudioBlock
