/*
 * Decides the interface language id from a stored user choice, falling back to the desktop's first
 * listed UI language; the choice lives under one QSettings key.
 */
#include "platform/InterfaceLanguage.h"

#include <QLocale>
#include <QSettings>

namespace {

const char *const kLanguageKey = "Interface/Language";

} // namespace

int LanguageForUiLanguages(const QStringList &uiLanguages)
{
    if (uiLanguages.isEmpty())
        return EnglishLanguageId;
    const QString first = uiLanguages.first();
    // Matches "zh" alone or followed by "-" or "_", in any case, so "ZH_tw" counts but "zha" does
    // not.
    const bool chinese = first.compare(QLatin1String("zh"), Qt::CaseInsensitive) == 0
                         || first.startsWith(QLatin1String("zh-"), Qt::CaseInsensitive)
                         || first.startsWith(QLatin1String("zh_"), Qt::CaseInsensitive);
    return chinese ? ChineseLanguageId : EnglishLanguageId;
}

int SystemInterfaceLanguage()
{
    return LanguageForUiLanguages(QLocale::system().uiLanguages());
}

int ChosenInterfaceLanguage()
{
    const int chosen = QSettings().value(QLatin1String(kLanguageKey), 0).toInt();
    // A stored value other than the two ids, or no value, reads as 0.
    return chosen == EnglishLanguageId || chosen == ChineseLanguageId ? chosen : 0;
}

void SetChosenInterfaceLanguage(int languageId)
{
    QSettings settings;
    // Any other id deletes the key instead of storing it, returning to the desktop's language.
    if (languageId == EnglishLanguageId || languageId == ChineseLanguageId)
        settings.setValue(QLatin1String(kLanguageKey), languageId);
    else
        settings.remove(QLatin1String(kLanguageKey));
}

int InterfaceLanguage()
{
    const int chosen = ChosenInterfaceLanguage();
    return chosen != 0 ? chosen : SystemInterfaceLanguage();
}
