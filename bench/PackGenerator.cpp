/*
 * Generates a reproducible pair of locale packs from a seed: an English reference with locale 1033
 * and a Chinese task with 2052 that holds only the entries drawn as translated. generatePackPair
 * first splits the entry count into uniquely named modules, and each module gets its own seed.
 * makeEntries rebuilds a module's entries from that seed whenever it is needed, so each file is
 * written module by module, in its own shuffled order, through a buffered FileWriter. scratchDir
 * creates one temporary folder per process and removes it at exit. sharedPackPair generates one
 * pair per entry count into that folder and keeps it for later calls.
 */
#include "PackGenerator.h"

#include <stdlib.h>

#include <map>
#include <system_error>

#include <algorithm>
#include <array>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace bench {
namespace {

// splitmix64: tiny, fast and fully specified, unlike the distributions of the
// standard library, whose output differs between implementations.
class Rng
{
public:
    // The seed becomes the starting state, so equal seeds give equal sequences.
    explicit Rng(std::uint64_t seed) : FState(seed) {}

    std::uint64_t next()
    {
        // The state advances by a fixed odd step on every call, and the returned value is a mix of
        // the new state.
        std::uint64_t z = (FState += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // Uniform enough in [0, n) for test data; n > 0.
    std::size_t below(std::size_t n) { return static_cast<std::size_t>((next() >> 11) % n); }
    // Inclusive at both ends: between(5, 120) returns 5 + below(116), a value from 5 to 120.
    std::size_t between(std::size_t lo, std::size_t hi) { return lo + below(hi - lo + 1); }
    // below(100) yields 0 to 99, so percent(40) is true for 40 of the 100 outcomes.
    bool percent(unsigned p) { return below(100) < p; }

    // Each item has an equal chance, using the array's compile-time size N.
    template <typename T, std::size_t N>
    const T &pick(const std::array<T, N> &items) { return items[below(N)]; }

    template <typename T>
    void shuffle(std::vector<T> &items)
    {
        // Fisher-Yates from the back: position i-1 swaps with a random position in [0, i). It
        // consumes size-1 draws, which shifts every later draw from the same generator; sizes 0
        // and 1 are left untouched and consume nothing.
        for (std::size_t i = items.size(); i > 1; --i)
            std::swap(items[i - 1], items[below(i)]);
    }

private:
    std::uint64_t FState;
};

// Derives a module seed from the pack seed and a salt, and returns the first output of a fresh
// generator. The salt is multiplied first, so neighbouring salts such as 1 and 2 start from
// far-apart states.
std::uint64_t mixSeed(std::uint64_t seed, std::uint64_t salt)
{
    Rng r(seed ^ (salt * 0xd6e8feb86659fd93ULL));
    return r.next();
}

// Words for reference texts; pick draws each one with equal chance.
constexpr std::array<std::string_view, 120> EnglishWords = {
    "file", "open", "save", "close", "search", "name", "path", "value", "language", "pack",
    "module", "entry", "text", "translation", "reference", "task", "option", "setting", "window", "folder",
    "select", "current", "new", "delete", "insert", "replace", "find", "next", "previous", "all",
    "items", "selected", "cannot", "be", "the", "a", "of", "to", "in", "for",
    "is", "was", "not", "and", "or", "with", "from", "this", "that", "please",
    "enter", "valid", "number", "error", "warning", "check", "format", "string", "list", "export",
    "import", "update", "version", "title", "description", "help", "about", "exit", "print", "copy",
    "paste", "cut", "undo", "redo", "show", "hide", "hints", "toolbar", "status", "ready",
    "loading", "saving", "done", "failed", "service", "online", "request", "server", "account", "password",
    "user", "key", "apply", "default", "changes", "before", "after", "continue", "do", "you",
    "want", "your", "will", "lost", "are", "there", "no", "more", "than", "characters",
    "line", "column", "row", "grid", "view", "edit", "field", "record", "source", "target",
};

// Words for task texts; a Chinese text gets about two thirds as many words as its English text
// (see makeTexts).
constexpr std::array<std::string_view, 100> ChineseWords = {
    "文件", "打开", "保存", "关闭", "搜索", "名称", "路径", "数值", "语言", "语言包",
    "模块", "条目", "文本", "翻译", "参考", "任务", "选项", "设置", "窗口", "文件夹",
    "选择", "当前", "新建", "删除", "插入", "替换", "查找", "下一个", "上一个", "全部",
    "项目", "已选", "无法", "请", "输入", "有效", "数字", "错误", "警告", "检查",
    "格式", "字符串", "列表", "导出", "导入", "更新", "版本", "标题", "描述", "帮助",
    "关于", "退出", "打印", "复制", "粘贴", "剪切", "撤销", "重做", "显示", "隐藏",
    "提示", "工具栏", "状态", "就绪", "正在加载", "正在保存", "完成", "失败", "服务", "在线",
    "请求", "服务器", "账户", "密码", "用户", "密钥", "应用", "默认", "更改", "之前",
    "之后", "继续", "是否", "您的", "将会", "丢失", "没有", "更多", "字符", "行",
    "列", "表格", "视图", "编辑", "字段", "记录", "源", "目标", "的", "已",
};

// Capitalised parts that are appended to identifier and module prefixes.
constexpr std::array<std::string_view, 60> NameWords = {
    "Search", "OK", "Cancel", "Open", "Save", "Close", "File", "Name", "Path", "Value",
    "Language", "Module", "Entry", "Text", "Reference", "Task", "Option", "Window", "Folder", "Select",
    "New", "Delete", "Insert", "Replace", "Find", "Next", "Prev", "All", "Items", "Error",
    "Warning", "Check", "Format", "Export", "Import", "Update", "Version", "Title", "Help", "About",
    "Exit", "Print", "Copy", "Paste", "Undo", "Show", "Hide", "Status", "Account", "Password",
    "Apply", "Default", "Grid", "Edit", "Source", "Target", "Filter", "Tools", "Main", "Editor",
};

constexpr std::array<std::string_view, 15> IdentPrefixes = {
    "lb", "lbl", "btn", "edt", "chk", "cbb", "mmo", "grp", "pnl", "act", "mi", "tab", "rb", "col", "s",
};

// frm appears three times, so it is drawn in 3 of 8 cases.
constexpr std::array<std::string_view, 8> ModulePrefixes = {
    "frm", "frm", "frm", "dlg", "fm", "Frm", "u", "TFrame",
};

// Format specifiers as the Pascal Format function knows them; a text and its
// translation carry the same ones in the same order.
constexpr std::array<std::string_view, 10> Specifiers = {
    "%s", "%d", "%0:s", "%1:d", "%.2f", "%x", "%u", "%5d", "%-10s", "%n",
};

// One generated entry: its identifier, its reference and task texts, and whether the task file
// includes it.
struct Entry
{
    std::string ident;
    std::string english;
    std::string chinese;
    bool translated = false;
};

// A module's name, its entry count, and the seed from which makeEntries rebuilds its entries.
struct Module
{
    std::string name;
    std::size_t size = 0;
    std::uint64_t seed = 0;
};

// Only an ASCII lowercase first letter changes; anything else is left as it is.
void capitalize(std::string &s)
{
    if (!s.empty() && s[0] >= 'a' && s[0] <= 'z')
        s[0] = static_cast<char>(s[0] - 'a' + 'A');
}

// For example, frm + Search, then 40% another word (Open), then 60% a number below 1000 (417),
// giving frmSearchOpen417. Names can collide, and the caller retries.
std::string makeModuleName(Rng &rng)
{
    std::string name(rng.pick(ModulePrefixes));
    name += rng.pick(NameWords);
    if (rng.percent(40))
        name += rng.pick(NameWords);
    if (rng.percent(60))
        name += std::to_string(rng.below(1000));
    return name;
}

std::string makeIdent(Rng &rng)
{
    std::string id(rng.pick(IdentPrefixes));
    id += rng.pick(NameWords);
    if (rng.percent(35))
        id += rng.pick(NameWords);
    // A single draw picks the suffix: 0-19 gives _ and a number below 100 (btnOK_7), 20-29 gives
    // .Caption or .Hint, and 30-99 adds nothing.
    const std::size_t suffix = rng.below(100);
    if (suffix < 20) {
        id += '_';
        id += std::to_string(rng.below(100));
    }
    else if (suffix < 30)
        id += rng.percent(50) ? ".Caption" : ".Hint";
    return id;
}

// ASCII-only lowering, used as the key of the case-insensitive uniqueness sets.
std::string lowered(std::string s)
{
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Inserts `tokens` in their order at random gaps of `words`.
void scatter(Rng &rng, std::vector<std::string> &words, const std::vector<std::string> &tokens)
{
    // One gap per token, each anywhere from before the first word to after the last; sorting keeps
    // the tokens in their given order.
    std::vector<std::size_t> gaps;
    for (std::size_t i = 0; i < tokens.size(); ++i)
        gaps.push_back(rng.below(words.size() + 1));
    std::sort(gaps.begin(), gaps.end());
    // Inserts from the last token backwards, so the smaller gap indices still point at the right
    // place. Example: words [a, b], tokens [%s, %d], gaps [1, 1]: %d gives [a, %d, b], then %s
    // gives [a, %s, %d, b].
    for (std::size_t i = tokens.size(); i-- > 0;)
        words.insert(words.begin() + static_cast<std::ptrdiff_t>(gaps[i]), tokens[i]);
}

// An empty list gives an empty string, and one word gives that word without a separator.
std::string joined(const std::vector<std::string> &words, std::string_view separator)
{
    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i)
            out += separator;
        out += words[i];
    }
    return out;
}

void makeTexts(Rng &rng, Entry &e)
{
    // Mostly labels and captions, a third sentences, a few paragraphs.
    const std::size_t shape = rng.below(100);
    std::size_t wordCount;
    if (shape < 50)
        wordCount = rng.between(1, 3);
    else if (shape < 85)
        wordCount = rng.between(4, 12);
    else if (shape < 97)
        wordCount = rng.between(13, 30);
    else
        wordCount = rng.between(40, 120);
    // The label flag later decides capitalisation, the Chinese separator and the ending.
    const bool label = wordCount <= 3;

    std::vector<std::string> en, zh;
    for (std::size_t i = 0; i < wordCount; ++i)
        en.emplace_back(rng.pick(EnglishWords));
    // Roughly two thirds and at least one: 1 word gives (4)/3 = 1, 4 words give 10/3 = 3, 12 words
    // give 26/3 = 8.
    const std::size_t zhCount = std::max<std::size_t>(1, (wordCount * 2 + 2) / 3);
    for (std::size_t i = 0; i < zhCount; ++i)
        zh.emplace_back(rng.pick(ChineseWords));
    // Labels capitalise every word, while other texts capitalise only the first.
    if (label)
        for (auto &w : en)
            capitalize(w);
    else
        capitalize(en.front());

    // In 15% of texts the same 1-3 specifiers are scattered into both languages, so both carry
    // them in the same order, though at different positions.
    if (rng.percent(15)) {
        std::vector<std::string> chosen;
        const std::size_t n = rng.between(1, 3);
        for (std::size_t i = 0; i < n; ++i)
            chosen.emplace_back(rng.pick(Specifiers));
        scatter(rng, en, chosen);
        scatter(rng, zh, chosen);
    }

    // The characters that must be written as entities.
    if (rng.percent(5)) {
        // One of five cases, each with equal chance, adds a character that appendEscaped turns
        // into an entity.
        switch (rng.below(5)) {
        case 0: {
            std::string quoted(1, '"');
            quoted += rng.pick(EnglishWords);
            quoted += '"';
            scatter(rng, en, {quoted});
            scatter(rng, zh, {"\"名称\""});
            break;
        }
        case 1: scatter(rng, en, {"&"}); scatter(rng, zh, {"&"}); break;
        case 2: scatter(rng, en, {"don't"}); scatter(rng, zh, {"'文件'"}); break;
        case 3: scatter(rng, en, {"<none>"}); scatter(rng, zh, {"<无>"}); break;
        default: scatter(rng, en, {"->"}); scatter(rng, zh, {"->"}); break;
        }
    }

    e.english = joined(en, " ");
    // Chinese labels are joined without a separator; other texts are joined by a full-width comma
    // 30% of the time and by nothing otherwise.
    e.chinese = joined(zh, label ? "" : (rng.percent(30) ? "，" : ""));
    // Labels end with a colon 30% of the time, an ellipsis 10% and nothing 60%. Other texts end
    // with a period (80%) or question mark in English, and always with 。 in Chinese.
    if (label) {
        const std::size_t end = rng.below(100);
        if (end < 30) {
            e.english += ":";
            e.chinese += "：";
        } else if (end < 40) {
            e.english += "...";
            e.chinese += "…";
        }
    } else {
        e.english += rng.percent(80) ? "." : "?";
        e.chinese += "。";
    }
}

// A module's entries depend only on its own seed, so each file can visit the
// modules in its own order without keeping every text in memory.
std::vector<Entry> makeEntries(const Module &m)
{
    // The generator depends only on the module's seed, so the two calls per module, one for each
    // file, produce identical entries.
    Rng rng(m.seed);
    std::vector<Entry> entries(m.size);
    std::unordered_set<std::string> taken;   // identifiers are looked up case-insensitively
    for (Entry &e : entries) {
        e.ident = makeIdent(rng);
        // On a case-insensitive clash, a new identifier is drawn with _n appended, n counting up
        // from 2; for example a second lbok could become btnSave_2.
        for (int n = 2; !taken.insert(lowered(e.ident)).second; ++n)
            e.ident = makeIdent(rng) + "_" + std::to_string(n);
        makeTexts(rng, e);
        // The order of the draws (identifier, texts, translated flag) fixes every entry that
        // follows; reordering them changes all later content.
        e.translated = rng.percent(70);
    }
    return entries;
}

// Only the five XML-special ASCII characters are replaced. UTF-8 multibyte sequences pass through
// unchanged, since none of their bytes equals these values.
void appendEscaped(std::string &out, std::string_view s)
{
    for (char c : s) {
        switch (c) {
        case '"': out += "&quot;"; break;
        case '&': out += "&amp;"; break;
        case '\'': out += "&apos;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c; break;
        }
    }
}

// Collects output in buffer() and writes it to the file in chunks. Callers append, call
// flushIfFull between modules and finish with close; any failure to open or write throws
// runtime_error.
class FileWriter
{
public:
    explicit FileWriter(const std::filesystem::path &path)
        : FPath(path), FFile(std::fopen(path.c_str(), "wb"))
    {
        if (!FFile)
            throw std::runtime_error("cannot create " + path.string());
        // Reserves a chunk plus slack, because the buffer is flushed only after it has grown to
        // ChunkSize or beyond.
        FBuffer.reserve(ChunkSize + 4096);
    }
    // Closes the file only when close was not reached, for example when an exception ended writing
    // early; close clears FFile, so the file is never closed twice.
    ~FileWriter()
    {
        if (FFile)
            std::fclose(FFile);
    }
    FileWriter(const FileWriter &) = delete;
    FileWriter &operator=(const FileWriter &) = delete;

