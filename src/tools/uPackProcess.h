#pragma once

#include "packs/bxMUI.h"

#include <QByteArray>
#include <QHash>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <deque>
#include <utility>
#include <vector>

// The key under which names that compare equal without letter case (as
// xml::compareNames compares them) meet in a hash: ASCII letters lowered,
// other characters simply case-folded, as UTF-8.
QByteArray FoldedName(QByteArrayView utf8);

// A hash under which names equal without letter case (as xml::compareNames
// compares them) meet; no allocation for the plain ASCII names of nearly
// every pack.
size_t NameHash(QByteArrayView utf8);

// `name` with its extension replaced by `ext` (".mui"), or `ext` appended when
// the file name has none.
QString ChangeFileExt(const QString &name, const QString &ext);

// Writes entries into the modules of a pack being built: each text goes to the
// first entry of its module with that name (letter case aside), or to a new
// entry at the module's end. Empty texts are written too, which WriteStr would
// take as a deletion.
//
// Modules are found and made here rather than through AddModule, whose
// look-up is rebuilt after every module it adds: a combine that makes tens of
// thousands of modules would spend its time there.
class TEntryWriter
{
public:
    // A module of the target and its entries by name: an open-addressing
    // table of (hash, entry), the first entry of a name winning.
    struct TModule
    {
        xml::NodeId node = xml::NoNode;
        std::vector<std::pair<size_t, xml::NodeId>> slots;
        size_t used = 0;
    };

    explicit TEntryWriter(TbxLocaleResource &target) : FTarget(target) {}

    // The module of that name (created at the end when absent), or null when
    // the target pack refuses modules (it is not valid). `created` tells
    // whether it was made by this call.
    TModule *Module(const QString &name, bool *created = nullptr);
    void Write(TModule &module, QByteArrayView ident, QByteArrayView text);
    // The same for an entry known to be new in its module: no look-up.
    void Append(TModule &module, QByteArrayView ident, QByteArrayView text);
    // Forgets what it knows of the target, which has been cleared or remade.
    void Reset();

private:
    xml::NodeId Find(const TModule &module, size_t hash, QByteArrayView ident) const;
    void Insert(TModule &module, size_t hash, xml::NodeId entry);

    TbxLocaleResource &FTarget;
    bool FIndexed = false;
    QHash<QString, int> FModuleSlot;       // case-folded name -> slot
    std::deque<TModule> FModules;          // slots; stable while more are added
};

// A reduced copy of a pack: its dialog, form, frame and main-UI modules,
// without hint texts.
class TSimplify
{
public:
    TSimplify();

    void LoadResource(const TbxLocaleResource *AResource);
    void Simplify();
    void SaveToFile(const QString &Path);

    const TbxLocaleResource &Resource() const { return FResource; }

private:
    TbxLocaleResource FResource;
    const TbxLocaleResource *FRefer = nullptr;
    QRegularExpression FModuleFilter;
    QRegularExpression FHintFilter;
};

// Merges every pack file of a folder into one new pack.
class TCombine
{
public:
    void SetDesc(const QString &LocaleId, const QString &Title, const QString &Desc, const QString &Ver);
    // Merges the folder's pack files in the order ListFiles gives. A file that
    // cannot be read as XML throws EQuillonError naming it.
    void LoadFromPath(const QString &Path);
    void SaveToFile(const QString &Path);

    // The folder's entries whose names match "*.*mui" (letter case aside),
    // folders included, as full paths sorted by name: without letter case
    // first, then exactly, so that which file wins a clash never depends on
    // the file system's order.
    static QStringList ListFiles(const QString &Path);

    const TbxLocaleResource &Resource() const { return FResource; }

private:
    void Merge(const TbxLocaleResource &pack);

    TbxLocaleResource FResource;
    TEntryWriter FWriter{FResource};
};
