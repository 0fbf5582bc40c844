#pragma once

#include "packs/NameIndex.h"
#include "packs/NameRules.h"
#include "packs/StructureCheck.h"
#include "packs/xml/XmlDocument.h"

#include <QString>
#include <QStringList>
#include <QHash>
#include <QVector>

#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

// An entry of a module as the pack keeps it: the element and the key of its
// name (TNamePrefix), so that walks and merges over a module's entries
// compare most names without reaching into the document. Names and texts are
// read through the document: an element's name may move when the document's
// string store grows, and texts change.
// The key is kept in two halves, so that a record takes twelve bytes.
struct TEntryRecord
{
    TEntryRecord(TNamePrefix key, xml::NodeId entry)
        : keyHigh(quint32(key.bits >> 32)), keyLow(quint32(key.bits)), node(entry)
    {
    }
    TNamePrefix key() const { return {(quint64(keyHigh) << 32) | keyLow}; }

    quint32 keyHigh;
    quint32 keyLow;
    xml::NodeId node;
};
static_assert(sizeof(TEntryRecord) == 12, "a pack of a million entries holds a million records");
using TEntryRecords = std::vector<TEntryRecord>;

// One language pack in memory: the XML document, the parallel module lists, the
// description fields, the state flags and the structure checker of the file it
// was read from. Every write of a pack goes through this class: the document
// and the lists are handed out read-only, so the entry records stay true.
// Entries are the child elements of a module; the description and the
// modules are child elements of the root.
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
    // Removes a module with its entries from the document and the lists.
    void RemoveModule(xml::NodeId module);
    void Correct(const QString &LocaleID, const QString &Description, const QString &Title, const QString &Ver);
    int GetChildCount() const;

    // Writes of single entries for the tools and jobs that know the module
    // (a position in Modules()) and the entry already. None of them looks at
    // Valid(): the caller has.
    // A new entry at the end of the module, with its text (empty too).
    xml::NodeId AppendEntry(qsizetype module, QByteArrayView ident, QByteArrayView text);
    // Replaces an entry's text; the entry stays where it is.
    void SetEntryText(xml::NodeId entry, QByteArrayView text);
    // Removes an entry (a child element of a module) with what it holds.
    void RemoveEntry(xml::NodeId entry);
    // Room for about this many more nodes and bytes of names and texts,
    // before many appends.
    void ReserveForAppends(std::size_t nodes, qsizetype bytes) { FRes.reserveForAppends(nodes, bytes); }

    bool Loaded() const { return FLoaded; }
    bool Valid() const { return FValid; }
    bool DesValid() const { return FDesValid; }
    const xml::Document &Resource() const { return FRes; }
    const QStringList &ModuleNames() const { return FModuleNames; }
    const QVector<xml::NodeId> &Modules() const { return FModules; }
    // The entries of Modules()[module] in document order: every child
    // element (one with child elements of its own too, which the views pass
    // over). Sorted by name as read from a file; appends go at the end.
    const TEntryRecords &Entries(qsizetype module) const { return FEntries[size_t(module)]; }
    // The same for a module's node; nothing for a node that is no module.
    const TEntryRecords &EntriesOf(xml::NodeId module) const;
    // The position in Modules() of a module's node, -1 for a node that is no module.
    qsizetype ModulePosition(xml::NodeId module) const;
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
    void ForgetModuleIndex();
    void EnsureModuleIndex() const;
    void ForgetEntry(xml::NodeId module, xml::NodeId entry);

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
    // Per module of FModules, its entries.
    std::vector<TEntryRecords> FEntries;
    // Entries of modules read from the file, by module node in document
    // order, until the module list is made.
    std::vector<std::pair<xml::NodeId, TEntryRecords>> FReadEntries;
    // Folded module name (FoldedName) -> first position in FModuleNames, and
    // module node -> position; made on first lookup, then kept current by
    // AddModule and remade after RemoveModule.
    mutable QHash<QByteArray, int> FModuleIndex;
    mutable QHash<xml::NodeId, int> FModuleAt;
    mutable std::atomic_bool FModuleIndexed = false;
    mutable std::mutex FModuleIndexLock;
};
