#include "tools/PackTools.h"

#include "platform/QuillonError.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <memory>

using xml::NodeId;
using xml::NoNode;

// ---------------------------------------------------------------------------
// TEntryWriter

TEntryWriter::TModule *TEntryWriter::Module(const QString &name, bool *created)
{
    if (created)
        *created = false;
    if (!FTarget.Valid())
        return nullptr;
    if (!FIndexed) {
        // Whatever the pack holds already is found too: the first of equal names.
        FIndexed = true;
        const xml::Document &doc = FTarget.Resource();
        const QStringList &names = FTarget.ModuleNames();
        for (qsizetype i = 0; i < names.size(); ++i) {
            const QString key = names.at(i).toCaseFolded();
            if (FModuleSlot.contains(key))
                continue;
            FModuleSlot.insert(key, int(FModules.size()));
            TModule &module = FModules.emplace_back();
            module.position = i;
            for (const TEntryRecord &record : FTarget.Entries(i)) {
                const QByteArrayView ident = doc.name(record.node);
                const quint32 hash = quint32(NameHash(ident));
                size_t at = size_t(-1);
                if (Find(module, hash, ident, &at) == NoNode)
                    Insert(module, hash, record.node, at);
            }
        }
    }
    const QString key = name.toCaseFolded();
    const auto found = FModuleSlot.constFind(key);
    if (found != FModuleSlot.cend())
        return &FModules[size_t(found.value())];
    // A name the pack does not hold yet (the index above holds them all).
    const NodeId node = FTarget.AddModule(name);
    if (node == NoNode)
        return nullptr;
    FModuleSlot.insert(key, int(FModules.size()));
    TModule &module = FModules.emplace_back();
    module.position = FTarget.Modules().size() - 1;   // AddModule puts a new module last
    if (created)
        *created = true;
    return &module;
}

NodeId TEntryWriter::Find(const TModule &module, quint32 hash, QByteArrayView ident, size_t *at) const
{
    if (module.slots.empty()) {
        if (at)
            *at = size_t(-1);
        return NoNode;
    }
    const xml::Document &doc = FTarget.Resource();
    const size_t mask = module.slots.size() - 1;
    size_t i = hash & mask;
    for (; module.slots[i].entry != NoNode; i = (i + 1) & mask) {
        const TSlot &slot = module.slots[i];
        if (slot.hash == hash && xml::namesEqual(doc.name(slot.entry), ident))
            return slot.entry;
    }
    if (at)
        *at = i;
    return NoNode;
}

void TEntryWriter::Insert(TModule &module, quint32 hash, NodeId entry)
{
    Insert(module, hash, entry, size_t(-1));
}

// `at` is the free slot a look-up just found, or -1 to find one here.
void TEntryWriter::Insert(TModule &module, quint32 hash, NodeId entry, size_t at)
{
    if ((module.used + 1) * 2 > module.slots.size()) {
        std::vector<TSlot> old;
        old.swap(module.slots);
        // Most modules hold a few dozen entries: start big enough for them.
        module.slots.assign(std::max<size_t>(64, old.size() * 2), TSlot());
        module.used = 0;
        for (const TSlot &slot : old)
            if (slot.entry != NoNode)
                Insert(module, slot.hash, slot.entry, size_t(-1));
        at = size_t(-1);
    }
    const size_t mask = module.slots.size() - 1;
    if (at == size_t(-1)) {
        at = hash & mask;
        while (module.slots[at].entry != NoNode)
            at = (at + 1) & mask;
    }
    module.slots[at] = {hash, entry};
    ++module.used;
}

void TEntryWriter::Reserve(TModule &module, size_t entries)
{
    size_t size = 64;
    while (size < entries * 2)
        size *= 2;
    if (size <= module.slots.size())
        return;
    std::vector<TSlot> old(size);
    old.swap(module.slots);
    module.used = 0;
    for (const TSlot &slot : old)
        if (slot.entry != NoNode)
            Insert(module, slot.hash, slot.entry, size_t(-1));
}

void TEntryWriter::Write(TModule &module, QByteArrayView ident, size_t hash, QByteArrayView text)
{
    size_t at = size_t(-1);
    const NodeId found = Find(module, quint32(hash), ident, &at);
    if (found != NoNode) {
        FTarget.SetEntryText(found, text);
        return;
    }
    Insert(module, quint32(hash), FTarget.AppendEntry(module.position, ident, text), at);
}

void TEntryWriter::Append(TModule &module, QByteArrayView ident, size_t hash, QByteArrayView text)
{
    Insert(module, quint32(hash), FTarget.AppendEntry(module.position, ident, text));
}

void TEntryWriter::Reset()
{
    FIndexed = false;
    FModuleSlot.clear();
    FModules.clear();
}

// ---------------------------------------------------------------------------
// TSimplify

TSimplify::TSimplify()
    : FModuleFilter(QStringLiteral("(Dlg)|(Frm)|(Frame)|(Form)|(MainUI)"), QRegularExpression::CaseInsensitiveOption),
      FHintFilter(QStringLiteral("[.]Hint"), QRegularExpression::CaseInsensitiveOption)
{
}

