#pragma once

// Rows of the main window's grid, found the way a user finds them: by module
// and identifier.

#include "platform/TreeList.h"

#include <QString>

// The row of `ident` under `module`, or -1.
inline int entryRow(const TTreeList *grid, const QString &module, const QString &ident)
{
    for (int m = 0; m < grid->TopCount(); ++m) {
        const int top = grid->TopRow(m);
        if (grid->Text(top, 0) != module)
            continue;
        for (int r = top + 1; r <= top + grid->ChildCount(top); ++r)
            if (grid->Text(r, 0) == ident)
                return r;
    }
    return -1;
}
