#include "checks/FormatCheck.h"

#include "platform/AsciiCase.h"

#include "packs/FormatSpecifiers.h"
#include "packs/LocaleResource.h"
#include "packs/NameIndex.h"
#include "platform/AppStrings.h"
#include "packs/NameRules.h"
#include "platform/FileNames.h"
#include "platform/QuillonError.h"

#include <QHash>

#include <algorithm>
#include <future>
#include <thread>
#include <type_traits>
#include <vector>

using xml::NodeId;
using xml::NoNode;

namespace {

// Below this many module pairs one run does the whole match; at most this many runs.
constexpr size_t kModulesPerRun = 256;
constexpr size_t kMaxRuns = 4;

// "%s" in a text-table template replaced once by `arg`; the argument itself is
// not read as a template (a task text may hold "%s" of its own).
QString formatted(const QString &pattern, const QString &arg)
{
    QString text = pattern;
    const qsizetype at = text.indexOf(QLatin1String("%s"));
    if (at >= 0)
        text.replace(at, 2, arg);
    return text;
}

QString matchesJoined(const QRegularExpression &re, const QString &text)
{
    QString joined;
    if (!text.contains(u'%'))
        return joined;
    QRegularExpressionMatchIterator it = re.globalMatch(text);
    // A failure inside the engine ends the walk; what was found counts.
    while (it.hasNext())
        joined += it.next().capturedView(0);
    return joined;
}

// A shortcut that proves, without the regular expressions, that a pair of
// texts draws no message. A specifier match starts at a "%" and can hold only
// digits, ':', '-', '.' and white space before its conversion letter, none of
// which is a letter of the class or a "%". So whether and what either pattern
// matches at a "%" is decided by its tail: that run and the character after
// it. A tail whose next character is no letter of the class never matches and
// is passed over. When both texts have the same tails in the same order, their
// joined matches are equal; when moreover no tail of the translation holds a
// blank or ends in a capital letter, none of the three messages can arise.
// Anything else goes to the patterns. Works on UTF-8 and UTF-16 alike: every
// character a tail may hold is ASCII.
template <typename Unit>
bool runChar(Unit u)
{
    const auto c = std::make_unsigned_t<Unit>(u);
    return (c >= '0' && c <= '9') || c == ':' || c == '-' || c == '.' || c == ' ' || (c >= 9 && c <= 13);
}

template <typename Unit>
bool classLetter(Unit u)
{
    switch (std::make_unsigned_t<Unit>(u)) {
    case 'd': case 'e': case 'f': case 'g': case 'm': case 'n': case 'p': case 's': case 'u': case 'x':
    case 'D': case 'E': case 'F': case 'G': case 'M': case 'N': case 'P': case 'S': case 'U': case 'X':
    case ';':
        return true;
    default:
        return false;
    }
}

template <typename Unit>
class TTails
{
public:
    TTails(const Unit *begin, const Unit *end) : FAt(begin), FEnd(end) {}

