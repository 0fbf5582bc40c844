#pragma once

#include <QFont>
#include <QString>

// The fonts the windows were laid out with come from another desktop (Tahoma,
// SimSun, Microsoft YaHei UI). DesktopFont returns the named face when this
// machine has it; otherwise the desktop's own interface font for a Latin face,
// or a sans-serif face that can show Chinese for a Chinese one. Never a serif
// face picked by fontconfig's default. The size stays in points.
QFont DesktopFont(const QString &family, qreal points);

// Whether the named face is a Chinese one (its fallback must show Chinese).
bool IsChineseFace(const QString &family);

// The sans-serif face that shows Chinese on this machine, or an empty string
// when none is installed.
QString ChineseSansFamily();
