// Translation exchange in XLIFF 1.2, written as UTF-8 text of a fixed shape
// and read with QXmlStreamReader. An XLIFF file is well-formed XML by definition, so
// Qt's strict reader fits here (packs need the recovering reader of their own).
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

std::vector<TExchangeUnit> ReadXliff(const QString &path)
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
