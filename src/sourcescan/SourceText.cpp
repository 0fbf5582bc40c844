#include "sourcescan/SourceText.h"

#include "platform/QuillonError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include <cstring>

namespace {

#ifdef Q_OS_WIN
constexpr bool UTF8_BEFORE_ANSI = false;
QStringDecoder ansiDecoder() { return QStringDecoder(QStringConverter::System); }
QStringEncoder ansiEncoder() { return QStringEncoder(QStringConverter::System); }
#else
constexpr bool UTF8_BEFORE_ANSI = true;
QStringDecoder ansiDecoder() { return QStringDecoder("GB18030"); }
QStringEncoder ansiEncoder() { return QStringEncoder("GB18030"); }
#endif

bool startsWith(QByteArrayView bytes, const char *prefix, qsizetype n)
{
    return bytes.size() >= n && std::memcmp(bytes.data(), prefix, size_t(n)) == 0;
}

} // namespace

bool IsValidUtf8(QByteArrayView bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *end = p + bytes.size();
    while (p < end) {
        // Most source text is ASCII: skip it eight bytes at a time.
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if (word & 0x8080808080808080ull)
                break;
            p += 8;
        }
        if (p >= end)
            break;
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int more;
        std::uint32_t cp;
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (end - p <= more)
            return false;
        for (int k = 1; k <= more; ++k) {
            if ((p[k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (p[k] & 0x3F);
        }
        // Overlong forms, surrogates and code points past U+10FFFF.
        if ((more == 2 && cp < 0x800) || (more == 3 && cp < 0x10000) || cp > 0x10FFFF
            || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        p += more + 1;
    }
    return true;
}

TTextEncoding DetectEncoding(QByteArrayView bytes, qsizetype &bomLength)
{
    bomLength = 0;
    if (startsWith(bytes, "\xEF\xBB\xBF", 3)) {
        bomLength = 3;
        return TTextEncoding::Utf8Bom;
    }
    if (startsWith(bytes, "\xFF\xFE", 2)) {
        bomLength = 2;
        return TTextEncoding::Utf16LE;
    }
    if (startsWith(bytes, "\xFE\xFF", 2)) {
        bomLength = 2;
        return TTextEncoding::Utf16BE;
    }
    if (UTF8_BEFORE_ANSI && IsValidUtf8(bytes))
        return TTextEncoding::Utf8;
    return TTextEncoding::Ansi;
}

QString DecodeText(QByteArrayView bytes, TTextEncoding encoding, bool &hadErrors)
{
    // Each decoder is used where it is made: a moved ICU decoder stops
    // reporting errors in Qt 6.4.
    auto run = [&](QStringDecoder &&decoder) {
        QString text = decoder.decode(bytes);
        hadErrors = decoder.hasError() || !decoder.isValid();
        return text;
    };
    constexpr auto stateless = QStringConverter::Flag::Stateless;
    switch (encoding) {
    case TTextEncoding::Utf8:
    case TTextEncoding::Utf8Bom:
        return run(QStringDecoder(QStringConverter::Utf8, stateless));
    case TTextEncoding::Utf16LE:
        return run(QStringDecoder(QStringConverter::Utf16LE, stateless));
    case TTextEncoding::Utf16BE:
        return run(QStringDecoder(QStringConverter::Utf16BE, stateless));
    case TTextEncoding::Ansi:
        return run(ansiDecoder());
    }
    return {};
}

QByteArray EncodeText(QStringView text, TTextEncoding encoding)
{
    switch (encoding) {
    case TTextEncoding::Utf8:
        return text.toUtf8();
    case TTextEncoding::Utf8Bom:
        return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    case TTextEncoding::Utf16LE: {
        QStringEncoder encoder(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
        return encoder.encode(text);
    }
    case TTextEncoding::Utf16BE: {
        QStringEncoder encoder(QStringConverter::Utf16BE, QStringConverter::Flag::WriteBom);
        return encoder.encode(text);
    }
    case TTextEncoding::Ansi: {
        QStringEncoder encoder = ansiEncoder();
        return encoder.encode(text);
    }
    }
    return {};
}

const char *EncodingName(TTextEncoding encoding)
{
    switch (encoding) {
    case TTextEncoding::Utf8:
        return "UTF-8";
    case TTextEncoding::Utf8Bom:
        return "UTF-8 with BOM";
    case TTextEncoding::Utf16LE:
        return "UTF-16LE";
    case TTextEncoding::Utf16BE:
        return "UTF-16BE";
    case TTextEncoding::Ansi:
#ifdef Q_OS_WIN
        return "the system code page";
#else
        return "GB18030";
#endif
    }
    return "";
}

QStringList SplitLines(QStringView text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c != u'\n' && c != u'\r')
            continue;
        lines.append(text.mid(start, i - start).toString());
        if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines.append(text.mid(start).toString());
    return lines;
}

QByteArray ReadFileBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        raiseFileError(path, QStringLiteral("cannot be read: %1").arg(file.errorString()));
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        raiseFileError(path, QStringLiteral("cannot be read: %1").arg(file.errorString()));
    return bytes;
}

void ReadFileInto(const QString &path, QByteArray &buffer)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        raiseFileError(path, QStringLiteral("cannot be read: %1").arg(file.errorString()));
    const qint64 size = file.size();
    if (file.isSequential() || size <= 0) {
        buffer = file.readAll();
    } else {
        buffer.resize(size);
        qint64 done = 0;
        while (done < size) {
            const qint64 n = file.read(buffer.data() + done, size - done);
            if (n <= 0)
                break;
            done += n;
        }
        buffer.resize(done);
    }
    if (file.error() != QFileDevice::NoError)
        raiseFileError(path, QStringLiteral("cannot be read: %1").arg(file.errorString()));
}

TSourceUnit ReadSourceUnit(const QString &path)
{
    const QByteArray bytes = ReadFileBytes(path);
    TSourceUnit unit;
    qsizetype bom = 0;
    unit.Encoding = DetectEncoding(bytes, bom);
    const QString text = DecodeText(QByteArrayView(bytes).sliced(bom), unit.Encoding, unit.DecodeErrors);
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n') {
            unit.LineBreak = QStringLiteral("\n");
            break;
        }
        if (text[i] == u'\r') {
            unit.LineBreak = i + 1 < text.size() && text[i + 1] == u'\n' ? QStringLiteral("\r\n") : QStringLiteral("\r");
            break;
        }
    }
    unit.Lines = SplitLines(text);
    return unit;
}

void WriteSourceUnit(const QString &path, const TSourceUnit &unit)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        raiseFileError(folder, QStringLiteral("the folder cannot be created"));
    QString text;
    qsizetype size = 0;
    for (const QString &line : unit.Lines)
        size += line.size() + unit.LineBreak.size();
    text.reserve(size);
    for (const QString &line : unit.Lines) {
        text += line;
        text += unit.LineBreak;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        raiseFileError(path, QStringLiteral("cannot be written: %1").arg(file.errorString()));
    const QByteArray bytes = EncodeText(text, unit.Encoding);
    if (file.write(bytes) != bytes.size() || !file.commit())
        raiseFileError(path, QStringLiteral("cannot be written: %1").arg(file.errorString()));
}
