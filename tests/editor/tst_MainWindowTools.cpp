// The main window's checks and pack tools, end to end: the string check and
// its memo, the XML check window on a damaged task, new task and description
// repair through the description dialog, combine, CSV export, simplify and the
// module check. Dialogs are worked by a modal runner, never by a nested loop.
#include "../support/FixtureDir.h"
#include "GridRows.h"
#include "../support/PackText.h"
#include "DamagedPacks.h"
#include "checks/XmlCheckWindow.h"
#include "editor/MainWindow.h"
#include "platform/TreeList.h"
#include "platform/AppStrings.h"
#include "platform/ui/Commands.h"
#include "platform/ui/Prompts.h"
#include "platform/ui/TreeListView.h"
#include "tools/ModalRunner.h"
#include "tools/DescriptionDialog.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QtTest>

namespace {

// Reference pack with two modules. frmMain holds lblCount, whose specifiers run %d then %s, and
// lblName, which the task leaves untranslated. The name frmMainDlg contains frmMain, which the
// module check at the end of the file reports.
const QByteArray kReference = TPackBuilder("1033")
                                  .layout(TPackBuilder::TLayout::Indented)
                                  .description("English", "English Language Pack", "1.0")
                                  .module("frmMain", {{"btnOK", "OK"}, {"lblCount", "Saved %d files to %s"}, {"lblName", "Name"}})
                                  .module("frmMainDlg", {{"lblOther", "Other"}})
                                  .bytes();

// Task pack for kReference. lblCount swaps the specifiers to %s then %d, giving the one NotMatch
// error the string check reports. It has no lblName entry and no frmMainDlg module, so those rows
// stay untranslated.
const QByteArray kTask = TPackBuilder("2052")
                             .layout(TPackBuilder::TLayout::Indented)
                             .description("简体中文", "简体中文语言包", "1.0")
                             .module("frmMain", {{"btnOK", "确定"}, {"lblCount", "已将%s保存到%d"}})
                             .bytes();

// Clicks inside the memo line whose zero-based block number is `line`. Each '\n' starts a new
// block, so the index matches the position in the memo text split on '\n'.
void clickLine(QPlainTextEdit *memo, int line)
{
    // findBlockByNumber gives an invalid block for an index past the end, so `line` must be an
    // existing line.
    const QTextCursor cursor(memo->document()->findBlockByNumber(line));
    // The cursor rect lies at the start of the block; the two-pixel shift puts the click on the
    // line's text rather than on its left edge.
    QTest::mouseClick(memo->viewport(), Qt::LeftButton, {}, memo->cursorRect(cursor).center() + QPoint(2, 0));
}

// Shows a dialog without blocking, lets `work` drive it, and returns its
// result as exec() would; a dialog still open afterwards is cancelled.
template <class Dialog, class Work>
TModalRunner driving(int &shown, Work work)
{
    // `shown` is captured by reference, so the counter must outlive the runner; `work` is copied
    // into it.
    return [&shown, work](QDialog &dialog) {
        // Every dialog passed in is counted, including one of the wrong type, so a test comparing
        // `shown` with 1 also proves no other dialog appeared.
        ++shown;
        auto *typed = qobject_cast<Dialog *>(&dialog);
        // A dialog of another type is rejected without being shown or driven.
        if (!typed)
            return int(QDialog::Rejected);
        // open() shows the dialog and returns at once, so `work` can click and type in it without
        // a nested event loop.
        dialog.open();
        work(*typed);
        if (dialog.isVisible())
            dialog.reject();
        // result() holds what accept() or reject() last set, so an OK that accepts yields Accepted
        // and the fallback reject yields Rejected.
        return dialog.result();
    };
}

void fillDescription(TDescriptionFrm &frm, const QString &localeId)
{
    // Select-all then key clicks replace whatever the dialog prefilled, typing it as a user would;
    // the other fields are set directly.
    auto *id = frm.findChild<QLineEdit *>(QStringLiteral("edtLocaleId"));
    id->selectAll();
    QTest::keyClicks(id, localeId);
    frm.findChild<QLineEdit *>(QStringLiteral("edtTitle"))->setText(QStringLiteral("Tiếng Việt"));
    frm.findChild<QLineEdit *>(QStringLiteral("edtDescription"))->setText(QStringLiteral("Vietnamese"));
    frm.findChild<QLineEdit *>(QStringLiteral("edtVersion"))->setText(QStringLiteral("1.0"));
    // Clicking OK is what closes the dialog with its answer; if it stays open, the runner's reject
    // returns Rejected instead.
    QTest::mouseClick(frm.findChild<QPushButton *>(QStringLiteral("btnOK")), Qt::LeftButton);
}

} // namespace

