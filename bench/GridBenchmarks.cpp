// The translation grid built from a generated reference/task pair, its three
// filters and the Enter key on a filtered grid. Every figure is CPU time of the
// thread that does the work: the code runs on one thread, and on a machine
// shared with other work the wall clock mostly measures the other work. Calls
// that need untimed preparation (packs to load, a filter state to change from)
// are timed by hand. Other work still slows the caches down now and then, so
// each benchmark also keeps its fastest call ("fastest_ms"), which the summary
// compares: the cost of the code itself.

#include "LoadedPair.h"
#include "PackGenerator.h"
#include "SummaryReporter.h"

#include "grid/GridActions.h"
#include "packs/LocaleResource.h"
#include "platform/TreeList.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace {

using bench::LoadedPair;
using bench::loadBoth;
using bench::loadedPair;

using bench::GridLarge;
using bench::GridSmall;

QString qPath(const std::filesystem::path &p)
{
    return QString::fromStdString(p.string());
}

double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

template <typename F>
double secondsOf(F &&f)
{
    const double start = threadSeconds();
    f();
    return threadSeconds() - start;
}

class Fastest
{
public:
    double operator()(double seconds)
    {
        FSeconds = std::min(FSeconds, seconds);
        return seconds;
    }
    double milliseconds() const { return FSeconds * 1e3; }

private:
    double FSeconds = 1e300;
};

// The grid of a loaded pair, checked against what the generator wrote: every
// reference entry a row under its module, the task's entries as translations.
std::unique_ptr<TTreeList> builtGrid(benchmark::State &state, TTLAction &action, LoadedPair &pair)
{
    auto tl = std::make_unique<TTreeList>(3);
    action.UpdateTree(&pair.refer, &pair.task, tl.get());
    std::size_t translated = 0;
    for (int row = 0; row < tl->Count(); ++row)
        translated += tl->Level(row) == 1 && !tl->Text(row, 2).isEmpty();
    if (std::size_t(tl->TopCount()) != pair.files.modules || std::size_t(tl->Count()) != pair.files.entries + pair.files.modules
        || translated != pair.files.translated) {
        state.SkipWithError("the grid does not show the generated packs");
        return nullptr;
    }
    return tl;
}

void BM_LoadPair(benchmark::State &state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    const bench::PackPair *files = nullptr;
    try {
        files = &bench::sharedPackPair(n);
        TbxLocaleResource refer, task;   // untimed warm-up, as in BM_Load
        if (!loadBoth(refer, task, *files)) {
            state.SkipWithError("the generated packs did not load as valid");
            return;
        }
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
        return;
    }
    Fastest fastest;
    for (auto _ : state) {
        auto refer = std::make_unique<TbxLocaleResource>();
        auto task = std::make_unique<TbxLocaleResource>();
        bool valid = false;
        state.SetIterationTime(fastest(secondsOf([&] { valid = loadBoth(*refer, *task, *files); })));
        if (!valid) {
            state.SkipWithError("the generated packs did not load as valid");
            return;
        }
    }
    state.counters["fastest_ms"] = fastest.milliseconds();
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(files->referenceBytes + files->taskBytes));
}

// Into the same grid every time, as the editor rebuilds it: the old rows are
// cleared as part of the rebuild. For the small pair the two packs are also
// loaded afresh before every rebuild (untimed for the benchmark, timed for the
// "pair_load_fastest_ms" counter), so that the rebuild and the load it is
// measured against meet the same conditions.
void BM_Rebuild(benchmark::State &state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    LoadedPair *pair = loadedPair(state, n);
    if (!pair)
        return;
    TTLAction action;
    std::unique_ptr<TTreeList> tl = builtGrid(state, action, *pair);
    if (!tl)
        return;
    const bool loadAlongside = n == GridSmall;
    Fastest fastest, fastestLoad;
    for (auto _ : state) {
        if (loadAlongside) {
            auto refer = std::make_unique<TbxLocaleResource>();
            auto task = std::make_unique<TbxLocaleResource>();
            fastestLoad(secondsOf([&] { loadBoth(*refer, *task, pair->files); }));
        }
        state.SetIterationTime(fastest(secondsOf([&] { action.UpdateTree(&pair->refer, &pair->task, tl.get()); })));
    }
    state.counters["rows"] = tl->Count();
    state.counters["fastest_ms"] = fastest.milliseconds();
    if (loadAlongside)
        state.counters["pair_load_fastest_ms"] = fastestLoad.milliseconds();
}

int shownRows(const TTreeList &tl)
{
    int shown = 0;
    for (int row = 0; row < tl.Count(); ++row)
        shown += tl.Visible(row);
    return shown;
}

