// The code processing window offscreen: folder choice through scripted
// prompts, unit nodes filled on expansion, names typed into the grid written
// through, generate, and the outside programs through a recording launcher.

#include "platform/TreeList.h"
#include "platform/ui/Prompts.h"
#include "platform/ui/TreeListView.h"
#include "sourcescan/CodeProcessingWindow.h"

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

namespace {

// Creates the missing parent folders first, since opening a QFile never creates them; without
// this, the write into the nested a/uLoaded.pas would fail. A failed open is recorded by QVERIFY2
// with the path and returns from this helper only, so the calling test goes on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write(bytes);
}

// Gives an empty array for a file that cannot be opened, so a missing mirror makes the contains()
// checks fail instead of stopping the test.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Finds only the programs it was given and records what it was asked to start.
struct TRecordingLauncher
{
    // Program names that Find resolves; any other name gets an empty path, which the window treats
    // as a missing program.
    QStringList available;
    // Each entry is what Start was given, in call order, so a test can compare the whole history
    // at once.
    QList<QStringList> started;   // program followed by its arguments

    // The lambdas capture this, so the recorder must outlive the form that holds the launcher;
    // each test declares it before the form, so the form is destroyed first.
    TProgramLauncher launcher()
    {
        TProgramLauncher l;
        l.Find = [this](const QString &program) {
            // The /opt/bin/ path need not exist, because Start never runs anything; the tests
            // expect exactly this prefix in the recorded calls.
            return available.contains(program) ? QStringLiteral("/opt/bin/") + program : QString();
        };
        l.Start = [this](const QString &program, const QStringList &arguments) {
            started.append(QStringList{program} + arguments);
            // Always reports a successful start without starting a process.
            return true;
        };
        return l;
    }
};

const QByteArray kMain = "unit uMain;\n"                                   // 1
                         "interface\n"                                     // 2
                         "implementation\n"                                // 3
                         "var\n"                                           // 4
                         "  Dummy: Integer;\n"                             // 5
                         "procedure Show;\n"                               // 6
                         "begin\n"                                         // 7
                         "  Msg('甲', '乙');\n"                            // 8
                         "end;\n"                                          // 9
                         "end.\n";                                         // 10

// Only a declaration that is looked up already: Judge 0, no node.
const QByteArray kLoaded = "  sA: string = '甲';\n"
                           "  Locale.ReadStr(ModuleName, 'sA', sA);\n";

} // namespace

// Each slot gets a new scratch folder with the same three units from init, and loses it in
// cleanup, so no test sees another's table or mirror.
class tst_CodeProcessingWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before every test function; cleanup runs after each one.
    void init();
    void cleanup();
    void chooseExpandNameGenerate();
    void cancelledFolderChangesNothing();
    void folderWithoutWorkLeavesTreeEmpty();
    void generateBeforeFolderDoesNothing();
    void doubleClickOpensEditorAtLine();
    void missingProgramsShowInStatus();
    void editorChoice_data();
    void editorChoice();
    void resizeSharesWidth();
    void executeGuardsSecondWindow();

private:
    // Chooses FDir.path()/pas in `form`; the table goes into the scratch folder.
    void chooseFolder(TfrmPas &form, TPromptsScope &prompts);

    // A pointer, so cleanup can delete the folder and init can make a new one for the next test.
    std::unique_ptr<QTemporaryDir> FDir;
    // Kept with native separators, because form.Path() and the tree's unit rows are compared
    // against it verbatim.
    QString FPas;
};

void tst_CodeProcessingWindow::init()
{
    // The offscreen platform's own notice about size hints is no fault.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("^(?!This plugin does not support propagateSizeHints)")));
    // Warnings other than that one notice make the test fail, so any new runtime warning from the
    // window shows up here.
    FDir = std::make_unique<QTemporaryDir>();
    FPas = QDir::toNativeSeparators(FDir->filePath(QStringLiteral("pas")));
    writeFile(FPas + QStringLiteral("/uMain.pas"), kMain);
    // A unit in a subfolder, so the scan has to descend; it holds only an already loaded
    // declaration and gives no tree node.
    writeFile(FPas + QStringLiteral("/a/uLoaded.pas"), kLoaded);
    writeFile(FPas + QStringLiteral("/B.pas"), "s := '丙';\n");
    // Cleared so that the editor chosen on a double click follows the built-in order rather than
    // the environment; editorChoice sets both itself.
    qunsetenv("VISUAL");
    qunsetenv("EDITOR");
}