class tst_MainWindowTools : public QObject
{
    Q_OBJECT

private:
    // One temporary directory serves every test function, so file names are kept distinct across
    // tests.
    TFixtureDir FDir;
    QString write(const QString &name, const char *text) { return FDir.write(name, text); }
    static QByteArray read(const QString &path) { return TFixtureDir::read(path); }
    void openReference(TfrmEditor &w, TScriptedPrompts &prompts)
    {
        // The path is queued before the command runs, so the file prompt raised by the open
        // command gets it.
        prompts.AnswerPath(write(QStringLiteral("ref.mui"), kReference));
        QVERIFY(w.Commands().actOpenRefer->Execute());
    }
    void openTask(TfrmEditor &w, TScriptedPrompts &prompts, const QString &name, const char *text)
    {
        prompts.AnswerPath(write(name, text));
        QVERIFY(w.Commands().actOpenTask->Execute());
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Runs once before the tests; without a valid directory none of the written fixtures could
        // be opened.
        QVERIFY(FDir.isValid());
    }

    // The check lists the swapped specifiers; a click on the message goes to
    // the entry although the untranslated filter hides it.
    void stringCheckNavigates()
    {
        // The scripted prompts live for the test's scope, and Unexpected() at its end shows that
        // no prompt came without a scripted answer.
        TPromptsScope prompts;
        TfrmEditor w;
        w.show();
        // An active window is needed for the mouse clicks and the focus check later in the test.
        QVERIFY(QTest::qWaitForWindowActive(&w));
        openReference(w, prompts);
        openTask(w, prompts, QStringLiteral("task.mui"), kTask);
        // lblCount has a translation, so the untranslated filter hides its row, as the next lines
        // confirm.
        QVERIFY(w.Commands().actUntranslate->Execute());
        TTreeList *grid = w.Grid();
        const int row = entryRow(grid, QStringLiteral("frmMain"), QStringLiteral("lblCount"));
        QVERIFY(!grid->Visible(row));
        // Collapsing the bottom panel first lets the test see that the string check opens it
        // again.
        w.Splitter()->setSizes({500, 0});   // the bottom panel collapsed

        QVERIFY(w.Commands().actCheckStr->Execute());
        const QStringList memo = w.Memo()->toPlainText().split(u'\n');
        // The memo has three lines: the header, the count, and one message for lblCount, whose
        // specifiers are out of order against the reference.
        QCOMPARE(memo.size(), 3);
        QCOMPARE(memo.at(0), sFormatErrorsHeader);
        QCOMPARE(memo.at(1), QStringLiteral("Errors: 1"));
        QCOMPARE(memo.at(2), QStringLiteral("[NotMatch](Module: frmMain)(Ident: lblCount){已将%s保存到%d}   The format of "
                                            "Format-String is damaged! It may be lost, redundant, or out of order."));
        QVERIFY(w.Splitter()->sizes().at(1) > 0);

        // Focusing lblName first means a click that goes nowhere shows up as an unchanged focused
        // row.
        grid->SetFocused(entryRow(grid, QStringLiteral("frmMain"), QStringLiteral("lblName")), 0);
        const int before = grid->FocusedRow();
        clickLine(w.Memo(), 1);   // the count line goes nowhere
        QCOMPARE(grid->FocusedRow(), before);
        clickLine(w.Memo(), 2);
        QCOMPARE(grid->FocusedRow(), row);
        // Column 2 holds the task's text, the same column the translation editors are opened on.
        QCOMPARE(grid->FocusedColumn(), 2);
        QVERIFY(grid->Visible(row));
        // Going to the entry shows both the row hidden by the filter and its module's row.
        QVERIFY(grid->Visible(grid->Parent(row)));
        // The grid moves its focused cell, but keyboard focus stays in the memo.
        QVERIFY(w.Memo()->hasFocus());
        // The task's text went through the editor untouched.
        QCOMPARE(w.Task().ReadStr(QStringLiteral("frmMain"), QStringLiteral("lblCount"), QString()),
                 QStringLiteral("已将%s保存到%d"));

        QVERIFY(w.Commands().actClose->Execute());
        // Closing clears the memo to the report of an empty error list and unloads the check
        // result.
        QCOMPARE(w.Memo()->toPlainText(), TCheckStrError::Report({}));
        QVERIFY(!w.StrError().Loaded());
        QVERIFY(!prompts.Unexpected());
    }

