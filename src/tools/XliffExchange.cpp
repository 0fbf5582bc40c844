// Translation exchange in XLIFF 1.2, written as UTF-8 text of a fixed shape
// and read by a strict reader: an XLIFF file is well-formed XML by
// definition, so a file that is not is refused (packs need the recovering
// reader of their own). Plain UTF-8 files are read here; every other file,
// and every file this reader does not take for certain, goes to
// QXmlStreamReader, which also gives the errors their wording and line.
//
// One <file> per module (original = the module's name), one <trans-unit> per
// entry. A unit's id is "Module|Ident", unique in the whole document: tools
// such as lconvert take ids as unique across files and drop repeats, and
// most packs have an "btnOK" in many modules. resname holds the ident.

#include "tools/TranslationExchange.h"

#include "platform/QuillonError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstring>
#include <optional>

#ifndef QUILLON_VERSION
#define QUILLON_VERSION "0"
#endif

namespace {

const QString kNamespace = QStringLiteral("urn:oasis:names:tc:xliff:document:1.2");

// The first character XML 1.0 cannot carry at all (as a character or a
// reference), or 0: controls other than tab, line feed and carriage return,
// and U+FFFE/U+FFFF (EF BF BE/BF in UTF-8).
char16_t forbiddenCharacter(QByteArrayView text)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char c = p[i];
        if (c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D)
            return c;
        if (c == 0xEF && i + 2 < n && p[i + 1] == 0xBF && (p[i + 2] == 0xBE || p[i + 2] == 0xBF))
            return p[i + 2] == 0xBE ? 0xFFFE : 0xFFFF;
    }
    return 0;
}

// The document is written as UTF-8 bytes straight from the packs' texts:
// QXmlStreamWriter would turn each text into a QString and back, and write
// through the device in small pieces, several times the cost of the export
// itself. The markup is the fixed shape below; only texts need escaping.
class TXliffOut
{
public:
    explicit TXliffOut(QSaveFile &file) : FFile(file) { FBuffer.reserve(Chunk + Chunk / 4); }

    void raw(QByteArrayView text) { FBuffer.append(text); }

    // A text as element content: carriage returns as references, so that
    // the reader's line-end handling gives them back.
    void text(QByteArrayView text) { escaped(text, false); }
    // A text as an attribute value (in double quotes): white space that
    // attribute normalization would flatten is written as references.
    void attribute(QByteArrayView text) { escaped(text, true); }

    bool flushIfFull() { return FBuffer.size() < Chunk || flush(); }
    bool flush()
    {
        const bool done = FFile.write(FBuffer) == FBuffer.size();
        FBuffer.clear();
        return done;
    }

private:
    static constexpr qsizetype Chunk = 1 << 20;

    void escaped(QByteArrayView text, bool inAttribute)
    {
        const char *p = text.data();
        const char *end = p + text.size();
        const char *plain = p;
        for (; p != end; ++p) {
            const char *reference = nullptr;
            switch (*p) {
            case '&': reference = "&amp;"; break;
            case '<': reference = "&lt;"; break;
            case '>': reference = "&gt;"; break;
            case '\r': reference = "&#13;"; break;
            case '"': reference = inAttribute ? "&quot;" : nullptr; break;
            case '\n': reference = inAttribute ? "&#10;" : nullptr; break;
            case '\t': reference = inAttribute ? "&#9;" : nullptr; break;
            default: break;
            }
            if (!reference)
                continue;
            FBuffer.append(plain, p - plain);
            FBuffer.append(reference);
            plain = p + 1;
        }
        FBuffer.append(plain, end - plain);
    }

    QSaveFile &FFile;
    QByteArray FBuffer;
};

} // namespace

