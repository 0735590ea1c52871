#include "audioBlock.h"

#include <cstdint>
#include <cstring>
#include <limits>

namespace {

// Loads one sample without assuming the byte buffer is aligned for its type.
template<typename T>
inline T load(const unsigned char *p)
{
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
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
        for (std::size_t i = 0; i < count; ++i)
            out[i] = float(load<std::int16_t>(p + 2 * i)) / 32767.0f;
        return;
    case QAudioFormat::Int32:
        for (std::size_t i = 0; i < count; ++i)
            out[i] = float(load<std::int32_t>(p + 4 * i))
                / float(std::numeric_limits<std::int32_t>::max());
        return;
    case QAudioFormat::Float:
        std::memcpy(out, p, count * sizeof(float));
        return;
    default:
        std::memset(out, 0, count * sizeof(float));
        return;
    }
}

void extractLtcChannel(const float *samples, std::size_t frames, int channels, int channel,
                       unsigned char *out)
{
    const float *s = samples + channel;
    for (std::size_t k = 0; k < frames; ++k, s += channels)
        out[k] = ltcSample(*s);
}

void raisePeaks(const float *samples, std::size_t frames, int channels, float *levels)
{
    for (std::size_t j = 0; j < frames; ++j) {
        const float *frame = samples + j * std::size_t(channels);
        for (int m = 0; m < channels; ++m) {
            if (frame[m] > levels[m])
                levels[m] = frame[m];
        }
    }
}

} // namespace AudioBlock
