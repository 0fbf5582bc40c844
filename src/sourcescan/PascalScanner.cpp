#include "sourcescan/PascalScanner.h"

#include "platform/QuillonError.h"
#include "sourcescan/SourceText.h"
#include "sourcescan/StringList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>
#include <QVarLengthArray>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <string_view>
#include <thread>

#ifdef Q_OS_UNIX
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// ---- Characters -------------------------------------------------------------

constexpr bool isPunctuation(char16_t c)
{
    return c == 0 || (c >= 32 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126);
}

constexpr bool isChinese(char16_t c)
{
    return c >= 0x4E00 && c <= 0x9FA5;
}

constexpr bool isBlank(char16_t c)
{
    return c >= 1 && c <= 32;
}

constexpr char16_t asciiUpper(char16_t c)
{
    return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c;
}

bool sameTextAscii(QStringView a, QStringView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (asciiUpper(a[i].unicode()) != asciiUpper(b[i].unicode()))
            return false;
    return true;
}

QString asciiFolded(QStringView s)
{
    QString folded(s.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < s.size(); ++i)
        folded[i] = QChar(asciiUpper(s[i].unicode()));
    return folded;
}

// ---- The line scanner --------------------------------------------------------

// Both flags live for the whole unit: a string or a brace comment left open
// at a line's end goes on in the next line.
struct TLexState
{
    bool inString = false;
    bool inBrace = false;
};

// Apostrophe positions on one line, from 1.
using TPositions = QVarLengthArray<int, 16>;

// The characters the scanner reacts to, line ends included.
struct TSpecialTable
{
    bool special[256] = {};
    constexpr TSpecialTable()
    {
        special[int('\n')] = special[int('\r')] = special[int('/')] = true;
        special[int('\'')] = special[int('{')] = special[int('}')] = true;
    }
};
constexpr TSpecialTable kSpecial;

inline bool isSpecial(unsigned char c)
{
    return kSpecial.special[c];
}
inline bool isSpecial(char16_t c)
{
    return c < 256 && kSpecial.special[c];
}

template <typename Ch>
qsizetype lineEnd(const Ch *s, qsizetype i, qsizetype n)
{
    while (i < n && s[i] != Ch('\n') && s[i] != Ch('\r'))
        ++i;
    return i;
}

// The index of the next character the scanner reacts to, or n.
inline qsizetype nextSpecial(const char16_t *s, qsizetype i, qsizetype n)
{
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi16('\n');
    const __m128i cr = _mm_set1_epi16('\r');
    const __m128i slash = _mm_set1_epi16('/');
    const __m128i quote = _mm_set1_epi16('\'');
    const __m128i open = _mm_set1_epi16('{');
    const __m128i close = _mm_set1_epi16('}');
    while (i + 8 <= n) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
        const __m128i hit = _mm_or_si128(
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, lf), _mm_cmpeq_epi16(v, cr)),
                         _mm_or_si128(_mm_cmpeq_epi16(v, slash), _mm_cmpeq_epi16(v, quote))),
            _mm_or_si128(_mm_cmpeq_epi16(v, open), _mm_cmpeq_epi16(v, close)));
        const int mask = _mm_movemask_epi8(hit);
        if (mask)
            return i + __builtin_ctz(unsigned(mask)) / 2;
        i += 8;
    }
#endif
    while (i < n && !isSpecial(s[i]))
        ++i;
    return i;
}

inline qsizetype nextSpecial(const unsigned char *s, qsizetype i, qsizetype n)
{
#if defined(__SSE2__)
    // Sixteen bytes at a time: most of a unit is none of the six characters.
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i slash = _mm_set1_epi8('/');
    const __m128i quote = _mm_set1_epi8('\'');
    const __m128i open = _mm_set1_epi8('{');
    const __m128i close = _mm_set1_epi8('}');
    while (i + 16 <= n) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
        const __m128i hit = _mm_or_si128(
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)),
                         _mm_or_si128(_mm_cmpeq_epi8(v, slash), _mm_cmpeq_epi8(v, quote))),
            _mm_or_si128(_mm_cmpeq_epi8(v, open), _mm_cmpeq_epi8(v, close)));
        const int mask = _mm_movemask_epi8(hit);
        if (mask)
            return i + __builtin_ctz(unsigned(mask));
        i += 16;
    }
