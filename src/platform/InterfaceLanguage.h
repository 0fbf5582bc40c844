#pragma once

#include <QStringList>

// The language of the interface: English (1033) or Chinese (2052), the two
// columns of the application text table. It follows the desktop's language
// unless the user chose one, which is remembered in the settings.

constexpr int EnglishLanguageId = 1033;
constexpr int ChineseLanguageId = 2052;

// Chinese when the first of the desktop's interface languages is Chinese
// ("zh", "zh-CN", "zh_TW", ...), else English.
int LanguageForUiLanguages(const QStringList &uiLanguages);
int SystemInterfaceLanguage();

// The user's choice (1033 or 2052), or 0 to follow the desktop.
int ChosenInterfaceLanguage();
void SetChosenInterfaceLanguage(int languageId);

// The choice, else the desktop's language.
int InterfaceLanguage();
