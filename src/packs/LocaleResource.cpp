#include "LocaleResource.h"

#include "packs/NameRules.h"
#include "platform/MemoryAdvice.h"
#include "platform/QuillonError.h"
#include "platform/SavingFile.h"

#include <QFile>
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
    FModuleIndex.clear();
    FIndexedNames = QStringList();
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

QString TbxLocaleResource::ReadStr(const QString &ModuleName, const QString &Ident, const QString &ADefault) const
{
    if (!FValid)
        return ADefault;
    const NodeId module = FindModule(ModuleName);
    if (module == NoNode)
        return ADefault;
    const NodeId entry = FRes.findChildElement(module, Ident.toUtf8());
    if (entry == NoNode)
        return ADefault;
    return toQString(FRes.text(entry));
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
    if (Value.isEmpty()) {
        const NodeId entry = FRes.findDescendantElement(module, ident);
        if (entry == NoNode)
            return changed;
        FRes.removeNode(entry);
        return true;
    }
    const QByteArray value = Value.toUtf8();
    NodeId entry = FRes.findChildElement(module, ident);
    if (entry == NoNode) {
        entry = FRes.appendElement(module, ident);
    } else {
        // The same text again leaves the element as it was read (a CDATA
        // section stays one).
        QByteArray scratch;
        if (FRes.textView(entry, scratch) == QByteArrayView(value))
            return changed;
    }
    FRes.setText(entry, value);
    return true;
}

NodeId TbxLocaleResource::FindModule(const QString &ModuleName) const
{
    if (!FModuleNames.isSharedWith(FIndexedNames))
        RebuildModuleIndex();
    // The index holds the first position of each folded name, so a pack
    // that repeats one name many times costs one probe per lookup. The key
    // meets exactly the names the comparison calls equal; the comparison
    // still decides.
    const auto it = FModuleIndex.constFind(FoldedName(ModuleName.toUtf8()));
    if (it == FModuleIndex.cend())
        return NoNode;
    const int first = it.value();
    if (first >= FModuleNames.size() || first >= FModules.size()
        || QString::compare(FModuleNames.at(first), ModuleName, Qt::CaseInsensitive) != 0)
        return NoNode;
    return FModules.at(first);
}

void TbxLocaleResource::RebuildModuleIndex() const
{
    FIndexedNames = FModuleNames;
    FModuleIndex.clear();
    FModuleIndex.reserve(FModuleNames.size());
    for (int i = 0; i < FModuleNames.size(); ++i) {
        const QByteArray key = FoldedName(FModuleNames.at(i).toUtf8());
        if (!FModuleIndex.contains(key))   // the first of equal names answers
            FModuleIndex.insert(key, i);
    }
}

NodeId TbxLocaleResource::AddModule(const QString &ModuleName)
{
    if (!FValid)
        return NoNode;
    const NodeId found = FindModule(ModuleName);
    if (found != NoNode)
        return found;
    const NodeId module = FRes.appendElement(FRes.ensureRoot(), kModule);
    FRes.setAttribute(module, kName, ModuleName.toUtf8());
    // Unshare first, so that the list grows in place instead of being copied
    // for every module added.
    FIndexedNames = QStringList();
    FModuleNames.append(ModuleName);
    FModules.append(module);
    FModuleIndex.insert(FoldedName(ModuleName.toUtf8()), int(FModuleNames.size()) - 1);   // a name not there yet
    FIndexedNames = FModuleNames;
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
    int count = 0;
    for (const NodeId module : FModules)
        count += FRes.childElementCount(module);
    return count;
}

bool TbxLocaleResource::CheckDescription()
{
    if (FRes.isEmpty())
        return false;
    const NodeId root = FRes.root();
    FLocaleID = toQString(FRes.attribute(root, kLocaleID));
    const NodeId description = FRes.findDescendantElement(root, kDescription);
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
    FModuleIndex.clear();
    FIndexedNames = QStringList();
    SortModules();
    const NodeId root = FRes.root();
    if (root == NoNode)
        return;
    for (NodeId child = FRes.firstChildElement(root); child != NoNode; child = FRes.nextSiblingElement(child)) {
        if (!FRes.hasAttribute(child, kName) || !FRes.hasChildElements(child))
            continue;
        if (!entriesSorted)
            SortEntries(child);
        FModuleNames.append(toQString(FRes.attribute(child, kName)));
        FModules.append(child);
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

// An entry's name key (TNamePrefix) beside it: most names differ early, so
// most comparisons are one integer comparison. Equal names keep their order
// through the position, which makes an unstable sort (no buffer to allocate
// per module) stable.
struct KeyedNode
{
    TNamePrefix key;
    NodeId node;
    std::uint32_t position;
};

} // namespace

void TbxLocaleResource::SortModules()
{
    const NodeId root = FRes.root();
    if (root == NoNode)
        return;
    // A module element is keyed by its Name; any other element by its element
    // name. Two modules compare by Name, anything else by element name.
    struct ModuleItem
    {
        QByteArrayView name;
        std::optional<QByteArrayView> key;
        NodeId node;
    };
    std::vector<ModuleItem> items;
    for (NodeId c = FRes.firstChildElement(root); c != NoNode; c = FRes.nextSiblingElement(c)) {
        ModuleItem item{FRes.name(c), std::nullopt, c};
        if (item.name == kModule && FRes.hasAttribute(c, kName))
            item.key = FRes.attribute(c, kName);
        items.push_back(item);
    }
    const auto less = [](const ModuleItem &a, const ModuleItem &b) {
        if (a.key && b.key)
            return xml::compareNames(*a.key, *b.key) < 0;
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
    std::vector<KeyedNode> items;
    std::uint32_t position = 0;
    for (NodeId c = FRes.firstChildElement(module); c != NoNode; c = FRes.nextSiblingElement(c))
        items.push_back({TNamePrefix::of(FRes.name(c)), c, position++});
    const auto less = [this](const KeyedNode &a, const KeyedNode &b) {
        const int c = CompareNames(FRes.name(a.node), a.key, FRes.name(b.node), b.key);
        if (c != 0)
            return c < 0;
        return a.position < b.position;
    };
    if (std::is_sorted(items.begin(), items.end(), less))
        return;
    std::sort(items.begin(), items.end(), less);
    std::vector<NodeId> order;
    order.reserve(items.size());
    for (const KeyedNode &item : items)
        order.push_back(item.node);
    FRes.setChildElementOrder(module, order);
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
