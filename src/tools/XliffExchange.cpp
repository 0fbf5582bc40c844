// Translation exchange in XLIFF 1.2, written with QXmlStreamWriter and read
// with QXmlStreamReader. An XLIFF file is well-formed XML by definition, so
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
#include <QXmlStreamWriter>

#ifndef QUILLON_VERSION
#define QUILLON_VERSION "0"
#endif

namespace {

const QString kNamespace = QStringLiteral("urn:oasis:names:tc:xliff:document:1.2");

// The first character XML 1.0 cannot carry at all (as a character or a
// reference), or 0: controls other than tab, line feed and carriage return.
char16_t forbiddenCharacter(const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != 0x09 && u != 0x0A && u != 0x0D) || u == 0xFFFE || u == 0xFFFF)
            return u;
    }
    return 0;
}

} // namespace

void WriteXliff(const QString &path, const TExchangeHeader &header, const std::vector<TExchangeUnit> &units)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        raiseFileError(path, file.errorString());
    QXmlStreamWriter xml(&file);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(1);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("xliff"));
    xml.writeDefaultNamespace(kNamespace);
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("1.2"));

    const QString sourceLanguage = header.sourceLanguage.isEmpty() ? QStringLiteral("und") : header.sourceLanguage;
    const auto checked = [&](const TExchangeUnit &unit, const QByteArray &utf8) {
        QString text = QString::fromUtf8(utf8);
        if (const char16_t bad = forbiddenCharacter(text)) {
            file.cancelWriting();
            raiseFileError(path, QStringLiteral("%1|%2 holds the control character U+%3, which XML cannot carry; "
                                                "export to PO instead")
                                     .arg(QString::fromUtf8(unit.module), QString::fromUtf8(unit.ident))
                                     .arg(uint(bad), 4, 16, QLatin1Char('0')));
        }
        return text;
    };

    const TExchangeUnit *previous = nullptr;
    QString id;
    for (const TExchangeUnit &unit : units) {
        if (!previous || previous->module != unit.module) {
            if (previous) {
                xml.writeEndElement();   // body
                xml.writeEndElement();   // file
            }
            xml.writeStartElement(QStringLiteral("file"));
            xml.writeAttribute(QStringLiteral("original"), checked(unit, unit.module));
            xml.writeAttribute(QStringLiteral("source-language"), sourceLanguage);
            if (!header.targetLanguage.isEmpty())
                xml.writeAttribute(QStringLiteral("target-language"), header.targetLanguage);
            xml.writeAttribute(QStringLiteral("datatype"), QStringLiteral("plaintext"));
            if (!previous) {
                xml.writeStartElement(QStringLiteral("header"));
                xml.writeEmptyElement(QStringLiteral("tool"));
                xml.writeAttribute(QStringLiteral("tool-id"), QStringLiteral("quillon"));
                xml.writeAttribute(QStringLiteral("tool-name"), QStringLiteral("Quillon"));
                xml.writeAttribute(QStringLiteral("tool-version"), QStringLiteral(QUILLON_VERSION));
                xml.writeEndElement();
            }
            xml.writeStartElement(QStringLiteral("body"));
            previous = &unit;
        }
        const QString ident = checked(unit, unit.ident);
        id = checked(unit, unit.module);
        id += u'|';
        id += ident;
        xml.writeStartElement(QStringLiteral("trans-unit"));
        xml.writeAttribute(QStringLiteral("id"), id);
        xml.writeAttribute(QStringLiteral("resname"), ident);
        xml.writeAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
        if (unit.taskOnly)
            xml.writeAttribute(QStringLiteral("translate"), QStringLiteral("no"));
        else if (!unit.target.isEmpty())
            xml.writeAttribute(QStringLiteral("approved"), QStringLiteral("yes"));
        xml.writeTextElement(QStringLiteral("source"), checked(unit, unit.source));
        if (!unit.target.isEmpty())
            xml.writeTextElement(QStringLiteral("target"), checked(unit, unit.target));
        if (unit.taskOnly) {
            xml.writeStartElement(QStringLiteral("note"));
            xml.writeAttribute(QStringLiteral("from"), QStringLiteral("quillon"));
            xml.writeCharacters(QStringLiteral("Only in the task pack: the reference has no such entry."));
            xml.writeEndElement();
        }
        xml.writeEndElement();   // trans-unit
    }
    if (!previous) {
        // No unit at all: still a valid document, with one empty file.
        xml.writeStartElement(QStringLiteral("file"));
        xml.writeAttribute(QStringLiteral("original"), QStringLiteral("empty"));
        xml.writeAttribute(QStringLiteral("source-language"), sourceLanguage);
        xml.writeAttribute(QStringLiteral("datatype"), QStringLiteral("plaintext"));
        xml.writeStartElement(QStringLiteral("body"));
    }
    xml.writeEndElement();   // body
    xml.writeEndElement();   // file
    xml.writeEndDocument();
    if (xml.hasError() || !file.commit())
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
