#include "LocaleResource.h"

#include "packs/NameRules.h"
#include "platform/MemoryAdvice.h"
#include "platform/QuillonError.h"
#include "platform/SavingFile.h"

#include <QFile>
#include <QScopeGuard>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include <future>

using xml::NodeId;
using xml::NoNode;

namespace {

const QByteArrayView kRootName("LocaleResources");
const QByteArrayView kDescription("LocaleDescription");
const QByteArrayView kModule("Module");
const QByteArrayView kName("Name");
const QByteArrayView kLocaleID("LocaleID");

} // namespace

TbxLocaleResource::TbxLocaleResource()
{
    Clear();
}

void TbxLocaleResource::Clear()
{
    FRes.clear();
    FModules.clear();
    FModuleNames.clear();
    FEntries.clear();
    FReadEntries.clear();
    ForgetModuleIndex();
    FXmlError.Clear();
    FLoaded = false;
    FValid = false;
    FDesValid = false;
    FLocaleID.clear();
    FTitle.clear();
    FDescription.clear();
    FVer.clear();
}

QString TbxLocaleResource::toQString(QByteArrayView utf8)
{
    // QString::fromUtf8 takes EF BB BF at the start for a byte-order mark and drops it.
    if (!utf8.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(utf8.data(), utf8.size());
    return QStringDecoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom)
        .decode(utf8);
}

bool TbxLocaleResource::LoadResource(const QString &Path)
{
    Clear();
    const QFileInfo info(Path);
    if (!info.exists() || info.isDir())
        return false;

    QFile file(Path);
    if (!file.open(QIODevice::ReadOnly))
        raiseFileError(Path, file.errorString());
    const qint64 size = file.size();
    if (size >= qint64(1) << 31)
        raiseFileError(Path, QStringLiteral("the file is too large to be a language pack"));
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    adviseHugePages(bytes.data(), bytes.size());
    const qint64 got = file.read(bytes.data(), size);
    if (got < 0 || file.error() != QFileDevice::NoError)
        raiseFileError(Path, file.errorString());
    bytes.truncate(qsizetype(got));   // a file that shrank meanwhile
    file.close();
    return LoadBytes(bytes, Path);
}

bool TbxLocaleResource::LoadBytes(const QByteArray &bytes, const QString &Path)
{
    Clear();
    // The structure check reads the raw bytes and shares nothing with the
    // parse, so it runs beside it; on a large pack that hides its whole cost.
    auto check = std::async(std::launch::async, [this, &Path, &bytes] { FXmlError.CheckBytes(Path, bytes); });
    try {
        // Entries are sorted as each module is read, while its names are
        // still in the cache; sorting them all afterwards is cache misses.
        FRes.load(bytes, Path, [this](NodeId element) {
            if (FRes.hasAttribute(element, kName))
                SortEntries(element);
        });
    } catch (...) {
        check.wait();
        Clear();
        throw;
    }
    FLoaded = true;
    if (FRes.isEmpty()) {
        check.get();
        FXmlError.Clear();   // an empty pack is not checked
        return false;
    }
    FDesValid = CheckDescription();
    UpdateModules(/*entriesSorted=*/true);   // does not depend on the check, so it overlaps it too
    try {
        check.get();   // rethrows what the check raised
    } catch (...) {
        Clear();
        throw;
    }
    FValid = FDesValid && !FXmlError.ErrorFound();
    return FValid;
}

void TbxLocaleResource::NewResource(const QString &LocaleID, const QString &Description, const QString &Title, const QString &Ver)
{
    Clear();
    FRes.setUtf8Declaration();
    Correct(LocaleID, Description, Title, Ver);
    FLoaded = true;
    FDesValid = CheckDescription();
    FValid = FDesValid;
}

void TbxLocaleResource::SaveResource(const QString &Path)
{
    if (!FLoaded)
        return;
    TSavingFile file(Path);
    // Each piece goes to the file as soon as it is made, and the system is
    // asked to start writing it to the disk, so that little is left for the
    // flush before the rename.
    FRes.save([&](QByteArrayView piece) { file.write(piece); });
    file.commit();
}

namespace {

// The first record of a module named `name`, or null.
const TEntryRecord *findRecord(const xml::Document &doc, const TEntryRecords &records, QByteArrayView name)
{
    const TNamePrefix key = TNamePrefix::of(name);
    for (const TEntryRecord &record : records)
        if (CompareNames(doc.name(record.node), record.key(), name, key) == 0)
            return &record;
    return nullptr;
}

} // namespace

