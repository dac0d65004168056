// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace tavelo::bench
{

/** One line of the summary: a benchmark's figure as a ratio to a reference benchmark of the
    same run, and against a target when it has one. */
struct Ratio
{
    std::string label;
    std::string measured;
    std::string reference;
    /** Print reference / measured ("times faster") instead of measured / reference. */
    bool speedUp = true;
    /** Compare this user counter (in `unit`) instead of the time per iteration. */
    std::string percentCounter = {};
    /** The target the figure must stay within: ns, or percent with percentCounter; 0 for none. */
    double target = 0.0;
    /** Print measured - reference instead of a ratio; the target then bounds that difference. */
    bool difference = false;
    /** The counter's unit. */
    std::string unit = "%";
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
            {
                auto& figures = results[run.benchmark_name()];
                figures[""] = run.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier (run.time_unit);
                for (const auto& [name, counter] : run.counters)
                    figures[name] = counter.value;
            }
        ConsoleReporter::ReportRuns (runs);
    }

    void Finalize() override
    {
        std::printf ("\n%-64s %12s %12s %10s %10s\n", "Figure", "measured", "reference", "ratio/diff", "target");
        for (const auto& r : ratios)
        {
            const double m = find (r.measured, r.percentCounter);
            if (m < 0)
                continue;
            const double ref = r.reference.empty() ? -1.0 : find (r.reference, r.percentCounter);
            const bool percent = !r.percentCounter.empty();

            const auto unit = percent ? r.unit : std::string();
            std::string ratio = "-";
            if (r.difference && ref >= 0)
                ratio = (m >= ref ? "+" : "") + format (m - ref, unit);
            else if (ref > 0 && m > 0)
                ratio = formatRatio (r.speedUp ? ref / m : m / ref);
            std::printf ("%-64s %12s %12s %10s %10s\n", r.label.c_str(), format (m, unit).c_str(),
                         ref < 0 ? "-" : format (ref, unit).c_str(), ratio.c_str(),
                         r.target > 0 ? format (r.target, unit).c_str() : "-");
        }
        std::fflush (stdout);
    }

    /** A time in ns with a unit that keeps it readable, or a counter's value in its unit. */
    static std::string format (double value, const std::string& unit = {})
    {
        char text[32];
        if (!unit.empty())
            std::snprintf (text, sizeof (text), "%.3f %s", value, unit.c_str());
        else if (value < 1e4)
            std::snprintf (text, sizeof (text), "%.0f ns", value);
        else if (value < 1e6)
            std::snprintf (text, sizeof (text), "%.1f us", value * 1e-3);
        else
            std::snprintf (text, sizeof (text), "%.2f ms", value * 1e-6);
        return text;
    }

private:
    static std::string formatRatio (double ratio)
    {
        char text[32];
        std::snprintf (text, sizeof (text), "%.2fx", ratio);
        return text;
    }

    // The median over repetitions when there were any, else the single run; -1 if absent.
    double find (const std::string& name, const std::string& counter) const
    {
        auto run = results.find (name + "_median");
        if (run == results.end())
            run = results.find (name);
        if (run == results.end())
            return -1.0;
        const auto figure = run->second.find (counter);
        return figure == run->second.end() ? -1.0 : figure->second;
    }

    std::vector<Ratio> ratios;
    std::map<std::string, std::map<std::string, double>> results;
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
