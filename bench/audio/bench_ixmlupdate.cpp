// The audio thread's push() while the take's iXML is replaced, against the same pushes without
// any replacement, in one run. The recorder's thread must never wait for the metadata rewrite,
// which the writer thread does between write-outs: its push() times should not change.
//
// 8 channels of 32-bit samples at 48 kHz in blocks of 10 ms, pushed at ten times real time;
// in the second run another thread hands the writer a full-size iXML body every millisecond
// (far more often than Stop and the take editor do). Reported: push() time percentiles and the
// ratio of the two runs, and how many bodies the writer took.
//
//   bench_ixmlupdate [--blocks N]
#include "audioFileWriter.h"
#include "bw64chunks.h"
#include "bw64utils.h"
#include "ixmlmetadata.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

struct Run
{
    std::vector<double> pushUs;
    long updates = 0;
};

Run record(const std::filesystem::path &path, int blocks, bool updating)
{
    constexpr int Channels = 8;
    constexpr int Rate = 48000;
    constexpr int Frames = Rate / 100;
    const std::string body(std::size_t(IxmlMetadata::ReservedBytes), 'x');
    AudioFileWriter::Options options;
    options.metadata = std::make_shared<bw64::ReservedChunk>(bw64::utils::fourCC("iXML"),
                                                             std::uint64_t(IxmlMetadata::ReservedBytes), body);
    AudioFileWriter writer(path.string(), AudioFileWriter::SampleType::Int32, Channels, Rate, 32, {}, options);
    writer.waitOpened();

    std::atomic<bool> done{false};
    Run run;
    std::thread updater;
    if (updating) {
        updater = std::thread([&] {
            std::string next = body;
            while (!done.load()) {
                next[0] = char('a' + run.updates % 26);
                if (writer.updateMetadata(next))
                    ++run.updates;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    std::vector<char> block(std::size_t(Frames) * Channels * 4, 1);
    run.pushUs.reserve(std::size_t(blocks));
    const auto start = Clock::now();
    for (int i = 0; i < blocks; ++i) {
        // Ten times real time: a block every millisecond.
        std::this_thread::sleep_until(start + std::chrono::milliseconds(i));
        const auto before = Clock::now();
        if (writer.push(block.data(), Frames) != AudioFileWriter::PushResult::Taken) {
            std::fprintf(stderr, "push refused at block %d\n", i);
            std::exit(1);
        }
        run.pushUs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - before).count());
    }
    done = true;
    if (updater.joinable())
        updater.join();
    writer.finish();
    writer.waitFinished(60000);
    return run;
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p / 100.0 * double(values.size())))];
}

} // namespace

int main(int argc, char **argv)
{
    int blocks = 6000;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--blocks") == 0)
            blocks = std::atoi(argv[i + 1]);
    }
    const auto dir = std::filesystem::temp_directory_path() / ("bench_ixmlupdate_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // Interleaved, twice each: other load on the machine only ever adds time.
    Run quiet, busy;
    for (int round = 0; round < 2; ++round) {
        Run q = record(dir / "quiet.wav", blocks, false);
        Run b = record(dir / "busy.wav", blocks, true);
        quiet.pushUs.insert(quiet.pushUs.end(), q.pushUs.begin(), q.pushUs.end());
        busy.pushUs.insert(busy.pushUs.end(), b.pushUs.begin(), b.pushUs.end());
        busy.updates += b.updates;
    }
    std::filesystem::remove_all(dir);

    std::printf("%d blocks of 10 ms (8 ch, 32-bit, 48 kHz) per run, two runs each\n", blocks);
    std::printf("%-28s %9s %9s %9s %9s\n", "push() time, us", "p50", "p99", "p99.9", "max");
    for (const auto &[name, run] : {std::pair<const char *, const Run &>{"no iXML updates (baseline)", quiet},
                                    std::pair<const char *, const Run &>{"iXML replaced every 1 ms", busy}}) {
        std::printf("%-28s %9.2f %9.2f %9.2f %9.2f\n", name, percentile(run.pushUs, 50), percentile(run.pushUs, 99),
                    percentile(run.pushUs, 99.9), percentile(run.pushUs, 100));
    }
    std::printf("ratio (updates / baseline): p50 %.2fx  p99 %.2fx  p99.9 %.2fx\n",
                percentile(busy.pushUs, 50) / percentile(quiet.pushUs, 50),
                percentile(busy.pushUs, 99) / percentile(quiet.pushUs, 99),
                percentile(busy.pushUs, 99.9) / percentile(quiet.pushUs, 99.9));
    std::printf("iXML bodies handed over: %ld\n", busy.updates);
    return 0;
}