void WriteXliff(const QString &path, const TExchangeHeader &header, const std::vector<TExchangeUnit> &units)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        raiseFileError(path, file.errorString());
    TXliffOut out(file);
    // Texts that are not UTF-8 go out as QString would read them.
    QByteArray repaired;
    const auto checked = [&](const TExchangeUnit &unit, const QByteArray &utf8) -> QByteArrayView {
        QByteArrayView text = utf8;
        if (!text.isValidUtf8()) {
            repaired = QString::fromUtf8(utf8).toUtf8();
            text = repaired;
        }
        if (const char16_t bad = forbiddenCharacter(text)) {
            file.cancelWriting();
            raiseFileError(path, QStringLiteral("%1|%2 holds the control character U+%3, which XML cannot carry; "
                                                "export to PO instead")
                                     .arg(QString::fromUtf8(unit.module), QString::fromUtf8(unit.ident))
                                     .arg(uint(bad), 4, 16, QLatin1Char('0')));
        }
        return text;
    };

    out.raw("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xliff xmlns=\"");
    out.raw(kNamespace.toUtf8());
    out.raw("\" version=\"1.2\">\n");
    QByteArray fileAttributes = "\" source-language=\"";
    fileAttributes += (header.sourceLanguage.isEmpty() ? QStringLiteral("und") : header.sourceLanguage).toUtf8();
    if (!header.targetLanguage.isEmpty())
        fileAttributes += "\" target-language=\"" + header.targetLanguage.toUtf8();
    fileAttributes += "\" datatype=\"plaintext\">\n";

    const TExchangeUnit *previous = nullptr;
    for (const TExchangeUnit &unit : units) {
        if (!previous || previous->module != unit.module) {
            if (previous)
                out.raw("  </body>\n </file>\n");
            out.raw(" <file original=\"");
            out.attribute(checked(unit, unit.module));
            out.raw(fileAttributes);
            if (!previous)
                out.raw("  <header>\n   <tool tool-id=\"quillon\" tool-name=\"Quillon\" tool-version=\"" QUILLON_VERSION
                        "\"/>\n  </header>\n");
            out.raw("  <body>\n");
            previous = &unit;
        }
        out.raw("   <trans-unit id=\"");
        out.attribute(checked(unit, unit.module));
        out.raw("|");
        out.attribute(checked(unit, unit.ident));
        out.raw("\" resname=\"");
        out.attribute(checked(unit, unit.ident));
        out.raw("\" xml:space=\"preserve\"");
        if (unit.taskOnly)
            out.raw(" translate=\"no\"");
        else if (!unit.target.isEmpty())
            out.raw(" approved=\"yes\"");
        out.raw(">\n    <source>");
        out.text(checked(unit, unit.source));
        out.raw("</source>\n");
        if (!unit.target.isEmpty()) {
            out.raw("    <target>");
            out.text(checked(unit, unit.target));
            out.raw("</target>\n");
        }
        if (unit.taskOnly)
            out.raw("    <note from=\"quillon\">Only in the task pack: the reference has no such entry.</note>\n");
        out.raw("   </trans-unit>\n");
        if (!out.flushIfFull())
            raiseFileError(path, file.errorString());
    }
    if (!previous) {
        // No unit at all: still a valid document, with one empty file.
        out.raw(" <file original=\"empty");
        QByteArray attributes = "\" source-language=\"";
        attributes += (header.sourceLanguage.isEmpty() ? QStringLiteral("und") : header.sourceLanguage).toUtf8();
        attributes += "\" datatype=\"plaintext\">\n  <body>\n";
        out.raw(attributes);
    }
    out.raw("  </body>\n </file>\n</xliff>\n");
    if (!out.flush() || !file.commit())
        raiseFileError(path, file.errorString());
}

