/*
 * Exercises TTLAction on three-column TTreeList grids of module rows with entry rows below them.
 * Packs are written as text to a temporary folder and read back with LoadResource; UpdateTree
 * fills the grid from a reference and a task pack, and render flattens the grid into one line, so
 * each case compares against a single string. Filter cases call Find, UntranslatedOnly and
 * AllVisible, key cases drive KeyDown and then KeyUp, FindNode looks rows up, and SaveTree writes
 * a merged pack whose head comes from the task. One FAction and one folder serve all slots, and
 * each slot builds its own packs and grid first.
 */
#include "grid/GridActions.h"
#include "../support/PackText.h"
#include "packs/LocaleResource.h"
#include "platform/QuillonError.h"
#include "platform/TreeList.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Indented layout with a fixed description whose Title is the locale id, so a pack written from
// the task begins with kWrittenHead.
QByteArray packText(const char *localeId, const QByteArray &modules)
{
    return TPackBuilder(localeId)
        .layout(TPackBuilder::TLayout::Indented)
        .descriptionFields({{"Description", "Pack"}, {"Title", localeId}, {"Version", "1.0"}})
        .modulesText(modules)
        .bytes();
}

// How a written pack begins: the description taken from the task.
const QByteArray kWrittenHead = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<LocaleResources LocaleID=\"2052\">\n"
                                "\t<LocaleDescription>\n\t\t<Description>Pack</Description>\n\t\t<Title>2052</Title>\n"
                                "\t\t<Version>1.0</Version>\n\t</LocaleDescription>\n";

// An empty array when the file cannot be read, as after a save that failed.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The grid as text: "module{ident=reference|translation; ...}" per module row,
// rows hidden by a filter left out when `shownOnly`.
QString render(const TTreeList &tl, bool shownOnly = false)
{
    QStringList modules;
    for (int m = 0; m < tl.TopCount(); ++m) {
        const int top = tl.TopRow(m);
        if (shownOnly && !tl.Visible(top))
            continue;
        QStringList entries;
        // Entry rows follow their module row with no gap: rows top + 1 up to top +
        // ChildCount(top).
        for (int row = top + 1; row <= top + tl.ChildCount(top); ++row) {
            if (shownOnly && !tl.Visible(row))
                continue;
            // Each entry as identifier=reference|translation, e.g. btnOK=OK|确定.
            entries << tl.TextString(row, 0) + u'=' + tl.TextString(row, 1) + u'|' + tl.TextString(row, 2);
        }
        // A module with no listed entries renders as name{}; with shownOnly, a hidden module is
        // left out entirely.
        modules << tl.TextString(top, 0) + u'{' + entries.join(QStringLiteral("; ")) + u'}';
    }
    return modules.join(u' ');
}

int rowNamed(const TTreeList &tl, const QString &name)
{
    // The first row at any level whose column-0 text matches; -1 when none.
    for (int row = 0; row < tl.Count(); ++row)
        if (tl.Text(row, 0) == name)
            return row;
    return -1;
}

// Names of rows a signal argument points at, for comparing with table columns.
QString nameAt(const TTreeList &tl, int row)
{
    // A row out of range, such as focus -1, gives an empty name, which the tables write as "".
    return row >= 0 && row < tl.Count() ? tl.TextString(row, 0) : QString();
}

} // namespace

class tst_GridActions : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir FDir;
    // One TTLAction serves every slot.
    TTLAction FAction;

    // Reads a pack from text; a null text leaves the pack cleared (not loaded).
    // Elements below entries are written self-closing: the structure check
    // allows only one level of open entries, and the packs must stay valid.
    void load(TbxLocaleResource &pack, const char *localeId, const QByteArray &modules, const QString &name)
    {
        // An empty but non-null text still writes a pack, with no modules; saveTree uses that for
        // a task the row leaves out.
        if (modules.isNull())
            return;
        const QString path = FDir.filePath(name);
        QFile f(path);
        // Truncate, so nothing of a longer pack written there before remains.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(packText(localeId, modules));
        f.close();
        QVERIFY(pack.LoadResource(path));
    }
    void loadPair(TbxLocaleResource &refer, TbxLocaleResource &task, const QByteArray &referModules,
                  const QByteArray &taskModules)
    {
        // The fixed names refer.mui and task.mui are overwritten by each loadPair.
        load(refer, "1033", referModules, QStringLiteral("refer.mui"));
        load(task, "2052", taskModules, QStringLiteral("task.mui"));
    }

    // Enter, Ctrl+D, Ctrl+C and Delete go down and up as the view sends them.
    QString press(TTreeList &tl, int key, Qt::KeyboardModifiers modifiers)
    {
        // KeyDown takes the key by reference; a copy keeps the caller's value.
        int k = key;
        FAction.KeyDown(&tl, k, modifiers, 2);
        // KeyDown sets the key to 0 when it has handled it, and then no KeyUp follows; otherwise
        // KeyUp returns the text put on the clipboard, empty for none.
        if (k == 0)
            return {};
        return FAction.KeyUp(&tl, k, modifiers, 2, true);
    }

