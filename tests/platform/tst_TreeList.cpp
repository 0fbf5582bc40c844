/*
 * Tests TTreeList, a two-level row list that is also a Qt item model: top rows hold child rows,
 * rows can be hidden, and cells hold texts. A small step language drives AddTop, AddChild,
 * SetVisible, DeleteRow, SetFocused, Clear and the BeginUpdate/EndUpdate batch, finding rows by
 * their column-0 text. Each result is read two ways: allRows walks the complete order through
 * TopRow, Child and Parent with hidden rows included, while viewTree reads only what the model
 * exposes. The tests then check the notifications sent, persistent indexes, where focus moves on
 * deletion, and that texts stored as QString or UTF-8 read back exactly, even after heavy
 * rewriting and rebuilds.
 */
#include "platform/TreeList.h"

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStringDecoder>
#include <QtTest>

#include <vector>

namespace {

// Rows are named by their column-0 text, unique in every fixture, so a script
// and its expected result read like the grid itself.
int rowNamed(const TTreeList &tl, QStringView name)
{
    // Linear search over all Count rows, hidden ones included; -1 when no row has that name.
    for (int row = 0; row < tl.Count(); ++row)
        if (tl.Text(row, 0) == name)
            return row;
    return -1;
}

// Steps separated by ';': "add A", "add A/a1" (a row under A), "hide x",
// "show x", "del x", "focus x", "clear", "begin", "end".
void run(TTreeList &tl, const QString &script)
{
    for (const QString &raw : script.split(u';', Qt::SkipEmptyParts)) {
        const QString step = raw.trimmed();
        const QString verb = step.section(u' ', 0, 0);
        const QString arg = step.section(u' ', 1);
        // Looked up before the verb is known, so for add, clear, begin and end it goes unused and
        // a missing name does no harm there.
        const int row = rowNamed(tl, arg);
        if (verb == u"add") {
            // "add A/a1" splits at the first slash: the part before names the parent row, the rest
            // is the new child's text; an unknown parent makes AddChild fail the check.
            const int slash = int(arg.indexOf(u'/'));
            if (slash < 0)
                tl.AddTop(arg);
            else
                QVERIFY(tl.AddChild(rowNamed(tl, arg.left(slash)), arg.mid(slash + 1)) >= 0);
        } else if (verb == u"clear") {
            tl.Clear();
        } else if (verb == u"begin") {
            tl.BeginUpdate();
        } else if (verb == u"end") {
            tl.EndUpdate();
        } else {
            // QVERIFY and QFAIL leave only run, not the test, so callers must check
            // QTest::currentTestFailed afterwards.
            QVERIFY2(row >= 0, qPrintable(step));
            // Focus steps always use column 2, the column focusFollowsItsRow expects back.
            if (verb == u"hide" || verb == u"show")
                tl.SetVisible(row, verb == u"show");
            else if (verb == u"del")
                tl.DeleteRow(row);
            else if (verb == u"focus")
                tl.SetFocused(row, 2);
            else
                QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
        }
    }
}

// What the views see, read through the model interface only.
QString viewTree(const QAbstractItemModel &model)
{
    // Children follow their top row in parentheses, e.g. "A(a1 a3) C(c1)"; a top row without shown
    // children is its name alone.
    QStringList tops;
    for (int i = 0; i < model.rowCount(); ++i) {
        const QModelIndex top = model.index(i, 0);
        QString text = top.data().toString();
        QStringList children;
        for (int j = 0; j < model.rowCount(top); ++j)
            children << model.index(j, 0, top).data().toString();
        if (!children.isEmpty())
            text += u'(' + children.join(u' ') + u')';
        tops << text;
    }
    return tops.join(u' ');
}

// Every row in the complete order, hidden ones marked with '~'.
QString allRows(const TTreeList &tl)
{
    QStringList tops;
    // TopRow(m) gives the row number of the m-th top row; children are reached through Child, not
    // by counting rows.
    for (int m = 0; m < tl.TopCount(); ++m) {
        const int top = tl.TopRow(m);
        QString text = (tl.Visible(top) ? QString() : QStringLiteral("~")) + tl.TextString(top, 0);
        QStringList children;
        for (int i = 0; i < tl.ChildCount(top); ++i) {
            const int child = tl.Child(top, i);
            // Each child must name its top row as Parent and sit at Level 1; the first mismatch
            // replaces the whole result, so the compare shows which row broke.
            if (tl.Parent(child) != top || tl.Level(child) != 1)
                return QStringLiteral("bad parent of ") + tl.TextString(child, 0);
            children << (tl.Visible(child) ? QString() : QStringLiteral("~")) + tl.TextString(child, 0);
        }
        if (!children.isEmpty())
            text += u'(' + children.join(u' ') + u')';
        tops << text;
    }
    return tops.join(u' ');
}

// Built in one batch, giving the base grid A(a1 a2 a3) B(b1 b2) C(c1) before any spy exists.
void addBase(TTreeList &tl)
{
    tl.BeginUpdate();
    run(tl, QStringLiteral("add A; add A/a1; add A/a2; add A/a3; add B; add B/b1; add B/b2; add C; add C/c1"));
    tl.EndUpdate();
}

// One index the view saw, with the name of its row, so later checks know which row the index
// should still point at.
struct Remembered
{
    QPersistentModelIndex index;
    QString name;
};

// One entry per top row and two per child, columns 0 and 2, so a moved row must carry every column
// and not only the first.
std::vector<Remembered> rememberCells(const QAbstractItemModel &model)
{
    std::vector<Remembered> cells;
    for (int i = 0; i < model.rowCount(); ++i) {
        const QModelIndex top = model.index(i, 0);
        cells.push_back({top, top.data().toString()});
        for (int j = 0; j < model.rowCount(top); ++j) {
            const QModelIndex child = model.index(j, 0, top);
            cells.push_back({child, child.data().toString()});
            cells.push_back({model.index(j, 2, top), child.data().toString()});
        }
    }
    return cells;
}

} // namespace

