#include "tools/uPackProcess.h"

#include "platform/QuillonError.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <future>
#include <memory>

using xml::NodeId;
using xml::NoNode;

QByteArray FoldedName(QByteArrayView utf8)
{
    const bool ascii = std::all_of(utf8.begin(), utf8.end(), [](char c) { return uchar(c) < 0x80; });
    if (ascii) {
        QByteArray key(utf8.data(), utf8.size());
        for (char &c : key)
            if (c >= 'A' && c <= 'Z')
                c = char(c + 32);
        return key;
    }
    // Per code point, the simple folding that QString::compare uses without
    // case; a few characters fold onto ASCII ones (the Kelvin sign onto "k").
    const QString text = QString::fromUtf8(utf8.data(), utf8.size());
    QString folded;
    folded.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t cp = text.at(i).unicode();
        if (QChar::isHighSurrogate(cp) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        const char32_t f = QChar::toCaseFolded(cp);
        if (QChar::requiresSurrogates(f)) {
            folded.append(QChar(QChar::highSurrogate(f)));
            folded.append(QChar(QChar::lowSurrogate(f)));
        } else {
            folded.append(QChar(char16_t(f)));
        }
    }
    return folded.toUtf8();
}

namespace {

// Hashes a name eight bytes at a time, lowering the ASCII letters of every
// word that holds nothing but ASCII. With `folded` false, a word beyond ASCII
// sends the whole name through FoldedName first, so that names equal without
// case hash alike whichever way they are written (the Kelvin sign and "k").
size_t hashWords(QByteArrayView name, bool folded)
{
    constexpr quint64 kHigh = 0x8080808080808080ull;
    const char *p = name.data();
    qsizetype left = name.size();
    quint64 h = 0x9E3779B97F4A7C15ull ^ quint64(left);
    while (left > 0) {
        quint64 word = 0;
        const qsizetype take = left < 8 ? left : 8;
        std::memcpy(&word, p, size_t(take));
        if (!(word & kHigh)) {
            // 'A' to 'Z' get 0x20 added, all eight bytes at once.
            const quint64 aboveA = word + 0x3F3F3F3F3F3F3F3Full;   // high bit set from 'A' (0x41) up
            const quint64 aboveZ = word + 0x2525252525252525ull;   // high bit set from '[' (0x5B) up
            word |= ((aboveA & ~aboveZ) & kHigh) >> 2;
        } else if (!folded) {
            return hashWords(FoldedName(name), true);
        }
        h = (h ^ word) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 29;
        p += take;
        left -= take;
    }
    return size_t(h);
}

} // namespace

size_t NameHash(QByteArrayView utf8)
{
    return hashWords(utf8, false);
}

QString ChangeFileExt(const QString &name, const QString &ext)
{
    const QString file = QFileInfo(name).fileName();
    const qsizetype dot = file.lastIndexOf(u'.');
    QString result = name;
    if (dot >= 0)
        result.chop(file.size() - dot);
    return result + ext;
}

// ---------------------------------------------------------------------------
// TEntryWriter

TEntryWriter::TModule *TEntryWriter::Module(const QString &name, bool *created)
{
    if (created)
        *created = false;
    if (!FTarget.Valid())
        return nullptr;
    xml::Document &doc = FTarget.Resource();
    if (!FIndexed) {
        // Whatever the pack holds already is found too: the first of equal names.
        FIndexed = true;
        const QStringList &names = FTarget.ModuleNames();
        const auto &modules = FTarget.Modules();
        for (qsizetype i = 0; i < names.size() && i < modules.size(); ++i) {
            const QString key = names.at(i).toCaseFolded();
            if (FModuleSlot.contains(key))
                continue;
            FModuleSlot.insert(key, int(FModules.size()));
            TModule &module = FModules.emplace_back();
            module.node = modules.at(i);
            for (NodeId e = doc.firstChildElement(module.node); e != NoNode; e = doc.nextSiblingElement(e)) {
                const size_t hash = NameHash(doc.name(e));
                if (Find(module, hash, doc.name(e)) == NoNode)
                    Insert(module, hash, e);
            }
        }
    }
    const QString key = name.toCaseFolded();
    const auto found = FModuleSlot.constFind(key);
    if (found != FModuleSlot.cend())
        return &FModules[size_t(found.value())];
    // As AddModule makes it: a Module element with its Name at the end of the
    // root, and the name and element at the end of the two lists.
    const NodeId node = doc.appendElement(doc.ensureRoot(), QByteArrayView("Module"));
    doc.setAttribute(node, QByteArrayView("Name"), name.toUtf8());
    FTarget.ModuleNames().append(name);
    FTarget.Modules().append(node);
    FModuleSlot.insert(key, int(FModules.size()));
    TModule &module = FModules.emplace_back();
    module.node = node;
    if (created)
        *created = true;
    return &module;
}

