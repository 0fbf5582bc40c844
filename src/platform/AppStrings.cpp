/*
 * Holds the interface texts as global QString slots filled from a two-column table. One X-macro
 * list yields both the slot definitions and a constant table whose rows pair each slot's name and
 * address with its English and Chinese UTF-8 text. AppStringTable exposes the rows in list order,
 * and LoadAppStrings walks them, writing one column into every slot. The slots stay empty until
 * that call, so it must run before any code reads them; calling it again with another id switches
 * every text at once.
 */
#include "platform/AppStrings.h"

#include <iterator>

// Every slot once: name, English text, Chinese text. The slot definitions and
// the table rows are both generated from this list, so they cannot disagree.
#define QUILLON_APP_STRINGS(X) \
    X(sPackDamagedFix, \
      u8"The language pack file is damaged and editing is not allowed. Do you want to fix it?", \
      u8"语言包损坏，不允许继续编辑，是否修复？") \
    X(sPackDamagedShowErrors, \
      u8"The language pack file is damaged and editing is not allowed. Do you want to check the detailed error information?", \
      u8"语言包损坏，不允许编辑，是否查看详细错误信息？") \
    X(sSaveChanges, u8"Translation changed, do you want to save it?", u8"文件已经更改，是否保存？") \
    X(sWarning, u8"Warning", u8"提醒") \
    X(sFormatErrorsHeader, \
      u8"Format Errors of Format-String(The Format-String refers to the string containing %d, %s, %f)：", \
      u8"字符串格式错误(其中Format字符串是指含有%d,%s,%f的字符串)：") \
    X(sSourceLocaleID, u8"Source  LocaleID：", u8"参照语言包  LocaleID：") \
    X(sTitleLabel, u8"Title:", u8"标题：") \
    X(sTaskLocaleID, u8"Translation  LocaleID：", u8"翻译语言包  LocaleID：") \
    X(sShowUntranslated, u8"Untranslated", u8"显示未翻译") \
    X(sShowAll, u8"Display All", u8"显示全部") \
    X(sLinesTranslated, u8"%d Lines Translated", u8"已翻译%d行") \
    X(sTranslateCompleted, u8"Translattion Completed!", u8"翻译完成!") \
    X(sSourceModuleCount, u8"Modules Count-Source", u8"参照语言包Module总数") \
    X(sSourceEntryCount, u8"Sentences Count-Source", u8"参照语言包词条总数") \
    X(sTaskModuleCount, u8"Modules Count-Translation", u8"翻译语言包Module总数") \
    X(sTaskEntryCount, u8"Sentences Count-Translation", u8"翻译语言包词条总数") \
    X(sCheckStrCaption, u8"String Check", u8"字符串格式错误") \
    X(sCheckXmlCaption, u8"XML Format Error", u8"XML格式错误") \
    X(sModuleCheckCaption, u8"Module Check", u8"模块查重") \
    X(sEditDescriptionCaption, u8"Description", u8"修改语言包说明") \
    X(sOpenReferCaption, u8"Open Source", u8"打开参照") \
    X(sNewTaskCaption, u8"New", u8"新建任务") \
    X(sOpenTaskCaption, u8"Open Translation", u8"打开任务") \
    X(sSaveCaption, u8"Save", u8"保存") \
    X(sSaveAsCaption, u8"Save As", u8"另存为") \
    X(sCloseCaption, u8"Close", u8"关闭") \
    X(sCloseAllCaption, u8"Close All", u8"全部关闭") \
    X(sSimplifyCaption, u8"Filter", u8"精简") \
    X(sCombineCaption, u8"Merge", u8"合并") \
    X(sExportCsvCaption, u8"Export CSV", u8"导出双语CSV") \
    X(sDeleteCaption, u8"Delete", u8"删除") \
    X(sIdentColumn, u8"Ident", u8"名称(Ident)") \
    X(sReferenceColumn, u8"Reference", u8"参照(Reference)") \
    X(sTranslateColumn, u8"Translation", u8"翻译(Translate)") \
    X(sChangeReferCaption, u8"Change Source", u8"更换参照") \
    X(sSearchCaption, u8"Search", u8"搜索") \
    X(sSearchLabel, u8"Search:", u8"搜索：") \
    X(sMenuFile, u8"&File", u8"&文件") \
    X(sMenuEdit, u8"&Edit", u8"&编译") \
    X(sMenuCheck, u8"&Format Check", u8"&格式检查") \
    X(sMenuTools, u8"&Tools", u8"&工具") \
    X(sMenuAdvance, u8"&Advance", u8"&高级") \
    X(sErrIncludeBlank, u8"[InclueBlank]%s   Format-String contains spaces!", u8"[InclueBlank]%s   Format字符串含有空格!") \
    X(sErrNotMatch, \
      u8"[NotMatch]%s   The format of Format-String is damaged! It may be lost, redundant, or out of order.", \
      u8"[NotMatch]%s   Format字符串可能缺失、多余、顺序不正确!") \
    X(sErrNotAllow, u8"[NotAllow]%s   The format of Format-String cannot be capital letters!", \
      u8"[NotAllow]%s   Format字符串不能是大写字母!") \
    X(sHintLocaleID, u8"e.g. 1066", u8"例如：1066") \
    X(sHintTitle, u8"e.g. English", u8"例如：English") \
    X(sHintDescription, u8"e.g. English Language Pack", u8"例如：English Language Pack") \
    X(sHintVersion, u8"e.g 1.0", u8"例如：1.0") \
    X(sLocaleIDUsed, u8"ID %s already used!", u8"ID %s 已经被使用！") \
    X(sSuggestFill, u8"Suggest to fill in %s", u8"建议填写%s") \
    X(sDescriptionInfo, u8"Description Information", u8"描述信息") \
    X(sTitleInfo, u8"Title Information", u8"标题信息") \
    X(sVersionInfo, u8"Version Information", u8"版本信息") \
    X(sLocaleIDLabel, u8"LocaleID", u8"LocaleID") \
    X(sSelectPackFolder, \
      u8"Please select the folder of the language pack file\r\n" \
      u8"This operation will merge all language pack files in this folder into one language pack file", \
      u8"请选择语言包所在的文件夹\r\n" \
      u8"此操作将会把该文件夹下的所有语言包合并为一个语言包") \
    X(sOK, u8"OK", u8"确定") \
    X(sMergeCaption, u8"Merge", u8"合并") \
    X(sDescriptionLabel, u8"Description:", u8"描述：") \
    X(sVersionLabel, u8"Version:", u8"版本：") \
    X(sPathLabel, u8"Path:", u8"位置：") \
    X(sPackPath, u8"File Path", u8"语言包位置") \
    X(sCancel, u8"Cancel", u8"取消") \
    X(sXmlErrorsHeader, u8"XML Format Errors:", u8"语言包Xml格式错误：") \
    X(sFileCaption, u8"File", u8"文件") \
    X(sFormatCheckCaption, u8"Format Check", u8"格式检查") \
    X(sRefreshCaption, u8"Refresh", u8"刷新") \
    X(sLineColumn, u8"Line", u8"行号(Line)") \
    X(sRawLineColumn, u8"Original String", u8"原始文本(Original String)")