private Q_SLOTS:
    void updateTree_data();
    void updateTree();
    void updateTreeAfterEdits();
    void filters_data();
    void filters();
    void findMatchesPlainSearch_data();
    void findMatchesPlainSearch();
    void keys_data();
    void keys();
    void findNode_data();
    void findNode();
    void saveTree_data();
    void saveTree();
    void saveTreeThenShowsTaskAgainstWrittenPack();
    void saveTreeWritesHiddenRowsButNotDeletedOnes();
    void saveTreeToUnwritablePath();
};

void tst_GridActions::updateTree_data()
{
    QTest::addColumn<QByteArray>("refer");   // modules of the reference; null: no reference
    QTest::addColumn<QByteArray>("task");    // modules of the task; null: no task
    QTest::addColumn<QString>("grid");

    // The expected grids list dlgAbout before frmMain and btnOK before lbName, not the order of
    // this text.
    const QByteArray frmMain = "<Module Name=\"frmMain\"><lbName>Name:</lbName><btnOK>OK</btnOK></Module>";
    QTest::newRow("no packs") << QByteArray() << QByteArray() << QString();
    QTest::newRow("reference only: empty translations, modules and entries in pack order")
        << frmMain + "<Module Name=\"dlgAbout\"><lbVer>Version &amp; build</lbVer></Module>" << QByteArray()
        << "dlgAbout{lbVer=Version & build|} frmMain{btnOK=OK|; lbName=Name:|}";
    QTest::newRow("task only") << QByteArray() << QByteArray("<Module Name=\"frmMain\"><btnOK>确定</btnOK></Module>")
                               << QString::fromUtf8("frmMain{btnOK=|确定}");
    // aExtra has no reference entry and comes after btnOK and lbName, although its name sorts
    // first.
    QTest::newRow("translation beside its reference entry, task-only entry after the reference entries")
        << frmMain << QByteArray("<Module Name=\"frmMain\"><aExtra>额外</aExtra><btnOK>确定</btnOK></Module>")
        << QString::fromUtf8("frmMain{btnOK=OK|确定; lbName=Name:|; aExtra=|额外}");
    // BTNOK matches btnOK without case, and the reference's spelling names the row.
    QTest::newRow("entry differing in letter case shows on the reference row")
        << frmMain << QByteArray("<Module Name=\"frmMain\"><BTNOK>确定</BTNOK></Module>")
        << QString::fromUtf8("frmMain{btnOK=OK|确定; lbName=Name:|}");
    QTest::newRow("module differing in letter case is merged")
        << frmMain << QByteArray("<Module Name=\"FRMMAIN\"><btnOK>确定</btnOK></Module>")
        << QString::fromUtf8("frmMain{btnOK=OK|确定; lbName=Name:|}");
    QTest::newRow("task-only modules after all reference modules, in task order")
        << frmMain
        << QByteArray("<Module Name=\"zTail\"><x>叉</x></Module><Module Name=\"aHead\"><y>丫</y></Module>"
                      "<Module Name=\"frmMain\"><btnOK>确定</btnOK></Module>")
        << QString::fromUtf8("frmMain{btnOK=OK|确定; lbName=Name:|} aHead{y=|丫} zTail{x=|叉}");
    // A task entry named like an element anywhere below the reference module
    // is taken as known there and not listed.
    QTest::newRow("entries with child elements give no row")
        << QByteArray("<Module Name=\"frmMain\"><grp><inner/></grp><btnOK>OK</btnOK></Module>")
        << QByteArray("<Module Name=\"frmMain\"><grp><inner/></grp><inner>内</inner><other>别</other></Module>")
        << QString::fromUtf8("frmMain{btnOK=OK|; other=|别}");
    // Of BTNOK and btnOK, the first in the task fills the translation, and neither adds a row of
    // its own.
    QTest::newRow("task entries equal but for case: the first translates, none is listed again")
        << frmMain << QByteArray("<Module Name=\"frmMain\"><BTNOK>大</BTNOK><btnOK>小</btnOK></Module>")
        << QString::fromUtf8("frmMain{btnOK=OK|大; lbName=Name:|}");
    // frmMain{}: a module row with no entries.
    QTest::newRow("reference module without plain entries: a module row alone")
        << QByteArray("<Module Name=\"frmMain\"><grp><x/></grp></Module>") << QByteArray() << "frmMain{}";
}

