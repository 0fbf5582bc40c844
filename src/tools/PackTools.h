#pragma once

#include "packs/LocaleResource.h"
#include "packs/NameRules.h"
#include "platform/FileNames.h"
#include "platform/MemoryAdvice.h"

#include <QByteArray>
#include <QHash>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

// Writes entries into the modules of a pack being built: each text goes to the
// first entry of its module with that name (letter case aside), or to a new
// entry at the module's end. Empty texts are written too, which WriteStr would
// take as a deletion. The writes go through the pack (AppendEntry,
// SetEntryText), which keeps its entry records.
//
// The look-up is a hash of its own, not the pack's sorted index: a combined
// module grows by appends out of name order (a merge of fifty 10k-entry packs
// looks up and appends half a million entries), and a sorted index would be
// sealed again, or searched past its cursor, at nearly every one.
//
class TEntryWriter
{
public:
    // A module of the target and its entries by name: an open-addressing
    // table of (hash, entry), the first entry of a name winning. Slots are
    // eight bytes (the hash's low half) so that more of them stay in cache.
    struct TSlot
    {
        quint32 hash = 0;
        xml::NodeId entry = xml::NoNode;
    };
    struct TModule
    {
        qsizetype position = -1;   // in the target's Modules()
        std::vector<TSlot> slots;
        size_t used = 0;
    };

    explicit TEntryWriter(TbxLocaleResource &target) : FTarget(target) {}

    // The module of that name (created at the end when absent), or null when
    // the target pack refuses modules (it is not valid). `created` tells
    // whether it was made by this call.
    TModule *Module(const QString &name, bool *created = nullptr);
    void Write(TModule &module, QByteArrayView ident, QByteArrayView text) { Write(module, ident, NameHash(ident), text); }
    // The same with the ident's NameHash already at hand.
    void Write(TModule &module, QByteArrayView ident, size_t hash, QByteArrayView text);
    // The same for an entry known to be new in its module: no look-up.
    void Append(TModule &module, QByteArrayView ident, size_t hash, QByteArrayView text);
    // Room in the module's table for this many entries in all, so that a
    // module filled by a long run of appends is not rehashed as it grows.
    void Reserve(TModule &module, size_t entries);
    // Starts fetching the slot where a look-up of `hash` begins: a large
    // module's table is seldom in cache when the next pack reaches it.
    static void Prefetch(const TModule &module, size_t hash)
    {
        if (!module.slots.empty())
            prefetchMemory(&module.slots[hash & (module.slots.size() - 1)]);
    }
    // Forgets what it knows of the target, which has been cleared or remade.
    void Reset();

private:
    // The entry of that name, or NoNode with `at` set to the free slot where
    // it would go.
    xml::NodeId Find(const TModule &module, quint32 hash, QByteArrayView ident, size_t *at = nullptr) const;
    void Insert(TModule &module, quint32 hash, xml::NodeId entry, size_t at);
    void Insert(TModule &module, quint32 hash, xml::NodeId entry);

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
    // cannot be read as XML, a folder that does not exist and a listed file
    // that is gone by the time it is read throw EQuillonError naming it.
    void LoadFromPath(const QString &Path);
    // Called after each file is merged with its place in the list (progress).
    std::function<void(qsizetype)> OnMerged;
    void SaveToFile(const QString &Path);

    // The folder's entries whose names match "*.*mui" (letter case aside),
    // folders included, as full paths sorted by name: without letter case
    // first, then exactly, so that which file wins a clash never depends on
    // the file system's order.
    static QStringList ListFiles(const QString &Path);

    const TbxLocaleResource &Resource() const { return FResource; }

    // A read pack as the merge takes it: per module, its entries in order
    // with their names, texts and name hashes. Made on the thread that read
    // the pack, while its document is still in that core's cache.
    struct TPrepared
    {
        struct TEntry
        {
            QByteArrayView ident;
            QByteArrayView text;
            size_t hash;
        };
        std::unique_ptr<TbxLocaleResource> pack;
        std::vector<TEntry> entries;
        std::vector<size_t> moduleEnd;       // per module of the pack: one past its last entry
        std::deque<QByteArray> joinedTexts;  // texts of several pieces, joined
    };
    static TPrepared Prepare(std::unique_ptr<TbxLocaleResource> pack);

private:
    void Merge(const TPrepared &prepared);

    TbxLocaleResource FResource;
    TEntryWriter FWriter{FResource};
};