std::vector<TExchangeUnit> ReadXliffWithQt(const QString &path)
{
    QFile file(path);
    const QFileInfo info(path);
    if (!info.exists())
        raiseFileError(path, QStringLiteral("file not found"));
    if (!info.isFile())
        raiseFileError(path, QStringLiteral("not a file"));
    if (!file.open(QIODevice::ReadOnly))
        raiseFileError(path, file.errorString());
    QXmlStreamReader xml(&file);
    const auto fail = [&](const QString &reason) {
        throw EQuillonError(path, xml.lineNumber(), reason, EQuillonError::TLineForm::Colon);
    };

    std::vector<TExchangeUnit> units;
    QByteArray module;
    bool rootSeen = false;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringView name = xml.name();
        if (!rootSeen) {
            rootSeen = true;
            if (name != u"xliff")
                fail(QStringLiteral("not an XLIFF file (the root element is <%1>)").arg(name));
            continue;
        }
        if (name == u"file") {
            module = xml.attributes().value(QStringLiteral("original")).toUtf8();
            continue;
        }
        if (name != u"trans-unit")
            continue;

        TExchangeUnit unit;
        unit.line = xml.lineNumber();
        const QXmlStreamAttributes attributes = xml.attributes();
        unit.module = module;
        const QStringView resname = attributes.value(QStringLiteral("resname"));
        const QStringView id = attributes.value(QStringLiteral("id"));
        if (!resname.isEmpty()) {
            unit.ident = resname.toUtf8();
        } else {
            const qsizetype bar = id.lastIndexOf(u'|');
            unit.ident = (bar >= 0 ? id.sliced(bar + 1) : id).toUtf8();
        }
        unit.named = !unit.module.isEmpty() && !unit.ident.isEmpty();
        unit.taskOnly = attributes.value(QStringLiteral("translate")) == u"no";
        // Only the unit's own source and target: alternatives and other
        // children carry texts of their own.
        int depth = 0;
        while (!xml.atEnd()) {
            const QXmlStreamReader::TokenType token = xml.readNext();
            if (token == QXmlStreamReader::EndElement) {
                if (depth-- == 0)
                    break;
                continue;
            }
            if (token != QXmlStreamReader::StartElement)
                continue;
            if (depth == 0 && xml.name() == u"source") {
                unit.source = xml.readElementText(QXmlStreamReader::IncludeChildElements).toUtf8();
            } else if (depth == 0 && xml.name() == u"target") {
                unit.fuzzy = xml.attributes().value(QStringLiteral("state")).startsWith(u"needs-");
                unit.target = xml.readElementText(QXmlStreamReader::IncludeChildElements).toUtf8();
            } else {
                ++depth;
            }
        }
        if (!xml.hasError())
            units.push_back(std::move(unit));
    }
    if (xml.hasError())
        fail(xml.errorString());
    if (!rootSeen)
        fail(QStringLiteral("not an XLIFF file (no root element)"));
    return units;
}

// The UTF-8 path. QXmlStreamReader turns every character into UTF-16 and
// builds each text piece by piece; over a large pack that is many times the
// cost of loading the packs. This reader takes the XML an XLIFF file needs:
// UTF-8, elements and attributes without namespace prefixes (xml: and
// xmlns: aside), the five named references and character references,
// comments, CDATA sections and processing instructions; no document type.
// It checks every well-formedness rule of that part of XML and hands a file
// that breaks one, or steps outside it, to the Qt reader.
namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}

bool isNameStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool isNamePart(char c)
{
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// Characters XML 1.0 allows, as a file's bytes: no controls but tab, line
// feed and carriage return, no U+FFFE or U+FFFF, valid UTF-8.
bool plainCharacters(QByteArrayView text)
{
    if (!text.isValidUtf8())
        return false;
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char c = p[i];
        if (c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D)
            return false;
        if (c == 0xEF && i + 2 < n && p[i + 1] == 0xBF && (p[i + 2] == 0xBE || p[i + 2] == 0xBF))
            return false;
    }
    return true;
}

