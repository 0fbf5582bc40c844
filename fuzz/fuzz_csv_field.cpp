// The field encoding of the bilingual CSV export. A grid and pack headers made
// from the input are exported; the file, read back by a strict RFC 4180
// reader written here, must give every row's fields exactly: the texts as the
// grid holds them, entry texts without their line-break controls.
#include "grid/GridActions.h"
#include "packs/LocaleResource.h"
#include "platform/QuillonError.h"
#include "platform/TreeList.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

namespace {

using Row = QList<QByteArray>;

[[noreturn]] void fail(const char *what, const QByteArray &file)
{
    std::fprintf(stderr, "%s\nfile: %s\n", what, file.toHex().constData());
    std::abort();
}

// A text from the input, read as UTF-8 or as raw UTF-16 (which reaches lone
// surrogates).
QString takeText(FuzzedDataProvider &in)
{
    const bool raw = in.ConsumeBool();
    const std::string bytes = in.ConsumeRandomLengthString(64);
    if (!raw)
        return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    QString text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        text += QChar(char16_t(std::uint8_t(bytes[i]) | std::uint8_t(bytes[i + 1]) << 8));
    return text;
}

// The UTF-8 a field should hold. Entry texts lose backspace to carriage
// return; what stood on either side of a dropped control is encoded apart.
QByteArray utf8(QStringView text, bool strip = false)
{
    if (!strip)
        return text.toUtf8();
    QByteArray out;
    qsizetype from = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || (text[i].unicode() >= 8 && text[i].unicode() <= 13)) {
            out += text.mid(from, i - from).toUtf8();
            from = i + 1;
        }
    }
    return out;
}

// RFC 4180: CRLF ends a record, a comma a field; a quoted field may hold
// anything, its quotes doubled; an unquoted one holds no quote, CR or LF.
std::optional<QList<Row>> readCsv(const QByteArray &bytes)
{
    QList<Row> rows;
    Row row;
    qsizetype i = 0;
    const qsizetype n = bytes.size();
    while (i < n) {
        QByteArray field;
        if (bytes[i] == '"') {
            for (++i;; ++i) {
                if (i >= n)
                    return std::nullopt;   // unterminated
                if (bytes[i] == '"') {
                    if (i + 1 < n && bytes[i + 1] == '"') {
                        field += '"';
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += bytes[i];
            }
        } else {
            while (i < n && bytes[i] != ',' && bytes[i] != '\r') {
                if (bytes[i] == '"' || bytes[i] == '\n')
                    return std::nullopt;
                field += bytes[i++];
            }
        }
        row.append(field);
        if (i < n && bytes[i] == ',') {
            ++i;
            if (i == n)
                row.append(QByteArray());   // a trailing comma at the very end
            continue;
        }
        if (i == n)
            break;
        if (bytes[i] != '\r' || i + 1 >= n || bytes[i + 1] != '\n')
            return std::nullopt;
        i += 2;
        rows.append(row);
        row.clear();
    }
    if (!row.isEmpty())
        rows.append(row);
    return rows;
}

QString outputDir()
{
    static const std::unique_ptr<QTemporaryDir> dir = [] {
        const QString shm = QStringLiteral("/dev/shm");
        return std::make_unique<QTemporaryDir>(QDir(shm).exists() ? shm + QStringLiteral("/fuzz-csv-XXXXXX")
                                                                   : QString());
    }();
    return dir->path();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    TbxLocaleResource refer, task;
    {
        const QString id = takeText(in), title = takeText(in), description = takeText(in), ver = takeText(in);
        refer.NewResource(id, description, title, ver);
    }
    {
        const QString title = takeText(in), description = takeText(in), ver = takeText(in);
        task.NewResource(refer.LocaleID(), description, title, ver);
    }
    TTreeList grid(3);
    const int modules = in.ConsumeIntegralInRange(0, 3);
    for (int m = 0; m < modules; ++m) {
        const int top = grid.AddTop(takeText(in));
        const int entries = in.ConsumeIntegralInRange(0, 3);
        for (int e = 0; e < entries; ++e) {
            const int row = grid.AddChild(top, takeText(in));
            grid.SetText(row, 1, takeText(in));
            grid.SetText(row, 2, takeText(in));
        }
    }

    QList<Row> expected;
    const auto add = [&](QByteArray first, std::optional<QByteArray> second = std::nullopt) {
        Row row{first};
        if (second)
            row.append(*second);
        row.append(QByteArray());   // every field ends with a comma
        expected.append(row);
    };
    add("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    add("<LocaleResources LocaleID=\"" + utf8(refer.LocaleID()) + "\">");
    add("<LocaleDescription>");
    add("<Title>" + utf8(refer.Title()) + "</Title>", utf8(task.Title()));
    add("<Description>" + utf8(refer.Description()) + "</Description>", utf8(task.Description()));
    add("<Version>" + utf8(refer.Ver()) + "</Version>", utf8(task.Ver()));
    add("</LocaleDescription>");
    for (int m = 0; m < grid.TopCount(); ++m) {
        const int top = grid.TopRow(m);
        if (m > 0)
            add("</Module>");
        add("<Module Name=\"" + utf8(grid.Text(top, 0)) + "\">");
        for (int c = 0; c < grid.ChildCount(top); ++c) {
            const int row = grid.Child(top, c);
            const QByteArray ident = utf8(grid.Text(row, 0));
            add("<" + ident + ">" + utf8(grid.Text(row, 1), true) + "</" + ident + ">", utf8(grid.Text(row, 2), true));
        }
    }
    if (grid.TopCount() > 0)
        add("</Module>");
    add("</LocaleResources>");

    const QString target = outputDir() + QStringLiteral("/export.mui");
    try {
        TTLAction().TreeListToCsvEx(&refer, &task, &grid, target);
    } catch (const EQuillonError &e) {
        std::fprintf(stderr, "export failed: %s\n", qPrintable(e.message()));
        std::abort();
    }
    QFile file(outputDir() + QStringLiteral("/export.csv"));
    if (!file.open(QIODevice::ReadOnly))
        std::abort();
    const QByteArray bytes = file.readAll();
    if (!bytes.startsWith("\xEF\xBB\xBF"))
        fail("the export does not start with the byte-order mark", bytes);
    const std::optional<QList<Row>> rows = readCsv(bytes.mid(3));
    if (!rows)
        fail("the export is not valid RFC 4180 CSV", bytes);
    if (*rows != expected)
        fail("the export does not read back to the grid's fields", bytes);
    return 0;
}