    // A message runs over as many lines as its entry's text (a CR LF is one
    // break): a click on any of them goes to the entry.
    void multiLineMessageNavigates_data()
    {
        QTest::addColumn<int>("line");
        QTest::newRow("first line") << 2;
        QTest::newRow("second line, after a CR LF") << 3;
        QTest::newRow("last line, after a LF") << 4;
    }
    void multiLineMessageNavigates()
    {
        QFETCH(int, line);
        // The reference lblMulti keeps %d before %s, on one line.
        const char *reference = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<LocaleResources LocaleID=\"1033\">\n"
                                "<LocaleDescription><Title>E</Title><Description>E</Description><Version>1</Version></LocaleDescription>\n"
                                "<Module Name=\"frmMain\">\n<lblA>Plain</lblA>\n<lblMulti>Saved %d files to %s</lblMulti>\n"
                                "</Module>\n</LocaleResources>\n";
        // The task's lblMulti swaps the specifiers and breaks its text once with CR LF and once
        // with a bare LF.
        const char *task = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<LocaleResources LocaleID=\"2052\">\n"
                           "<LocaleDescription><Title>C</Title><Description>C</Description><Version>1</Version></LocaleDescription>\n"
                           "<Module Name=\"frmMain\">\n<lblA>平</lblA>\n<lblMulti>已将%s\r\n保存\n到%d</lblMulti>\n"
                           "</Module>\n</LocaleResources>\n";
        TPromptsScope prompts;
        TfrmEditor w;
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        prompts.AnswerPath(write(QStringLiteral("ref-multi.mui"), reference));
        QVERIFY(w.Commands().actOpenRefer->Execute());
        openTask(w, prompts, QStringLiteral("task-multi.mui"), task);
        QVERIFY(w.Commands().actCheckStr->Execute());
        const QStringList memo = w.Memo()->toPlainText().split(u'\n');
        // The stored error keeps the raw CR LF; only the memo shows it as a single break.
        QVERIFY(w.StrError().ErrorInfo().first().contains(QLatin1String("%s\r\n")));
        // There are five lines: header, count and three message lines. With CR LF counted as two
        // breaks there would be six.
        QCOMPARE(memo.size(), 5);
        QCOMPARE(memo.at(1), QStringLiteral("Errors: 1"));
        // The first message line ends exactly at %s, with no stray CR left behind.
        QCOMPARE(memo.at(2), QStringLiteral("[NotMatch](Module: frmMain)(Ident: lblMulti){已将%s"));
        QCOMPARE(memo.at(3), QStringLiteral("保存"));
        QVERIFY(memo.at(4).startsWith(QStringLiteral("到%d}   The format")));

        TTreeList *grid = w.Grid();
        // lblA is focused first so that a click that fails to navigate leaves a different row
        // focused.
        grid->SetFocused(entryRow(grid, QStringLiteral("frmMain"), QStringLiteral("lblA")), 0);
        clickLine(w.Memo(), line);
        QCOMPARE(grid->FocusedRow(), entryRow(grid, QStringLiteral("frmMain"), QStringLiteral("lblMulti")));
        QCOMPARE(grid->FocusedColumn(), 2);
        QVERIFY(w.Memo()->hasFocus());
        QVERIFY(!prompts.Unexpected());
    }