void TSimplify::LoadResource(const TbxLocaleResource *AResource)
{
    FRefer = AResource;
    if (AResource)
        FResource.NewResource(AResource->LocaleID(), AResource->Description(), AResource->Title(), AResource->Ver());
}

void TSimplify::Simplify()
{
    if (!FRefer)
        return;
    const xml::Document &source = FRefer->Resource();
    const QStringList &names = FRefer->ModuleNames();
    TEntryWriter writer(FResource);
    QByteArray scratch;
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (!FModuleFilter.match(names.at(i)).hasMatch())
            continue;
        TEntryWriter::TModule *target = writer.Module(names.at(i));
        if (!target)
            continue;
        for (const TEntryRecord &record : FRefer->Entries(i)) {
            const NodeId e = record.node;
            if (source.hasChildElements(e))
                continue;
            const QByteArrayView ident = source.name(e);
            if (FHintFilter.match(TbxLocaleResource::toQString(ident)).hasMatch())
                continue;
            writer.Write(*target, ident, source.textView(e, scratch));
        }
    }
}

void TSimplify::SaveToFile(const QString &Path)
{
    FResource.SaveResource(Path);
}

// ---------------------------------------------------------------------------
// TCombine

void TCombine::SetDesc(const QString &LocaleId, const QString &Title, const QString &Desc, const QString &Ver)
{
    FResource.NewResource(LocaleId, Desc, Title, Ver);
    FWriter.Reset();
}

QStringList TCombine::ListFiles(const QString &Path)
{
    QDir dir(Path);
    // Hidden and system entries are not listed; sub-folders are listed but
    // never entered.
    QStringList names = dir.entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort);
    names.erase(std::remove_if(names.begin(), names.end(),
                               [](const QString &name) {
                                   // the mask "*.*mui": a dot somewhere before a final "mui"
                                   if (!name.endsWith(QLatin1String("mui"), Qt::CaseInsensitive))
                                       return true;
                                   return name.left(name.size() - 3).indexOf(u'.') < 0;
                               }),
                names.end());
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        const int c = QString::compare(a, b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    QString folder = Path;
    if (!folder.endsWith(u'/') && !folder.endsWith(QDir::separator()))
        folder += u'/';
    QStringList files;
    files.reserve(names.size());
    for (const QString &name : names)
        files.append(folder + name);
    return files;
}

namespace {

// Reads and prepares pack files a few ahead of the one taking them in order.
// A thread of its own reads the files one after another; the taker, rather
// than wait for the pack it needs, reads the next file nobody has claimed
// yet. So the two share the reading, which is most of a combine's work,
// without more threads than cores. A file that fails to read ends the
// reading of the files after it; its error reaches the taker in its turn.
class TPackReader
{
public:
    explicit TPackReader(const QStringList &files) : FFiles(files), FReads(size_t(files.size()))
    {
        if (!FReads.empty())
            FThread = std::thread([this] {
                while (ReadOne(false)) {
                }
            });
    }
    ~TPackReader()
    {
        {
            const std::lock_guard<std::mutex> guard(FLock);
            FStop = true;
        }
        FChanged.notify_all();
        if (FThread.joinable())
            FThread.join();
    }

    // The next pack in order; throws its reading error instead.
    TCombine::TPrepared Next()
    {
        TRead read;
        for (;;) {
            {
                std::unique_lock<std::mutex> guard(FLock);
                if (FReads[FTaken].done) {
                    read = std::move(FReads[FTaken]);
                    ++FTaken;
                    break;
                }
            }
            if (!ReadOne(true)) {
                std::unique_lock<std::mutex> guard(FLock);
                FChanged.wait(guard, [this] { return FReads[FTaken].done; });
            }
        }
        FChanged.notify_all();
        if (read.error)
            std::rethrow_exception(read.error);
        return std::move(read.prepared);
    }

private:
    static constexpr size_t kAhead = 3;   // files read or being read but not yet taken, at most

    struct TRead
    {
        TCombine::TPrepared prepared;
        std::exception_ptr error;
        bool done = false;
    };

    // Claims the next file and reads it. The reading thread waits for room;
    // the taker (`once`) reads only when there is room now. False when
    // nothing was read: every file is claimed, or the reading has ended.
    bool ReadOne(bool once)
    {
        size_t i = 0;
        {
            std::unique_lock<std::mutex> guard(FLock);
            const auto room = [this] { return FStop || FFailed || FClaimed >= FReads.size() || FClaimed < FTaken + kAhead; };
            if (once) {
                if (!room())
                    return false;
            } else {
                FChanged.wait(guard, room);
            }
            if (FStop || FFailed || FClaimed >= FReads.size())
                return false;
            i = FClaimed++;
        }
        TRead read;
        try {
            const QString &file = FFiles.at(qsizetype(i));
            // Listed a moment ago: a file gone since (or its folder) would
            // leave a hole in the merged pack that nobody sees.
            const auto gone = [&file] { raiseFileError(file, QStringLiteral("the file is gone from the folder")); };
            if (!QFileInfo::exists(file))
                gone();
            auto pack = std::make_unique<TbxLocaleResource>();
            // It may go while it is being opened, too: said the same way,
            // and never taken for a folder that contributes nothing.
            try {
                pack->LoadResource(file);
            } catch (const EQuillonError &) {
                if (!QFileInfo::exists(file))
                    gone();
                throw;
            }
            if (!pack->Loaded() && !QFileInfo::exists(file))
                gone();
            read.prepared = TCombine::Prepare(std::move(pack));
        } catch (...) {
            read.error = std::current_exception();
        }
        read.done = true;
        {
            const std::lock_guard<std::mutex> guard(FLock);
            if (read.error)
                FFailed = true;
            FReads[i] = std::move(read);
        }
        FChanged.notify_all();
        return true;
    }

