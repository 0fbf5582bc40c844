// The string table: every record of a scan in one workbook, one row each.

#include "sourcescan/PascalScanner.h"

#include "platform/QuillonError.h"
#include "platform/ui/Prompts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <memory>

namespace {

const QString kTableName = QStringLiteral("字符串全表.xlsx");

// Excel's limits: a longer text or more rows make a workbook it cannot open.
constexpr qsizetype MaxCellText = 32767;
constexpr int MaxRows = 1048576;

struct TWorkbookCloser
{
    void operator()(lxw_workbook *workbook) const
    {
        if (workbook)
            workbook_close(workbook);
    }
};

QByteArray cellText(const QString &text)
{
    if (text.size() <= MaxCellText)
        return text.toUtf8();
    qsizetype n = MaxCellText;
    if (text.at(n - 1).isHighSurrogate())
        --n;
    return text.left(n).toUtf8();
}

void check(lxw_error error, const QString &target)
{
    if (error != LXW_NO_ERROR)
        raiseFileError(target, QStringLiteral("the string table cannot be written: %1")
                                   .arg(QString::fromUtf8(lxw_strerror(error))));
}

} // namespace

QString TFindx::DefaultTablePath()
{
    const QString beside = QCoreApplication::applicationDirPath();
    if (!beside.isEmpty() && QFileInfo(beside).isWritable())
        return QDir(beside).filePath(kTableName);
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(data);
    return QDir(data).filePath(kTableName);
}

QString TFindx::TablePath() const
{
    return FTablePath.isEmpty() ? DefaultTablePath() : FTablePath;
}

void TFindx::WriteStringTable(const QString &target) const
{
    if (Count() > MaxRows)
        raiseFileError(target, QStringLiteral("the string table cannot hold %1 rows; a sheet holds at most %2")
                                   .arg(Count())
                                   .arg(MaxRows));
    // The library writes to a named file; it goes to a scratch folder first
    // and reaches the target through a save file, so a failure never leaves a
    // half-written table in place of the old one.
    QTemporaryDir scratch;
    if (!scratch.isValid())
        raiseFileError(target, QStringLiteral("no scratch folder for the string table: %1").arg(scratch.errorString()));
    const QString temporary = scratch.filePath(QStringLiteral("table.xlsx"));
    {
        std::unique_ptr<lxw_workbook, TWorkbookCloser> workbook(workbook_new(QFile::encodeName(temporary).constData()));
        if (!workbook)
            raiseFileError(target, QStringLiteral("the string table cannot be created"));
        lxw_worksheet *sheet = workbook_add_worksheet(workbook.get(), nullptr);
        if (!sheet)
            raiseFileError(target, QStringLiteral("the string table cannot be created"));
        for (int i = 0; i < Count(); ++i) {
            const FRecord &r = FRList[size_t(i)];
            const auto row = lxw_row_t(i);
            const qsizetype dash = r.Row.indexOf(u'-');
            const double first = r.Row.left(dash).toDouble();
            const double last = r.Row.mid(dash + 1).toDouble();
            check(worksheet_write_string(sheet, row, 0, cellText(r.Path).constData(), nullptr), target);
            check(worksheet_write_string(sheet, row, 1, cellText(r.Module).constData(), nullptr), target);
            check(worksheet_write_string(sheet, row, 2, QByteArray::number(r.Line).constData(), nullptr), target);
            check(worksheet_write_number(sheet, row, 3, first, nullptr), target);
            check(worksheet_write_number(sheet, row, 4, last, nullptr), target);
            check(worksheet_write_string(sheet, row, 5, cellText(r.LineContent).constData(), nullptr), target);
            check(worksheet_write_string(sheet, row, 6, cellText(r.StrContent).constData(), nullptr), target);
            check(worksheet_write_string(sheet, row, 7, cellText(r.VarName).constData(), nullptr), target);
            check(worksheet_write_number(sheet, row, 8, r.Judge, nullptr), target);
        }
        const lxw_error closed = workbook_close(workbook.release());
        check(closed, target);
    }

    QFile written(temporary);
    if (!written.open(QIODevice::ReadOnly))
        raiseFileError(target, QStringLiteral("the string table cannot be written: %1").arg(written.errorString()));
    const QByteArray bytes = written.readAll();
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        raiseFileError(target, QStringLiteral("cannot be written: %1").arg(file.errorString()));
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