void tst_GridActions::updateTree()
{
    QFETCH(QByteArray, refer);
    QFETCH(QByteArray, task);
    QFETCH(QString, grid);

    TbxLocaleResource referPack, taskPack;
    loadPair(referPack, taskPack, refer, task);
    TTreeList tl(3);
    // A row and a focus left from before, which UpdateTree must clear.
    tl.AddTop(u"left over from before");
    tl.SetFocused(0, 2);
    FAction.UpdateTree(&referPack, &taskPack, &tl);
    QCOMPARE(render(tl), grid);
    // No row is focused after the rebuild, and every module is collapsed.
    QCOMPARE(tl.FocusedRow(), -1);
    for (int m = 0; m < tl.TopCount(); ++m)
        QVERIFY(!tl.Expanded(tl.TopRow(m)));

    // Missing packs count as empty ones.
    FAction.UpdateTree(refer.isNull() ? nullptr : &referPack, task.isNull() ? nullptr : &taskPack, &tl);
    QCOMPARE(render(tl), grid);
}

// Packs edited since they were read hold entries out of order: WriteStr
// appends new entries at the end of their module.
void tst_GridActions::updateTreeAfterEdits()
{
    TbxLocaleResource refer, task;
    loadPair(refer, task, "<Module Name=\"frmMain\"><btnOK>OK</btnOK><lbName>Name:</lbName></Module>",
             "<Module Name=\"frmMain\"><lbName>名</lbName></Module>");
    // WriteStr adds abc after lbName, and the grid keeps that order.
    refer.WriteStr(QStringLiteral("frmMain"), QStringLiteral("abc"), QStringLiteral("Abc"));
    // ABC matches abc without case, so 甲 lands on the abc row.
    task.WriteStr(QStringLiteral("frmMain"), QStringLiteral("ABC"), QString::fromUtf8("甲"));
    // aNew has no reference entry: a task-only row after the reference rows.
    task.WriteStr(QStringLiteral("frmMain"), QStringLiteral("aNew"), QString::fromUtf8("新"));
    // dlgNew exists only in the task, so it comes after frmMain.
    task.WriteStr(QStringLiteral("dlgNew"), QStringLiteral("x"), QString::fromUtf8("叉"));
    TTreeList tl(3);
    FAction.UpdateTree(&refer, &task, &tl);
    QCOMPARE(render(tl), QString::fromUtf8("frmMain{btnOK=OK|; lbName=Name:|名; abc=Abc|甲; aNew=|新} dlgNew{x=|叉}"));
}

void tst_GridActions::filters_data()
{
    QTest::addColumn<QString>("steps");   // "find:<text>", "untranslated", "all", separated by ';'
    QTest::addColumn<QString>("shown");

    // Save is in btnSaveAs's reference and in lbClose's translation; btnSaveAll has it only in its
    // identifier and lbLower only in lower case, so both stay hidden.
    QTest::newRow("search: reference text or else translation, case-sensitive, identifier not searched")
        << "find:Save" << QString::fromUtf8("frmFile{btnSaveAs=Save As|另存为; lbClose=Close|关闭 Save}");
    QTest::newRow("search in lower case") << "find:save" << "frmFile{lbLower=save|}";
    QTest::newRow("search without a match hides every row") << "find:Nothing like it" << "";
    // After find:Save, an empty search shows every entry again, while frmNone, with no entry rows,
    // stays hidden.
    QTest::newRow("empty search shows every entry, hides a module without entries")
        << "find:Save;find:"
        << QString::fromUtf8("frmFile{btnSaveAll=Store all|; btnSaveAs=Save As|另存为; lbClose=Close|关闭 Save; "
                             "lbLower=save|} frmHelp{lbAbout=About|About; lbHelp=Help|}");
    // lbAbout's translation, About, equals its reference and is hidden like any translated row.
    QTest::newRow("untranslated; a translation equal to its reference counts as translated")
        << "untranslated" << "frmFile{btnSaveAll=Store all|; lbLower=save|} frmHelp{lbHelp=Help|}";
    QTest::newRow("display all after a filter hides a module without entries")
        << "untranslated;all"
        << QString::fromUtf8("frmFile{btnSaveAll=Store all|; btnSaveAs=Save As|另存为; lbClose=Close|关闭 Save; "
                             "lbLower=save|} frmHelp{lbAbout=About|About; lbHelp=Help|}");
    // UntranslatedOnly shows every untranslated row, not only those that matched Help.
    QTest::newRow("each filter starts from all rows") << "find:Help;untranslated"
        << "frmFile{btnSaveAll=Store all|; lbLower=save|} frmHelp{lbHelp=Help|}";
}