void tst_CodeProcessingWindow::cleanup()
{
    // Removes the scratch folder together with the table and any _new mirror written by generate.
    FDir.reset();
}

void tst_CodeProcessingWindow::chooseFolder(TfrmPas &form, TPromptsScope &prompts)
{
    // Set before the click, so the table is written into the scratch folder rather than beside the
    // window's default location.
    form.Finder().SetTablePath(FDir->filePath(QStringLiteral("table.xlsx")));
    // Queues the answer for the folder prompt that the click below raises.
    prompts.AnswerPath(FPas);
    form.OpenBaseButton()->click();
    QVERIFY(!prompts.Unexpected());
    QVERIFY2(prompts.Errors().isEmpty(), qPrintable(prompts.Errors().join(u'\n')));
}

void tst_CodeProcessingWindow::chooseExpandNameGenerate()
{
    TPromptsScope prompts;
    TRecordingLauncher programs;
    // Only meld resolves, so generate must pick it as the compare program.
    programs.available = {QStringLiteral("meld")};
    TfrmPas form;
    form.SetLauncher(programs.launcher());
    form.show();
    chooseFolder(form, prompts);
    QCOMPARE(form.Path(), FPas);
    QVERIFY(form.StatusText().contains(FDir->filePath(QStringLiteral("table.xlsx"))));

    // Unit nodes in path order, case ignored; uLoaded has nothing to show.
    TTreeList *list = form.List();
    // B.pas and uMain.pas; B sorts first because case is ignored.
    QCOMPARE(list->TopCount(), 2);
    const int main = list->TopRow(1);
    QCOMPARE(list->TextString(list->TopRow(0), 0), FPas + QStringLiteral("/B.pas"));
    QCOMPARE(list->TextString(main, 0), FPas + QStringLiteral("/uMain.pas"));
    QCOMPARE(list->ChildCount(main), 1);
    // A single placeholder child marks the unit as expandable; its real rows are made on the first
    // expansion.
    QCOMPARE(list->TextString(main + 1, 0), QStringLiteral("..."));

    form.View()->expand(list->IndexOf(main));
    // Expansion replaced the placeholder with one row per literal, two here.
    QCOMPARE(list->ChildCount(main), 2);
    const int first = main + 1;
    const int second = main + 2;
    QCOMPARE(list->TextString(first, 0), QStringLiteral("第8行: " "  Msg('甲', '乙');"));
    QCOMPARE(list->TextString(second, 0), list->TextString(first, 0));
    // Column 1 holds the literal itself, which is what tells the two rows apart.
    QCOMPARE(list->TextString(second, 1), QStringLiteral("乙"));
    QVERIFY(form.View()->isExpanded(list->IndexOf(main)));

    // Collapsing and expanding again shows the same rows.
    form.View()->collapse(list->IndexOf(main));
    form.View()->expand(list->IndexOf(main));
    // Still two after a second expansion, so rows are not appended again.
    QCOMPARE(list->ChildCount(main), 2);

    // Only module and name of a literal row can be edited.
    QVERIFY(!(list->flags(list->IndexOf(second, TfrmPas::colText)) & Qt::ItemIsEditable));
    QVERIFY(!(list->flags(list->IndexOf(main, TfrmPas::colVarName)) & Qt::ItemIsEditable));
    QVERIFY(list->flags(list->IndexOf(second, TfrmPas::colModule)) & Qt::ItemIsEditable);

    // Every keystroke reaches the record, before the editor is committed.
    const int record = list->TextString(second, TfrmPas::colIndex).toInt();
    list->OpenEditor(second, TfrmPas::colVarName, true);
    auto *editor = qobject_cast<QLineEdit *>(form.View()->OpenEditor());
    QVERIFY(editor);
    // The name is traced keystroke by keystroke: "sB", then Backspace gives "s", then insert gives
    // "sSecond", each checked before any commit.
    QTest::keyClicks(editor, QStringLiteral("sB"));
    QCOMPARE(form.Finder().GetVarName(record), QStringLiteral("sB"));
    QTest::keyClick(editor, Qt::Key_Backspace);
    QCOMPARE(form.Finder().GetVarName(record), QStringLiteral("s"));
    editor->insert(QStringLiteral("Second"));
    QCOMPARE(form.Finder().GetVarName(record), QStringLiteral("sSecond"));
    form.View()->CommitEditor();

    // Drops what the folder choice recorded, so the checks below count only what generate asks.
    prompts.Clear();
    form.OpenTranslateButton()->click();
    QVERIFY2(prompts.Errors().isEmpty(), qPrintable(prompts.Errors().join(u'\n')));
    // uMain gets its new loader in front of its final "end.": nothing to tell.
    QCOMPARE(prompts.Asked().size(), 0);
    QVERIFY(!prompts.Unexpected());
    // Generate writes changed units into a sibling folder named after the chosen one plus "_new".
    const QByteArray mirror = readAll(FPas + QStringLiteral("_new/uMain.pas"));
    QVERIFY2(mirror.contains("  Msg('甲', sSecond);\n"), mirror.constData());
    QVERIFY(mirror.contains("  sSecond: string = '乙';\n"));
    QVERIFY(mirror.contains("procedure LoadLocaleResource;\nbegin\n  Locale.ReadStr(ModuleName, 'sSecond', sSecond);\n"
                            "end;\n\nend.\n"));
    // B.pas, whose literal was given no name, is not written to the mirror.
    QVERIFY(!QFileInfo::exists(FPas + QStringLiteral("_new/B.pas")));
    // The compare program is called once, with the original folder and the mirror in that order.
    QCOMPARE(programs.started,
             (QList<QStringList>{{QStringLiteral("/opt/bin/meld"), FPas, FPas + QStringLiteral("_new")}}));
}