NodeId TEntryWriter::Find(const TModule &module, size_t hash, QByteArrayView ident) const
{
    if (module.slots.empty())
        return NoNode;
    const xml::Document &doc = FTarget.Resource();
    const size_t mask = module.slots.size() - 1;
    for (size_t at = hash & mask; module.slots[at].second != NoNode; at = (at + 1) & mask) {
        const auto &[h, entry] = module.slots[at];
        if (h == hash && xml::namesEqual(doc.name(entry), ident))
            return entry;
    }
    return NoNode;
}

void TEntryWriter::Insert(TModule &module, size_t hash, NodeId entry)
{
    if ((module.used + 1) * 2 > module.slots.size()) {
        std::vector<std::pair<size_t, NodeId>> old;
        old.swap(module.slots);
        // Most modules hold a few dozen entries: start big enough for them.
        module.slots.assign(std::max<size_t>(64, old.size() * 2), {0, NoNode});
        module.used = 0;
        for (const auto &slot : old)
            if (slot.second != NoNode)
                Insert(module, slot.first, slot.second);
    }
    const size_t mask = module.slots.size() - 1;
    size_t at = hash & mask;
    while (module.slots[at].second != NoNode)
        at = (at + 1) & mask;
    module.slots[at] = {hash, entry};
    ++module.used;
}

void TEntryWriter::Write(TModule &module, QByteArrayView ident, QByteArrayView text)
{
    xml::Document &doc = FTarget.Resource();
    const size_t hash = NameHash(ident);
    const NodeId found = Find(module, hash, ident);
    if (found != NoNode) {
        doc.setText(found, text);
        return;
    }
    const NodeId entry = doc.appendElement(module.node, ident);
    doc.setText(entry, text);
    Insert(module, hash, entry);
}

void TEntryWriter::Append(TModule &module, QByteArrayView ident, QByteArrayView text)
{
    xml::Document &doc = FTarget.Resource();
    const NodeId entry = doc.appendElement(module.node, ident);
    doc.setText(entry, text);
    Insert(module, NameHash(ident), entry);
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
    const auto &modules = FRefer->Modules();
    TEntryWriter writer(FResource);
    QByteArray scratch;
    for (qsizetype i = 0; i < modules.size() && i < names.size(); ++i) {
        if (!FModuleFilter.match(names.at(i)).hasMatch())
            continue;
        TEntryWriter::TModule *target = writer.Module(names.at(i));
        if (!target)
            continue;
        for (NodeId e = source.firstChildElement(modules[i]); e != NoNode; e = source.nextSiblingElement(e)) {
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

void TCombine::LoadFromPath(const QString &Path)
{
    // The next file is read while the one before is merged; the merge itself
    // goes file by file in list order. A file that cannot be read stops the
    // combine before anything of a later file is read.
    const QStringList files = ListFiles(Path);
    const auto read = [](const QString &file) {
        auto pack = std::make_unique<TbxLocaleResource>();
        pack->LoadResource(file);
        return pack;
    };
    std::future<std::unique_ptr<TbxLocaleResource>> next;
    if (!files.isEmpty())
        next = std::async(std::launch::async, read, files.first());
    for (qsizetype i = 0; i < files.size(); ++i) {
        const std::unique_ptr<TbxLocaleResource> pack = next.get();
        if (i + 1 < files.size())
            next = std::async(std::launch::async, read, files.at(i + 1));
        Merge(*pack);
    }
}

void TCombine::Merge(const TbxLocaleResource &pack)
{
    // A folder named like a pack, or a file gone meanwhile, contributes nothing.
    if (!pack.Loaded())
        return;
    const xml::Document &source = pack.Resource();
    const QStringList &names = pack.ModuleNames();
    const auto &modules = pack.Modules();
    QByteArray scratch;
    for (qsizetype i = 0; i < modules.size() && i < names.size(); ++i) {
        bool created = false;
        TEntryWriter::TModule *target = FWriter.Module(names.at(i), &created);
        if (!target)
            continue;
        // A read pack holds its entries sorted by name, so in a module just
        // made only a name equal to the one before can be there already.
        QByteArrayView previous;
        for (NodeId e = source.firstChildElement(modules[i]); e != NoNode; e = source.nextSiblingElement(e)) {
            if (source.hasChildElements(e))
                continue;
            const QByteArrayView ident = source.name(e);
            if (created && !xml::namesEqual(previous, ident))
                FWriter.Append(*target, ident, source.textView(e, scratch));
            else
                FWriter.Write(*target, ident, source.textView(e, scratch));
            previous = ident;
        }
    }
}

void TCombine::SaveToFile(const QString &Path)
{
    FResource.SaveResource(Path);
}