QString TbxLocaleResource::ReadStr(const QString &ModuleName, const QString &Ident, const QString &ADefault) const
{
    if (!FValid)
        return ADefault;
    const NodeId module = FindModule(ModuleName);
    if (module == NoNode)
        return ADefault;
    const TEntryRecord *entry = findRecord(FRes, EntriesOf(module), Ident.toUtf8());
    if (!entry)
        return ADefault;
    return toQString(FRes.text(entry->node));
}

bool TbxLocaleResource::WriteStr(const QString &ModuleName, const QString &Ident, const QString &Value)
{
    if (!FValid)
        return false;
    bool changed = false;
    NodeId module = FindModule(ModuleName);
    if (module == NoNode) {
        module = AddModule(ModuleName);
        changed = module != NoNode;
    }
    if (module == NoNode)
        return false;
    const QByteArray ident = Ident.toUtf8();
    const TEntryRecord *found = findRecord(FRes, EntriesOf(module), ident);
    if (Value.isEmpty()) {
        if (!found)
            return changed;
        RemoveEntry(found->node);
        return true;
    }
    const QByteArray value = Value.toUtf8();
    if (!found) {
        AppendEntry(ModulePosition(module), ident, value);
        return true;
    }
    // The same text again leaves the element as it was read (a CDATA
    // section stays one).
    QByteArray scratch;
    if (FRes.textView(found->node, scratch) == QByteArrayView(value))
        return changed;
    FRes.setText(found->node, value);
    return true;
}

NodeId TbxLocaleResource::AppendEntry(qsizetype module, QByteArrayView ident, QByteArrayView text)
{
    const NodeId entry = FRes.appendElement(FModules.at(module), ident);
    FRes.setText(entry, text);
    FEntries[size_t(module)].push_back({TNamePrefix::of(ident), entry});
    return entry;
}

void TbxLocaleResource::SetEntryText(NodeId entry, QByteArrayView text)
{
    FRes.setText(entry, text);
}

void TbxLocaleResource::RemoveEntry(NodeId entry)
{
    const NodeId module = FRes.parent(entry);
    if (module == NoNode)
        return;
    ForgetEntry(module, entry);
    FRes.removeNode(entry);
}

void TbxLocaleResource::ForgetEntry(NodeId module, NodeId entry)
{
    const qsizetype at = ModulePosition(module);
    if (at < 0)
        return;
    TEntryRecords &records = FEntries[size_t(at)];
    // Removals are mostly of entries written last.
    for (auto it = records.end(); it != records.begin();) {
        --it;
        if (it->node == entry) {
            records.erase(it);
            return;
        }
    }
}

void TbxLocaleResource::RemoveModule(NodeId module)
{
    const qsizetype at = ModulePosition(module);
    if (module == NoNode || FRes.parent(module) == NoNode)
        return;
    FRes.removeNode(module);
    if (at < 0)
        return;
    FModules.remove(at);
    FModuleNames.remove(at);
    FEntries.erase(FEntries.begin() + at);
    ForgetModuleIndex();
}

const TEntryRecords &TbxLocaleResource::EntriesOf(NodeId module) const
{
    static const TEntryRecords none;
    const qsizetype at = ModulePosition(module);
    return at < 0 ? none : FEntries[size_t(at)];
}

qsizetype TbxLocaleResource::ModulePosition(NodeId module) const
{
    EnsureModuleIndex();
    return FModuleAt.value(module, -1);
}

NodeId TbxLocaleResource::FindModule(const QString &ModuleName) const
{
    // The index holds the first position of each folded name, so a pack
    // that repeats one name many times costs one probe per lookup. The key
    // meets exactly the names the comparison calls equal.
    EnsureModuleIndex();
    const auto it = FModuleIndex.constFind(FoldedName(ModuleName.toUtf8()));
    return it == FModuleIndex.cend() ? NoNode : FModules.at(it.value());
}

void TbxLocaleResource::ForgetModuleIndex()
{
    FModuleIndex.clear();
    FModuleAt.clear();
    FModuleIndexed.store(false, std::memory_order_relaxed);
}