void appendUtf8(QByteArray &out, char32_t c)
{
    if (c < 0x80) {
        out.append(char(c));
    } else if (c < 0x800) {
        out.append(char(0xC0 | (c >> 6))).append(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.append(char(0xE0 | (c >> 12))).append(char(0x80 | ((c >> 6) & 0x3F))).append(char(0x80 | (c & 0x3F)));
    } else {
        out.append(char(0xF0 | (c >> 18))).append(char(0x80 | ((c >> 12) & 0x3F)));
        out.append(char(0x80 | ((c >> 6) & 0x3F))).append(char(0x80 | (c & 0x3F)));
    }
}

// The reference at `p` (on its "&") onto `out` (when given); `p` moves past
// it. False for anything but the five named ones and a character reference
// to a character XML allows.
bool reference(const char *&p, const char *end, QByteArray *out)
{
    const char *semi = static_cast<const char *>(std::memchr(p, ';', size_t(std::min<qsizetype>(end - p, 12))));
    if (!semi)
        return false;
    const QByteArrayView name(p + 1, semi - p - 1);
    p = semi + 1;
    char32_t c = 0;
    if (name == "lt") {
        c = '<';
    } else if (name == "gt") {
        c = '>';
    } else if (name == "amp") {
        c = '&';
    } else if (name == "apos") {
        c = '\'';
    } else if (name == "quot") {
        c = '"';
    } else if (name.size() >= 2 && name[0] == '#') {
        const bool hex = name[1] == 'x';
        const QByteArrayView digits = name.sliced(hex ? 2 : 1);
        if (digits.isEmpty() || digits.size() > 7)
            return false;
        for (const char d : digits) {
            int v;
            if (d >= '0' && d <= '9')
                v = d - '0';
            else if (hex && d >= 'a' && d <= 'f')
                v = d - 'a' + 10;
            else if (hex && d >= 'A' && d <= 'F')
                v = d - 'A' + 10;
            else
                return false;
            c = c * (hex ? 16 : 10) + char32_t(v);
        }
        const bool allowed = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF)
                             || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
        if (!allowed)
            return false;
    } else {
        return false;
    }
    if (out)
        appendUtf8(*out, c);
    return true;
}

// Character data between markup onto `out` (when given), line ends made
// line feeds as XML reads them.
bool characterData(const char *p, const char *end, QByteArray *out)
{
    const char *plain = p;
    while (p != end) {
        const char c = *p;
        if (c != '&' && c != '\r' && c != ']') {
            ++p;
            continue;
        }
        if (c == ']') {
            if (end - p >= 3 && p[1] == ']' && p[2] == '>')
                return false;   // "]]>" may not stand in text
            ++p;
            continue;
        }
        if (out)
            out->append(plain, p - plain);
        if (c == '\r') {
            if (out)
                out->append('\n');
            p += p + 1 != end && p[1] == '\n' ? 2 : 1;
        } else if (!reference(p, end, out)) {
            return false;
        }
        plain = p;
    }
    if (out)
        out->append(plain, p - plain);
    return true;
}

// The text of a CDATA section onto `out`, line ends made line feeds.
void lineEnds(const char *p, const char *end, QByteArray &out)
{
    for (const char *cr; (cr = static_cast<const char *>(std::memchr(p, '\r', size_t(end - p))));) {
        out.append(p, cr - p).append('\n');
        p = cr + 1 != end && cr[1] == '\n' ? cr + 2 : cr + 1;
    }
    out.append(p, end - p);
}

// An attribute's value as XML reads it: references replaced, and every tab,
// line feed and carriage return (a CR LF pair as one) a space.
bool attributeValue(const char *p, const char *end, QByteArray &out)
{
    out.clear();
    while (p != end) {
        const char c = *p;
        if (c == '<') {
            return false;
        } else if (c == '&') {
            if (!reference(p, end, &out))
                return false;
        } else if (c == '\r' || c == '\n' || c == '\t') {
            out.append(' ');
            p += c == '\r' && p + 1 != end && p[1] == '\n' ? 2 : 1;
        } else {
            out.append(c);
            ++p;
        }
    }
    return true;
}

