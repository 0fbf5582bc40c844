/*
 * Collects the results of a benchmark run and prints the summary tables that compare them against
 * fixed targets. ReportRuns receives every run, files its mean real time per iteration and its
 * counters under the key "function/args", and files any error message separately; it then passes
 * the runs on to the console reporter. milliseconds, counter and error read those records back, so
 * printSummary and the section printers must run after all runs have been reported. Each figure
 * the run lacks prints as "n/a", and each ratio gets PASS, FAIL, FAIL with the error message, or
 * n/a.
 */
#include "SummaryReporter.h"

#include <cstdio>
#include <iostream>

namespace bench {
namespace {

// Every target is an upper bound on a ratio, and verdict passes a ratio equal to it: a load ratio
// of exactly 2.5 prints PASS.
constexpr double LoadRatioTarget = 2.5;      // our load against pugixml's parse
constexpr double SaveRatioTarget = 2.0;      // our save against pugixml's save
constexpr double ScalingTarget = 12.0;       // load of 1M entries against 100k
constexpr double MemoryRatioTarget = 4.0;    // heap held by a loaded pack against its file size
constexpr double RebuildTarget = 1.0;        // grid rebuild against loading its two packs (100k)
constexpr double RebuildScalingTarget = 12.0; // rebuild of 1M entries against 100k
constexpr double FilterTarget = 0.2;         // one filter pass against loading the two packs (100k)
constexpr double EnterScalingTarget = 2.0;   // Enter on the 1M grid against the 100k grid, same distance
constexpr double StartupTarget = 2.0;        // the editor's start-up against a minimal window's

// Formats a present value with the given printf format (one decimal by default, so 12.345 prints
// "12.3"), and prints "n/a" for a missing value so that table columns still line up.
std::string number(std::optional<double> v, const char *format = "%.1f")
{
    if (!v)
        return "n/a";
    char text[32];
    std::snprintf(text, sizeof text, format, *v);
    return text;
}

// Missing when either side is missing or the divisor is zero or negative, so no row divides by
// zero. For example, 250 ms against 100 ms gives 2.5.
std::optional<double> ratio(std::optional<double> a, std::optional<double> b)
{
    if (!a || !b || *b <= 0)
        return std::nullopt;
    return *a / *b;
}

// Builds the same "function/args" form that ReportRuns stores: ("BM_Load", 100000) gives
// "BM_Load/100000".
std::string keyOf(const char *function, std::size_t n)
{
    std::string key(function);
    key += '/';
    key += std::to_string(n);
    return key;
}

// Adds a second argument, so ("BM_EnterFiltered", n, 4) gives "BM_EnterFiltered/<n>/4".
std::string keyOf(const char *function, std::size_t n, std::size_t k)
{
    return keyOf(function, n) + "/" + std::to_string(k);
}

// PASS when the value is at or below the limit, FAIL above it, and "n/a" when there is nothing to
// judge.
const char *verdict(std::optional<double> value, double limit)
{
    if (!value)
        return "n/a";
    return *value <= limit ? "PASS" : "FAIL";
}

// A target that the run could not measure says why.
std::string verdictOf(const SummaryReporter &reporter, const std::string &key, std::optional<double> value,
                      double limit)
{
    // The error is checked first, so a row whose benchmark failed shows its message instead of a
    // bare "n/a".
    if (const auto failed = reporter.error(key))
        return "FAIL (" + *failed + ")";
    return verdict(value, limit);
}

// The grid figures are the fastest call of each benchmark, in CPU time of
// the working thread (see GridBenchmarks.cpp).
void printGridSummary(const SummaryReporter &reporter)
{
    const std::string small = sizeLabel(GridSmall);
    const std::string large = sizeLabel(GridLarge);
    const auto fastest = [&reporter](const std::string &key) { return reporter.counter(key, "fastest_ms"); };
    const std::string rebuildSmallKey = keyOf("BM_Rebuild", GridSmall);
    const std::string rebuildLargeKey = keyOf("BM_Rebuild", GridLarge);
    const auto pairLoad = fastest(keyOf("BM_LoadPair", GridSmall));
    // The rebuild ratio divides by the pair load counter that the rebuild benchmark records
    // itself, not by the BM_LoadPair figure that the filter rows below use.
    const auto loadAlongside = reporter.counter(rebuildSmallKey, "pair_load_fastest_ms");
    const auto rebuildSmall = fastest(rebuildSmallKey);
    const auto rebuildLarge = fastest(rebuildLargeKey);

    std::printf("\nGrid (fastest call, CPU ms; pair load = reference and task of %s read with LoadResource: %s ms)\n",
                small.c_str(), number(pairLoad).c_str());
    const auto rebuildRatio = ratio(rebuildSmall, loadAlongside);
    std::printf("%-28s %9s ms = %6s x pair load loaded alongside, %s ms (target <= %.1f) %s\n",
                ("Rebuild " + small).c_str(), number(rebuildSmall).c_str(), number(rebuildRatio, "%.2f").c_str(),
                number(loadAlongside).c_str(), RebuildTarget,
                verdictOf(reporter, rebuildSmallKey, rebuildRatio, RebuildTarget).c_str());
    // Large against small rebuild: 1.2 ms and 12 ms give 10.00, which passes the target of 12.
    const auto rebuildScaling = ratio(rebuildLarge, rebuildSmall);
    std::printf("%-28s %9s ms = %6s x rebuild %s (target <= %.0f) %s\n", ("Rebuild " + large).c_str(),
                number(rebuildLarge).c_str(), number(rebuildScaling, "%.2f").c_str(), small.c_str(),
                RebuildScalingTarget, verdictOf(reporter, rebuildLargeKey, rebuildScaling, RebuildScalingTarget).c_str());
    for (const char *filter : {"BM_Find", "BM_UntranslatedOnly", "BM_AllVisible"}) {
        const std::string key = keyOf(filter, GridSmall);
        const auto ms = fastest(key);
        const auto r = ratio(ms, pairLoad);
        // filter + 3 skips the "BM_" prefix, so "BM_Find" labels its row "Find <small size>".
        std::printf("%-28s %9s ms = %6s x pair load (target <= %.1f) %s\n",
                    (std::string(filter + 3) + " " + small).c_str(), number(ms).c_str(),
                    number(r, "%.3f").c_str(), FilterTarget, verdictOf(reporter, key, r, FilterTarget).c_str());
    }

    std::printf("Enter on a filtered grid, next shown row k rows ahead (CPU us per key stroke):\n");
    std::printf("%-8s %10s %10s %8s %-6s\n", "k", small.c_str(), large.c_str(), "ratio",
                ("<=" + number(EnterScalingTarget, "%.0f")).c_str());
    // One row per step distance k, with the same k at both grid sizes.
    for (std::size_t k : EnterSteps) {
        // Each iteration is a block of strokes.
        const auto perStroke = [&](const std::string &key) -> std::optional<double> {
            // Converts the fastest block in milliseconds to microseconds per stroke: 2 ms over 500
            // strokes gives 4 us. A missing or non-positive stroke count yields n/a.
            const auto ms = fastest(key);
            const auto strokes = reporter.counter(key, "strokes");
            if (!ms || !strokes || *strokes <= 0)
                return std::nullopt;
            return *ms * 1e3 / *strokes;
        };
        const std::string largeKey = keyOf("BM_EnterFiltered", GridLarge, k);
        const auto us = perStroke(keyOf("BM_EnterFiltered", GridSmall, k));
        const auto usLarge = perStroke(largeKey);
        // Only the large grid's error can turn this row into FAIL; the small grid's time feeds
        // only the ratio.
        const auto r = ratio(usLarge, us);
        std::printf("%-8zu %10s %10s %8s %s\n", k, number(us, "%.3f").c_str(), number(usLarge, "%.3f").c_str(),
                    number(r, "%.2f").c_str(), verdictOf(reporter, largeKey, r, EnterScalingTarget).c_str());
    }
}

void printStartupSummary(const SummaryReporter &reporter)
{
    const auto minimal = reporter.milliseconds("BM_StartMinimalWindow");
    const auto editor = reporter.milliseconds("BM_StartQuillon");
    const auto minimalFailed = reporter.error("BM_StartMinimalWindow");
    std::printf("\nStart-up until the main window is shown and the process has ended (median wall time)\n");
    // The minimal window has no target, so its line shows only a failure reason, if there is one;
    // the editor's verdict looks at its own error.
    std::printf("%-28s %9s ms %s\n", "Minimal Qt Widgets window", number(minimal).c_str(),
                minimalFailed ? ("FAIL (" + *minimalFailed + ")").c_str() : "");
    const auto r = ratio(editor, minimal);
    std::printf("%-28s %9s ms = %6s x minimal window (target <= %.0f) %s\n", "quillon", number(editor).c_str(),
                number(r, "%.2f").c_str(), StartupTarget,
                verdictOf(reporter, "BM_StartQuillon", r, StartupTarget).c_str());
}

// Opening a pair in the editor until its grid is painted, against pugixml's
// parse of the same two files; and the editor's peak memory then.
void printOpenSummary(const SummaryReporter &reporter)
{
    constexpr double OpenTarget = 4.0;          // open to a usable grid against pugixml's parse of both files
    constexpr double OpenScalingTarget = 11.0;  // 1M pair against 100k
    constexpr double OpenMemoryTarget = 3.0;    // the editor's peak RSS against the two files' size
    const std::string smallKey = keyOf("BM_OpenInEditor", GridSmall);
    const std::string largeKey = keyOf("BM_OpenInEditor", GridLarge);
    // When neither open benchmark has a time and the large one has no error, the whole section is
    // left out.
    if (!reporter.milliseconds(smallKey) && !reporter.milliseconds(largeKey) && !reporter.error(largeKey))
        return;
    std::printf("\nOpen a pair in the editor until the grid is painted (median wall ms of the opening)\n");
    for (const std::string &key : {smallKey, largeKey}) {
        const auto open = reporter.milliseconds(key);
        const auto pugi = reporter.counter(key, "pugixml_pair_ms");
        const auto r = ratio(open, pugi);
        // The text after the first '/' is the entry count, so "BM_OpenInEditor/100000" labels its
        // row "Open 100000".
        std::printf("%-28s %9s ms = %6s x pugixml's parse of both, %s ms (target <= %.0f) %s; open commands %s ms\n",
                    ("Open " + key.substr(key.find('/') + 1)).c_str(), number(open).c_str(), number(r, "%.2f").c_str(),
                    number(pugi).c_str(), OpenTarget, verdictOf(reporter, key, r, OpenTarget).c_str(),
                    number(reporter.counter(key, "commands_ms")).c_str());
    }
    const auto scaling = ratio(reporter.milliseconds(largeKey), reporter.milliseconds(smallKey));
    std::printf("%-28s %9s (target <= %.0f) %s\n", "Open 1M / open 100k", number(scaling, "%.2f").c_str(),
                OpenScalingTarget, verdictOf(reporter, largeKey, scaling, OpenScalingTarget).c_str());
    // Both memory figures come from the large run's counters: 300 MB peak against 120 MB of files
    // gives 2.50, within the target of 3.
    const auto rss = reporter.counter(largeKey, "peak_rss_mb");
    const auto files = reporter.counter(largeKey, "files_mb");
    const auto memory = ratio(rss, files);
    std::printf("%-28s %9s MB = %6s x the two files' %s MB (target <= %.0f) %s\n", "Peak RSS, 1M pair open",
                number(rss).c_str(), number(memory, "%.2f").c_str(), number(files).c_str(), OpenMemoryTarget,
                verdictOf(reporter, largeKey, memory, OpenMemoryTarget).c_str());
}

// Scanning the Free Pascal sources against ripgrep over the same units, and
// rewriting on that scan; a row the run skipped (no fpc-source or rg) says so.
void printSourceScanSummary(const SummaryReporter &reporter)
{
    constexpr double ScanTarget = 1.5;      // scan against rg listing the same lines
    constexpr double ReplaceTarget = 2.0;   // rewrite against the scan it works on
    std::printf("\nSource scan of /usr/share/fpcsrc (ms, real time)\n");
    // rfind with position 0 is a prefix test. Only a scan row skipped for a missing package prints
    // its note and ends the section; any other error falls through to the rows below.
    if (const auto failed = reporter.error("BM_ScanFpcSource"); failed && failed->rfind("skipped:", 0) == 0) {
        std::printf("%s\n", failed->c_str());
        return;
    }
    const auto scan = reporter.milliseconds("BM_ScanFpcSource");
    const auto rg = reporter.milliseconds("BM_RipgrepFpcSource");
    const auto replace = reporter.milliseconds("BM_ReplaceFpcSource");
    const auto scanRatio = ratio(scan, rg);
    const auto replaceRatio = ratio(replace, scan);
    // The scan row's verdict uses the ripgrep benchmark's error, so an rg failure shows up next to
    // the scan time it was compared with.
    std::printf("%-28s %9s ms = %6s x rg's %s ms (target <= %.1f) %s\n", "scan", number(scan).c_str(),
                number(scanRatio, "%.2f").c_str(), number(rg).c_str(), ScanTarget,
                verdictOf(reporter, "BM_RipgrepFpcSource", scanRatio, ScanTarget).c_str());
    std::printf("%-28s %9s ms = %6s x scan (target <= %.0f) %s\n", "Replace on that scan", number(replace).c_str(),
                number(replaceRatio, "%.2f").c_str(), ReplaceTarget,
                verdictOf(reporter, "BM_ReplaceFpcSource", replaceRatio, ReplaceTarget).c_str());
    // The generated tree has no target; its line only reports the replace time against the scan
    // time.
    const auto generatedScan = reporter.milliseconds("BM_ScanGenerated");
    const auto generatedReplace = reporter.milliseconds("BM_ReplaceGenerated");
    std::printf("%-28s %9s ms scan, %s ms Replace writing every unit durably (%s x)\n",
                "generated all-Chinese tree", number(generatedScan).c_str(), number(generatedReplace).c_str(),
                number(ratio(generatedReplace, generatedScan), "%.2f").c_str());
}

} // namespace

void SummaryReporter::ReportRuns(const std::vector<Run> &runs)
{
    for (const Run &run : runs) {
        // With arguments, the key becomes e.g. "BM_Load/100000", which is what keyOf rebuilds when
        // the summary is printed.
        std::string key = run.run_name.function_name;
        if (!run.run_name.args.empty())
            key += "/" + run.run_name.args;
        // An errored run goes only into FErrors, so milliseconds and counter report nothing for it
        // unless another run of the same key succeeded.
        if (run.error_occurred) {
            FErrors[key] = run.error_message;
            continue;
        }
        // Runs other than iteration runs (aggregates) are ignored, as are runs with no iterations;
        // this keeps the division below away from zero.
        if (run.run_type != Run::RT_Iteration || run.iterations <= 0)
            continue;
        Record &r = FRecords[key];
        // Each repetition adds its mean seconds per iteration and counts itself. Counters are
        // overwritten, so the last repetition's values are the ones kept.
        r.seconds += run.real_accumulated_time / static_cast<double>(run.iterations);
        ++r.repetitions;
        for (const auto &[name, c] : run.counters)
            r.counters[name] = c.value;
    }
    // Forwards to the console reporter so that the usual per-run lines still print.
    ConsoleReporter::ReportRuns(runs);
}

std::optional<double> SummaryReporter::milliseconds(const std::string &key) const
{
    const auto it = FRecords.find(key);
    if (it == FRecords.end() || it->second.repetitions == 0)
        return std::nullopt;
    // The mean over repetitions in milliseconds: repetitions of 0.010 s and 0.012 s give 11 ms.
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

std::optional<std::string> SummaryReporter::error(const std::string &key) const
{
    const auto it = FErrors.find(key);
    if (it == FErrors.end())
        return std::nullopt;
    return it->second;
}

// Only exact multiples are shortened: 1000000 gives "1M", 100000 gives "100k", and 1500 stays
// "1500".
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
    // Flushes std::cout so that anything it still holds appears before the summary, which is
    // written with printf.
    std::cout.flush();
    std::printf("\nSummary (ms per call, real time; ratio = Quillon / pugixml)\n");
    std::printf("%-6s %9s | %9s %10s %6s %-4s | %9s %10s %6s %-4s\n", "N", "file MB", "load", "pugi parse",
                "ratio", "<=2.5", "save", "pugi save", "ratio", "<=2");
    for (std::size_t n : sizes) {
        const auto load = reporter.milliseconds(keyOf("BM_Load", n));
        const auto parse = reporter.milliseconds(keyOf("BM_PugiParse", n));
        const auto save = reporter.milliseconds(keyOf("BM_Save", n));
        const auto pugiSave = reporter.milliseconds(keyOf("BM_PugiSaveDurable", n));
        // A size without a file size in the map shows "n/a" in the file column rather than
        // stopping the table.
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

    // sizes must not be empty. The scaling line compares the last two sizes as listed: {10000,
    // 100000, 1000000} gives 1M against 100k, and a single size prints no scaling line.
    const std::size_t largest = sizes.back();
    const std::size_t previous = sizes.size() > 1 ? sizes[sizes.size() - 2] : 0;
    if (previous) {
        const auto scaling = ratio(reporter.milliseconds(keyOf("BM_Load", largest)),
                                   reporter.milliseconds(keyOf("BM_Load", previous)));
        std::printf("Load %s / load %s: %s (target <= %.0f) %s\n", sizeLabel(largest).c_str(),
                    sizeLabel(previous).c_str(), number(scaling, "%.2f").c_str(), ScalingTarget,
                    verdict(scaling, ScalingTarget));
    }

    // The memory line reads counters of the largest size only; the held bytes are divided by 1e6
    // to print megabytes.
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

    // Each section reads only what the reporter holds; a section whose benchmarks did not run
    // prints "n/a" rows, except the open and source-scan sections, which first check whether there
    // is anything to show.
    printGridSummary(reporter);
    printStartupSummary(reporter);
    printOpenSummary(reporter);
    printChecksSummary(reporter);
    printSourceScanSummary(reporter);
    printTranslateSummary(reporter);
    printExchangeSummary(reporter);
    std::fflush(stdout);
}

} // namespace bench
