// The safety nets and habits of a day's work in the main window: keys, files
// from the command line, a later start, drops and the recent list, recovery
// after a killed editor, search options, the detail pane, the status line and
// undo. Driven with key events and scripted prompts; settings and recovery
// copies live in temporary folders.
#include "../support/FixtureDir.h"
#include "GridRows.h"
#include "../support/PackText.h"
#include "editor/MainWindow.h"
#include "platform/AppStrings.h"
#include "platform/RecoveryStore.h"
#include "platform/SingleInstance.h"
#include "platform/TreeList.h"
#include "platform/ui/Commands.h"
#include "platform/ui/Prompts.h"
#include "platform/ui/TreeListView.h"
#include "tools/DescriptionDialog.h"
#include "tools/ModalRunner.h"

#include <QCheckBox>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTextBlock>
#include <QUndoStack>
#include <QtTest>

namespace {

// The reference holds seven entries, five in frmMain and two in frmOptions. The texts are chosen
// for the search rows: "Save" and "Save As" match the search for Save exactly, "save" in lbLower
// matches only when letter case is ignored, and SaveIdent matches only by its identifier, since
// its text is "Options". The line break in lbNote feeds the tooltip and detail pane checks.
const QByteArray kReference = TPackBuilder("1033")
                                  .layout(TPackBuilder::TLayout::Indented)
                                  .description("English", "English Language Pack", "1.0")
                                  .module("frmMain", {{"btnOK", "OK"},
                                                      {"btnSave", "Save"},
                                                      {"btnSaveAs", "Save As"},
                                                      {"lbCount", "%d files"},
                                                      {"lbLower", "save"}})
                                  .module("frmOptions", {{"lbNote", "First line\nSecond line, long enough to be read in full only in a tooltip"},
                                                         {"SaveIdent", "Options"}})
                                  .bytes();

// The task translates only btnOK and lbCount, so of the reference's seven entries two are
// translated and five are not: btnSave, btnSaveAs, lbLower, lbNote and SaveIdent. The counts and
// the F3 walk below rest on this.
const QByteArray kTask = TPackBuilder("2052")
                             .layout(TPackBuilder::TLayout::Indented)
                             .description("简体中文", "简体中文语言包", "1.0")
                             .module("frmMain", {{"btnOK", "确定"}, {"lbCount", "文件"}})
                             .bytes();

// Module name shared by most entryRow lookups and task reads; frmMain is also the first top-level
// row in the grid.
const QString kMain = QStringLiteral("frmMain");

} // namespace

// Each slot builds its own TfrmEditor inside a TPromptsScope, scripts the answers to any dialog up
// front with AnswerPath or AnswerMessage, and most end by checking that no prompt came up that was
// not scripted.
class tst_MainWindowHabits : public QObject
{
    Q_OBJECT

private:
    // Temporary folder for every pack, settings file and recovery copy these tests write. FRef and
    // FTask are written once in initTestCase and shared only by tests that never save; tests that
    // save work on their own taskCopy.
    TFixtureDir FDir;
    QString FRef, FTask;