class tst_TreeList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void changesReachViews_data();
    void changesReachViews();
    void focusFollowsItsRow_data();
    void focusFollowsItsRow();
    void texts_data();
    void texts();
    void textsSurviveManyEdits();
    void textCopiedFromAnotherCell();
    void textsSurviveRebuilds();
    void utf8DecodedAsQtDoes();
    void editingThroughTheModel();
};

// signals counts each kind sent, in the order reset, insert, remove, layout, as changesReachViews
// builds its string.
void tst_TreeList::changesReachViews_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("rows");     // the complete row order afterwards
    QTest::addColumn<QString>("view");     // what a view sees afterwards
    QTest::addColumn<QString>("signals");  // structural notifications sent
    QTest::addColumn<QString>("dropped");  // shown afterwards, but their old indexes went with a hide

    // The base grid is A(a1 a2 a3) B(b1 b2) C(c1).
    QTest::newRow("rows added at the ends")
        << "add D; add D/d1; add A/a4" << "A(a1 a2 a3 a4) B(b1 b2) C(c1) D(d1)"
        << "A(a1 a2 a3 a4) B(b1 b2) C(c1) D(d1)" << "insert 3" << "";
    QTest::newRow("child added into a middle module, then rows after it changed")
        << "add B/b3; hide a2; del c1; add C/c2" << "A(a1 ~a2 a3) B(b1 b2 b3) C(c2)"
        << "A(a1 a3) B(b1 b2 b3) C(c2)" << "insert 2, remove 1, layout 1" << "";
    QTest::newRow("rows hidden in a batch: one layout change")
        << "begin; hide a1; hide a3; hide b1; hide b2; hide B; end" << "A(~a1 a2 ~a3) ~B(~b1 ~b2) C(c1)"
        << "A(a2) C(c1)" << "layout 1" << "";
    // Rows shown again come back under new indexes, so their earlier persistent indexes stay
    // invalid; dropped lists them, b1 and b2 included since they were hidden with B.
    QTest::newRow("rows shown again in a second batch")
        << "begin; hide a1; hide B; end; begin; show a1; show B; end" << "A(a1 a2 a3) B(b1 b2) C(c1)"
        << "A(a1 a2 a3) B(b1 b2) C(c1)" << "layout 2" << "a1 B b1 b2";
    QTest::newRow("hidden and shown again in one batch") << "begin; hide a1; show a1; end"
        << "A(a1 a2 a3) B(b1 b2) C(c1)" << "A(a1 a2 a3) B(b1 b2) C(c1)" << "layout 1" << "";
    QTest::newRow("row hidden outside a batch") << "hide a2" << "A(a1 ~a2 a3) B(b1 b2) C(c1)"
        << "A(a1 a3) B(b1 b2) C(c1)" << "layout 1" << "";
    QTest::newRow("shown entry deleted") << "del a2" << "A(a1 a3) B(b1 b2) C(c1)" << "A(a1 a3) B(b1 b2) C(c1)"
        << "remove 1" << "";
    QTest::newRow("shown entry deleted behind a hidden sibling")
        << "hide a1; del a3" << "A(~a1 a2) B(b1 b2) C(c1)" << "A(a2) B(b1 b2) C(c1)" << "remove 1, layout 1" << "";
    QTest::newRow("shown module deleted with its rows")
        << "del B" << "A(a1 a2 a3) C(c1)" << "A(a1 a2 a3) C(c1)" << "remove 1" << "";
    QTest::newRow("last module deleted") << "del C" << "A(a1 a2 a3) B(b1 b2)" << "A(a1 a2 a3) B(b1 b2)"
        << "remove 1" << "";
    QTest::newRow("hidden entry deleted") << "hide a2; del a2" << "A(a1 a3) B(b1 b2) C(c1)"
        << "A(a1 a3) B(b1 b2) C(c1)" << "layout 1" << "";
    QTest::newRow("hidden module deleted")
        << "begin; hide B; hide b1; end; del B; add C/c2" << "A(a1 a2 a3) C(c1 c2)" << "A(a1 a2 a3) C(c1 c2)"
        << "insert 1, layout 1" << "";
    QTest::newRow("entry of a hidden module deleted")
        << "hide B; del b1" << "A(a1 a2 a3) ~B(b2) C(c1)" << "A(a1 a2 a3) C(c1)" << "layout 1" << "";
    QTest::newRow("child added to a hidden module, module shown again")
        << "hide B; add B/b3; show B" << "A(a1 a2 a3) B(b1 b2 b3) C(c1)" << "A(a1 a2 a3) B(b1 b2 b3) C(c1)"
        << "layout 2" << "B b1 b2";
    // Adding rows inside a batch ends in one reset rather than in inserts.
    QTest::newRow("rows added in a batch: one reset")
        << "begin; add A/a4; add D; hide a1; end" << "A(~a1 a2 a3 a4) B(b1 b2) C(c1) D"
        << "A(a2 a3 a4) B(b1 b2) C(c1) D" << "reset 1" << "";
    QTest::newRow("rows hidden, then added in the same batch")
        << "begin; hide a1; add D; hide a2; end" << "A(~a1 ~a2 a3) B(b1 b2) C(c1) D"
        << "A(a3) B(b1 b2) C(c1) D" << "reset 1, layout 1" << "";
    QTest::newRow("rows deleted in a batch")
        << "begin; del a1; del C; del b2; end" << "A(a2 a3) B(b1)" << "A(a2 a3) B(b1)" << "reset 1" << "";
    // The hide runs outside a batch and sends its own layout change before the clear resets.
    QTest::newRow("cleared") << "hide a1; clear" << "" << "" << "reset 1, layout 1" << "";
    QTest::newRow("cleared, then filled again")
        << "clear; add X; add X/x1; add Y; add X/x2" << "X(x1 x2) Y" << "X(x1 x2) Y" << "reset 1, insert 4" << "";
    QTest::newRow("cleared inside a batch")
        << "begin; hide b1; clear; add X; end" << "X" << "X" << "reset 1, layout 1" << "";
}

