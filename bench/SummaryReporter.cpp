#include "SummaryReporter.h"

#include <cstdio>
#include <iostream>

namespace bench {
namespace {

constexpr double LoadRatioTarget = 2.5;      // our load against pugixml's parse
constexpr double SaveRatioTarget = 2.0;      // our save against pugixml's save
constexpr double ScalingTarget = 12.0;       // load of 1M entries against 100k
constexpr double MemoryRatioTarget = 4.0;    // heap held by a loaded pack against its file size

std::string number(std::optional<double> v, const char *format = "%.1f")
{
    if (!v)
        return "n/a";
    char text[32];
    std::snprintf(text, sizeof text, format, *v);
    return text;
}

std::optional<double> ratio(std::optional<double> a, std::optional<double> b)
{
    if (!a || !b || *b <= 0)
        return std::nullopt;
    return *a / *b;
}

std::string keyOf(const char *function, std::size_t n)
{
    std::string key(function);
    key += '/';
    key += std::to_string(n);
    return key;
}

const char *verdict(std::optional<double> value, double limit)
{
    if (!value)
        return "n/a";
    return *value <= limit ? "PASS" : "FAIL";
}

} // namespace

void SummaryReporter::ReportRuns(const std::vector<Run> &runs)
{
    for (const Run &run : runs) {
        if (run.error_occurred || run.run_type != Run::RT_Iteration || run.iterations <= 0)
            continue;
        std::string key = run.run_name.function_name;
        if (!run.run_name.args.empty())
            key += "/" + run.run_name.args;
        Record &r = FRecords[key];
        r.seconds += run.real_accumulated_time / static_cast<double>(run.iterations);
        ++r.repetitions;
        for (const auto &[name, c] : run.counters)
            r.counters[name] = c.value;
    }
    ConsoleReporter::ReportRuns(runs);
}

std::optional<double> SummaryReporter::milliseconds(const std::string &key) const
{
    const auto it = FRecords.find(key);
    if (it == FRecords.end() || it->second.repetitions == 0)
        return std::nullopt;
    return it->second.seconds / it->second.repetitions * 1e3;
}

std::optional<double> SummaryReporter::counter(const std::string &key, const std::string &name) const
{
    const auto it = FRecords.find(key);
    if (it == FRecords.end())
        return std::nullopt;
    const auto c = it->second.counters.find(name);
    if (c == it->second.counters.end())
        return std::nullopt;
    return c->second;
}

std::string sizeLabel(std::size_t n)
{
    if (n >= 1000000 && n % 1000000 == 0)
        return std::to_string(n / 1000000) + "M";
    if (n >= 1000 && n % 1000 == 0)
        return std::to_string(n / 1000) + "k";
    return std::to_string(n);
}

void printSummary(const SummaryReporter &reporter, const std::vector<std::size_t> &sizes,
                  const std::map<std::size_t, double> &fileMegabytes)
{
    std::cout.flush();
    std::printf("\nSummary (ms per call, real time; ratio = Quillon / pugixml)\n");
    std::printf("%-6s %9s | %9s %10s %6s %-4s | %9s %10s %6s %-4s\n", "N", "file MB", "load", "pugi parse",
                "ratio", "<=2.5", "save", "pugi save", "ratio", "<=2");
    for (std::size_t n : sizes) {
        const auto load = reporter.milliseconds(keyOf("BM_Load", n));
        const auto parse = reporter.milliseconds(keyOf("BM_PugiParse", n));
        const auto save = reporter.milliseconds(keyOf("BM_Save", n));
        const auto pugiSave = reporter.milliseconds(keyOf("BM_PugiSaveDurable", n));
        const auto file = fileMegabytes.find(n);
        const std::string mb = file == fileMegabytes.end() ? "n/a" : number(file->second);
        const auto loadRatio = ratio(load, parse);
        const auto saveRatio = ratio(save, pugiSave);
        std::printf("%-6s %9s | %9s %10s %6s %-4s | %9s %10s %6s %-4s\n", sizeLabel(n).c_str(), mb.c_str(),
                    number(load).c_str(), number(parse).c_str(), number(loadRatio, "%.2f").c_str(),
                    verdict(loadRatio, LoadRatioTarget), number(save).c_str(), number(pugiSave).c_str(),
                    number(saveRatio, "%.2f").c_str(), verdict(saveRatio, SaveRatioTarget));
    }

    std::printf("Saves compare like for like: pugixml's document is also written through a temporary file,\n"
                "flushed to disk and renamed. pugixml's own save_file (page cache only) for reference:\n");
    for (std::size_t n : sizes) {
        const auto ours = reporter.milliseconds(keyOf("BM_Save", n));
        const auto pugi = reporter.milliseconds(keyOf("BM_PugiSave", n));
        std::printf("%-6s %9s   %9s %10s %6s\n", sizeLabel(n).c_str(), "", number(ours).c_str(), number(pugi).c_str(),
                    number(ratio(ours, pugi), "%.2f").c_str());
    }
    std::printf("Writers alone, into memory:\n");
    for (std::size_t n : sizes) {
        const auto ours = reporter.milliseconds(keyOf("BM_Serialize", n));
        const auto pugi = reporter.milliseconds(keyOf("BM_PugiSerialize", n));
        std::printf("%-6s %9s   %9s %10s %6s\n", sizeLabel(n).c_str(), "", number(ours).c_str(), number(pugi).c_str(),
                    number(ratio(ours, pugi), "%.2f").c_str());
    }

    const std::size_t largest = sizes.back();
    const std::size_t previous = sizes.size() > 1 ? sizes[sizes.size() - 2] : 0;
    if (previous) {
        const auto scaling = ratio(reporter.milliseconds(keyOf("BM_Load", largest)),
                                   reporter.milliseconds(keyOf("BM_Load", previous)));
        std::printf("Load %s / load %s: %s (target <= %.0f) %s\n", sizeLabel(largest).c_str(),
                    sizeLabel(previous).c_str(), number(scaling, "%.2f").c_str(), ScalingTarget,
                    verdict(scaling, ScalingTarget));
    }

    const std::string memoryKey = keyOf("BM_Memory", largest);
    const auto held = reporter.counter(memoryKey, "held_bytes");
    const auto heldRatio = reporter.counter(memoryKey, "held_per_file_byte");
    const auto peakRatio = reporter.counter(memoryKey, "peak_rss_per_file_byte");
    const auto pugiRatio = reporter.counter(memoryKey, "pugi_per_file_byte");
    std::printf("Memory held by a loaded %s pack: %s MB = %s x file size (target <= %.0f) %s",
                sizeLabel(largest).c_str(), number(held ? std::optional<double>(*held / 1e6) : std::nullopt).c_str(),
                number(heldRatio, "%.2f").c_str(), MemoryRatioTarget, verdict(heldRatio, MemoryRatioTarget));
    std::printf("; peak RSS while loading %s x; pugixml document %s x\n", number(peakRatio, "%.2f").c_str(),
                number(pugiRatio, "%.2f").c_str());
    std::fflush(stdout);
}

} // namespace bench