void tst_GridActions::filters()
{
    QFETCH(QString, steps);
    QFETCH(QString, shown);

    TbxLocaleResource refer, task;
    loadPair(refer, task,
             "<Module Name=\"frmFile\"><btnSaveAs>Save As</btnSaveAs><btnSaveAll>Store all</btnSaveAll>"
             "<lbLower>save</lbLower><lbClose>Close</lbClose></Module>"
             "<Module Name=\"frmHelp\"><lbAbout>About</lbAbout><lbHelp>Help</lbHelp></Module>"
             "<Module Name=\"frmNone\"><grp><x/></grp></Module>",
             "<Module Name=\"frmFile\"><btnSaveAs>另存为</btnSaveAs><lbClose>关闭 Save</lbClose></Module>"
             "<Module Name=\"frmHelp\"><lbAbout>About</lbAbout></Module>");
    TTreeList tl(3);
    FAction.UpdateTree(&refer, &task, &tl);
    const QString all = render(tl);
    // The focus is put on lbHelp, column 2, so the checks below can show that no filter moves it.
    const int focus = rowNamed(tl, QStringLiteral("lbHelp"));
    tl.SetFocused(focus, 2);

    for (const QString &step : steps.split(u';')) {
        if (step.startsWith(QStringLiteral("find:")))
            FAction.Find(step.mid(5), &tl);
        else if (step == u"untranslated")
            FAction.UntranslatedOnly(&tl);
        else
            FAction.AllVisible(&tl);
    }
    // Only rows left visible count here.
    QCOMPARE(render(tl, true), shown);
    // Filters hide rows; they neither remove them nor move the focus.
    QCOMPARE(render(tl), all);
    QCOMPARE(tl.FocusedRow(), focus);
    QCOMPARE(tl.FocusedColumn(), 2);
}

void tst_GridActions::findMatchesPlainSearch_data()
{
    QTest::addColumn<QString>("needle");

    QTest::newRow("one unit") << "a";
    QTest::newRow("two units") << "ab";
    QTest::newRow("a word") << "Save";
    QTest::newRow("repeated letters") << "aab";
    QTest::newRow("longer than a block of eight") << "Save the file as another";
    QTest::newRow("Chinese") << QString::fromUtf8("文件");
    QTest::newRow("outside the BMP") << QString::fromUtf8("\xF0\x9F\x98\x80");
}

// The search compares several positions at once; it must find exactly what a
// plain substring search finds, at the ends of texts, across blocks and in
// near misses that share the first and last unit.
void tst_GridActions::findMatchesPlainSearch()
{
    QFETCH(QString, needle);

    // Eleven units: a twice, b, S, v, e, two Chinese characters, a space and the two units of a
    // character outside the BMP; picking single units can also leave one of those two alone.
    const QString alphabet = QString::fromUtf8("aabSv文件e \xF0\x9F\x98\x80");
    QString nearMiss = needle;
    // For needles over two units, the near miss keeps the first and last units and puts # second:
    // aab becomes a#b.
    if (nearMiss.size() > 2)
        nearMiss[1] = u'#';
    // Fixed seed 7: the same texts on every run.
    QRandomGenerator random(7);
    auto randomText = [&](int length) {
        QString text;
        while (text.size() < length)
            text += alphabet[random.bounded(alphabet.size())];
        return text;
    };
    TTreeList tl(3);
    const int module = tl.AddTop(u"m");
    // For lengths 0 to 47, the needle goes in at every position 0..length of a random text: 1176
    // rows, plus 48 rows of random text alone, 1224 entries in all.
    for (int length = 0; length < 48; ++length) {
        for (int at = 0; at <= length; ++at) {
            QString text = randomText(length);
            // Every third position gets the near miss instead, when the needle is longer than two
            // units.
            text.insert(at, (at % 3 == 0 && needle.size() > 2) ? nearMiss : needle);
            // Texts alternate between column 1 and column 2 by position; the identifier is the row
            // count, unique for each row.
            tl.SetText(tl.AddChild(module, QString::number(tl.Count())), 1 + at % 2, text);
        }
        tl.SetText(tl.AddChild(module, QString::number(tl.Count())), 1, randomText(length));
    }

    FAction.Find(needle, &tl);
    int shown = 0;
    for (int row = module + 1; row < tl.Count(); ++row) {
        // The expected visibility comes from QString::contains on both columns, which Find must
        // match exactly.
        const bool expected = tl.Text(row, 1).contains(needle) || tl.Text(row, 2).contains(needle);
        QVERIFY2(tl.Visible(row) == expected,
                 qPrintable(tl.TextString(row, 1) + u'|' + tl.TextString(row, 2)));
        shown += expected;
    }
    // At least one row shown and not all: Count() - 1 is the number of entry rows, since row 0 is
    // the module.
    QVERIFY(shown > 0);
    QVERIFY(shown < tl.Count() - 1);
}