void tst_CodeProcessingWindow::cancelledFolderChangesNothing()
{
    TPromptsScope prompts;
    TfrmPas form;
    chooseFolder(form, prompts);
    // An empty answer stands for a cancelled folder prompt; the slot is then called directly.
    prompts.AnswerPath(QString());
    form.BtnOpenBaseClick();
    QCOMPARE(form.Path(), FPas);
    QCOMPARE(form.List()->TopCount(), 2);
}

void tst_CodeProcessingWindow::folderWithoutWorkLeavesTreeEmpty()
{
    TPromptsScope prompts;
    TfrmPas form;
    // Only a/uLoaded.pas is left, with a record but nothing to show.
    QFile::remove(FPas + QStringLiteral("/uMain.pas"));
    QFile::remove(FPas + QStringLiteral("/B.pas"));
    chooseFolder(form, prompts);
    QCOMPARE(form.Finder().Count(), 1);   // the Judge 0 record is in the table
    QCOMPARE(form.List()->Count(), 0);
    // The table is still written even though the tree stays empty.
    QVERIFY(QFileInfo::exists(FDir->filePath(QStringLiteral("table.xlsx"))));
}

void tst_CodeProcessingWindow::generateBeforeFolderDoesNothing()
{
    TPromptsScope prompts;
    TRecordingLauncher programs;
    programs.available = {QStringLiteral("meld")};
    TfrmPas form;
    form.SetLauncher(programs.launcher());
    // No folder has been chosen, so generate must neither prompt nor start the compare program.
    form.OpenTranslateButton()->click();
    QVERIFY(programs.started.isEmpty());
    QVERIFY(prompts.Asked().isEmpty());
}

