/*
 * Loads a locale resource pack into an XML document (FRes), validates it, and reads and writes its
 * entries by module name and entry name. LoadResource reads the file once and passes the same
 * bytes to both the document parser and the line-based structure checker (FXmlError). FValid
 * requires both the description check and a structure check with no errors. UpdateModules then
 * sorts the tree and rebuilds the parallel lists FModules and FModuleNames. FModuleIndex maps
 * case-folded names to list positions and is rebuilt lazily by FindModule after being cleared.
 * ReadStr, WriteStr and AddModule do nothing unless FValid is set.
 */
#include "bxMUI.h"

#include "platform/QuillonError.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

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
    FXmlError.Clear();
    FLoaded = false;
    FValid = false;
    FDesValid = false;
    FLocaleID.clear();
    FTitle.clear();
    FDescription.clear();
    FVer.clear();
}

bool TbxLocaleResource::LoadResource(const QString &Path)
{
    Clear();
    const QFileInfo info(Path);
    // A missing path or a directory returns false quietly; only a file that exists but cannot be
    // read throws.
    if (!info.exists() || info.isDir())
        return false;

    QFile file(Path);
    if (!file.open(QIODevice::ReadOnly))
        raiseFileError(Path, file.errorString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        raiseFileError(Path, file.errorString());
    file.close();

    FRes.load(bytes, Path);   // throws with the document cleared
    // FLoaded is set before the emptiness test, so an empty but parsed document still counts as
    // loaded and SaveResource will write it.
    FLoaded = true;
    if (FRes.isEmpty())
        return false;

    // If the structure check throws, the already parsed document is cleared too, so no half-loaded
    // state (FLoaded true, FValid false) survives the exception.
    try {
        FXmlError.CheckBytes(Path, bytes);
    } catch (...) {
        Clear();
        throw;
    }
    FDesValid = CheckDescription();
    // Only errors block validity; structure warnings do not.
    FValid = FDesValid && !FXmlError.ErrorFound();
    // Modules are collected even when the pack is invalid, so GetChildCount still reports on a
    // broken pack.
    UpdateModules();
    return FValid;
}

void TbxLocaleResource::NewResource(const QString &LocaleID, const QString &Description, const QString &Title, const QString &Ver)
{
    Clear();
    FRes.setUtf8Declaration();
    Correct(LocaleID, Description, Title, Ver);
    FLoaded = true;
    FDesValid = CheckDescription();
    // No structure check has run for a new resource (Clear emptied FXmlError), so the description
    // alone decides validity.
    FValid = FDesValid;
}

void TbxLocaleResource::SaveResource(const QString &Path)
{
    if (!FLoaded)
        return;
    const QByteArray bytes = FRes.save();
    QSaveFile file(Path);
    if (!file.open(QIODevice::WriteOnly))
        raiseFileError(Path, file.errorString());
    // The reason is taken before cancelWriting so the error names the failed write; QSaveFile
    // leaves the target untouched until commit succeeds.
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        raiseFileError(Path, reason);
    }
    if (!file.commit())
        raiseFileError(Path, file.errorString());
}

QString TbxLocaleResource::ReadStr(const QString &ModuleName, const QString &Ident, const QString &ADefault) const
{
    if (!FValid)
        return ADefault;
    const NodeId module = FindModule(ModuleName);
    if (module == NoNode)
        return ADefault;
    // Only direct children of the module are looked up here.
    const NodeId entry = FRes.findChildElement(module, Ident.toUtf8());
    if (entry == NoNode)
        return ADefault;
    return QString::fromUtf8(FRes.text(entry));
}

void TbxLocaleResource::WriteStr(const QString &ModuleName, const QString &Ident, const QString &Value)
{
    if (!FValid)
        return;
    NodeId module = FindModule(ModuleName);
    if (module == NoNode)
        module = AddModule(ModuleName);
    if (module == NoNode)
        return;
    const QByteArray ident = Ident.toUtf8();
    // An empty Value removes the entry rather than storing empty text; the removal searches
    // descendants at any depth, not only direct children.
    if (Value.isEmpty()) {
        const NodeId entry = FRes.findDescendantElement(module, ident);
        if (entry != NoNode)
            FRes.removeNode(entry);
        return;
    }
    NodeId entry = FRes.findChildElement(module, ident);
    if (entry == NoNode)
        entry = FRes.appendElement(module, ident);
    FRes.setText(entry, Value.toUtf8());
}

NodeId TbxLocaleResource::FindModule(const QString &ModuleName) const
{
    // An empty index with names present means UpdateModules or Clear dropped it; it is rebuilt
    // here on first lookup.
    if (FModuleIndex.size() == 0 && !FModuleNames.isEmpty())
        RebuildModuleIndex();
    // The index narrows the search to names that fold alike; the comparison
    // itself decides, so the first equal name in list order wins.
    const auto range = FModuleIndex.equal_range(ModuleName.toCaseFolded());
    // Several positions can share a folded key, e.g. modules "Main" at 0 and "MAIN" at 1 both fold
    // to "main"; both compare equal case-insensitively and the lowest position, 0, is returned.
    int first = -1;
    for (auto it = range.first; it != range.second; ++it) {
        const int i = it.value();
        if (i < FModuleNames.size() && (first < 0 || i < first)
            && QString::compare(FModuleNames.at(i), ModuleName, Qt::CaseInsensitive) == 0)
            first = i;
    }
    // Guards against an index position that lies beyond FModules.
    if (first < 0 || first >= FModules.size())
        return NoNode;
    return FModules.at(first);
}

