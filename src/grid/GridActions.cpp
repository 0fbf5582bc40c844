#include "grid/GridActions.h"

#include "grid/GridColumns.h"

#include "platform/AsciiCase.h"
#include "platform/MemoryAdvice.h"

#include "packs/LocaleResource.h"
#include "packs/NameIndex.h"
#include "platform/TreeList.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using xml::NodeId;
using xml::NoNode;

namespace {

const QByteArrayView kName("Name");

// The child elements of a few parents, gathered before their rows are made.
// A step from one sibling to the next mostly waits for memory: the nodes are
// linked in sorted order, not in the order they lie in memory. So several
// parents are walked at once, and their waits overlap.
class TChildLists
{
public:
    // Gathers the child elements of `count` parents (NoNode for none).
    void gather(const xml::Document *doc, const NodeId *parents, size_t count)
    {
        for (std::vector<NodeId> &lane : FLanes)
            lane.clear();
        FRanges.assign(count, Range());
        if (!doc)
            return;
        struct Walk
        {
            size_t parent = 0;
            NodeId at = NoNode;
        };
        Walk walks[Lanes];
        size_t next = 0;
        // Starts lane `l` on the next parent that has child elements.
        auto start = [&](size_t l) {
            while (next < count) {
                const size_t p = next++;
                FRanges[p] = {std::uint32_t(l), std::uint32_t(FLanes[l].size()), 0};
                const NodeId first = parents[p] != NoNode ? doc->firstChildElement(parents[p]) : NoNode;
                if (first != NoNode) {
                    walks[l] = {p, first};
                    return;
                }
            }
            walks[l].at = NoNode;
        };
        for (size_t l = 0; l < Lanes; ++l)
            start(l);
        for (bool any = true; any;) {
            any = false;
            for (size_t l = 0; l < Lanes; ++l) {
                Walk &walk = walks[l];
                if (walk.at == NoNode)
                    continue;
                any = true;
                FLanes[l].push_back(walk.at);
                ++FRanges[walk.parent].count;
                walk.at = doc->nextSiblingElement(walk.at);
                if (walk.at == NoNode)
                    start(l);
            }
        }
    }

    // The child elements of parents[i] of the last gather, in document order.
    const NodeId *begin(size_t i) const { return FLanes[FRanges[i].lane].data() + FRanges[i].offset; }
    size_t size(size_t i) const { return FRanges[i].count; }

private:
    static constexpr size_t Lanes = 16;
    struct Range
    {
        std::uint32_t lane = 0;
        std::uint32_t offset = 0;
        std::uint32_t count = 0;
    };
    std::vector<NodeId> FLanes[Lanes];
    std::vector<Range> FRanges;
};

// One module of the grid from a reference module and a task module (either
// may be missing). Only elements without child elements become entry rows.
class TModuleFiller
{
public:
    TModuleFiller(TTreeList *tl, const xml::Document *refer, const xml::Document *task)
        : FTL(tl), FRefer(refer), FTask(task)
    {
    }

