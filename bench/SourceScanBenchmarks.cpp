// The source tool on a large real tree: scanning the Free Pascal sources that
// Debian ships (fpc-source-3.2.2) against ripgrep listing the lines with a
// Chinese apostrophe literal in the same units (.pas, .pp, .lpr, .dpr and
// .inc, any case), and rewriting on that scan.
// A generated tree full of Chinese literals gives the rewriter real work too.
// Without /usr/share/fpcsrc or rg the real-tree rows are skipped with a note.

#include "SummaryReporter.h"

#include "sourcescan/PascalScanner.h"
#include "sourcescan/SourceText.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>
#include <QString>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char **environ;

namespace {

const QString FpcSource = QStringLiteral("/usr/share/fpcsrc");
constexpr int GeneratedUnits = 300;
constexpr int GeneratedRoutines = 40;   // each with two inline literals

// The rows' notes start with "skipped:" so that the summary tells a missing
// package from a failure.
bool fpcPresent(benchmark::State &state)
{
    if (QFileInfo(FpcSource).isDir())
        return true;
    state.SkipWithError("skipped: /usr/share/fpcsrc is missing (install fpc-source-3.2.2)");
    return false;
}

class ScratchTree
{
public:
    ScratchTree()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "quillon-scan-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            FPath = pattern;
    }
    ~ScratchTree()
    {
        std::error_code ignored;
        if (!FPath.empty())
            std::filesystem::remove_all(FPath, ignored);
    }
    QString path(const char *sub) const { return QString::fromStdString((FPath / sub).string()); }
    bool valid() const { return !FPath.empty(); }

private:
    std::filesystem::path FPath;
};

ScratchTree &scratch()
{
    static ScratchTree tree;
    return tree;
}

// Runs rg and reads all it prints, as a user's terminal would; returns the
// number of lines, or -1 when it could not run.
long runRipgrep(const std::string &rg, const std::vector<std::string> &args)
{
    int out[2];
    if (pipe(out) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char *> argv{const_cast<char *>(rg.c_str())};
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, rg.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (failed) {
        close(out[0]);
        return -1;
    }
    long lines = 0;
    char buffer[65536];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0)
        for (ssize_t i = 0; i < n; ++i)
            lines += buffer[i] == '\n';
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return lines;
}

void BM_ScanFpcSource(benchmark::State &state)
{
    if (!fpcPresent(state))
        return;
    int records = 0;
    for (auto _ : state) {
        TFindx finder;
        finder.FindStrings(FpcSource, 0);
        records = finder.Count();
    }
    state.counters["units"] = double(TFindx::ListPasFiles(FpcSource).size());
    state.counters["records"] = records;
}

void BM_RipgrepFpcSource(benchmark::State &state)
{
    if (!fpcPresent(state))
        return;
    const QString rg = QStandardPaths::findExecutable(QStringLiteral("rg"));
    if (rg.isEmpty()) {
        state.SkipWithError("skipped: rg is missing (install ripgrep)");
        return;
    }
    // Same units as the scan: every unit kind in any case, hidden folders left out.
    const std::vector<std::string> args{"-n",        "--no-messages", "--iglob", "*.pas", "--iglob", "*.pp",
                                        "--iglob",   "*.lpr",         "--iglob", "*.dpr", "--iglob", "*.inc",
                                        "'[^'\\n]*[\\x{4E00}-\\x{9FA5}][^'\\n]*'", FpcSource.toStdString()};
    long lines = 0;
    for (auto _ : state) {
        lines = runRipgrep(rg.toStdString(), args);
        if (lines < 0) {
            state.SkipWithError("rg could not be started");
            return;
        }
    }
    state.counters["lines"] = double(lines);
}

// Every record that the window shows gets a name, so that every unit with a
// record is rewritten; except in units whose bytes are not text in any of the
// encodings read (European code pages among the Free Pascal sources), which
// the rewriter refuses.
void nameEverything(TFindx &finder)
{
    QHash<QString, bool> clean;
    for (int i = 0; i < finder.Count(); ++i) {
        if (finder.GetJudge(i) <= 0)
            continue;
        const QString path = finder.GetPath(i);
        auto it = clean.find(path);
        if (it == clean.end())
            it = clean.insert(path, !ReadSourceUnit(path).DecodeErrors);
        if (!*it)
            finder.SetVarName(i, QString());
        else if (finder.GetVarName(i).isEmpty())
            finder.SetVarName(i, QStringLiteral("sAuto%1").arg(i));
    }
}