    // After Ctrl+A in the memo, a click goes to the message under the mouse,
    // not to the one the selection ends on.
    void memoClickAfterSelectAll()
    {
        const QByteArray reference = TPackBuilder("1033")
                                         .description("E", "E", "1")
                                         .module("frmMain", {{"lblA", "Saved %d files to %s"}, {"lblB", "Copied %d of %s"}})
                                         .bytes();
        const QByteArray task = TPackBuilder("2052")
                                    .description("C", "C", "1")
                                    .module("frmMain", {{"lblA", "已将%s保存到%d"}, {"lblB", "已复制%s中的%d"}})
                                    .bytes();
        TPromptsScope prompts;
        TfrmEditor w;
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        prompts.AnswerPath(write(QStringLiteral("ref-two.mui"), reference));
        QVERIFY(w.Commands().actOpenRefer->Execute());
        openTask(w, prompts, QStringLiteral("task-two.mui"), task);
        QVERIFY(w.Commands().actCheckStr->Execute());
        const QStringList memo = w.Memo()->toPlainText().split(u'\n');
        QCOMPARE(memo.size(), 4);
        // The order of the two messages is not assumed; the entry name is read from the line
        // instead.
        const QRegularExpression ident(QStringLiteral("\\(Ident: (\\w+)\\)"));
        const QString first = ident.match(memo.at(2)).captured(1);
        QVERIFY(!first.isEmpty());
        QVERIFY(first != ident.match(memo.at(3)).captured(1));

        w.Memo()->setFocus();
        QTest::keyClick(w.Memo(), Qt::Key_A, Qt::ControlModifier);
        QVERIFY(w.Memo()->textCursor().hasSelection());
        clickLine(w.Memo(), 2);
        QCOMPARE(w.Grid()->FocusedRow(), entryRow(w.Grid(), QStringLiteral("frmMain"), first));
        QVERIFY(!prompts.Unexpected());
    }

    // Yes to see the errors: the line is corrected in the check window, saved
    // and checked again; the task opened afterwards is valid.
    void damagedTaskRepaired()
    {
        TPromptsScope prompts;
        int shown = 0;
        TModalScope modal(driving<TChkXmlFrm>(shown, [](TChkXmlFrm &frm) {
            QCOMPARE(frm.Memo()->toPlainText().split(u'\n').at(1), QStringLiteral("Errors: 1"));
            clickLine(frm.Memo(), 3);
            QCOMPARE(frm.Grid()->FocusedRow(), 8);
            // Column 1 holds the line text. The line is replaced, committed with Return, saved
            // with N2, then checked again with N5, which must report no errors and no warnings.
            frm.Grid()->OpenEditor(8, 1, false);
            auto *editor = qobject_cast<QLineEdit *>(frm.GridView()->OpenEditor());
            QVERIFY(editor);
            editor->setText(QStringLiteral("\t\t<btnOK>确定</btnOK>"));
            QTest::keyClick(editor, Qt::Key_Return);
            frm.findChild<QAction *>(QStringLiteral("N2"))->trigger();   // Save
            frm.findChild<QAction *>(QStringLiteral("N5"))->trigger();   // Refresh
            QCOMPARE(frm.Memo()->toPlainText(), QStringLiteral("XML Format Errors:\nErrors: 0\nWarnings: 0"));
        }));
        TfrmEditor w;
        w.show();
        openReference(w, prompts);
        prompts.AnswerPath(write(QStringLiteral("damaged.mui"), kDamaged));
        // Yes answers the question raised by the damaged task, asking whether to see its errors in
        // the check window.
        prompts.AnswerMessage(mrYes);
        QVERIFY(w.Commands().actOpenTask->Execute());
        QCOMPARE(shown, 1);
        QVERIFY(!w.Task().Loaded());   // closed after the window, whatever was done there
        // The saved line ends in CR LF, so the check window writes lines with CR LF endings.
        QVERIFY(read(FDir.filePath(QStringLiteral("damaged.mui"))).contains("\t\t<btnOK>确定</btnOK>\r\n"));

        // Reopening the same path needs no second answer to the question, since the file now
        // parses as a valid task.
        prompts.AnswerPath(FDir.filePath(QStringLiteral("damaged.mui")));
        QVERIFY(w.Commands().actOpenTask->Execute());
        QVERIFY(w.Task().Valid());
        QVERIFY(!prompts.Unexpected());
    }