void TbxLocaleResource::RebuildModuleIndex() const
{
    FModuleIndex.clear();
    FModuleIndex.reserve(FModuleNames.size());
    for (int i = 0; i < FModuleNames.size(); ++i)
        FModuleIndex.insert(FModuleNames.at(i).toCaseFolded(), i);
}

NodeId TbxLocaleResource::AddModule(const QString &ModuleName)
{
    if (!FValid)
        return NoNode;
    const NodeId found = FindModule(ModuleName);
    if (found != NoNode)
        return found;
    // The new module is appended unsorted, and its index entry is added directly: with two modules
    // already listed it gets position 2.
    const NodeId module = FRes.appendElement(FRes.ensureRoot(), kModule);
    FRes.setAttribute(module, kName, ModuleName.toUtf8());
    FModuleNames.append(ModuleName);
    FModules.append(module);
    FModuleIndex.insert(ModuleName.toCaseFolded(), int(FModuleNames.size()) - 1);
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
    // Counts entries only in modules listed by UpdateModules, that is, those with a Name and at
    // least one child element.
    for (const NodeId module : FModules)
        count += FRes.childElementCount(module);
    return count;
}

bool TbxLocaleResource::CheckDescription()
{
    if (FRes.isEmpty())
        return false;
    const NodeId root = FRes.root();
    // Besides returning validity, this refreshes FLocaleID, and also refreshes the title,
    // description and version when a description element is found; otherwise they keep their
    // previous values.
    FLocaleID = toQString(FRes.attribute(root, kLocaleID));
    const NodeId description = FRes.findDescendantElement(root, kDescription);
    if (description != NoNode) {
        const auto childText = [&](QByteArrayView name) {
            const NodeId child = FRes.findChildElement(description, name);
            return child == NoNode ? QString() : QString::fromUtf8(FRes.text(child));
        };
        FTitle = childText("Title");
        FDescription = childText("Description");
        FVer = childText("Version");
    }
    return !FLocaleID.isEmpty() && description != NoNode && xml::namesEqual(FRes.name(root), kRootName);
}

void TbxLocaleResource::UpdateModules()
{
    FModules.clear();
    FModuleNames.clear();
    FModuleIndex.clear();
    // Sorting happens first so that FModules and FModuleNames follow the sorted order; elements
    // without Name or without child elements, such as LocaleDescription, are skipped but still
    // sorted.
    SortModules();
    const NodeId root = FRes.root();
    if (root == NoNode)
        return;
    for (NodeId child = FRes.firstChildElement(root); child != NoNode; child = FRes.nextSiblingElement(child)) {
        if (!FRes.hasAttribute(child, kName) || !FRes.hasChildElements(child))
            continue;
        SortEntries(child);
        FModuleNames.append(toQString(FRes.attribute(child, kName)));
        FModules.append(child);
    }
}

void TbxLocaleResource::SortModules()
{
    const NodeId root = FRes.root();
    if (root == NoNode)
        return;
    FRes.sortChildElements(root, [this](NodeId a, NodeId b) { return CompareModules(a, b); });
}

void TbxLocaleResource::SortEntries(NodeId module)
{
    FRes.sortChildElements(module, [this](NodeId a, NodeId b) { return xml::compareNames(FRes.name(a), FRes.name(b)) < 0; });
}

// A module element is keyed by its Name; any other element by its element name.
bool TbxLocaleResource::CompareModules(NodeId a, NodeId b) const
{
    // Names are compared only when both elements are Modules with a Name; a mixed pair, such as
    // Module vs LocaleDescription, compares the element names "Module" and "LocaleDescription".
    const auto key = [this](NodeId n) -> std::optional<QByteArrayView> {
        if (FRes.name(n) == kModule && FRes.hasAttribute(n, kName))
            return FRes.attribute(n, kName);
        return std::nullopt;
    };
    const auto ka = key(a);
    const auto kb = key(b);
    if (ka && kb)
        return xml::compareNames(*ka, *kb) < 0;
    return xml::compareNames(FRes.name(a), FRes.name(b)) < 0;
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
    // The description is searched among the root's direct children only, while CheckDescription
    // searches all descendants.
    NodeId description = FRes.findChildElement(root, kDescription);
    if (description == NoNode)
        description = FRes.appendElement(root, kDescription);
    const auto setChild = [&](QByteArrayView name, const QString &value) {
        NodeId child = FRes.findChildElement(description, name);
        if (child == NoNode)
            child = FRes.appendElement(description, name);
        FRes.setText(child, value.toUtf8());
    };
    // Missing children are appended in this order: Description, Title, Version.
    setChild("Description", Description);
    setChild("Title", Title);
    setChild("Version", Ver);
}