    // The next tail that may match, from its "%" to its letter; false at the end.
    bool next(const Unit *&from, const Unit *&to)
    {
        while (FAt != FEnd) {
            if (*FAt++ != Unit('%'))
                continue;
            const Unit *run = FAt;
            while (FAt != FEnd && runChar(*FAt))
                ++FAt;
            if (FAt == FEnd)
                return false;
            if (!classLetter(*FAt))
                continue;
            from = run - 1;
            to = ++FAt;
            return true;
        }
        return false;
    }

private:
    const Unit *FAt;
    const Unit *FEnd;
};

template <typename Unit>
bool surelyAgree(const Unit *refer, qsizetype referSize, const Unit *task, qsizetype taskSize)
{
    TTails<Unit> r(refer, refer + referSize), t(task, task + taskSize);
    for (;;) {
        const Unit *rFrom = nullptr, *rTo = nullptr, *tFrom = nullptr, *tTo = nullptr;
        const bool moreR = r.next(rFrom, rTo);
        const bool moreT = t.next(tFrom, tTo);
        if (moreR != moreT)
            return false;
        if (!moreR)
            return true;
        if (rTo - rFrom != tTo - tFrom || !std::equal(tFrom, tTo, rFrom))
            return false;
        if (std::find(tFrom, tTo, Unit(' ')) != tTo)
            return false;
        const auto letter = std::make_unsigned_t<Unit>(tTo[-1]);
        if (letter >= 'A' && letter <= 'Z')
            return false;
    }
}

// One child element of a module as the check sees it: an entry when it has no
// element below it, with its text when that is a single piece.
struct TEntryView
{
    bool entry = false;
    bool onePiece = true;
    NodeId piece = NoNode;   // the one text piece, when there is one
    QByteArrayView text;
};

TEntryView entryView(const xml::Document &doc, NodeId e)
{
    TEntryView view;
    NodeId piece = NoNode;
    for (NodeId c = doc.firstChild(e); c != NoNode; c = doc.nextSibling(c)) {
        const xml::NodeKind k = doc.kind(c);
        if (k == xml::NodeKind::Element)
            return view;
        if (k != xml::NodeKind::Text && k != xml::NodeKind::CData)
            continue;
        if (piece != NoNode)
            view.onePiece = false;
        piece = c;
    }
    view.entry = true;
    if (piece != NoNode && view.onePiece) {
        view.piece = piece;
        view.text = doc.value(piece);
    }
    return view;
}

NodeId nextElement(const xml::Document &doc, NodeId n)
{
    for (NodeId c = n; c != NoNode; c = doc.nextSibling(c))
        if (doc.kind(c) == xml::NodeKind::Element)
            return c;
    return NoNode;
}

// The entries of a reference module looked up by name without case; the first
// of equal names in document order answers.
struct TReferEntry
{
    NodeId node;
    TEntryView view;
};
using TEntryIndex = TNameIndex<TReferEntry>;

void fillEntryIndex(TEntryIndex &index, const xml::Document &doc, NodeId module)
{
    index.reset();
    for (NodeId e = nextElement(doc, doc.firstChild(module)); e != NoNode; e = nextElement(doc, doc.nextSibling(e))) {
        const TEntryView view = entryView(doc, e);
        if (view.entry)
            index.add(doc.name(e), {e, view});
    }
    index.seal();
}



int specifierFlags(const QRegularExpression &all, const QRegularExpression &upperCase, const QString &reference,
                   const QString &translation)
{
    QString r = matchesJoined(all, reference);
    QString t = matchesJoined(all, translation);
    bool upper = false;
    // A match ends in one of these letters; a text without any has none.
    const bool anyLetter = std::any_of(translation.begin(), translation.end(), [](QChar c) {
        switch (c.unicode()) {
        case u'D': case u'E': case u'F': case u'G': case u'M':
        case u'N': case u'P': case u'S': case u'U': case u'X':
            return true;
        default:
            return false;
        }
    });
    QRegularExpressionMatchIterator it = anyLetter ? upperCase.globalMatch(translation) : QRegularExpressionMatchIterator();
    while (!upper && it.hasNext()) {
        const QStringView found = it.next().capturedView(0);
        upper = IsCapitalSpecifier(found);
    }
    int flags = 0;
    r.remove(u' ');
    if (t.contains(u' ')) {
        flags |= TCheckStrError::InclueBlank;
        t.remove(u' ');
    }
    if (upper)
        flags |= TCheckStrError::NotAllow;
    if (!sameAsciiNoCase(r, t))
        flags |= TCheckStrError::NotMatch;
    return flags;
}

// The messages of one entry whose specifiers disagree, in the order blank,
// match, upper case.
void appendMessages(TCheckMessages &out, int flags, const QString &moduleName, const QString &ident,
                    const QString &translation)
{
    const QString head = QStringLiteral("(Module: ") + moduleName + QStringLiteral(")(Ident: ") + ident
                         + QStringLiteral("){") + translation + u'}';
    const auto add = [&](const QString &pattern) { out.append({formatted(pattern, head), moduleName, ident, 0}); };
    if (flags & TCheckStrError::InclueBlank)
        add(sErrIncludeBlank);
    if (flags & TCheckStrError::NotMatch)
        add(sErrNotMatch);
    if (flags & TCheckStrError::NotAllow)
        add(sErrNotAllow);
}

// The hash of a name under the pack's name comparison: equal names (letter
// case aside) hash alike. Plain ASCII, as nearly every ident is, is folded on
// the fly; anything else through FoldedName.
size_t nameHash(QByteArrayView name)
{
    return NameHash(name);
}

// An entry as the one pass over a document found it, kept small: a large
// pack has a million of them. Name and text are read from the document.
struct TItem
{
    NodeId node;
    NodeId piece;     // its one text piece; NoNode for none or for several
    bool onePiece;
    // Its text may hold a "%" (known when the pass read it in storage order,
    // where reading it costs least; a text of several pieces is assumed to).
    bool percent;