    // A new task from the dialog; typed translations create its modules.
    void newTask()
    {
        TPromptsScope prompts;
        int shown = 0;
        TModalScope modal(driving<TDescriptionFrm>(shown, [](TDescriptionFrm &frm) {
            // The description dialog is titled LocaleDescription for a new task and "Language
            // Package Combine" when used for combining.
            QCOMPARE(frm.windowTitle(), QStringLiteral("LocaleDescription"));
            fillDescription(frm, QStringLiteral("1066"));
        }));
        TfrmEditor w;
        w.show();
        openReference(w, prompts);
        QVERIFY(w.Commands().actNewTask->Execute());
        QCOMPARE(shown, 1);
        QVERIFY(w.Task().Valid());
        QCOMPARE(w.Task().LocaleID(), QStringLiteral("1066"));
        QCOMPARE(w.Task().Title(), QStringLiteral("Tiếng Việt"));
        QVERIFY(w.Edited());
        // A new task has no path until it is first saved.
        QCOMPARE(w.GetTaskPath(), QString());
        QCOMPARE(w.StatusLabel(QStringLiteral("lbTaskLocaleId"))->text(), QStringLiteral("Translation  LocaleID：1066"));

        TTreeList *grid = w.Grid();
        const int row = entryRow(grid, QStringLiteral("frmMainDlg"), QStringLiteral("lblOther"));
        grid->OpenEditor(row, 2, true);
        auto *editor = qobject_cast<QLineEdit *>(w.GridView()->OpenEditor());
        QVERIFY(editor);
        editor->insert(QStringLiteral("Khác"));
        QTest::keyClick(editor, Qt::Key_Return);
        // The new task starts with no modules; committing a translation in frmMainDlg creates only
        // that module.
        QCOMPARE(w.Task().ModuleNames(), QStringList{"frmMainDlg"});
        QCOMPARE(w.Task().ReadStr(QStringLiteral("frmMainDlg"), QStringLiteral("lblOther"), QString()),
                 QStringLiteral("Khác"));

        // The first Save asks for a name.
        prompts.AnswerPath(FDir.filePath(QStringLiteral("new")));
        QVERIFY(w.Commands().actSave->Execute());
        QVERIFY(read(FDir.filePath(QStringLiteral("new.mui"))).contains("<lblOther>Khác</lblOther>"));
        QVERIFY(!prompts.Unexpected());
    }

