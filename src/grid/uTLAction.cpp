/*
 * Builds, saves, navigates and filters the translation grid. UpdateTree pairs the modules of the
 * reference and task packs by their Name attribute, using TNameIndex, a name-sorted list with a
 * cursor that moves forward. TModuleFiller turns each pair into entry rows, putting task-only
 * entries after the reference ones. SaveTree writes the grid into a fresh pack and rebuilds the
 * grid from it. The key handlers, FindNode and filterRows all take a module row to be followed
 * directly by its entry rows.
 */
#include "grid/uTLAction.h"

#include "packs/bxMUI.h"
#include "platform/TreeList.h"

#include <algorithm>
#include <vector>

using xml::NodeId;
using xml::NoNode;

namespace {

// The attribute holding a module's name is the key for both module indexes, while the grid's
// module labels come from ModuleNames.
const QByteArrayView kName("Name");

// Named elements looked up by name without case, the first of equal names
// winning as in document order. Packs are read in sorted order, so the list is
// usually taken as it is and lookups in ascending order walk it once; a list
// changed since it was read is sorted (stably) first.
class TNameIndex
{
public:
    // The view does not own its bytes, so an index stays good only while the document it was built
    // from is unchanged.
    struct Item
    {
        QByteArrayView name;
        NodeId node;
    };

    void reset() { FItems.clear(); FCursor = 0; }
    void add(QByteArrayView name, NodeId node) { FItems.push_back({name, node}); }
    // The is_sorted check costs one pass and leaves input that is already in order untouched.
    // stable_sort keeps equal names in insertion order, so find still lands on the first of them.
    void seal()
    {
        const auto less = [](const Item &a, const Item &b) { return xml::compareNames(a.name, b.name) < 0; };
        if (!std::is_sorted(FItems.begin(), FItems.end(), less))
            std::stable_sort(FItems.begin(), FItems.end(), less);
        FCursor = 0;
    }
    bool empty() const { return FItems.empty(); }

    // Leaves FCursor at the first item not below name. Example with [a, b, c]: find b moves the
    // cursor from 0 to 1 and returns b's node, and find c moves on to 2. Find a then sees that a
    // is not above b and falls back to a binary search, which resets the cursor to 0.
    NodeId find(QByteArrayView name)
    {
        const size_t n = FItems.size();
        if (FCursor > 0 && xml::compareNames(name, FItems[FCursor - 1].name) <= 0) {
            FCursor = size_t(std::lower_bound(FItems.begin(), FItems.end(), name,
                                              [](const Item &item, QByteArrayView key) {
                                                  return xml::compareNames(item.name, key) < 0;
                                              }) - FItems.begin());
        } else {
            while (FCursor < n && xml::compareNames(FItems[FCursor].name, name) < 0)
                ++FCursor;
        }
        // The cursor may stop at a greater name or past the end; only an equal name counts as a
        // hit.
        if (FCursor < n && xml::namesEqual(FItems[FCursor].name, name))
            return FItems[FCursor].node;
        return NoNode;
    }

private:
    std::vector<Item> FItems;
    size_t FCursor = 0;
};

// One module of the grid from a reference module and a task module (either
// may be missing). Only elements without child elements become entry rows.
class TModuleFiller
{
public:
    // The documents are borrowed, and either may be null. UpdateTree then passes only NoNode for
    // that side.
    TModuleFiller(TTreeList *tl, const xml::Document *refer, const xml::Document *task)
        : FTL(tl), FRefer(refer), FTask(task)
    {
    }

