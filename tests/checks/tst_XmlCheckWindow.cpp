// The duplicate-module check and the XML check window: rating a pair of
// modules, the check over a pack, and repairing a damaged file line by line.
#include "checks/XmlCheckWindow.h"
#include "../support/PackText.h"
#include "packs/LocaleResource.h"
#include "platform/TreeList.h"
#include "platform/AppStrings.h"
#include "platform/ui/Prompts.h"
#include "platform/ui/TreeListView.h"

#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QtTest>

namespace {

QByteArray packText(const QByteArray &modules)
{
    return TPackBuilder("1033").modulesText(modules).bytes();
}

// Line 9 closes an entry with the wrong tag: one NotMatch error at line 9.
const QByteArray kDamaged = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                            "<LocaleResources LocaleID=\"2052\">\n"
                            "\t<LocaleDescription>\n"
                            "\t\t<Title>T</Title>\n"
                            "\t\t<Description>D</Description>\n"
                            "\t\t<Version>1.0</Version>\n"
                            "\t</LocaleDescription>\n"
                            "\t<Module Name=\"frmMain\">\n"
                            "\t\t<btnOK>确定</btnOk2>\n"
                            "\t</Module>\n"
                            "</LocaleResources>\n";

} // namespace

class tst_XmlCheckWindow : public QObject
{
    Q_OBJECT

private:
    // One temporary directory serves every test function in the class, so fixture files from
    // earlier tests stay in it until the object is destroyed; FFiles only ever grows and gives
    // each unnamed fixture its own name.
    QTemporaryDir FDir;
    int FFiles = 0;

