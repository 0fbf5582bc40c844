#include "platform/ui/DesktopFonts.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QStringList>

namespace {

bool nameLooksSerif(const QString &family)
{
    static const char *const serifMarks[] = {"Serif", "Song", "Ming", "AR PL", "Kai", "Fangsong", "Mincho"};
    for (const char *mark : serifMarks)
        if (family.contains(QLatin1String(mark), Qt::CaseInsensitive))
            return true;
    return false;
}

} // namespace

bool IsChineseFace(const QString &family)
{
    static const char *const chineseFaces[] = {"SimSun", "NSimSun", "SimHei", "Microsoft YaHei", "KaiTi", "FangSong"};
    for (const char *face : chineseFaces)
        if (family.startsWith(QLatin1String(face), Qt::CaseInsensitive))
            return true;
    // A name written in Chinese (宋体, 黑体, 微软雅黑) names a Chinese face.
    for (const QChar c : family)
        if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF)
            return true;
    return false;
}

QString ChineseSansFamily()
{
    // Debian's common CJK sans faces first, then any sans face that covers
    // Simplified Chinese.
    static const char *const preferred[] = {"Noto Sans CJK SC",    "Source Han Sans SC", "WenQuanYi Micro Hei",
                                            "WenQuanYi Zen Hei",   "Droid Sans Fallback"};
    for (const char *name : preferred)
        if (QFontDatabase::hasFamily(QLatin1String(name)))
            return QLatin1String(name);
    const QStringList families = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
    for (const QString &family : families)
        if (!nameLooksSerif(family) && !QFontDatabase::isPrivateFamily(family))
            return family;
    return {};
}

QFont DesktopFont(const QString &family, qreal points)
{
    if (QFontDatabase::hasFamily(family)) {
        QFont font(family);
        font.setPointSizeF(points);
        return font;
    }
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // The desktop may name a generic face ("Sans Serif"); the face it resolves
    // to goes first, so that a second family below does not take its place.
    font.setFamily(QFontInfo(font).family());
    if (IsChineseFace(family)) {
        const QString chinese = ChineseSansFamily();
        if (!chinese.isEmpty())
            font.setFamilies({chinese, font.family()});
    } else {
        // Chinese text in a Latin face falls back to the Chinese sans face
        // rather than to whatever fontconfig ranks first.
        const QString chinese = ChineseSansFamily();
        if (!chinese.isEmpty() && chinese != font.family())
            font.setFamilies({font.family(), chinese});
    }
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(points);
    return font;
}
