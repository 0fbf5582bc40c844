#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bench {

// Grid sizes and the distances to the next shown row that the grid benchmarks
// use and the summary reports.
constexpr std::size_t GridSmall = 100000;
constexpr std::size_t GridLarge = 1000000;
constexpr std::size_t EnterSteps[] = {10, 10000};

// The console output of Google Benchmark, plus a record of every run's real
// time and counters keyed by "<function>/<argument>" (for example
// "BM_Load/100000"), so the summary is made from the very runs shown above it.
class SummaryReporter : public benchmark::ConsoleReporter
{
public:
    using ConsoleReporter::ConsoleReporter;

    void ReportRuns(const std::vector<Run> &runs) override;

    // Mean real time of one iteration in milliseconds, over all repetitions.
    std::optional<double> milliseconds(const std::string &key) const;
    std::optional<double> counter(const std::string &key, const std::string &name) const;
    // The message of a run that failed, if one did.
    std::optional<std::string> error(const std::string &key) const;

private:
    struct Record
    {
        double seconds = 0;   // summed over repetitions
        int repetitions = 0;
        std::map<std::string, double> counters;
    };
    std::map<std::string, Record> FRecords;
    std::map<std::string, std::string> FErrors;
};

// The load and save targets for each pack size, then the grid and start-up
// targets, checked against the recorded runs. Only a report: the process exits
// successfully whatever it says.
void printSummary(const SummaryReporter &reporter, const std::vector<std::size_t> &sizes,
                  const std::map<std::size_t, double> &fileMegabytes);

std::string sizeLabel(std::size_t n);

// The targets of the string check, the CSV export and the combine
// (ChecksBenchmarks.cpp); prints nothing when none of them ran.
void printChecksSummary(const SummaryReporter &reporter);
// The translation job rows (TranslateBenchmarks.cpp); nothing when it did not run.
void printTranslateSummary(const SummaryReporter &reporter);
// The PO and XLIFF exchange rows (ExchangeBenchmarks.cpp); nothing when it did not run.
void printExchangeSummary(const SummaryReporter &reporter);

} // namespace bench
