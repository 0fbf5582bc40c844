#pragma once

#include <QString>
#include <QUndoCommand>

#include <array>
#include <functional>
#include <vector>

class ITLAction;
class TbxLocaleResource;
class TTreeList;

// The changes made to the task in the grid, as undo commands. Rows are found
// again by module name and identifier, so a command stays right while other
// rows are removed or put back around it.

struct TGridUndoTarget
{
    TTreeList *grid = nullptr;
    TbxLocaleResource *task = nullptr;
    ITLAction *actions = nullptr;
    // Shows and focuses a row the command changed.
    std::function<void(int row)> show;

    // The entry row of `module`/`ident`, or -1.
    int FindEntry(const QString &module, const QString &ident) const;
    int FindModule(const QString &module) const;
};

// A committed translation: the task's text before and after. An empty text
// is an entry removed from the task.
class TCellEditCommand : public QUndoCommand
{
public:
    // `done`: the change has been made already; the first redo does nothing.
    TCellEditCommand(TGridUndoTarget target, QString module, QString ident, QString before, QString after, bool done);
    void undo() override;
    void redo() override;

private:
    void Write(const QString &text);

    TGridUndoTarget FTarget;
    QString FModule, FIdent, FBefore, FAfter;
    bool FSkipRedo;
};

// Rows removed from the grid with the Delete key (the task is not changed):
// a module row with its entries, or one entry row.
class TRowsRemovedCommand : public QUndoCommand
{
public:
    // Takes the rows from the grid before they are removed.
    TRowsRemovedCommand(TGridUndoTarget target, int row);
    void undo() override;
    void redo() override;

private:
    TGridUndoTarget FTarget;
    bool FModuleRow = false;
    QString FModule;
    int FIndex = 0;   // the module among the modules, or the entry among its module's entries
    bool FExpanded = false;
    std::vector<std::array<QString, 3>> FRows;   // the entry rows' cells
    bool FSkipRedo = true;
};

// Whether undoing or redoing from `from` to `to` (stack indexes) passes a
// change of the task.
bool ChangesTask(const QUndoStack &stack, int from, int to);