void TbxLocaleResource::EnsureModuleIndex() const
{
    // Made on first use: a pack that is only read and written whole (a
    // combine reads fifty) never pays for it. Readers on two threads may
    // get here at once; writers are alone.
    if (FModuleIndexed.load(std::memory_order_acquire))
        return;
    const std::lock_guard<std::mutex> guard(FModuleIndexLock);
    if (FModuleIndexed.load(std::memory_order_relaxed))
        return;
    FModuleIndex.clear();
    FModuleAt.clear();
    FModuleIndex.reserve(FModuleNames.size());
    FModuleAt.reserve(FModules.size());
    for (int i = 0; i < FModuleNames.size(); ++i) {
        const QByteArray key = FoldedName(FModuleNames.at(i).toUtf8());
        if (!FModuleIndex.contains(key))   // the first of equal names answers
            FModuleIndex.insert(key, i);
        FModuleAt.insert(FModules.at(i), i);
    }
    FModuleIndexed.store(true, std::memory_order_release);
}

NodeId TbxLocaleResource::AddModule(const QString &ModuleName)
{
    if (!FValid)
        return NoNode;
    const NodeId found = FindModule(ModuleName);   // makes the index, kept current below
    if (found != NoNode)
        return found;
    const NodeId module = FRes.appendElement(FRes.ensureRoot(), kModule);
    FRes.setAttribute(module, kName, ModuleName.toUtf8());
    FModuleNames.append(ModuleName);
    FModules.append(module);
    FEntries.emplace_back();
    const int at = int(FModuleNames.size()) - 1;
    FModuleIndex.insert(FoldedName(ModuleName.toUtf8()), at);   // a name not there yet
    FModuleAt.insert(module, at);
    return module;
}

void TbxLocaleResource::Correct(const QString &LocaleID, const QString &Description, const QString &Title, const QString &Ver)
{
    SetLocaleID(LocaleID);
    SetDescription(Title, Description, Ver);
    FDesValid = CheckDescription();
    FValid = FDesValid && !FXmlError.ErrorFound();
}

int TbxLocaleResource::GetChildCount() const
{
    size_t count = 0;
    for (const TEntryRecords &records : FEntries)
        count += records.size();
    return int(count);
}

bool TbxLocaleResource::CheckDescription()
{
    if (FRes.isEmpty())
        return false;
    const NodeId root = FRes.root();
    FLocaleID = toQString(FRes.attribute(root, kLocaleID));
    const NodeId description = FRes.findChildElement(root, kDescription);
    if (description != NoNode) {
        const auto childText = [&](QByteArrayView name) {
            const NodeId child = FRes.findChildElement(description, name);
            return child == NoNode ? QString() : toQString(FRes.text(child));
        };
        FTitle = childText("Title");
        FDescription = childText("Description");
        FVer = childText("Version");
    }
    return !FLocaleID.isEmpty() && description != NoNode && xml::namesEqual(FRes.name(root), kRootName);
}

void TbxLocaleResource::UpdateModules(bool entriesSorted)
{
    FModules.clear();
    FModuleNames.clear();
    FEntries.clear();
    SortModules();
    const NodeId root = FRes.root();
    std::vector<std::pair<NodeId, TEntryRecords>> read;
    read.swap(FReadEntries);
    const auto indexed = qScopeGuard([this] {
        FReadEntries.clear();
        ForgetModuleIndex();
    });
    if (root == NoNode)
        return;
    for (NodeId child = FRes.firstChildElement(root); child != NoNode; child = FRes.nextSiblingElement(child)) {
        if (!FRes.hasAttribute(child, kName) || !FRes.hasChildElements(child))
            continue;
        if (!entriesSorted)
            SortEntries(child);
        FModuleNames.append(toQString(FRes.attribute(child, kName)));
        FModules.append(child);
        // The records made as the module was read (in node order, which is
        // document order), else made now.
        const auto made = std::lower_bound(read.begin(), read.end(), child,
                                           [](const auto &item, NodeId node) { return item.first < node; });
        if (made != read.end() && made->first == child) {
            FEntries.push_back(std::move(made->second));
            continue;
        }
        TEntryRecords &records = FEntries.emplace_back();
        for (NodeId e = FRes.firstChildElement(child); e != NoNode; e = FRes.nextSiblingElement(e))
            records.push_back({TNamePrefix::of(FRes.name(e)), e});
    }
}

namespace {

// Orders items by key, stably; true when the order changed. Packs written by
// the editor are already sorted, so that is checked first.
template <class Item, class Less>
bool sortItems(std::vector<Item> &items, Less less)
{
    if (std::is_sorted(items.begin(), items.end(), less))
        return false;
    std::stable_sort(items.begin(), items.end(), less);
    return true;
}

} // namespace