// Each timed filter follows an untimed one that shows other rows, so every
// timed pass really changes the visibility of rows.
template <typename Before, typename Timed>
void filterBenchmark(benchmark::State &state, Before before, Timed timed)
{
    LoadedPair *pair = loadedPair(state, static_cast<std::size_t>(state.range(0)));
    if (!pair)
        return;
    TTLAction action;
    std::unique_ptr<TTreeList> tl = builtGrid(state, action, *pair);
    if (!tl)
        return;
    before(action, *tl);
    const int shownBefore = shownRows(*tl);
    timed(action, *tl);
    const int shownAfter = shownRows(*tl);
    if (shownBefore == shownAfter) {
        state.SkipWithError("the two filters show the same rows");
        return;
    }
    Fastest fastest;
    for (auto _ : state) {
        before(action, *tl);
        state.SetIterationTime(fastest(secondsOf([&] { timed(action, *tl); })));
    }
    state.counters["shown_rows"] = shownAfter;
    state.counters["fastest_ms"] = fastest.milliseconds();
}

void BM_Find(benchmark::State &state)
{
    // "the" occurs in many sentences and in no label.
    const QString word = QStringLiteral("the");
    filterBenchmark(
        state, [](TTLAction &a, TTreeList &tl) { a.AllVisible(&tl); },
        [&word](TTLAction &a, TTreeList &tl) { a.Find(word, &tl); });
}

void BM_UntranslatedOnly(benchmark::State &state)
{
    filterBenchmark(
        state, [](TTLAction &a, TTreeList &tl) { a.AllVisible(&tl); },
        [](TTLAction &a, TTreeList &tl) { a.UntranslatedOnly(&tl); });
}

void BM_AllVisible(benchmark::State &state)
{
    filterBenchmark(
        state, [](TTLAction &a, TTreeList &tl) { a.UntranslatedOnly(&tl); },
        [](TTLAction &a, TTreeList &tl) { a.AllVisible(&tl); });
}

// Every k-th row of the complete order is shown, so Enter walks k rows to the
// next shown one. The cost must follow k, not the size of the grid.
void BM_EnterFiltered(benchmark::State &state)
{
    const auto k = static_cast<int>(state.range(1));
    LoadedPair *pair = loadedPair(state, static_cast<std::size_t>(state.range(0)));
    if (!pair)
        return;
    TTLAction action;
    std::unique_ptr<TTreeList> tl = builtGrid(state, action, *pair);
    if (!tl)
        return;
    tl->BeginUpdate();
    for (int row = 0; row < tl->Count(); ++row)
        tl->SetVisible(row, row % k == 0);
    tl->EndUpdate();
    const int lastStart = tl->Count() - 1 - k;

    tl->SetFocused(0, 2);
    int key = Qt::Key_Return;
    action.KeyDown(tl.get(), key, Qt::NoModifier, 2);
    if (tl->FocusedRow() != k) {
        state.SkipWithError("Enter did not move to the next shown row");
        return;
    }
    // Each iteration is a block of key strokes, so the clock is read seldom
    // next to a stroke of a few nanoseconds; the summary divides.
    const int strokes = std::max(1, 100000 / k);
    Fastest fastest;
    for (auto _ : state) {
        state.SetIterationTime(fastest(secondsOf([&] {
            for (int i = 0; i < strokes; ++i) {
                key = Qt::Key_Return;
                action.KeyDown(tl.get(), key, Qt::NoModifier, 2);
                // Back to the top before the last shown row; as cheap as a focus change.
                if (tl->FocusedRow() > lastStart)
                    tl->SetFocused(0, 2);
            }
        })));
    }
    state.counters["rows_walked"] = k;
    state.counters["strokes"] = strokes;
    state.counters["fastest_ms"] = fastest.milliseconds();
}

[[maybe_unused]] const bool registered = [] {
    const auto small = static_cast<std::int64_t>(GridSmall);
    const auto large = static_cast<std::int64_t>(GridLarge);
    benchmark::RegisterBenchmark("BM_LoadPair", BM_LoadPair)->Arg(small)->Unit(benchmark::kMillisecond)->UseManualTime();
    // The benchmarks of the small grid first, then the large: one loaded pair at a time.
    benchmark::RegisterBenchmark("BM_Rebuild", BM_Rebuild)->Arg(small)->Unit(benchmark::kMillisecond)->UseManualTime();
    using Fn = void (*)(benchmark::State &);
    const std::pair<const char *, Fn> filters[] = {
        {"BM_Find", BM_Find}, {"BM_UntranslatedOnly", BM_UntranslatedOnly}, {"BM_AllVisible", BM_AllVisible}};
    for (const auto &[name, fn] : filters)
        benchmark::RegisterBenchmark(name, fn)->Arg(small)->Unit(benchmark::kMillisecond)->UseManualTime();
    for (std::size_t k : bench::EnterSteps)
        benchmark::RegisterBenchmark("BM_EnterFiltered", BM_EnterFiltered)
            ->Args({small, static_cast<std::int64_t>(k)})
            ->Unit(benchmark::kMicrosecond)
            ->UseManualTime();
    // A third of a second a call: a few calls give a steady fastest one.
    benchmark::RegisterBenchmark("BM_Rebuild", BM_Rebuild)
        ->Arg(large)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(5);
    for (std::size_t k : bench::EnterSteps)
        benchmark::RegisterBenchmark("BM_EnterFiltered", BM_EnterFiltered)
            ->Args({large, static_cast<std::int64_t>(k)})
            ->Unit(benchmark::kMicrosecond)
            ->UseManualTime();
    return true;
}();

} // namespace
