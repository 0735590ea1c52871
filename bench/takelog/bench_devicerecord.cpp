// Loading a working file of 10,000 takes whose takes carry device records (5 devices each, as
// a healthy take leaves them) against loading the same file without them, measured in the same
// run. A load is what Load/Reload do with the takes on the window's thread: parse the bytes and
// read the takes into the model. The search for damaged device records (the one console line)
// runs beside it on a worker thread and is measured on its own.
//
//   bench_devicerecord [--benchmark_filter=...]    (the ratio is printed after the table)

#include "devicerecord.h"
#include "fastestreporter.h"
#include "sampletake.h"
#include "taketreemodel.h"
#include "workingfilejson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

constexpr int TakeCount = 10000;
constexpr int Repetitions = 9;

// A healthy take's record: five devices, each with its start, confirmation, stop and clip.
QJsonObject sampleRecord(int i)
{
    QJsonArray devices;
    const char *const names[] = {"Capture", "OSC", "Deck", "OBS", "Simulated"};
    const char *const kinds[] = {"capture-xml", "osc", "hyperdeck", "obs", "simulated"};
    for (int d = 0; d < 5; ++d) {
        const QString clip = d == 3 ? QStringLiteral("/videos/take_%1.mkv").arg(i) : QStringLiteral("take_%1.mov").arg(i);
        QJsonArray events{
            QJsonObject{{"ms", 12 + d}, {"status", "ONLINE"}, {"info", "Record sent, waiting for the peer"}},
            QJsonObject{{"ms", 140 + d}, {"status", "RECORDING"}, {"info", "Recording take"}},
            QJsonObject{{"ms", 30100 + d}, {"status", "ONLINE"}, {"info", "Stopped"}},
        };
        devices.append(QJsonObject{{"kind", kinds[d]}, {"name", names[d]}, {"confirms", d != 0},
                                   {"startSentMs", d}, {"confirmedMs", d == 0 ? QJsonValue() : QJsonValue(140 + d)},
                                   {"clip", clip}, {"stopSentMs", 30000}, {"stopConfirmedMs", 30100 + d},
                                   {"events", events}, {"eventsLeftOut", 0}, {"ok", true},
                                   {"outcome", d == 0 ? "sent, not confirmed" : "confirmed"}});
    }
    return QJsonObject{{"version", 1}, {"verdict", "complete"}, {"afterStopS", 3.0}, {"confirmS", 5.0},
                       {"wallStart", "2026-12-14T10:00:00.000+01:00"}, {"wallEnd", "2026-12-14T10:00:30.000+01:00"},
                       {"durationMs", 30000}, {"devices", devices}};
}

QByteArray fileBytes(bool withRecords)
{
    TakeTreeModel model;
    for (int i = 0; i < TakeCount; ++i) {
        Take take = sampleTake(i);
        if (withRecords)
            take.deviceRecord = DeviceRecord::storedForm(sampleRecord(i));
        model.addTake(take);
    }
    QJsonObject json;
    model.writeJSON(json);
    return QJsonDocument(json).toJson(QJsonDocument::Indented);
}

const QByteArray &bytes(bool withRecords)
{
    static const QByteArray without = fileBytes(false);
    static const QByteArray with = fileBytes(true);
    return withRecords ? with : without;
}

void load(benchmark::State &state, bool withRecords)
{
    const QByteArray &data = bytes(withRecords);
    TakeTreeModel model;
    for (auto _ : state) {
        const WorkingFileJson::Split file = WorkingFileJson::parseSplit(data);
        model.readTakes(*TakeTreeModel::takesFromJson(file), ImportMode::Replace);
        benchmark::DoNotOptimize(model.rowCount());
    }
}

// The worker thread's part: every record read once.
void BM_DamagedScan(benchmark::State &state)
{
    const QList<Take> takes = *TakeTreeModel::takesFromJson(WorkingFileJson::parseSplit(bytes(true)));
    for (auto _ : state) {
        QString first;
        benchmark::DoNotOptimize(DeviceRecord::countDamaged(takes, &first));
    }
}

void BM_LoadWithoutRecords(benchmark::State &state) { load(state, false); }
void BM_LoadWithRecords(benchmark::State &state) { load(state, true); }

// Qt's parse alone of the file with records, for seeing where the time goes.
void BM_ParseWithRecords(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(QJsonDocument::fromJson(bytes(true)));
}

#define VESK_BENCH(name) BENCHMARK(name)->Unit(benchmark::kMillisecond)->Repetitions(Repetitions)
VESK_BENCH(BM_LoadWithoutRecords);
VESK_BENCH(BM_LoadWithRecords);
VESK_BENCH(BM_ParseWithRecords);
VESK_BENCH(BM_DamagedScan);


} // namespace

int main(int argc, char **argv)
{
    FastestReporter reporter;
    if (!runInterleaved(argc, argv, reporter))
        return 1;
    const auto fastest = [](const std::map<std::string, double> &times, const char *name) {
        const auto it = times.find(name);
        return it == times.end() ? 0.0 : it->second;
    };
    std::printf("\n%d takes: %.1f MB without device records, %.1f MB with; fastest of %d repetitions:\n",
                TakeCount, bytes(false).size() / 1e6, bytes(true).size() / 1e6, Repetitions);
    for (const auto &[clock, times] : {std::pair{"wall clock", &reporter.fastestMs},
                                        std::pair{"CPU time", &reporter.fastestCpuMs}}) {
        const double without = fastest(*times, "BM_LoadWithoutRecords");
        if (without <= 0)
            continue;
        const double with = fastest(*times, "BM_LoadWithRecords");
        const double parse = fastest(*times, "BM_ParseWithRecords");
        const double scan = fastest(*times, "BM_DamagedScan");
        std::printf("%s:\n", clock);
        std::printf("  load with records %8.2f ms = %5.2f x without (%.2f ms)\n", with, with / without, without);
        std::printf("  Qt's parse of the file with records %7.2f ms = %5.2f x the load without\n", parse, parse / without);
        std::printf("  damaged-record scan (worker thread) %7.2f ms = %5.2f x the load without\n", scan, scan / without);
    }
    return 0;
}