    QByteArrayView name(const xml::Document &doc) const { return doc.name(node); }
    TEntryView view(const xml::Document &doc) const
    {
        TEntryView v;
        v.entry = true;
        v.onePiece = onePiece;
        if (piece != NoNode)
            v.text = doc.value(piece);
        return v;
    }
};

// The entries of the wanted modules, per module, in one flat list.
struct TEntryLists
{
    std::vector<TItem> items;
    std::vector<std::pair<size_t, size_t>> range;   // per slot: first item, count

    const TItem *begin(size_t slot) const { return items.data() + range[slot].first; }
    const TItem *end(size_t slot) const { return begin(slot) + range[slot].second; }
};

// The entries of the wanted modules, found in one pass over the document's
// node table in storage order. Following each module's sibling links instead
// would wait on memory at every entry: a pack read from a file links its
// entries in name order, not in the order they lie. A module's entries lie
// together unless some were added later; only then are they regrouped.
void collectEntries(const xml::Document &doc, const QHash<NodeId, int> &slotOf, size_t slots, TEntryLists &out)
{
    constexpr size_t kUnseen = size_t(-1);
    out.items.clear();
    out.items.reserve(doc.nodeCount() / 2);
    out.range.assign(slots, {kUnseen, 0});
    std::vector<int> slotOfItem;   // filled only once a module turns out to lie in pieces
    bool scattered = false;
    NodeId lastParent = NoNode;
    int slot = -1, lastSlot = -1;
    const NodeId count = NodeId(doc.nodeCount());
    for (NodeId n = 1; n < count; ++n) {
        if (doc.kind(n) != xml::NodeKind::Element)
            continue;
        const NodeId parent = doc.parent(n);   // NoNode for a removed node
        if (parent != lastParent) {
            lastParent = parent;
            slot = parent == NoNode ? -1 : slotOf.value(parent, -1);
        }
        if (slot < 0)
            continue;
        const TEntryView view = entryView(doc, n);
        if (!view.entry)
            continue;
        auto &range = out.range[size_t(slot)];
        if (range.first == kUnseen) {
            range.first = out.items.size();
        } else if (slot != lastSlot && !scattered) {
            // Up to here every module lay in one run: note whose each item is.
            scattered = true;
            slotOfItem.assign(out.items.size(), -1);
            for (size_t other = 0; other < slots; ++other) {
                const auto &r = out.range[other];
                if (r.first != kUnseen)
                    std::fill_n(slotOfItem.begin() + std::ptrdiff_t(r.first), r.second, int(other));
            }
        }
        if (scattered)
            slotOfItem.push_back(slot);
        out.items.push_back({n, view.onePiece ? view.piece : NoNode, view.onePiece,
                             !view.onePiece || view.text.contains('%')});
        ++range.second;
        lastSlot = slot;
    }
    for (auto &range : out.range)
        if (range.first == kUnseen)
            range.first = 0;
    if (!scattered)
        return;
    // Grouped by module, storage order kept within each.
    std::vector<TItem> grouped(out.items.size());
    std::vector<size_t> next(slots);
    size_t at = 0;
    for (size_t i = 0; i < slots; ++i) {
        out.range[i].first = at;
        next[i] = at;
        at += out.range[i].second;
    }
    for (size_t i = 0; i < out.items.size(); ++i)
        grouped[next[size_t(slotOfItem[i])]++] = out.items[i];
    out.items.swap(grouped);
}

// The entries of one reference module by name, in a small open-addressing
// table. A module that holds one name twice is left to the ordered walk,
// where the first of them in document order answers. The entries come in
// storage order, which is seldom name order, so the sorted index (TNameIndex)
// would search for nearly every name: in its place the check of a pair of
// 1M-entry packs took 515-590 ms instead of 295-300 ms.
class TNameTable
{
public:
    // False when two entries share a name.
    bool build(const xml::Document &doc, const TItem *begin, const TItem *end)
    {
        FDoc = &doc;
        FItems = begin;
        const size_t n = size_t(end - begin);
        size_t size = 16;
        while (size < n * 2)
            size *= 2;
        FSlots.assign(size, -1);
        FHashes.resize(n);
        const TItem *items = begin;
        for (size_t i = 0; i < n; ++i) {
            const QByteArrayView name = items[i].name(doc);
            const size_t h = nameHash(name);
            FHashes[i] = h;
            size_t at = h & (size - 1);
            while (FSlots[at] >= 0) {
                const size_t other = size_t(FSlots[at]);
                if (FHashes[other] == h && xml::compareNames(items[other].name(doc), name) == 0)
                    return false;
                at = (at + 1) & (size - 1);
            }
            FSlots[at] = int(i);
        }
        return true;
    }

