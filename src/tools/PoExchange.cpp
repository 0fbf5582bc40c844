// Translation exchange in gettext PO, read and written by libgettextpo: the
// gettext tools' own reader and writer, so escapes, line wrapping, contexts
// and flags come out exactly as msgfmt, msgcat and msgmerge expect them.

#include "tools/TranslationExchange.h"

#include "platform/QuillonError.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTemporaryFile>

#include <gettext-po.h>
#include <iconv.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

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

void WritePo(const QString &path, const TExchangeHeader &header, const std::vector<TExchangeUnit> &units)
{
    TPoFile po;
    po.file = po_file_create();
    {
        TPoIterator iterator{po_message_iterator(po.file, nullptr)};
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
        po_message_t head = po_message_create();
        po_message_set_msgid(head, "");
        po_message_set_msgstr(head, fields.toUtf8().constData());
        po_message_insert(iterator.it, head);

        std::string buffer;
        QByteArray context;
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
                po_message_set_comments(message, "Only in the task pack: the reference has no such entry.\n");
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

std::vector<TExchangeUnit> ReadPo(const QString &path)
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
        unit.taskOnly = po_message_is_obsolete(message);
        unit.fuzzy = po_message_is_fuzzy(message);
        const QByteArrayView name = context ? QByteArrayView(context) : QByteArrayView();
        const qsizetype bar = name.lastIndexOf('|');
        unit.named = context && bar > 0 && bar + 1 < name.size() && !po_message_msgid_plural(message);
        if (context) {
            unit.module = name.first(bar > 0 ? bar : 0).toByteArray();
            unit.ident = (bar >= 0 ? name.sliced(bar + 1) : name).toByteArray();
            if (!unit.named && unit.ident.isEmpty())
                unit.ident = QByteArray(context);
        }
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
