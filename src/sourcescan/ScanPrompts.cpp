// The two steps of the source scan that put questions to the user. They live
// apart from the scanner so that quillon-pack, which asks nothing and reports
// on the console, links no widgets.

#include "sourcescan/PascalScanner.h"

#include "platform/ui/Prompts.h"

#include <QFileInfo>

void TFindx::Replace()
{
    const TReplaceResult result = ReplaceUnits();
    for (const QString &path : result.AppendedLoader)
        Prompts().Message(AppendedLoaderMessage(path), QString(), TButtons::Ok, TIcon::Information);
    const QStringList kept = KeptLiteralsMessages(result);
    if (!kept.isEmpty())
        Prompts().Message(kept.join(u'\n'), QString(), TButtons::Ok, TIcon::Information);
}

QString TFindx::MainForm(const QString &Path, int Flag)
{
    const QString target = TablePath();
    FindStrings(Path, Flag);
    // The old table stays until the new one is complete: replacing it is the
    // save file's last step, not a deletion up front.
    if (QFileInfo::exists(target)
        && Prompts().Message(QStringLiteral("字符串全表文件已经存在，要覆盖吗？"), QStringLiteral("询问"), TButtons::YesNo,
                             TIcon::Question)
               != mrYes)
        return {};
    WriteStringTable(target);
    return target;
}
