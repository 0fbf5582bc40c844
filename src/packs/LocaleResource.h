#pragma once

#include "packs/NameIndex.h"
#include "packs/StructureCheck.h"
#include "packs/xml/XmlDocument.h"

#include <QString>
#include <QStringList>
#include <QMultiHash>
#include <QVector>

#include <optional>

// One language pack in memory: the XML document, the parallel module lists, the
// description fields, the state flags and the structure checker of the file it
// was read from. Every read and write of a pack goes through this class.
// Names and texts are UTF-8 in the tree and QString at this boundary.
class TbxLocaleResource
{
public:
    TbxLocaleResource();
    TbxLocaleResource(const TbxLocaleResource &) = delete;
    TbxLocaleResource &operator=(const TbxLocaleResource &) = delete;

    void Clear();
    // Reads a pack and returns Valid. A missing file returns false; a file that
    // cannot be read as XML throws EQuillonError and leaves the pack cleared.
    bool LoadResource(const QString &Path);
    // The same for a file's bytes already in memory; Path names the file in
    // messages and in the structure checker.
    bool LoadBytes(const QByteArray &bytes, const QString &Path);
    void NewResource(const QString &LocaleID, const QString &Description, const QString &Title, const QString &Ver);
    // Writes the pack when it is loaded, through a temporary file renamed over
    // the target. A failure throws EQuillonError naming the path; the old file stays.
    void SaveResource(const QString &Path);

    QString ReadStr(const QString &ModuleName, const QString &Ident, const QString &ADefault) const;
    // Sets, creates or (for an empty Value) removes one entry; true when the
    // pack changed: an entry's text, an entry or a module added or removed.
    bool WriteStr(const QString &ModuleName, const QString &Ident, const QString &Value);
    xml::NodeId FindModule(const QString &ModuleName) const;
    xml::NodeId AddModule(const QString &ModuleName);
    void Correct(const QString &LocaleID, const QString &Description, const QString &Title, const QString &Ver);
    int GetChildCount() const;

    bool Loaded() const { return FLoaded; }
    bool Valid() const { return FValid; }
    bool DesValid() const { return FDesValid; }
    xml::Document &Resource() { return FRes; }
    const xml::Document &Resource() const { return FRes; }
    QStringList &ModuleNames() { return FModuleNames; }
    const QStringList &ModuleNames() const { return FModuleNames; }
    QVector<xml::NodeId> &Modules() { return FModules; }
    const QVector<xml::NodeId> &Modules() const { return FModules; }
    // The modules looked up by name (first of equal names), sealed.
    TNameIndex<xml::NodeId> ModuleIndex() const;
    const QString &LocaleID() const { return FLocaleID; }
    const QString &Title() const { return FTitle; }
    const QString &Description() const { return FDescription; }
    const QString &Ver() const { return FVer; }
    TCheckXmlError &XmlError() { return FXmlError; }
    const TCheckXmlError &XmlError() const { return FXmlError; }
    int ChildCount() const { return GetChildCount(); }

    // Entries of a module as the views and tools see them: child elements
    // without child elements of their own. Text and identifier as QString.
    // A U+FEFF at the start is a character of the text, kept like any other.
    static QString toQString(QByteArrayView utf8);

private:
    bool CheckDescription();
    void UpdateModules(bool entriesSorted);
    void SortModules();
    void SortEntries(xml::NodeId module);
    void SetLocaleID(const QString &LocaleID);
    void SetDescription(const QString &Title, const QString &Description, const QString &Ver);
    void RebuildModuleIndex() const;

    xml::Document FRes;
    QVector<xml::NodeId> FModules;
    QStringList FModuleNames;
    bool FLoaded = false;
    bool FValid = false;
    bool FDesValid = false;
    QString FLocaleID;
    QString FTitle;
    QString FDescription;
    QString FVer;
    TCheckXmlError FXmlError;
    // Folded module name (FoldedName) -> first position in FModuleNames;
    // built on first lookup. FIndexedNames shares the list the index was built
    // from: the list can be replaced from outside, and a list no longer shared
    // is re-indexed.
    mutable QHash<QByteArray, int> FModuleIndex;
    mutable QStringList FIndexedNames;
};