void TbxLocaleResource::SortModules()
{
    const NodeId root = FRes.root();
    if (root == NoNode)
        return;
    // A module element is keyed by its Name; any other element by its element
    // name. Two modules compare by Name, anything else by element name. The
    // Name's prefix key settles most comparisons without reading the names,
    // which lie far apart in a large file.
    struct ModuleItem
    {
        QByteArrayView name;
        std::optional<QByteArrayView> key;
        TNamePrefix keyPrefix;
        NodeId node;
    };
    std::vector<ModuleItem> items;
    for (NodeId c = FRes.firstChildElement(root); c != NoNode; c = FRes.nextSiblingElement(c)) {
        ModuleItem item{FRes.name(c), std::nullopt, {}, c};
        if (item.name == kModule && FRes.hasAttribute(c, kName)) {
            item.key = FRes.attribute(c, kName);
            item.keyPrefix = TNamePrefix::of(*item.key);
        }
        items.push_back(item);
    }
    const auto less = [](const ModuleItem &a, const ModuleItem &b) {
        if (a.key && b.key)
            return CompareNames(*a.key, a.keyPrefix, *b.key, b.keyPrefix) < 0;
        return xml::compareNames(a.name, b.name) < 0;
    };
    if (!sortItems(items, less))
        return;
    std::vector<NodeId> order;
    order.reserve(items.size());
    for (const ModuleItem &item : items)
        order.push_back(item.node);
    FRes.setChildElementOrder(root, order);
}

void TbxLocaleResource::SortEntries(NodeId module)
{
    TEntryRecords records;
    records.reserve(size_t(FRes.childElementCount(module)));
    for (NodeId c = FRes.firstChildElement(module); c != NoNode; c = FRes.nextSiblingElement(c))
        records.push_back({TNamePrefix::of(FRes.name(c)), c});
    // Most names differ in their prefix keys, so the names themselves are read
    // only on a tie. Equal names keep their order in the file, which is the
    // order of their nodes: the parser makes nodes as it reads them.
    const auto less = [this](const TEntryRecord &a, const TEntryRecord &b) {
        const TNamePrefix ka = a.key();
        const TNamePrefix kb = b.key();
        if (ka.ascii() && kb.ascii() && ka.bits != kb.bits)
            return ka.bits < kb.bits;
        const int c = CompareNames(FRes.name(a.node), ka, FRes.name(b.node), kb);
        return c != 0 ? c < 0 : a.node < b.node;
    };
    if (!std::is_sorted(records.begin(), records.end(), less)) {
        std::sort(records.begin(), records.end(), less);
        std::vector<NodeId> order;
        order.reserve(records.size());
        for (const TEntryRecord &record : records)
            order.push_back(record.node);
        FRes.setChildElementOrder(module, order);
    }
    // The module's records, in the order its entries now have.
    FReadEntries.emplace_back(module, std::move(records));
}

void TbxLocaleResource::SetLocaleID(const QString &LocaleID)
{
    const NodeId root = FRes.ensureRoot();
    // A root in other letter case is valid, but a rewritten description also
    // gives the root its proper name.
    if (FRes.name(root) != kRootName)
        FRes.setName(root, kRootName);
    FRes.setAttribute(root, kLocaleID, LocaleID.toUtf8());
}

void TbxLocaleResource::SetDescription(const QString &Title, const QString &Description, const QString &Ver)
{
    const NodeId root = FRes.ensureRoot();
    NodeId description = FRes.findChildElement(root, kDescription);
    if (description == NoNode)
        description = FRes.appendElement(root, kDescription);
    const auto setChild = [&](QByteArrayView name, const QString &value) {
        NodeId child = FRes.findChildElement(description, name);
        if (child == NoNode)
            child = FRes.appendElement(description, name);
        FRes.setText(child, value.toUtf8());
    };
    setChild("Description", Description);
    setChild("Title", Title);
    setChild("Version", Ver);
}

TNameIndex<xml::NodeId> TbxLocaleResource::ModuleIndex() const
{
    TNameIndex<xml::NodeId> index;
    index.reserve(size_t(FModules.size()));
    for (xml::NodeId m : FModules)
        index.add(FRes.attribute(m, kName), m);
    index.seal();
    return index;
}