    // Cancel in the save question keeps the changed task: no new task
    // replaces it.
    void newTaskKeepsChangedTaskOnCancel()
    {
        TPromptsScope prompts;
        int shown = 0;
        // The runner is installed so that a description dialog, if one appeared, would be filled
        // and closed rather than block the test.
        TModalScope modal(driving<TDescriptionFrm>(shown, [](TDescriptionFrm &frm) { fillDescription(frm, "1066"); }));
        TfrmEditor w;
        w.show();
        openReference(w, prompts);
        openTask(w, prompts, QStringLiteral("changed.mui"), kTask);
        const int row = entryRow(w.Grid(), QStringLiteral("frmMain"), QStringLiteral("lblName"));
        // kTask has no lblName, so the editor opens empty and the committed text is exactly
        // "typed".
        w.Grid()->OpenEditor(row, 2, false);
        QTest::keyClicks(qobject_cast<QLineEdit *>(w.GridView()->OpenEditor()), QStringLiteral("typed"));
        QTest::keyClick(w.GridView()->OpenEditor(), Qt::Key_Return);
        QVERIFY(w.Edited());
        // Cancel answers the save question that the edited task raises before a new task is made.
        prompts.AnswerMessage(mrCancel);
        // The command still reports that it ran, although the task, its text and its path stay as
        // they were.
        QVERIFY(w.Commands().actNewTask->Execute());
        QCOMPARE(w.Task().LocaleID(), QStringLiteral("2052"));
        QCOMPARE(w.Task().ReadStr(QStringLiteral("frmMain"), QStringLiteral("lblName"), QString()), QStringLiteral("typed"));
        QCOMPARE(w.GetTaskPath(), FDir.filePath(QStringLiteral("changed.mui")));
        QVERIFY(!prompts.Unexpected());
    }

    // Yes to the fix: the dialog shows the task's description, and OK makes
    // the task valid as it stands, without reading it again.
    void descriptionRepair()
    {
        TPromptsScope prompts;
        int shown = 0;
        QString shownLocaleId, shownTitle;
        // Get reads the fields the dialog was opened with, before fillDescription overwrites them:
        // an empty LocaleID and the title "T" from kNoLocale.
        TModalScope modal(driving<TDescriptionFrm>(shown, [&](TDescriptionFrm &frm) {
            QString description, version;
            frm.Get(shownLocaleId, shownTitle, description, version);
            fillDescription(frm, QStringLiteral("1066"));
        }));
        TfrmEditor w;
        w.show();
        openReference(w, prompts);
        const QString path = write(QStringLiteral("nolocale.mui"), kNoLocale);
        prompts.AnswerPath(path);
        // Yes answers the offer to fix the missing description.
        prompts.AnswerMessage(mrYes);
        QVERIFY(w.Commands().actOpenTask->Execute());
        QCOMPARE(shown, 1);
        QCOMPARE(shownLocaleId, QString());
        QCOMPARE(shownTitle, QStringLiteral("T"));
        QVERIFY(w.Task().Valid());
        QCOMPARE(w.Task().LocaleID(), QStringLiteral("1066"));
        // The repaired task counts as edited and keeps its path, so Save writes it back to the
        // same file.
        QVERIFY(w.Edited());
        QCOMPARE(w.GetTaskPath(), path);
        QCOMPARE(w.Grid()->TextString(entryRow(w.Grid(), QStringLiteral("frmMain"), QStringLiteral("btnOK")), 2),
                 QStringLiteral("确定"));
        QCOMPARE(read(path), QByteArray(kNoLocale));   // nothing written until Save
        QVERIFY(w.Commands().actSave->Execute());
        QVERIFY(read(path).contains("LocaleID=\"1066\""));
        QVERIFY(!prompts.Unexpected());
    }

