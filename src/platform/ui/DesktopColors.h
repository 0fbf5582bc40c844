#pragma once

#include <QColor>
#include <QPalette>

// Colours of the grids, taken from the desktop's palette so that light and dark
// themes both stay readable.

// The WCAG 2 contrast ratio of two colours (1 to 21).
double ContrastRatio(const QColor &a, const QColor &b);

// The tint of the even rows: the palette's AlternateBase, or a blend of Base
// and Highlight when the theme makes the two the same.
QColor EvenRowTint(const QPalette &palette);

// `preferred` when it reads against `background` with a contrast of at least
// `minimum`; otherwise the same hue made lighter or darker until it does.
QColor ReadableTextColor(const QColor &preferred, const QColor &background, double minimum = 4.5);