    // `t`: the task module, NoNode when there is none. `referElements` and
    // `taskElements`: the child elements of the two modules, gathered beforehand.
    void fill(int moduleRow, NodeId t, const NodeId *referElements, size_t referCount, const NodeId *taskElements,
              size_t taskCount)
    {
        FTaskEntries.reset();
        for (size_t i = 0; i < taskCount; ++i) {
            if (i + Ahead < taskCount)
                prefetchName(*FTask, taskElements[i + Ahead]);
            FTaskEntries.add(FTask->name(taskElements[i]), taskElements[i]);
        }
        if (t != NoNode)
            FTaskEntries.seal();

        // The reference module gives its entries in order and marks the
        // task's elements whose names occur anywhere below it: those are not
        // listed again as entries of the task's own.
        for (size_t i = 0; i < referCount; ++i) {
            if (i + Ahead < referCount)
                prefetchName(*FRefer, referElements[i + Ahead]);
            const NodeId entry = referElements[i];
            const QByteArrayView name = FRefer->name(entry);
            const auto *hit = t != NoNode ? FTaskEntries.markFound(name) : nullptr;
            const NodeId translated = hit ? hit->value : NoNode;
            if (FRefer->hasChildElements(entry)) {
                if (t != NoNode)
                    markDescendants(entry);
                continue;
            }
            const int row = FTL->AddChild(moduleRow);
            FTL->SetTextUtf8(row, colIdent, name);
            FTL->SetTextUtf8(row, colRefer, FRefer->textView(entry, FScratch));
            if (translated != NoNode)
                FTL->SetTextUtf8(row, colTask, FTask->textView(translated, FScratch));
        }
        if (t == NoNode)
            return;
        for (size_t order = 0; order < taskCount; ++order) {
            const NodeId f = taskElements[order];
            if (FTaskEntries.found(order) || FTask->hasChildElements(f))
                continue;
            const int row = FTL->AddChild(moduleRow);
            FTL->SetTextUtf8(row, colIdent, FTask->name(f));
            FTL->SetTextUtf8(row, colTask, FTask->textView(f, FScratch));
        }
    }

private:
    // Marks the task's elements named like any element below `entry`.
    void markDescendants(NodeId entry)
    {
        std::vector<NodeId> &stack = FStack;
        stack.assign(1, entry);
        while (!stack.empty()) {
            const NodeId parent = stack.back();
            stack.pop_back();
            for (NodeId e = FRefer->firstChildElement(parent); e != NoNode; e = FRefer->nextSiblingElement(e)) {
                FTaskEntries.markFound(FRefer->name(e));
                if (FRefer->hasChildElements(e))
                    stack.push_back(e);
            }
        }
    }

    TTreeList *FTL;
    const xml::Document *FRefer;
    const xml::Document *FTask;
    // How many elements ahead of the one being worked on their bytes are
    // asked for: enough to cover a wait for memory, few enough to stay cached.
    static constexpr size_t Ahead = 8;

    // Asks for the bytes of an element's name ahead of their use, with the
    // next line: in a document as read, the element's text follows its name.
    static void prefetchName(const xml::Document &doc, NodeId element)
    {
        const char *name = doc.name(element).data();
        prefetchMemory(name);
        prefetchMemory(name + 64);
    }

    TNameIndex<NodeId> FTaskEntries;
    std::vector<NodeId> FStack;
    QByteArray FScratch;
};

// Whether `needle` (not empty) occurs in `text`, unit for unit, as
// QStringView::contains answers. Eight starting positions are tested at once
// for the needle's first and last unit, so few reach the full comparison: a
// search of a million-row grid for a common word stays a fraction of loading.
// Measured on the 100k grid: 4.5-4.8 ms, against 6.9-7.2 ms with
// QStringView::contains (Qt::CaseSensitive) and 9.2 ms with QStringMatcher;
// the library would put the filter over its target of 0.2 x the pair load.
bool occursIn(QStringView text, QStringView needle)
{
    const qsizetype n = needle.size();
    const qsizetype starts = text.size() - n + 1;
    if (starts <= 0)
        return false;
    const char16_t *h = text.utf16();
    const char16_t *p = needle.utf16();
    const size_t bytes = size_t(n) * sizeof(char16_t);
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi16(short(p[0]));
    const __m128i last = _mm_set1_epi16(short(p[n - 1]));
    for (; i + 8 <= starts; i += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(h + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(h + i + n - 1));
        auto mask = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi16(a, first), _mm_cmpeq_epi16(b, last))));
        while (mask) {
            const int at = std::countr_zero(mask) / 2;   // two mask bits per unit
            if (std::memcmp(h + i + at, p, bytes) == 0)
                return true;
            mask &= ~(3u << (2 * at));
        }
    }
#endif
    for (; i < starts; ++i)
        if (h[i] == p[0] && std::memcmp(h + i, p, bytes) == 0)
            return true;
    return false;
}

