#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

// Shows the aggregates and keeps the fastest repetition of every benchmark for the ratios, by
// the clock and by the CPU time of the measuring thread (which other load on a busy machine
// inflates far less).
class FastestReporter : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> fastestMs;
    std::map<std::string, double> fastestCpuMs;

    void ReportRuns(const std::vector<Run> &runs) override
    {
        std::vector<Run> aggregates;
        for (const Run &run : runs) {
            if (run.run_type == Run::RT_Aggregate) {
                aggregates.push_back(run);
                continue;
            }
            const std::string &name = run.run_name.function_name;
            const double ms = run.GetAdjustedRealTime();
            const auto it = fastestMs.find(name);
            if (it == fastestMs.end() || ms < it->second)
                fastestMs[name] = ms;
            const double cpuMs = run.GetAdjustedCPUTime();
            const auto cpu = fastestCpuMs.find(name);
            if (cpu == fastestCpuMs.end() || cpuMs < cpu->second)
                fastestCpuMs[name] = cpuMs;
        }
        ConsoleReporter::ReportRuns(aggregates);
    }
};

// Runs every registered benchmark with repetitions interleaved (other load on the machine then
// falls on all of them alike) into `reporter`; false on arguments it does not know.
inline bool runInterleaved(int argc, char **argv, FastestReporter &reporter)
{
    std::vector<char *> arguments(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    arguments.insert(arguments.begin() + 1, interleave);
    int count = int(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data()))
        return false;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return true;
}