    const TItem *find(QByteArrayView name) const
    {
        const size_t h = nameHash(name);
        const size_t mask = FSlots.size() - 1;
        for (size_t at = h & mask; FSlots[at] >= 0; at = (at + 1) & mask) {
            const size_t i = size_t(FSlots[at]);
            if (FHashes[i] == h && xml::compareNames(FItems[i].name(*FDoc), name) == 0)
                return &FItems[i];
        }
        return nullptr;
    }

private:
    const xml::Document *FDoc = nullptr;
    const TItem *FItems = nullptr;
    std::vector<int> FSlots;
    std::vector<size_t> FHashes;
};

// A task module and the reference module of the same name.
struct TModulePair
{
    qsizetype task;      // index in the task's module lists
    NodeId taskModule;
    NodeId referModule;
    int referSlot;       // the reference module's entries in the collected lists
};

// What the check needs of both packs, and the engines of one run.
class TPairChecker
{
public:
    TPairChecker(const TbxLocaleResource &refer, const TbxLocaleResource &task)
        : FRefer(refer), FTask(task), FAll(FormatSpecifierPattern()), FUpper(UpperFormatSpecifierPattern())
    {
    }

    // The flags of a task entry against its reference entry; 0 also when
    // neither text holds a "%", which is most entries, decided before any
    // text is decoded.
    int flags(NodeId taskEntry, const TEntryView &taskView, NodeId referEntry, const TEntryView &referView,
              QString &translation)
    {
        const QByteArrayView taskText = taskView.onePiece ? taskView.text : FTask.Resource().textView(taskEntry, FTaskScratch);
        const QByteArrayView referText =
            referView.onePiece ? referView.text : FRefer.Resource().textView(referEntry, FReferScratch);
        if (!taskText.contains('%') && !referText.contains('%'))
            return 0;
        if (surelyAgree(referText.data(), referText.size(), taskText.data(), taskText.size()))
            return 0;
        translation = TbxLocaleResource::toQString(taskText);
        return specifierFlags(FAll, FUpper, TbxLocaleResource::toQString(referText), translation);
    }

    void report(TCheckMessages &out, const TModulePair &pair, NodeId taskEntry, int flags, const QString &translation)
    {
        appendMessages(out, flags, FTask.ModuleNames().at(pair.task),
                       TbxLocaleResource::toQString(FTask.Resource().name(taskEntry)), translation);
    }

