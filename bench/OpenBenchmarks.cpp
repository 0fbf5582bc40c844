// Opening a pair in the editor until the grid can be used: the editor is
// started (offscreen) with a reference and a task, opens them as its open
// commands do, and reports the time from the start of the opening to the end
// of the grid's first paint, and its peak memory (see TOpenMeasurement in the
// editor's main). The yardstick is pugixml's parse of the same two files.

#include "PackGenerator.h"
#include "SummaryReporter.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace {

constexpr auto ChildTimeout = std::chrono::seconds(120);
constexpr int TimedRuns = 3;

struct OpenRun
{
    double ms = 0;
    double commandsMs = 0;   // the open commands; the rest is the grid's first paint
    double peakRssKb = 0;
    std::string failure;
};

// Starts the editor on the pair and waits for its report.
OpenRun openOnce(const bench::PackPair &pair, int instance)
{
    const std::filesystem::path result = bench::scratchDir() / ("open-" + std::to_string(getpid()) + ".txt");
    std::filesystem::remove(result);
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        if (name != "QT_QPA_PLATFORM" && name != "QUILLON_INSTANCE_NAME" && name != "QUILLON_MEASURE_OPEN")
            env.push_back(entry);
    }
    env.push_back("QT_QPA_PLATFORM=offscreen");
    env.push_back("QUILLON_INSTANCE_NAME=quillon-open-bench-" + std::to_string(getpid()) + "-" + std::to_string(instance));
    env.push_back("QUILLON_MEASURE_OPEN=" + result.string());
    std::vector<char *> envp;
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = QUILLON_EDITOR_EXE;
    std::string reference = pair.reference.string();
    std::string task = pair.task.string();
    char *argv[] = {program.data(), reference.data(), task.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawnError = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    OpenRun run;
    if (spawnError != 0) {
        run.failure = program + ": cannot start: " + std::strerror(spawnError);
        return run;
    }
    const auto start = std::chrono::steady_clock::now();
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() - start > ChildTimeout) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            run.failure = "the editor still ran after 120 s; killed";
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::ifstream in(result);
    long long rows = 0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !(in >> run.ms >> run.peakRssKb >> rows >> run.commandsMs)) {
        run.failure = "the editor did not open the pair into a filled grid";
        return run;
    }
    if (std::size_t(rows) != pair.entries + pair.modules)
        run.failure = "the grid does not show every entry of the reference";
    std::filesystem::remove(result);
    return run;
}

double pugixmlParseMs(const bench::PackPair &pair)
{
    double fastest = 1e300;
    for (int i = 0; i < TimedRuns; ++i) {
        const auto start = std::chrono::steady_clock::now();
        {
            pugi::xml_document reference, task;
            if (!reference.load_file(pair.reference.c_str()) || !task.load_file(pair.task.c_str()))
                return 0;
            fastest = std::min(fastest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
    }
    return fastest;
}

// The median of a few opens is the time of the one iteration; the fastest
// and the pugixml figure go along as counters for the summary.
void BM_OpenInEditor(benchmark::State &state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    const bench::PackPair *pair = nullptr;
    try {
        pair = &bench::sharedPackPair(n);
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
        return;
    }
    int instance = 0;
    for (auto _ : state) {
        if (OpenRun warmUp = openOnce(*pair, ++instance); !warmUp.failure.empty()) {
            state.SkipWithError(warmUp.failure.c_str());
            return;
        }
        std::vector<double> ms;
        std::vector<double> commandsMs;
        double peakRssKb = 0;
        for (int i = 0; i < TimedRuns; ++i) {
            const OpenRun run = openOnce(*pair, ++instance);
            if (!run.failure.empty()) {
                state.SkipWithError(run.failure.c_str());
                return;
            }
            ms.push_back(run.ms);
            commandsMs.push_back(run.commandsMs);
            peakRssKb = std::max(peakRssKb, run.peakRssKb);
        }
        std::sort(ms.begin(), ms.end());
        std::sort(commandsMs.begin(), commandsMs.end());
        state.counters["commands_ms"] = commandsMs[commandsMs.size() / 2];
        state.SetIterationTime(ms[ms.size() / 2] / 1e3);
        state.counters["fastest_ms"] = ms.front();
        state.counters["peak_rss_mb"] = peakRssKb / 1024;
    }
    state.counters["pugixml_pair_ms"] = pugixmlParseMs(*pair);
    state.counters["files_mb"] = double(pair->referenceBytes + pair->taskBytes) / (1024 * 1024);
}

[[maybe_unused]] const bool registered = [] {
    for (std::size_t n : {bench::GridSmall, bench::GridLarge})
        benchmark::RegisterBenchmark("BM_OpenInEditor", BM_OpenInEditor)
            ->Arg(static_cast<std::int64_t>(n))
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(1);
    return true;
}();

} // namespace
