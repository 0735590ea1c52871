#pragma once

// Test signals for the audio input: LTC generated with libltc's encoder, interleaved into
// multichannel 16-bit audio, and a feeder that plays such audio into a PulseAudio pipe source in
// real time. Nothing is stored: every signal is made by the test that needs it.

#include "timecodevalue.h"

#include <QByteArray>
#include <QString>

#include <ltc.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace ltctest {

constexpr int SampleRate = 48000;

// One channel of LTC and the timecodes it carries, frame by frame.
struct Ltc
{
    std::vector<std::int16_t> samples;
    std::vector<TCValue> frames; // rate 0: the stream itself carries none
};

// How a generated LTC signal differs from a clean one at libltc's own level.
struct LtcOptions
{
    // Peak level in dBFS; none: libltc's own (about -3 dBFS).
    std::optional<double> levelDbfs;
    // Gaussian noise this many dB below the peak level; none: no noise.
    std::optional<double> snrDb;
    // Mains hum: a sine of this frequency, this many dB above the peak level; none: no hum.
    std::optional<double> humDb;
    double humHz = 50.0;
    // A first-order high-pass of this corner frequency on the line (a coupling capacitor that
    // tilts the square wave); none: none.
    std::optional<double> highPassHz;
    // Playback speed: 1.02 plays the frames 2 % faster than real time.
    double speed = 1.0;
    bool inverted = false;
    // For 29.97 frames per second: drop-frame counting (the usual) or not.
    bool dropFrame = true;
    // Words without the polarity-correction bit, as a generator that ignores it sends them.
    bool noParity = false;
    std::uint32_t seed = 1;
    // Changes the word of frame `corruptFrame` (counted from 0) after its parity was set.
    int corruptFrame = -1;
    std::function<void(LTCFrame &)> corrupt;
};

// `frameCount` frames of LTC from hh:mm:ss:ff at `fps` (30000/1001 gives drop-frame timecode
// unless the options say otherwise), as 16-bit samples.
inline Ltc makeLtc(double fps, int hours, int minutes, int seconds, int frames, int frameCount,
                   const LtcOptions &options = {})
{
    const bool is2997 = std::abs(fps - 30000.0 / 1001.0) < 1e-6;
    const bool dropFrame = is2997 && options.dropFrame;
    const LTC_TV_STANDARD standard = std::lround(fps) == 25 ? LTC_TV_625_50
        : std::lround(fps) == 24                            ? LTC_TV_FILM_24
                                                            : LTC_TV_525_60;
    const int flags = LTC_USE_DATE | (options.noParity ? LTC_NO_PARITY : 0);
    LTCEncoder *encoder = ltc_encoder_create(SampleRate / options.speed, fps, standard, flags);
    SMPTETimecode time = {};
    std::strcpy(time.timezone, "+0000");
    time.years = 24;
    time.months = 5;
    time.days = 17;
    time.hours = std::uint8_t(hours);
    time.mins = std::uint8_t(minutes);
    time.secs = std::uint8_t(seconds);
    time.frame = std::uint8_t(frames);
    ltc_encoder_set_timecode(encoder, &time);
    if (is2997 && !dropFrame) {
        LTCFrame word;
        ltc_encoder_get_frame(encoder, &word);
        word.dfbit = 0;
        ltc_frame_set_parity(&word, standard);
        ltc_encoder_set_frame(encoder, &word);
    }

    // libltc's 8-bit samples swing this far around their centre of 128.
    const double encoderPeak = 90.0;
    const double scale = options.levelDbfs ? 32767.0 * std::pow(10.0, *options.levelDbfs / 20.0)
                                                 / encoderPeak
                                           : 256.0;
    std::mt19937 random(options.seed);
    std::normal_distribution<double> noise(
        0.0, options.snrDb ? scale * encoderPeak / std::pow(10.0, *options.snrDb / 20.0) : 0.0);

    const double humAmplitude =
        options.humDb ? scale * encoderPeak * std::pow(10.0, *options.humDb / 20.0) : 0.0;
    // y[n] = a (y[n-1] + x[n] - x[n-1]), the discrete RC high-pass.
    const double highPassA = options.highPassHz
        ? 1.0 / (1.0 + 2.0 * 3.14159265358979323846 * *options.highPassHz / SampleRate)
        : 0.0;
    double highPassIn = 0.0;
    double highPassOut = 0.0;

    Ltc ltc;
    for (int i = 0; i < frameCount; ++i) {
        SMPTETimecode now;
        ltc_encoder_get_timecode(encoder, &now);
        ltc.frames.emplace_back(now.hours, now.mins, now.secs, now.frame, 0.0f, dropFrame);
        LTCFrame original;
        if (i == options.corruptFrame && options.corrupt) {
            ltc_encoder_get_frame(encoder, &original);
            LTCFrame changed = original;
            options.corrupt(changed);
            ltc_encoder_set_frame(encoder, &changed);
        }
        ltc_encoder_encode_frame(encoder);
        if (i == options.corruptFrame && options.corrupt)
            ltc_encoder_set_frame(encoder, &original);
        ltcsnd_sample_t *buffer = nullptr;
        const int count = ltc_encoder_get_bufferptr(encoder, &buffer, 1);
        for (int k = 0; k < count; ++k) {
            double value = (int(buffer[k]) - 128) * scale * (options.inverted ? -1 : 1);
            if (options.highPassHz) {
                highPassOut = highPassA * (highPassOut + value - highPassIn);
                highPassIn = value;
                value = highPassOut;
            }
            if (options.humDb) {
                value += humAmplitude
                    * std::sin(2 * 3.14159265358979323846 * options.humHz
                               * double(ltc.samples.size()) / SampleRate);
            }
            if (options.snrDb)
                value += noise(random);
            ltc.samples.push_back(std::int16_t(std::clamp(std::lround(value), -32768L, 32767L)));
        }
        ltc_encoder_inc_timecode(encoder);
    }
    ltc_encoder_free(encoder);
    return ltc;
}