// Every step runs under QAbstractItemModelTester. Besides, every cell the view
// saw before the script is held as a persistent index: afterwards it must name
// the same row if that row is still shown, and be invalid if the row is gone or
// hidden, or when the model was reset.
void tst_TreeList::changesReachViews()
{
    QFETCH(QString, script);
    QFETCH(QString, rows);
    QFETCH(QString, view);
    QFETCH(QString, signals);
    QFETCH(QString, dropped);

    // Three columns, so the column-2 indexes taken by rememberCells exist.
    TTreeList tl(3);
    // The tester stays attached through addBase and the script, checking every notification the
    // model sends.
    QAbstractItemModelTester tester(&tl, QAbstractItemModelTester::FailureReportingMode::QtTest);
    addBase(tl);
    const std::vector<Remembered> cells = rememberCells(tl);

    QSignalSpy resets(&tl, &QAbstractItemModel::modelReset);
    QSignalSpy layouts(&tl, &QAbstractItemModel::layoutChanged);
    QSignalSpy inserts(&tl, &QAbstractItemModel::rowsInserted);
    QSignalSpy removes(&tl, &QAbstractItemModel::rowsRemoved);
    run(tl, script);
    // A failed step only left run, so the test stops here rather than comparing a half-run grid.
    if (QTest::currentTestFailed())
        return;
    QVERIFY(!tl.Updating());

    QCOMPARE(allRows(tl), rows);
    QCOMPARE(viewTree(tl), view);
    QStringList sent;
    if (!resets.isEmpty())
        sent << QStringLiteral("reset %1").arg(resets.size());
    if (!inserts.isEmpty())
        sent << QStringLiteral("insert %1").arg(inserts.size());
    if (!removes.isEmpty())
        sent << QStringLiteral("remove %1").arg(removes.size());
    if (!layouts.isEmpty())
        sent << QStringLiteral("layout %1").arg(layouts.size());
    QCOMPARE(sent.join(QStringLiteral(", ")), signals);

    // Turns the view string into names: "A(a1 a3) C(c1)" gives A, a1, a3, C, c1.
    const QStringList shown = QString(view).replace(u'(', u' ').remove(u')').split(u' ', Qt::SkipEmptyParts);
    for (const Remembered &cell : cells) {
        // An index must stay valid only with no reset, its row still shown, and the row not hidden
        // on the way. Example: in "row hidden outside a batch" a2 is not shown, so both its
        // indexes must be invalid.
        const bool stays = resets.isEmpty() && shown.contains(cell.name) && !dropped.split(u' ').contains(cell.name);
        QVERIFY2(cell.index.isValid() == stays, qPrintable(cell.name));
        if (stays) {
            QCOMPARE(cell.index.sibling(cell.index.row(), 0).data().toString(), cell.name);
            // RowOf maps a model index back to the row number the TTreeList methods take.
            QCOMPARE(tl.TextString(tl.RowOf(cell.index), 0), cell.name);
        }
    }
}

