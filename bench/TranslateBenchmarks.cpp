// The machine-translation job on a generated 100k-entry pair against a fake
// service on loopback that answers at once (interval 0). Reports the batch
// requests against the fewest the length limit allows, and the job's own time
// against loading the two packs.

#include "PackGenerator.h"
#include "SummaryReporter.h"

#include "../tests/translate/FakeTranslateService.h"

#include "packs/LocaleResource.h"
#include "translate/TextProtection.h"
#include "translate/TranslationJob.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>

namespace {

constexpr std::int64_t JobSize = 100000;

QString qPath(const std::filesystem::path &p)
{
    return QString::fromStdString(p.string());
}

// The network and the event loop want an application object; the benchmark
// program has none of its own.
void ensureApplication()
{
    static int argc = 1;
    static char name[] = "quillon-bench";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

// Times what the service client spends on its requests, so that the job's
// own work can be told apart from the round trips to the fake service.
class TTimedService : public IOnlineTranlate
{
public:
    explicit TTimedService(std::shared_ptr<IOnlineTranlate> inner) : FInner(std::move(inner)) {}

    void SetLanguage(int Index) override { FInner->SetLanguage(Index); }
    void SetAuth(const QString &AppId, const QString &Key) override { FInner->SetAuth(AppId, Key); }
    bool TextOutOfLength(const QString &Text) const override { return FInner->TextOutOfLength(Text); }
    const QStringList &GetSupportedLanguages() const override { return FInner->GetSupportedLanguages(); }
    QString Translate(const QString &Text) override
    {
        QElapsedTimer clock;
        clock.start();
        const QString result = FInner->Translate(Text);
        FNanoseconds += clock.nsecsElapsed();
        return result;
    }
    QString LastError() const override { return FInner->LastError(); }
    bool LastRequestFailed() const override { return FInner->LastRequestFailed(); }
    qsizetype EncodedLength(const QString &Text) const override { return FInner->EncodedLength(Text); }
    int MaxLength() const override { return FInner->MaxLength(); }
    QString LanguageCode() const override { return FInner->LanguageCode(); }
    void SetStopFlag(const std::atomic_bool *Stop) override { FInner->SetStopFlag(Stop); }
    void ReleaseNetwork() override { FInner->ReleaseNetwork(); }

    double Seconds() const { return double(FNanoseconds) / 1e9; }

private:
    std::shared_ptr<IOnlineTranlate> FInner;
    qint64 FNanoseconds = 0;
};

// Answers in-process at once, as the Google client would parse an echo of
// the request: the job alone, without the network.
class TEchoService : public TGoogleTranslate
{
public:
    TEchoService() : TGoogleTranslate(QUrl(QStringLiteral("http://127.0.0.1:9"))) {}
    QString Translate(const QString &Text) override { return TStrProcess::TrimControls(Text); }
    QString LastError() const override { return QString(); }
};

// The fewest batch requests that can carry the plain entries the job has to
// send: their encoded lines, laid end to end, cut at the length limit; and in
// `pieces` the requests the entries with specifiers need at the least, one
// per piece that holds a letter or a digit (the others are never sent).
int minimumRequests(const TbxLocaleResource &refer, const TbxLocaleResource &task, const IOnlineTranlate &service,
                    int &pieces)
{
    TStrProcess tool;
    qsizetype total = 0;
    pieces = 0;
    TFlagList flags;
    for (int m = 0; m < refer.ModuleNames().size(); ++m) {
        const xml::Document &doc = refer.Resource();
        int k = 0;
        for (xml::NodeId e = doc.firstChildElement(refer.Modules().at(m)); e != xml::NoNode;
             e = doc.nextSiblingElement(e), ++k) {
            const QString value = QString::fromUtf8(doc.text(e));
            const QString ident = QString::fromUtf8(doc.name(e));
            if (value.isEmpty() || !task.ReadStr(refer.ModuleNames().at(m), ident, QString()).isEmpty())
                continue;
            if (tool.HasFormat(value, false)) {
                tool.GetFormatFlags(value, flags);
                for (const TFlagRec &flag : flags)
                    pieces += TStrProcess::HasWords(flag.ForwardStr);
                pieces += TStrProcess::HasWords(flags.last().BackwardStr);
                continue;
            }
            if (TStrProcess::HasWords(value))
                total += service.EncodedLength(tool.Encode(value, m, k));
        }
    }
    return int(std::ceil(double(total) / service.MaxLength()));
}

void BM_TranslateJob(benchmark::State &state)
{
    ensureApplication();
    const auto n = static_cast<std::size_t>(state.range(0));
    const bool google = state.range(1) != 1;
    const bench::PackPair *files = nullptr;
    try {
        files = &bench::sharedPackPair(n);
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
        return;
    }
    TFakeService fake(google ? TFakeService::GoogleTranslator(QString()) : TFakeService::BaiduTranslator(QString()));
    const std::filesystem::path runTask = bench::scratchDir() / "task-run.mui";

    // The smallest of each over the iterations: on a shared machine the
    // least disturbed run is the fairest comparison.
    double loadSeconds = 1e9;
    double jobSeconds = 1e9;
    double serviceSeconds = 0;
    double cpuJob = 1e9, cpuLoad = 1e9;
    int batches = 0;
    int requests = 0;
    int minimum = 0;
    int minimumPieces = 0;
    int saves = 0;
    for (auto _ : state) {
        std::filesystem::copy_file(files->task, runTask, std::filesystem::copy_options::overwrite_existing);
        TbxLocaleResource refer;
        TbxLocaleResource task;
        QElapsedTimer clock;
        timespec l0, l1;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &l0);
        clock.start();
        const bool valid = refer.LoadResource(qPath(files->reference)) && task.LoadResource(qPath(runTask));
        loadSeconds = std::min(loadSeconds, double(clock.nsecsElapsed()) / 1e9);
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &l1);
        cpuLoad = std::min(cpuLoad, (l1.tv_sec - l0.tv_sec) + (l1.tv_nsec - l0.tv_nsec) / 1e9);
        if (!valid) {
            state.SkipWithError("the generated packs did not load as valid");
            return;
        }
        std::shared_ptr<IOnlineTranlate> client;
        if (state.range(1) == 2)
            client = std::make_shared<TEchoService>();
        else if (google)
            client = std::make_shared<TGoogleTranslate>(fake.Url());
        else
            client = std::make_shared<TBaiduTranslate>(fake.Url());
        const auto timed = std::make_shared<TTimedService>(client);
        if (minimum == 0)
            minimum = minimumRequests(refer, task, *timed, minimumPieces);

        TTranslateMethod job(&refer, &task, qPath(runTask), timed, 0);
        timespec c0, c1;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c0);
        clock.restart();
        job.Start();
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c1);
        cpuJob = std::min(cpuJob, (c1.tv_sec - c0.tv_sec) + (c1.tv_nsec - c0.tv_nsec) / 1e9);
        if (!job.Error().isEmpty() || job.FailedRequests() > 0) {
            const std::string why = ("the job failed: " + job.CompletionLines().join(QLatin1String("; "))).toStdString();
            state.SkipWithError(why.c_str());
            return;
        }
        state.SetIterationTime(seconds);
        if (seconds < jobSeconds) {
            jobSeconds = seconds;
            serviceSeconds = timed->Seconds();
        }
        batches = job.BatchRequests();
        requests = job.Requests();
        saves = job.Saves();
    }
    state.counters["batch_requests"] = batches;
    state.counters["min_batch_requests"] = minimum;
    state.counters["batch_ratio"] = minimum > 0 ? double(batches) / minimum : 0;
    state.counters["all_requests"] = requests;
    state.counters["min_all_requests"] = minimum + minimumPieces;
    state.counters["request_ratio"] = minimum + minimumPieces > 0 ? double(requests) / (minimum + minimumPieces) : 0;
    state.counters["saves"] = saves;
    state.counters["cpu_job"] = cpuJob * 1e3;
    state.counters["cpu_load"] = cpuLoad * 1e3;
    state.counters["load_pair_ms"] = loadSeconds * 1e3;
    state.counters["job_ms"] = jobSeconds * 1e3;
    state.counters["in_requests_ms"] = serviceSeconds * 1e3;
    // The job's own work: its time less the round trips to the service.
    state.counters["own_over_load"] = (jobSeconds - serviceSeconds) / loadSeconds;
}

