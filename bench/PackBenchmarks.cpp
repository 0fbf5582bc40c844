// Loading and saving packs, with pugixml on the same files as the yardstick.
// Every benchmark times one call by hand (UseManualTime), so building a fresh
// object before the call and destroying it afterwards stay out of the figures.

#include "PackGenerator.h"
#include "SummaryReporter.h"

#include "packs/LocaleResource.h"
#include "platform/MemoryAdvice.h"

#include <QSaveFile>

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

const std::vector<std::size_t> Sizes = {10000, 100000, 1000000};
constexpr std::size_t LargeSize = 1000000;

std::map<std::size_t, double> &fileMegabytes()
{
    static std::map<std::size_t, double> sizes;
    return sizes;
}

// The pair for the benchmark's size, or null (the run marked failed) when the
// files cannot be written.
const bench::PackPair *referenceFor(benchmark::State &state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    try {
        const bench::PackPair &pair = bench::sharedPackPair(n);
        fileMegabytes()[n] = static_cast<double>(pair.referenceBytes) / 1e6;
        return &pair;
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
        return nullptr;
    }
}

QString qPath(const std::filesystem::path &p)
{
    return QString::fromStdString(p.string());
}

std::filesystem::path outputPath(const char *tool, std::size_t n)
{
    return bench::scratchDir() / (std::string("saved-") + tool + "-" + std::to_string(n) + ".mui");
}

template <typename F>
double secondsOf(F &&f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Loads the reference and checks it is what the generator wrote; on failure the
// run is marked and false returned.
bool loadChecked(benchmark::State &state, TbxLocaleResource &pack, const bench::PackPair &pair, double *seconds)
{
    try {
        bool valid = false;
        const double s = secondsOf([&] { valid = pack.LoadResource(qPath(pair.reference)); });
        if (seconds)
            *seconds = s;
        if (!valid) {
            state.SkipWithError("the generated pack did not load as valid");
            return false;
        }
        if (static_cast<std::size_t>(pack.ChildCount()) != pair.entries
            || static_cast<std::size_t>(pack.ModuleNames().size()) != pair.modules) {
            state.SkipWithError("the loaded pack lacks entries or modules");
            return false;
        }
        return true;
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
        return false;
    }
}

void BM_Load(benchmark::State &state)
{
    const bench::PackPair *found = referenceFor(state);
    if (!found)
        return;
    const bench::PackPair &pair = *found;
    {
        // One untimed load first, as for pugixml: the first large allocations
        // of a process pay for the system setting up fresh memory.
        TbxLocaleResource warmUp;
        if (!loadChecked(state, warmUp, pair, nullptr))
            return;
    }
    for (auto _ : state) {
        auto pack = std::make_unique<TbxLocaleResource>();
        double seconds = 0;
        if (!loadChecked(state, *pack, pair, &seconds))
            break;
        state.SetIterationTime(seconds);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(pair.referenceBytes));
}

void BM_Save(benchmark::State &state)
{
    const bench::PackPair *found = referenceFor(state);
    if (!found)
        return;
    const bench::PackPair &pair = *found;
    const std::filesystem::path target = outputPath("quillon", pair.entries);
    TbxLocaleResource pack;
    if (!loadChecked(state, pack, pair, nullptr))
        return;
    for (auto _ : state) {
        try {
            state.SetIterationTime(secondsOf([&] { pack.SaveResource(qPath(target)); }));
        } catch (const std::exception &e) {
            state.SkipWithError(e.what());
            break;
        }
    }
    // Sorting moves lines but neither adds nor drops any: 1 when the writer
    // reproduces the layout the generator wrote.
    std::error_code ec;
    const auto written = std::filesystem::file_size(target, ec);
    if (!ec)
        state.counters["saved_per_read_byte"] = static_cast<double>(written) / static_cast<double>(pair.referenceBytes);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(pair.referenceBytes));
}

