#pragma once

// The columns of the translation grid. Module rows hold the module's name in
// colIdent; entry rows the identifier, the reference text and the translation.
enum TGridColumn : int { colIdent = 0, colRefer = 1, colTask = 2, GridColumnCount = 3 };
