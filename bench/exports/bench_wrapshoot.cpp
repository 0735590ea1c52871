// Wrap Shoot against the CSV export of the same log, measured in the same run (the machine is
// shared: only the ratios mean much). The log is a long day: 2,000 takes with marks, subjects
// and meta, as the take-log benchmarks use.
//
//   - baseline: the CSV export as File > Export writes it (the take model's writeCSV to a file);
//   - each deliverable on its own, rendered in memory and then also written (atomically), for
//     where the time goes;
//   - the whole wrap: all six files into a new folder, written aside and renamed.
//
// Every figure is the fastest of several repetitions, interleaved, since other load only ever
// adds time.
//
//   QT_QPA_PLATFORM=offscreen bench_wrapshoot [--takes N] [--reps N]
#include "sampletake.h"
#include "takeexport.h"
#include "taketreemodel.h"
#include "wrapshoot.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    int takeCount = 2000;
    int repetitions = 7;
    const QStringList arguments = app.arguments();
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments.at(i) == QLatin1String("--takes"))
            takeCount = arguments.at(i + 1).toInt();
        else if (arguments.at(i) == QLatin1String("--reps"))
            repetitions = arguments.at(i + 1).toInt();
    }

    TakeTreeModel model;
    for (int i = 0; i < takeCount; ++i)
        model.addTake(sampleTake(i));
    const QList<Take> takes = model.takes();
    ExportOptions options;
    options.company = QStringLiteral("Stage Co");
    options.project = QStringLiteral("Benchmark");
    options.shoot = QStringLiteral("Day 1");
    options.date = QDate(2026, 12, 14);

    QTemporaryDir dir;
    int serial = 0;
    std::vector<std::pair<std::string, std::function<void()>>> cases;
    cases.emplace_back("CSV export (baseline)", [&] {
        QFile file(dir.filePath(QStringLiteral("export-%1.csv").arg(++serial)));
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        model.writeCSV(file);
        file.close();
    });
    for (ExportFormat format : TakeExport::formats()) {
        if (format == ExportFormat::Csv)
            continue;
        cases.emplace_back("  " + TakeExport::suffix(format).toStdString() + " rendered", [&, format] {
            TakeExport::render(format, takes, options);
        });
        cases.emplace_back("  " + TakeExport::suffix(format).toStdString() + " alone", [&, format] {
            TakeExport::write(format, takes, options,
                              dir.filePath(QStringLiteral("alone-%1.%2").arg(++serial).arg(TakeExport::suffix(format))));
        });
    }
    cases.emplace_back("Wrap Shoot (all six files)", [&] {
        const QString shoot = dir.filePath(QStringLiteral("shoot-%1").arg(++serial));
        QDir().mkpath(shoot);
        const WrapShoot::Result result = WrapShoot::run(takes, options, shoot);
        if (!result.ok)
            std::fprintf(stderr, "wrap failed: %s\n", qPrintable(result.error));
    });

    std::map<std::string, std::vector<double>> times;
    for (int rep = 0; rep < repetitions; ++rep) {
        for (const auto &[name, run] : cases) {
            QElapsedTimer timer;
            timer.start();
            run();
            times[name].push_back(double(timer.nsecsElapsed()) / 1e6);
        }
    }
    const auto best = [&](const std::string &name) {
        return *std::min_element(times[name].begin(), times[name].end());
    };
    const double baseline = best("CSV export (baseline)");
    std::printf("%d takes, fastest of %d interleaved repetitions\n", takeCount, repetitions);
    for (const auto &[name, run] : cases) {
        std::vector<double> sorted = times[name];
        std::sort(sorted.begin(), sorted.end());
        std::printf("%-30s %9.1f ms (median %9.1f)  %6.1fx the CSV export\n", name.c_str(), best(name),
                    sorted[sorted.size() / 2], best(name) / baseline);
    }
    return 0;
}