    void fill(int moduleRow, NodeId r, NodeId t)
    {
        // The task index is rebuilt for each module from all direct children, leaves or not. With
        // no task module the old index is left in place but is never consulted.
        if (t != NoNode) {
            FTaskEntries.reset();
            for (NodeId e = FTask->firstChildElement(t); e != NoNode; e = FTask->nextSiblingElement(e))
                FTaskEntries.add(FTask->name(e), e);
            FTaskEntries.seal();
        }
        if (r != NoNode) {
            for (NodeId e = FRefer->firstChildElement(r); e != NoNode; e = FRefer->nextSiblingElement(e)) {
                // Elements that hold child elements get no row, here and among the task-only
                // entries below.
                if (FRefer->hasChildElements(e))
                    continue;
                const QByteArrayView name = FRefer->name(e);
                const int row = FTL->AddChild(moduleRow);
                FTL->SetTextUtf8(row, 0, name);
                FTL->SetTextUtf8(row, 1, FRefer->textView(e, FScratch));
                if (t != NoNode) {
                    const NodeId translated = FTaskEntries.find(name);
                    if (translated != NoNode)
                        FTL->SetTextUtf8(row, 2, FTask->textView(translated, FScratch));
                }
            }
        }
        if (t == NoNode)
            return;
        // With no reference module, every task leaf is added.
        if (r != NoNode)
            indexReferenceNames(r);
        for (NodeId f = FTask->firstChildElement(t); f != NoNode; f = FTask->nextSiblingElement(f)) {
            if (FTask->hasChildElements(f))
                continue;
            const QByteArrayView name = FTask->name(f);
            // Names from any depth of the reference module count. A task leaf that matches a
            // nested reference element is therefore also left out, not only one that matches an
            // entry row.
            if (r != NoNode && FReferNames.find(name) != NoNode)
                continue;
            const int row = FTL->AddChild(moduleRow);
            FTL->SetTextUtf8(row, 0, name);
            FTL->SetTextUtf8(row, 2, FTask->textView(f, FScratch));
        }
    }

private:
    // Every element below the reference module, at any depth.
    void indexReferenceNames(NodeId r)
    {
        FReferNames.reset();
        std::vector<NodeId> stack;
        for (NodeId e = FRefer->firstChildElement(r); e != NoNode; e = FRefer->nextSiblingElement(e)) {
            FReferNames.add(FRefer->name(e), e);
            if (FRefer->hasChildElements(e))
                stack.push_back(e);
        }
        while (!stack.empty()) {
            const NodeId parent = stack.back();
            stack.pop_back();
            for (NodeId e = FRefer->firstChildElement(parent); e != NoNode; e = FRefer->nextSiblingElement(e)) {
                FReferNames.add(FRefer->name(e), e);
                if (FRefer->hasChildElements(e))
                    stack.push_back(e);
            }
        }
        FReferNames.seal();
    }

