// Throughput of the audio recorder's block processing, fed from memory: conversion to floats,
// levels, and both timecode decoders (A on channel 0, B on channel 1), no take file. The input is
// ten seconds of signed 16-bit audio at 48 kHz, 25 fps LTC on the first two channels and square
// waves on the others, handed over in 960-frame blocks as the server delivers them.
//
// Every iteration runs the pipeline and three baselines on the same audio, in rotating order:
// the same pipeline with the LTC front end bypassed, libltc decoding channel 0 alone (its 8-bit
// samples prepared beforehand, frames read and converted to time as the recorder does), and
// libltc decoding channels 0 and 1 with two decoders, the least work the pipeline could possibly
// do. Counters:
//   x_realtime         audio seconds processed per second by the pipeline
//   ratio_to_libltc    libltc-alone time / pipeline time (1.0: the pipeline is as fast as libltc
//                      decoding one channel)
//   ratio_to_2decoders two-decoder time / pipeline time (what the rest of the pipeline costs)
//   frontend_cost_x    pipeline time / time of the same pipeline with the LTC front end bypassed
//                      (a second recorder, run in the same rotation)
//   x_of_2decoders     pipeline time / two-decoder time

#include "audioRecorder.h"

#include <QAudioFormat>
#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <ltc.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace {

constexpr int SampleRate = 48000;
constexpr int Seconds = 10;
constexpr qint64 BlockFrames = 960;

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// One channel of 25 fps LTC from 10:00:00:00 as unsigned 8-bit samples (libltc's own format).
std::vector<unsigned char> ltc8(int hours)
{
    LTCEncoder *encoder = ltc_encoder_create(SampleRate, 25, LTC_TV_625_50, LTC_USE_DATE);
    SMPTETimecode time = {};
    std::strcpy(time.timezone, "+0000");
    time.hours = std::uint8_t(hours);
    ltc_encoder_set_timecode(encoder, &time);
    std::vector<unsigned char> out;
    for (int i = 0; i < Seconds * 25; ++i) {
        ltc_encoder_encode_frame(encoder);
        ltcsnd_sample_t *buffer = nullptr;
        const int count = ltc_encoder_get_bufferptr(encoder, &buffer, 1);
        out.insert(out.end(), buffer, buffer + count);
        ltc_encoder_inc_timecode(encoder);
    }
    ltc_encoder_free(encoder);
    out.resize(std::size_t(Seconds * SampleRate), 128);
    return out;
}

std::vector<std::int16_t> interleaved(int channels, const std::vector<unsigned char> &a,
                                      const std::vector<unsigned char> &b)
{
    const std::size_t frames = a.size();
    std::vector<std::int16_t> out(frames * std::size_t(channels));
    for (std::size_t j = 0; j < frames; ++j) {
        for (int m = 0; m < channels; ++m) {
            std::int16_t value;
            if (m == 0)
                value = std::int16_t((int(a[j]) - 128) * 256);
            else if (m == 1)
                value = std::int16_t((int(b[j]) - 128) * 256);
            else
                value = std::int16_t((j / 48) % 2 ? -1000 * m : 1000 * m);
            out[j * std::size_t(channels) + std::size_t(m)] = value;
        }
    }
    return out;
}

// libltc on its own: write blocks of prepared 8-bit samples, read and convert every frame.
int decodeAlone(LTCDecoder *decoder, const std::vector<unsigned char> &samples, qint64 &position)
{
    int frames = 0;
    std::vector<unsigned char> block(BlockFrames);
    for (std::size_t offset = 0; offset < samples.size(); offset += BlockFrames) {
        const std::size_t count = std::min<std::size_t>(BlockFrames, samples.size() - offset);
        std::memcpy(block.data(), samples.data() + offset, count);
        ltc_decoder_write(decoder, block.data(), count, position);
        position += qint64(count);
        LTCFrameExt frame;
        while (ltc_decoder_read(decoder, &frame) > 0) {
            SMPTETimecode time;
            ltc_frame_to_time(&time, &frame.ltc, LTC_USE_DATE);
            benchmark::DoNotOptimize(time);
            ++frames;
        }
    }
    return frames;
}

