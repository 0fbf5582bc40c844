#pragma once

// The text of a language pack for tests: a locale, a description, modules of
// entries (or module text written by hand where the layout itself is under
// test), in the compact layout or the tab-indented one the editor saves, in
// UTF-8 or any encoding Qt can write.
//
//     const QByteArray bytes = TPackBuilder("1033")
//                                  .module("frmMain", {{"btnOK", "OK"}})
//                                  .bytes();
//
// The layout applies to what is added after it: choose it first.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringEncoder>

#include <initializer_list>

class TPackBuilder
{
public:
    using TEntry = QPair<QByteArray, QByteArray>;   // identifier, text (UTF-8, escaped as needed)
    enum class TLayout {
        Compact,   // the description on one line, each module on lines of its own text
        Indented   // one tag per line, one tab per level, as a saved pack
    };

    explicit TPackBuilder(const QByteArray &localeId = "2052") : FRootTag("<LocaleResources LocaleID=\"" + localeId + "\">") {}

    // The description's fields in the order given.
    TPackBuilder &description(const QByteArray &title, const QByteArray &description, const QByteArray &version)
    {
        FDescription = {{"Title", title}, {"Description", description}, {"Version", version}};
        return *this;
    }
    TPackBuilder &descriptionFields(std::initializer_list<TEntry> fields)
    {
        FDescription = fields;
        return *this;
    }
    TPackBuilder &layout(TLayout layout)
    {
        FLayout = layout;
        return *this;
    }
    // The root element's start tag as written, for packs whose root is under test.
    TPackBuilder &rootTag(const QByteArray &tag)
    {
        FRootTag = tag;
        return *this;
    }
    // A module of entries; the texts are written as they are given.
    TPackBuilder &module(const QByteArray &name, const QList<TEntry> &entries = {})
    {
        QByteArray text;
        if (FLayout == TLayout::Indented) {
            text = "\t<Module Name=\"" + name + "\">\n";
            for (const TEntry &e : entries)
                text += "\t\t<" + e.first + '>' + e.second + "</" + e.first + ">\n";
            text += "\t</Module>\n";
        } else {
            text = "<Module Name=\"" + name + "\">";
            for (const TEntry &e : entries)
                text += '<' + e.first + '>' + e.second + "</" + e.first + '>';
            text += "</Module>\n";
        }
        FModules += text;
        return *this;
    }
    // Module text written by hand, put in as it is.
    TPackBuilder &modulesText(const QByteArray &text)
    {
        FModules += text;
        return *this;
    }
    // The encoding the declaration names and the bytes are written in.
    TPackBuilder &encoding(const QByteArray &name)
    {
        FEncoding = name;
        return *this;
    }

    QByteArray bytes() const
    {
        QByteArray text = "<?xml version=\"1.0\" encoding=\"" + FEncoding + "\"?>\n" + FRootTag + '\n';
        if (FLayout == TLayout::Indented) {
            text += "\t<LocaleDescription>\n";
            for (const TEntry &f : FDescription)
                text += "\t\t<" + f.first + '>' + f.second + "</" + f.first + ">\n";
            text += "\t</LocaleDescription>\n";
        } else {
            text += "<LocaleDescription>";
            for (const TEntry &f : FDescription)
                text += '<' + f.first + '>' + f.second + "</" + f.first + '>';
            text += "</LocaleDescription>\n";
        }
        text += FModules + "</LocaleResources>\n";
        if (FEncoding.compare("utf-8", Qt::CaseInsensitive) == 0)
            return text;
        QStringEncoder encoder(FEncoding.constData());
        if (!encoder.isValid())
            qFatal("TPackBuilder: Qt cannot write the encoding %s", FEncoding.constData());
        return encoder.encode(QString::fromUtf8(text));
    }

private:
    QByteArray FRootTag;
    QList<TEntry> FDescription{{"Title", "T"}, {"Description", "D"}, {"Version", "1"}};
    QByteArray FModules;
    QByteArray FEncoding = "utf-8";
    TLayout FLayout = TLayout::Compact;
};
