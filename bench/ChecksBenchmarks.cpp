// The string check over a loaded pair, the bilingual CSV export of a grid and
// the combine of a folder of packs, each against the loading it follows: the
// pair load for the check and the export, loading the folder's packs alone for
// the combine. Calls are timed by hand (UseManualTime), so loading and building
// what a call needs stays out of its figure.

#include "LoadedPair.h"
#include "PackGenerator.h"
#include "SummaryReporter.h"

#include "checks/FormatCheck.h"
#include "grid/GridActions.h"
#include "packs/LocaleResource.h"
#include "platform/TreeList.h"
#include "tools/PackBuilder.h"
#include "tools/PackTools.h"

#include <QThreadPool>

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using bench::LoadedPair;
using bench::loadBoth;
using bench::loadedPair;

// The entry counts passed as the benchmark argument to the check and the export, and on through
// sharedPackPair and loadedPair to the generated pair; printChecksSummary rebuilds its result keys
// from the same numbers (e.g. "BM_StrCheck/100000"), so changing one here changes both the
// registration and the lookup.
constexpr std::size_t CheckSmall = 100000;
constexpr std::size_t CheckLarge = 1000000;
// The folder for the combine holds CombinePacks packs of CombineEntries entries each;
// BM_CombineLoadOnly refuses to time a folder whose listed file count differs from CombinePacks.
constexpr std::size_t CombinePacks = 50;
constexpr std::size_t CombineEntries = 10000;

// Each target is an upper bound on a ratio computed in printChecksSummary: a row passes when its
// ratio is at most the target, e.g. a 100k check of 80 ms against a 200 ms pair load gives 0.4,
// which passes 0.5.
constexpr double CheckTarget = 0.5;          // string check against loading its pair (100k)
// Ten times the entries may take at most twelve times the time of the 100k check.
constexpr double CheckScalingTarget = 12.0;  // string check of 1M entries against 100k
constexpr double CsvTarget = 0.5;            // CSV export of the grid against loading its pair (100k)
// Applies only to the merge row; the merge-plus-save row is printed without a verdict.
constexpr double CombineTarget = 1.5;        // combine of the folder against loading its packs alone

QString qPath(const std::filesystem::path &p)
{
    // Goes through path::string(), the narrow form of the path.
    return QString::fromStdString(p.string());
}