#endif
    while (i < n && !isSpecial(s[i]))
        ++i;
    return i;
}

// Scans the line that starts at `from` and returns where it ends (the index
// of its line break, or n). Works on UTF-8 bytes as on UTF-16 units: every
// character it reacts to is ASCII, and no byte of a multi-byte UTF-8
// sequence is.
template <typename Ch>
qsizetype scanLine(const Ch *s, qsizetype from, qsizetype n, TLexState &st, TPositions &pos)
{
    pos.clear();
    for (qsizetype i = nextSpecial(s, from, n); i < n; i = nextSpecial(s, i + 1, n)) {
        const Ch c = s[i];
        switch (c) {
        case Ch('\n'):
        case Ch('\r'):
            return i;
        case Ch('/'):
            if (i > from && s[i - 1] == Ch('/') && !st.inString && !st.inBrace)
                return lineEnd(s, i, n);
            break;
        case Ch('\''):
            if (!st.inBrace) {
                st.inString = !st.inString;
                pos.append(int(i - from + 1));
            }
            break;
        case Ch('{'):
            if (!st.inString)
                st.inBrace = true;
            break;
        case Ch('}'):
            if (!st.inString)
                st.inBrace = false;
            break;
        default:
            break;
        }
    }
    return n;
}

// Drops doubled apostrophes (a pair of neighbouring positions), from the
// third-last position down; what is left pairs up into literals.
void reducePositions(TPositions &pos)
{
    for (qsizetype k = pos.size() - 3; k >= 0; --k) {
        if (k + 1 < pos.size() && pos[k + 1] == pos[k] + 1)
            pos.remove(k, 2);
    }
}

template <typename Ch>
bool rangeHasContent(const Ch *s, qsizetype first, qsizetype last)
{
    for (qsizetype i = first; i < last; ++i) {
        const auto c = static_cast<std::make_unsigned_t<Ch>>(s[i]);
        if (c > 126 || !isPunctuation(char16_t(c)))
            return true;
    }
    return false;
}

// Whether any literal of the line (positions relative to `line`) has content.
template <typename Ch>
bool anyLiteralWithContent(const Ch *line, const TPositions &pos)
{
    for (qsizetype j = 0; j + 1 < pos.size(); j += 2)
        if (rangeHasContent(line, pos[j], pos[j + 1] - 1))
            return true;
    return false;
}

// A line that holds at least one literal with content, and the scanner's
// state at its start, so that it can be scanned again once decoded.
struct TLiteralLine
{
    int number;        // from 1
    qsizetype begin;   // in the unit's buffer
    qsizetype end;
    TLexState state;
};

template <typename Ch>
std::vector<TLiteralLine> findLiteralLines(const Ch *s, qsizetype n)
{
    std::vector<TLiteralLine> lines;
    TLexState st;
    TPositions pos;
    qsizetype i = 0;
    int number = 0;
    while (i < n) {
        ++number;
        const TLexState before = st;
        const qsizetype end = scanLine(s, i, n, st, pos);
        if (pos.size() >= 2) {
            reducePositions(pos);
            if (anyLiteralWithContent(s + i, pos))
                lines.push_back({number, i, end, before});
        }
        i = end;
        if (i < n) {
            if (s[i] == Ch('\r') && i + 1 < n && s[i + 1] == Ch('\n'))
                ++i;
            ++i;
        }
    }
    return lines;
}

// ---- Tokens -----------------------------------------------------------------

bool startsLikeModuleName(QStringView line)
{
    qsizetype i = 0;
    while (i < line.size() && isBlank(line[i].unicode()))
        ++i;
    if (i < line.size() && line[i] == u'"')
        return true;   // a quoted first token: only the tokenizer can tell
    return line.size() - i >= 10 && sameTextAscii(line.mid(i, 10), u"ModuleName");
}

// ---- Sections ---------------------------------------------------------------