struct TAttribute
{
    QByteArrayView name;
    QByteArray value;
};

class TPlainXliffReader
{
public:
    explicit TPlainXliffReader(const QByteArray &content)
        : FBegin(content.constData()), FEnd(FBegin + content.size()), FLineAt(FBegin)
    {
    }

    std::optional<std::vector<TExchangeUnit>> read();

private:
    bool prolog(const char *&p);
    bool markup(const char *&p);   // comment, CDATA or instruction
    bool startTag(const char *&p);
    bool endTag(const char *&p);
    bool name(const char *&p, QByteArrayView &out) const;
    const QByteArray *attribute(QByteArrayView name) const;
    qsizetype lineAt(const char *at);

    const char *FBegin;
    const char *FEnd;
    std::vector<QByteArrayView> FOpen;
    std::vector<TAttribute> FAttributes;   // of the last start tag
    qsizetype FAttributeCount = 0;
    bool FRootClosed = false;
    // Where the units stand.
    std::vector<TExchangeUnit> FUnits;
    QByteArray FModule;
    TExchangeUnit FUnit;
    size_t FUnitLevel = 0;         // open elements with the unit's own; 0: no unit open
    QByteArray *FText = nullptr;   // the source or target being read
    size_t FTextLevel = 0;         // open elements with its own
    // Line counting, from the last place asked.
    const char *FLineAt;
    qsizetype FLine = 1;
};

qsizetype TPlainXliffReader::lineAt(const char *at)
{
    for (const char *p = FLineAt; p < at; ++p)
        if (*p == '\n' || (*p == '\r' && (p + 1 == FEnd || p[1] != '\n')))
            ++FLine;
    FLineAt = at;
    return FLine;
}

bool TPlainXliffReader::name(const char *&p, QByteArrayView &out) const
{
    const char *b = p;
    if (p == FEnd || !isNameStart(*p))
        return false;
    while (p != FEnd && (isNamePart(*p) || *p == ':'))
        ++p;
    out = QByteArrayView(b, p - b);
    return true;
}

const QByteArray *TPlainXliffReader::attribute(QByteArrayView name) const
{
    for (qsizetype i = 0; i < FAttributeCount; ++i)
        if (FAttributes[size_t(i)].name == name)
            return &FAttributes[size_t(i)].value;
    return nullptr;
}

// The declaration, if any, must say version 1.0 and name UTF-8 if it names
// an encoding; any other form goes to the Qt reader.
bool TPlainXliffReader::prolog(const char *&p)
{
    if (FEnd - p >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0)
        p += 3;
    if (FEnd - p < 6 || std::memcmp(p, "<?xml", 5) != 0 || !isSpace(p[5]))
        return true;
    const char *close = static_cast<const char *>(std::memchr(p, '>', size_t(FEnd - p)));
    if (!close || close[-1] != '?')
        return false;
    const char *q = p + 5;
    const char *end = close - 1;
    bool first = true;
    for (const char *key : {"version", "encoding", "standalone"}) {
        const char *mark = q;
        while (q != end && isSpace(*q))
            ++q;
        const qsizetype length = qsizetype(std::strlen(key));
        if (q == mark || end - q < length || std::memcmp(q, key, size_t(length)) != 0) {
            if (first)
                return false;   // a version first
            q = mark;
            continue;
        }
        first = false;
        q += length;
        while (q != end && isSpace(*q))
            ++q;
        if (q == end || *q != '=')
            return false;
        ++q;
        while (q != end && isSpace(*q))
            ++q;
        if (q == end || (*q != '"' && *q != '\''))
            return false;
        const char *valueEnd = static_cast<const char *>(std::memchr(q + 1, *q, size_t(end - q - 1)));
        if (!valueEnd)
            return false;
        const QByteArray value = QByteArray(q + 1, valueEnd - q - 1).toLower();
        q = valueEnd + 1;
        if ((key[0] == 'v' && value != "1.0") || (key[0] == 'e' && value != "utf-8")
            || (key[0] == 's' && value != "yes" && value != "no"))
            return false;
    }
    while (q != end && isSpace(*q))
        ++q;
    if (q != end)
        return false;
    p = close + 1;
    return true;
}