template <typename F>
double secondsOf(F &&f)
{
    // Wall-clock time on the monotonic clock, around f alone; the result is what SetIterationTime
    // receives, so anything outside f is left out of the figure.
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The reference and the task of a pair read with LoadResource: the yardstick
// of the check and the export, measured in the same run.
void BM_CheckPairLoad(benchmark::State &state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    const bench::PackPair *files = nullptr;
    try {
        // The pair is kept by pointer past the try block; a generator that throws turns into a
        // skipped benchmark rather than an aborted run.
        files = &bench::sharedPackPair(n);
        // Loading once before timing also checks the pair, so an invalid pack is reported before
        // any iteration starts.
        TbxLocaleResource refer, task;   // untimed warm-up
        if (!loadBoth(refer, task, *files)) {
            state.SkipWithError("the generated packs did not load as valid");
            return;
        }
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
        return;
    }
    for (auto _ : state) {
        // Both resources are made before the timed lambda and destroyed at the end of the
        // iteration, so neither construction nor teardown enters the figure.
        auto refer = std::make_unique<TbxLocaleResource>();
        auto task = std::make_unique<TbxLocaleResource>();
        bool valid = false;
        state.SetIterationTime(secondsOf([&] { valid = loadBoth(*refer, *task, *files); }));
        if (!valid) {
            state.SkipWithError("the generated packs did not load as valid");
            break;
        }
    }
}

void BM_StrCheck(benchmark::State &state)
{
    LoadedPair *pair = loadedPair(state, static_cast<std::size_t>(state.range(0)));
    if (!pair)
        return;
    // One checker serves every iteration; each call reloads it from the pair, so after the loop it
    // holds the messages of the last iteration only.
    TCheckStrError checker;
    for (auto _ : state) {
        state.SetIterationTime(secondsOf([&] {
            checker.LoadFromFile(&pair->refer, &pair->task);
            checker.CheckError();
        }));
        if (!checker.Checked()) {
            state.SkipWithError("the check did not run");
            break;
        }
    }
    // Counts the messages of the last timed check.
    state.counters["messages"] = static_cast<double>(checker.ErrorInfo().size());
}

void BM_CsvExport(benchmark::State &state)
{
    LoadedPair *pair = loadedPair(state, static_cast<std::size_t>(state.range(0)));
    if (!pair)
        return;
    TTLAction action;
    // The grid is built once, untimed, with three columns; every export reads these same rows.
    TTreeList grid(3);
    action.UpdateTree(&pair->refer, &pair->task, &grid);
    // Each iteration writes over the same file, so only one export is on disk at a time.
    const QString target = qPath(bench::scratchDir() / "export.csv");
    for (auto _ : state) {
        try {
            state.SetIterationTime(secondsOf([&] { action.TreeListToCsvEx(&pair->refer, &pair->task, &grid, target); }));
            // The file the export replaced is let go on a pool thread once the
            // new one is in place; that is no part of the export's time, and
            // is not left to run into the next call's.
            QThreadPool::globalInstance()->waitForDone();
        } catch (const std::exception &e) {
            state.SkipWithError(e.what());
            break;
        }
    }
    std::error_code ec;
    // The error_code overload means a missing file only drops the counter instead of throwing.
    const auto bytes = std::filesystem::file_size(bench::scratchDir() / "export.csv", ec);
    if (!ec)
        state.counters["file_bytes"] = static_cast<double>(bytes);
    // Counts every row of the grid, module rows included.
    state.counters["rows"] = grid.Count();
}

// A folder of packs of different content (one seed each); only the reference
// packs of the generator go in.
const std::filesystem::path &combineFolder()
{
    // Built on the first call and shared by the three combine benchmarks; an empty path marks it
    // as not yet built, so a generation that throws part way leaves it empty and the next call
    // builds it again.
    static std::filesystem::path folder;
    if (folder.empty()) {
        const std::filesystem::path made = bench::scratchDir() / "combine";
        const std::filesystem::path work = bench::scratchDir() / "combine-work";
        std::filesystem::create_directories(made);
        std::filesystem::create_directories(work);
        for (std::size_t i = 0; i < CombinePacks; ++i) {
            // Each pack gets its own seed, DefaultSeed + i, so the packs differ in content; the
            // pair is generated in the work folder, its reference moved into the combine folder
            // and its task deleted.
            const bench::PackPair pair = bench::generatePackPair(work, CombineEntries, bench::DefaultSeed + i);
            char name[32];
            // Two-digit names, e.g. i = 7 gives "pack07.mui".
            std::snprintf(name, sizeof name, "pack%02zu.mui", i);
            std::filesystem::rename(pair.reference, made / name);
            std::filesystem::remove(pair.task);
        }
        folder = made;
    }
    return folder;
}

// Reading the folder's packs, one document at a time as the combine reads them.
void BM_CombineLoadOnly(benchmark::State &state)
{
    QStringList files;
    try {
        files = TCombine::ListFiles(qPath(combineFolder()));
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
        return;
    }
    // Any count other than CombinePacks means the folder does not hold exactly the generated
    // packs, and the figure would not be comparable.
    if (files.size() != int(CombinePacks)) {
        state.SkipWithError("the folder does not hold the generated packs");
        return;
    }
    // Each pack goes into a fresh resource that is destroyed at the end of its loop step, so
    // unlike BM_CheckPairLoad the teardown is inside the timed span; LoadResource's result is not
    // looked at.
    const auto loadAll = [&files] {
        for (const QString &file : files) {
            TbxLocaleResource pack;
            pack.LoadResource(file);
        }
    };
    // Untimed first pass over all packs.
    loadAll();   // warm-up
    for (auto _ : state)
        state.SetIterationTime(secondsOf(loadAll));
}

// The merge alone: description and every pack read and merged, nothing written.
void BM_CombineMerge(benchmark::State &state)
{
    std::filesystem::path folder;
    try {
        folder = combineFolder();
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
        return;
    }
    std::size_t entries = 0;
    for (auto _ : state) {
        // A new combine each iteration, made outside the timed span, so no merged content carries
        // over from the previous call.
        auto combine = std::make_unique<TCombine>();
        try {
            state.SetIterationTime(secondsOf([&] {
                // The description is set and the folder merged inside one timed span; the
                // arguments match those BM_Combine passes, so the two rows differ by the written
                // output.
                combine->SetDesc(QStringLiteral("1033"), QStringLiteral("English"), QStringLiteral("English Pack"),
                                 QStringLiteral("1.0"));
                combine->LoadFromPath(qPath(folder));
            }));
        } catch (const std::exception &e) {
            state.SkipWithError(e.what());
            break;
        }
        // Entries of the last merge, read after the timed span.
        entries = static_cast<std::size_t>(combine->Resource().ChildCount());
    }
    state.counters["entries"] = static_cast<double>(entries);
}

// The whole command: description, merge of every pack, the written result.
void BM_Combine(benchmark::State &state)
{
    std::filesystem::path folder;
    try {
        folder = combineFolder();
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
        return;
    }
    // Every iteration writes over the same output file, which is read back after the loop.
    const QString output = qPath(bench::scratchDir() / "combined.mui");
    // One editor manager for all iterations, made outside the timing.
    const std::shared_ptr<IEditorManager> editor = NewEditorManager();
    for (auto _ : state) {
        try {
            state.SetIterationTime(secondsOf([&] {
                editor->Combine(qPath(folder), output, QStringLiteral("1033"), QStringLiteral("English"),
                                QStringLiteral("English Pack"), QStringLiteral("1.0"));
            }));
        } catch (const std::exception &e) {
            state.SkipWithError(e.what());
            break;
        }
    }
    // The written pack is loaded back once to count its entries; if it does not load, the counter
    // is left out.
    TbxLocaleResource combined;
    if (combined.LoadResource(output))
        state.counters["entries"] = combined.ChildCount();
}

// Registers at static initialization. BM_StrCheck is registered twice, giving the keys
// "BM_StrCheck/100000" and "BM_StrCheck/1000000" that the summary looks up. The combine benchmarks
// take no argument, so their keys are the bare names.
[[maybe_unused]] const bool registered = [] {
    const auto small = static_cast<std::int64_t>(CheckSmall);
    const auto large = static_cast<std::int64_t>(CheckLarge);
    benchmark::RegisterBenchmark("BM_CheckPairLoad", BM_CheckPairLoad)->Arg(small)->Unit(benchmark::kMillisecond)->UseManualTime();
    benchmark::RegisterBenchmark("BM_StrCheck", BM_StrCheck)->Arg(small)->Unit(benchmark::kMillisecond)->UseManualTime();
    benchmark::RegisterBenchmark("BM_CsvExport", BM_CsvExport)->Arg(small)->Unit(benchmark::kMillisecond)->UseManualTime();
    benchmark::RegisterBenchmark("BM_StrCheck", BM_StrCheck)
        ->Arg(large)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(3);
    benchmark::RegisterBenchmark("BM_CombineLoadOnly", BM_CombineLoadOnly)->Unit(benchmark::kMillisecond)->UseManualTime();
    benchmark::RegisterBenchmark("BM_CombineMerge", BM_CombineMerge)->Unit(benchmark::kMillisecond)->UseManualTime();
    benchmark::RegisterBenchmark("BM_Combine", BM_Combine)->Unit(benchmark::kMillisecond)->UseManualTime();
    return true;
}();

std::string number(std::optional<double> v, const char *format = "%.1f")
{
    // A missing figure prints as "n/a" rather than a number.
    if (!v)
        return "n/a";
    char text[32];
    // snprintf truncates anything longer than 31 characters to fit the buffer.
    std::snprintf(text, sizeof text, format, *v);
    return text;
}

std::optional<double> ratio(std::optional<double> a, std::optional<double> b)
{
    // Gives no ratio when either figure is missing or the divisor is zero or negative, which also
    // keeps a zero load time from being divided by.
    if (!a || !b || *b <= 0)
        return std::nullopt;
    return *a / *b;
}

std::string verdict(const bench::SummaryReporter &reporter, const std::string &key, std::optional<double> value,
                    double limit)
{
    // A recorded error for the key wins over any ratio, e.g. "FAIL (msgcat failed)".
    if (const auto failed = reporter.error(key))
        return "FAIL (" + *failed + ")";
    if (!value)
        return "n/a";
    // A ratio equal to the limit still passes.
    return *value <= limit ? "PASS" : "FAIL";
}

} // namespace