    TTreeList *FTL;
    const xml::Document *FRefer;
    const xml::Document *FTask;
    TNameIndex FTaskEntries;
    TNameIndex FReferNames;
    QByteArray FScratch;
};

TNameIndex moduleIndex(const TbxLocaleResource &res)
{
    TNameIndex index;
    const xml::Document &doc = res.Resource();
    for (NodeId m : res.Modules())
        index.add(doc.attribute(m, kName), m);
    index.seal();
    return index;
}

// Only A to Z are folded; every other unit must match exactly, so "Ä" and "ä" differ.
bool sameAsciiNoCase(QStringView a, QStringView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a[i].unicode();
        char16_t y = b[i].unicode();
        if (x == y)
            continue;
        if (x >= 'A' && x <= 'Z')
            x = char16_t(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = char16_t(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

bool isEnter(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// Only the Control bit is tested, so Ctrl+Shift+D also counts as Ctrl+D.
bool isCtrl(int key, Qt::KeyboardModifiers shift, Qt::Key which)
{
    return key == which && (shift & Qt::ControlModifier);
}

// One walk over the entry rows: each gets its visibility from `visible`, each
// module row is shown when at least one of its entry rows is.
template<class Rule>
void filterRows(TTreeList *TL, Rule visible)
{
    if (!TL || TL->ColumnCount() < 3)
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
        // A module with no entry rows ends up hidden, even under a rule that accepts every row, as
        // in AllVisible.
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
    // With too few columns the grid is left as it was, not cleared.
    if (!TL || TL->ColumnCount() < 3)
        return;
    TL->BeginUpdate();
    TL->Clear();
    const xml::Document *referDoc = ReferRes ? &ReferRes->Resource() : nullptr;
    const xml::Document *taskDoc = TaskRes ? &TaskRes->Resource() : nullptr;
    TModuleFiller filler(TL, referDoc, taskDoc);
    TNameIndex taskModules;
    if (TaskRes)
        taskModules = moduleIndex(*TaskRes);

    if (ReferRes) {
        const QStringList &names = ReferRes->ModuleNames();
        const auto &modules = ReferRes->Modules();
        for (qsizetype i = 0; i < modules.size(); ++i) {
            // names.value(i) gives an empty label when ModuleNames is shorter than Modules. The
            // lookup key is the Name attribute, not this label.
            const int row = TL->AddTop(names.value(i));
            const NodeId task = TaskRes ? taskModules.find(referDoc->attribute(modules[i], kName)) : NoNode;
            filler.fill(row, modules[i], task);
        }
    }
    if (TaskRes) {
        TNameIndex referModules;
        if (ReferRes)
            referModules = moduleIndex(*ReferRes);
        const QStringList &names = TaskRes->ModuleNames();
        const auto &modules = TaskRes->Modules();
        for (qsizetype i = 0; i < modules.size(); ++i) {
            // When there is no reference index, or it is empty, every task module is appended
            // after the reference modules.
            if (!referModules.empty() && referModules.find(taskDoc->attribute(modules[i], kName)) != NoNode)
                continue;
            const int row = TL->AddTop(names.value(i));
            filler.fill(row, NoNode, modules[i]);
        }
    }
    TL->EndUpdate();
}

// Each string becomes one top row, with its 1-based position in column 0 and its text in column 1;
// the third string shows as "3".
void TTLAction::UpdateTree(const QStringList *List, TTreeList *TL)
{
    if (!List || !TL || TL->ColumnCount() < 2)
        return;
    TL->BeginUpdate();
    TL->Clear();
    for (qsizetype i = 0; i < List->size(); ++i) {
        const int row = TL->AddTop(QString::number(i + 1));
        TL->SetText(row, 1, List->at(i));
    }
    TL->EndUpdate();
}

void TTLAction::SaveTree(TbxLocaleResource *TaskRes, TTreeList *TL, const QString &FileName, bool UseAutoClear)
{
    if (!TaskRes || !TL || TL->ColumnCount() < 3)
        return;
    // The new pack carries the task's locale, description, title and version; TaskRes itself is
    // never written here.
    TbxLocaleResource merged;
    merged.NewResource(TaskRes->LocaleID(), TaskRes->Description(), TaskRes->Title(), TaskRes->Ver());
    const int modules = TL->TopCount();
    for (int m = 0; m < modules; ++m) {
        const int top = TL->TopRow(m);
        const int children = TL->ChildCount(top);
        // Auto clear skips modules with no entries, and modules whose only entry is named XZoom or
        // has both texts empty. A module with two or more entries is always kept.
        if (UseAutoClear) {
            if (children == 0)
                continue;
            if (children == 1) {
                const int only = top + 1;
                if (TL->Text(only, 0) == u"XZoom" || (TL->Text(only, 1).isEmpty() && TL->Text(only, 2).isEmpty()))
                    continue;
            }
        }
        const QString module = TL->TextString(top, 0);
        merged.AddModule(module);
        for (int row = top + 1; row <= top + children; ++row) {
            const QStringView translation = TL->Text(row, 2);
            // Example: an entry with reference Open and an empty translation is saved as Open; a
            // non-empty translation wins.
            const QString value = (translation.isEmpty() ? TL->Text(row, 1) : translation).toString();
            merged.WriteStr(module, TL->TextString(row, 0), value);
        }
    }
    merged.SaveResource(FileName);
    // After this call TaskRes fills the reference column and the saved pack fills the translation
    // column.
    UpdateTree(TaskRes, &merged, TL);
}

QString TTLAction::KeyUp(TTreeList *TL, int &Key, Qt::KeyboardModifiers Shift, int Column, bool SelectAll)
{
    // Column must lie within the grid; Key is only read here, never changed.
    if (!TL || TL->FocusedRow() < 0 || TL->FocusedColumn() < 0 || TL->ColumnCount() < Column + 1)
        return {};
    const int n = TL->FocusedRow();
    const int N = TL->Count();
    if (isEnter(Key)) {
        // Enter opens the editor unless the focused row is the last one, so on a 10-row grid it
        // does nothing on row 9.
        if (n < N - 1)
            Editing(TL, Column, SelectAll);
    } else if (isCtrl(Key, Shift, Qt::Key_D)) {
        Editing(TL, Column, SelectAll);
    } else if (isCtrl(Key, Shift, Qt::Key_C)) {
        // Copies the focused cell, whose column may differ from Column.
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
        // On the last row Enter does nothing. Otherwise the focus moves to the next visible row,
        // module rows included, keeping the focused column. If every later row is hidden, the
        // focus stays.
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
        // This key never deletes the last row.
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
    // Only module rows are compared, so entry rows with the same text are never returned.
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
    // The ChildCount rows right after TLNode are compared; TLNode itself is not.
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
    filterRows(TL, [TL, &Str](int row) {
        // The match is case-sensitive, and the identifier column is not searched.
        return TL->Text(row, 1).contains(Str) || TL->Text(row, 2).contains(Str);
    });
}

void TTLAction::UntranslatedOnly(TTreeList *TL)
{
    // An entry is shown while its translation column is empty; modules with no such entry are
    // hidden.
    filterRows(TL, [TL](int row) { return TL->Text(row, 2).isEmpty(); });
}

void TTLAction::AllVisible(TTreeList *TL)
{
    filterRows(TL, [](int) { return true; });
}
