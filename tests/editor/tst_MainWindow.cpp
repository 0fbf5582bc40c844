// Flows a translator performs in the main window, driven with key events and
// scripted prompts (no test ever opens a real modal dialog).
#include "../support/FixtureDir.h"
#include "GridRows.h"
#include "../support/PackText.h"
#include "DamagedPacks.h"
#include "editor/MainWindow.h"
#include "platform/TreeList.h"
#include "platform/AppStrings.h"
#include "platform/ui/Commands.h"
#include "platform/ui/Prompts.h"
#include "platform/ui/TreeListView.h"
#include "tools/ModalRunner.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "platform/SingleInstance.h"

#include <optional>

// A command of the window, as a data row names it.
using TCommandSlot = TCommand *TEditorCommands::*;
// Registers the pointer-to-member type so a data row can hold a command and QFETCH can hand it
// back. The test then reaches the command with (w.Commands().*command).
Q_DECLARE_METATYPE(TCommandSlot)

namespace {

// The reference: frmMain has four entries and frmOptions has two. SaveIdent has "Save" only in its
// identifier, and lbLower has "save" in lower case; the search test relies on both. One module row
// plus four entries is the five rows gridKeys removes.
const QByteArray kReference = TPackBuilder("1033")
                                  .layout(TPackBuilder::TLayout::Indented)
                                  .description("English", "English Language Pack", "1.0")
                                  .module("frmMain", {{"btnOK", "OK"}, {"btnSave", "Save"}, {"btnSaveAs", "Save As"}, {"lbLower", "save"}})
                                  .module("frmOptions", {{"SaveIdent", "Options"}, {"lbTitle", "Title"}})
                                  .bytes();

// Only btnOK is translated, so btnSave is the first untranslated entry and btnSaveAs follows it.
const QByteArray kTask = TPackBuilder("2052")
                             .layout(TPackBuilder::TLayout::Indented)
                             .description("简体中文", "简体中文语言包", "1.0")
                             .module("frmMain", {{"btnOK", "确定"}})
                             .bytes();

} // namespace

class tst_MainWindow : public QObject
{
    Q_OBJECT

private:
    // One folder serves every test. write returns the full path of the file it wrote.
    TFixtureDir FDir;
    QString write(const QString &name, const char *text) { return FDir.write(name, text); }
    static QByteArray read(const QString &path) { return TFixtureDir::read(path); }
    // Opens reference and task through the prompts, as a user would.
    void openBoth(TfrmEditor &w, TScriptedPrompts &prompts, const QString &task)
    {
        prompts.AnswerPath(write(QStringLiteral("ref.mui"), kReference));
        QVERIFY(w.Commands().actOpenRefer->Execute());
        if (!task.isEmpty()) {
            prompts.AnswerPath(task);
            QVERIFY(w.Commands().actOpenTask->Execute());
        }
    }
    // Null when no cell editor is open, so it serves both to reach the editor and to prove it has
    // closed.
    static QLineEdit *editorOf(TfrmEditor &w)
    {
        return qobject_cast<QLineEdit *>(w.GridView()->OpenEditor());
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(FDir.isValid());
    }

    // Checks the state before anything is opened, including the full-width colons in the LocaleID
    // labels. Unexpected() fails the test if any prompt was shown that had no queued answer.
    void freshWindow()
    {
        TPromptsScope prompts;
        TfrmEditor w;
        QCOMPARE(w.windowTitle(), QStringLiteral("Quillon V1.2"));
        QCOMPARE(w.StatusLabel(QStringLiteral("lbRefLocalId"))->text(), QStringLiteral("Source  LocaleID："));
        QCOMPARE(w.StatusLabel(QStringLiteral("lbRefTitle"))->text(), QStringLiteral("Title:"));
        QCOMPARE(w.StatusLabel(QStringLiteral("lblModuleCount"))->text(), QStringLiteral("Modules Count-Source:0"));
        QCOMPARE(w.StatusLabel(QStringLiteral("lblDictCount"))->text(), QStringLiteral("Sentences Count-Source:0"));
        QCOMPARE(w.StatusLabel(QStringLiteral("lbTaskLocaleId"))->text(), QStringLiteral("Translation  LocaleID："));
        QCOMPARE(w.StatusLabel(QStringLiteral("lblTaskModuleCnt"))->text(), QStringLiteral("Modules Count-Translation:0"));
        QCOMPARE(w.StatusLabel(QStringLiteral("lblTaskDictCnt"))->text(), QStringLiteral("Sentences Count-Translation:0"));
        QCOMPARE(w.Memo()->toPlainText(), sFormatErrorsHeader + QStringLiteral("\nErrors: 0"));
        QCOMPARE(w.Grid()->Count(), 0);
        QCOMPARE(w.Grid()->Header(2), QStringLiteral("Translation"));
        // Hidden commands exist with their rules but cannot be reached.
        const TEditorCommands &c = w.Commands();
        // Each hidden command is named in the failure message.
        for (TCommand *command : {c.actSimplify, c.actModuleCheck, c.actBaidu, c.actGoogle, c.actBaiduGoogle,
                                  c.actNewUpdateTask, c.actPasProcess})
            QVERIFY2(!command->isVisible(), qPrintable(command->objectName()));
        QCOMPARE(w.Commands().actOpenRefer->text(), QStringLiteral("Open Source"));
        QVERIFY(!prompts.Unexpected());
    }

