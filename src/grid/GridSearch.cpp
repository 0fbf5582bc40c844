/*
 * Filters, searches and counts the grid's entry rows. FindWithOptions walks each module row and
 * the entry rows that follow it, setting visibility in one pass between BeginUpdate and EndUpdate.
 * The other functions only read the grid, and they treat an entry as shown only when both the
 * entry and its module row are visible.
 */
#include "grid/GridSearch.h"

#include "grid/GridColumns.h"

#include "platform/TreeList.h"

int FindWithOptions(TTreeList *grid, const QString &text, const TSearchOptions &options)
{
    if (!grid || grid->ColumnCount() < GridColumnCount)
        return 0;
    const Qt::CaseSensitivity cs = options.caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
    const auto matches = [&](int row) {
        // An empty text matches every row, so clearing the search shows everything again.
        if (text.isEmpty())
            return true;
        if (grid->Text(row, colRefer).contains(text, cs) || grid->Text(row, colTask).contains(text, cs))
            return true;
        return options.identifiers && grid->Text(row, colIdent).contains(text, cs);
    };
    int shown = 0;
    grid->BeginUpdate();
    const int modules = grid->TopCount();
    for (int m = 0; m < modules; ++m) {
        const int top = grid->TopRow(m);
        // A module's entry rows are the ChildCount rows right after it: a module at row 10 with 3
        // children scans rows 11 to 13, and end is 14.
        const int end = top + 1 + grid->ChildCount(top);
        bool any = false;
        for (int row = top + 1; row < end; ++row) {
            const bool visible = matches(row);
            grid->SetVisible(row, visible);
            any |= visible;
            shown += visible;
        }
        // A module with no matching entry, or with no entries at all, is hidden.
        grid->SetVisible(top, any);
    }
    grid->EndUpdate();
    return shown;
}

int ShownEntryCount(const TTreeList *grid)
{
    if (!grid)
        return 0;
    int shown = 0;
    for (int row = 0; row < grid->Count(); ++row)
        shown += grid->Level(row) == 1 && grid->Visible(row) && grid->Visible(grid->Parent(row));
    return shown;
}

int NextUntranslated(const TTreeList *grid, int from, int column, bool forward)
{
    if (!grid || column >= grid->ColumnCount())
        return -1;
    const int count = grid->Count();
    const int step = forward ? 1 : -1;
    // For example, searching backward from row 5 starts at row 4; a from of -1 searching backward
    // starts at count - 1.
    int row = from < 0 ? (forward ? 0 : count - 1) : from + step;
    for (; row >= 0 && row < count; row += step) {
        // Module rows are passed over, and so are entries that are hidden themselves or sit under
        // a hidden module.
        if (grid->Level(row) != 1 || !grid->Visible(row) || !grid->Visible(grid->Parent(row)))
            continue;
        if (grid->Text(row, column).isEmpty())
            return row;
    }
    return -1;
}

TGridCounts CountEntries(const TTreeList *grid, int column)
{
    TGridCounts counts;
    if (!grid || column >= grid->ColumnCount())
        return counts;
    for (int row = 0; row < grid->Count(); ++row) {
        if (grid->Level(row) != 1)
            continue;
        ++counts.entries;
        // The bool counts as 0 or 1.
        counts.translated += !grid->Text(row, column).isEmpty();
    }
    return counts;
}