    // The task module's entries in document order against the reference
    // module's, looked up in name order: for a reference module that holds a
    // name twice.
    void walk(TCheckMessages &out, const TModulePair &pair)
    {
        const xml::Document &taskDoc = FTask.Resource();
        fillEntryIndex(FIndex, FRefer.Resource(), pair.referModule);
        for (NodeId e = nextElement(taskDoc, taskDoc.firstChild(pair.taskModule)); e != NoNode;
             e = nextElement(taskDoc, taskDoc.nextSibling(e))) {
            const TEntryView view = entryView(taskDoc, e);
            if (!view.entry)
                continue;
            if (const TEntryIndex::Item *r = FIndex.find(taskDoc.name(e))) {
                QString translation;
                if (const int f = flags(e, view, r->value.node, r->value.view, translation))
                    report(out, pair, e, f, translation);
            }
        }
    }

private:
    const TbxLocaleResource &FRefer;
    const TbxLocaleResource &FTask;
    const QRegularExpression FAll;
    const QRegularExpression FUpper;
    QByteArray FTaskScratch, FReferScratch;
    TEntryIndex FIndex;
};

// The check of a run of module pairs. It only reads the packs and the
// collected entries, so runs can go side by side.
TCheckMessages checkModules(const TbxLocaleResource &refer, const TbxLocaleResource &task,
                         const TEntryLists &referItems, const TEntryLists &taskItems, const TModulePair *begin,
                         const TModulePair *end, size_t firstPair)
{
    TCheckMessages messages;
    const xml::Document &referDoc = refer.Resource();
    const xml::Document &taskDoc = task.Resource();
    TPairChecker checker(refer, task);
    TNameTable table;
    int tableSlot = -1;
    bool tableUsable = false;
    struct TFlagged
    {
        NodeId node;
        int flags;
        QString translation;
    };
    std::vector<TFlagged> flagged;
    size_t index = firstPair;
    for (const TModulePair *pair = begin; pair != end; ++pair, ++index) {
        if (pair->referSlot != tableSlot) {
            tableSlot = pair->referSlot;
            tableUsable = table.build(referDoc, referItems.begin(size_t(tableSlot)), referItems.end(size_t(tableSlot)));
        }
        if (!tableUsable) {
            checker.walk(messages, *pair);
            continue;
        }
        flagged.clear();
        for (const TItem *t = taskItems.begin(index); t != taskItems.end(index); ++t) {
            const TItem *r = table.find(taskDoc.name(t->node));
            if (!r)
                continue;
            QString translation;
            // Neither text holds a "%", as nearly every pair: nothing to compare.
            if (!t->percent && !r->percent)
                continue;
            if (const int f = checker.flags(t->node, t->view(taskDoc), r->node, r->view(referDoc), translation))
                flagged.push_back({t->node, f, translation});
        }
        // The entries were met in storage order; the messages follow the
        // document's order. Only modules with faults pay for the walk.
        if (flagged.size() > 1) {
            QHash<NodeId, int> position;
            int at = 0;
            for (NodeId e = taskDoc.firstChild(pair->taskModule); e != NoNode; e = taskDoc.nextSibling(e))
                position.insert(e, at++);
            std::stable_sort(flagged.begin(), flagged.end(), [&position](const TFlagged &a, const TFlagged &b) {
                return position.value(a.node) < position.value(b.node);
            });
        }
        for (const TFlagged &f : flagged)
            checker.report(messages, *pair, f.node, f.flags, f.translation);
    }
    return messages;
}

} // namespace

TCheckStrError::TCheckStrError() : Reg(FormatSpecifierPattern()), FUpper(UpperFormatSpecifierPattern())
{
    Clear();
}

void TCheckStrError::Clear()
{
    FErrorInfo.clear();
    FRefer = nullptr;
    FTask = nullptr;
    FLoaded = false;
    FValid = false;
    FChecked = false;
}

void TCheckStrError::LoadFromFile(const TbxLocaleResource *Refer, const TbxLocaleResource *Task)
{
    Clear();
    FRefer = Refer;
    FTask = Task;
    FLoaded = true;
    FValid = Refer && Task && Task->Valid();
}

