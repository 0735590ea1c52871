// Saving and loading the take log of a long shoot day. The working file is saved after every
// change, so the save path runs on every edit; each figure is reported against the bare
// QJsonDocument serialisation or parse of the same document, measured in the same run.
//
//   bench_takelog [--benchmark_filter=...]    (ratios are printed after the table)

#include "fastestreporter.h"
#include "sampletake.h"
#include "taketreemodel.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

constexpr int TakeCount = 10000;
// The machine is shared: every figure is the fastest of several repetitions, run interleaved
// with the other benchmarks, since other load only ever adds time.
constexpr int Repetitions = 9;

// A log as a day of shooting leaves it: 5 marks, 3 subjects and 4 meta pairs per take.
TakeTreeModel &sampleModel()
{
    static TakeTreeModel *model = [] {
        auto *m = new TakeTreeModel;
        for (int i = 0; i < TakeCount; ++i)
            m->addTake(sampleTake(i));
        return m;
    }();
    return *model;
}

const QJsonObject &sampleObject()
{
    static const QJsonObject object = [] {
        QJsonObject json;
        sampleModel().writeJSON(json);
        return json;
    }();
    return object;
}

const QByteArray &sampleBytes()
{
    static const QByteArray bytes = QJsonDocument(sampleObject()).toJson(QJsonDocument::Indented);
    return bytes;
}

// Baseline: serialise the finished document, as the save does after building it.
void BM_BareToJson(benchmark::State &state)
{
    const QJsonObject &object = sampleObject();
    for (auto _ : state)
        benchmark::DoNotOptimize(QJsonDocument(object).toJson(QJsonDocument::Indented));
}

// For comparison only: the working file is written indented.
void BM_BareToJsonCompact(benchmark::State &state)
{
    const QJsonObject &object = sampleObject();
    for (auto _ : state)
        benchmark::DoNotOptimize(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// A model holding the sample log that has never written it (the first save after a load).
std::unique_ptr<TakeTreeModel> freshModel()
{
    auto model = std::make_unique<TakeTreeModel>();
    for (const Take &take : sampleModel().takes())
        model->addTake(take);
    return model;
}

void BM_WriteJSONFirst(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        const auto model = freshModel();
        state.ResumeTiming();
        QJsonObject json;
        model->writeJSON(json);
        benchmark::DoNotOptimize(json);
    }
}

// The first save after a load: every take's object is built.
void BM_SaveFirst(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        const auto model = freshModel();
        state.ResumeTiming();
        QJsonObject json;
        model->writeJSON(json);
        benchmark::DoNotOptimize(QJsonDocument(json).toJson(QJsonDocument::Indented));
    }
}

// The save that follows a keystroke in the notes of the recording take.
void BM_SaveAfterEdit(benchmark::State &state)
{
    const auto model = freshModel();
    QJsonObject warmUp;
    model->writeJSON(warmUp);
    const QModelIndex notes = model->index(model->rowCount() - 1, Take::ColumnNotes);
    int keystroke = 0;
    for (auto _ : state) {
        model->setData(notes, QStringLiteral("notes %1").arg(++keystroke));
        QJsonObject json;
        model->writeJSON(json);
        benchmark::DoNotOptimize(QJsonDocument(json).toJson(QJsonDocument::Indented));
    }
}

// Baseline: parse the working file's bytes.
void BM_BareFromJson(benchmark::State &state)
{
    const QByteArray &bytes = sampleBytes();
    for (auto _ : state)
        benchmark::DoNotOptimize(QJsonDocument::fromJson(bytes));
}

void BM_ReadJSON(benchmark::State &state)
{
    const QJsonObject &object = sampleObject();
    TakeTreeModel model;
    for (auto _ : state) {
        model.readJSON(object, ImportMode::Replace);
        benchmark::DoNotOptimize(model.rowCount());
    }
}

// A reload: parse the bytes and read the takes into a model that holds the same log.
void BM_Load(benchmark::State &state)
{
    const QByteArray &bytes = sampleBytes();
    TakeTreeModel model;
    for (auto _ : state) {
        model.readJSON(QJsonDocument::fromJson(bytes).object(), ImportMode::Replace);
        benchmark::DoNotOptimize(model.rowCount());
    }
}

void BM_WriteCSV(benchmark::State &state)
{
    const TakeTreeModel &model = sampleModel();
    for (auto _ : state) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        benchmark::DoNotOptimize(model.writeCSV(buffer));
    }
}

#define VESK_BENCH(name) \
    BENCHMARK(name)->Unit(benchmark::kMillisecond)->Repetitions(Repetitions)
VESK_BENCH(BM_BareToJson);
VESK_BENCH(BM_BareToJsonCompact);
VESK_BENCH(BM_WriteJSONFirst);
VESK_BENCH(BM_SaveFirst);
VESK_BENCH(BM_SaveAfterEdit);
VESK_BENCH(BM_BareFromJson);
VESK_BENCH(BM_ReadJSON);
VESK_BENCH(BM_Load);
VESK_BENCH(BM_WriteCSV);


} // namespace

int main(int argc, char **argv)
{
    FastestReporter reporter;
    if (!runInterleaved(argc, argv, reporter))
        return 1;

    const auto ratio = [&reporter](const char *name, const char *baseline) {
        const auto it = reporter.fastestMs.find(name);
        const auto base = reporter.fastestMs.find(baseline);
        if (it == reporter.fastestMs.end() || base == reporter.fastestMs.end() || base->second <= 0)
            return;
        std::printf("%-21s %8.2f ms = %5.2f x %s (%.2f ms)\n", name, it->second,
                    it->second / base->second, baseline, base->second);
    };
    std::printf("\n%d takes, %.1f MB of indented JSON; fastest of %d repetitions:\n", TakeCount,
                sampleBytes().size() / 1e6, Repetitions);
    ratio("BM_WriteJSONFirst", "BM_BareToJson");
    ratio("BM_SaveFirst", "BM_BareToJson");
    ratio("BM_SaveAfterEdit", "BM_BareToJson");
    ratio("BM_BareToJsonCompact", "BM_BareToJson");
    ratio("BM_ReadJSON", "BM_BareFromJson");
    ratio("BM_Load", "BM_BareFromJson");
    ratio("BM_WriteCSV", "BM_BareToJson");
    return 0;
}