void tst_GridActions::keys_data()
{
    QTest::addColumn<bool>("untranslatedOnly");
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("focusAfter");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("editor");        // row whose translation editor is requested, or ""
    QTest::addColumn<QString>("madeVisible");   // row the views are asked to show, or ""
    QTest::addColumn<QString>("grid");          // the grid afterwards; "" when unchanged

    // The grid: A(a1 a2 a3 a4) B(b1) C(c1 c2), where a2, a3 and b1 are translated.
    const int none = Qt::NoModifier;
    const int ctrl = Qt::ControlModifier;
    const int enter = Qt::Key_Return;
    // After the key come focus, clipboard, editor row, row shown and grid.
    QTest::newRow("Enter moves to the next row and opens its editor")
        << false << "a1" << 2 << enter << none << "a2" << "" << "a2" << "a2" << "";
    QTest::newRow("Enter on the keypad") << false << "a2" << 2 << int(Qt::Key_Enter) << none << "a3" << "" << "a3"
                                         << "a3" << "";
    QTest::newRow("Enter on the last row does nothing")
        << false << "c2" << 2 << enter << none << "c2" << "" << "" << "" << "";
    QTest::newRow("Enter on the second-to-last row moves without opening the editor")
        << false << "c1" << 2 << enter << none << "c2" << "" << "" << "c2" << "";
    // With untranslated only, a2 and a3 are hidden, so Enter from a1 lands on a4.
    QTest::newRow("Enter skips rows hidden by a filter")
        << true << "a1" << 2 << enter << none << "a4" << "" << "a4" << "a4" << "";
    // B's only entry, b1, is translated, so B is hidden as well and Enter from a4 lands on module
    // row C.
    QTest::newRow("Enter skips a hidden module and lands on the next shown row")
        << true << "a4" << 2 << enter << none << "C" << "" << "C" << "C" << "";
    // Ctrl+D clears 贰 in the grid; the task pack keeps it, as keys checks.
    QTest::newRow("Ctrl+D empties the cell and opens its editor")
        << false << "a2" << 2 << int(Qt::Key_D) << ctrl << "a2" << "" << "a2" << "a2"
        << QString::fromUtf8("A{a1=one|; a2=two|; a3=three|叁; a4=four|} B{b1=five|伍} C{c1=six|; c2=seven|}");
    QTest::newRow("Ctrl+Shift+D as well")
        << false << "a3" << 2 << int(Qt::Key_D) << int(Qt::ControlModifier | Qt::ShiftModifier) << "a3" << "" << "a3" << "a3"
        << QString::fromUtf8("A{a1=one|; a2=two|贰; a3=three|; a4=four|} B{b1=five|伍} C{c1=six|; c2=seven|}");
    QTest::newRow("D alone is no command") << false << "a2" << 2 << int(Qt::Key_D) << none << "a2" << "" << ""
                                           << "" << "";
    // Delete on B removes b1 with it, and the focus moves to C, the next row.
    QTest::newRow("Delete on a module row removes it with its rows")
        << false << "B" << 2 << int(Qt::Key_Delete) << none << "C" << "" << "" << ""
        << QString::fromUtf8("A{a1=one|; a2=two|贰; a3=three|叁; a4=four|} C{c1=six|; c2=seven|}");
    QTest::newRow("Delete on an entry row")
        << false << "a1" << 2 << int(Qt::Key_Delete) << none << "a2" << "" << "" << ""
        << QString::fromUtf8("A{a2=two|贰; a3=three|叁; a4=four|} B{b1=five|伍} C{c1=six|; c2=seven|}");
    QTest::newRow("Delete on the last row does nothing")
        << false << "c2" << 2 << int(Qt::Key_Delete) << none << "c2" << "" << "" << "" << "";
    // The clipboard text is what KeyUp returns.
    QTest::newRow("Ctrl+C copies the focused translation")
        << false << "a2" << 2 << int(Qt::Key_C) << ctrl << "a2" << QString::fromUtf8("贰") << "" << "" << "";
    // With column 1 focused, its reference text is copied.
    QTest::newRow("Ctrl+C copies the focused column") << false << "a2" << 1 << int(Qt::Key_C) << ctrl << "a2"
                                                      << "two" << "" << "" << "";
    QTest::newRow("Ctrl+C on an empty cell gives nothing")
        << false << "a1" << 2 << int(Qt::Key_C) << ctrl << "a1" << "" << "" << "" << "";
}