void BM_PugiParse(benchmark::State &state)
{
    const bench::PackPair *found = referenceFor(state);
    if (!found)
        return;
    const bench::PackPair &pair = *found;
    const std::string path = pair.reference.string();
    {
        pugi::xml_document warmUp;   // see BM_Load
        warmUp.load_file(path.c_str());
    }
    for (auto _ : state) {
        auto doc = std::make_unique<pugi::xml_document>();
        pugi::xml_parse_result result;
        state.SetIterationTime(secondsOf([&] { result = doc->load_file(path.c_str()); }));
        if (!result) {
            state.SkipWithError(result.description());
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(pair.referenceBytes));
}

void BM_PugiSave(benchmark::State &state)
{
    const bench::PackPair *found = referenceFor(state);
    if (!found)
        return;
    const bench::PackPair &pair = *found;
    const std::string target = outputPath("pugixml", pair.entries).string();
    pugi::xml_document doc;
    if (const auto result = doc.load_file(pair.reference.string().c_str()); !result) {
        state.SkipWithError(result.description());
        return;
    }
    for (auto _ : state) {
        bool ok = false;
        state.SetIterationTime(secondsOf([&] { ok = doc.save_file(target.c_str(), "\t", pugi::format_indent); }));
        if (!ok) {
            state.SkipWithError("pugixml could not write the file");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(pair.referenceBytes));
}

// pugixml's document written the way SaveResource writes: through a temporary
// file that is flushed to disk and renamed over the target. save_file above
// leaves the data in the page cache, which is not the same promise.
void BM_PugiSaveDurable(benchmark::State &state);

// The writers alone, into memory: SaveResource also flushes the file to disk
// before renaming it into place, which pugixml's save_file does not, so these
// two show how much of a save is the layout work itself.
void BM_Serialize(benchmark::State &state)
{
    const bench::PackPair *found = referenceFor(state);
    if (!found)
        return;
    const bench::PackPair &pair = *found;
    TbxLocaleResource pack;
    if (!loadChecked(state, pack, pair, nullptr))
        return;
    std::size_t written = 0;
    for (auto _ : state) {
        QByteArray bytes;
        state.SetIterationTime(secondsOf([&] { bytes = pack.Resource().save(); }));
        written = static_cast<std::size_t>(bytes.size());
    }
    state.counters["saved_per_read_byte"] = static_cast<double>(written) / static_cast<double>(pair.referenceBytes);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(pair.referenceBytes));
}

class StringWriter : public pugi::xml_writer
{
public:
    std::string text;
    void write(const void *data, size_t size) override { text.append(static_cast<const char *>(data), size); }
};

void BM_PugiSerialize(benchmark::State &state)
{
    const bench::PackPair *found = referenceFor(state);
    if (!found)
        return;
    const bench::PackPair &pair = *found;
    pugi::xml_document doc;
    if (const auto result = doc.load_file(pair.reference.string().c_str()); !result) {
        state.SkipWithError(result.description());
        return;
    }
    for (auto _ : state) {
        StringWriter out;
        state.SetIterationTime(secondsOf([&] { doc.save(out, "\t", pugi::format_indent); }));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(pair.referenceBytes));
}

void BM_PugiSaveDurable(benchmark::State &state)
{
    const bench::PackPair *found = referenceFor(state);
    if (!found)
        return;
    const bench::PackPair &pair = *found;
    const QString target = qPath(outputPath("pugixml-durable", pair.entries));
    pugi::xml_document doc;
    if (const auto result = doc.load_file(pair.reference.string().c_str()); !result) {
        state.SkipWithError(result.description());
        return;
    }
    for (auto _ : state) {
        bool ok = false;
        state.SetIterationTime(secondsOf([&] {
            StringWriter out;
            doc.save(out, "\t", pugi::format_indent);
            QSaveFile file(target);
            ok = file.open(QIODevice::WriteOnly)
                && file.write(out.text.data(), qint64(out.text.size())) == qint64(out.text.size()) && file.commit();
        }));
        if (!ok) {
            state.SkipWithError("could not write the file");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(pair.referenceBytes));
}

// Heap in use: small blocks from the arenas plus the large mmapped ones, where
// the file buffer and the node arrays of a big pack live.
double heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

double procStatusKilobytes(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0)
            return std::stod(line.substr(prefix.size()));
    return 0;
}

// Lets VmHWM measure the next step alone; false where the kernel refuses.
bool resetPeakRss()
{
    std::ofstream refs("/proc/self/clear_refs");
    refs << "5";
    refs.flush();
    return refs.good();
}

// What a loaded pack costs: the heap it still holds once loaded (the figure the
// target is about) and the resident peak reached while loading it. Nothing
// else of the benchmarks is alive here: each run frees its objects.
void BM_Memory(benchmark::State &state)
{
    const bench::PackPair *found = referenceFor(state);
    if (!found)
        return;
    const bench::PackPair &pair = *found;
    const double fileBytes = static_cast<double>(pair.referenceBytes);
    double held = 0, peak = 0, pugiHeld = 0;
    bool peakKnown = false;
    for (auto _ : state) {
        malloc_trim(0);
        const double heapBefore = heapInUse();
        peakKnown = resetPeakRss();
        const double rssBefore = procStatusKilobytes("VmRSS") * 1024;
        {
            auto pack = std::make_unique<TbxLocaleResource>();
            double seconds = 0;
            if (!loadChecked(state, *pack, pair, &seconds))
                break;
            state.SetIterationTime(seconds);
            held = heapInUse() - heapBefore;
            peak = procStatusKilobytes("VmHWM") * 1024 - rssBefore;
        }

        malloc_trim(0);
        const double pugiBefore = heapInUse();
        {
            pugi::xml_document doc;
            if (!doc.load_file(pair.reference.string().c_str())) {
                state.SkipWithError("pugixml could not parse the pack");
                break;
            }
            pugiHeld = heapInUse() - pugiBefore;
        }
    }
    state.counters["file_bytes"] = fileBytes;
    state.counters["held_bytes"] = held;
    state.counters["held_per_file_byte"] = held / fileBytes;
    if (peakKnown)
        state.counters["peak_rss_per_file_byte"] = peak / fileBytes;
    state.counters["pugi_per_file_byte"] = pugiHeld / fileBytes;
}

void registerAll()
{
    using Fn = void (*)(benchmark::State &);
    const std::pair<const char *, Fn> timed[] = {
        {"BM_Load", BM_Load},
        {"BM_Save", BM_Save},
        {"BM_PugiParse", BM_PugiParse},
        {"BM_PugiSave", BM_PugiSave},
        {"BM_PugiSaveDurable", BM_PugiSaveDurable},
        {"BM_Serialize", BM_Serialize},
        {"BM_PugiSerialize", BM_PugiSerialize},
    };
    for (const auto &[name, fn] : timed) {
        for (std::size_t n : Sizes) {
            auto *b = benchmark::RegisterBenchmark(name, fn)
                          ->Arg(static_cast<std::int64_t>(n))
                          ->Unit(benchmark::kMillisecond)
                          ->UseManualTime();
            // A second or so per call: a few calls are enough and keep the run short.
            if (n >= LargeSize)
                b->Iterations(3);
        }
    }
    benchmark::RegisterBenchmark("BM_Memory", BM_Memory)
        ->Arg(static_cast<std::int64_t>(LargeSize))
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(1);
}

} // namespace

int main(int argc, char **argv)
{
    // Measure the allocator as our programs configure it.
    tuneAllocatorForLargeDocuments();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    registerAll();

    bench::SummaryReporter reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular
                                                          : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    bench::printSummary(reporter, Sizes, fileMegabytes());
    benchmark::Shutdown();
    return 0;
}
