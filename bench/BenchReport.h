#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace tavelo::bench
{

/** One line of the summary: a benchmark's time per iteration as a ratio to a reference
    benchmark of the same run. */
struct Ratio
{
    std::string label;
    std::string measured;
    std::string reference;
    /** Print reference / measured ("times faster") instead of measured / reference. */
    bool speedUp = true;
};

/** The usual console table, then a summary of the given ratios, for the README's table. */
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    explicit RatioReporter (std::vector<Ratio> ratiosToPrint)
        : ConsoleReporter (OO_Tabular)
        , ratios (std::move (ratiosToPrint))
    {
    }

    void ReportRuns (const std::vector<Run>& runs) override
    {
        for (const auto& run : runs)
            if (!run.error_occurred)
                nanoseconds[run.benchmark_name()] =
                    run.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier (run.time_unit);
        ConsoleReporter::ReportRuns (runs);
    }

    void Finalize() override
    {
        std::printf ("\n%-52s %14s %14s %10s\n", "Figure", "measured", "reference", "ratio");
        for (const auto& r : ratios)
        {
            const auto m = find (r.measured), ref = find (r.reference);
            if (m == nanoseconds.end() || ref == nanoseconds.end())
                continue;
            const double ratio = r.speedUp ? ref->second / m->second : m->second / ref->second;
            std::printf ("%-52s %14s %14s %9.2fx\n", r.label.c_str(), format (m->second).c_str(),
                         format (ref->second).c_str(), ratio);
        }
        std::fflush (stdout);
    }

    /** A time in ns with a unit that keeps it readable. */
    static std::string format (double ns)
    {
        char text[32];
        if (ns < 1e4)
            std::snprintf (text, sizeof (text), "%.0f ns", ns);
        else if (ns < 1e7)
            std::snprintf (text, sizeof (text), "%.1f us", ns * 1e-3);
        else
            std::snprintf (text, sizeof (text), "%.2f ms", ns * 1e-6);
        return text;
    }

private:
    // The median over repetitions when there were any, else the single run.
    std::map<std::string, double>::const_iterator find (const std::string& name) const
    {
        const auto median = nanoseconds.find (name + "_median");
        return median != nanoseconds.end() ? median : nanoseconds.find (name);
    }

    std::vector<Ratio> ratios;
    std::map<std::string, double> nanoseconds;
};

/** Runs the registered benchmarks, printing the ratios at the end. */
inline int runWithRatios (int argc, char** argv, std::vector<Ratio> ratios)
{
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    RatioReporter reporter (std::move (ratios));
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    return 0;
}

} // namespace tavelo::bench
