#pragma once

#include <QString>

// `name` with its extension replaced by `ext` (".mui"), or `ext` appended when
// the file name has none. Only the file name's own dot counts, not one in a
// folder name.
QString ChangeFileExt(const QString &name, const QString &ext);