    // The window is shown and exposed so key events reach the cell editor.
    void openAndTranslate()
    {
        TPromptsScope prompts;
        TfrmEditor w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QString task = write(QStringLiteral("task.mui"), kTask);
        openBoth(w, prompts, task);
        QCOMPARE(w.StatusLabel(QStringLiteral("lbRefLocalId"))->text(), QStringLiteral("Source  LocaleID：1033"));
        QCOMPARE(w.StatusLabel(QStringLiteral("lblTaskDictCnt"))->text(), QStringLiteral("Sentences Count-Translation:1"));
        TTreeList *grid = w.Grid();
        // One top row per module of the reference.
        QCOMPARE(grid->TopCount(), 2);

        // Focus the first untranslated entry and type; Enter goes on.
        const int save = entryRow(grid, QStringLiteral("frmMain"), QStringLiteral("btnSave"));
        grid->SetFocused(save, 2);
        // With true the editor opens with its whole text selected; the Backspace below relies on
        // this.
        grid->OpenEditor(save, 2, true);
        QLineEdit *editor = editorOf(w);
        QVERIFY(editor);
        QTest::keyClicks(editor, QStringLiteral("Speichern"));
        // The window counts itself edited while typing, before anything is committed.
        QVERIFY(w.Edited());
        QTest::keyClick(editor, Qt::Key_Return);
        QCOMPARE(w.Task().ReadStr(QStringLiteral("frmMain"), QStringLiteral("btnSave"), QString()), QStringLiteral("Speichern"));
        const int saveAs = entryRow(grid, QStringLiteral("frmMain"), QStringLiteral("btnSaveAs"));
        // Enter commits, moves to the next row of the module and opens its editor.
        QCOMPARE(grid->FocusedRow(), saveAs);
        editor = editorOf(w);
        QVERIFY2(editor, "Enter opens the next row's translation");
        editor->insert(QStringLiteral("另存为"));   // non-ASCII goes through insert
        QTest::keyClick(editor, Qt::Key_Return);
        QCOMPARE(w.Task().ReadStr(QStringLiteral("frmMain"), QStringLiteral("btnSaveAs"), QString()), QStringLiteral("另存为"));

        // Save writes the pack to where it came from.
        w.CommandManager()->UpdateAll();
        QVERIFY(w.Commands().actSave->isEnabled());
        QVERIFY(w.Commands().actSave->Execute());
        // A successful Save clears the edited state.
        QVERIFY(!w.Edited());
        QVERIFY(read(task).contains("<btnSaveAs>另存为</btnSaveAs>"));
        QVERIFY(read(task).contains("<btnSave>Speichern</btnSave>"));

        // Emptying a cell and committing removes the entry; Save writes it so.
        const int ok = entryRow(grid, QStringLiteral("frmMain"), QStringLiteral("btnOK"));
        grid->OpenEditor(ok, 2, true);
        editor = editorOf(w);
        QVERIFY(editor);
        QTest::keyClick(editor, Qt::Key_Backspace);   // the whole text is selected
        QTest::keyClick(editor, Qt::Key_Return);
        QVERIFY(w.Commands().actSave->Execute());
        // An emptied and committed cell removes the entry from the file, rather than writing it
        // empty.
        QVERIFY(!read(task).contains("btnOK"));
        QVERIFY(!prompts.Unexpected());
    }

