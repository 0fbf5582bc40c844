#pragma once

#include <QString>

#include <span>

// The application text table: the words of the main window and of the dialogs,
// one global slot per text, each with an English and a Chinese text. The slots
// are empty until LoadAppStrings fills them.

// The interface language of this build: 1033 selects the English column, any
// other value the Chinese one.
constexpr int UILanguageID = 1033;

extern QString sPackDamagedFix;
extern QString sPackDamagedShowErrors;
extern QString sSaveChanges;
extern QString sWarning;
extern QString sFormatErrorsHeader;
extern QString sSourceLocaleID;
extern QString sTitleLabel;
extern QString sTaskLocaleID;
extern QString sShowUntranslated;
extern QString sShowAll;
extern QString sLinesTranslated;
extern QString sTranslateCompleted;
extern QString sSourceModuleCount;
extern QString sSourceEntryCount;
extern QString sTaskModuleCount;
extern QString sTaskEntryCount;
extern QString sCheckStrCaption;
extern QString sCheckXmlCaption;
extern QString sModuleCheckCaption;
extern QString sEditDescriptionCaption;
extern QString sOpenReferCaption;
extern QString sNewTaskCaption;
extern QString sOpenTaskCaption;
extern QString sSaveCaption;
extern QString sSaveAsCaption;
extern QString sCloseCaption;
extern QString sCloseAllCaption;
extern QString sSimplifyCaption;
extern QString sCombineCaption;
extern QString sExportCsvCaption;
extern QString sDeleteCaption;
extern QString sIdentColumn;
extern QString sReferenceColumn;
extern QString sTranslateColumn;
extern QString sChangeReferCaption;
extern QString sSearchCaption;
extern QString sSearchLabel;
extern QString sMenuFile;
extern QString sMenuEdit;
extern QString sMenuCheck;
extern QString sMenuTools;
extern QString sMenuAdvance;
extern QString sErrIncludeBlank;
extern QString sErrNotMatch;
extern QString sErrNotAllow;
extern QString sHintLocaleID;
extern QString sHintTitle;
extern QString sHintDescription;
extern QString sHintVersion;
extern QString sLocaleIDUsed;
extern QString sSuggestFill;
extern QString sDescriptionInfo;
extern QString sTitleInfo;
extern QString sVersionInfo;
extern QString sLocaleIDLabel;
extern QString sSelectPackFolder;
extern QString sOK;
extern QString sMergeCaption;
extern QString sDescriptionLabel;
extern QString sVersionLabel;
extern QString sPathLabel;
extern QString sPackPath;
extern QString sCancel;
extern QString sXmlErrorsHeader;
extern QString sFileCaption;
extern QString sFormatCheckCaption;
extern QString sRefreshCaption;
extern QString sLineColumn;
extern QString sRawLineColumn;

// One row of the table. Both columns live in the same row so that a slot can
// never gain a text in one language and miss it in the other. Texts are UTF-8.
struct TAppString
{
    const char *key;         // the slot's name, e.g. "sSaveChanges"
    QString *slot;
    const char8_t *english;
    const char8_t *chinese;
};

// The rows in slot order.
std::span<const TAppString> AppStringTable();

// Fills every slot from the English column when languageId is 1033, otherwise
// from the Chinese column. Calling it again simply refills the slots.
void LoadAppStrings(int languageId = UILanguageID);
