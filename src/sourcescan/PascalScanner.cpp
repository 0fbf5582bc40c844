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
#include <cstring>
#include <exception>
#include <thread>

#ifdef Q_OS_UNIX
#include <dirent.h>
#include <fcntl.h>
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
// Takes ownership of `fd`. Folders are opened relative to their parent and
// entry types come from the directory itself, so a large tree costs one
// open per folder and no stat per file.
void walkFolder(int fd, const QString &dir, QStringList &units)
{
    DIR *d = fdopendir(fd);
    if (!d) {
        ::close(fd);
        return;
    }
    std::vector<TEntry> entries;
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
        const size_t length = std::strlen(name);
        if (length < 4 || std::memcmp(name + length - 4, ".pas", 4) != 0)
            continue;
        // A link to a unit is read like the unit; links to folders are not
        // walked, so the walk cannot loop.
        if (type == DT_LNK && (fstatat(dirfd(d), name, &st, 0) != 0 || !S_ISREG(st.st_mode)))
            continue;
        if (type == DT_REG || type == DT_LNK)
            entries.push_back({QFile::decodeName(name), false});
    }
    sortEntries(entries);
    for (const TEntry &e : entries) {
        if (!e.folder) {
            units.append(joinPath(dir, e.name));
            continue;
        }
        const int sub = openat(dirfd(d), QFile::encodeName(e.name).constData(),
                               O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub >= 0)
            walkFolder(sub, joinPath(dir, e.name), units);
    }
    closedir(d);
}

void walk(const QString &dir, QStringList &units)
{
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
        walkFolder(fd, dir, units);
}
#else
bool isUnitName(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot >= 0 && QStringView(name).mid(dot) == u".pas";
}

void walk(const QString &dir, QStringList &units)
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
            walk(joinPath(dir, e.name), units);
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

QStringList TFindx::ListPasFiles(const QString &Dir)
{
    QStringList units;
    if (Dir.trimmed().isEmpty())
        return units;
    const QString dir = normalizedFolder(Dir);
    if (!QFileInfo(dir).isDir())
        return units;
    walk(dir, units);
    return units;
}

void TFindx::FindStrings(const QString &Path, int Flag)
{
    FInpDir = normalizedFolder(Path);
    const QStringList units = ListPasFiles(FInpDir);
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
    } else {
        bool errors = false;
        const QString text = DecodeText(body, encoding, errors);
        const auto *s = reinterpret_cast<const char16_t *>(text.utf16());
        for (const TLiteralLine &l : findLiteralLines(s, text.size())) {
            lines.numbers.push_back(l.number);
            lines.texts.append(text.mid(l.begin, l.end - l.begin));
            addCandidates(lines.texts.last(), l.state, int(lines.texts.size()) - 1, moduleTokens, candidates);
        }
    }
    return classify(FileName, lines, candidates, moduleTokens);
}