    void gridKeys()
    {
        TPromptsScope prompts;
        TfrmEditor w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        openBoth(w, prompts, write(QStringLiteral("keys.mui"), kTask));
        TTreeList *grid = w.Grid();
        TTreeListView *view = w.GridView();
        const int ok = entryRow(grid, QStringLiteral("frmMain"), QStringLiteral("btnOK"));

        // Ctrl+C copies the focused cell; an empty cell leaves the clipboard.
        grid->SetFocused(ok, 2);
        // Pre-filling the clipboard shows whether a copy happened. The second Ctrl+C, on btnSave's
        // empty cell, must leave "确定" in place.
        QApplication::clipboard()->setText(QStringLiteral("before"));
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("确定"));
        const int save = entryRow(grid, QStringLiteral("frmMain"), QStringLiteral("btnSave"));
        grid->SetFocused(save, 2);
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("确定"));

        // Ctrl+D empties the translation and opens it; the pack follows on commit.
        grid->SetFocused(ok, 2);
        QTest::keyClick(view, Qt::Key_D, Qt::ControlModifier);
        // Ctrl+D empties only the cell and opens its editor. The default "gone" would be returned
        // if the entry had already left the task.
        QCOMPARE(grid->TextString(ok, 2), QString());
        QVERIFY(editorOf(w));
        QCOMPARE(w.Task().ReadStr(QStringLiteral("frmMain"), QStringLiteral("btnOK"), QStringLiteral("gone")), QStringLiteral("确定"));
        // Escape drops the cleared text, so the task and grid stay as they were for the Delete
        // checks.
        QTest::keyClick(editorOf(w), Qt::Key_Escape);

        // Delete removes a module row with its rows, not touching the task.
        const int before = grid->Count();
        // TopRow(0) is frmMain's module row. Deleting it removes the row and its four entries,
        // five rows in all.
        grid->SetFocused(grid->TopRow(0), 0);
        QTest::keyClick(view, Qt::Key_Delete);
        QCOMPARE(grid->Count(), before - 5);
        // Rows leave only the grid; the task still holds btnOK.
        QCOMPARE(w.Task().ReadStr(QStringLiteral("frmMain"), QStringLiteral("btnOK"), QString()), QStringLiteral("确定"));
        // ... but never the last row.
        grid->SetFocused(grid->Count() - 1, 0);
        // The focused row is now the grid's last one, and Delete leaves the count unchanged.
        QTest::keyClick(view, Qt::Key_Delete);
        QCOMPARE(grid->Count(), before - 5);
        QVERIFY(!prompts.Unexpected());
    }

    // Ctrl+D, or the menu's Delete, then Enter removes the entry from the
    // task: a change like any other, so closing asks and Save writes it.
    void clearedCellCountsAsAnEdit_data()
    {
        // Both rows end in the same state; only the way the cell is cleared differs.
        QTest::addColumn<bool>("menu");
        QTest::newRow("Ctrl+D") << false;
        QTest::newRow("Delete menu item") << true;
    }
    void clearedCellCountsAsAnEdit()
    {
        QFETCH(bool, menu);
        TPromptsScope prompts;
        TfrmEditor w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QString task = write(QStringLiteral("cleared.mui"), kTask);
        openBoth(w, prompts, task);
        TTreeList *grid = w.Grid();
        grid->SetFocused(entryRow(grid, QStringLiteral("frmMain"), QStringLiteral("btnOK")), 2);
        // mItDelete is the Delete item of the grid's context menu.
        if (menu)
            w.GridMenu()->findChild<QAction *>(QStringLiteral("mItDelete"))->trigger();
        else
            QTest::keyClick(w.GridView(), Qt::Key_D, Qt::ControlModifier);
        QVERIFY(editorOf(w));
        QTest::keyClick(editorOf(w), Qt::Key_Return);
        // The entry is gone, so ReadStr returns the default given.
        QCOMPARE(w.Task().ReadStr(QStringLiteral("frmMain"), QStringLiteral("btnOK"), QStringLiteral("gone")), QStringLiteral("gone"));
        QVERIFY(w.Edited());
        // The answer is queued before close, which asks the save question and takes it.
        prompts.AnswerMessage(mrYes);
        QVERIFY(w.close());
        // The last prompt shown is the save question, so close did ask before saving.
        QCOMPARE(prompts.Asked().last().text, QStringLiteral("Translation changed, do you want to save it?"));
        QVERIFY(!read(task).contains("btnOK"));
        QVERIFY(!prompts.Unexpected());
    }

    // Escape leaves the task as it was, and the cell shows it again: the CSV
    // export, which reads the grid, writes the entry as translated.
    void escapeAfterCtrlDRestoresTheCell()
    {
        TPromptsScope prompts;
        TfrmEditor w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        openBoth(w, prompts, write(QStringLiteral("escape.mui"), kTask));
        TTreeList *grid = w.Grid();
        const int ok = entryRow(grid, QStringLiteral("frmMain"), QStringLiteral("btnOK"));
        grid->SetFocused(ok, 2);
        QTest::keyClick(w.GridView(), Qt::Key_D, Qt::ControlModifier);
        QCOMPARE(grid->TextString(ok, 2), QString());
        QTest::keyClick(editorOf(w), Qt::Key_Escape);
        QVERIFY(!editorOf(w));
        // After Escape the cell shows the task's text again, and the window is not edited.
        QCOMPARE(grid->TextString(ok, 2), QStringLiteral("确定"));
        QVERIFY(!w.Edited());
        const QString csv = FDir.filePath(QStringLiteral("escape.csv"));
        prompts.AnswerPath(csv);
        // The export reads the grid, so a cell left empty would show up in the CSV.
        QVERIFY(w.Commands().actExportToDoubCsv->Execute());
        QVERIFY(read(csv).contains("确定"));
        QVERIFY(!prompts.Unexpected());
    }

    // A line edit holds 32,767 characters unless told otherwise: a longer
    // text must pass through the cell editor whole, untouched or typed into.
    void longTextPassesThroughTheEditor()
    {
        TPromptsScope prompts;
        TfrmEditor w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QString longText;
        // Each piece "第n段 " adds at least four characters until the text passes 40,000. The final
        // 尾 marks the end, so a text cut at 32,767 both loses it and differs in size.
        for (int i = 0; longText.size() < 40000; ++i)
            longText += QStringLiteral("第%1段 ").arg(i);
        longText += u'尾';
        // The task's 确定 is swapped for the long text's UTF-8 bytes before the file is written.
        openBoth(w, prompts, write(QStringLiteral("long.mui"), QByteArray(kTask).replace("确定", longText.toUtf8()).constData()));
        TTreeList *grid = w.Grid();
        const int ok = entryRow(grid, QStringLiteral("frmMain"), QStringLiteral("btnOK"));
        grid->SetFocused(ok, 2);
        // With false the editor opens with the cursor at the end and nothing selected. Committing
        // unchanged text must not mark the window edited.
        grid->OpenEditor(ok, 2, false);
        QCOMPARE(editorOf(w)->text().size(), longText.size());
        QTest::keyClick(editorOf(w), Qt::Key_Return);
        QCOMPARE(w.Task().ReadStr(QStringLiteral("frmMain"), QStringLiteral("btnOK"), QString()), longText);
        QVERIFY(!w.Edited());

        grid->SetFocused(ok, 2);
        grid->OpenEditor(ok, 2, false);
        QTest::keyClicks(editorOf(w), QStringLiteral("!"));
        QTest::keyClick(editorOf(w), Qt::Key_Return);
        // The typed character lands after the full text, so nothing was cut along the way.
        QCOMPARE(w.Task().ReadStr(QStringLiteral("frmMain"), QStringLiteral("btnOK"), QString()), longText + u'!');
        QVERIFY(w.Edited());
        QVERIFY(!prompts.Unexpected());
    }

    // The save dialog asks about the name typed into it; the file written may
    // be another (its extension forced), and that one is asked about here.
    void replaceQuestionIsAboutTheFileWritten_data()
    {
        // Save As turns scratch.txt into scratch.mui, and the CSV export turns export.mui into
        // export.csv. When the name typed is already the name written, the save dialog itself has
        // asked, and no second message comes.
        QTest::addColumn<TCommandSlot>("command");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("written");
        using TAnswer = std::optional<TModalResult>;
        QTest::addColumn<TAnswer>("answer");   // none: no question
        QTest::newRow("Save As, no") << &TEditorCommands::actSaveAs << "scratch.txt" << "scratch.mui" << TAnswer(mrNo);
        QTest::newRow("Save As, yes") << &TEditorCommands::actSaveAs << "scratch.txt" << "scratch.mui" << TAnswer(mrYes);
        QTest::newRow("Save As, the name typed: the dialog has asked") << &TEditorCommands::actSaveAs << "scratch.mui" << "scratch.mui" << TAnswer();
        QTest::newRow("CSV export, no") << &TEditorCommands::actExportToDoubCsv << "export.mui" << "export.csv" << TAnswer(mrNo);
        QTest::newRow("CSV export, yes") << &TEditorCommands::actExportToDoubCsv << "export.mui" << "export.csv" << TAnswer(mrYes);
    }
    void replaceQuestionIsAboutTheFileWritten()
    {
        QFETCH(TCommandSlot, command);
        QFETCH(QString, chosen);
        QFETCH(QString, written);
        QFETCH(std::optional<TModalResult>, answer);
        TPromptsScope prompts;
        TfrmEditor w;
        openBoth(w, prompts, write(QStringLiteral("asked.mui"), kTask));
        // The file to be replaced is created first with the text "old".
        const QString target = write(written, "old");
        prompts.AnswerPath(FDir.filePath(chosen));
        // A message answer is queued only when a question is expected. Pending() == 0 at the end
        // proves every queued answer was used.
        if (answer)
            prompts.AnswerMessage(*answer);
        (w.Commands().*command)->Execute();
        if (answer) {
            QCOMPARE(prompts.Asked().last().kind, QStringLiteral("message"));
            QVERIFY2(prompts.Asked().last().text.contains(target), qPrintable(prompts.Asked().last().text));
        } else {
            QCOMPARE(prompts.Asked().last().kind, QStringLiteral("save"));
        }
        // An empty optional never equals mrNo, so the file must be overwritten both after Yes and
        // when no question is asked.
        QCOMPARE(read(target) == "old", answer == mrNo);
        if (command == &TEditorCommands::actSaveAs)
            QCOMPARE(w.GetTaskPath() == target, answer != mrNo);
        QVERIFY(!prompts.Unexpected());
        QCOMPARE(prompts.Pending(), 0);
    }

    void searchAndFilter()
    {
        TPromptsScope prompts;
        TfrmEditor w;
        w.show();
        // The window must be active for the Ctrl+F shortcut to fire and move focus to the search
        // box.
        QVERIFY(QTest::qWaitForWindowActive(&w));
        openBoth(w, prompts, write(QStringLiteral("search.mui"), kTask));
        TTreeList *grid = w.Grid();

        // The exact, case-sensitive search of reference and translation.
        w.SearchCaseBox()->setChecked(false);
        QTest::keyClick(&w, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(w.SearchBox()->hasFocus());
        QTest::keyClicks(w.SearchBox(), QStringLiteral("Save"));
        QTest::keyClick(w.SearchBox(), Qt::Key_Return);
        QCOMPARE(w.GetVisibleState(), TVisibleState::Filtered);
        QVERIFY(grid->Visible(entryRow(grid, QStringLiteral("frmMain"), QStringLiteral("btnSave"))));
        QVERIFY(grid->Visible(entryRow(grid, QStringLiteral("frmMain"), QStringLiteral("btnSaveAs"))));
        QVERIFY(!grid->Visible(entryRow(grid, QStringLiteral("frmMain"), QStringLiteral("lbLower"))));
        // The identifier is not searched: the module has no shown rows left.
        QVERIFY(!grid->Visible(entryRow(grid, QStringLiteral("frmOptions"), QStringLiteral("SaveIdent"))));
        // TopRow(1) is frmOptions. It has no shown entries left, so its module row is hidden too.
        QVERIFY(!grid->Visible(grid->TopRow(1)));

        // The filter button: Display All, then Untranslated through Ctrl+U.
        w.CommandManager()->UpdateAll();
        // From Filtered the filter button returns to All. Ctrl+U then shows only the untranslated
        // entries, which hides btnOK and shows btnSave.
        QVERIFY(w.Commands().actUntranslate->Execute());
        QCOMPARE(w.GetVisibleState(), TVisibleState::All);
        QVERIFY(grid->Visible(grid->TopRow(1)));
        QTest::keyClick(&w, Qt::Key_U, Qt::ControlModifier);
        QCOMPARE(w.GetVisibleState(), TVisibleState::Filtered);
        QVERIFY(!grid->Visible(entryRow(grid, QStringLiteral("frmMain"), QStringLiteral("btnOK"))));
        QVERIFY(grid->Visible(entryRow(grid, QStringLiteral("frmMain"), QStringLiteral("btnSave"))));
        w.CommandManager()->UpdateAll();
        // The button names what it will do next.
        QCOMPARE(w.findChild<QPushButton *>(QStringLiteral("btnNotTrans"))->text(), QStringLiteral("Display All"));
        QVERIFY(!prompts.Unexpected());
    }

    void closeQuestion_data()
    {
        QTest::addColumn<TModalResult>("answer");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<bool>("saved");
        QTest::newRow("yes saves and closes") << mrYes << true << true;
        QTest::newRow("no closes without saving") << mrNo << true << false;
        QTest::newRow("cancel keeps window and edits") << mrCancel << false << false;
    }
    void closeQuestion()
    {
        QFETCH(TModalResult, answer);
        QFETCH(bool, closed);
        QFETCH(bool, saved);
        TPromptsScope prompts;
        // Built on the heap with delete-on-close turned off, so the window survives an accepted
        // close for the checks below and is deleted by hand.
        auto *w = new TfrmEditor;
        w->setAttribute(Qt::WA_DeleteOnClose, false);
        w->show();
        const QString task = write(QStringLiteral("close.mui"), kTask);
        openBoth(*w, prompts, task);
        // The task and grid get "保存" directly. Typing "!" with the cursor at the end is what marks
        // the window edited, and saving must write "保存!", so close commits the open editor first.
        w->Task().WriteStr(QStringLiteral("frmMain"), QStringLiteral("btnSave"), QStringLiteral("保存"));
        w->Grid()->SetText(entryRow(w->Grid(), QStringLiteral("frmMain"), QStringLiteral("btnSave")), 2, u"保存");
        // What typing does: the window learns of the change from the editor.
        w->Grid()->OpenEditor(entryRow(w->Grid(), QStringLiteral("frmMain"), QStringLiteral("btnSave")), 2, false);
        QTest::keyClicks(editorOf(*w), QStringLiteral("!"));
        QVERIFY(w->Edited());
        prompts.AnswerMessage(answer);
        QCOMPARE(w->close(), closed);
        // Three prompts: the two open dialogs and the save question.
        QCOMPARE(prompts.Asked().size(), 3);
        QCOMPARE(prompts.Asked().last().text, QStringLiteral("Translation changed, do you want to save it?"));
        QCOMPARE(read(task).contains("保存!"), saved);
        // Only Yes clears the edited state. No closes the window with the state still set, and
        // Cancel keeps both the window and the state.
        QCOMPARE(w->Edited(), !saved);
        QVERIFY(!prompts.Unexpected());
        delete w;
    }

    void closeWithoutChangesAsksNothing()
    {
        TPromptsScope prompts;
        TfrmEditor w;
        w.show();
        openBoth(w, prompts, write(QStringLiteral("quiet.mui"), kTask));
        QVERIFY(w.close());
        // Without changes close asks nothing.
        QCOMPARE(prompts.Asked().size(), 2);   // the two open dialogs only
    }

    // Commands that would throw away typed work stop when the save question is
    // cancelled, when Save As is cancelled, or when the save fails.
    void typedWorkIsKept_data()
    {
        QTest::addColumn<TCommandSlot>("command");
        QTest::addColumn<TModalResult>("answer");
        // A null QString means no Save As dialog is expected. An empty one answers the dialog with
        // no path, and the /nonexistent-dir path makes the save fail.
        QTest::addColumn<QString>("saveAsPath");   // null: no Save As dialog expected
        QTest::newRow("close, cancel") << &TEditorCommands::actClose << mrCancel << QString();
        QTest::newRow("close all, cancel") << &TEditorCommands::actCloseAll << mrCancel << QString();
        QTest::newRow("open task, cancel") << &TEditorCommands::actOpenTask << mrCancel << QString();
        QTest::newRow("close, save as cancelled") << &TEditorCommands::actClose << mrYes << "";
        QTest::newRow("close all, save fails") << &TEditorCommands::actCloseAll << mrYes << "/nonexistent-dir/x.mui";
    }
    void typedWorkIsKept()
    {
        QFETCH(TCommandSlot, command);
        QFETCH(TModalResult, answer);
        QFETCH(QString, saveAsPath);
        TPromptsScope prompts;
        TfrmEditor w;
        w.show();
        // A new task has never been saved: Save becomes Save As. Here the task
        // file is removed after opening, which has the same effect.
        const QString task = write(QStringLiteral("kept.mui"), kTask);
        openBoth(w, prompts, task);
        // Removing the file after opening makes Save behave as for a task never saved, so
        // answering Yes leads to Save As.
        QFile::remove(task);
        const int row = entryRow(w.Grid(), QStringLiteral("frmMain"), QStringLiteral("btnSave"));
        w.Grid()->OpenEditor(row, 2, false);
        QTest::keyClicks(editorOf(w), QStringLiteral("typed"));
        QTest::keyClick(editorOf(w), Qt::Key_Return);
        QVERIFY(w.Edited());
        // Opening another task needs a path answer, queued before the answer to the save question.
        if (command == &TEditorCommands::actOpenTask)
            prompts.AnswerPath(write(QStringLiteral("other.mui"), kTask));
        prompts.AnswerMessage(answer);
        if (!saveAsPath.isNull())
            prompts.AnswerPath(saveAsPath);
        (w.Commands().*command)->Execute();
        QVERIFY(w.Edited());
        QVERIFY(w.Task().Loaded());
        QCOMPARE(w.Task().ReadStr(QStringLiteral("frmMain"), QStringLiteral("btnSave"), QString()), QStringLiteral("typed"));
        QCOMPARE(w.Grid()->TextString(entryRow(w.Grid(), QStringLiteral("frmMain"), QStringLiteral("btnSave")), 2), QStringLiteral("typed"));
        // Only the row whose save fails reports an error.
        QCOMPARE(prompts.Errors().isEmpty(), !saveAsPath.startsWith(u'/'));
        QVERIFY(!prompts.Unexpected());
        QCOMPARE(prompts.Pending(), 0);
    }

    void saveAsForcesMuiAndMergeSaveKeepsEdited()
    {
        TPromptsScope prompts;
        TfrmEditor w;
        w.show();
        openBoth(w, prompts, write(QStringLiteral("sa.mui"), kTask));
        const int row = entryRow(w.Grid(), QStringLiteral("frmMain"), QStringLiteral("btnSave"));
        w.Grid()->OpenEditor(row, 2, false);
        QTest::keyClicks(editorOf(w), QStringLiteral("x"));
        QTest::keyClick(editorOf(w), Qt::Key_Return);
        QVERIFY(w.Edited());

        // Merge-save writes another file and leaves the changed state alone.
        prompts.AnswerPath(FDir.filePath(QStringLiteral("merged.txt")));
        // Merge-save forces .mui as well. Untranslated entries take the reference text, as "Save
        // As" shows, and the edited state is left alone.
        QVERIFY(w.Commands().actSaveNew->Execute());
        QVERIFY(QFile::exists(FDir.filePath(QStringLiteral("merged.mui"))));
        QVERIFY(w.Edited());
        QVERIFY(read(FDir.filePath(QStringLiteral("merged.mui"))).contains("<btnSaveAs>Save As</btnSaveAs>"));

        prompts.AnswerPath(FDir.filePath(QStringLiteral("copy.txt")));
        QVERIFY(w.Commands().actSaveAs->Execute());
        // Save As moves the task to the new file and clears the edited state.
        QCOMPARE(w.GetTaskPath(), FDir.filePath(QStringLiteral("copy.mui")));
        QVERIFY(!w.Edited());
        QVERIFY(read(w.GetTaskPath()).contains("<btnSave>x</btnSave>"));
        QVERIFY(!prompts.Unexpected());
    }

    void damagedTask_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("question");
        QTest::addColumn<TModalResult>("answer");
        QTest::addColumn<bool>("stillLoaded");
        // Every row ends with the task not valid and Save As disabled. The task stays loaded only
        // when the empty-LocaleID fix is accepted and its dialog cancelled.
        QTest::newRow("structure error, yes") << QByteArray(kDamaged) << sPackDamagedShowErrors << mrYes << false;
        QTest::newRow("structure error, no") << QByteArray(kDamaged) << sPackDamagedShowErrors << mrNo << false;
        // A stray end tag closed the root early: the file still loads, so the
        // check window can repair it.
        QTest::newRow("root closed early, yes")
            << QByteArray(kTask).replace("确定</btnOK>", "确定</LocaleResources>!</btnOK>") << sPackDamagedShowErrors
            << mrYes << false;
        QTest::newRow("empty LocaleID, no") << QByteArray(kNoLocale) << sPackDamagedFix << mrNo << false;
        // The fix opens the description dialog; cancelled, it leaves the task
        // loaded and not editable.
        QTest::newRow("empty LocaleID, yes") << QByteArray(kNoLocale) << sPackDamagedFix << mrYes << true;
    }
    void damagedTask()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, question);
        QFETCH(TModalResult, answer);
        QFETCH(bool, stillLoaded);
        TPromptsScope prompts;
        // Yes opens the check window or the description dialog: both are closed at once.
        TModalScope modal([](QDialog &) { return int(QDialog::Rejected); });
        TfrmEditor w;
        const QString path = write(QStringLiteral("damaged.mui"), text.constData());
        // Only the reference is opened, so the task prompt below is the third prompt.
        openBoth(w, prompts, {});
        prompts.AnswerPath(path);
        prompts.AnswerMessage(answer);
        QVERIFY(w.Commands().actOpenTask->Execute());
        // Reference path, task path, then the warning whose text and caption are checked.
        QCOMPARE(prompts.Asked().size(), 3);
        QCOMPARE(prompts.Asked().at(2).text, question);
        QCOMPARE(prompts.Asked().at(2).caption, QStringLiteral("Warning"));
        QCOMPARE(w.Task().Loaded(), stillLoaded);
        QVERIFY(!w.Task().Valid());
        // The path is kept whether the task stayed loaded or not.
        QCOMPARE(w.GetTaskPath(), path);
        w.CommandManager()->UpdateAll();
        QVERIFY(!w.Commands().actSaveAs->isEnabled());
        QVERIFY(!prompts.Unexpected());
    }

    // The enable rules at the states that matter.
    void enableRules_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QStringList>("enabled");
        // Each state adds its commands to those of the state before it.
        const QStringList always = {"actOpenRefer", "actCombine"};
        // The module check and simplify follow the reference too, but are hidden
        // and so never enabled.
        const QStringList refer = {"actNewTask", "actOpenTask", "actCloseAll", "actFind", "actNextUntranslated",
                                   "actPrevUntranslated"};
        const QStringList task = {"actClose", "actEdtDescription", "actExportToDoubCsv"};
        const QStringList valid = {"actSaveAs", "actUntranslate", "actSaveNew", "actDeleteZoom", "actCheckStr",
                                   "actExportTranslation", "actImportTranslation"};
        QTest::newRow("nothing open") << "none" << always;
        QTest::newRow("reference only") << "refer" << (always + refer);
        QTest::newRow("reference and task") << "both" << (always + refer + task + valid);
        QTest::newRow("task edited") << "edited" << (always + refer + task + valid + QStringList{"actSave"});
        QTest::newRow("task with bad description") << "invalid" << (always + refer + task);
    }
    void enableRules()
    {
        QFETCH(QString, state);
        QFETCH(QStringList, enabled);
        TPromptsScope prompts;
        // Rejects the description dialog that Yes opens in the bad-description state, leaving a
        // loaded task that is not valid.
        TModalScope modal([](QDialog &) { return int(QDialog::Rejected); });
        TfrmEditor w;
        if (state != QLatin1String("none"))
            openBoth(w, prompts, {});
        if (state == QLatin1String("both") || state == QLatin1String("edited"))
            w.OpenTaskFile(write(QStringLiteral("rules.mui"), kTask));
        if (state == QLatin1String("invalid")) {
            prompts.AnswerMessage(mrYes);
            w.OpenTaskFile(write(QStringLiteral("rules-bad.mui"), kNoLocale));
        }
        if (state == QLatin1String("edited")) {
            w.Grid()->OpenEditor(entryRow(w.Grid(), QStringLiteral("frmMain"), QStringLiteral("btnSave")), 2, false);
            // Typing alone, without Return, marks the window edited and so enables Save.
            QTest::keyClicks(editorOf(w), QStringLiteral("x"));
        }
        w.CommandManager()->UpdateAll();
        QStringList actual;
        // Commands() includes hidden commands as well. Sorted and joined, both lists appear in
        // full in a failing compare.
        for (TCommand *command : w.CommandManager()->Commands())
            if (command->isEnabled())
                actual << command->objectName();
        enabled.sort();
        actual.sort();
        QCOMPARE(actual.join(u' '), enabled.join(u' '));
    }

    void rulesFollowIdle()
    {
        TPromptsScope prompts;
        TfrmEditor w;
        w.show();
        TCommand *openTask = w.Commands().actOpenTask;
        QVERIFY(!openTask->isEnabled());
        prompts.AnswerPath(write(QStringLiteral("idle.mui"), kReference));
        w.Commands().actOpenRefer->Execute();
        // Nothing refreshes the commands here: only the event loop going idle can.
        QSignalSpy enabled(openTask, &QAction::enabledChanged);
        QVERIFY(enabled.wait());
        QVERIFY(openTask->isEnabled());
    }

    void unparsableReferenceIsReported()
    {
        TPromptsScope prompts;
        TfrmEditor w;
        const QString path = write(QStringLiteral("garbage.mui"), "<<<not xml");
        prompts.AnswerPath(path);
        // Execute returns false, and one error naming the file is shown. No reference stays
        // loaded, and the grid stays empty.
        QVERIFY(!w.Commands().actOpenRefer->Execute());
        QCOMPARE(prompts.Errors().size(), 1);
        QVERIFY(prompts.Errors().first().contains(path));
        QVERIFY(!w.Refer().Loaded());
        QCOMPARE(w.Grid()->Count(), 0);
    }

    // A second start of the program brings this window back and ends.
    void secondStartRestoresWindow()
    {
        // A name made from the process id keeps separate test runs from meeting.
        const QString name = QStringLiteral("quillon-test-%1").arg(QCoreApplication::applicationPid());
        TSingleInstance instance(name);
        // This process must hold the name first, so the second start finds it and hands over.
        QVERIFY(instance.Claim());
        TPromptsScope prompts;
        TfrmEditor w;
        connect(&instance, &TSingleInstance::activationRequested, &w, &TfrmEditor::RestoreFromOtherStart);
        w.showMinimized();
        QTRY_VERIFY(w.isMinimized());
        QProcess second;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUILLON_INSTANCE_NAME"), name);
        // The offscreen platform lets the second process run without a display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        second.setProcessEnvironment(env);
        second.start(QStringLiteral(QUILLON_EXE), {});
        QVERIFY(second.waitForStarted());
        // The second process must end on its own: it would otherwise show a window and wait.
        QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 20000);
        QCOMPARE(second.exitCode(), 0);
        // The restore arrives through the event loop, so QTRY waits for it.
        QTRY_VERIFY(!w.isMinimized());
        QVERIFY(w.isVisible());
    }
};

// Creates the QApplication the windows and clipboard need before the tests run.
QTEST_MAIN(tst_MainWindow)
#include "tst_MainWindow.moc"
