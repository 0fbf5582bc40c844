/*
 * Implements undo commands for the translation grid: a cell edit writes both the task and the
 * grid, while a row removal touches only the grid. Both find their rows again through
 * TGridUndoTarget, first by module name in the identifier column, then by identifier under that
 * module, instead of keeping row numbers. A command can skip the first redo, the one
 * QUndoStack::push makes; a row removal always does, and a cell edit does when done is true.
 * ChangesTask tells whether a move through the stack passes any cell edit.
 */
#include "editor/GridUndo.h"

#include "grid/GridActionsInterface.h"
#include "grid/GridColumns.h"
#include "packs/LocaleResource.h"
#include "platform/TreeList.h"

#include <QUndoStack>

int TGridUndoTarget::FindModule(const QString &module) const
{
    return actions->FindNode(grid, colIdent, module);
}

// Finds the module row first and then the identifier under it; returns -1 when either is missing.
int TGridUndoTarget::FindEntry(const QString &module, const QString &ident) const
{
    const int top = FindModule(module);
    return top < 0 ? -1 : actions->FindNode(grid, top, colIdent, ident);
}

TCellEditCommand::TCellEditCommand(TGridUndoTarget target, QString module, QString ident, QString before,
                                   QString after, bool done)
    : FTarget(std::move(target)), FModule(std::move(module)), FIdent(std::move(ident)), FBefore(std::move(before)),
      FAfter(std::move(after)), FSkipRedo(done)
{
    setText(QStringLiteral("edit of %1").arg(FIdent));
}

// The task is written even when the row is no longer in the grid; the grid cell and the show
// callback follow only when the entry row is found again.
void TCellEditCommand::Write(const QString &text)
{
    FTarget.task->WriteStr(FModule, FIdent, text);
    const int row = FTarget.FindEntry(FModule, FIdent);
    if (row < 0)
        return;
    FTarget.grid->SetText(row, colTask, text);
    if (FTarget.show)
        FTarget.show(row);
}

void TCellEditCommand::undo()
{
    Write(FBefore);
}

void TCellEditCommand::redo()
{
    if (FSkipRedo) {
        FSkipRedo = false;
        return;
    }
    Write(FAfter);
}

TRowsRemovedCommand::TRowsRemovedCommand(TGridUndoTarget target, int row) : FTarget(std::move(target))
{
    TTreeList *grid = FTarget.grid;
    FModuleRow = grid->Level(row) == 0;
    const int top = FModuleRow ? row : grid->Parent(row);
    FModule = grid->TextString(top, colIdent);
    FExpanded = grid->Expanded(top);
    // An entry's index is its place under its module: a module at row 10 and an entry at row 13
    // give 13 - 10 - 1 = 2. A module row instead copies the cells of all its children.
    FIndex = FModuleRow ? grid->TopIndex(top) : row - top - 1;
    const int first = FModuleRow ? top + 1 : row;
    const int end = FModuleRow ? top + 1 + grid->ChildCount(top) : row + 1;
    for (int r = first; r < end; ++r)
        FRows.push_back({grid->TextString(r, colIdent), grid->TextString(r, colRefer), grid->TextString(r, colTask)});
    setText(QStringLiteral("removal of %1").arg(FModuleRow || FRows.empty() ? FModule : FRows.front()[0]));
}

void TRowsRemovedCommand::undo()
{
    TTreeList *grid = FTarget.grid;
    grid->BeginUpdate();
    // When an entry's module is no longer in the grid, nothing is inserted and no row is shown.
    int top = FModuleRow ? grid->InsertTop(FIndex, FModule) : FTarget.FindModule(FModule);
    int shown = top;
    if (top >= 0) {
        int index = FModuleRow ? 0 : FIndex;
        for (const auto &cells : FRows) {
            const int row = grid->InsertChild(top, index++, cells[0]);
            grid->SetText(row, colRefer, cells[colRefer]);
            grid->SetText(row, colTask, cells[colTask]);
            if (!FModuleRow)
                shown = row;
        }
        if (FModuleRow)
            grid->SetExpanded(top, FExpanded);
        grid->SetVisible(top, true);
    }
    grid->EndUpdate();
    if (shown >= 0 && FTarget.show)
        FTarget.show(shown);
}

void TRowsRemovedCommand::redo()
{
    if (FSkipRedo) {
        FSkipRedo = false;
        return;
    }
    // The row is found again by name, and nothing is deleted when it is gone.
    const int row = FModuleRow || FRows.empty() ? FTarget.FindModule(FModule) : FTarget.FindEntry(FModule, FRows.front()[0]);
    if (row >= 0)
        FTarget.grid->DeleteRow(row);
}

bool ChangesTask(const QUndoStack &stack, int from, int to)
{
    // from and to may come in either order. The commands at indexes min through max-1 are checked,
    // and row removals never count because they leave the task alone.
    for (int i = std::min(from, to); i < std::max(from, to); ++i)
        if (dynamic_cast<const TCellEditCommand *>(stack.command(i)))
            return true;
    return false;
}
