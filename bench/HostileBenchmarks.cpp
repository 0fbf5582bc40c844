// Hostile packs that once took quadratic time or memory: one module holding
// a million entries of the same name (the grid build), a hundred thousand
// modules of the same name (the format check), and five thousand alike
// one-entry modules (the duplicate-module check, 12.5 million qualifying
// pairs of which the report lists the first 10,000). Times are CPU time of
// the working thread, timed by hand around the call alone.
#include "PackGenerator.h"

#include "checks/FormatCheck.h"
#include "checks/DuplicateModules.h"
#include "grid/GridActions.h"
#include "packs/LocaleResource.h"
#include "platform/TreeList.h"

#include <benchmark/benchmark.h>

#include <time.h>

#include <fstream>
#include <functional>
#include <string>

namespace {

// Reads the CPU time used by the calling thread alone, in seconds, so time spent sleeping or on
// other threads is left out; each benchmark takes a reading before and after the measured call and
// passes the difference to SetIterationTime.
double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// A pack of `modules` modules written by `body` (one module's content per call).
QString writePack(const std::string &name, const char *localeId, int modules,
                  const std::function<void(std::ofstream &, int)> &module)
{
    // Each call with the same name overwrites the same file in the shared scratch folder.
    const auto path = bench::scratchDir() / name;
    std::ofstream out(path, std::ios::binary);
    out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<LocaleResources LocaleID=\"" << localeId << "\">\n"
        << "\t<LocaleDescription>\n\t\t<Title>T</Title>\n\t\t<Description>D</Description>\n\t\t<Version>1</Version>\n"
        << "\t</LocaleDescription>\n";
    // Writes the header, then calls the writer once for each index from 0 to modules - 1, then
    // closes the root; with zero modules the pack holds only the description.
    for (int m = 0; m < modules; ++m)
        module(out, m);
    out << "</LocaleResources>\n";
    return QString::fromStdString(path.string());
}

// The task is loaded only if the reference loads; if either fails, the run is marked skipped and
// the caller must return before it reaches the timing loop.
bool loadPair(benchmark::State &state, TbxLocaleResource &refer, TbxLocaleResource &task, const QString &referPath,
              const QString &taskPath)
{
    if (!refer.LoadResource(referPath) || !task.LoadResource(taskPath)) {
        state.SkipWithError("the generated packs did not load as valid");
        return false;
    }
    return true;
}

void BM_GridDuplicateIdents(benchmark::State &state)
{
    const int n = int(state.range(0));
    // Builds one module, frmSame, holding n entries that are all named lbSame; the two packs
    // differ only in text, so each identifier repeats n times in both files.
    const auto entries = [n](const char *text) {
        return [n, text](std::ofstream &out, int) {
            out << "\t<Module Name=\"frmSame\">\n";
            for (int e = 0; e < n; ++e)
                out << "\t\t<lbSame>" << text << "</lbSame>\n";
            out << "\t</Module>\n";
        };
    };
    TbxLocaleResource refer, task;
    if (!loadPair(state, refer, task, writePack("dup-idents-ref.mui", "1033", 1, entries("Same")),
                  writePack("dup-idents-task.mui", "2052", 1, entries("同"))))
        return;
    // The action and the tree list are built once and reused by all three iterations; the rows
    // counter reads the list after the last UpdateTree.
    TTLAction action;
    TTreeList tl(3);
    for (auto _ : state) {
        const double start = threadSeconds();
        action.UpdateTree(&refer, &task, &tl);
        state.SetIterationTime(threadSeconds() - start);
    }
    state.counters["rows"] = tl.Count();
}

void BM_FormatCheckDuplicateModules(benchmark::State &state)
{
    const int n = int(state.range(0));
    // Each of the n modules has the name frmSame and one entry; the reference text carries %d and
    // the task text carries %s, so the two texts hold different specifiers.
    const auto module = [](const char *text) {
        return [text](std::ofstream &out, int) {
            out << "\t<Module Name=\"frmSame\">\n\t\t<lbCount>" << text << "</lbCount>\n\t</Module>\n";
        };
    };
    TbxLocaleResource refer, task;
    if (!loadPair(state, refer, task, writePack("dup-modules-ref.mui", "1033", n, module("%d files")),
                  writePack("dup-modules-task.mui", "2052", n, module("%s 个文件"))))
        return;
    TCheckStrError checker;
    for (auto _ : state) {
        const double start = threadSeconds();
        // LoadFromFile runs inside the timed span, so the figure includes reading both packs; the
        // messages counter is the size of ErrorInfo after the last iteration.
        checker.LoadFromFile(&refer, &task);
        checker.CheckError();
        state.SetIterationTime(threadSeconds() - start);
    }
    state.counters["messages"] = double(checker.ErrorInfo().size());
}

void BM_ModuleCheckAlikeModules(benchmark::State &state)
{
    const int n = int(state.range(0));
    TbxLocaleResource pack;
    // Names are distinct (frm0, frm1, ...), but every module has the same single entry lblCaption
    // with text x; for n = 5000 that gives n*(n-1)/2 = 12,497,500 pairs of alike modules.
    const QString path = writePack("alike-modules.mui", "1033", n, [](std::ofstream &out, int m) {
        out << "\t<Module Name=\"frm" << m << "\">\n\t\t<lblCaption>x</lblCaption>\n\t</Module>\n";
    });
    if (!pack.LoadResource(path)) {
        state.SkipWithError("the generated pack did not load as valid");
        return;
    }
    // Holds the report length from the last iteration, which the counter reads.
    qsizetype lines = 0;
    for (auto _ : state) {
        const double start = threadSeconds();
        lines = DuplicateModules(pack).size();
        state.SetIterationTime(threadSeconds() - start);
    }
    state.counters["report_lines"] = double(lines);
}

// Registration runs during static initialisation, before main; the fixed iteration counts replace
// the library's automatic choice, giving three runs each for the first two cases and one for the
// alike-modules case.
[[maybe_unused]] const bool registered = [] {
    benchmark::RegisterBenchmark("BM_GridDuplicateIdents", BM_GridDuplicateIdents)
        ->Arg(1000000)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(3);
    benchmark::RegisterBenchmark("BM_FormatCheckDuplicateModules", BM_FormatCheckDuplicateModules)
        ->Arg(100000)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(3);
    benchmark::RegisterBenchmark("BM_ModuleCheckAlikeModules", BM_ModuleCheckAlikeModules)
        ->Arg(5000)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(1);
    return true;
}();

} // namespace
