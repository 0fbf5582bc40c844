#pragma once

#include <QString>
#include <QStringView>

// The specifiers of the Pascal Format function as the packs' texts hold them:
// "%", an optional argument index and ":", an optional "-", a precision or a
// width (not both), any white space and the conversion letter. The semicolons
// are members of the letter classes as written, so "%;" matches both patterns.
// The format check and the text protection of machine translation read the
// same specifiers, so both take them from here.

// Every specifier.
const QString &FormatSpecifierPattern();
// The specifiers whose letter is a capital (and "%;", see IsCapitalSpecifier).
const QString &UpperFormatSpecifierPattern();

// Whether a match of UpperFormatSpecifierPattern really ends in a capital
// letter: the pattern's class holds ";" as well, but a "%;" is no capital.
inline bool IsCapitalSpecifier(QStringView match)
{
    return !match.isEmpty() && match.back() != u';';
}