// The task pack never changes through a key: only a committed edit writes it.
void tst_GridActions::keys()
{
    QFETCH(bool, untranslatedOnly);
    QFETCH(QString, focus);
    QFETCH(int, column);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, focusAfter);
    QFETCH(QString, clipboard);
    QFETCH(QString, editor);
    QFETCH(QString, madeVisible);
    QFETCH(QString, grid);

    TbxLocaleResource refer, task;
    loadPair(refer, task,
             "<Module Name=\"A\"><a1>one</a1><a2>two</a2><a3>three</a3><a4>four</a4></Module>"
             "<Module Name=\"B\"><b1>five</b1></Module><Module Name=\"C\"><c1>six</c1><c2>seven</c2></Module>",
             "<Module Name=\"A\"><a2>贰</a2><a3>叁</a3></Module><Module Name=\"B\"><b1>伍</b1></Module>");
    // The task as saved XML before any key, compared again afterwards.
    const QByteArray taskBefore = task.Resource().save();
    TTreeList tl(3);
    FAction.UpdateTree(&refer, &task, &tl);
    const QString before = render(tl);
    if (untranslatedOnly)
        FAction.UntranslatedOnly(&tl);
    tl.SetFocused(rowNamed(tl, focus), column);
    // The spies are attached just before the press, so they record only its signals.
    QSignalSpy editors(&tl, &TTreeList::EditorRequested);
    QSignalSpy shown(&tl, &TTreeList::MakeVisibleRequested);

    QCOMPARE(press(tl, key, Qt::KeyboardModifiers(modifiers)), clipboard);

    QCOMPARE(nameAt(tl, tl.FocusedRow()), focusAfter);
    if (editor.isEmpty()) {
        QCOMPARE(editors.size(), 0);
    } else {
        QCOMPARE(editors.size(), 1);
        // The editor signal's arguments are the row, column 2 and true.
        QCOMPARE(nameAt(tl, editors.at(0).at(0).toInt()), editor);
        QCOMPARE(editors.at(0).at(1).toInt(), 2);
        QCOMPARE(editors.at(0).at(2).toBool(), true);
    }
    QStringList shownRows;
    for (const QList<QVariant> &args : shown)
        shownRows << nameAt(tl, args.at(0).toInt());
    // A row asked to be shown more than once counts once.
    shownRows.removeDuplicates();
    QCOMPARE(shownRows.join(u' '), madeVisible);
    // An empty grid column means the key must leave the grid as it was.
    QCOMPARE(render(tl), grid.isEmpty() ? before : grid);
    QCOMPARE(task.Resource().save(), taskBefore);
}

void tst_GridActions::findNode_data()
{
    QTest::addColumn<QString>("under");   // "" for the level-0 rows
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("found");   // column-0 text of the row found, "" for none

    // Case is ignored for ASCII letters.
    QTest::newRow("module, ASCII letters without case") << "" << 0 << "FRMmain" << "frmMain";
    // dlgtwice is added before dlgTwice, so a search matching both returns it.
    QTest::newRow("first of two equal modules") << "" << 0 << "dlgTwice" << "dlgtwice";
    QTest::newRow("entries are not level-0 rows") << "" << 0 << "btnOK" << "";
    QTest::newRow("whole text only") << "" << 0 << "frm" << "";
    QTest::newRow("entry under a module") << "frmMain" << 0 << "BTNok" << "btnOK";
    // Column 1 searches reference texts: ok matches OK.
    QTest::newRow("entry by its reference text") << "frmMain" << 1 << "ok" << "btnOK";
    QTest::newRow("entry of another module not found") << "frmMain" << 0 << "lbOther" << "";
    // ä does not match Ä, since only ASCII letters ignore case.
    QTest::newRow("letters beyond ASCII keep their case") << "frmMain" << 1 << QString::fromUtf8("ärger") << "";
    QTest::newRow("same letters beyond ASCII") << "frmMain" << 1 << QString::fromUtf8("ÄRGER") << "lbAnger";
    // btnOK has no rows below it.
    QTest::newRow("nothing under an entry row") << "btnOK" << 0 << "btnOK" << "";
    // Column 3 lies past the grid's three columns: no row.
    QTest::newRow("column out of range") << "frmMain" << 3 << "x" << "";
}

void tst_GridActions::findNode()
{
    QFETCH(QString, under);
    QFETCH(int, column);
    QFETCH(QString, name);
    QFETCH(QString, found);

    TTreeList tl(3);
    const int main = tl.AddTop(u"frmMain");
    tl.SetText(tl.AddChild(main, u"btnOK"), 1, u"OK");
    tl.SetText(tl.AddChild(main, u"lbAnger"), 1, QString::fromUtf8("ÄRGER"));
    const int other = tl.AddTop(u"frmOther");
    tl.AddChild(other, u"lbOther");
    tl.AddTop(u"dlgtwice");
    tl.AddTop(u"dlgTwice");
    tl.SetVisible(other, false);   // hidden rows are found as well

    // Two overloads: one searches level-0 rows, the other the rows under a given row.
    const int row = under.isEmpty() ? FAction.FindNode(&tl, column, name)
                                    : FAction.FindNode(&tl, rowNamed(tl, under), column, name);
    QCOMPARE(nameAt(tl, row), found);
    // Checked in every case: the case-blind search reaches the hidden module frmOther.
    QCOMPARE(FAction.FindNode(&tl, 0, QStringLiteral("FRMOTHER")), other);
}