QString TCheckStrError::Correct(const QString &Str)
{
    QString result = Str;
    while (result.contains(QLatin1String("% ")))
        result.replace(QLatin1String("% "), QLatin1String("%"));
    return result;
}

int TCheckStrError::Flags(const QString &Reference, const QString &Translation) const
{
    if (SpecifiersSurelyAgree(Reference, Translation))
        return 0;
    return PatternFlags(Reference, Translation);
}

int TCheckStrError::PatternFlags(const QString &Reference, const QString &Translation) const
{
    return specifierFlags(Reg, FUpper, Reference, Translation);
}

bool TCheckStrError::SpecifiersSurelyAgree(QStringView Reference, QStringView Translation)
{
    return surelyAgree(Reference.utf16(), Reference.size(), Translation.utf16(), Translation.size());
}

void TCheckStrError::CheckError()
{
    if (!FValid)
        return;
    FErrorInfo.clear();
    const TbxLocaleResource &refer = *FRefer;
    const TbxLocaleResource &task = *FTask;
    // A report of no errors would claim a check that never ran.
    if (refer.ModuleNames().size() != refer.Modules().size() || task.ModuleNames().size() != task.Modules().size())
        throw EQuillonError(QStringLiteral("The Format strings cannot be checked: the module lists of a pack are out "
                                           "of step with its document."));
    // The modules are paired here, on the calling thread: the reference's
    // name index is built on first use and is not for two threads at once.
    std::vector<TModulePair> pairs;
    QHash<NodeId, int> referSlotOf, taskSlotOf;
    const QStringList &names = task.ModuleNames();
    pairs.reserve(size_t(names.size()));
    for (qsizetype i = 0; i < names.size(); ++i) {
        const NodeId referModule = refer.FindModule(names.at(i));
        const NodeId taskModule = task.Modules().at(i);
        if (referModule == NoNode || taskSlotOf.contains(taskModule))
            continue;
        const int referSlot = int(referSlotOf.size());
        const auto slot = referSlotOf.constFind(referModule);
        pairs.push_back({i, taskModule, referModule, slot == referSlotOf.cend() ? referSlot : slot.value()});
        if (slot == referSlotOf.cend())
            referSlotOf.insert(referModule, referSlot);
        taskSlotOf.insert(taskModule, int(pairs.size() - 1));
    }

    // One pass over each document, side by side on a large pack; then the
    // pairs are matched in a few runs, whose messages keep the module order.
    TEntryLists referItems, taskItems;
    const bool large = pairs.size() >= kModulesPerRun;
    {
        std::future<void> referPass;
        if (large)
            referPass = std::async(std::launch::async,
                                   [&] { collectEntries(refer.Resource(), referSlotOf, referSlotOf.size(), referItems); });
        else
            collectEntries(refer.Resource(), referSlotOf, referSlotOf.size(), referItems);
        collectEntries(task.Resource(), taskSlotOf, pairs.size(), taskItems);
        if (referPass.valid())
            referPass.get();
    }
    const size_t parts = large ? std::clamp<size_t>(std::thread::hardware_concurrency(), 1, kMaxRuns) : 1;
    const auto boundary = [&](size_t part) { return pairs.size() * part / parts; };
    std::vector<std::future<TCheckMessages>> others;
    for (size_t part = 1; part < parts; ++part)
        others.push_back(std::async(std::launch::async, [&, part] {
            return checkModules(refer, task, referItems, taskItems, pairs.data() + boundary(part),
                                pairs.data() + boundary(part + 1), boundary(part));
        }));
    FErrorInfo = checkModules(refer, task, referItems, taskItems, pairs.data(), pairs.data() + boundary(1), 0);
    for (auto &other : others)
        FErrorInfo.append(other.get());
    FChecked = true;
}

QString TCheckStrError::ReportHead(qsizetype errors)
{
    return sFormatErrorsHeader + QStringLiteral("\nErrors: ") + QString::number(errors);
}

QString TCheckStrError::Report(const QStringList &messages)
{
    QString report = ReportHead(messages.size());
    for (const QString &message : messages)
        report += u'\n' + message;
    return report;
}