// A second, closer reading of a unit that has records: which declaration
// section each literal stands in. Unlike the line scanner it knows comments in
// round brackets with asterisks and that a string ends with its line; it only
// looks at the reserved words that open or close a section.
struct TSectionState
{
    bool inBrace = false;
    bool inStar = false;
    int depth = 0;                 // round brackets: parameter lists and the like
    bool afterOf = false;          // "array of const" names no section
    TFindx::TContext section = TFindx::TContext::Declaration;
};

template <typename Ch>
constexpr bool isWordStart(Ch c)
{
    return (c >= Ch('a') && c <= Ch('z')) || (c >= Ch('A') && c <= Ch('Z')) || c == Ch('_');
}

template <typename Ch>
constexpr bool isWordPart(Ch c)
{
    return isWordStart(c) || (c >= Ch('0') && c <= Ch('9'));
}

// The section a reserved word opens, or false when the word opens none.
bool sectionOfWord(const char *word, qsizetype n, TFindx::TContext current, TFindx::TContext &next)
{
    if (n < 3 || n > 14)
        return false;
    char lower[16];
    for (qsizetype i = 0; i < n; ++i)
        lower[i] = char(word[i] | 0x20);
    const std::string_view w(lower, size_t(n));
    using C = TFindx::TContext;
    if (w == "const" || w == "resourcestring") {
        next = C::Constant;
        return true;
    }
    if (w == "begin" || w == "initialization" || w == "finalization" || w == "asm") {
        next = C::Code;
        return true;
    }
    // "end" closes a class's or record's constants, but in code it closes a
    // block and the code goes on.
    if (w == "end") {
        next = current == C::Constant ? C::Declaration : current;
        return true;
    }
    static constexpr std::string_view declarations[] = {
        "var",       "threadvar", "type",      "label",     "uses",      "procedure", "function",
        "constructor", "destructor", "operator", "property", "interface", "implementation", "unit",
        "program",   "library",   "exports",   "private",   "protected", "public",    "published"};
    for (std::string_view d : declarations)
        if (w == d) {
            next = C::Declaration;
            return true;
        }
    return false;
}