void tst_GridActions::saveTree_data()
{
    QTest::addColumn<QByteArray>("refer");
    QTest::addColumn<QByteArray>("task");
    QTest::addColumn<bool>("removeInvalid");
    QTest::addColumn<QByteArray>("written");   // the modules of the written pack

    // lbName has no translation, so its reference text is written; zOwn exists only in the task
    // and is written too.
    QTest::newRow("merge-save: reference text where the translation is empty")
        << QByteArray("<Module Name=\"frmMain\"><btnOK>OK</btnOK><lbName>Name:</lbName></Module>")
        << QByteArray("<Module Name=\"frmMain\"><btnOK>确定</btnOK><zOwn>自己</zOwn></Module>") << false
        << QByteArray("\t<Module Name=\"frmMain\">\n\t\t<btnOK>确定</btnOK>\n\t\t<lbName>Name:</lbName>\n"
                      "\t\t<zOwn>自己</zOwn>\n\t</Module>\n");

    const QByteArray zoom = "<Module Name=\"dlgZoom\"><XZoom>Zoom</XZoom></Module>"
                            "<Module Name=\"frmMain\"><btnOK>OK</btnOK></Module>";
    const QByteArray main = "\t<Module Name=\"frmMain\">\n\t\t<btnOK>OK</btnOK>\n\t</Module>\n";
    // With removeInvalid, a module whose only row is XZoom is left out while frmMain stays.
    QTest::newRow("remove invalid: module whose only row is XZoom dropped")
        << zoom << QByteArray() << true << main;
    QTest::newRow("merge-save keeps the XZoom module")
        << zoom << QByteArray() << false
        << "\t<Module Name=\"dlgZoom\">\n\t\t<XZoom>Zoom</XZoom>\n\t</Module>\n" + main;
    // Only the exact spelling XZoom counts, so xzoom is kept.
    QTest::newRow("remove invalid: xzoom in other letter case kept")
        << QByteArray("<Module Name=\"dlgZoom\"><xzoom>Zoom</xzoom></Module>") << QByteArray() << true
        << QByteArray("\t<Module Name=\"dlgZoom\">\n\t\t<xzoom>Zoom</xzoom>\n\t</Module>\n");
    // XZoom beside another row is kept, written after btnOK.
    QTest::newRow("remove invalid: XZoom beside another row kept")
        << QByteArray("<Module Name=\"dlgZoom\"><XZoom>Zoom</XZoom><btnOK>OK</btnOK></Module>") << QByteArray()
        << true << QByteArray("\t<Module Name=\"dlgZoom\">\n\t\t<btnOK>OK</btnOK>\n\t\t<XZoom>Zoom</XZoom>\n\t</Module>\n");

    const QByteArray oneEmpty = "<Module Name=\"dlgEmpty\"><lbBlank></lbBlank></Module>";
    // One row with empty reference and translation: the row and its module are dropped.
    QTest::newRow("remove invalid: single row with both texts empty dropped")
        << oneEmpty + "<Module Name=\"frmMain\"><btnOK>OK</btnOK></Module>" << QByteArray() << true << main;
    // Without removeInvalid, the module is written with no entries, as a self-closing element.
    QTest::newRow("merge-save: single empty row written as an empty module")
        << oneEmpty << QByteArray() << false << QByteArray("\t<Module Name=\"dlgEmpty\"/>\n");
    // With two empty rows, the module stays and is written empty.
    QTest::newRow("remove invalid: two empty rows written as an empty module")
        << QByteArray("<Module Name=\"dlgEmpty\"><lbBlank></lbBlank><lbBlank2/></Module>") << QByteArray() << true
        << QByteArray("\t<Module Name=\"dlgEmpty\"/>\n");
    // A translation is enough to keep a row whose reference text is empty.
    QTest::newRow("row with a translation but no reference text is kept")
        << oneEmpty << QByteArray("<Module Name=\"dlgEmpty\"><lbBlank>空</lbBlank></Module>") << true
        << QByteArray("\t<Module Name=\"dlgEmpty\">\n\t\t<lbBlank>空</lbBlank>\n\t</Module>\n");

    const QByteArray noRows = "<Module Name=\"dlgGroups\"><grp><x/></grp></Module>"
                              "<Module Name=\"frmMain\"><btnOK>OK</btnOK></Module>";
    // A module without entry rows is written empty by merge-save and dropped with removeInvalid.
    QTest::newRow("merge-save: module without rows written empty")
        << noRows << QByteArray() << false << "\t<Module Name=\"dlgGroups\"/>\n" + main;
    QTest::newRow("remove invalid: module without rows dropped") << noRows << QByteArray() << true << main;

    // Identifiers compare without case in a pack: writing nothing for the
    // empty row must not take away the entry written for the row before it.
    QTest::newRow("empty row does not remove an entry of the same name in other case")
        << QByteArray("<Module Name=\"frmMain\"><Caption>Open</Caption><caption/></Module>") << QByteArray() << false
        << QByteArray("\t<Module Name=\"frmMain\">\n\t\t<Caption>Open</Caption>\n\t</Module>\n");
}