bool copyPasTree(const QString &from, const QString &to)
{
    for (const QString &unit : TFindx::ListPasFiles(from)) {
        const QString target = to + unit.mid(from.size());
        if (!QDir().mkpath(QFileInfo(target).absolutePath()) || !QFile::copy(unit, target))
            return false;
    }
    return true;
}

void runReplace(benchmark::State &state, const QString &tree)
{
    TFindx finder;
    finder.FindStrings(tree, 0);
    nameEverything(finder);
    int written = 0;
    try {
        for (auto _ : state)
            written = int(finder.ReplaceUnits().Written.size());
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
        return;
    }
    state.counters["records"] = finder.Count();
    state.counters["units_written"] = written;
}

// The rewriter writes beside the scanned folder, so it works on a copy.
void BM_ReplaceFpcSource(benchmark::State &state)
{
    if (!fpcPresent(state))
        return;
    static const QString copy = scratch().valid() ? scratch().path("fpcsrc") : QString();
    static const bool copied = !copy.isEmpty() && copyPasTree(FpcSource, copy);
    if (!copied) {
        state.SkipWithError("the units could not be copied to a scratch folder");
        return;
    }
    runReplace(state, copy);
}

const QString &generatedTree()
{
    static const QString tree = [] {
        if (!scratch().valid())
            return QString();
        const QString root = scratch().path("generated");
        for (int u = 0; u < GeneratedUnits; ++u) {
            QString text = QStringLiteral("unit uGen%1;\r\n\r\ninterface\r\n\r\nconst\r\n  ModuleName = 'frmGen%1';\r\n"
                                          "\r\nimplementation\r\n\r\nvar\r\n  Dummy: Integer;\r\n")
                               .arg(u);
            for (int r = 0; r < GeneratedRoutines; ++r)
                text += QStringLiteral("  sDecl%1: string = '声明文本%1';\r\n").arg(r);
            text += QStringLiteral("\r\nprocedure LoadLocaleResource;\r\nbegin\r\n");
            for (int r = 0; r < GeneratedRoutines; r += 2)
                text += QStringLiteral("  Locale.ReadStr(ModuleName, 'sDecl%1', sDecl%1);\r\n").arg(r);
            text += QStringLiteral("end;\r\n");
            for (int r = 0; r < GeneratedRoutines; ++r)
                text += QStringLiteral("\r\nprocedure TfrmGen.Step%1;\r\nbegin\r\n  { '注释' } Caption := '标题%1'; // '说明'\r\n"
                                       "  ShowMessage('提示信息%2' + IntToStr(%1) + '条');\r\nend;\r\n")
                            .arg(r)
                            .arg(r % 7);
            text += QStringLiteral("\r\nend.\r\n");
            QFile file(QStringLiteral("%1/sub%2/uGen%3.pas").arg(root).arg(u % 10).arg(u));
            QDir().mkpath(QFileInfo(file).absolutePath());
            if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0)
                return QString();
        }
        return root;
    }();
    return tree;
}

void BM_ScanGenerated(benchmark::State &state)
{
    if (generatedTree().isEmpty()) {
        state.SkipWithError("the generated tree could not be written");
        return;
    }
    int records = 0;
    for (auto _ : state) {
        TFindx finder;
        finder.FindStrings(generatedTree(), 0);
        records = finder.Count();
    }
    state.counters["records"] = records;
}

void BM_ReplaceGenerated(benchmark::State &state)
{
    if (generatedTree().isEmpty()) {
        state.SkipWithError("the generated tree could not be written");
        return;
    }
    runReplace(state, generatedTree());
}

[[maybe_unused]] const bool registered = [] {
    using Fn = void (*)(benchmark::State &);
    const std::pair<const char *, Fn> rows[] = {{"BM_ScanFpcSource", BM_ScanFpcSource},
                                                {"BM_RipgrepFpcSource", BM_RipgrepFpcSource},
                                                {"BM_ReplaceFpcSource", BM_ReplaceFpcSource},
                                                {"BM_ScanGenerated", BM_ScanGenerated},
                                                {"BM_ReplaceGenerated", BM_ReplaceGenerated}};
    for (const auto &[name, fn] : rows)
        benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kMillisecond)->UseRealTime();
    return true;
}();

} // namespace