// Focus moves to the next shown row after the deleted ones, module rows included; when none
// follows it goes to the previous shown row, and with no row left it becomes -1.
void tst_TreeList::focusFollowsItsRow_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("focused");   // "" for no focus

    // The base grid is A(a1 a2 a3) B(b1 b2) C(c1).
    QTest::newRow("deleted entry: the next row") << "focus a2; del a2" << "a3";
    QTest::newRow("deleted last entry of a module: the next module row") << "focus a3; del a3" << "B";
    QTest::newRow("deleted module holding the focus: the next module row") << "focus b1; del B" << "C";
    QTest::newRow("hidden rows are skipped")
        << "begin; hide B; hide b1; hide b2; end; focus a3; del a3" << "C";
    QTest::newRow("rows under a hidden module are skipped") << "hide B; focus a3; del a3" << "C";
    QTest::newRow("deleted last row: the previous row") << "focus c1; del c1" << "C";
    QTest::newRow("deleted last module: the row before it") << "focus c1; del C" << "b2";
    QTest::newRow("deleted in a batch") << "begin; focus a1; del A; end" << "B";
    // Deleting a row before the focus renumbers the focused row but keeps focus on it.
    QTest::newRow("row before the focus deleted") << "focus b1; del a1" << "b1";
    QTest::newRow("module before the focus deleted") << "focus c1; del A" << "c1";
    QTest::newRow("row added before the focus") << "focus c1; add A/a4; add B/b3" << "c1";
    QTest::newRow("only row deleted") << "clear; add X; focus X; del X" << "";
    QTest::newRow("cleared") << "focus b2; clear" << "";
}

void tst_TreeList::focusFollowsItsRow()
{
    QFETCH(QString, script);
    QFETCH(QString, focused);

    TTreeList tl(3);
    QAbstractItemModelTester tester(&tl, QAbstractItemModelTester::FailureReportingMode::QtTest);
    addBase(tl);
    run(tl, script);
    if (QTest::currentTestFailed())
        return;
    if (focused.isEmpty()) {
        QCOMPARE(tl.FocusedRow(), -1);
        QCOMPARE(tl.FocusedColumn(), -1);
        return;
    }
    // Column 2 comes from the focus step and must survive the move.
    QVERIFY(tl.FocusedRow() >= 0);
    QCOMPARE(tl.TextString(tl.FocusedRow(), 0), focused);
    QCOMPARE(tl.FocusedColumn(), 2);
}