bool isEnter(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

bool isCtrl(int key, Qt::KeyboardModifiers shift, Qt::Key which)
{
    return key == which && (shift & Qt::ControlModifier);
}

// One walk over the entry rows: each gets its visibility from `visible`, each
// module row is shown when at least one of its entry rows is.
template<class Rule>
void filterRows(TTreeList *TL, Rule visible)
{
    if (!TL || TL->ColumnCount() < GridColumnCount)
        return;
    TL->BeginUpdate();
    const int modules = TL->TopCount();
    for (int m = 0; m < modules; ++m) {
        const int top = TL->TopRow(m);
        const int end = top + 1 + TL->ChildCount(top);
        bool any = false;
        for (int row = top + 1; row < end; ++row) {
            const bool shown = visible(row);
            TL->SetVisible(row, shown);
            any |= shown;
        }
        TL->SetVisible(top, any);
    }
    TL->EndUpdate();
}

} // namespace

std::shared_ptr<ITLAction> NewTLAction()
{
    return std::make_shared<TTLAction>();
}

void TTLAction::UpdateTree(const TbxLocaleResource *ReferRes, const TbxLocaleResource *TaskRes, TTreeList *TL)
{
    if (!TL || TL->ColumnCount() < GridColumnCount)
        return;
    const xml::Document *referDoc = ReferRes ? &ReferRes->Resource() : nullptr;
    const xml::Document *taskDoc = TaskRes ? &TaskRes->Resource() : nullptr;

    // The modules of the grid in their order: every reference module with the
    // task module of its name, then the task modules the reference lacks.
    QStringList names;
    std::vector<NodeId> referModules, taskModules;
    if (ReferRes) {
        TNameIndex<NodeId> taskIndex;
        if (TaskRes)
            taskIndex = TaskRes->ModuleIndex();
        const QStringList &referNames = ReferRes->ModuleNames();
        const auto &modules = ReferRes->Modules();
        for (qsizetype i = 0; i < modules.size(); ++i) {
            names << referNames.value(i);
            referModules.push_back(modules[i]);
            const auto *hit = TaskRes ? taskIndex.find(referDoc->attribute(modules[i], kName)) : nullptr;
            taskModules.push_back(hit ? hit->value : NoNode);
        }
    }
    if (TaskRes) {
        TNameIndex<NodeId> referIndex;
        if (ReferRes)
            referIndex = ReferRes->ModuleIndex();
        const QStringList &taskNames = TaskRes->ModuleNames();
        const auto &modules = TaskRes->Modules();
        for (qsizetype i = 0; i < modules.size(); ++i) {
            if (!referIndex.empty() && referIndex.find(taskDoc->attribute(modules[i], kName)))
                continue;
            names << taskNames.value(i);
            referModules.push_back(NoNode);
            taskModules.push_back(modules[i]);
        }
    }

    TL->BeginUpdate();
    TL->Clear();
    TModuleFiller filler(TL, referDoc, taskDoc);
    TChildLists referElements, taskElements;
    // A few modules at a time: their nodes are still in the cache when their
    // rows are made.
    constexpr size_t Batch = 16;
    for (size_t first = 0; first < referModules.size(); first += Batch) {
        const size_t count = std::min(Batch, referModules.size() - first);
        referElements.gather(referDoc, referModules.data() + first, count);
        taskElements.gather(taskDoc, taskModules.data() + first, count);
        for (size_t i = 0; i < count; ++i) {
            const int row = TL->AddTop(names[qsizetype(first + i)]);
            filler.fill(row, taskModules[first + i], referElements.begin(i), referElements.size(i),
                        taskElements.begin(i), taskElements.size(i));
        }
    }
    TL->EndUpdate();
}

void TTLAction::SaveTree(TbxLocaleResource *TaskRes, TTreeList *TL, const QString &FileName, bool UseAutoClear)
{
    if (!TaskRes || !TL || TL->ColumnCount() < GridColumnCount)
        return;
    TbxLocaleResource merged;
    merged.NewResource(TaskRes->LocaleID(), TaskRes->Description(), TaskRes->Title(), TaskRes->Ver());
    const int modules = TL->TopCount();
    for (int m = 0; m < modules; ++m) {
        const int top = TL->TopRow(m);
        const int children = TL->ChildCount(top);
        if (UseAutoClear) {
            if (children == 0)
                continue;
            if (children == 1) {
                const int only = top + 1;
                if (TL->Text(only, colIdent) == u"XZoom"
                    || (TL->Text(only, colRefer).isEmpty() && TL->Text(only, colTask).isEmpty()))
                    continue;
            }
        }
        const QString module = TL->TextString(top, colIdent);
        merged.AddModule(module);
        for (int row = top + 1; row <= top + children; ++row) {
            const QStringView translation = TL->Text(row, colTask);
            const QString value = (translation.isEmpty() ? TL->Text(row, colRefer) : translation).toString();
            // Nothing is stored for a row without text. Writing the empty
            // value would delete an entry of the same name in other letter
            // case that an earlier row of this module has just written.
            if (!value.isEmpty())
                merged.WriteStr(module, TL->TextString(row, colIdent), value);
        }
    }
    merged.SaveResource(FileName);
    UpdateTree(TaskRes, &merged, TL);
}