// Reads s[from, to) on from `st`. Calls mark(index, section) whenever the
// section changes, and lineStart(index) at the start of every line after
// the first.
template <typename Ch, typename Mark, typename LineStart>
void readSections(const Ch *s, qsizetype from, qsizetype to, TSectionState &st, Mark mark, LineStart lineStart)
{
    qsizetype i = from;
    while (i < to) {
        const Ch c = s[i];
        if (c == Ch('\n') || c == Ch('\r')) {
            if (c == Ch('\r') && i + 1 < to && s[i + 1] == Ch('\n'))
                ++i;
            ++i;
            lineStart(i);
            continue;
        }
        if (st.inBrace) {
            st.inBrace = c != Ch('}');
            ++i;
            continue;
        }
        if (st.inStar) {
            if (c == Ch('*') && i + 1 < to && s[i + 1] == Ch(')')) {
                st.inStar = false;
                ++i;
            }
            ++i;
            continue;
        }
        if (c == Ch('\'')) {
            // A string ends at its closing apostrophe or with its line.
            for (++i; i < to && s[i] != Ch('\n') && s[i] != Ch('\r'); ++i) {
                if (s[i] == Ch('\'')) {
                    if (i + 1 < to && s[i + 1] == Ch('\'')) {
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
            }
            continue;
        }
        if (c == Ch('{')) {
            st.inBrace = true;
        } else if (c == Ch('(')) {
            if (i + 1 < to && s[i + 1] == Ch('*')) {
                st.inStar = true;
                ++i;
            } else {
                ++st.depth;
            }
        } else if (c == Ch(')')) {
            st.depth = std::max(0, st.depth - 1);
        } else if (c == Ch('/') && i + 1 < to && s[i + 1] == Ch('/')) {
            while (i < to && s[i] != Ch('\n') && s[i] != Ch('\r'))
                ++i;
            continue;
        } else if (isWordStart(c) || c == Ch('&')) {
            const qsizetype start = i;
            while (i < to && (isWordPart(s[i]) || s[i] == Ch('&')))
                ++i;
            const qsizetype n = i - start;
            char word[16];
            const bool short_ = n <= 15 && s[start] != Ch('&');
            if (short_)
                for (qsizetype k = 0; k < n; ++k)
                    word[k] = char(s[start + k]);
            TFindx::TContext next;
            const bool of = short_ && n == 2 && (word[0] | 0x20) == 'o' && (word[1] | 0x20) == 'f';
            if (short_ && st.depth == 0 && !(st.afterOf && n == 5)
                && sectionOfWord(word, n, st.section, next) && next != st.section) {
                st.section = next;
                mark(start, next);
            }
            st.afterOf = of;
            continue;
        } else if (c > Ch(' ')) {
            st.afterOf = false;
        }
        ++i;
    }
}

// The section of every record, from the unit's text (UTF-8 bytes or UTF-16).
// Records are in order of appearance.
template <typename Ch>
void markSections(const Ch *s, qsizetype n, std::vector<TFindx::FRecord> &records)
{
    if (records.empty())
        return;
    // A unit starts with declarations; so does an include file as far as can
    // be told: the rewrite leaves its literals alone unless a "begin" shows code.
    TSectionState st;
    // The state at the start of each record line, found in one pass.
    std::vector<std::pair<int, TSectionState>> starts;   // line number, state
    size_t want = 0;
    int line = 1;
    auto capture = [&]() {
        while (want < records.size() && records[want].Line < line)
            ++want;
        if (want < records.size() && records[want].Line == line
            && (starts.empty() || starts.back().first != line))
            starts.push_back({line, st});
    };
    capture();
    readSections(s, 0, n, st, [](qsizetype, TFindx::TContext) {}, [&](qsizetype) {
        ++line;
        capture();
    });
    // Each record line again, decoded, to place the record among the words.
    size_t k = 0;
    for (const auto &[number, state] : starts) {
        const QString &text = records[k].LineContent;
        TSectionState local = state;
        std::vector<std::pair<qsizetype, TFindx::TContext>> changes{{0, state.section}};
        readSections(reinterpret_cast<const char16_t *>(text.utf16()), 0, text.size(), local,
                     [&](qsizetype at, TFindx::TContext c) { changes.push_back({at, c}); }, [](qsizetype) {});
        for (; k < records.size() && records[k].Line == number; ++k) {
            const qsizetype open = records[k].Row.section(u'-', 0, 0).toLongLong() - 2;   // the apostrophe, from 0
            TFindx::TContext context = changes.front().second;
            for (const auto &[at, c] : changes)
                if (at <= open)
                    context = c;
            records[k].Context = context;
        }
    }
}

// ---- Candidates and classification ------------------------------------------

struct TCandidate
{
    int line;        // index into the unit's literal lines
    int open;        // apostrophe positions, from 1
    int close;
    QString text;
    int module;      // index into the unit's module tokens
    bool moduleLine; // the line sets the module token: no declared name
};

struct TUnitLines
{
    std::vector<int> numbers;
    QStringList texts;
};

QString trackedModule(const QString &token)
{
    return token.size() < 4 ? QString() : token.mid(1, token.size() - 3);
}

QString declaredName(const QString &line)
{
    const QStringList tokens = TokenizeLine(line, u':');
    if (tokens.size() > 1 && tokens.at(1).size() >= 6 && sameTextAscii(QStringView(tokens.at(1)).left(6), u"String"))
        return tokens.at(0);
    return {};
}

std::vector<TFindx::FRecord> classify(const QString &path, const TUnitLines &lines,
                                      const std::vector<TCandidate> &candidates, const QStringList &moduleTokens)
{
    std::vector<TFindx::FRecord> records;
    // Declared names are looked up among the texts of all candidates; the
    // index is made on first need, since most units declare nothing.
    QHash<QString, int> firstByText;
    bool indexed = false;
    auto loaderReference = [&](const QString &name) {
        if (!indexed) {
            // Backwards, so that the first candidate with a text wins.
            for (int k = int(candidates.size()) - 1; k >= 0; --k)
                firstByText.insert(asciiFolded(candidates[size_t(k)].text), k);
            indexed = true;
        }
        return firstByText.value(asciiFolded(name), -1);
    };
    auto nameOf = [&](const TCandidate &c) {
        return c.moduleLine ? QString() : declaredName(lines.texts.at(c.line));
    };

    bool continuation = false;
    bool inlinePrimary = true;
    for (const TCandidate &c : candidates) {
        const QString &line = lines.texts.at(c.line);
        TFindx::FRecord r;
        if (TFindx::ContainsChinese(c.text) && !continuation) {
            const QString name = nameOf(c);
            const int ref = name.isEmpty() ? -1 : loaderReference(name);
            if (ref >= 0) {
                r.Judge = TFindx::JudgeLoaded;
                inlinePrimary = false;
                const TCandidate &loader = candidates[size_t(ref)];
                const QString &loaderLine = lines.texts.at(loader.line);
                const QStringList call = TokenizeLine(loaderLine, u'(');
                if (call.size() > 1 && call.at(1).startsWith(QLatin1String("ModuleName")))
                    r.Module = trackedModule(moduleTokens.at(loader.module));
                else if (ref > 0 && loaderLine.contains(candidates[size_t(ref) - 1].text))
                    r.Module = candidates[size_t(ref) - 1].text;
                else
                    r.Module = QStringLiteral("NewModuleName");
            } else if (!name.isEmpty()) {
                r.Judge = TFindx::JudgeDeclared;
                inlinePrimary = false;
            } else {
                r.Judge = TFindx::JudgeInline;
                inlinePrimary = true;
            }
            r.VarName = name;
            if (!line.contains(u';') && line.contains(QLatin1String("string "), Qt::CaseInsensitive))
                continuation = true;
        } else if (continuation) {
            r.VarName = nameOf(c);
            r.Judge = inlinePrimary ? TFindx::JudgeInline : TFindx::JudgeContinuation;
            if (line.contains(u';'))
                continuation = false;
        } else {
            continue;
        }
        r.Path = path;
        r.Line = lines.numbers[size_t(c.line)];
        r.Row = QStringLiteral("%1-%2").arg(c.open + 1).arg(c.close - 1);
        r.LineContent = line;
        r.StrContent = c.text;
        records.push_back(std::move(r));
    }
    return records;
}

// Scans a decoded literal line again, from the state it began in, for its
// literals with content.
void addCandidates(const QString &line, TLexState state, int lineIndex, QStringList &moduleTokens,
                   std::vector<TCandidate> &candidates)
{
    TPositions pos;
    scanLine(reinterpret_cast<const char16_t *>(line.utf16()), 0, line.size(), state, pos);
    reducePositions(pos);
    bool moduleLine = false;
    bool moduleChecked = false;
    for (qsizetype j = 0; j + 1 < pos.size(); j += 2) {
        const int open = pos[j];
        const int close = pos[j + 1];
        QStringView text = QStringView(line).mid(open, close - open - 1);
        if (!TFindx::HasContent(text))
            continue;
        if (!moduleChecked) {
            moduleChecked = true;
            if (startsLikeModuleName(line)) {
                const QStringList tokens = TokenizeLine(line, u':');
                moduleLine = tokens.size() > 1 && sameTextAscii(tokens.at(0), u"ModuleName")
                             && (tokens.at(1) == QLatin1String("=") || sameTextAscii(tokens.at(1), u"String"));
                if (moduleLine)
                    moduleTokens.append(tokens.last());
            }
        }
        candidates.push_back({lineIndex, open, close, text.toString(), int(moduleTokens.size()) - 1, moduleLine});
    }
}

// ---- The folder walk ---------------------------------------------------------

QString joinPath(const QString &dir, const QString &name)
{
    if (dir.endsWith(QDir::separator()) || dir.endsWith(u'/'))
        return dir + name;
    return dir + QDir::separator() + name;
}

struct TEntry
{
    QString name;
    bool folder;
};

// The directory's own order is arbitrary here; name order is what Windows
// file systems give and keeps scans reproducible.
void sortEntries(std::vector<TEntry> &entries)
{
    std::sort(entries.begin(), entries.end(), [](const TEntry &a, const TEntry &b) {
        const int c = a.name.compare(b.name, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a.name < b.name;
    });
}

#ifdef Q_OS_UNIX
bool isUnitFile(const char *name)
{
    const char *dot = std::strrchr(name, '.');
    if (!dot)
        return false;
    for (const char *kind : {".pas", ".pp", ".lpr", ".dpr", ".inc"})
        if (strcasecmp(dot, kind) == 0)
            return true;
    return false;
}

// One folder's units and subfolders, read by the folder's full path and
// closed again before anything below it is opened: the walk holds one
// descriptor at a time, however deep the tree. Entry types come from the
// directory itself, so a large tree costs one open per folder and no stat
// per file.
bool readFolder(const QString &dir, bool follow, std::vector<TEntry> &entries, QStringList *unreadable)
{
    auto fail = [&](int error) {
        if (unreadable)
            unreadable->append(QStringLiteral("%1: %2").arg(dir, QString::fromLocal8Bit(std::strerror(error))));
        return false;
    };
    const int fd = ::open(QFile::encodeName(dir).constData(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
    if (fd < 0)
        return errno == ELOOP || errno == ENOTDIR ? false : fail(errno);   // replaced by a link meanwhile
    DIR *d = fdopendir(fd);
    if (!d) {
        const int error = errno;
        ::close(fd);
        return fail(error);
    }
    errno = 0;
    while (const dirent *e = readdir(d)) {
        const char *name = e->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        unsigned char type = e->d_type;
        struct stat st;
        if (type == DT_UNKNOWN) {
            if (fstatat(dirfd(d), name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            type = IFTODT(st.st_mode);
        }
        if (type == DT_DIR) {
            if (name[0] != '.')
                entries.push_back({QFile::decodeName(name), true});
            continue;
        }
        if (!isUnitFile(name))
            continue;
        // A link to a unit is read like the unit; links to folders are not
        // walked, so the walk cannot loop.
        if (type == DT_LNK && (fstatat(dirfd(d), name, &st, 0) != 0 || !S_ISREG(st.st_mode)))
            continue;
        if (type == DT_REG || type == DT_LNK)
            entries.push_back({QFile::decodeName(name), false});
    }
    const int error = errno;
    closedir(d);
    return error == 0 ? true : fail(error);
}

void walk(const QString &root, QStringList &units, QStringList *unreadable)
{
    // Depth first without recursion: the entries of a folder go on the stack
    // in reverse name order, so they come off it in name order, and a
    // folder's entries are taken before those of the folders after it.
    std::vector<std::pair<QString, bool>> stack{{root, true}};
    bool first = true;
    while (!stack.empty()) {
        auto [path, folder] = std::move(stack.back());
        stack.pop_back();
        if (!folder) {
            units.append(path);
            continue;
        }
        std::vector<TEntry> entries;
        readFolder(path, first, entries, unreadable);
        first = false;
        sortEntries(entries);
        for (auto it = entries.rbegin(); it != entries.rend(); ++it)
            stack.push_back({joinPath(path, it->name), it->folder});
    }
}
#else
bool isUnitName(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot >= 0 && TFindx::IsUnitFileName(QStringView(name).mid(dot));
}

void walk(const QString &dir, QStringList &units, QStringList *unreadable)
{
    std::vector<TEntry> entries;
    const QFileInfoList infos = QDir(dir).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                        | QDir::NoDotAndDotDot);
    for (const QFileInfo &info : infos) {
        if (info.isDir()) {
            if (!info.isSymLink() && !info.isHidden())
                entries.push_back({info.fileName(), true});
        } else if (info.isFile() && isUnitName(info.fileName())) {
            entries.push_back({info.fileName(), false});
        }
    }
    sortEntries(entries);
    for (const TEntry &e : entries) {
        if (e.folder)
            walk(joinPath(dir, e.name), units, unreadable);
        else
            units.append(joinPath(dir, e.name));
    }
}
#endif

QString normalizedFolder(const QString &path)
{
    if (path.trimmed().isEmpty())
        return path;
    return QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
}

} // namespace

// ---- Tokenizer ----------------------------------------------------------------

QStringList TokenizeLine(QStringView line, QChar separator)
{
    QStringList tokens;
    const qsizetype n = line.size();
    // Code 0 ends the text, as it ends a null-terminated one.
    auto at = [&](qsizetype i) -> char16_t { return i < n ? line[i].unicode() : 0; };
    qsizetype p = 0;
    while (isBlank(at(p)))
        ++p;
    while (at(p) != 0) {
        if (at(p) == u'"') {
            QString token;
            ++p;
            while (at(p) != 0) {
                if (at(p) == u'"') {
                    if (at(p + 1) == u'"') {
                        token += u'"';
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                token += QChar(at(p));
                ++p;
            }
            tokens.append(token);
        } else {
            const qsizetype start = p;
            while (at(p) > 32 && at(p) != separator.unicode())
                ++p;
            tokens.append(line.mid(start, p - start).toString());
        }
        while (isBlank(at(p)))
            ++p;
        if (at(p) == separator.unicode()) {
            if (at(p + 1) == 0)
                tokens.append(QString());
            do
                ++p;
            while (isBlank(at(p)));
        }
    }
    return tokens;
}

// ---- TFindx ----------------------------------------------------------------------

TFindx::TFindx() : FInpDir(QStringLiteral(" "))
{
}

TFindx::~TFindx() = default;

const TFindx::FRecord &TFindx::at(int Idx) const
{
    if (Idx < 0 || Idx >= Count())
        throw EQuillonError(QStringLiteral("List index out of bounds (%1)").arg(Idx));
    return FRList[size_t(Idx)];
}

TFindx::FRecord &TFindx::at(int Idx)
{
    if (Idx < 0 || Idx >= Count())
        throw EQuillonError(QStringLiteral("List index out of bounds (%1)").arg(Idx));
    return FRList[size_t(Idx)];
}

void TFindx::SetModule(int Idx, const QString &Value)
{
    at(Idx).Module = Value;
}

void TFindx::SetVarName(int Idx, const QString &Value)
{
    at(Idx).VarName = Value;
}

void TFindx::Delete(int Idx)
{
    at(Idx);
    FRList.erase(FRList.begin() + Idx);
}

bool TFindx::HasContent(QStringView S)
{
    for (QChar c : S)
        if (!isPunctuation(c.unicode()))
            return true;
    return false;
}

bool TFindx::ContainsChinese(QStringView S)
{
    for (QChar c : S)
        if (isChinese(c.unicode()))
            return true;
    return false;
}

bool TFindx::IsUnitFileName(QStringView name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0)
        return false;
    const QStringView ext = name.mid(dot);
    for (const char16_t *kind : {u".pas", u".pp", u".lpr", u".dpr", u".inc"})
        if (ext.compare(QStringView(kind), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QStringList TFindx::ListPasFiles(const QString &Dir, QStringList *unreadable)
{
    QStringList units;
    if (Dir.trimmed().isEmpty())
        return units;
    const QString dir = normalizedFolder(Dir);
    if (!QFileInfo(dir).isDir())
        return units;
    walk(dir, units, unreadable);
    return units;
}

void TFindx::FindStrings(const QString &Path, int Flag)
{
    FInpDir = normalizedFolder(Path);
    FUnreadable.clear();
    const QStringList units = ListPasFiles(FInpDir, &FUnreadable);
    FRList.clear();

    // Units are independent: they are read and scanned on every core, and
    // their records joined in list order. A unit that fails ends the scan
    // there, as if the units had been read one after the other.
    std::vector<std::vector<FRecord>> results(size_t(units.size()));
    std::vector<std::exception_ptr> failures(size_t(units.size()));
    std::atomic<qsizetype> next{0};
    auto work = [&] {
        for (qsizetype i = next++; i < units.size(); i = next++) {
            try {
                results[size_t(i)] = ParseAndSort(Flag, units.at(i));
            } catch (...) {
                failures[size_t(i)] = std::current_exception();
            }
        }
    };
    const int cores = int(std::thread::hardware_concurrency());
    const int helpers = int(std::min<qsizetype>(std::clamp(cores, 1, 8), units.size() / 8)) - 1;
    std::vector<std::thread> threads;
    for (int t = 0; t < helpers; ++t)
        threads.emplace_back(work);
    work();
    for (std::thread &t : threads)
        t.join();

    for (size_t i = 0; i < results.size(); ++i) {
        if (failures[i])
            std::rethrow_exception(failures[i]);
        FRList.insert(FRList.end(), std::make_move_iterator(results[i].begin()),
                      std::make_move_iterator(results[i].end()));
    }
}

std::vector<TFindx::FRecord> TFindx::ParseAndSort(int Flag, const QString &FileName) const
{
    if (Flag < 0 || Flag > 2)
        return {};
    std::vector<FRecord> records = ParseFile(FileName);
    if (Flag == 0)
        return records;
    TStringList<Integer> order(false);
    order.SetSorted(false);
    order.SetDuplicates(TDuplicates::dupAccept);
    for (size_t i = 0; i < records.size(); ++i)
        order.Add(Flag == 1 ? records[i].StrContent : records[i].VarName, Integer(i));
    order.SetSorted(true);
    std::vector<FRecord> sorted;
    sorted.reserve(records.size());
    for (int i = 0; i < order.Count(); ++i)
        sorted.push_back(std::move(records[size_t(order.Objects(i))]));
    return sorted;
}

std::vector<TFindx::FRecord> TFindx::ParseFile(const QString &FileName) const
{
    // One buffer for all units of a scan: a fresh one per unit would fault
    // in new pages for every file.
    thread_local QByteArray buffer;
    ReadFileInto(FileName, buffer);
    const QByteArray &bytes = buffer;
    // A Chinese character takes bytes from 0x80 up in every encoding a unit
    // is read in (a UTF-16 unit starts with its byte-order mark), and a record
    // needs a Chinese literal, or a line that continues one: a unit of ASCII
    // bytes alone has none, and most units of a large tree are such units.
    if (IsAscii(bytes))
        return {};
    qsizetype bom = 0;
    const TTextEncoding encoding = DetectEncoding(bytes, bom);
    const QByteArrayView body = QByteArrayView(bytes).sliced(bom);

    TUnitLines lines;
    QStringList moduleTokens{QStringLiteral(" ")};
    std::vector<TCandidate> candidates;

    // Valid UTF-8 is scanned as bytes and only the lines with literals are
    // decoded; other encodings are decoded whole first.
    const bool bytewise = encoding == TTextEncoding::Utf8
                          || (encoding == TTextEncoding::Utf8Bom && IsValidUtf8(body));
    if (bytewise) {
        const auto *s = reinterpret_cast<const unsigned char *>(body.data());
        // QString::fromUtf8 would drop a U+FEFF that starts a line; inside a
        // unit it is a character of that line, as the other encodings read it.
        QStringDecoder utf8(QStringConverter::Utf8,
                            QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
        for (const TLiteralLine &l : findLiteralLines(s, body.size())) {
            lines.numbers.push_back(l.number);
            lines.texts.append(utf8.decode(body.sliced(l.begin, l.end - l.begin)));
            addCandidates(lines.texts.last(), l.state, int(lines.texts.size()) - 1, moduleTokens, candidates);
        }
        std::vector<FRecord> records = classify(FileName, lines, candidates, moduleTokens);
        markSections(s, body.size(), records);
        return records;
    } else {
        bool errors = false;
        const QString text = DecodeText(body, encoding, errors);
        const auto *s = reinterpret_cast<const char16_t *>(text.utf16());
        for (const TLiteralLine &l : findLiteralLines(s, text.size())) {
            lines.numbers.push_back(l.number);
            lines.texts.append(text.mid(l.begin, l.end - l.begin));
            addCandidates(lines.texts.last(), l.state, int(lines.texts.size()) - 1, moduleTokens, candidates);
        }
        std::vector<FRecord> records = classify(FileName, lines, candidates, moduleTokens);
        markSections(s, text.size(), records);
        return records;
    }
}