// Each row's text is written once as QString and once as UTF-8 into two cells of the same row, and
// both must read back as the expected QString.
void tst_TreeList::texts_data()
{
    QTest::addColumn<QByteArray>("utf8");
    QTest::addColumn<QString>("text");

    QTest::newRow("ASCII") << QByteArray("Save As...") << QStringLiteral("Save As...");
    QTest::newRow("Chinese") << QByteArray("另存为（&A）…") << QString::fromUtf8("另存为（&A）…");
    QTest::newRow("outside the BMP") << QByteArray("\xF0\x9F\x98\x80 ok") << QString::fromUtf8("\xF0\x9F\x98\x80 ok");
    // Each broken sequence here gives one U+FFFD in the expected text while the valid bytes around
    // it stay.
    QTest::newRow("broken UTF-8 gives replacement characters")
        << QByteArray("a\xC3(b\xFF") << QStringLiteral(u"a\uFFFD(b\uFFFD");
    QTest::newRow("long ASCII") << QByteArray("Please select the folder of the language pack file")
                                << QStringLiteral("Please select the folder of the language pack file");
    QTest::newRow("ASCII, then Chinese past the first words")
        << QByteArray("Translation changed: 翻译已更改") << QString::fromUtf8("Translation changed: 翻译已更改");
    QTest::newRow("empty") << QByteArray() << QString();
    // A text keeps every character it has: U+FEFF is no byte-order mark here.
    QTest::newRow("leading U+FEFF") << QByteArray("\xEF\xBB\xBFx") << QStringLiteral(u"\uFEFFx");
    QTest::newRow("leading U+FEFF before broken UTF-8")
        << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF" "a\xFF") << QStringLiteral(u"\uFEFF\uFEFFa\uFFFD");
}

void tst_TreeList::texts()
{
    QFETCH(QByteArray, utf8);
    QFETCH(QString, text);

    TTreeList tl(3);
    addBase(tl);
    const int a2 = rowNamed(tl, u"a2");
    // Old texts are written first, so the test covers replacing an existing text and not only a
    // first write.
    tl.SetText(a2, 1, u"old text");
    tl.SetText(a2, 2, u"old text");
    tl.SetText(a2, 1, text);
    tl.SetTextUtf8(a2, 2, utf8);
    QCOMPARE(tl.TextString(a2, 1), text);
    QCOMPARE(tl.TextString(a2, 2), text);
    QCOMPARE(tl.IndexOf(a2, 2).data().toString(), text);
    QCOMPARE(tl.IndexOf(a2, 2).data(Qt::EditRole).toString(), text);
    // Neighbouring cells are untouched.
    QCOMPARE(tl.TextString(a2, 0), QStringLiteral("a2"));
    // The same column of the next row must stay empty, so the write did not spill past its cell.
    QCOMPARE(tl.TextString(a2 + 1, 1), QString());
}

