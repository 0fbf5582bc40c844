#include "grid/GridActions.h"

#include "grid/GridColumns.h"

#include "platform/AsciiCase.h"
#include "platform/MemoryAdvice.h"

#include "packs/LocaleResource.h"
#include "packs/NameIndex.h"
#include "platform/TreeList.h"

#include <algorithm>
#include <climits>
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

// Asks for the memory of entries ahead of the one being worked on: an entry's
// node some steps ahead, and its name (with the next line, where a document
// as read holds its text) half as far ahead, when the node is in cache. The
// records list entries in name order, which a file seldom follows, so every
// entry would otherwise wait; the walk runs on across modules, whose entries
// are few, in the order the rows are made.
class TEntriesAhead
{
public:
    struct List
    {
        const xml::Document *doc;
        const TEntryRecords *records;
    };
    explicit TEntriesAhead(std::vector<List> lists) : FLists(std::move(lists))
    {
        for (size_t i = 0; i < Ahead; ++i) {
            nodeAhead();
            nodeAhead();
            nameAhead();
        }
    }
    // Once per entry worked on.
    void step()
    {
        nodeAhead();
        nameAhead();
    }

private:
    // How many entries ahead a name is asked for: enough to cover a wait for
    // memory, few enough to stay cached.
    static constexpr size_t Ahead = 8;
    struct Cursor
    {
        size_t list = 0;
        size_t at = 0;
    };
    // The entry at the cursor, moving it on; null past the end.
    const TEntryRecord *next(Cursor &c, const xml::Document *&doc)
    {
        while (c.list < FLists.size() && c.at >= FLists[c.list].records->size()) {
            ++c.list;
            c.at = 0;
        }
        if (c.list >= FLists.size())
            return nullptr;
        doc = FLists[c.list].doc;
        return &(*FLists[c.list].records)[c.at++];
    }
    void nodeAhead()
    {
        const xml::Document *doc = nullptr;
        if (const TEntryRecord *r = next(FNode, doc))
            doc->prefetchNode(r->node);
    }
    void nameAhead()
    {
        const xml::Document *doc = nullptr;
        if (const TEntryRecord *r = next(FName, doc)) {
            const char *name = doc->name(r->node).data();
            prefetchMemory(name);
            prefetchMemory(name + 64);
        }
    }

    std::vector<List> FLists;
    Cursor FNode, FName;
};

// One module of the grid from a reference module and a task module (either
// may be missing). Only elements without child elements become entry rows.
class TModuleFiller
{
public:
    // `lists`: the record lists fill() will be given, in the order it takes
    // them (each module's task list, then its reference list).
    TModuleFiller(TTreeList *tl, const xml::Document *refer, const xml::Document *task,
                  std::vector<TEntriesAhead::List> lists)
        : FTL(tl), FRefer(refer), FTask(task), FAhead(std::move(lists))
    {
    }

    // `t`: the task module, NoNode when there is none. `referElements` and
    // `taskElements`: the entry records of the two modules.
    void fill(int moduleRow, NodeId t, const TEntryRecords &referElements, const TEntryRecords &taskElements)
    {
        const size_t referCount = referElements.size();
        const size_t taskCount = taskElements.size();
        FTaskEntries.reset();
        FTaskEntries.reserve(taskCount);
        for (size_t i = 0; i < taskCount; ++i) {
            FAhead.step();
            FTaskEntries.add(FTask->name(taskElements[i].node), taskElements[i].node);
        }
        if (t != NoNode)
            FTaskEntries.seal();

        // The reference module gives its entries in order and marks the
        // task's elements whose names occur anywhere below it: those are not
        // listed again as entries of the task's own.
        for (size_t i = 0; i < referCount; ++i) {
            FAhead.step();
            const NodeId entry = referElements[i].node;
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
            const NodeId f = taskElements[order].node;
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

    TEntriesAhead FAhead;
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
    std::vector<NodeId> taskModules;
    std::vector<const TEntryRecords *> referEntries, taskEntries;
    static const TEntryRecords none;
    if (ReferRes) {
        TNameIndex<NodeId> taskIndex;
        if (TaskRes)
            taskIndex = TaskRes->ModuleIndex();
        const QStringList &referNames = ReferRes->ModuleNames();
        const auto &modules = ReferRes->Modules();
        for (qsizetype i = 0; i < modules.size(); ++i) {
            names << referNames.value(i);
            referEntries.push_back(&ReferRes->Entries(i));
            const auto *hit = TaskRes ? taskIndex.find(referDoc->attribute(modules[i], kName)) : nullptr;
            taskModules.push_back(hit ? hit->value : NoNode);
            taskEntries.push_back(hit ? &TaskRes->EntriesOf(hit->value) : &none);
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
            referEntries.push_back(&none);
            taskModules.push_back(modules[i]);
            taskEntries.push_back(&TaskRes->Entries(i));
        }
    }

    std::vector<TEntriesAhead::List> lists;
    lists.reserve(2 * taskModules.size());
    for (size_t i = 0; i < taskModules.size(); ++i) {
        lists.push_back({taskDoc, taskEntries[i]});
        lists.push_back({referDoc, referEntries[i]});
    }

    // Room for every row and text at once, from bounds: every entry of both
    // packs, and every byte of their names and texts (a UTF-16 unit per
    // UTF-8 byte at most).
    size_t rows = taskModules.size();
    for (size_t i = 0; i < taskModules.size(); ++i)
        rows += referEntries[i]->size() + taskEntries[i]->size();
    const qsizetype textUnits = (referDoc ? referDoc->stringBytes() : 0) + (taskDoc ? taskDoc->stringBytes() : 0);

    TL->BeginUpdate();
    TL->Clear();
    TL->Reserve(int(std::min<size_t>(rows, INT_MAX)), textUnits);
    TModuleFiller filler(TL, referDoc, taskDoc, std::move(lists));
    for (size_t i = 0; i < taskModules.size(); ++i) {
        const int row = TL->AddTop(names[qsizetype(i)]);
        filler.fill(row, taskModules[i], *referEntries[i], *taskEntries[i]);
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