    // Null when no cell editor is open, or when the open editor is not a QLineEdit, since
    // qobject_cast then yields null.
    static QLineEdit *editorOf(TfrmEditor &w) { return qobject_cast<QLineEdit *>(w.GridView()->OpenEditor()); }
    // A fresh copy of the task, so that saves of one test do not reach the next.
    QString taskCopy(const QString &name) { return FDir.write(name, kTask); }
    // Types `text` over the translation of the entry and commits it with Enter.
    static void type(TfrmEditor &w, const QString &ident, const QString &text)
    {
        // Looks up the row by module and identifier, so a test does not depend on the grid's row
        // order.
        const int row = entryRow(w.Grid(), kMain, ident);
        // Column 2 is the translation column; the cell gets focus before its editor opens.
        w.Grid()->SetFocused(row, 2);
        w.Grid()->OpenEditor(row, 2, true);
        QLineEdit *editor = editorOf(w);
        QVERIFY(editor);
        // Selecting everything first makes the insert replace any translation that is already
        // there, rather than add to it.
        editor->selectAll();
        editor->insert(text);
        // insert is a change made by code, so the test raises textEdited itself with the new text,
        // the signal that listeners of typed changes receive, before Enter commits.
        Q_EMIT editor->textEdited(editor->text());
        QTest::keyClick(editor, Qt::Key_Return);
    }
    static QString task(TfrmEditor &w, const QString &ident)
    {
        return w.Task().ReadStr(kMain, ident, QStringLiteral("<none>"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Qt's test mode points standard locations at test folders, so settings written here stay
        // out of the user's own.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(FDir.isValid());
        FRef = FDir.write(QStringLiteral("ref.mui"), kReference);
        // Kept as the shared, unsaved task for the tests that only read it.
        FTask = taskCopy(QStringLiteral("task.mui"));
    }

    // Walks the undo stack across a save: the edited flag follows the stack's position against the
    // saved point, not the count of changes.
    void undoAndRedo()
    {
        TPromptsScope prompts;
        TfrmEditor w;
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        // A copy of its own, because this test saves.
        const QString path = taskCopy(QStringLiteral("undo.mui"));
        w.OpenFiles({FRef, path});
        TTreeList *grid = w.Grid();
        TTreeListView *view = w.GridView();
        TCommand *undo = w.Commands().actUndo;
        TCommand *save = w.Commands().actSave;

        // An edit, saved; then a stray key that replaced a translation.
        type(w, QStringLiteral("btnSave"), QStringLiteral("保存"));
        // UpdateAll runs before each check of a command's text or enabled state and before each
        // shortcut, so what is checked is the state after the last change.
        w.CommandManager()->UpdateAll();
        // The undo text names the entry that was edited.
        QCOMPARE(undo->text(), QStringLiteral("Undo edit of btnSave"));
        QVERIFY(save->Execute());
        w.CommandManager()->UpdateAll();
        const int ok = entryRow(grid, kMain, QStringLiteral("btnOK"));
        grid->SetFocused(ok, 2);
        view->setFocus();
        // A plain letter on a focused cell, with no editor open, opens one holding that letter;
        // Enter then commits "q" over the translation.
        QTest::keyClick(view, Qt::Key_Q);
        QVERIFY(editorOf(w));
        QTest::keyClick(editorOf(w), Qt::Key_Return);
        QCOMPARE(task(w, QStringLiteral("btnOK")), QStringLiteral("q"));
        w.CommandManager()->UpdateAll();
        QVERIFY(w.Edited());

        // Ctrl+Z: back to the saved state, nothing left to save.
        QTest::keyClick(&w, Qt::Key_Z, Qt::ControlModifier);
        // The first undo returns to the state just saved. Both the task and the grid cell show 确定
        // again, and the edited flag clears.
        QCOMPARE(task(w, QStringLiteral("btnOK")), QStringLiteral("确定"));
        QCOMPARE(grid->TextString(ok, 2), QStringLiteral("确定"));
        QVERIFY(!w.Edited());
        w.CommandManager()->UpdateAll();
        // With nothing to save, Save is disabled once the commands are refreshed.
        QVERIFY(!save->isEnabled());
        // One more undo goes past the save: edited again.
        QTest::keyClick(&w, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(task(w, QStringLiteral("btnSave")), QStringLiteral("<none>"));
        QVERIFY(w.Edited());
        // Ctrl+Y and Ctrl+Shift+Z redo.
        w.CommandManager()->UpdateAll();
        // Redo lands back on the saved point, so the edited flag clears once more.
        QTest::keyClick(&w, Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(task(w, QStringLiteral("btnSave")), QStringLiteral("保存"));
        QVERIFY(!w.Edited());
        w.CommandManager()->UpdateAll();
        // Ctrl+Shift+Z is a second redo key; it brings back the stray "q", which was made after
        // the save.
        QTest::keyClick(&w, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(task(w, QStringLiteral("btnOK")), QStringLiteral("q"));
        QVERIFY(w.Edited());

        // Ctrl+D with its Enter is one change.
        w.CommandManager()->UpdateAll();
        // Undoes the "q" first, so that Ctrl+D starts from 确定.
        QTest::keyClick(&w, Qt::Key_Z, Qt::ControlModifier);
        grid->SetFocused(ok, 2);
        view->setFocus();
        QTest::keyClick(view, Qt::Key_D, Qt::ControlModifier);
        QTest::keyClick(editorOf(w), Qt::Key_Return);
        QCOMPARE(task(w, QStringLiteral("btnOK")), QStringLiteral("<none>"));
        w.CommandManager()->UpdateAll();
        QTest::keyClick(&w, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(task(w, QStringLiteral("btnOK")), QStringLiteral("确定"));

        // Rows removed with Delete come back, texts and all; the task never changed.
        const int rows = grid->Count();
        // Closes any cell editor still open, so that Delete reaches the grid view and not an
        // editor's text.
        view->CommitEditor();
        // TopRow(0) is the frmMain module row. Deleting it removes that row and its five entries,
        // so the count drops by 6.
        grid->SetFocused(grid->TopRow(0), 0);
        view->setFocus();
        QTest::keyClick(view, Qt::Key_Delete);
        QCOMPARE(grid->Count(), rows - 6);
        w.CommandManager()->UpdateAll();
        QCOMPARE(undo->text(), QStringLiteral("Undo removal of frmMain"));
        // One undo restores all six rows, texts included. The task itself was never touched, so
        // nothing is marked edited.
        QTest::keyClick(&w, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(grid->Count(), rows);
        QCOMPARE(grid->TextString(grid->TopRow(0), 0), kMain);
        QCOMPARE(grid->TextString(entryRow(grid, kMain, QStringLiteral("btnOK")), 2), QStringLiteral("确定"));
        QVERIFY(!w.Edited());

        // Closing asks nothing; the stack goes with the task.
        w.CommandManager()->UpdateAll();
        // Close goes through without a scripted answer, and the undo stack empties with the task.
        QVERIFY(w.Commands().actClose->Execute());
        QCOMPARE(w.UndoStack()->count(), 0);
        QVERIFY(!prompts.Unexpected());
    }

    // Checks the shortcuts users expect on top of the editor's own keys, plus unique menu access
    // keys.
    void keysPeopleExpect()
    {
        TPromptsScope prompts;
        TfrmEditor w;
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        const QString path = taskCopy(QStringLiteral("keys.mui"));
        w.OpenFiles({FRef, path});
        TTreeList *grid = w.Grid();

        // Ctrl+S saves.
        type(w, QStringLiteral("btnSave"), QStringLiteral("保存"));
        QVERIFY(w.Edited());
        w.CommandManager()->UpdateAll();
        // Ctrl+S writes to the opened path and clears the edited flag, which the file contents
        // confirm.
        QTest::keyClick(&w, Qt::Key_S, Qt::ControlModifier);
        QVERIFY(!w.Edited());
        QVERIFY(TFixtureDir::read(path).contains("<btnSave>保存</btnSave>"));
        // ... and Save keeps its own key first.
        QCOMPARE(w.Commands().actSave->shortcut(), QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_F1));

        // Ctrl+U in an open cell editor: the typed text is committed, the filter toggles.
        const int saveAs = entryRow(grid, kMain, QStringLiteral("btnSaveAs"));
        grid->SetFocused(saveAs, 2);
        // Opens the editor on btnSaveAs and types into it without Enter, so Ctrl+U has an
        // uncommitted text to deal with.
        grid->OpenEditor(saveAs, 2, true);
        QTest::keyClicks(editorOf(w), QStringLiteral("abc"));
        w.CommandManager()->UpdateAll();
        // Ctrl+U commits "abc" to the task before it switches to the filtered view. btnOK is
        // translated, so it is hidden there.
        QTest::keyClick(editorOf(w), Qt::Key_U, Qt::ControlModifier);
        QCOMPARE(task(w, QStringLiteral("btnSaveAs")), QStringLiteral("abc"));
        QCOMPARE(w.GetVisibleState(), TVisibleState::Filtered);
        QVERIFY(!grid->Visible(entryRow(grid, kMain, QStringLiteral("btnOK"))));

        // F3 and Shift+F3 walk the untranslated entries still shown.
        grid->SetFocused(entryRow(grid, kMain, QStringLiteral("btnOK")), 2);
        w.CommandManager()->UpdateAll();
        QTest::keyClick(&w, Qt::Key_F3);
        QCOMPARE(grid->FocusedRow(), entryRow(grid, kMain, QStringLiteral("lbLower")));
        // Any editor left open on the found entry is committed before the next F3.
        w.GridView()->CommitEditor();
        QTest::keyClick(&w, Qt::Key_F3);
        QCOMPARE(grid->FocusedRow(), entryRow(grid, QStringLiteral("frmOptions"), QStringLiteral("lbNote")));
        w.GridView()->CommitEditor();
        QTest::keyClick(&w, Qt::Key_F3, Qt::ShiftModifier);
        QCOMPARE(grid->FocusedRow(), entryRow(grid, kMain, QStringLiteral("lbLower")));
        // F3 is the primary key of Next Untranslated.
        QVERIFY(w.Commands().actNextUntranslated->shortcut() == QKeySequence(Qt::Key_F3));

        // Each top-level menu has its own access key.
        QSet<QChar> keys;
        // Counts the visible menus alongside the set of access keys. Equal sizes mean no two menus
        // share a key, compared without letter case.
        int menus = 0;
        for (QAction *menu : w.menuBar()->actions()) {
            if (!menu->isVisible())
                continue;
            const QString title = menu->text();
            // Each visible title must carry an '&'; the letter after it is the access key.
            const qsizetype at = title.indexOf(u'&');
            QVERIFY2(at >= 0, qPrintable(title));
            keys.insert(title.at(at + 1).toLower());
            ++menus;
        }
        QCOMPARE(keys.size(), menus);
        QVERIFY(!prompts.Unexpected());
    }

    // The Enter that opened the description dialog (in a menu, a question)
    // is released inside it and must do nothing there.
    void enterThatOpenedDialogIsIgnored()
    {
        // The description dialog is tested on its own, without a main window.
        TDescriptionFrm frm;
        frm.show();
        QVERIFY(QTest::qWaitForWindowActive(&frm));
        auto *localeId = frm.findChild<QLineEdit *>(QStringLiteral("edtLocaleId"));
        auto *hint = frm.findChild<QLabel *>(QStringLiteral("lbExpLocaleId"));
        QVERIFY(localeId && hint);
        const QString before = hint->text();
        // A release without its press stands for the Enter whose press went to the menu or
        // question that opened the dialog. The hint must stay the same, and focus must stay in the
        // field.
        QTest::keyRelease(localeId, Qt::Key_Return);
        QCOMPARE(hint->text(), before);
        QVERIFY(localeId->hasFocus());
        // A whole Enter typed in the dialog still walks on.
        localeId->setText(QStringLiteral("1066"));
        // A full press and release of Enter moves focus on from the field.
        QTest::keyClick(localeId, Qt::Key_Return);
        QVERIFY(!localeId->hasFocus());
    }

    // Enter on a line of the check report in the memo moves the grid focus to the entry that line
    // names.
    void memoNavigatesFromKeyboard()
    {
        TPromptsScope prompts;
        TfrmEditor w;
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.OpenFiles({FRef, FTask});
        // Check Strings fills the memo with its report.
        QVERIFY(w.Commands().actCheckStr->Execute());
        QPlainTextEdit *memo = w.Memo();
        QTextCursor cursor(memo->document()->findBlockByNumber(0));
        // The loop keeps the last block that mentions lbCount, or block 0 when none does.
        for (QTextBlock b = memo->document()->begin(); b.isValid(); b = b.next())
            if (b.text().contains(QStringLiteral("lbCount")))
                cursor = QTextCursor(b);
        memo->setTextCursor(cursor);
        memo->setFocus();
        // Grid focus starts on row 0, so the move to lbCount shows it was caused by Enter.
        w.Grid()->SetFocused(0, 0);
        QTest::keyClick(memo, Qt::Key_Return);
        QCOMPARE(w.Grid()->FocusedRow(), entryRow(w.Grid(), kMain, QStringLiteral("lbCount")));
        QVERIFY(!prompts.Unexpected());
    }

    // Expected rows follow from kReference, in grid order. Ignoring letter case adds lbLower
    // ("save"), identifiers add SaveIdent, and an exact search finds only btnSave and btnSaveAs.
    void searchOptions_data()
    {
        QTest::addColumn<bool>("ignoreCase");
        QTest::addColumn<bool>("identifiers");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("letter case aside (default)") << true << false
                                                     << QStringList{"btnSave", "btnSaveAs", "lbLower"};
        QTest::newRow("identifiers too") << true << true
                                         << QStringList{"btnSave", "btnSaveAs", "lbLower", "SaveIdent"};
        QTest::newRow("exact, as the plain search") << false << false << QStringList{"btnSave", "btnSaveAs"};
    }
    void searchOptions()
    {
        QFETCH(bool, ignoreCase);
        QFETCH(bool, identifiers);
        QFETCH(QStringList, shown);
        TPromptsScope prompts;
        TfrmEditor w;
        w.show();
        w.OpenFiles({FRef, FTask});
        // Ignoring letter case is on by default.
        QVERIFY(w.SearchCaseBox()->isChecked());
        w.SearchCaseBox()->setChecked(ignoreCase);
        w.SearchIdentBox()->setChecked(identifiers);
        w.SearchBox()->setText(QStringLiteral("Save"));
        QVERIFY(w.Commands().actFind->Execute());
        TTreeList *grid = w.Grid();
        QStringList actual;
        // Collects the visible level-1 rows, which are entries, in grid order; module rows are
        // level 0.
        for (int row = 0; row < grid->Count(); ++row)
            if (grid->Level(row) == 1 && grid->Visible(row))
                actual << grid->TextString(row, 0);
        QCOMPARE(actual, shown);
        // The status line gives the number of shown matches, for example "3 matches" for the
        // default row.
        QCOMPARE(w.StatusMessage(), QStringLiteral("%1 matches").arg(shown.size()));
        // The first module is expanded, so the matches are in view.
        QVERIFY(w.GridView()->isExpanded(grid->IndexOf(grid->TopRow(0))));
    }

    void readingLongTexts()
    {
        TPromptsScope prompts;
        TfrmEditor w;
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.OpenFiles({FRef, taskCopy(QStringLiteral("reading.mui"))});
        TTreeList *grid = w.Grid();
        // lbNote's reference text spans two lines. The full text is also its tooltip, while a
        // short single-line text like "OK" gets none.
        const int note = entryRow(grid, QStringLiteral("frmOptions"), QStringLiteral("lbNote"));
        const QString full = grid->TextString(note, 1);
        QVERIFY(full.contains(u'\n'));
        QCOMPARE(grid->data(grid->IndexOf(note, 1), Qt::ToolTipRole).toString(), full);
        QVERIFY(grid->data(grid->IndexOf(entryRow(grid, kMain, QStringLiteral("btnOK")), 1), Qt::ToolTipRole).isNull());

        // The detail pane shows the focused entry in full.
        w.DetailPane()->show();
        grid->SetFocused(note, 2);
        // Showing the pane and focusing the cell fills the reference side with the whole text,
        // line break included.
        QCOMPARE(w.DetailText(colRefer), full);

        // Shift+Enter writes a line break; Enter commits.
        grid->OpenEditor(note, 2, true);
        editorOf(w)->insert(QStringLiteral("甲"));
        // Shift+Enter leaves the editor open, which the check just after confirms.
        QTest::keyClick(editorOf(w), Qt::Key_Return, Qt::ShiftModifier);
        QVERIFY(editorOf(w));
        QTest::keyClicks(editorOf(w), QStringLiteral("b"));
        QTest::keyClick(editorOf(w), Qt::Key_Return);
        // The committed text keeps the line break: "甲\nb".
        QCOMPARE(w.Task().ReadStr(QStringLiteral("frmOptions"), QStringLiteral("lbNote"), QString()),
                 QStringLiteral("甲\nb"));
        // After focusing again, the pane's task side shows the committed text.
        grid->SetFocused(note, 2);
        QCOMPARE(w.DetailText(colTask), QStringLiteral("甲\nb"));
        QVERIFY(!prompts.Unexpected());
    }

    // The title gains the file name once a task is open and a "*" once it is edited. The counts
    // move from 2 of 7 to 3 of 7 when btnSave is translated.
    void titleAndCounts()
    {
        TPromptsScope prompts;
        TfrmEditor w;
        w.show();
        w.CommandManager()->UpdateAll();
        QCOMPARE(w.windowTitle(), QStringLiteral("Quillon V1.2"));
        w.OpenFiles({FRef, taskCopy(QStringLiteral("lcl.zh.mui"))});
        w.CommandManager()->UpdateAll();
        QCOMPARE(w.windowTitle(), QStringLiteral("lcl.zh.mui — Quillon V1.2"));
        QCOMPARE(w.CountsLabel()->text(), QStringLiteral("translated 2 of 7 · 5 untranslated"));
        type(w, QStringLiteral("btnSave"), QStringLiteral("保存"));
        w.CommandManager()->UpdateAll();
        QCOMPARE(w.windowTitle(), QStringLiteral("lcl.zh.mui* — Quillon V1.2"));
        QCOMPARE(w.CountsLabel()->text(), QStringLiteral("translated 3 of 7 · 4 untranslated"));
        QVERIFY(!prompts.Unexpected());
    }

    // Files dropped on the window: two are reference and task, one is the
    // task once a reference is open, else the reference.
    void droppedFiles()
    {
        // Each drop adds notes.txt to the dropped files, so a file that is not a pack comes along
        // every time. The drag must still be accepted and the packs opened.
        TPromptsScope prompts;
        TfrmEditor w;
        w.show();
        const auto drop = [&](const QStringList &files) {
            auto *mime = new QMimeData;
            QList<QUrl> urls;
            for (const QString &file : files)
                urls << QUrl::fromLocalFile(file);
            urls << QUrl::fromLocalFile(FDir.filePath(QStringLiteral("notes.txt")));
            mime->setUrls(urls);
            QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&w, &enter);
            QVERIFY(enter.isAccepted());
            QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&w, &dropped);
            // The events do not own the mime data, so the lambda frees it after the drop.
            delete mime;
        };
        drop({FRef});
        // Polled with QTRY, so a load that finishes later in the event loop still passes.
        QTRY_VERIFY(w.Refer().Loaded());
        QVERIFY(!w.Task().Loaded());
        drop({FTask});
        QTRY_VERIFY(w.Task().Loaded());
        QCOMPARE(w.GetTaskPath(), FTask);
        // Clears both packs, so the pair drop starts with nothing open.
        w.ClearAll();
        drop({FRef, FTask});
        QTRY_VERIFY(w.Task().Loaded());
        QVERIFY(w.Refer().Loaded());
        // Locale 1033 shows that the first of the pair became the reference.
        QCOMPARE(w.Refer().LocaleID(), QStringLiteral("1033"));
        QVERIFY(!prompts.Unexpected());
    }

    // A pair opened together builds the grid once, from both packs; a task
    // that cannot be opened leaves the reference's grid.
    void pairBuildsGridOnce_data()
    {
        // The damaged row closes btnOK with a mismatched tag, so the task does not parse. Its
        // message is answered No, as the row name says.
        QTest::addColumn<QByteArray>("task");
        QTest::addColumn<bool>("taskOpens");
        QTest::newRow("sound task") << QByteArray(kTask) << true;
        QTest::newRow("damaged task, errors not shown")
            << TPackBuilder("2052").modulesText("<Module Name=\"frmMain\"><btnOK>x</btnOk2></Module>\n").bytes() << false;
    }
    void pairBuildsGridOnce()
    {
        QFETCH(QByteArray, task);
        QFETCH(bool, taskOpens);
        TPromptsScope prompts;
        if (!taskOpens)
            prompts.AnswerMessage(mrNo);
        TfrmEditor w;
        w.show();
        // The model must reset exactly once, whether or not the task opens.
        QSignalSpy resets(w.Grid(), &QAbstractItemModel::modelReset);
        w.OpenFiles({FRef, FDir.write(QStringLiteral("pair.mui"), task)});
        QCOMPARE(resets.count(), 1);
        QCOMPARE(w.Task().Loaded(), taskOpens);
        const int row = entryRow(w.Grid(), kMain, QStringLiteral("btnOK"));
        // Row 0 is the module row, so a found entry has a row above 0.
        QVERIFY(row > 0);
        QCOMPARE(w.Grid()->TextString(row, 2), taskOpens ? QStringLiteral("确定") : QString());
        QVERIFY(!prompts.Unexpected());
    }

    void recentFilesSurviveRestart()
    {
        // The settings file lives in the test folder, not in the user's own settings.
        const QString ini = FDir.filePath(QStringLiteral("settings/quillon.conf"));
        const QString task = taskCopy(QStringLiteral("recent.mui"));
        {
            TPromptsScope prompts;
            QSettings settings(ini, QSettings::IniFormat);
            TfrmEditor w;
            w.UseSettings(&settings);
            w.show();
            w.OpenFiles({FRef, task});
            QCOMPARE(w.RecentFiles().Items().size(), 1);
            w.resize(1200, 700);
            QVERIFY(w.close());
        }
        QVERIFY(TFixtureDir::read(ini).contains("recent.mui"));
        // Clearing the dialog folder shows that the value checked below comes back from the
        // settings.
        SetDialogFolder(QString());

        TPromptsScope prompts;
        QSettings settings(ini, QSettings::IniFormat);
        TfrmEditor w;
        w.UseSettings(&settings);
        QCOMPARE(DialogFolder(), FDir.path());
        QCOMPARE(w.size(), QSize(1200, 700));
        const QList<QAction *> items = w.RecentMenu()->actions();
        QCOMPARE(items.size(), 1);
        // A recent item names both files of the pair.
        QVERIFY2(items.first()->text().contains(QStringLiteral("ref.mui + recent.mui")), qPrintable(items.first()->text()));
        items.first()->trigger();
        QVERIFY(w.Refer().Loaded());
        QCOMPARE(w.GetTaskPath(), task);
        QVERIFY(!prompts.Unexpected());

        // A pair whose file is gone is reported and leaves the list.
        QVERIFY(QFile::remove(task));
        prompts.Clear();
        w.RecentMenu()->actions().first()->trigger();
        QCOMPARE(prompts.Errors().size(), 1);
        QVERIFY(prompts.Errors().first().contains(QStringLiteral("recent.mui")));
        QVERIFY(w.RecentFiles().Items().isEmpty());
    }

    // A second start with files hands them (made absolute against its own
    // folder) to this window, which opens them and comes forward.
    void secondStartForwardsFiles()
    {
        // The process id makes the instance name unique, so parallel runs do not meet.
        const QString name = QStringLiteral("quillon-habits-%1").arg(QCoreApplication::applicationPid());
        TSingleInstance instance(name);
        QVERIFY(instance.Claim());
        TPromptsScope prompts;
        TfrmEditor w;
        connect(&instance, &TSingleInstance::openRequested, &w, [&w](const QStringList &files) {
            // Opening is queued with a zero timer, so the files load from the event loop after the
            // signal handler returns.
            QTimer::singleShot(0, &w, [&w, files] { w.OpenFiles(files); });
        });
        w.show();
        QProcess second;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUILLON_INSTANCE_NAME"), name);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        second.setProcessEnvironment(env);
        // The second start gets bare names. The check against FTask shows they are resolved
        // against its working folder, this test folder.
        second.setWorkingDirectory(FDir.path());
        second.start(QStringLiteral(QUILLON_EXE), {QStringLiteral("ref.mui"), QStringLiteral("task.mui")});
        QVERIFY(second.waitForStarted());
        // The second process must end by itself with exit code 0, waiting up to 20000 ms.
        QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 20000);
        QCOMPARE(second.exitCode(), 0);
        QTRY_VERIFY(w.Task().Loaded());
        QVERIFY(w.Refer().Loaded());
        QCOMPARE(w.GetTaskPath(), FTask);
        QVERIFY(!prompts.Unexpected());
    }

    // An editor killed with SIGKILL leaves its recovery copy; the next start
    // offers it and opens it as an edited task to be saved where the user
    // chooses.
    void recoveryAfterKill()
    {
        const QString folder = FDir.filePath(QStringLiteral("recovery"));
        const QString taskPath = taskCopy(QStringLiteral("lcl.zh.mui"));
        QProcess editor;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        editor.setProcessEnvironment(env);
        // Starts a helper editor with the recovery folder, reference, task, row 2 and a text. It
        // prints "copied" once its recovery copy exists.
        editor.start(QStringLiteral(RECOVERY_EDITOR_EXE),
                     {folder, FRef, taskPath, QStringLiteral("2"), QStringLiteral("保存")});   // row 2: btnSave
        QVERIFY(editor.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(editor.canReadLine() || editor.state() == QProcess::NotRunning, 20000);
        QCOMPARE(editor.readLine().trimmed(), QByteArray("copied"));
        // Killed only after "copied", so the copy is on disk. CrashExit confirms the helper did
        // not close normally.
        editor.kill();
        QVERIFY(editor.waitForFinished(5000));
        QCOMPARE(editor.exitStatus(), QProcess::CrashExit);

        TRecoveryStore store(folder);
        // The store lists the one copy left behind.
        QCOMPARE(store.List().size(), 1);
        TPromptsScope prompts;
        TfrmEditor w;
        w.UseRecoveryStore(&store);
        prompts.AnswerMessage(mrYes);
        // With Yes scripted, the offer asks exactly once and opens the copy as an edited task with
        // no path.
        w.OfferRecovery();
        QCOMPARE(prompts.Asked().size(), 1);
        QVERIFY2(prompts.Asked().first().text.startsWith(QStringLiteral("Recover lcl.zh.mui, ")), qPrintable(prompts.Asked().first().text));
        QVERIFY(prompts.Asked().first().text.endsWith(QStringLiteral(", 1 changes?")));
        QVERIFY(w.Refer().Loaded());
        QCOMPARE(task(w, QStringLiteral("btnSave")), QStringLiteral("保存"));
        QVERIFY(w.Edited());
        QVERIFY(w.GetTaskPath().isEmpty());
        QVERIFY(store.List().isEmpty());   // the old copy gave way to this editor's own
        QVERIFY(store.HasCopy());

        // Save As writes the task where chosen and the copy goes.
        prompts.AnswerPath(FDir.filePath(QStringLiteral("recovered.mui")));
        // The task has no path, so Save asks for one, using the scripted recovered.mui, and then
        // drops the copy.
        QVERIFY(w.Commands().actSave->Execute());
        w.CommandManager()->UpdateAll();
        QVERIFY(!store.HasCopy());
        QVERIFY(TFixtureDir::read(FDir.filePath(QStringLiteral("recovered.mui"))).contains("<btnSave>保存</btnSave>"));

        // The timer writes a copy of new edits; a normal close removes it.
        w.SetAutosaveInterval(20);
        type(w, QStringLiteral("btnSaveAs"), QStringLiteral("另存为"));
        QTRY_VERIFY(store.HasCopy());
        QVERIFY(QFile::exists(store.CopyPath()));
        // Answers the question the close raises with No. The close still succeeds and removes the
        // copy.
        prompts.AnswerMessage(mrNo);
        QVERIFY(w.close());
        QVERIFY(!QFile::exists(store.CopyPath()));
        QVERIFY(!prompts.Unexpected());
    }
};

// Creates the application and runs each private slot in order, the data-driven ones once per row.
QTEST_MAIN(tst_MainWindowHabits)
#include "tst_MainWindowHabits.moc"