    // With no name the file becomes p1.mui, p2.mui and so on from the counter; with a name it is
    // truncated and reused. Any failure to open aborts the whole run through qFatal. The QFile
    // closes when the function returns, so the bytes are on disk before the caller loads the path.
    QString write(const QByteArray &text, const QString &name = {})
    {
        const QString path = FDir.filePath(name.isEmpty() ? QStringLiteral("p%1.mui").arg(++FFiles) : name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write fixture");
        f.write(text);
        return path;
    }
    // Returns an empty array when the file cannot be opened, so a comparison against expected
    // bytes fails instead of crashing.
    static QByteArray read(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Tests count and index the memo's lines through this split. For example, three lines means
    // the header and the two counts with no message line.
    static QStringList memoLines(const TChkXmlFrm &frm)
    {
        return frm.Memo()->toPlainText().split(u'\n');
    }
    // Clicks the memo on the given line, as the user would.
    static void clickMemoLine(TChkXmlFrm &frm, int line)
    {
        QPlainTextEdit *memo = frm.Memo();
        QTextCursor cursor(memo->document()->findBlockByNumber(line));
        // The click point is the centre of the cursor rectangle at the start of the requested
        // block, moved 2 pixels right, so it lies on that block's first visual line.
        const QPoint at = memo->cursorRect(cursor).center() + QPoint(2, 0);
        // QPlainTextEdit takes its mouse events through its viewport, so the click is sent there
        // and not to the memo itself.
        QTest::mouseClick(memo->viewport(), Qt::LeftButton, {}, at);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(FDir.isValid());
        // Loaded once before any test. The window title, memo header and message texts compared
        // below come from these strings.
        LoadAppStrings(1033);
    }

    void rateModulePair_data()
    {
        // m, k and rate are compared with RateModulePair's fields. Across the rows, 80.0, 100.0
        // and 120.0 qualify while 50.0 and 60.0 do not.
        QTest::addColumn<QByteArray>("modules");   // exactly two
        QTest::addColumn<int>("m");
        QTest::addColumn<int>("k");
        QTest::addColumn<QString>("rate");
        QTest::addColumn<bool>("qualifies");
        QTest::newRow("one name inside the other")
            << QByteArray("<Module Name=\"About\"><lblA>a</lblA></Module>"
                          "<Module Name=\"AboutDlg\"><lblB>b</lblB></Module>")
            << 1 << 0 << "80.0" << true;
        QTest::newRow("OK and Cancel do not count")
            << QByteArray("<Module Name=\"frmOne\"><btnOk>OK</btnOk><btnCancel>C</btnCancel><lblName>N</lblName></Module>"
                          "<Module Name=\"frmTwo\"><btnOk>OK</btnOk><btnCancel>C</btnCancel><lblName>N</lblName></Module>")
            << 4 << 2 << "50.0" << false;
        QTest::newRow("exactly 60 is not enough")
            << QByteArray("<Module Name=\"Alpha\"><a>1</a><b>1</b><c>1</c></Module>"
                          "<Module Name=\"Beta\"><A>1</A><b>1</b><d>1</d><e>1</e><f>1</f></Module>")
            << 3 << 0 << "60.0" << false;
        QTest::newRow("an ident twice counts twice")
            << QByteArray("<Module Name=\"One\"><x>1</x><x>2</x></Module><Module Name=\"Two\"><X>1</X></Module>")
            << 3 << 0 << "120.0" << true;
        // "Ok" is looked for in the first module's name of the pair, with case.
        QTest::newRow("OK in capitals is an ordinary name")
            << QByteArray("<Module Name=\"frmOne\"><btnOK>1</btnOK></Module><Module Name=\"frmTwo\"><btnOk>1</btnOk></Module>")
            << 2 << 0 << "100.0" << true;
    }
    void rateModulePair()
    {
        QFETCH(QByteArray, modules);
        QFETCH(int, m);
        QFETCH(int, k);
        QFETCH(QString, rate);
        QFETCH(bool, qualifies);
        TbxLocaleResource pack;
        QVERIFY(pack.LoadResource(write(packText(modules))));
        QCOMPARE(pack.Modules().size(), 2);
        // The pack sorts its modules; the pair is rated in the order written.
        const QString first = QString::fromUtf8(modules.mid(14, modules.indexOf('"', 14) - 14));
        // Exactly two modules were verified above, so 1 - a is always the other one. The pair is
        // passed in written order, whatever order the pack sorted them into.
        const int a = int(pack.ModuleNames().indexOf(first));
        const TModulePairRate r = RateModulePair(pack.Resource(), pack.Modules().at(a), pack.Modules().at(1 - a));
        QCOMPARE(r.m, qint64(m));
        QCOMPARE(r.k, qint64(k));
        // The rate is compared as one-decimal text, so small floating-point differences cannot
        // fail the row.
        QCOMPARE(QString::number(r.rate, 'f', 1), rate);
        QCOMPARE(r.qualifies, qualifies);
    }

    void message()
    {
        // k is left at its default because the message shows only the names, m and the rate.
        TModulePairRate r;
        r.m = 1;
        r.rate = 80.0;
        QCOMPARE(DuplicateModuleMessage(QStringLiteral("About"), QStringLiteral("AboutDlg"), r),
                 QStringLiteral("存在重复模块：About和AboutDlg, 重复词条：1, 重复率在80.0%"));
    }

    // The check over a whole pack finds exactly the pairs RateModulePair
    // qualifies, in module order.
    void checkAgreesWithPairs()
    {
        TbxLocaleResource pack;
        QVERIFY(pack.LoadResource(write(packText(
            "<Module Name=\"About\"><lblA>a</lblA></Module>"
            "<Module Name=\"AboutDlg\"><lblB>b</lblB></Module>"
            "<Module Name=\"frmA\"><btnOk>1</btnOk><btnCancel>1</btnCancel><lblName>1</lblName></Module>"
            "<Module Name=\"frmB\"><BTNOK>1</BTNOK><btnCancel>1</btnCancel><lblName>1</lblName><x>1</x></Module>"
            "<Module Name=\"frmC\"><name>1</name><lblName>1</lblName></Module>"
            "<Module Name=\"Options\"><a>1</a><b>1</b><c>1</c></Module>"
            "<Module Name=\"OptionsDlg\"><a>1</a><b>1</b><x>1</x><y>1</y><z>1</z></Module>"
            "<Module Name=\"Tiny\"><t>1</t></Module>"))));
        // This is the expected report: every unordered pair a < b, rated in the pack's module
        // order. It is the order DuplicateModules must reproduce.
        QStringList expected;
        const auto &modules = pack.Modules();
        for (int a = 0; a < modules.size(); ++a)
            for (int b = a + 1; b < modules.size(); ++b) {
                const TModulePairRate r = RateModulePair(pack.Resource(), modules[a], modules[b]);
                if (r.qualifies)
                    expected << DuplicateModuleMessage(pack.ModuleNames()[a], pack.ModuleNames()[b], r);
            }
        // Guards the comparison. If too few pairs qualified, an empty or short report could match
        // without exercising the check.
        QVERIFY(expected.size() >= 3);
        QCOMPARE(DuplicateModules(pack), expected);

        // One module gives no pairs at all. CheckModule then returns false and the memo is left
        // with three lines.
        TbxLocaleResource single;
        QVERIFY(single.LoadResource(write(packText("<Module Name=\"About\"><a>1</a></Module>"))));
        QVERIFY(DuplicateModules(single).isEmpty());
        TChkXmlFrm frm;
        frm.SetTask(&single);
        QVERIFY(!frm.CheckModule());
        QCOMPARE(memoLines(frm).size(), 3);
    }

    // Alike modules pair up by the square of their number: the report keeps
    // the first pairs and counts the rest in one last line.
    void reportIsCapped_data()
    {
        QTest::addColumn<int>("modules");
        QTest::addColumn<int>("limit");
        // Six modules give 6*5/2 = 15 alike pairs. With a limit of 4 the report has 5 lines, and
        // the last one counts the 11 pairs left out.
        QTest::newRow("6 modules, 4 listed") << 6 << 4;
        QTest::newRow("500 modules, the usual limit") << 500 << int(KDuplicateModuleLimit);
    }
    void reportIsCapped()
    {
        QFETCH(int, modules);
        QFETCH(int, limit);
        QByteArray text;
        for (int i = 0; i < modules; ++i)
            text += "<Module Name=\"frm" + QByteArray::number(1000 + i) + "\"><lblCaption>x</lblCaption></Module>";
        TbxLocaleResource pack;
        QVERIFY(pack.LoadResource(write(packText(text))));
        // Computed in 64 bits. For the 500-module row the count is 500*499/2 = 124750.
        const qint64 pairs = qint64(modules) * (modules - 1) / 2;   // every pair alike
        QVERIFY(pairs > limit);
        const QStringList report = DuplicateModules(pack, limit);
        // The limit's message lines plus one closing count line, for example 4 + 1 = 5.
        QCOMPARE(report.size(), limit + 1);
        QCOMPARE(report.last(), MoreDuplicateModulesMessage(pairs - limit));
        QVERIFY(report.last().contains(QString::number(pairs - limit)));
        // The first line must be the pair made from the first two modules in sorted order.
        const TModulePairRate first = RateModulePair(pack.Resource(), pack.Modules()[0], pack.Modules()[1]);
        QCOMPARE(report.first(), DuplicateModuleMessage(pack.ModuleNames()[0], pack.ModuleNames()[1], first));
        // With the limit equal to the number of pairs, no count line is added: exactly 15 entries
        // for six modules.
        QCOMPARE(DuplicateModules(pack, pairs).size(), pairs);
    }

    // Click an error, correct the line in the grid, check that Refresh without
    // saving brings the old line back, Save As elsewhere, Save, Refresh: the
    // error is gone.
    void repairFlow()
    {
        TPromptsScope prompts;
        const QString path = write(kDamaged, QStringLiteral("damaged.mui"));
        TbxLocaleResource task;
        // The damaged file fails to load, but its checker still holds the file's lines and the
        // single error.
        QVERIFY(!task.LoadResource(path));
        QCOMPARE(task.XmlError().ErrorInfo().size(), 1);
        TChkXmlFrm frm;
        frm.SetTask(&task);
        TCheckXmlError &checker = task.XmlError();
        // The window receives pointers into the checker, so a committed grid edit changes
        // checker.Xml() itself, as the comparison after the edit shows.
        frm.Load(&checker.Xml(), &checker.Errors(), &checker.Warnings());
        frm.show();
        QVERIFY(QTest::qWaitForWindowActive(&frm));
        QCOMPARE(frm.windowTitle(), QStringLiteral("Xml格式检查"));
        QCOMPARE(frm.Grid()->Count(), 11);
        QCOMPARE(frm.Grid()->TextString(8, 0), QStringLiteral("9"));
        QCOMPARE(frm.Grid()->TextString(8, 1), QStringLiteral("\t\t<btnOK>确定</btnOk2>"));
        const QStringList lines = memoLines(frm);
        QCOMPARE(lines.mid(0, 3), (QStringList{QStringLiteral("XML Format Errors:"), QStringLiteral("Errors: 1"),
                                               QStringLiteral("Warnings: 0")}));
        QVERIFY(lines.at(3).contains(QStringLiteral("(line 9)")));

        // The header goes nowhere; the error focuses line 9's text and the
        // memo keeps the keyboard for the next click.
        const int before = frm.Grid()->FocusedRow();
        clickMemoLine(frm, 0);
        QCOMPARE(frm.Grid()->FocusedRow(), before);
        clickMemoLine(frm, 3);
        QCOMPARE(frm.Grid()->FocusedRow(), 8);
        QCOMPARE(frm.Grid()->FocusedColumn(), 1);
        QVERIFY(frm.Memo()->hasFocus());
        QCOMPARE(checker.Xml().at(8), QStringLiteral("\t\t<btnOK>确定</btnOk2>"));
        // The edit goes through the view's real line editor and its commit, not straight to the
        // model, so the editing path is the one the user takes.
        frm.Grid()->OpenEditor(8, 1, false);
        auto *editor = qobject_cast<QLineEdit *>(frm.GridView()->OpenEditor());
        QVERIFY(editor);
        editor->setText(QStringLiteral("\t\t<btnOK>确定</btnOK>"));
        frm.GridView()->CommitEditor();
        QCOMPARE(checker.Xml().at(8), QStringLiteral("\t\t<btnOK>确定</btnOK>"));

        // Refresh reads the file again, dropping the uncommitted-to-disk edit and bringing back
        // the damaged line and its error.
        frm.N5Click();   // Refresh without Save: the file's line again
        QCOMPARE(frm.Grid()->TextString(8, 1), QStringLiteral("\t\t<btnOK>确定</btnOk2>"));
        QCOMPARE(memoLines(frm).at(1), QStringLiteral("Errors: 1"));

        frm.Grid()->setData(frm.Grid()->IndexOf(8, 1), QStringLiteral("\t\t<btnOK>确定</btnOK>"));
        // The answered name ends in .txt, yet the copy is read from copy.mui, so Save As writes
        // the .mui extension. Saved lines end in CR LF.
        prompts.AnswerPath(FDir.filePath(QStringLiteral("copy.txt")));
        frm.N3Click();
        const QByteArray copy = read(FDir.filePath(QStringLiteral("copy.mui")));
        QVERIFY(copy.contains("\t\t<btnOK>确定</btnOK>\r\n"));
        QCOMPARE(read(path), kDamaged);   // Save As leaves the checked file alone

        // Save writes over the checked file, and its bytes equal the Save As copy. After that,
        // Refresh finds no errors and the memo shrinks to three lines.
        frm.N2Click();
        QCOMPARE(read(path), copy);
        frm.N5Click();
        QCOMPARE(memoLines(frm), (QStringList{QStringLiteral("XML Format Errors:"), QStringLiteral("Errors: 0"),
                                              QStringLiteral("Warnings: 0")}));
        QVERIFY(!prompts.Unexpected());
    }

    // A GBK pack is repaired in GBK: the window shows the decoded lines and
    // writes every line back in the file's encoding; a typed character GBK
    // cannot hold is reported and nothing is written. After Ctrl+A in the
    // memo a click still goes to the message under the mouse.
    void codePagePackRepairedInItsEncoding()
    {
        TPromptsScope prompts;
        // The encoding declaration is switched and the entry's text is given as raw bytes, so the
        // file can only be read through the declared encoding.
        QByteArray gbk = QByteArray(kDamaged).replace("utf-8", "GBK").replace("确定", "\xC8\xB7\xB6\xA8");
        gbk.replace("<Title>T</Title>", "<Title>\xC4\xE3\xBA\xC3</Title>");   // 你好
        gbk.replace("\t</Module>", "\t<x>1</y>\n\t</Module>");   // a second error, on line 10
        const QString path = write(gbk, QStringLiteral("gbk.mui"));
        TbxLocaleResource task;
        QVERIFY(!task.LoadResource(path));
        QCOMPARE(task.Title(), QStringLiteral("你好"));
        TChkXmlFrm frm;
        frm.SetTask(&task);
        TCheckXmlError &checker = task.XmlError();
        frm.Load(&checker.Xml(), &checker.Errors(), &checker.Warnings());
        frm.show();
        QVERIFY(QTest::qWaitForWindowActive(&frm));
        QCOMPARE(frm.Grid()->TextString(3, 1), QStringLiteral("\t\t<Title>你好</Title>"));
        // Header, two counts and the two errors make five memo lines.
        QCOMPARE(memoLines(frm).size(), 5);

        frm.Memo()->setFocus();
        QTest::keyClick(frm.Memo(), Qt::Key_A, Qt::ControlModifier);
        QVERIFY(frm.Memo()->textCursor().hasSelection());
        // Row 0 is focused first, so a click on a line that names no file line can be seen to
        // change nothing.
        frm.Grid()->SetFocused(0, 1);
        clickMemoLine(frm, 2);   // the warnings' count: no line
        QCOMPARE(frm.Grid()->FocusedRow(), 0);
        QTest::keyClick(frm.Memo(), Qt::Key_A, Qt::ControlModifier);
        // Select-all is done again before this click, which must still focus row 8 from the error
        // under the mouse.
        clickMemoLine(frm, 3);
        QCOMPARE(frm.Grid()->FocusedRow(), 8);

        frm.Grid()->setData(frm.Grid()->IndexOf(8, 1), QStringLiteral("\t\t<btnOK>确定</btnOK>"));
        frm.Grid()->setData(frm.Grid()->IndexOf(9, 1), QStringLiteral("\t<x>1</x>\u0E01"));
        frm.findChild<QAction *>(QStringLiteral("N2"))->trigger();
        QCOMPARE(prompts.Errors().size(), 1);
        QVERIFY2(prompts.Errors().first().contains(QStringLiteral("line 10")), qPrintable(prompts.Errors().first()));
        QCOMPARE(read(path), gbk);

        frm.Grid()->setData(frm.Grid()->IndexOf(9, 1), QStringLiteral("\t<x>1</x>"));
        frm.findChild<QAction *>(QStringLiteral("N2"))->trigger();
        // The count staying at one shows this save raised no new error.
        QCOMPARE(prompts.Errors().size(), 1);
        QByteArray expected = gbk;
        // The expected file is the input with LF turned into CR LF and both tags mended. All other
        // bytes, the declaration included, stay the same.
        expected.replace("\n", "\r\n").replace("</btnOk2>", "</btnOK>").replace("</y>", "</x>");
        QCOMPARE(read(path), expected);
        TbxLocaleResource repaired;
        QVERIFY(repaired.LoadResource(path));
        // Reloading now succeeds, and the entry reads back as the decoded text.
        QCOMPARE(repaired.ReadStr(QStringLiteral("frmMain"), QStringLiteral("btnOK"), QString()), QStringLiteral("确定"));
        QVERIFY(!prompts.Unexpected());
    }

    // A file gone since the check: Refresh reports it and keeps the lines.
    void refreshOfMissingFileKeepsContent()
    {
        TPromptsScope prompts;
        const QString path = write(kDamaged);
        TbxLocaleResource task;
        // The result is ignored: this damaged file always fails to load, and only its checker is
        // needed.
        task.LoadResource(path);
        TChkXmlFrm frm;
        frm.SetTask(&task);
        frm.Load(&task.XmlError().Xml(), &task.XmlError().Errors(), &task.XmlError().Warnings());
        QFile::remove(path);
        // Triggering the action, as a menu would, after the file is gone. Exactly one error naming
        // the path is shown, and the grid and memo keep the old content.
        frm.findChild<QAction *>(QStringLiteral("N5"))->trigger();
        QCOMPARE(prompts.Errors().size(), 1);
        QVERIFY(prompts.Errors().first().contains(path));
        QCOMPARE(frm.Grid()->Count(), 11);
        QCOMPARE(memoLines(frm).at(1), QStringLiteral("Errors: 1"));
    }
};

QTEST_MAIN(tst_XmlCheckWindow)
#include "tst_XmlCheckWindow.moc"