    std::string &buffer() { return FBuffer; }
    void flushIfFull()
    {
        if (FBuffer.size() >= ChunkSize)
            flush();
    }
    // Write errors surface only here, so a file counts as written only once close returns.
    void close()
    {
        flush();
        const bool ok = std::fclose(FFile) == 0;
        FFile = nullptr;
        if (!ok)
            throw std::runtime_error("cannot write " + FPath.string());
    }

private:
    // 1 << 20 = 1,048,576 bytes per flush threshold.
    static constexpr std::size_t ChunkSize = 1 << 20;

    void flush()
    {
        // A short write throws and leaves the buffer as it is; the buffer is cleared only after a
        // full write.
        if (std::fwrite(FBuffer.data(), 1, FBuffer.size(), FFile) != FBuffer.size())
            throw std::runtime_error("cannot write " + FPath.string());
        FBuffer.clear();
    }

    std::filesystem::path FPath;
    std::FILE *FFile;
    std::string FBuffer;
};

void writeHeader(std::string &out, std::string_view localeId, std::string_view description,
                 std::string_view title, std::string_view version)
{
    // The description values are escaped, but localeId is inserted as given.
    out += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<LocaleResources LocaleID=\"";
    out += localeId;
    out += "\">\n\t<LocaleDescription>\n\t\t<Description>";
    appendEscaped(out, description);
    out += "</Description>\n\t\t<Title>";
    appendEscaped(out, title);
    out += "</Title>\n\t\t<Version>";
    appendEscaped(out, version);
    out += "</Version>\n\t</LocaleDescription>\n";
}

void writeEntry(std::string &out, const std::string &ident, const std::string &text)
{
    out += "\t\t<";
    // The identifier becomes the element name unescaped; only the text is escaped.
    out += ident;
    out += '>';
    appendEscaped(out, text);
    out += "</";
    out += ident;
    out += ">\n";
}

void writeModuleStart(std::string &out, const std::string &name)
{
    out += "\t<Module Name=\"";
    appendEscaped(out, name);
    out += "\">\n";
}

} // namespace

PackPair generatePackPair(const std::filesystem::path &dir, std::size_t entryCount, std::uint64_t seed)
{
    // This generator decides the module split, the module names and both file orders; entry
    // content comes only from the per-module seeds.
    Rng rng(seed);

    // Module sizes add up to entryCount exactly; every module keeps at least 5.
    std::vector<Module> modules;
    std::unordered_set<std::string> names;   // module names are looked up case-insensitively
    for (std::size_t left = entryCount; left > 0;) {
        // While more than 120 entries remain, a size from 5 to 120 is drawn; if that would leave 1
        // to 4 behind, the module shrinks to leave exactly 5. Example: left = 123 and a draw of
        // 120 leave 3, so the size becomes 118 and the last module gets 5.
        std::size_t size = left <= 120 ? left : rng.between(5, 120);
        if (left - size > 0 && left - size < 5)
            size = left - 5;
        Module m;
        m.name = makeModuleName(rng);
        // Retries with a random number appended until the lowered name is new.
        while (!names.insert(lowered(m.name)).second)
            m.name = makeModuleName(rng) + std::to_string(rng.below(100000));
        m.size = size;
        // The salt is the module's creation index + 1, so a module's seed does not depend on the
        // order in which the files visit it.
        m.seed = mixSeed(seed, modules.size() + 1);
        modules.push_back(std::move(m));
        left -= size;
    }

    // Starts as the identity order; each file shuffles it again before writing.
    std::vector<std::size_t> order(modules.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;

    PackPair pair;
    pair.entries = entryCount;
    pair.modules = modules.size();
    // Names come from the count and the seed, so a second call with the same pair of values
    // overwrites the same two files.
    const std::string stem = std::to_string(entryCount) + "-" + std::to_string(seed) + ".mui";
    pair.reference = dir / ("reference-" + stem);
    pair.task = dir / ("task-" + stem);

    {
        // This shuffle consumes draws, so the task file's later shuffles also depend on it.
        rng.shuffle(order);
        FileWriter file(pair.reference);
        writeHeader(file.buffer(), "1033", "English Language Pack", "English", "1.0");
        for (std::size_t index : order) {
            const Module &m = modules[index];
            writeModuleStart(file.buffer(), m.name);
            for (const Entry &e : makeEntries(m))
                writeEntry(file.buffer(), e.ident, e.english);
            file.buffer() += "\t</Module>\n";
            // Checking only between modules keeps the buffer to about one chunk plus one module.
            file.flushIfFull();
        }
        file.buffer() += "</LocaleResources>\n";
        file.close();
    }

    {
        // A translator's file: its own module order, its own entry order, and
        // only the entries translated so far.
        rng.shuffle(order);
        FileWriter file(pair.task);
        writeHeader(file.buffer(), "2052", "简体中文语言包", "简体中文", "1.0");
        for (std::size_t index : order) {
            const Module &m = modules[index];
            std::vector<Entry> entries = makeEntries(m);
            // Untranslated entries are dropped, and a module with none left is omitted from the
            // task entirely, so the task can hold fewer modules than the reference.
            std::erase_if(entries, [](const Entry &e) { return !e.translated; });
            if (entries.empty())
                continue;
            // A translator's own entry order within each module.
            rng.shuffle(entries);
            writeModuleStart(file.buffer(), m.name);
            for (const Entry &e : entries)
                writeEntry(file.buffer(), e.ident, e.chinese);
            file.buffer() += "\t</Module>\n";
            file.flushIfFull();
            // Counts the entries actually written to the task.
            pair.translated += entries.size();
        }
        file.buffer() += "</LocaleResources>\n";
        file.close();
    }

    // Sizes are read from disk after both files are closed.
    pair.referenceBytes = std::filesystem::file_size(pair.reference);
    pair.taskBytes = std::filesystem::file_size(pair.task);
    return pair;
}

} // namespace bench

namespace bench {

namespace {

// A folder created with mkdtemp and removed recursively on destruction, with removal errors
// ignored.
class ScratchDir
{
public:
    ScratchDir()
    {
        // mkdtemp replaces the XXXXXX in the buffer itself, so pattern then holds the created
        // path.
        std::string pattern = (std::filesystem::temp_directory_path() / "quillon-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot create a folder under " + std::filesystem::temp_directory_path().string());
        FPath = pattern;
    }
    ~ScratchDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(FPath, ignored);
    }
    const std::filesystem::path &path() const { return FPath; }

private:
    std::filesystem::path FPath;
};

} // namespace

const std::filesystem::path &scratchDir()
{
    // Created on the first call and removed at program exit. If creation throws, nothing is
    // stored, and the next call tries again.
    static ScratchDir dir;
    return dir.path();
}

const PackPair &sharedPackPair(std::size_t entryCount)
{
    // One pair per entry count, kept until exit. The returned references stay valid because
    // std::map does not move nodes on insertion, and a generation that throws leaves nothing
    // cached.
    static std::map<std::size_t, PackPair> cache;
    auto it = cache.find(entryCount);
    if (it == cache.end())
        it = cache.emplace(entryCount, generatePackPair(scratchDir(), entryCount)).first;
    return it->second;
}

} // namespace bench