// A square wave of `amplitude` (16-bit units) with a period of `period` samples: a channel
// whose level and content are known.
inline std::vector<std::int16_t> square(std::size_t count, int amplitude, int period = 96)
{
    std::vector<std::int16_t> out(count);
    for (std::size_t i = 0; i < count; ++i)
        out[i] = std::int16_t((i / std::size_t(period / 2)) % 2 ? -amplitude : amplitude);
    return out;
}

// Interleaves channels (nullptr: silence) into frames, as long as the shortest channel given.
inline QByteArray interleave(const std::vector<const std::vector<std::int16_t> *> &channels)
{
    std::size_t frames = SIZE_MAX;
    for (const auto *channel : channels) {
        if (channel)
            frames = std::min(frames, channel->size());
    }
    if (frames == SIZE_MAX)
        frames = 0;
    std::vector<std::int16_t> out(frames * channels.size(), 0);
    for (std::size_t m = 0; m < channels.size(); ++m) {
        if (!channels[m])
            continue;
        for (std::size_t j = 0; j < frames; ++j)
            out[j * channels.size() + m] = (*channels[m])[j];
    }
    return QByteArray(reinterpret_cast<const char *>(out.data()),
                      qsizetype(out.size() * sizeof(std::int16_t)));
}

// Index in `expected` of every decoded value in turn; -1 where a value is not the frame that
// follows the previous one (or, for the first value, not in `expected` at all). Rates are
// not compared.
inline std::vector<int> matchFrames(const std::vector<TCValue> &decoded,
                                    const std::vector<TCValue> &expected)
{
    const auto same = [](const TCValue &a, const TCValue &b) {
        return a.hours == b.hours && a.minutes == b.minutes && a.seconds == b.seconds
            && a.frames == b.frames && a.dropFrame == b.dropFrame;
    };
    std::vector<int> indices;
    int next = -1;
    for (const TCValue &value : decoded) {
        int index = -1;
        if (next < 0) {
            for (std::size_t i = 0; i < expected.size(); ++i) {
                if (same(value, expected[i])) {
                    index = int(i);
                    break;
                }
            }
        } else if (next < int(expected.size()) && same(value, expected[std::size_t(next)])) {
            index = next;
        }
        indices.push_back(index);
        next = index < 0 ? -1 : index + 1;
    }
    return indices;
}

// Writes audio into a pipe source's FIFO at the pace it is played (a little ahead), on a thread
// of its own, from start() until the audio ends or stop(). Start it once capture runs, and stop
// it before capture stops: a FIFO that nobody drains would hand stale audio to the next capture.
class FifoFeeder
{
public:
    FifoFeeder(QString fifo, QByteArray audio, int bytesPerSecond)
        : m_fifo(std::move(fifo))
        , m_audio(std::move(audio))
        , m_bytesPerSecond(bytesPerSecond)
    {
    }
    ~FifoFeeder() { stop(); }

    void start()
    {
        m_thread = std::thread([this] { run(); });
    }
    void stop()
    {
        m_stop.store(true);
        if (m_thread.joinable())
            m_thread.join();
    }
    bool opened() const { return m_opened.load(); }
    bool finished() const { return m_finished.load(); }
    // Seconds since the first sample was due, on the steady clock: sample j is due j / rate
    // seconds in (and written about 50 ms before). Valid once opened().
    double secondsPlayed() const
    {
        using namespace std::chrono;
        const auto begin = steady_clock::time_point(steady_clock::duration(m_begin.load()));
        return duration<double>(steady_clock::now() - begin).count();
    }

private:
    void run()
    {
        // Non-blocking, so that stop() never waits on a FIFO nobody drains.
        const int fd = ::open(m_fifo.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        using Clock = std::chrono::steady_clock;
        const auto begin = Clock::now();
        m_begin.store(begin.time_since_epoch().count());
        m_opened.store(fd >= 0);
        if (fd < 0) {
            m_finished.store(true);
            return;
        }
        const qsizetype chunk = std::max(qsizetype(m_bytesPerSecond / 100) / 16 * 16, qsizetype(16));
        qsizetype offset = 0;
        while (offset < m_audio.size() && !m_stop.load()) {
            const qsizetype count = std::min(chunk, m_audio.size() - offset);
            pollfd ready = {fd, POLLOUT, 0};
            if (::poll(&ready, 1, 100) <= 0)
                continue;
            const ssize_t written = ::write(fd, m_audio.constData() + offset, std::size_t(count));
            if (written < 0 && errno == EAGAIN)
                continue;
            if (written <= 0)
                break;
            offset += written;
            // Stay about 50 ms ahead of the clock.
            const auto due = begin
                + std::chrono::microseconds(qint64(offset) * 1000000 / m_bytesPerSecond)
                - std::chrono::milliseconds(50);
            std::this_thread::sleep_until(due);
        }
        ::close(fd);
        m_finished.store(true);
    }

    QString m_fifo;
    QByteArray m_audio;
    int m_bytesPerSecond;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_opened{false};
    std::atomic<bool> m_finished{false};
    std::atomic<std::chrono::steady_clock::rep> m_begin{0};
};

} // namespace ltctest