// The text buffer is compacted as replaced texts pile up; every cell must come
// through with its last text, whichever way it was written.
void tst_TreeList::textsSurviveManyEdits()
{
    // Short, CJK, long and empty texts are mixed, so replacements both grow and shrink the space a
    // cell needs.
    const QStringList samples = {QStringLiteral("OK"), QString::fromUtf8("确定"),
                                 QString::fromUtf8("文件 %s 已保存。Saved \xF0\x9F\x92\xBE"),
                                 QStringLiteral("A longer English sentence that takes some room in the buffer."),
                                 QString()};
    // A fixed seed makes every run write the same sequence, so a failure repeats.
    QRandomGenerator random(20240611);
    TTreeList tl(3);
    tl.BeginUpdate();
    std::vector<QString> expected;
    // 20 top rows with 50 children each give 1020 rows; expected keeps three cells per row in row
    // order, column 0 the name and columns 1 and 2 empty.
    for (int m = 0; m < 20; ++m) {
        const int top = tl.AddTop(QStringLiteral("m%1").arg(m));
        expected.push_back(QStringLiteral("m%1").arg(m));
        expected.resize(expected.size() + 2);
        for (int e = 0; e < 50; ++e) {
            tl.AddChild(top, QStringLiteral("e%1").arg(e));
            expected.push_back(QStringLiteral("e%1").arg(e));
            expected.resize(expected.size() + 2);
        }
    }
    tl.EndUpdate();

    for (int i = 0; i < 200000; ++i) {
        const int row = int(random.bounded(tl.Count()));
        // Only columns 1 and 2 are written, so the column-0 names keep their first texts.
        const int column = 1 + int(random.bounded(2));
        QString text = samples[random.bounded(samples.size())];
        if (random.bounded(4) == 0)
            text += QString::number(i);
        // Alternates QString and UTF-8 writes so both paths feed the same buffer.
        if (i % 2)
            tl.SetText(row, column, text);
        else
            tl.SetTextUtf8(row, column, text.toUtf8());
        // Slot row*3+column: row 5, column 2 is slot 17.
        expected[size_t(row) * 3 + size_t(column)] = text;
        // Full checks at i = 0, 20000, ..., 180000 and at the last iteration: 11 passes over all
        // 3060 cells.
        if (i % 20000 == 0 || i == 199999) {
            for (int r = 0; r < tl.Count(); ++r)
                for (int c = 0; c < 3; ++c)
                    QCOMPARE(tl.TextString(r, c), expected[size_t(r) * 3 + size_t(c)]);
        }
    }
}

// A cell set from the view of another cell's text: the buffer that view points
// into may move while the new text is stored. The texts are large enough for
// the allocator to hand the old buffer back to the system, so reading it after
// the move crashes.
void tst_TreeList::textCopiedFromAnotherCell()
{
    TTreeList tl(3);
    addBase(tl);
    // 300003 characters, about 600 KB as UTF-16.
    const QString big = QString(300000, u'x') + QStringLiteral("end");
    const int a1 = rowNamed(tl, u"a1");
    const int b1 = rowNamed(tl, u"b1");
    tl.SetText(a1, 1, big);
    // Text returns a view into the buffer, which goes straight back into SetText.
    tl.SetText(b1, 2, tl.Text(a1, 1));
    tl.SetText(a1, 2, tl.Text(a1, 1));
    // Source and target cell are the same here: the new 5-character text must be taken from the
    // view before the old text is given up.
    tl.SetText(a1, 1, tl.Text(a1, 1).mid(1, 5));
    QCOMPARE(tl.TextString(b1, 2), big);
    QCOMPARE(tl.TextString(a1, 2), big);
    QCOMPARE(tl.TextString(a1, 1), QStringLiteral("xxxxx"));
}