void tst_CodeProcessingWindow::doubleClickOpensEditorAtLine()
{
    TPromptsScope prompts;
    TRecordingLauncher programs;
    // Without VISUAL or EDITOR, kate is picked ahead of gedit, and code is not available.
    programs.available = {QStringLiteral("kate"), QStringLiteral("gedit")};
    TfrmPas form;
    form.SetLauncher(programs.launcher());
    form.show();
    // The visual rectangles and mouse events below need a shown and laid out view.
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    chooseFolder(form, prompts);
    TTreeList *list = form.List();
    const int main = list->TopRow(1);
    form.View()->expand(list->IndexOf(main));

    // On a unit node nothing happens.
    form.cxTreeList1DblClick(main);
    // A double click on a unit row starts nothing.
    QVERIFY(programs.started.isEmpty());

    const QModelIndex cell = list->IndexOf(main + 1, TfrmPas::colText);
    form.View()->scrollTo(cell);
    // Waits until layout gives the literal cell a real rectangle to click.
    QTRY_VERIFY(form.View()->visualRect(cell).isValid());
    // The view takes a double click only on the index the press went to.
    const QPoint at = form.View()->visualRect(cell).center();
    QTest::mousePress(form.View()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(form.View()->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(programs.started, (QList<QStringList>{{QStringLiteral("/opt/bin/kate"), QStringLiteral("-l"),
                                                    QStringLiteral("8"), FPas + QStringLiteral("/uMain.pas")}}));
}

void tst_CodeProcessingWindow::missingProgramsShowInStatus()
{
    TPromptsScope prompts;
    // Nothing resolves, so every program lookup fails.
    TRecordingLauncher programs;
    TfrmPas form;
    form.SetLauncher(programs.launcher());
    chooseFolder(form, prompts);
    const int main = form.List()->TopRow(1);
    form.View()->expand(form.List()->IndexOf(main));
    form.cxTreeList1DblClick(main + 1);
    // The status names every editor that was looked for, in the order tried.
    QVERIFY2(form.StatusText().contains(QStringLiteral("code, kate, gedit")), qPrintable(form.StatusText()));
    form.BtnOpenTranslateClick();
    QVERIFY2(form.StatusText().contains(QStringLiteral("meld, kdiff3, bcompare")), qPrintable(form.StatusText()));
    // No program was started for either action.
    QVERIFY(programs.started.isEmpty());
}

void tst_CodeProcessingWindow::editorChoice_data()
{
    QTest::addColumn<QString>("visual");
    QTest::addColumn<QString>("editor");
    QTest::addColumn<QStringList>("available");
    QTest::addColumn<QStringList>("call");
    const QStringList all{"gvim", "code", "kate", "gedit", "subl", "vim"};
    // Only the first word of VISUAL is used; gvim gets the line as "+7" before the file.
    QTest::newRow("VISUAL known") << "gvim -f" << "kate" << all << QStringList{"/opt/bin/gvim", "+7", "F"};
    QTest::newRow("EDITOR known") << "" << "subl" << all << QStringList{"/opt/bin/subl", "F:7"};
    // vim runs in a terminal, so it is skipped and the first available known editor, code, gets
    // "-g F:7".
    QTest::newRow("terminal editor is passed over") << "vim" << "" << all << QStringList{"/opt/bin/code", "-g", "F:7"};
    // gvim is known but not available, so the search falls through to gedit.
    QTest::newRow("known but missing") << "gvim" << "" << QStringList{"gedit"}
                                       << QStringList{"/opt/bin/gedit", "+7", "F"};
    // With nothing available the call has an empty program.
    QTest::newRow("none") << "" << "" << QStringList{} << QStringList{};
}

void tst_CodeProcessingWindow::editorChoice()
{
    QFETCH(QString, visual);
    QFETCH(QString, editor);
    QFETCH(QStringList, available);
    QFETCH(QStringList, call);
    qputenv("VISUAL", visual.toUtf8());
    qputenv("EDITOR", editor.toUtf8());
    TRecordingLauncher programs;
    programs.available = available;
    const TProgramCall found = EditorCall(programs.launcher(), QStringLiteral("F"), 7);
    // An empty program is mapped to an empty list so that it compares with the "none" row.
    QCOMPARE(found.Program.isEmpty() ? QStringList{} : QStringList{found.Program} + found.Arguments, call);
}

void tst_CodeProcessingWindow::resizeSharesWidth()
{
    TfrmPas form;
    form.resize(824, 500);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Waited for because widths are set when the resize is handled; the four visible columns share
    // 800 pixels as 400, 200, 100 and 100, a ratio of 4:2:1:1.
    QTRY_COMPARE(form.View()->columnWidth(TfrmPas::colPlace), 400);
    QCOMPARE(form.View()->columnWidth(TfrmPas::colText), 200);
    QCOMPARE(form.View()->columnWidth(TfrmPas::colModule), 100);
    QCOMPARE(form.View()->columnWidth(TfrmPas::colVarName), 100);
    QVERIFY(form.View()->isColumnHidden(TfrmPas::colIndex));
}

void tst_CodeProcessingWindow::executeGuardsSecondWindow()
{
    // Runs inside the modal loop of the Execute call below, while frmPas points at the open
    // window.
    QTimer::singleShot(0, this, [] {
        QVERIFY(frmPas);
        TfrmPas::Execute(nullptr);   // a second request while one is open: nothing
        // Closing the window lets the outer Execute return.
        frmPas->reject();
    });
    TfrmPas::Execute(nullptr);
    // After return the global is cleared, so a later Execute can open a new window.
    QVERIFY(!frmPas);
}

// A full application object is needed here because the tests create and show widgets.
QTEST_MAIN(tst_CodeProcessingWindow)
#include "tst_CodeProcessingWindow.moc"
