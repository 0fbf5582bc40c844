// The PO and XLIFF exchange of a loaded pair against loading that pair:
// export to each format, and import of that export into an empty task. The
// gettext tools' own msgcat over the exported 100k PO is the reference row.
// Calls are timed by hand (UseManualTime): the empty task an import fills is
// made outside its figure.

#include "LoadedPair.h"
#include "PackGenerator.h"
#include "SummaryReporter.h"

#include "packs/LocaleResource.h"
#include "tools/TranslationExchange.h"

#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace {

using bench::LoadedPair;
using bench::loadBoth;
using bench::loadedPair;

// The two sizes; each is registered as the benchmark argument and used as a key suffix in
// printExchangeSummary.
constexpr std::size_t ExchangeSmall = 100000;
constexpr std::size_t ExchangeLarge = 1000000;
// A row passes when its time over the pair load is at most 1.5, e.g. 270 ms against 200 ms gives
// 1.35.
constexpr double ExchangeTarget = 1.5;   // export or import against loading the pair

template <typename F>
double secondsOf(F &&f)
{
    // Wall-clock time of f alone, passed to SetIterationTime.
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

QString exchangeFile(std::size_t n, TExchangeFormat format)
{
    // One file per size and format, e.g. 100000 with Po gives "exchange-100000.po"; every format
    // other than Po gets ".xlf". Export writes this file and the import and msgcat read it.
    const std::string name = "exchange-" + std::to_string(n) + (format == TExchangeFormat::Po ? ".po" : ".xlf");
    return QString::fromStdString((bench::scratchDir() / name).string());
}

void BM_ExchangePairLoad(benchmark::State &state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    const bench::PackPair *files = nullptr;
    try {
        // A generator that throws becomes a skipped benchmark rather than an aborted run.
        files = &bench::sharedPackPair(n);
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
        return;
    }
    for (auto _ : state) {
        // Both resources are made before the timed lambda and released at the end of the
        // iteration, so only the loads are timed.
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

void BM_Export(benchmark::State &state, TExchangeFormat format)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    LoadedPair *pair = loadedPair(state, n);
    if (!pair)
        return;
    // Every iteration writes over the same file, the one BM_Import of the same size and format
    // reads.
    const QString target = exchangeFile(n, format);
    TExportSummary summary;
    for (auto _ : state) {
        try {
            // The summary of the last export is kept for the counters after the loop.
            state.SetIterationTime(secondsOf([&] { summary = ExportTranslations(pair->refer, pair->task, target, format); }));
        } catch (const std::exception &e) {
            state.SkipWithError(e.what());
            break;
        }
    }
    state.counters["units"] = static_cast<double>(summary.units);
    std::error_code ec;
    // The error_code overload drops the counter when the file is missing instead of throwing.
    const auto bytes = std::filesystem::file_size(target.toStdString(), ec);
    if (!ec)
        state.counters["file_bytes"] = static_cast<double>(bytes);
}

void BM_Import(benchmark::State &state, TExchangeFormat format)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    LoadedPair *pair = loadedPair(state, n);
    if (!pair)
        return;
    const QString source = exchangeFile(n, format);
    TImportSummary summary;
    try {
        // An export is made, untimed, only if no file of this size and format exists, so an
        // existing file is imported as it stands.
        if (!std::filesystem::exists(source.toStdString()))
            ExportTranslations(pair->refer, pair->task, source, format);
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
        return;
    }
    for (auto _ : state) {
        // A fresh empty resource with the task's locale, description, title and version each
        // iteration, built outside the timed span, so every import fills an empty task.
        auto empty = std::make_unique<TbxLocaleResource>();
        empty->NewResource(pair->task.LocaleID(), pair->task.Description(), pair->task.Title(), pair->task.Ver());
        try {
            state.SetIterationTime(
                secondsOf([&] { summary = ImportTranslations(pair->refer, *empty, source, format, false); }));
        } catch (const std::exception &e) {
            state.SkipWithError(e.what());
            break;
        }
        // The import must take every unit of its own export; a partial import stops the benchmark
        // instead of timing it.
        if (!summary.complete()) {
            state.SkipWithError("the import skipped units of its own export");
            break;
        }
    }
    // Units written by the last import.
    state.counters["written"] = static_cast<double>(summary.written);
}

// gettext's msgcat reading and writing the exported PO: what the gettext
// tools themselves take for a file of this size.
void BM_Msgcat(benchmark::State &state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    // Searches the executable path; an empty result means msgcat is not available.
    const QString msgcat = QStandardPaths::findExecutable(QStringLiteral("msgcat"));
    if (msgcat.isEmpty()) {
        state.SkipWithError("msgcat is not installed (scripts/install-deps installs it)");
        return;
    }
    const QString source = exchangeFile(n, TExchangeFormat::Po);
    // Without an earlier export of this size, the PO is written here first, untimed.
    if (!std::filesystem::exists(source.toStdString())) {
        LoadedPair *pair = loadedPair(state, n);
        if (!pair)
            return;
        ExportTranslations(pair->refer, pair->task, source, TExchangeFormat::Po);
    }
    const QString target = QString::fromStdString((bench::scratchDir() / "msgcat.po").string());
    for (auto _ : state) {
        // A new process each iteration; starting it, waiting without a time limit and reading its
        // exit code are all inside the timed span, so process start-up counts towards msgcat's
        // figure.
        QProcess process;
        int code = -1;
        state.SetIterationTime(secondsOf([&] {
            process.start(msgcat, {source, QStringLiteral("-o"), target});
            process.waitForFinished(-1);
            code = process.exitCode();
        }));
        // A non-zero exit code stops the benchmark rather than timing a failed run.
        if (code != 0) {
            state.SkipWithError("msgcat failed");
            break;
        }
    }
}

[[maybe_unused]] const bool registered = [] {
    // For each size: pair load, PO export and import, XLIFF export and import, registered in that
    // order so that an import run after its export finds that export's file. The large size gets
    // one iteration, the small three.
    for (const auto n : {static_cast<std::int64_t>(ExchangeSmall), static_cast<std::int64_t>(ExchangeLarge)}) {
        const std::int64_t iterations = n == static_cast<std::int64_t>(ExchangeLarge) ? 1 : 3;
        benchmark::RegisterBenchmark("BM_ExchangePairLoad", BM_ExchangePairLoad)
            ->Arg(n)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(iterations);
        benchmark::RegisterBenchmark("BM_ExportPo", BM_Export, TExchangeFormat::Po)
            ->Arg(n)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(iterations);
        benchmark::RegisterBenchmark("BM_ImportPo", BM_Import, TExchangeFormat::Po)
            ->Arg(n)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(iterations);
        benchmark::RegisterBenchmark("BM_ExportXliff", BM_Export, TExchangeFormat::Xliff)
            ->Arg(n)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(iterations);
        benchmark::RegisterBenchmark("BM_ImportXliff", BM_Import, TExchangeFormat::Xliff)
            ->Arg(n)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(iterations);
        // msgcat only for the 100k PO; the summary prints its row only for that size.
        if (n == static_cast<std::int64_t>(ExchangeSmall))
            benchmark::RegisterBenchmark("BM_Msgcat", BM_Msgcat)
                ->Arg(n)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(iterations);
    }
    return true;
}();

std::string number(std::optional<double> v, const char *format = "%.1f")
{
    // A missing figure prints as "n/a".
    if (!v)
        return "n/a";
    char text[32];
    std::snprintf(text, sizeof text, format, *v);
    return text;
}

std::optional<double> ratio(std::optional<double> a, std::optional<double> b)
{
    // No ratio when either figure is missing or the divisor is not positive, which keeps a zero
    // load time from being divided by.
    if (!a || !b || *b <= 0)
        return std::nullopt;
    return *a / *b;
}

} // namespace

