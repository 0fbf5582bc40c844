/*
 * Builds each Format specifier pattern once, on first call, and hands out that same string by
 * reference to every caller.
 */
#include "packs/FormatSpecifiers.h"

const QString &FormatSpecifierPattern()
{
    static const QString pattern = QStringLiteral(
        "%([0-9]{1,}:){0,1}([-]){0,1}([.][0-9]{1,}|[0-9]{1,}){0,1}\\s{0,}[d;e;f;g;m;n;p;s;u;x;D;E;F;G;M;N;P;S;U;X]");
    return pattern;
}

const QString &UpperFormatSpecifierPattern()
{
    // Same shape as the full pattern, but the letter class holds only capitals and the semicolon.
    static const QString pattern = QStringLiteral(
        "%([0-9]{1,}:){0,1}([-]){0,1}([.][0-9]{1,}|[0-9]{1,}){0,1}\\s{0,}[D;E;F;G;M;N;P;S;U;X]");
    return pattern;
}