bool TPlainXliffReader::markup(const char *&p)
{
    const QByteArrayView rest(p, FEnd - p);
    if (rest.startsWith("<!--")) {
        // "--" may only end a comment.
        const qsizetype dashes = rest.indexOf("--", 4);
        if (dashes < 0 || dashes + 2 >= rest.size() || rest[dashes + 2] != '>')
            return false;
        p += dashes + 3;
        return true;
    }
    if (rest.startsWith("<![CDATA[")) {
        const qsizetype close = rest.indexOf("]]>", 9);
        if (close < 0 || FOpen.empty())
            return false;
        if (FText)
            lineEnds(p + 9, p + close, *FText);
        p += close + 3;
        return true;
    }
    if (rest.startsWith("<?")) {
        // An instruction; its target may not be "xml" in any letter case.
        const char *q = p + 2;
        QByteArrayView target;
        if (!name(q, target) || target.contains(':') || target.compare("xml", Qt::CaseInsensitive) == 0)
            return false;
        const qsizetype close = rest.indexOf("?>", q - p);
        if (close < 0 || (q != p + close && !isSpace(*q)))
            return false;
        p += close + 2;
        return true;
    }
    return false;   // a document type, or not markup at all
}

bool TPlainXliffReader::startTag(const char *&p)
{
    const char *q = p + 1;
    QByteArrayView element;
    if (!name(q, element) || element.contains(':') || FRootClosed)
        return false;
    if (FOpen.empty() && element != "xliff")
        return false;   // the Qt reader says what the file is not
    FAttributeCount = 0;
    bool empty = false;
    for (;;) {
        const char *before = q;
        while (q != FEnd && isSpace(*q))
            ++q;
        if (q == FEnd)
            return false;
        if (*q == '>') {
            ++q;
            break;
        }
        if (*q == '/') {
            if (q + 1 == FEnd || q[1] != '>')
                return false;
            q += 2;
            empty = true;
            break;
        }
        QByteArrayView attributeName;
        if (q == before || !name(q, attributeName))
            return false;
        // Prefixes need the namespace rules; xml: and plain namespace
        // declarations do not.
        if (const qsizetype colon = attributeName.indexOf(':'); colon >= 0) {
            const QByteArrayView prefix = attributeName.first(colon);
            if ((prefix != "xml" && prefix != "xmlns") || attributeName.indexOf(':', colon + 1) >= 0
                || colon + 1 == attributeName.size())
                return false;
        }
        while (q != FEnd && isSpace(*q))
            ++q;
        if (q == FEnd || *q != '=')
            return false;
        ++q;
        while (q != FEnd && isSpace(*q))
            ++q;
        if (q == FEnd || (*q != '"' && *q != '\''))
            return false;
        const char *valueEnd = static_cast<const char *>(std::memchr(q + 1, *q, size_t(FEnd - q - 1)));
        if (!valueEnd)
            return false;
        for (qsizetype i = 0; i < FAttributeCount; ++i)
            if (FAttributes[size_t(i)].name == attributeName)
                return false;
        if (size_t(FAttributeCount) == FAttributes.size())
            FAttributes.emplace_back();
        TAttribute &a = FAttributes[size_t(FAttributeCount++)];
        a.name = attributeName;
        if (!attributeValue(q + 1, valueEnd, a.value))
            return false;
        if (attributeName.startsWith("xmlns:")
            && (a.value.isEmpty() || attributeName == "xmlns:xml" || attributeName == "xmlns:xmlns"))
            return false;
        q = valueEnd + 1;
    }

    // What the element means to the units: the same rules as the Qt reader's.
    if (FUnitLevel == 0 && element == "file") {
        const QByteArray *original = attribute("original");
        FModule = original ? *original : QByteArray();
    } else if (FUnitLevel == 0 && element == "trans-unit") {
        FUnit = TExchangeUnit();
        FUnit.line = lineAt(q);
        FUnit.module = FModule;
        const QByteArray *resname = attribute("resname");
        const QByteArray *id = attribute("id");
        if (resname && !resname->isEmpty()) {
            FUnit.ident = *resname;
        } else if (id) {
            const qsizetype bar = id->lastIndexOf('|');
            FUnit.ident = bar >= 0 ? id->sliced(bar + 1) : *id;
        }
        FUnit.named = !FUnit.module.isEmpty() && !FUnit.ident.isEmpty();
        const QByteArray *translate = attribute("translate");
        FUnit.taskOnly = translate && *translate == "no";
        FUnitLevel = FOpen.size() + 1;
        if (empty) {
            FUnits.push_back(std::move(FUnit));
            FUnitLevel = 0;
        }
    } else if (FUnitLevel != 0 && FOpen.size() == FUnitLevel && (element == "source" || element == "target")) {
        QByteArray &text = element == "source" ? FUnit.source : FUnit.target;
        text.clear();
        if (element == "target") {
            const QByteArray *state = attribute("state");
            FUnit.fuzzy = state && state->startsWith("needs-");
        }
        if (!empty) {
            FText = &text;
            FTextLevel = FOpen.size() + 1;
        }
    }
    if (!empty)
        FOpen.push_back(element);
    else if (FOpen.empty())
        FRootClosed = true;
    p = q;
    return true;
}

