#pragma once

#include <QString>

class TTreeList;

// Finding things in the translation grid beyond the plain search: searches
// with options, the next untranslated entry, and the counts of the status line.
// Entry rows are the level-1 rows; their columns are those of GridColumns.h.

struct TSearchOptions
{
    bool caseInsensitive = true;   // letter case aside (Unicode case folding)
    bool identifiers = false;      // the identifier column is searched too
};

// Shows the entry rows whose reference text or translation (and identifier,
// when asked) contains `text`, and the module rows that keep a shown entry;
// an empty text shows every row. Returns the number of entry rows shown.
int FindWithOptions(TTreeList *grid, const QString &text, const TSearchOptions &options);

// The number of entry rows shown now.
int ShownEntryCount(const TTreeList *grid);

// The first shown entry row after `from` (forward) or before it (backward)
// whose `column` is empty, in the grid's complete row order; -1 when there is
// none. `from` may be -1 (forward: start at the top; backward: at the end).
int NextUntranslated(const TTreeList *grid, int from, int column, bool forward);

struct TGridCounts
{
    int entries = 0;
    int translated = 0;
    int untranslated() const { return entries - translated; }
};
// Every entry row, shown or hidden; translated ones have a non-empty `column`.
TGridCounts CountEntries(const TTreeList *grid, int column);