void BM_BlockPipeline(benchmark::State &state)
{
    const int channels = int(state.range(0));
    const std::vector<unsigned char> a = ltc8(10);
    const std::vector<unsigned char> b = ltc8(20);
    const std::vector<std::int16_t> audio = interleaved(channels, a, b);
    const qint64 frames = qint64(a.size());

    QTemporaryDir dir;
    QSettings settings(dir.filePath(QStringLiteral("bench.ini")), QSettings::IniFormat);
    AudioRecorder recorder(&settings);
    recorder.setTimecodeChannelA(0);
    recorder.setTimecodeChannelB(1);
    // The same pipeline without the LTC front end: the decoders get the samples as they are.
    AudioRecorder plain(&settings);
    plain.setLtcFrontEndBypassedForTest(true);
    plain.setTimecodeChannelA(0);
    plain.setTimecodeChannelB(1);
    int decodedA = 0;
    QObject::connect(&recorder, &AudioRecorder::onTimecodeA, [&](const TCValue &) { ++decodedA; });
    QAudioFormat format;
    format.setSampleRate(SampleRate);
    format.setChannelCount(channels);
    format.setSampleFormat(QAudioFormat::Int16);

    LTCDecoder *alone = ltc_decoder_create(1920, 32);
    LTCDecoder *pairA = ltc_decoder_create(1920, 32);
    LTCDecoder *pairB = ltc_decoder_create(1920, 32);
    qint64 alonePosition = 0;
    qint64 pairPositionA = 0;
    qint64 pairPositionB = 0;
    int decodedAlone = 0;

    const auto runRecorder = [&](AudioRecorder &r) {
        const auto start = Clock::now();
        const char *bytes = reinterpret_cast<const char *>(audio.data());
        const qint64 frameBytes = qint64(channels) * 2;
        for (qint64 offset = 0; offset < frames; offset += BlockFrames) {
            const qint64 count = std::min(BlockFrames, frames - offset);
            r.processBlock(bytes + offset * frameBytes, count, format);
        }
        return seconds(start, Clock::now());
    };
    const auto runPipeline = [&] { return runRecorder(recorder); };
    const auto runPlain = [&] { return runRecorder(plain); };
    const auto runAlone = [&] {
        const auto start = Clock::now();
        decodedAlone += decodeAlone(alone, a, alonePosition);
        return seconds(start, Clock::now());
    };
    const auto runPair = [&] {
        const auto start = Clock::now();
        decodeAlone(pairA, a, pairPositionA);
        decodeAlone(pairB, b, pairPositionB);
        return seconds(start, Clock::now());
    };

    double pipelineTotal = 0;
    double plainTotal = 0;
    double aloneTotal = 0;
    double pairTotal = 0;
    int turn = 0;
    for (auto _ : state) {
        double p = 0;
        double q = 0;
        double l = 0;
        double d = 0;
        switch (turn++ % 4) {
        case 0:
            p = runPipeline();
            q = runPlain();
            l = runAlone();
            d = runPair();
            break;
        case 1:
            q = runPlain();
            l = runAlone();
            d = runPair();
            p = runPipeline();
            break;
        case 2:
            l = runAlone();
            d = runPair();
            p = runPipeline();
            q = runPlain();
            break;
        default:
            d = runPair();
            p = runPipeline();
            q = runPlain();
            l = runAlone();
            break;
        }
        state.SetIterationTime(p);
        pipelineTotal += p;
        plainTotal += q;
        aloneTotal += l;
        pairTotal += d;
    }
    if (decodedA < decodedAlone - 2 * int(state.iterations()))
        state.SkipWithError("the pipeline decoded fewer frames than libltc alone");

    const double audioSeconds = double(Seconds) * double(state.iterations());
    state.counters["x_realtime"] = audioSeconds / pipelineTotal;
    state.counters["libltc_x_realtime"] = audioSeconds / aloneTotal;
    state.counters["ratio_to_libltc"] = aloneTotal / pipelineTotal;
    state.counters["ratio_to_2decoders"] = pairTotal / pipelineTotal;
    // Pipeline time / the same pipeline without the front end (1.3: 30 % slower).
    state.counters["frontend_cost_x"] = pipelineTotal / plainTotal;
    // Pipeline time / two bare libltc decoders.
    state.counters["x_of_2decoders"] = pipelineTotal / pairTotal;
    ltc_decoder_free(alone);
    ltc_decoder_free(pairA);
    ltc_decoder_free(pairB);
}

} // namespace

BENCHMARK(BM_BlockPipeline)
    ->Arg(8)
    ->Arg(2)
    ->ArgNames({"channels"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