void tst_GridActions::saveTree()
{
    QFETCH(QByteArray, refer);
    QFETCH(QByteArray, task);
    QFETCH(bool, removeInvalid);
    QFETCH(QByteArray, written);

    TbxLocaleResource referPack, taskPack;
    // A null task becomes empty text, so a task pack with no modules is always loaded; the written
    // head comes from it.
    loadPair(referPack, taskPack, refer, task.isNull() ? QByteArray("") : task);
    TTreeList tl(3);
    FAction.UpdateTree(&referPack, &taskPack, &tl);
    const QString path = FDir.filePath(QStringLiteral("written.mui"));
    FAction.SaveTree(&taskPack, &tl, path, removeInvalid);
    // The task's head, the expected modules and the closing tag.
    QCOMPARE(readFile(path), kWrittenHead + written + "</LocaleResources>\n");
}

// Afterwards the task stands in the reference column and what was written in
// the translation column; the task document itself is not written.
void tst_GridActions::saveTreeThenShowsTaskAgainstWrittenPack()
{
    TbxLocaleResource refer, task;
    loadPair(refer, task, "<Module Name=\"frmMain\"><btnOK>OK</btnOK><lbName>Name:</lbName></Module>",
             "<Module Name=\"frmMain\"><btnOK>确定</btnOK></Module>");
    // The task file before saving, compared afterwards to show that SaveTree does not write it.
    const QByteArray taskFile = readFile(FDir.filePath(QStringLiteral("task.mui")));
    TTreeList tl(3);
    FAction.UpdateTree(&refer, &task, &tl);
    FAction.SaveTree(&task, &tl, FDir.filePath(QStringLiteral("merged.mui")), false);
    // Column 1 now holds the task's texts, empty for lbName, and column 2 what was written.
    QCOMPARE(render(tl), QString::fromUtf8("frmMain{btnOK=确定|确定; lbName=|Name:}"));
    QCOMPARE(readFile(FDir.filePath(QStringLiteral("task.mui"))), taskFile);
    // The task pack in memory did not gain lbName either.
    QCOMPARE(task.ReadStr(QStringLiteral("frmMain"), QStringLiteral("lbName"), QStringLiteral("absent")),
             QStringLiteral("absent"));
}

void tst_GridActions::saveTreeWritesHiddenRowsButNotDeletedOnes()
{
    TbxLocaleResource refer, task;
    loadPair(refer, task,
             "<Module Name=\"A\"><a1>one</a1><a2>two</a2></Module><Module Name=\"B\"><b1>three</b1></Module>"
             "<Module Name=\"C\"><c1>four</c1></Module>",
             "<Module Name=\"A\"><a1>壹</a1></Module>");
    TTreeList tl(3);
    FAction.UpdateTree(&refer, &task, &tl);
    tl.SetFocused(rowNamed(tl, QStringLiteral("B")), 2);
    int key = Qt::Key_Delete;
    // KeyDown alone removes B and b1; no KeyUp is needed for Delete.
    FAction.KeyDown(&tl, key, Qt::NoModifier, 2);
    FAction.UntranslatedOnly(&tl);   // hides a1
    const QString path = FDir.filePath(QStringLiteral("written.mui"));
    FAction.SaveTree(&task, &tl, path, false);
    // a1, hidden by the filter, is still written while the deleted B is not; a2 and c1 carry their
    // reference texts.
    QCOMPARE(readFile(path), kWrittenHead
                                 + "\t<Module Name=\"A\">\n\t\t<a1>壹</a1>\n\t\t<a2>two</a2>\n\t</Module>\n"
                                   "\t<Module Name=\"C\">\n\t\t<c1>four</c1>\n\t</Module>\n</LocaleResources>\n");
}

void tst_GridActions::saveTreeToUnwritablePath()
{
    TbxLocaleResource refer, task;
    loadPair(refer, task, "<Module Name=\"frmMain\"><btnOK>OK</btnOK></Module>",
             "<Module Name=\"frmMain\"><btnOK>确定</btnOK></Module>");
    TTreeList tl(3);
    FAction.UpdateTree(&refer, &task, &tl);
    const QString before = render(tl);
    // A folder that does not exist, so the write fails.
    const QString path = FDir.filePath(QStringLiteral("no such folder/written.mui"));
    try {
        FAction.SaveTree(&task, &tl, path, false);
        QFAIL("no error for a file that cannot be written");
    } catch (const EQuillonError &e) {
        // The error message names the path.
        QVERIFY2(e.message().contains(path), qPrintable(e.message()));
    }
    // A failed save leaves the grid as it was and creates no file.
    QCOMPARE(render(tl), before);
    QVERIFY(!QFile::exists(path));
}

QTEST_GUILESS_MAIN(tst_GridActions)
#include "tst_GridActions.moc"
