#pragma once

// Two task packs the editor must refuse or repair on opening, for the tests
// of the main window.

#include "../support/PackText.h"

// Line 9 closes an entry with the wrong tag: a structure error.
inline const QByteArray kDamaged = TPackBuilder("2052")
                                       .layout(TPackBuilder::TLayout::Indented)
                                       .description("T", "D", "1.0")
                                       .modulesText("\t<Module Name=\"frmMain\">\n\t\t<btnOK>确定</btnOk2>\n\t</Module>\n")
                                       .bytes();

// Sound structure, but the root's LocaleID is empty: only the description is
// bad. (A root without the attribute at all is a structure error to the checker.)
inline const QByteArray kNoLocale = TPackBuilder("")
                                        .layout(TPackBuilder::TLayout::Indented)
                                        .description("T", "D", "1.0")
                                        .module("frmMain", {{"btnOK", "确定"}})
                                        .bytes();