namespace bench {

void printChecksSummary(const SummaryReporter &reporter)
{
    const std::string small = sizeLabel(CheckSmall);
    const std::string large = sizeLabel(CheckLarge);
    const std::string smallKey = "/" + std::to_string(CheckSmall);
    const auto pairLoad = reporter.milliseconds("BM_CheckPairLoad" + smallKey);
    // Prints nothing when neither the 100k pair load nor the combine load-only figure exists; with
    // only the combine figures present, the pair-load rows show "n/a".
    if (!pairLoad && !reporter.milliseconds("BM_CombineLoadOnly"))
        return;   // none of these benchmarks ran
    std::printf("\nChecks and pack tools (ms per call; pair load = reference and task of %s read with LoadResource: %s ms)\n",
                small.c_str(), number(pairLoad).c_str());
    const auto checkSmall = reporter.milliseconds("BM_StrCheck" + smallKey);
    const auto checkLarge = reporter.milliseconds("BM_StrCheck/" + std::to_string(CheckLarge));
    // The check's ratio is taken against the pair load measured in the same run, not against a
    // fixed time.
    const auto checkRatio = ratio(checkSmall, pairLoad);
    std::printf("%-28s %9s ms = %6s x pair load (target <= %.1f) %s\n", ("String check " + small).c_str(),
                number(checkSmall).c_str(), number(checkRatio, "%.3f").c_str(), CheckTarget,
                verdict(reporter, "BM_StrCheck" + smallKey, checkRatio, CheckTarget).c_str());
    // Large over small, e.g. 900 ms for 1M against 80 ms for 100k gives 11.25, which passes the
    // limit of 12.
    const auto checkScaling = ratio(checkLarge, checkSmall);
    std::printf("%-28s %9s ms = %6s x check %s (target <= %.0f) %s\n", ("String check " + large).c_str(),
                number(checkLarge).c_str(), number(checkScaling, "%.2f").c_str(), small.c_str(), CheckScalingTarget,
                verdict(reporter, "BM_StrCheck/" + std::to_string(CheckLarge), checkScaling, CheckScalingTarget).c_str());
    const auto csv = reporter.milliseconds("BM_CsvExport" + smallKey);
    const auto csvRatio = ratio(csv, pairLoad);
    std::printf("%-28s %9s ms = %6s x pair load (target <= %.1f) %s\n", ("CSV export " + small).c_str(),
                number(csv).c_str(), number(csvRatio, "%.3f").c_str(), CsvTarget,
                verdict(reporter, "BM_CsvExport" + smallKey, csvRatio, CsvTarget).c_str());
    const auto loadOnly = reporter.milliseconds("BM_CombineLoadOnly");
    const auto merge = reporter.milliseconds("BM_CombineMerge");
    const auto combine = reporter.milliseconds("BM_Combine");
    const std::string label = "Combine " + std::to_string(CombinePacks) + " x " + sizeLabel(CombineEntries);
    std::printf("%-28s %9s ms (reading the packs alone)\n", (label + ", load only").c_str(), number(loadOnly).c_str());
    // The merge is judged against reading the same packs without merging them.
    const auto mergeRatio = ratio(merge, loadOnly);
    std::printf("%-28s %9s ms = %6s x load only (target <= %.1f) %s\n", (label + ", merge").c_str(),
                number(merge).c_str(), number(mergeRatio, "%.2f").c_str(), CombineTarget,
                verdict(reporter, "BM_CombineMerge", mergeRatio, CombineTarget).c_str());
    // The save is measured but given no verdict: the row has only its ratio for reference.
    const auto combineRatio = ratio(combine, loadOnly);
    std::printf("%-28s %9s ms = %6s x load only (the written pack included; for reference)\n",
                (label + ", merge + save").c_str(), number(combine).c_str(), number(combineRatio, "%.2f").c_str());
}

} // namespace bench