[[maybe_unused]] const bool registered = [] {
    for (std::int64_t service : {0, 1, 2})
        benchmark::RegisterBenchmark("BM_TranslateJob", BM_TranslateJob)
            ->Args({JobSize, service})
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(5);
    return true;
}();

} // namespace

namespace bench {

// The job's rows of the summary: batch requests against the least the length
// limit allows, and the job's own time against loading the pair.
void printTranslateSummary(const SummaryReporter &reporter)
{
    const char *names[] = {"Google, loopback", "Baidu, loopback", "job alone, in-process"};
    bool header = false;
    for (int service = 0; service < 3; ++service) {
        const std::string key = "BM_TranslateJob/" + std::to_string(JobSize) + "/" + std::to_string(service);
        const auto batches = reporter.counter(key, "batch_ratio");
        const auto all = reporter.counter(key, "request_ratio");
        const auto own = reporter.counter(key, "own_over_load");
        const auto failed = reporter.error(key);
        if (!batches && !failed)
            continue;
        if (!header) {
            std::printf("\nTranslation job over %s entries (fake service answering at once, interval 0)\n",
                        sizeLabel(std::size_t(JobSize)).c_str());
            header = true;
        }
        if (failed) {
            std::printf("%-24s FAIL (%s)\n", names[service], failed->c_str());
            continue;
        }
        const bool batchesOk = *batches <= 1.05;
        // Every request, the pieces around specifiers included, against the
        // greedy batches plus one request per piece with words.
        if (all)
            std::printf("%-24s all requests %.3f x minimum (target <= 1.05) %s\n", names[service], *all,
                        *all <= 1.05 ? "PASS" : "FAIL");
        if (service < 2) {
            // Over loopback the fake service's thread and the network stack's
            // run beside the job on the same cores, and their work after each
            // answer lands in the job's time: shown, but the job's own time
            // is the in-process row's.
            std::printf("%-24s batch requests %.3f x minimum (target <= 1.05) %s; time outside requests %.2f x pair "
                        "load (with the service's threads beside it)\n",
                        names[service], *batches, batchesOk ? "PASS" : "FAIL", own.value_or(0));
            continue;
        }
        const bool ownOk = own && *own <= 2.0;
        std::printf("%-24s batch requests %.3f x minimum (target <= 1.05) %s; own time %.2f x pair load (target <= 2) %s\n",
                    names[service], *batches, batchesOk ? "PASS" : "FAIL", own.value_or(0), ownOk ? "PASS" : "FAIL");
    }
}

} // namespace bench