    const QStringList FFiles;
    std::mutex FLock;
    std::condition_variable FChanged;
    std::vector<TRead> FReads;   // per file, until taken
    size_t FTaken = 0;           // files taken so far
    size_t FClaimed = 0;         // files claimed for reading so far
    bool FFailed = false;        // a file failed: later ones are not claimed
    bool FStop = false;
    std::thread FThread;         // last: it starts once everything above is made
};

} // namespace

void TCombine::LoadFromPath(const QString &Path)
{
    // The next files are read while the one before is merged; the merge
    // itself goes file by file in list order. A file that cannot be read
    // stops the combine before anything of a later file is merged.
    if (!QFileInfo(Path).isDir())
        raiseFileError(Path, QStringLiteral("the folder does not exist"));
    const QStringList files = ListFiles(Path);
    // The merged pack gets about as many names and texts as the files hold
    // bytes, and a node for every few dozen of them.
    qint64 bytes = 0;
    for (const QString &file : files)
        bytes += QFileInfo(file).size();
    if (FResource.Valid())
        FResource.ReserveForAppends(std::size_t(bytes / 40), qsizetype(bytes));
    TPackReader reader(files);
    for (qsizetype i = 0; i < files.size(); ++i) {
        Merge(reader.Next());
        if (OnMerged)
            OnMerged(i);
    }
}

TCombine::TPrepared TCombine::Prepare(std::unique_ptr<TbxLocaleResource> pack)
{
    TPrepared prepared;
    // A folder named like a pack, or a file gone meanwhile, contributes nothing.
    if (pack->Loaded()) {
        const xml::Document &source = pack->Resource();
        const qsizetype count = pack->Modules().size();
        prepared.moduleEnd.reserve(size_t(count));
        prepared.entries.reserve(size_t(pack->ChildCount()));
        QByteArray scratch;
        for (qsizetype i = 0; i < count; ++i) {
            for (const TEntryRecord &record : pack->Entries(i)) {
                const NodeId e = record.node;
                if (source.hasChildElements(e))
                    continue;
                const QByteArrayView ident = source.name(e);
                QByteArrayView text = source.textView(e, scratch);
                if (!text.isEmpty() && text.data() == scratch.constData())
                    text = prepared.joinedTexts.emplace_back(text.toByteArray());
                prepared.entries.push_back({ident, text, NameHash(ident)});
            }
            prepared.moduleEnd.push_back(prepared.entries.size());
        }
    }
    prepared.pack = std::move(pack);
    return prepared;
}

void TCombine::Merge(const TPrepared &prepared)
{
    if (!prepared.pack->Loaded())
        return;
    const QStringList &names = prepared.pack->ModuleNames();
    const TPrepared::TEntry *const entries = prepared.entries.data();
    size_t from = 0;
    for (size_t i = 0; i < prepared.moduleEnd.size(); ++i) {
        const size_t to = prepared.moduleEnd[i];
        bool created = false;
        TEntryWriter::TModule *target = FWriter.Module(names.at(qsizetype(i)), &created);
        if (!target) {
            from = to;
            continue;
        }
        if (created)
            FWriter.Reserve(*target, to - from);
        // The slot of an entry a few ahead is fetched while this one is written.
        constexpr size_t kAhead = 8;
        // A read pack holds its entries sorted by name, so in a module just
        // made only a name equal to the one before can be there already.
        // Names of different hashes differ: most are told apart without
        // comparing them.
        const TPrepared::TEntry *previous = nullptr;
        for (size_t k = from; k < to; ++k) {
            if (k + kAhead < to)
                TEntryWriter::Prefetch(*target, entries[k + kAhead].hash);
            const TPrepared::TEntry &entry = entries[k];
            const bool repeated =
                previous && previous->hash == entry.hash && xml::namesEqual(previous->ident, entry.ident);
            if (created && !repeated)
                FWriter.Append(*target, entry.ident, entry.hash, entry.text);
            else
                FWriter.Write(*target, entry.ident, entry.hash, entry.text);
            previous = &entry;
        }
        from = to;
    }
}

void TCombine::SaveToFile(const QString &Path)
{
    FResource.SaveResource(Path);
}
