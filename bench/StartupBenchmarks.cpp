// Start-up of the editor against a minimal Qt Widgets program: each is started
// with the offscreen platform and quits as soon as its main window is shown;
// the figure is the wall time from starting the process to its end.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <variant>
#include <vector>

extern char **environ;

namespace {

constexpr auto ChildTimeout = std::chrono::seconds(30);
constexpr int TimedRuns = 7;

struct Failure
{
    std::string reason;
};

// The environment of this process with the given variables set.
std::vector<std::string> childEnvironment(const std::vector<std::pair<std::string, std::string>> &set)
{
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) {
        const std::string entry(*e);
        const auto name = entry.substr(0, entry.find('='));
        if (std::none_of(set.begin(), set.end(), [&](const auto &v) { return v.first == name; }))
            env.push_back(entry);
    }
    for (const auto &[name, value] : set)
        env.push_back(name + "=" + value);
    return env;
}

// Starts `program` with its output thrown away and waits for it to end: the
// seconds it took, or why it failed. A child still running after the timeout
// is killed, so a program that never quits fails the run instead of hanging it.
std::variant<double, Failure> runOnce(const std::string &program, const std::vector<std::string> &env)
{
    std::vector<char *> envp;
    for (const std::string &e : env)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    char *argv[] = {const_cast<char *>(program.c_str()), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawnError = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawnError != 0)
        return Failure{program + ": cannot start: " + std::strerror(spawnError)};

    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        const auto now = std::chrono::steady_clock::now();
        if (done == pid) {
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
                return std::chrono::duration<double>(now - start).count();
            if (WIFEXITED(status))
                return Failure{program + " exited with code " + std::to_string(WEXITSTATUS(status))};
            return Failure{program + " ended by signal " + std::to_string(WTERMSIG(status))};
        }
        if (done < 0)
            return Failure{program + ": cannot wait for it: " + std::strerror(errno)};
        if (now - start > ChildTimeout) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return Failure{program + " still running after 30 s; killed"};
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

// One untimed start first (shared libraries into the page cache), then the
// median of several starts as the time of the one iteration.
void startupBenchmark(benchmark::State &state, const std::string &program)
{
    int instance = 0;
    auto envFor = [&] {
        // A name of its own for every start, so that no start finds another
        // instance (or a stale server name) and hands over to it.
        return childEnvironment({{"QT_QPA_PLATFORM", "offscreen"},
                                 {"QUILLON_EXIT_WHEN_SHOWN", "1"},
                                 {"QUILLON_INSTANCE_NAME", "quillon-bench-" + std::to_string(getpid()) + "-"
                                                               + std::to_string(++instance)}});
    };
    for (auto _ : state) {
        if (auto warmUp = runOnce(program, envFor()); std::holds_alternative<Failure>(warmUp)) {
            state.SkipWithError(std::get<Failure>(warmUp).reason.c_str());
            break;
        }
        std::vector<double> seconds;
        for (int i = 0; i < TimedRuns; ++i) {
            auto run = runOnce(program, envFor());
            if (std::holds_alternative<Failure>(run)) {
                state.SkipWithError(std::get<Failure>(run).reason.c_str());
                return;
            }
            seconds.push_back(std::get<double>(run));
        }
        std::sort(seconds.begin(), seconds.end());
        state.SetIterationTime(seconds[seconds.size() / 2]);
        state.counters["fastest_ms"] = seconds.front() * 1e3;
        state.counters["slowest_ms"] = seconds.back() * 1e3;
    }
}

void BM_StartMinimalWindow(benchmark::State &state)
{
    startupBenchmark(state, QUILLON_MINIMAL_WINDOW_EXE);
}

void BM_StartQuillon(benchmark::State &state)
{
    startupBenchmark(state, QUILLON_EDITOR_EXE);
}

[[maybe_unused]] const bool registered = [] {
    using Fn = void (*)(benchmark::State &);
    const std::pair<const char *, Fn> programs[] = {{"BM_StartMinimalWindow", BM_StartMinimalWindow},
                                                    {"BM_StartQuillon", BM_StartQuillon}};
    for (const auto &[name, fn] : programs)
        benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
    return true;
}();

} // namespace
