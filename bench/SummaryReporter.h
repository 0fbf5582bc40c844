#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bench {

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

private:
    struct Record
    {
        double seconds = 0;   // summed over repetitions
        int repetitions = 0;
        std::map<std::string, double> counters;
    };
    std::map<std::string, Record> FRecords;
};

// The load and save targets for each pack size, checked against the recorded
// runs. Only a report: the process exits successfully whatever it says.
void printSummary(const SummaryReporter &reporter, const std::vector<std::size_t> &sizes,
                  const std::map<std::size_t, double> &fileMegabytes);

std::string sizeLabel(std::size_t n);

} // namespace bench