// A rebuild clears and refills the rows in one batch; the text buffer is kept
// for the new rows and trimmed when they need much less of it.
void tst_TreeList::textsSurviveRebuilds()
{
    TTreeList tl(3);
    QAbstractItemModelTester tester(&tl, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Row counts go up, down, up, to zero and back to a few, so the buffer is reused, grown and
    // trimmed in turn.
    for (const int rows : {4000, 200, 5000, 0, 30}) {
        tl.BeginUpdate();
        // Cleared inside the batch, as a rebuild is described above.
        tl.Clear();
        for (int i = 0; i < rows; ++i) {
            const int row = tl.AddTop(QStringLiteral("row %1").arg(i));
            tl.SetTextUtf8(row, 1, QStringLiteral("reference text number %1 of %2").arg(i).arg(rows).toUtf8());
            tl.SetText(row, 2, QString::fromUtf8("译文 %1").arg(i));
        }
        tl.EndUpdate();
        QCOMPARE(tl.Count(), rows);
        // Rows were added with AddTop only, so row i is the i-th row added and its texts can be
        // checked by index.
        for (int i = 0; i < rows; ++i) {
            QCOMPARE(tl.TextString(i, 0), QStringLiteral("row %1").arg(i));
            QCOMPARE(tl.TextString(i, 1), QStringLiteral("reference text number %1 of %2").arg(i).arg(rows));
            QCOMPARE(tl.TextString(i, 2), QString::fromUtf8("译文 %1").arg(i));
        }
    }
}

// Cells take UTF-8 through a decoder of their own for well-formed text; it must
// give exactly what QStringDecoder gives, for every character and for broken,
// overlong, surrogate and byte-order-mark sequences alike.
void tst_TreeList::utf8DecodedAsQtDoes()
{
    std::vector<QByteArray> inputs;
    QByteArray chunk;
    // Every scalar value from 1 to U+10FFFF, surrogates skipped as they are no scalar values, cut
    // into chunks of just over 4000 bytes.
    for (char32_t c = 1; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        chunk += QString::fromUcs4(&c, 1).toUtf8();
        if (chunk.size() > 4000) {
            inputs.push_back(chunk);
            chunk.clear();
        }
    }
    inputs.push_back(chunk);
    for (const char *bytes : {"\xEF\xBB\xBFstart", "mid\xEF\xBB\xBF" "dle", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80",
                              "\xF0\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xF8\x88\x80\x80\x80", "\xE4\xB8", "\xE4\xB8\xADok\x80",
                              "\xEF\xBF\xBE\xEF\xBF\xBF"})
        inputs.push_back(QByteArray(bytes));
    QRandomGenerator random(99);
    // 3000 random strings of up to 11 bytes drawn from the twelve listed values, so broken
    // sequences of many shapes appear.
    for (int i = 0; i < 3000; ++i) {
        QByteArray soup;
        for (int n = int(random.bounded(12)); n > 0; --n)
            soup += char(QList<int>{0x41, 0x80, 0xBF, 0xC2, 0xDF, 0xE0, 0xE4, 0xED, 0xEF, 0xF0, 0xF4, 0xFF}[random.bounded(12)]);
        inputs.push_back(soup);
    }

    TTreeList tl(1);
    const int row = tl.AddTop();
    for (const QByteArray &bytes : inputs) {
        tl.SetTextUtf8(row, 0, bytes);
        // ConvertInitialBom keeps a leading byte-order mark as U+FEFF in the text instead of
        // dropping it, which matches the leading U+FEFF rows of texts_data.
        QStringDecoder qt(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        const QString expected = qt.decode(bytes);
        // On failure the message shows the first 120 characters of the input as hex.
        QVERIFY2(tl.TextString(row, 0) == expected, bytes.toHex(' ').left(120).constData());
    }
}

void tst_TreeList::editingThroughTheModel()
{
    TTreeList tl(3);
    addBase(tl);
    // A cell is editable only with both the column flag and a true answer from SetCanEdit: here
    // column 2 of child rows, those at Level 1.
    tl.SetColumnEditable(2, true);
    tl.SetCanEdit([&tl](int row, int) { return tl.Level(row) == 1; });
    const int a2 = rowNamed(tl, u"a2");
    const int b = rowNamed(tl, u"B");

    QVERIFY(tl.flags(tl.IndexOf(a2, 2)) & Qt::ItemIsEditable);
    QVERIFY(!(tl.flags(tl.IndexOf(a2, 1)) & Qt::ItemIsEditable));
    // B is a top row, so its column 2 stays read-only although the column is editable.
    QVERIFY(!(tl.flags(tl.IndexOf(b, 2)) & Qt::ItemIsEditable));

    QSignalSpy edited(&tl, &TTreeList::Edited);
    QSignalSpy changed(&tl, &QAbstractItemModel::dataChanged);
    // setData through the model must emit Edited once with row and column, and one dataChanged for
    // that cell.
    QVERIFY(tl.setData(tl.IndexOf(a2, 2), QString::fromUtf8("译文")));
    QCOMPARE(tl.TextString(a2, 2), QString::fromUtf8("译文"));
    QCOMPARE(edited.size(), 1);
    QCOMPARE(edited.at(0).at(0).toInt(), a2);
    QCOMPARE(edited.at(0).at(1).toInt(), 2);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.at(0).at(0).value<QModelIndex>(), tl.IndexOf(a2, 2));

    // Text set by the program is no edit of the user's.
    tl.SetText(a2, 2, u"x");
    // SetText still sends dataChanged, so views update, but no Edited.
    QCOMPARE(edited.size(), 1);
    QCOMPARE(changed.size(), 2);
}

// GUI-less main: the model is tested without any view.
QTEST_GUILESS_MAIN(tst_TreeList)
#include "tst_TreeList.moc"