    // Combine through the dialog and its save question; while the dialog is
    // open, the commands that use it do nothing.
    void combineThroughDialog()
    {
        TPromptsScope prompts;
        int shown = 0;
        TfrmEditor w;
        w.show();
        // The runner captures `w` and `prompts` by reference; `modal` is declared after `w`, so it
        // is destroyed before the window.
        TModalScope modal(driving<TDescriptionFrm>(shown, [&](TDescriptionFrm &frm) {
            QCOMPARE(frm.windowTitle(), QStringLiteral("Language Package Combine"));
            // Combine run again while its dialog is open still returns true but opens nothing,
            // which `shown` staying at 1 shows. Edit Description returns false.
            QVERIFY(w.Commands().actCombine->Execute());
            QVERIFY(!w.Commands().actEdtDescription->Execute());
            // Answers are used in order: the fixture folder for btnPosition, then the output path,
            // then No to the question about opening the result.
            prompts.AnswerPath(QStringLiteral(QUILLON_FIXTURES "/tools/combine"));
            QTest::mouseClick(frm.findChild<QPushButton *>(QStringLiteral("btnPosition")), Qt::LeftButton);
            prompts.AnswerPath(FDir.filePath(QStringLiteral("combined.txt")));
            prompts.AnswerMessage(mrNo);   // the result is not opened as the reference
            fillDescription(frm, QStringLiteral("1066"));
        }));
        QVERIFY(w.Commands().actCombine->Execute());
        QCOMPARE(shown, 1);
        QVERIFY2(w.StatusMessage().startsWith(QStringLiteral("Combined ")), qPrintable(w.StatusMessage()));
        // The answered combined.txt is written as combined.mui. The LocaleID comes from the dialog
        // and the title from the fixture packs.
        const QByteArray combined = read(FDir.filePath(QStringLiteral("combined.mui")));
        QVERIFY(combined.contains("<LocaleResources LocaleID=\"1066\">"));
        QVERIFY(combined.contains("<Title>Bonjour</Title>"));
        QVERIFY(!w.Task().Loaded());   // the open packs take no part
        QVERIFY(!prompts.Unexpected());
    }

    void exportSimplifyAndModuleCheck()
    {
        TPromptsScope prompts;
        int shown = 0;
        QStringList windowMemo;
        TModalScope modal(driving<TChkXmlFrm>(shown, [&](TChkXmlFrm &frm) {
            windowMemo = frm.Memo()->toPlainText().split(u'\n');
        }));
        TfrmEditor w;
        w.show();
        openReference(w, prompts);
        openTask(w, prompts, QStringLiteral("export.mui"), kTask);

        // The answered grid.txt is written as grid.csv, using the CSV filter checked next.
        prompts.AnswerPath(FDir.filePath(QStringLiteral("grid.txt")));
        QVERIFY(w.Commands().actExportToDoubCsv->Execute());
        QCOMPARE(prompts.Asked().last().filter, QStringLiteral("CSV File|*.csv"));
        const QByteArray csv = read(FDir.filePath(QStringLiteral("grid.csv")));
        QVERIFY(csv.startsWith("\xEF\xBB\xBF"));
        // Each row holds the reference's XML line, the task text and an empty last field, ending
        // in CR LF, after a UTF-8 byte order mark.
        QVERIFY(csv.contains("<lblCount>Saved %d files to %s</lblCount>,已将%s保存到%d,\r\n"));

        prompts.AnswerPath(FDir.filePath(QStringLiteral("simple.xml")));
        QVERIFY(w.Commands().actSimplify->Execute());
        // The simplified pack includes frmMainDlg, a module only the reference has, and is written
        // as simple.mui.
        QVERIFY(read(FDir.filePath(QStringLiteral("simple.mui"))).contains("<Module Name=\"frmMainDlg\">"));

        // frmMain lies inside frmMainDlg: one module holds the other's name.
        QVERIFY(w.Commands().actModuleCheck->Execute());
        QCOMPARE(shown, 1);
        // The module check opens the check window once, and its fourth memo line names the pair.
        QVERIFY(windowMemo.size() == 4 && windowMemo.at(3).startsWith(QStringLiteral("存在重复模块：frmMain和frmMainDlg")));
        const QStringList memo = w.Memo()->toPlainText().split(u'\n');
        // The main memo ends with the check's two progress and result lines.
        QCOMPARE(memo.mid(memo.size() - 2), (QStringList{"进行模块查重………………", "存在重复模块！"}));
        QVERIFY(!prompts.Unexpected());
    }
};

// QTEST_MAIN creates the application and runs each private slot in order. The class is declared in
// this file, so its moc output is included at the end.
QTEST_MAIN(tst_MainWindowTools)
#include "tst_MainWindowTools.moc"
