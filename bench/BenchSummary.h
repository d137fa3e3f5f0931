// One summary line per figure, "name value unit floor ratio", so that a run
// can be set beside the last one: the figure's median (or mean) time, and
// where the figure has a floor measured in the same run, the floor and the
// ratio of the two ("-" where there is none). Lines go to the console and,
// when TAVMO_BENCH_SUMMARY names a file, are appended to it (scripts/bench
// prints that file at the end).
#pragma once
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <map>
#include <string>
#include <vector>

namespace benchtill {

// A figure: the benchmark (function name, with "/arg" when it has one) and the
// unit shown; floorOf names the benchmark that bounds it, empty when none.
struct Figure {
    std::string name;
    std::string benchmark;
    std::string unit; // "s", "ms" or "us"; "MB" for a size
    std::string floorOf;
};

// A value already known in seconds (a counter, a figure measured outside a timed loop),
// or in MB for a figure of that unit.
inline std::map<std::string, double>& ExtraSeconds()
{
    static std::map<std::string, double> values;
    return values;
}

class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& reports) override
    {
        benchmark::ConsoleReporter::ReportRuns(reports);
        for (const Run& r : reports) {
            if (r.error_occurred || r.iterations == 0)
                continue;
            if (!r.aggregate_name.empty() && r.aggregate_name != "median")
                continue;
            std::string key = r.run_name.function_name;
            if (!r.run_name.args.empty())
                key += "/" + r.run_name.args;
            const double seconds = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
            // A median beats the plain run of the same benchmark.
            if (r.aggregate_name == "median" || !medians_.count(key))
                seconds_[key] = seconds;
            if (r.aggregate_name == "median")
                medians_[key] = true;
        }
    }

    // Prints the lines of the figures that ran.
    void printSummary(const std::vector<Figure>& figures) const
    {
        std::FILE* file = nullptr;
        if (const char* path = std::getenv("TAVMO_BENCH_SUMMARY"); path && *path)
            file = std::fopen(path, "a");
        for (const Figure& f : figures) {
            const auto value = find(f.benchmark);
            if (!value)
                continue;
            // A size in MB is kept in MB.
            const double scale = f.unit == "s" || f.unit == "MB" ? 1 : f.unit == "ms" ? 1e3 : 1e6;
            char line[256];
            const auto floorValue = f.floorOf.empty() ? std::optional<double>() : find(f.floorOf);
            if (floorValue && *floorValue > 0)
                std::snprintf(line, sizeof line, "%s %.3f %s %.3f %.2f\n", f.name.c_str(), *value * scale, f.unit.c_str(),
                              *floorValue * scale, *value / *floorValue);
            else
                std::snprintf(line, sizeof line, "%s %.3f %s - -\n", f.name.c_str(), *value * scale, f.unit.c_str());
            std::fputs(line, stdout);
            if (file)
                std::fputs(line, file);
        }
        if (file)
            std::fclose(file);
    }

private:
    std::optional<double> find(const std::string& key) const
    {
        if (const auto it = seconds_.find(key); it != seconds_.end())
            return it->second;
        if (const auto it = ExtraSeconds().find(key); it != ExtraSeconds().end())
            return it->second;
        return std::nullopt;
    }
    std::map<std::string, double> seconds_;
    std::map<std::string, bool> medians_;
};

// The main of a benchmark program that ends with the summary of its figures.
inline int RunWithSummary(int& argc, char** argv, const std::vector<Figure>& figures)
{
    benchmark::Initialize(&argc, argv);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::fputs("== summary: name value unit floor ratio\n", stdout);
    reporter.printSummary(figures);
    benchmark::Shutdown();
    return 0;
}

} // namespace benchtill
