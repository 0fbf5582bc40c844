// The string table workbook, read back out of the .xlsx zip: cell values and
// types, the overwrite question, an empty scan.

#include "platform/ui/Prompts.h"
#include "platform/QuillonError.h"
#include "sourcescan/PascalScanner.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <unzip.h>

#include <map>

namespace {

// Checks the workbook TFindx writes by opening the .xlsx with minizip and parsing its shared
// strings and its first sheet with QXmlStreamReader. readSheet turns both parts into a map from
// cell reference to a text or number cell. It undoes _xHHHH_ escapes the way spreadsheet programs
// do. The tests compare that map, or single cells of it, with what a scan of a small unit must
// produce. Other cases cover the overwrite question under both answers, an empty scan, texts that
// look like escapes, a literal longer than a cell holds, and an unusable TMPDIR.
QByteArray zipEntry(const QString &zipPath, const char *name)
{
    unzFile zip = unzOpen(QFile::encodeName(zipPath).constData());
    if (!zip)
        return {};
    QByteArray data;
    if (unzLocateFile(zip, name, 1) == UNZ_OK && unzOpenCurrentFile(zip) == UNZ_OK) {
        char buffer[8192];
        int n;
        while ((n = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0)
            data.append(buffer, n);
        unzCloseCurrentFile(zip);
    }
    unzClose(zip);
    return data;
}

// text is true only for shared-string cells (t="s"); every other cell counts as a number. Equality
// compares both fields, so a number "2" differs from a text "2".
struct TCell
{
    bool text = false;
    QString value;
    bool operator==(const TCell &o) const { return text == o.text && value == o.value; }
};

QString describe(const TCell &c)
{
    return (c.text ? QStringLiteral("text ") : QStringLiteral("number ")) + c.value;
}

// A stored text as spreadsheet programs show it: "_xHHHH_" is the character
// with that code.
QString asSpreadsheetsRead(const QString &stored)
{
    // Exactly four hex digits between a lowercase _x and _ match: "_x0041_甲" reads as "A甲", while
    // "_x004_", "_X0041_" and "_x00411" stay as they are.
    static const QRegularExpression escape(QStringLiteral("_x([0-9A-Fa-f]{4})_"));
    QString out;
    qsizetype from = 0;
    for (auto it = escape.globalMatch(stored); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // Copies the text between the previous match and this one unchanged.
        out += QStringView(stored).mid(from, m.capturedStart() - from);
        out += QChar(char16_t(m.captured(1).toUShort(nullptr, 16)));
        from = m.capturedEnd();
    }
    // Appends the tail after the last match, or the whole string when nothing matched.
    return out + stored.mid(from);
}

// The first sheet's cells by reference ("A1"), shared strings resolved.
std::map<QString, TCell> readSheet(const QString &path)
{
    QStringList shared;
    // A missing part gives empty bytes, so the reader ends at once and shared stays empty.
    QXmlStreamReader strings(zipEntry(path, "xl/sharedStrings.xml"));
    QString current;
    bool inItem = false;
    while (!strings.atEnd()) {
        strings.readNext();
        // An si item may hold several t runs; their texts are joined so a rich-text item reads as
        // one string.
        if (strings.isStartElement() && strings.name() == u"si") {
            inItem = true;
            current.clear();
        } else if (strings.isStartElement() && strings.name() == u"t" && inItem) {
            current += asSpreadsheetsRead(strings.readElementText());
        } else if (strings.isEndElement() && strings.name() == u"si") {
            // An item's position in shared is the index a shared-string cell's v refers to.
            shared.append(current);
            inItem = false;
        }
    }

    std::map<QString, TCell> cells;
    QXmlStreamReader sheet(zipEntry(path, "xl/worksheets/sheet1.xml"));
    QString ref;
    TCell cell;
    while (!sheet.atEnd()) {
        sheet.readNext();
        if (sheet.isStartElement() && sheet.name() == u"c") {
            ref = sheet.attributes().value(QLatin1String("r")).toString();
            cell = TCell{sheet.attributes().value(QLatin1String("t")) == u"s", QString()};
        } else if (sheet.isStartElement() && sheet.name() == u"v") {
            // Cells without a v element are never recorded; a shared index out of range reads as
            // empty text, because QStringList::value returns a default there.
            const QString v = sheet.readElementText();
            cell.value = cell.text ? shared.value(v.toInt()) : v;
            cells[ref] = cell;
        }
    }
    return cells;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    // Missing parent folders are created first, so a path such as pas/u.pas can be written in one
    // call.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write(bytes);
}

TCell text(const QString &value)
{
    return {true, value};
}
TCell number(const QString &value)
{
    return {false, value};
}

} // namespace

class tst_StringTable : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cellsAndTypes();
    void overwriteQuestion_data();
    void overwriteQuestion();
    void emptyScanWritesEmptySheet();
    void textsReadAsWritten_data();
    void textsReadAsWritten();
    void overlongTextIsCutVisibly();
    void noScratchInTheTemporaryFolder();
};