// Each list entry becomes one global QString with external linkage, matching an extern declaration
// in the header; the two texts are dropped here and only the name is used.
#define QUILLON_DEFINE_SLOT(name, english, chinese) QString name;
QUILLON_APP_STRINGS(QUILLON_DEFINE_SLOT)
#undef QUILLON_DEFINE_SLOT

namespace {

// Constant-initialised (only addresses and literals), so the table is usable
// from any other static initialiser.
#define QUILLON_TABLE_ROW(name, english, chinese) TAppString{#name, &name, english, chinese},
// #name turns the slot name into the key string, and &name takes the address of the slot defined
// above, so the table must follow the slot definitions in this file; the list gives exactly one
// row per entry.
constexpr TAppString kAppStrings[] = {QUILLON_APP_STRINGS(QUILLON_TABLE_ROW)};
#undef QUILLON_TABLE_ROW

} // namespace

// The span covers the whole static array, so it stays valid for the program's lifetime and its
// length equals the number of list entries.
std::span<const TAppString> AppStringTable()
{
    return {std::begin(kAppStrings), std::end(kAppStrings)};
}

// Overwrites every slot on each call, so strings already copied out of the slots keep their old
// language; only later reads see the new text.
void LoadAppStrings(int languageId)
{
    // Only exactly 1033 picks English: 2052, 0 or any other value falls to the Chinese column, so
    // LoadAppStrings(2052) gives sWarning its Chinese text while LoadAppStrings(1033) sets it to
    // "Warning".
    const bool english = languageId == 1033;
    // Rows are visited in list order, and only the slot each row points to is written, never the
    // table itself, which stays constant.
    for (const TAppString &row : kAppStrings)
        *row.slot = QString::fromUtf8(english ? row.english : row.chinese);
}
