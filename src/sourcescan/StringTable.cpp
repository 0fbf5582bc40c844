// The string table: every record of a scan in one workbook, one row each.

#include "sourcescan/PascalScanner.h"

#include "platform/QuillonError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>
#ifdef Q_OS_UNIX
#include <cstdio>
#include <unistd.h>
#endif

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

// What a cut text ends with, so that nobody takes it for the whole text.
const QString kCutMark = QStringLiteral("…[cut]");

bool isHex(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Spreadsheet programs read "_xHHHH_" in a text as an escaped character
// ("_x0041_" shows as "A"); its underscore, escaped as "_x005F_", keeps the
// text as written.
QString escapedUnderscores(QStringView text)
{
    QString out;
    qsizetype from = 0;
    for (qsizetype i = text.indexOf(u"_x"); i >= 0; i = text.indexOf(u"_x", i + 1)) {
        if (i + 6 < text.size() && isHex(text[i + 2]) && isHex(text[i + 3]) && isHex(text[i + 4]) && isHex(text[i + 5])
            && text[i + 6] == u'_') {
            out += text.mid(from, i - from);
            out += QLatin1String("_x005F");
            from = i;
        }
    }
    if (from == 0 && out.isEmpty())
        return text.toString();
    out += text.mid(from);
    return out;
}

// A cell's text as the workbook stores it. A text longer than a cell holds
// is cut and marked, and `cut` counts it.
QByteArray cellText(const QString &text, int &cut)
{
    QString stored = escapedUnderscores(text);
    if (stored.size() <= MaxCellText)
        return stored.toUtf8();
    ++cut;
    qsizetype keep = MaxCellText - kCutMark.size();
    for (;;) {
        if (keep > 0 && text.at(keep - 1).isHighSurrogate())
            --keep;
        stored = escapedUnderscores(QStringView(text).left(keep));
        if (stored.size() + kCutMark.size() <= MaxCellText)
            break;
        keep -= stored.size() + kCutMark.size() - MaxCellText;
    }
    return (stored + kCutMark).toUtf8();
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

int TFindx::WriteStringTable(const QString &target)
{
    if (Count() > MaxRows)
        raiseFileError(target, QStringLiteral("the string table cannot hold %1 rows; a sheet holds at most %2")
                                   .arg(Count())
                                   .arg(MaxRows));
    // The library writes to a named file: a temporary one beside the target,
    // renamed over it only when complete, so that a failure (or a kill) never
    // leaves a half-written table in place of the old one, nor anything in
    // the system's temporary folder.
    QString destination = target;
    if (QFileInfo(target).isSymLink() && QFileInfo::exists(target))
        destination = QFileInfo(target).canonicalFilePath();   // the link stays, its file is replaced
    QTemporaryFile temporary(QFileInfo(destination).absolutePath() + u'/' + u'.' + QFileInfo(destination).fileName()
                             + QStringLiteral(".XXXXXX"));
    if (!temporary.open())
        raiseFileError(target, QStringLiteral("cannot be written: %1").arg(temporary.errorString()));
    int cut = 0;
    {
        std::unique_ptr<lxw_workbook, TWorkbookCloser> workbook(
            workbook_new(QFile::encodeName(temporary.fileName()).constData()));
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
            check(worksheet_write_string(sheet, row, 0, cellText(r.Path, cut).constData(), nullptr), target);
            check(worksheet_write_string(sheet, row, 1, cellText(r.Module, cut).constData(), nullptr), target);
            check(worksheet_write_string(sheet, row, 2, QByteArray::number(r.Line).constData(), nullptr), target);
            check(worksheet_write_number(sheet, row, 3, first, nullptr), target);
            check(worksheet_write_number(sheet, row, 4, last, nullptr), target);
            check(worksheet_write_string(sheet, row, 5, cellText(r.LineContent, cut).constData(), nullptr), target);
            check(worksheet_write_string(sheet, row, 6, cellText(r.StrContent, cut).constData(), nullptr), target);
            check(worksheet_write_string(sheet, row, 7, cellText(r.VarName, cut).constData(), nullptr), target);
            check(worksheet_write_number(sheet, row, 8, r.Judge, nullptr), target);
        }
        const lxw_error closed = workbook_close(workbook.release());
        check(closed, target);
    }
    if (!temporary.flush())
        raiseFileError(target, QStringLiteral("cannot be written: %1").arg(temporary.errorString()));
#ifdef Q_OS_UNIX
    if (fsync(temporary.handle()) != 0)
        raiseFileError(target, QStringLiteral("cannot be written: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    if (::rename(QFile::encodeName(temporary.fileName()).constData(), QFile::encodeName(destination).constData()) != 0)
        raiseFileError(target, QStringLiteral("cannot be written: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    temporary.setAutoRemove(false);
#else
    temporary.close();
    QFile::remove(destination);
    if (!temporary.rename(destination))
        raiseFileError(target, QStringLiteral("cannot be written: %1").arg(temporary.errorString()));
#endif
    FTableCut = cut;
    return cut;
}