bool TPlainXliffReader::endTag(const char *&p)
{
    const char *q = p + 2;
    QByteArrayView element;
    if (!name(q, element))
        return false;
    while (q != FEnd && isSpace(*q))
        ++q;
    if (q == FEnd || *q != '>' || FOpen.empty() || FOpen.back() != element)
        return false;
    p = q + 1;
    if (FText && FOpen.size() == FTextLevel)
        FText = nullptr;
    if (FOpen.size() == FUnitLevel) {
        FUnits.push_back(std::move(FUnit));
        FUnitLevel = 0;
    }
    FOpen.pop_back();
    if (FOpen.empty())
        FRootClosed = true;
    return true;
}

std::optional<std::vector<TExchangeUnit>> TPlainXliffReader::read()
{
    const char *p = FBegin;
    if (!prolog(p))
        return std::nullopt;
    FUnits.reserve(size_t((FEnd - p) / 256));
    bool rootSeen = false;
    while (p != FEnd) {
        if (*p != '<') {
            const char *lt = static_cast<const char *>(std::memchr(p, '<', size_t(FEnd - p)));
            const char *e = lt ? lt : FEnd;
            if (FOpen.empty()) {
                // Outside the root only blanks.
                for (; p != e; ++p)
                    if (!isSpace(*p))
                        return std::nullopt;
                continue;
            }
            if (!characterData(p, e, FText))
                return std::nullopt;
            p = e;
            continue;
        }
        if (p + 1 == FEnd)
            return std::nullopt;
        bool done;
        if (p[1] == '/') {
            done = endTag(p);
        } else if (p[1] == '!' || p[1] == '?') {
            done = markup(p);
        } else {
            done = startTag(p);
            rootSeen = true;
        }
        if (!done)
            return std::nullopt;
    }
    if (!rootSeen || !FOpen.empty())
        return std::nullopt;
    return std::move(FUnits);
}

} // namespace

std::vector<TExchangeUnit> ReadXliff(const QString &path)
{
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray content = file.readAll();
        if (file.error() == QFileDevice::NoError && plainCharacters(content))
            if (std::optional<std::vector<TExchangeUnit>> units = TPlainXliffReader(content).read())
                return std::move(*units);
    }
    return ReadXliffWithQt(path);
}
