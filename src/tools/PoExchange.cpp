// Translation exchange in gettext PO, read and written by libgettextpo: the
// gettext tools' own reader and writer, so escapes, line wrapping, contexts
// and flags come out exactly as msgfmt, msgcat and msgmerge expect them.

#include "tools/TranslationExchange.h"

#include "platform/QuillonError.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>
#include <QSaveFile>
#include <QTemporaryFile>

#include <gettext-po.h>
#include <iconv.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#ifndef QUILLON_VERSION
#define QUILLON_VERSION "0"
#endif

namespace {

// What libgettextpo reported during one call. The library must not get the
// control back after a fatal error, so the handler jumps back to the call.
struct TPoErrors
{
    QStringList messages;
    std::jmp_buf fatal;
};
thread_local TPoErrors *tErrors = nullptr;

void noteError(int severity, const char *filename, size_t lineno, const char *text)
{
    if (severity == PO_SEVERITY_WARNING || !tErrors)
        return;
    QString message = QString::fromUtf8(text).trimmed();
    if (filename && lineno != size_t(-1))
        message = QStringLiteral("%1:%2: %3").arg(QFile::decodeName(filename)).arg(lineno).arg(message);
    else if (filename)
        message = QStringLiteral("%1: %2").arg(QFile::decodeName(filename), message);
    tErrors->messages << message;
}

void xerror(int severity, po_message_t, const char *filename, size_t lineno, size_t, int, const char *text)
{
    noteError(severity, filename, lineno, text);
    if (severity == PO_SEVERITY_FATAL_ERROR && tErrors)
        std::longjmp(tErrors->fatal, 1);
}

void xerror2(int severity, po_message_t, const char *filename1, size_t lineno1, size_t, int, const char *text1,
             po_message_t, const char *, size_t, size_t, int, const char *text2)
{
    noteError(severity, filename1, lineno1, (std::string(text1) + ' ' + text2).c_str());
    if (severity == PO_SEVERITY_FATAL_ERROR && tErrors)
        std::longjmp(tErrors->fatal, 1);
}

const po_xerror_handler kHandler = {xerror, xerror2};

// The library calls, each behind a jump buffer; nothing with a destructor
// lives in these frames.
po_file_t guardedRead(const char *filename, TPoErrors *errors)
{
    tErrors = errors;
    po_file_t file = nullptr;
    if (setjmp(errors->fatal) == 0)
        file = po_file_read(filename, &kHandler);
    tErrors = nullptr;
    return file;
}

bool guardedWrite(po_file_t file, const char *filename, TPoErrors *errors)
{
    tErrors = errors;
    bool done = false;
    if (setjmp(errors->fatal) == 0)
        done = po_file_write(file, filename, &kHandler) != nullptr;
    tErrors = nullptr;
    return done;
}

struct TPoFile
{
    po_file_t file = nullptr;
    ~TPoFile()
    {
        if (file)
            po_file_free(file);
    }
};

struct TPoIterator
{
    po_message_iterator_t it;
    ~TPoIterator() { po_message_iterator_free(it); }
};

// A NUL-terminated copy in a buffer that is reused.
const char *terminated(QByteArrayView text, std::string &buffer)
{
    buffer.assign(text.data(), size_t(text.size()));
    return buffer.c_str();
}

QString poLanguage(const QString &tag)
{
    QString language = tag;
    return language.replace(u'-', u'_');
}

const char kTaskOnlyComment[] = "Only in the task pack: the reference has no such entry.\n";

// The header entry's text: one "Field: value" line each.
QString headerFields(const TExchangeHeader &header)
{
    QString fields;
    fields += QStringLiteral("Project-Id-Version: %1\n").arg(header.project);
    fields += QStringLiteral("PO-Revision-Date: %1\n")
                  .arg(QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm+0000")));
    fields += QStringLiteral("Last-Translator: \nLanguage-Team: \n");
    fields += QStringLiteral("Language: %1\n").arg(poLanguage(header.targetLanguage));
    fields += QStringLiteral("MIME-Version: 1.0\nContent-Type: text/plain; charset=UTF-8\n"
                             "Content-Transfer-Encoding: 8bit\n");
    if (!header.sourceLanguage.isEmpty())
        fields += QStringLiteral("X-Source-Language: %1\n").arg(poLanguage(header.sourceLanguage));
    fields += QStringLiteral("X-Generator: Quillon " QUILLON_VERSION "\n");
    return fields;
}

// Module and ident from a context "Module|Ident" (the last bar splits: an
// ident holds none).
// `previous` is the module of the unit before, shared when it is the same.
void nameUnit(TExchangeUnit &unit, QByteArrayView context, bool hasContext, bool plural,
              const QByteArray *previous = nullptr)
{
    const qsizetype bar = context.lastIndexOf('|');
    unit.named = hasContext && bar > 0 && bar + 1 < context.size() && !plural;
    if (hasContext) {
        const QByteArrayView module = context.first(bar > 0 ? bar : 0);
        unit.module = previous && *previous == module ? *previous : module.toByteArray();
        unit.ident = (bar >= 0 ? context.sliced(bar + 1) : context).toByteArray();
        if (!unit.named && unit.ident.isEmpty())
            unit.ident = context.toByteArray();
    }
}

[[noreturn]] void raisePoErrors(const QString &path, const TPoErrors &errors, const QString &fallback)
{
    if (errors.messages.isEmpty())
        raiseFileError(path, fallback);
    QString text = errors.messages.mid(0, 5).join(u'\n');
    if (!text.contains(QFileInfo(path).fileName()))
        text = QDir::toNativeSeparators(path) + QStringLiteral(": ") + text;
    if (errors.messages.size() > 5)
        text += QStringLiteral("\n(%1 more)").arg(errors.messages.size() - 5);
    throw EQuillonError::Named(path, text);
}

// Converts a PO's texts from the charset its header names to UTF-8.
class TCharset
{
public:
    TCharset(const QString &path, const char *header)
    {
        QByteArray charset;
        if (header) {
            char *type = po_header_field(header, "Content-Type");
            if (type) {
                const QByteArray value(type);
                std::free(type);
                const qsizetype at = value.toLower().indexOf("charset=");
                if (at >= 0)
                    charset = value.mid(at + 8).trimmed();
            }
        }
        const QByteArray lower = charset.toLower();
        if (charset.isEmpty() || lower == "utf-8" || lower == "utf8" || lower == "charset" || lower == "ascii"
            || lower == "us-ascii")
            return;
        FConv = iconv_open("UTF-8", charset.constData());
        if (FConv == iconv_t(-1))
            raiseFileError(path, QStringLiteral("the charset \"%1\" named in the header is unknown")
                                     .arg(QString::fromLatin1(charset)));
    }
    ~TCharset()
    {
        if (FConv != iconv_t(-1))
            iconv_close(FConv);
    }
    TCharset(const TCharset &) = delete;
    TCharset &operator=(const TCharset &) = delete;

    // The text in UTF-8; false when it cannot be converted or is not UTF-8.
    bool toUtf8(const char *text, QByteArray &out)
    {
        if (FConv == iconv_t(-1)) {
            out = QByteArray(text);
            FDecoder.resetState();
            (void)FDecoder(out);
            return !FDecoder.hasError();
        }
        const size_t length = std::strlen(text);
        out.resize(qsizetype(length * 4 + 4));
        char *in = const_cast<char *>(text);
        size_t inLeft = length;
        char *to = out.data();
        size_t outLeft = size_t(out.size());
        iconv(FConv, nullptr, nullptr, nullptr, nullptr);
        if (iconv(FConv, &in, &inLeft, &to, &outLeft) == size_t(-1))
            return false;
        out.truncate(out.size() - qsizetype(outLeft));
        return true;
    }

private:
    iconv_t FConv = iconv_t(-1);
    QStringDecoder FDecoder{QStringConverter::Utf8, QStringConverter::Flag::Stateless};
};

} // namespace

void WritePoWithLibrary(const QString &path, const TExchangeHeader &header, const std::vector<TExchangeUnit> &units)
{
    TPoFile po;
    po.file = po_file_create();
    {
        TPoIterator iterator{po_message_iterator(po.file, nullptr)};
        const QString fields = headerFields(header);
        po_message_t head = po_message_create();
        po_message_set_msgid(head, "");
        po_message_set_msgstr(head, fields.toUtf8().constData());
        po_message_insert(iterator.it, head);

        std::string buffer;
        QByteArray context;
        const char *const taskOnlyComment = kTaskOnlyComment;
        for (const TExchangeUnit &unit : units) {
            po_message_t message = po_message_create();
            context.clear();
            context.append(unit.module).append('|').append(unit.ident);
            po_message_set_msgctxt(message, context.constData());
            po_message_set_msgid(message, terminated(unit.source, buffer));
            po_message_set_msgstr(message, terminated(unit.target, buffer));
            if (unit.formatted)
                po_message_set_format(message, "object-pascal-format", 1);
            if (unit.taskOnly) {
                // gettext's own mark for a translation whose source is gone:
                // every gettext tool keeps it, none compiles it.
                po_message_set_comments(message, taskOnlyComment);
                po_message_set_obsolete(message, 1);
            }
            po_message_insert(iterator.it, message);
        }
    }

    // Written beside the target and renamed over it once complete.
    const QFileInfo info(path);
    QTemporaryFile temporary(info.absoluteDir().filePath(QStringLiteral(".%1.XXXXXX").arg(info.fileName())));
    if (!temporary.open())
        raiseFileError(path, temporary.errorString());
    temporary.close();
    const QByteArray temporaryName = QFile::encodeName(temporary.fileName());
    TPoErrors errors;
    if (!guardedWrite(po.file, temporaryName.constData(), &errors) || !errors.messages.isEmpty())
        raisePoErrors(path, errors, QStringLiteral("cannot be written"));
    if (std::rename(temporaryName.constData(), QFile::encodeName(path).constData()) != 0)
        raiseFileError(path, QString::fromLocal8Bit(std::strerror(errno)));
    temporary.setAutoRemove(false);   // it is the target now
}

std::vector<TExchangeUnit> ReadPoWithLibrary(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        raiseFileError(path, QStringLiteral("file not found"));
    if (!info.isFile())
        raiseFileError(path, QStringLiteral("not a file"));
    {
        QFile probe(path);
        if (!probe.open(QIODevice::ReadOnly))
            raiseFileError(path, probe.errorString());
    }
    TPoErrors errors;
    TPoFile po;
    po.file = guardedRead(QFile::encodeName(path).constData(), &errors);
    if (!po.file || !errors.messages.isEmpty())
        raisePoErrors(path, errors, QStringLiteral("cannot be read as PO"));

    // The header comes as a copy of its own (xstrdup'ed by the library,
    // although the declaration says const).
    char *header = const_cast<char *>(po_file_domain_header(po.file, nullptr));
    std::unique_ptr<char, decltype(&std::free)> headerOwner(header, &std::free);
    TCharset charset(path, header);
    std::vector<TExchangeUnit> units;
    TPoIterator iterator{po_message_iterator(po.file, nullptr)};
    QByteArray converted;
    for (po_message_t message; (message = po_next_message(iterator.it));) {
        const char *context = po_message_msgctxt(message);
        const char *msgid = po_message_msgid(message);
        if (!context && (!msgid || !*msgid))
            continue;   // the header
        TExchangeUnit unit;
        nameUnit(unit, context ? QByteArrayView(context) : QByteArrayView(), context != nullptr,
                 po_message_msgid_plural(message) != nullptr);
        unit.taskOnly = po_message_is_obsolete(message);
        unit.fuzzy = po_message_is_fuzzy(message);
        const QByteArrayView name = context ? QByteArrayView(context) : QByteArrayView();
        if (msgid && !charset.toUtf8(msgid, unit.source))
            raiseFileError(path, QStringLiteral("the source of %1 is not in the charset the header names")
                                     .arg(QString::fromUtf8(name)));
        const char *msgstr = po_message_msgstr(message);
        if (msgstr && !charset.toUtf8(msgstr, unit.target))
            raiseFileError(path, QStringLiteral("the translation of %1 is not in the charset the header names")
                                     .arg(QString::fromUtf8(name)));
        units.push_back(std::move(unit));
    }
    return units;
}

// The UTF-8 path. libgettextpo converts every character through iconv and
// measures line-break opportunities on every string it writes; over a large
// pack that is many times the cost of reading the packs themselves. Our own
// files are always UTF-8, and most files that come back are too, so those
// are written and read here, as gettext does with --no-wrap (line breaks
// inside a text still start a new quoted line). Files in any other charset,
// and anything this reader does not take for certain, go to the library,
// which also gives the errors their wording.
namespace {

// A text as one or more quoted PO lines after `keyword` (which carries the
// "#~ " of an obsolete entry): a text with a line break before its end
// starts with "" and puts each line on its own.
void poString(QByteArray &out, QByteArrayView prefix, QByteArrayView keyword, QByteArrayView text)
{
    const char *p = text.data();
    const char *end = p + text.size();
    const char *newline =
        text.isEmpty() ? nullptr : static_cast<const char *>(std::memchr(p, '\n', size_t(text.size())));
    out.append(prefix).append(keyword);
    const bool split = newline && newline + 1 != end;
    if (split)
        out.append(" \"\"\n").append(prefix).append('"');
    else
        out.append(" \"");
    const char *plain = p;
    for (; p != end; ++p) {
        char escape = 0;
        switch (*p) {
        case '\a': escape = 'a'; break;
        case '\b': escape = 'b'; break;
        case '\f': escape = 'f'; break;
        case '\n': escape = 'n'; break;
        case '\r': escape = 'r'; break;
        case '\t': escape = 't'; break;
        case '\v': escape = 'v'; break;
        case '\\': escape = '\\'; break;
        case '"': escape = '"'; break;
        default: break;
        }
        if (!escape)
            continue;
        out.append(plain, p - plain).append('\\').append(escape);
        plain = p + 1;
        if (escape == 'n' && split && p + 1 != end)
            out.append("\"\n").append(prefix).append('"');
    }
    out.append(plain, end - plain).append("\"\n");
}

void poUnit(QByteArray &out, const TExchangeUnit &unit, QByteArray &context)
{
    const QByteArrayView prefix = unit.taskOnly ? QByteArrayView("#~ ") : QByteArrayView();
    out.append('\n');
    if (unit.taskOnly)
        out.append("# ").append(kTaskOnlyComment);
    if (unit.formatted)
        out.append("#, object-pascal-format\n");
    context.clear();
    context.append(unit.module).append('|').append(unit.ident);
    poString(out, prefix, "msgctxt", context);
    poString(out, prefix, "msgid", unit.source);
    poString(out, prefix, "msgstr", unit.target);
}

// A PO string's quoted text unescaped onto `out`; false when the line is not
// a plain quoted string (octal or hex escapes and the like go to the library).
bool unquote(QByteArrayView line, QByteArray &out)
{
    if (line.isEmpty() || line.front() != '"')
        return false;
    const char *p = line.data() + 1;
    const char *end = line.data() + line.size();
    const char *plain = p;
    for (; p != end; ++p) {
        if (*p == '"')
            break;
        if (*p != '\\')
            continue;
        out.append(plain, p - plain);
        if (++p == end)
            return false;
        switch (*p) {
        case 'a': out.append('\a'); break;
        case 'b': out.append('\b'); break;
        case 'f': out.append('\f'); break;
        case 'n': out.append('\n'); break;
        case 'r': out.append('\r'); break;
        case 't': out.append('\t'); break;
        case 'v': out.append('\v'); break;
        case '\\': out.append('\\'); break;
        case '"': out.append('"'); break;
        default: return false;
        }
        plain = p + 1;
    }
    if (p == end)
        return false;   // no closing quote
    out.append(plain, p - plain);
    for (++p; p != end; ++p)
        if (*p != ' ' && *p != '\t' && *p != '\r')
            return false;
    return true;
}

bool startsWithWord(QByteArrayView line, QByteArrayView word, QByteArrayView *rest)
{
    if (!line.startsWith(word) || line.size() == word.size()
        || (line[word.size()] != ' ' && line[word.size()] != '\t'))
        return false;
    *rest = line.sliced(word.size()).trimmed();
    return true;
}

// The units of a UTF-8 PO, or nothing when the library should read it.
std::optional<std::vector<TExchangeUnit>> readUtf8Po(const QByteArray &content)
{
    if (!QByteArrayView(content).isValidUtf8())
        return std::nullopt;
    std::vector<TExchangeUnit> units;
    units.reserve(size_t(content.count('\n') / 4));

    enum TField { None, Context, Id, Str };
    struct TEntry
    {
        QByteArray context, id, str;
        bool hasContext = false, hasId = false, hasStr = false, obsolete = false, fuzzy = false;
        bool any() const { return hasContext || hasId || hasStr; }
    } entry;
    TField field = None;
    bool headerSeen = false, headerUtf8 = true, failed = false;
    // Each unit's context and source hashed, to find repeats once all are read.
    std::vector<std::pair<size_t, size_t>> keys;   // hash, unit
    keys.reserve(units.capacity());

    const auto finish = [&]() {
        if (!entry.any())
            return;
        if (!entry.hasId || !entry.hasStr) {
            failed = true;
            return;
        }
        if (!entry.hasContext && entry.id.isEmpty()) {
            if (headerSeen || entry.obsolete) {
                failed = true;
                return;
            }
            headerSeen = true;
            // The charset the header names: UTF-8, or plain ASCII, which is
            // a part of it.
            const qsizetype at = entry.str.toLower().indexOf("charset=");
            if (at >= 0) {
                qsizetype end = at + 8;
                while (end < entry.str.size() && !QByteArrayView(" \t\n;").contains(entry.str[end]))
                    ++end;
                const QByteArray charset = entry.str.sliced(at + 8, end - at - 8).toLower();
                headerUtf8 = charset == "utf-8" || charset == "utf8" || charset == "charset"
                             || charset == "ascii" || charset == "us-ascii";
            }
        } else {
            TExchangeUnit unit;
            nameUnit(unit, entry.context, entry.hasContext, false, units.empty() ? nullptr : &units.back().module);
            unit.taskOnly = entry.obsolete;
            unit.fuzzy = entry.fuzzy;
            unit.source = std::move(entry.id);
            unit.target = std::move(entry.str);
            units.push_back(std::move(unit));
            const TExchangeUnit &u = units.back();
            if (!entry.obsolete)
                keys.push_back({size_t(qHashMulti(0, u.module, u.ident, u.named, u.source)), units.size() - 1});
        }
        // The context's buffer is kept for the next entry.
        QByteArray context = std::move(entry.context);
        context.resize(0);
        entry = TEntry();
        entry.context = std::move(context);
        field = None;
    };

    const char *p = content.constData();
    const char *end = p + content.size();
    while (p < end && !failed) {
        const char *eol = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
        if (!eol)
            eol = end;
        QByteArrayView line(p, eol - p);
        p = eol + 1;
        if (!line.isEmpty() && line.back() == '\r')
            line.chop(1);
        bool obsolete = false;
        if (line.startsWith("#~")) {
            if (line.startsWith("#~|"))
                return std::nullopt;   // the previous source of an obsolete entry
            obsolete = true;
            line = line.sliced(2).trimmed();
            if (line.isEmpty())
                continue;
        } else {
            line = line.trimmed();
        }
        if (line.isEmpty())
            continue;
        QByteArrayView rest;
        if (line.front() == '"') {
            QByteArray *into = field == Context ? &entry.context : field == Id ? &entry.id : field == Str ? &entry.str
                                                                                                        : nullptr;
            if (!into || obsolete != entry.obsolete || !unquote(line, *into))
                return std::nullopt;
            continue;
        }
        if (line.front() == '#') {
            if (obsolete)
                return std::nullopt;
            if (field == Str)
                finish();
            if (line.startsWith("#,")) {
                QByteArrayView flags = line.sliced(2);
                while (!flags.isEmpty()) {
                    const qsizetype comma = flags.indexOf(',');
                    if (flags.first(comma < 0 ? flags.size() : comma).trimmed() == "fuzzy")
                        entry.fuzzy = true;
                    flags = comma < 0 ? QByteArrayView() : flags.sliced(comma + 1);
                }
            }
            continue;
        }
        if (startsWithWord(line, "msgctxt", &rest)) {
            if (field == Str)
                finish();
            if (entry.any())
                return std::nullopt;
            entry.obsolete = obsolete;
            entry.hasContext = true;
            field = Context;
            if (!unquote(rest, entry.context))
                return std::nullopt;
        } else if (startsWithWord(line, "msgid", &rest)) {
            if (field == Str)
                finish();
            if (entry.hasId || entry.hasStr || (entry.hasContext && obsolete != entry.obsolete))
                return std::nullopt;
            entry.obsolete = obsolete;
            entry.hasId = true;
            field = Id;
            if (!unquote(rest, entry.id))
                return std::nullopt;
        } else if (startsWithWord(line, "msgstr", &rest)) {
            if (!entry.hasId || entry.hasStr || obsolete != entry.obsolete)
                return std::nullopt;
            entry.hasStr = true;
            field = Str;
            if (!unquote(rest, entry.str))
                return std::nullopt;
        } else {
            return std::nullopt;   // msgid_plural, msgstr[n], or not PO at all
        }
    }
    finish();
    if (failed || !headerUtf8)
        return std::nullopt;
    // Two entries of one context and source: the library's error. (Module,
    // ident and whether they were named give the context back: nameUnit
    // keeps a context without a bar whole.) Sorted by hash, repeats are
    // neighbours; a table of a unit per hash would miss the cache on
    // nearly every unit of a large file.
    std::sort(keys.begin(), keys.end());
    for (size_t i = 0; i < keys.size(); ++i) {
        for (size_t j = i + 1; j < keys.size() && keys[j].first == keys[i].first; ++j) {
            const TExchangeUnit &x = units[keys[i].second], &y = units[keys[j].second];
            if (x.module == y.module && x.ident == y.ident && x.named == y.named && x.source == y.source)
                return std::nullopt;
        }
    }
    return units;
}

} // namespace

void WritePo(const QString &path, const TExchangeHeader &header, const std::vector<TExchangeUnit> &units)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        raiseFileError(path, file.errorString());
    QByteArray out;
    constexpr qsizetype Chunk = 1 << 20;
    out.reserve(Chunk + Chunk / 4);
    poString(out, {}, "msgid", "");
    poString(out, {}, "msgstr", headerFields(header).toUtf8());
    QByteArray context;
    // gettext writes obsolete entries after all others.
    for (const bool obsolete : {false, true}) {
        for (const TExchangeUnit &unit : units) {
            if (unit.taskOnly != obsolete)
                continue;
            poUnit(out, unit, context);
            if (out.size() >= Chunk) {
                if (file.write(out) != out.size())
                    raiseFileError(path, file.errorString());
                out.clear();
            }
        }
    }
    if (file.write(out) != out.size() || !file.commit())
        raiseFileError(path, file.errorString());
}

std::vector<TExchangeUnit> ReadPo(const QString &path)
{
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray content = file.readAll();
        if (file.error() == QFileDevice::NoError)
            if (std::optional<std::vector<TExchangeUnit>> units = readUtf8Po(content))
                return std::move(*units);
    }
    return ReadPoWithLibrary(path);
}