void tst_StringTable::cellsAndTypes()
{
    QTemporaryDir work;
    const QString dir = work.filePath(QStringLiteral("pas"));
    QByteArray unit;
    unit += "  ModuleName = 'Main';\n";                          // 1
    unit += "  sMsg: string = '第一行' +\n";                     // 2: Judge 0
    unit += "    'line two';\n";                                 // 3: Judge -1
    unit += "  Locale.ReadStr(ModuleName, 'sMsg', sMsg);\n";     // 4
    unit += QByteArray(7, '\n');                                 // 5..11
    unit += "s := '一二三四五';\n";                              // 12: Judge 2
    writeFile(dir + QStringLiteral("/u.pas"), unit);
    const QString path = QDir::toNativeSeparators(dir + QStringLiteral("/u.pas"));

    TFindx finder;
    finder.SetTablePath(work.filePath(QStringLiteral("table.xlsx")));
    TPromptsScope prompts;
    // MainForm scans the folder and writes the table, returning its path.
    QCOMPARE(finder.MainForm(dir, 0), work.filePath(QStringLiteral("table.xlsx")));
    QVERIFY(prompts.Asked().isEmpty());   // no table yet: no question

    const std::map<QString, TCell> cells = readSheet(work.filePath(QStringLiteral("table.xlsx")));
    const std::map<QString, TCell> expected{
        {"A1", text(path)}, {"B1", text("Main")}, {"C1", text("2")}, {"D1", number("19")}, {"E1", number("21")},
        {"F1", text("  sMsg: string = '第一行' +")}, {"G1", text("第一行")}, {"H1", text("sMsg")}, {"I1", number("0")},
        {"A2", text(path)}, {"C2", text("3")}, {"D2", number("6")}, {"E2", number("13")},
        {"F2", text("    'line two';")}, {"G2", text("line two")}, {"I2", number("-1")},
        {"A3", text(path)}, {"C3", text("12")}, {"D3", number("7")}, {"E3", number("11")},
        {"F3", text("s := '一二三四五';")}, {"G3", text("一二三四五")}, {"I3", number("2")},
    };
    // Empty texts may be left out or written empty; every other cell must match.
    for (const auto &[ref, cell] : cells)
        if (!expected.count(ref))
            QVERIFY2(cell.text && cell.value.isEmpty(), qPrintable(ref + QStringLiteral(": ") + describe(cell)));
    for (const auto &[ref, cell] : expected) {
        const auto it = cells.find(ref);
        QVERIFY2(it != cells.end(), qPrintable(ref + QStringLiteral(" missing")));
        QVERIFY2(it->second == cell, qPrintable(ref + QStringLiteral(": ") + describe(it->second)
                                                + QStringLiteral(", expected ") + describe(cell)));
    }
}

void tst_StringTable::overwriteQuestion_data()
{
    QTest::addColumn<TModalResult>("answer");
    QTest::newRow("yes replaces the table") << mrYes;
    QTest::newRow("no keeps the old table") << mrNo;
}

// Any existing file at the table path, even one that is not a workbook, triggers one Yes/No
// question. Yes replaces it; No returns an empty path and leaves the old bytes as they were.
void tst_StringTable::overwriteQuestion()
{
    QFETCH(TModalResult, answer);
    QTemporaryDir work;
    const QString table = work.filePath(QStringLiteral("字符串全表.xlsx"));
    writeFile(table, "old");
    writeFile(work.filePath(QStringLiteral("pas/u.pas")), "s := '甲';\n");

    TFindx finder;
    finder.SetTablePath(table);
    TPromptsScope prompts;
    prompts.AnswerMessage(answer);
    const QString written = finder.MainForm(work.filePath(QStringLiteral("pas")), 0);

    QCOMPARE(prompts.Asked().size(), 1);
    QCOMPARE(prompts.Asked().at(0).text, QStringLiteral("字符串全表文件已经存在，要覆盖吗？"));
    QCOMPARE(prompts.Asked().at(0).caption, QStringLiteral("询问"));
    QCOMPARE(prompts.Asked().at(0).buttons, TButtons::YesNo);
    QCOMPARE(prompts.Asked().at(0).icon, TIcon::Question);
    QCOMPARE(finder.Count(), 1);   // the scan's records stay either way
    if (answer == mrYes) {
        QCOMPARE(written, table);
        QCOMPARE(readSheet(table).at(QStringLiteral("G1")).value, QStringLiteral("甲"));
    } else {
        QVERIFY(written.isEmpty());
        QFile old(table);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("old"));
    }
}

