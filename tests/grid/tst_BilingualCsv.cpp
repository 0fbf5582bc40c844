// The bilingual CSV export of the grid: the rows, the field encoding and the
// file it writes.
#include "grid/GridActions.h"
#include "packs/LocaleResource.h"
#include "platform/QuillonError.h"
#include "platform/TreeList.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

// Each test builds a three-column grid and exports it against FRefer, locale 1033, and FTask,
// locale 2052, whose descriptions fill the header rows of every file.
class tst_BilingualCsv : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir FDir;
    // Created once in initTestCase and used by every test that does not build its own task.
    TbxLocaleResource FRefer, FTask;

    // An unreadable file gives an empty array, so a missing export fails the comparisons instead
    // of raising.
    static QByteArray read(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The rows of the exported grid, as text, without the byte-order mark.
    QStringList exported(const TTreeList &grid, const QString &name = QStringLiteral("out.csv"))
    {
        TTLAction action;
        action.TreeListToCsvEx(&FRefer, &FTask, &grid, FDir.filePath(name));
        const QByteArray bytes = read(FDir.filePath(QStringLiteral("out.csv")));
        // Every file must start with the UTF-8 byte-order mark and end with CR LF; otherwise one
        // marker row is returned, which fails any comparison and shows why.
        if (!bytes.startsWith("\xEF\xBB\xBF") || !bytes.endsWith("\r\n"))
            return {QStringLiteral("no BOM or no final CR LF")};
        // mid(3, size - 5) drops the three BOM bytes and the final CR LF; splitting on CR LF keeps
        // a lone LF inside a quoted field in its row.
        return QString::fromUtf8(bytes.mid(3, bytes.size() - 5)).split(QStringLiteral("\r\n"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(FDir.isValid());
        // Arguments are locale, description, title and version: the header rows read Title English
        // and Description English Pack.
        FRefer.NewResource(QStringLiteral("1033"), QStringLiteral("English Pack"), QStringLiteral("English"),
                           QStringLiteral("1.0"));
        FTask.NewResource(QStringLiteral("2052"), QStringLiteral("中文包"), QStringLiteral("中文"), QStringLiteral("1.0"));
    }

    void entryRow_data()
    {
        QTest::addColumn<QString>("ident");
        QTest::addColumn<QString>("reference");
        QTest::addColumn<QString>("translation");
        QTest::addColumn<QString>("row");
        // The reference field is the entry written as an element around its text, the translation
        // follows, and every row ends in a comma.
        QTest::newRow("plain") << "btnOK" << "OK" << "确定" << "<btnOK>OK</btnOK>,确定,";
        QTest::newRow("untranslated") << "btnOK" << "OK" << "" << "<btnOK>OK</btnOK>,,";
        // A comma puts the field in quotes.
        QTest::newRow("comma quotes the field") << "lblAsk" << "Yes, please" << "好的" << "\"<lblAsk>Yes, please</lblAsk>\",好的,";
        // A quote makes the field quoted, with each quote doubled: "名称" becomes """名称""".
        QTest::newRow("quote doubled") << "lblName" << "Name" << "\"名称\"" << "<lblName>Name</lblName>,\"\"\"名称\"\"\",";
        QTest::newRow("quote and comma") << "a" << "x" << "\"a\", b" << "<a>x</a>,\"\"\"a\"\", b\",";
        // CR and LF are dropped, not kept, so Hello\r\nWorld becomes HelloWorld.
        QTest::newRow("line break joins the words") << "lblTwo" << "Hello\r\nWorld" << "你好\n世界" << "<lblTwo>HelloWorld</lblTwo>,你好世界,";
        // Tab, form feed and backspace are dropped too.
        QTest::newRow("tab and form feed removed") << "t" << "a\tb\fc" << "\bx" << "<t>abc</t>,x,";
        QTest::newRow("no XML escaping") << "lblLt" << "a < b & c" << "" << "<lblLt>a < b & c</lblLt>,,";
        // Spreadsheet programs run a field that begins like a formula: it
        // gets an apostrophe inside its quotes and shows as text.
        QTest::newRow("formula") << "a" << "x" << "=HYPERLINK(\"http://x\")" << "<a>x</a>,\"'=HYPERLINK(\"\"http://x\"\")\",";
        QTest::newRow("minus") << "a" << "x" << "-1 项" << "<a>x</a>,\"'-1 项\",";
        QTest::newRow("plus") << "a" << "x" << "+1" << "<a>x</a>,\"'+1\",";
        QTest::newRow("at") << "a" << "x" << "@SUM(1)" << "<a>x</a>,\"'@SUM(1)\",";
        // The tab is dropped first, so the field then begins with = and is taken as a formula.
        QTest::newRow("formula after a stripped tab") << "a" << "x" << "\t=1+1" << "<a>x</a>,\"'=1+1\",";
        QTest::newRow("formula with a comma") << "a" << "x" << "=1, 2" << "<a>x</a>,\"'=1, 2\",";
        // Only the first character counts: a minus or equals sign later in the text leaves the
        // field plain.
        QTest::newRow("minus inside is text") << "a" << "x" << "a-b=c" << "<a>x</a>,a-b=c,";
    }
    void entryRow()
    {
        QFETCH(QString, ident);
        QFETCH(QString, reference);
        QFETCH(QString, translation);
        QFETCH(QString, row);
        // Columns are identifier, reference and translation.
        TTreeList grid(3);
        const int module = grid.AddTop(u"frmMain");
        const int entry = grid.AddChild(module, ident);
        grid.SetText(entry, 1, reference);
        grid.SetText(entry, 2, translation);
        const QStringList rows = exported(grid);
        // Seven header rows, the module's opening row, the entry, its closing Module row and the
        // closing LocaleResources row make eleven, the entry at index 8.
        QCOMPARE(rows.size(), 11);
        QCOMPARE(rows.at(8), row);
    }

    // Texts longer than the export's eight-unit blocks, with what needs
    // dropping, doubling or quoting at every place in a block, against the
    // rules written out plainly.
    void longTexts_data()
    {
        QTest::addColumn<QString>("reference");
        QTest::addColumn<QString>("translation");
        const QString base = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789");
        // Positions on both sides of the block edges at 8 and 16, plus the very start.
        for (const int at : {0, 1, 6, 7, 8, 9, 15, 16}) {
            // Quote, comma, LF, tab and CR, each put alone into the 36-character base.
            for (const char16_t c : {u'"', u',', u'\n', u'\t', u'\r'}) {
                QString text = base;
                text.insert(at, QChar(c));
                // The translation is the same text with 'a' as 中, three bytes in UTF-8, so byte
                // and unit positions differ.
                QTest::addRow("U+%04X at %d", unsigned(c), at) << text << QString(text).replace(u'a', u'中');
            }
        }
        // The surrogate pair takes units 7 and 8, one on each side of the first block edge.
        QTest::newRow("pair across a block edge") << QStringLiteral("1234567\U0001F600abcdefgh") << QStringLiteral("x");
        // A high surrogate without its pair at unit 8; the translation is nine accented Latin
        // letters, two bytes each in UTF-8.
        QTest::newRow("lone surrogate") << QString(QStringLiteral("12345678")).append(QChar(0xD800)).append(u"abc")
                                        << QStringLiteral("\u00e9\u00e8\u00ea\u00eb\u00e0\u00e2\u00e4\u00e7\u00f4");
    }
    void longTexts()
    {
        QFETCH(QString, reference);
        QFETCH(QString, translation);
        const auto strip = [](QString text) {
            // Removes U+0008 to U+000D: backspace, tab, LF, vertical tab, form feed and CR.
            text.remove(QRegularExpression(QStringLiteral("[\\x{8}-\\x{d}]")));
            return text;
        };
        // The rules in order: a quote doubles every quote and quotes the field; else a comma, LF
        // or CR quotes it; else it stays plain; a comma always follows. After strip, only a comma
        // can reach the second case here.
        const auto field = [](const QString &text) {
            if (text.contains(u'"'))
                return u'"' + QString(text).replace(QStringLiteral("\""), QStringLiteral("\"\"")) + QStringLiteral("\",");
            if (text.contains(u',') || text.contains(u'\n') || text.contains(u'\r'))
                return u'"' + text + QStringLiteral("\",");
            return text + u',';
        };
        TTreeList grid(3);
        const int entry = grid.AddChild(grid.AddTop(u"m"), u"id");
        grid.SetText(entry, 1, reference);
        grid.SetText(entry, 2, translation);
        TTLAction().TreeListToCsvEx(&FRefer, &FTask, &grid, FDir.filePath(QStringLiteral("long.csv")));
        // Both fields of the entry's row, then that row's CR LF.
        const QByteArray expected =
            (field(QStringLiteral("<id>") + strip(reference) + QStringLiteral("</id>")) + field(strip(translation)))
                .toUtf8()
            + "\r\n";
        const QByteArray bytes = read(FDir.filePath(QStringLiteral("long.csv")));
        // The leading CR LF anchors the match at the start of a row.
        QVERIFY2(bytes.contains("\r\n" + expected), bytes.constData());
    }

    // A description field that begins like a formula (its line breaks stay, so
    // a tab or a carriage return can begin it too).
    void formulaInDescription_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("row");
        QTest::newRow("equals") << "=1+1" << "<Title>English</Title>,\"'=1+1\",";
        // Description fields keep their tabs and line breaks, so a leading tab counts as a formula
        // start here and gets the apostrophe.
        QTest::newRow("tab") << "\tx" << "<Title>English</Title>,\"'\tx\",";
        QTest::newRow("carriage return") << "\rx" << "<Title>English</Title>,\"'\rx\",";
    }
    void formulaInDescription()
    {
        QFETCH(QString, title);
        QFETCH(QString, row);
        TbxLocaleResource task;
        task.NewResource(QStringLiteral("2052"), QStringLiteral("d"), title, QStringLiteral("1.0"));
        // An empty grid: the file holds only the header and the closing row.
        TTreeList grid(3);
        TTLAction().TreeListToCsvEx(&FRefer, &task, &grid, FDir.filePath(QStringLiteral("formula.csv")));
        const QByteArray bytes = read(FDir.filePath(QStringLiteral("formula.csv")));
        QVERIFY2(bytes.contains("\r\n" + row.toUtf8() + "\r\n"), bytes.constData());
    }

    // Every row in its order; hidden rows too.
    void wholeFile()
    {
        TTreeList grid(3);
        const int main = grid.AddTop(u"frmMain");
        const int ok = grid.AddChild(main, u"btnOK");
        grid.SetText(ok, 1, u"OK");
        grid.SetText(ok, 2, u"确定");
        const int other = grid.AddTop(u"frmOther");
        const int hidden = grid.AddChild(other, u"lblX");
        grid.SetText(hidden, 1, u"X");
        // The hidden entry and its hidden module are both still exported.
        grid.SetVisible(hidden, false);
        grid.SetVisible(other, false);
        // Rows holding quotes, such as the XML declaration and the module rows, are quoted with
        // doubled quotes; each description row pairs the reference value with the task's.
        QCOMPARE(exported(grid), (QStringList{
                                     "\"<?xml version=\"\"1.0\"\" encoding=\"\"UTF-8\"\"?>\",",
                                     "\"<LocaleResources LocaleID=\"\"1033\"\">\",",
                                     "<LocaleDescription>,",
                                     "<Title>English</Title>,中文,",
                                     "<Description>English Pack</Description>,中文包,",
                                     "<Version>1.0</Version>,1.0,",
                                     "</LocaleDescription>,",
                                     "\"<Module Name=\"\"frmMain\"\">\",",
                                     "<btnOK>OK</btnOK>,确定,",
                                     "</Module>,",
                                     "\"<Module Name=\"\"frmOther\"\">\",",
                                     "<lblX>X</lblX>,,",
                                     "</Module>,",
                                     "</LocaleResources>,",
                                 }));
    }

    // A grid large enough to be encoded in parts: the rows still come in
    // grid order, each module end between two modules exactly once.
    void largeGridInOrder()
    {
        TTreeList grid(3);
        // An empty grid's first seven rows are the header, the start of every file.
        QStringList expected = exported(grid).mid(0, 7);
        // 300 modules of 100 entries each, 30 000 entry rows.
        for (int m = 0; m < 300; ++m) {
            const QString module = QStringLiteral("frm%1").arg(m);
            const int top = grid.AddTop(module);
            // The closing Module row ends the previous module, so it comes before each module but
            // the first and once more at the end.
            if (m > 0)
                expected << QStringLiteral("</Module>,");
            expected << QStringLiteral("\"<Module Name=\"\"%1\"\">\",").arg(module);
            for (int e = 0; e < 100; ++e) {
                const int row = grid.AddChild(top, QStringLiteral("id%1").arg(e));
                // The reference text holds a comma, so its field is quoted.
                grid.SetText(row, 1, QStringLiteral("text %1, %2").arg(m).arg(e));
                grid.SetText(row, 2, QStringLiteral("译文%1").arg(e));
                // %1 is e and %2 is m: e = 3, m = 5 gives "<id3>text 5, 3</id3>".
                expected << QStringLiteral("\"<id%1>text %2, %1</id%1>\",译文%1,").arg(e).arg(m);
            }
        }
        expected << QStringLiteral("</Module>,") << QStringLiteral("</LocaleResources>,");
        QCOMPARE(exported(grid), expected);
    }

    void emptyGrid()
    {
        TTreeList grid(3);
        const QStringList rows = exported(grid);
        // Seven header rows and the closing row, with no module rows.
        QCOMPARE(rows.size(), 8);
        QCOMPARE(rows.at(6), QStringLiteral("</LocaleDescription>,"));
        QCOMPARE(rows.at(7), QStringLiteral("</LocaleResources>,"));
    }

    // A description text keeps its line break; quoting keeps it in its field.
    void lineBreakInDescriptionIsQuoted()
    {
        TbxLocaleResource task;
        // The title holds CR LF, which the export keeps inside quotes, unlike in entry texts.
        task.NewResource(QStringLiteral("2052"), QStringLiteral("D"), QStringLiteral("第一行\r\n第二行"), QStringLiteral("1"));
        TTreeList grid(3);
        TTLAction().TreeListToCsvEx(&FRefer, &task, &grid, FDir.filePath(QStringLiteral("title.csv")));
        QVERIFY(read(FDir.filePath(QStringLiteral("title.csv"))).contains("<Title>English</Title>,\"第一行\r\n第二行\",\r\n"));
    }

    void fileName_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("written");
        // A chosen extension other than .csv is replaced, and a missing one is added.
        QTest::newRow("other extension") << "a.txt" << "a.csv";
        QTest::newRow("no extension") << "b" << "b.csv";
        QTest::newRow("csv") << "c.csv" << "c.csv";
    }
    void fileName()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, written);
        TTreeList grid(3);
        TTLAction().TreeListToCsvEx(&FRefer, &FTask, &grid, FDir.filePath(chosen));
        QVERIFY(QFile::exists(FDir.filePath(written)));
        // Nothing is left under the chosen name when it was changed.
        if (chosen != written)
            QVERIFY(!QFile::exists(FDir.filePath(chosen)));
    }

    void nothingWithoutGridOrPacks()
    {
        TTreeList grid(3), narrow(2);
        TTLAction action;
        // No reference pack: nothing is written.
        action.TreeListToCsvEx(nullptr, &FTask, &grid, FDir.filePath(QStringLiteral("none1.csv")));
        // A two-column grid: nothing is written either.
        action.TreeListToCsvEx(&FRefer, &FTask, &narrow, FDir.filePath(QStringLiteral("none2.csv")));
        QVERIFY(!QFile::exists(FDir.filePath(QStringLiteral("none1.csv"))));
        QVERIFY(!QFile::exists(FDir.filePath(QStringLiteral("none2.csv"))));
    }

    void unwritableFileRaises()
    {
        TTreeList grid(3);
        // A folder that does not exist makes the export throw EQuillonError.
        QVERIFY_THROWS_EXCEPTION(EQuillonError,
                                 TTLAction().TreeListToCsvEx(&FRefer, &FTask, &grid, QStringLiteral("/nonexistent/x.csv")));
    }
};

QTEST_GUILESS_MAIN(tst_BilingualCsv)
#include "tst_BilingualCsv.moc"