namespace bench {

void printExchangeSummary(const SummaryReporter &reporter)
{
    bool any = false;
    // A size whose pair load has no result is skipped entirely, since every row of it is a ratio
    // to that load.
    for (const std::size_t n : {ExchangeSmall, ExchangeLarge}) {
        const std::string key = "/" + std::to_string(n);
        const auto load = reporter.milliseconds("BM_ExchangePairLoad" + key);
        if (!load)
            continue;
        // The heading is printed once, before the first size that has a pair load.
        if (!any)
            std::printf("\nPO and XLIFF exchange (ms per call; against the pair read with LoadResource)\n");
        any = true;
        std::printf("%-28s %9s ms\n", ("Pair load " + sizeLabel(n)).c_str(), number(load).c_str());
        for (const char *name : {"BM_ExportPo", "BM_ImportPo", "BM_ExportXliff", "BM_ImportXliff"}) {
            const std::string rowKey = name + key;
            const auto ms = reporter.milliseconds(rowKey);
            const auto r = ratio(ms, load);
            std::string result = "n/a";
            // A recorded error for the row wins over its ratio; without either the row shows
            // "n/a".
            if (const auto failed = reporter.error(rowKey))
                result = "FAIL (" + *failed + ")";
            else if (r)
                result = *r <= ExchangeTarget ? "PASS" : "FAIL";
            std::printf("%-28s %9s ms = %7s x pair load (target <= %.1f) %s\n",
                        (std::string(name + 3) + " " + sizeLabel(n)).c_str(), number(ms).c_str(),
                        number(r, "%.2f").c_str(), ExchangeTarget, result.c_str());
        }
        // The msgcat row carries only its ratio, with no verdict.
        if (n == ExchangeSmall) {
            const auto msgcat = reporter.milliseconds("BM_Msgcat" + key);
            std::printf("%-28s %9s ms = %7s x pair load (gettext's own tool, for reference)\n",
                        ("msgcat of the PO " + sizeLabel(n)).c_str(), number(msgcat).c_str(),
                        number(ratio(msgcat, load), "%.2f").c_str());
        }
    }
}

} // namespace bench