// A folder that does not exist gives no records, yet the table is still written, with a sheet part
// that holds no valued cells.
void tst_StringTable::emptyScanWritesEmptySheet()
{
    QTemporaryDir work;
    const QString table = work.filePath(QStringLiteral("t.xlsx"));
    TFindx finder;
    finder.SetTablePath(table);
    TPromptsScope prompts;
    QCOMPARE(finder.MainForm(work.filePath(QStringLiteral("missing")), 0), table);
    QVERIFY(!zipEntry(table, "xl/worksheets/sheet1.xml").isEmpty());
    QVERIFY(readSheet(table).empty());
}

// Literals that contain _xHHHH_ patterns, near misses and a control character. Each must read back
// from G1 unchanged, so the writer must escape whatever a reader would otherwise decode.
void tst_StringTable::textsReadAsWritten_data()
{
    QTest::addColumn<QString>("literal");
    QTest::newRow("an escape pattern") << QStringLiteral("_x0041_甲");
    QTest::newRow("an escaped underscore") << QStringLiteral("甲_x005F_");
    QTest::newRow("two in a row") << QStringLiteral("甲_x0041__x0042_");
    QTest::newRow("not quite a pattern") << QStringLiteral("甲_x004_ _X0041_ _x00411");
    QTest::newRow("a control character") << QStringLiteral("甲\x01乙");
}

void tst_StringTable::textsReadAsWritten()
{
    QFETCH(QString, literal);
    QTemporaryDir work;
    writeFile(work.filePath(QStringLiteral("pas/u.pas")), "s := '" + literal.toUtf8() + "';\n");
    TFindx finder;
    finder.FindStrings(work.filePath(QStringLiteral("pas")), 0);
    const QString table = work.filePath(QStringLiteral("t.xlsx"));
    // Returns 0 here because nothing was cut; the overlong test shows the return value counting
    // cut cells.
    QCOMPARE(finder.WriteStringTable(table), 0);
    QCOMPARE(readSheet(table).at(QStringLiteral("G1")).value, literal);
}

void tst_StringTable::overlongTextIsCutVisibly()
{
    QTemporaryDir work;
    // 40000 characters exceed the 32767-character cell limit, so the trailing _x0041_ lies beyond
    // the cut.
    const QString literal = QString(40000, QChar(u'字')) + QStringLiteral("_x0041_");
    writeFile(work.filePath(QStringLiteral("pas/u.pas")), "s := '" + literal.toUtf8() + "';\n");
    TFindx finder;
    finder.FindStrings(work.filePath(QStringLiteral("pas")), 0);
    const QString table = work.filePath(QStringLiteral("t.xlsx"));
    QCOMPARE(finder.WriteStringTable(table), 2);   // the line and the literal
    QCOMPARE(finder.TableCutCells(), 2);
    // The cut cell ends with the six-character marker …[cut], stays between 32000 and 32767
    // characters, and what precedes the marker is a prefix of the literal.
    const QString cell = readSheet(table).at(QStringLiteral("G1")).value;
    QVERIFY(cell.endsWith(QStringLiteral("…[cut]")));
    QVERIFY(cell.size() <= 32767 && cell.size() > 32000);
    QVERIFY(literal.startsWith(cell.chopped(6)));
}

// The workbook is written beside the target: a system temporary folder that
// cannot be used does not matter, and nothing is left beside the table.
void tst_StringTable::noScratchInTheTemporaryFolder()
{
    QTemporaryDir work;
    writeFile(work.filePath(QStringLiteral("pas/u.pas")), "s := '甲';\n");
    TFindx finder;
    finder.FindStrings(work.filePath(QStringLiteral("pas")), 0);
    const QString table = work.filePath(QStringLiteral("out/t.xlsx"));
    QDir().mkpath(work.filePath(QStringLiteral("out")));
    // TMPDIR points at a folder that does not exist. It is restored afterwards, or unset again if
    // it was unset, so the rest of the process sees its old value.
    const QByteArray saved = qgetenv("TMPDIR");
    qputenv("TMPDIR", work.filePath(QStringLiteral("missing")).toUtf8());
    QString failure;
    // Catching the error keeps the restore below from being skipped when writing throws.
    try {
        finder.WriteStringTable(table);
    } catch (const EQuillonError &e) {
        failure = e.message();
    }
    if (saved.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", saved);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    // Hidden files are listed too, so a dot-named scratch file left beside the table would fail
    // this check.
    QCOMPARE(QDir(work.filePath(QStringLiteral("out"))).entryList(QDir::Files | QDir::Hidden), QStringList{"t.xlsx"});
    QCOMPARE(readSheet(table).at(QStringLiteral("G1")).value, QStringLiteral("甲"));
}

QTEST_GUILESS_MAIN(tst_StringTable)
#include "tst_StringTable.moc"