QString TTLAction::KeyUp(TTreeList *TL, int &Key, Qt::KeyboardModifiers Shift, int Column, bool SelectAll)
{
    if (!TL || TL->FocusedRow() < 0 || TL->FocusedColumn() < 0 || TL->ColumnCount() < Column + 1)
        return {};
    const int n = TL->FocusedRow();
    const int N = TL->Count();
    if (isEnter(Key)) {
        if (n < N - 1)
            Editing(TL, Column, SelectAll);
    } else if (isCtrl(Key, Shift, Qt::Key_D)) {
        Editing(TL, Column, SelectAll);
    } else if (isCtrl(Key, Shift, Qt::Key_C)) {
        return TL->TextString(n, TL->FocusedColumn());
    }
    return {};
}

void TTLAction::KeyDown(TTreeList *TL, int &Key, Qt::KeyboardModifiers Shift, int Column)
{
    if (!TL || TL->FocusedRow() < 0 || TL->ColumnCount() < Column + 1)
        return;
    const int n = TL->FocusedRow();
    const int N = TL->Count();
    if (isEnter(Key)) {
        if (n >= N - 1)
            return;
        // Walks only the rows it skips: cheap on a filtered million-row grid.
        for (int row = n + 1; row < N; ++row) {
            if (TL->Visible(row)) {
                TL->SetFocused(row, TL->FocusedColumn());
                TL->MakeVisible(row);
                return;
            }
        }
    } else if (isCtrl(Key, Shift, Qt::Key_D)) {
        TL->SetText(n, Column, {});
    } else if (Key == Qt::Key_Delete) {
        if (n < N - 1)
            TL->DeleteRow(n);
    }
}

void TTLAction::Editing(TTreeList *TL, int Column, bool SelectAll)
{
    if (!TL || TL->FocusedRow() < 0 || TL->ColumnCount() < Column + 1)
        return;
    const int row = TL->FocusedRow();
    TL->MakeVisible(row);
    TL->OpenEditor(row, Column, SelectAll);
}

int TTLAction::FindNode(const TTreeList *TL, int Column, const QString &AName)
{
    if (!TL || Column < 0 || Column >= TL->ColumnCount())
        return -1;
    for (int m = 0; m < TL->TopCount(); ++m) {
        const int row = TL->TopRow(m);
        if (sameAsciiNoCase(TL->Text(row, Column), AName))
            return row;
    }
    return -1;
}

int TTLAction::FindNode(const TTreeList *TL, int TLNode, int Column, const QString &AName)
{
    if (!TL || TLNode < 0 || TLNode >= TL->Count() || Column < 0 || Column >= TL->ColumnCount())
        return -1;
    const int children = TL->ChildCount(TLNode);
    for (int row = TLNode + 1; row <= TLNode + children; ++row)
        if (sameAsciiNoCase(TL->Text(row, Column), AName))
            return row;
    return -1;
}

void TTLAction::Find(const QString &Str, TTreeList *TL)
{
    if (Str.isEmpty()) {
        filterRows(TL, [](int) { return true; });
        return;
    }
    filterRows(TL, [TL, &Str](int row) { return occursIn(TL->Text(row, colRefer), Str) || occursIn(TL->Text(row, colTask), Str); });
}

void TTLAction::UntranslatedOnly(TTreeList *TL)
{
    filterRows(TL, [TL](int row) { return TL->Text(row, colTask).isEmpty(); });
}

void TTLAction::AllVisible(TTreeList *TL)
{
    filterRows(TL, [](int) { return true; });
}
