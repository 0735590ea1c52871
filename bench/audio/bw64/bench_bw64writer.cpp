// Throughput of the BW64 writer against the plainest way to put the same bytes in a file.
//
// Every iteration writes the same amount of audio twice, in the order swapped each time: once
// through Bw64Writer (float samples in, encoded on the way, 960-frame blocks as the recorder
// hands them over), once as a std::ofstream write of the same header and sample bytes prepared
// beforehand. "ratio" is baseline time / writer time over the whole run (1.0: the writer costs
// nothing beyond the file writes); "x_realtime" is how much faster than real time the writer
// went. Files go to the system's temporary directory (TMPDIR) and are removed after each pass.
//
// BM_UpdateHeaderEverySecond shows what crash safety costs the recording thread: the time one
// updateHeader() call blocks when made after every second of audio.

#include "bw64utils.h"
#include "bw64writer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr int sampleRate = 48000;
constexpr std::uint64_t blockFrames = 960;            // 20 ms at 48 kHz
constexpr std::uint64_t bytesPerPass = 64ull << 20;   // per writer pass and per baseline pass
constexpr std::size_t distinctBlocks = 50;            // one second of varying signal, reused

using Clock = std::chrono::steady_clock;

std::filesystem::path benchDirectory()
{
    static const std::filesystem::path dir = [] {
        auto p = std::filesystem::temp_directory_path()
            / ("vesk-bench-bw64-" + std::to_string(::getpid()));
        std::filesystem::create_directories(p);
        return p;
    }();
    return dir;
}

struct Cleanup
{
    ~Cleanup()
    {
        std::error_code ignored;
        std::filesystem::remove_all(benchDirectory(), ignored);
    }
};

std::shared_ptr<bw64::Chunk> bext()
{
    std::vector<std::uint8_t> umid(64, 0);
    for (int i = 0; i < 32; ++i)
        umid[std::size_t(i)] = std::uint8_t(i * 37);
    return std::make_shared<bw64::BextChunk>("dFRAMERATE=48000", "VeskCapture", "Bench",
                                             "2024-05-01", "12:00:00", 0, 1, umid, 0, 0, 0, 0, 0,
                                             std::vector<char>{});
}

std::vector<float> signal(int channels)
{
    std::vector<float> samples(blockFrames * distinctBlocks * std::size_t(channels));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.7f * float(std::sin(double(i) * 0.0137)) + float(i % 13) * 1e-3f;
    return samples;
}

double seconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

void BM_WriteThroughput(benchmark::State &state)
{
    const int channels = int(state.range(0));
    const int bits = int(state.range(1));
    const std::size_t blockBytes = blockFrames * std::size_t(channels * bits / 8);
    const std::uint64_t blocks = bytesPerPass / blockBytes;

    const std::vector<float> samples = signal(channels);
    std::vector<unsigned char> prepared(blockBytes * distinctBlocks);
    bw64::utils::encodeSamples(samples.data(), samples.size(), unsigned(bits), prepared.data());
    const auto chunk = bext();
    const std::vector<char> header(41674, 0);

    const auto writerFile = (benchDirectory() / "writer.wav").string();
    const auto baselineFile = (benchDirectory() / "baseline.raw").string();

    auto runWriter = [&] {
        const auto start = Clock::now();
        {
            bw64::Bw64Writer writer(writerFile.c_str(), std::uint16_t(channels), sampleRate,
                                    std::uint16_t(bits), {chunk});
            for (std::uint64_t b = 0; b < blocks; ++b) {
                const float *block = samples.data()
                    + (b % distinctBlocks) * blockFrames * std::size_t(channels);
                writer.write(block, blockFrames);
            }
            writer.close();
        }
        const double elapsed = seconds(start, Clock::now());
        std::filesystem::remove(writerFile);
        return elapsed;
    };
    auto runBaseline = [&] {
        const auto start = Clock::now();
        {
            std::ofstream out(baselineFile, std::ios::binary | std::ios::trunc);
            out.write(header.data(), std::streamsize(header.size()));
            for (std::uint64_t b = 0; b < blocks; ++b) {
                const auto *block = prepared.data() + (b % distinctBlocks) * blockBytes;
                out.write(reinterpret_cast<const char *>(block), std::streamsize(blockBytes));
            }
            out.close();
            if (!out)
                state.SkipWithError("baseline write failed");
        }
        const double elapsed = seconds(start, Clock::now());
        std::filesystem::remove(baselineFile);
        return elapsed;
    };

    double writerTotal = 0;
    double baselineTotal = 0;
    bool writerFirst = true;
    for (auto _ : state) {
        double w = 0;
        double b = 0;
        if (writerFirst) {
            w = runWriter();
            b = runBaseline();
        } else {
            b = runBaseline();
            w = runWriter();
        }
        writerFirst = !writerFirst;
        state.SetIterationTime(w);
        writerTotal += w;
        baselineTotal += b;
    }

    const double passes = double(state.iterations());
    const double bytes = double(blocks * blockBytes) * passes;
    const double audioSeconds = double(blocks * blockFrames) / sampleRate * passes;
    state.SetBytesProcessed(std::int64_t(bytes));
    state.counters["ratio"] = baselineTotal / writerTotal;
    state.counters["writer_MBps"] = bytes / writerTotal / 1e6;
    state.counters["baseline_MBps"] = bytes / baselineTotal / 1e6;
    state.counters["x_realtime"] = audioSeconds / writerTotal;
}

void BM_UpdateHeaderEverySecond(benchmark::State &state)
{
    const int channels = int(state.range(0));
    const int bits = int(state.range(1));
    const std::uint64_t secondsPerPass = 10;
    const std::vector<float> samples = signal(channels);
    const auto chunk = bext();
    const auto file = (benchDirectory() / "updated.wav").string();

    double updateTotal = 0;
    double passTotal = 0;
    std::uint64_t updates = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        {
            bw64::Bw64Writer writer(file.c_str(), std::uint16_t(channels), sampleRate,
                                    std::uint16_t(bits), {chunk});
            for (std::uint64_t s = 0; s < secondsPerPass; ++s) {
                for (std::size_t b = 0; b < distinctBlocks; ++b)
                    writer.write(samples.data() + b * blockFrames * std::size_t(channels),
                                 blockFrames);
                const auto before = Clock::now();
                writer.updateHeader();
                updateTotal += seconds(before, Clock::now());
                ++updates;
            }
            writer.close();
        }
        const double elapsed = seconds(start, Clock::now());
        std::filesystem::remove(file);
        state.SetIterationTime(elapsed);
        passTotal += elapsed;
    }
    state.counters["update_ms"] = updateTotal / double(updates) * 1e3;
    state.counters["x_realtime"] =
        double(secondsPerPass) * double(state.iterations()) / passTotal;
}

} // namespace

BENCHMARK(BM_WriteThroughput)
    ->ArgsProduct({{2, 8, 64}, {16, 24, 32}})
    ->ArgNames({"channels", "bits"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

BENCHMARK(BM_UpdateHeaderEverySecond)
    ->Args({2, 24})
    ->Args({64, 32})
    ->ArgNames({"channels", "bits"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

int main(int argc, char **argv)
{
    const Cleanup cleanup;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
