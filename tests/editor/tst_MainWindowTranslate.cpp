// A machine-translation job started from the main window against a fake
// service on loopback: the progress and completion lines, the task saved, and
// the window refusing to touch the packs while the job runs.
#include "../support/FixtureDir.h"
#include "../support/PackText.h"
#include "editor/MainWindow.h"
#include "platform/TreeList.h"
#include "platform/ui/Commands.h"
#include "platform/ui/Prompts.h"
#include "platform/ui/TreeListView.h"
#include "tools/ModalRunner.h"
#include "translate/TranslateOptionsDialog.h"
#include "translate/TranslationJob.h"

#include "../translate/FakeTranslateService.h"

#include <QComboBox>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QLabel>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QByteArray kReference = TPackBuilder("1033")
                                  .description("English", "E", "1.0")
                                  .module("frmMain", {{"btnOK", "OK"}, {"btnOpen", "Open"}, {"btnSave", "Save"}})
                                  .bytes();

const QByteArray kTask = TPackBuilder("1036")
                             .description("French", "F", "1.0")
                             .module("frmMain", {{"btnOK", "D'accord"}})
                             .bytes();

// Accepts the options dialog with the first language chosen.
int acceptOptions(QDialog &dialog)
{
    // A modal dialog that is not a TOnlineFrm fails the cast and is answered with Rejected,
    // untouched.
    auto *options = qobject_cast<TOnlineFrm *>(&dialog);
    if (!options)
        return QDialog::Rejected;
    options->cbbLanguages->setCurrentIndex(0);
    // OK is clicked with the first listed language chosen, and the result is read only afterwards,
    // so the caller gets what the dialog's own OK handling set.
    options->btnOK->click();
    return dialog.result();
}

// A reference of `modules` modules "m00".. of `entries` entries each, every
// text `length` letters long, the first module's first entry with a
// specifier; its task has one hand translation per module.
QByteArray bigPack(int modules, int entries, int length, bool task)
{
    QByteArray xml;
    for (int m = 0; m < modules; ++m) {
        // Module names get two zero-padded digits: m = 3 gives m03 and m = 17 gives m17, the names
        // the window tests compare against.
        xml += QStringLiteral("<Module Name=\"m%1\">\n").arg(m, 2, 10, QLatin1Char('0')).toUtf8();
        if (task) {
            // A task module holds only e0, translated as "hand", so every other reference entry is
            // left for the job.
            xml += "<e0>hand</e0>\n";
        } else {
            for (int k = 0; k < entries; ++k) {
                // Entry k is the letter 'a' + k % 26 repeated `length` times, so k = 2 with length
                // 1000 gives 1000 'c's, what escStopsAfterRequest reads back for e2; only e1 of
                // m00 is replaced by "Copy %d files", a text with a format specifier.
                const QByteArray text = m == 0 && k == 1 ? QByteArray("Copy %d files") : QByteArray(length, char('a' + k % 26));
                xml += "<e" + QByteArray::number(k) + ">" + text + "</e" + QByteArray::number(k) + ">\n";
            }
        }
        xml += "</Module>\n";
    }
    const QByteArray name = task ? "F" : "E";
    // Reference and task differ in locale, 1033 or 1036, and in the one letter used as both title
    // and description.
    return TPackBuilder(task ? "1036" : "1033").description(name, name, "1.0").modulesText(xml).bytes();
}

} // namespace

class tst_MainWindowTranslate : public QObject
{
    Q_OBJECT

private:
    TFixtureDir FDir;
    QString write(const QString &name, const char *text) { return FDir.write(name, text); }

    void open(TfrmEditor &w, TScriptedPrompts &prompts, const QString &task)
    {
        // Each AnswerPath is queued just before the command whose file prompt it answers, so the
        // reference and then the task open without a real dialog.
        prompts.AnswerPath(write(QStringLiteral("ref.mui"), kReference));
        QVERIFY(w.Commands().actOpenRefer->Execute());
        prompts.AnswerPath(task);
        QVERIFY(w.Commands().actOpenTask->Execute());
        // Every job the window starts comes from this factory: the real TTranslateMethod with its
        // interval time set to 0.
        w.SetJobFactory([](TbxLocaleResource *refer, TbxLocaleResource *task, const QString &path, TTranslateService option) {
            auto job = std::make_unique<TTranslateMethod>(refer, task, path, option);
            job->SetIntervalTime(0);
            return job;
        });
    }

    void openBig(TfrmEditor &w, TScriptedPrompts &prompts, int modules, int entries, int length)
    {
        // As in open, but both packs are built by bigPack from the sizes given.
        prompts.AnswerPath(FDir.write(QStringLiteral("bigref.mui"), bigPack(modules, entries, length, false).constData()));
        QVERIFY(w.Commands().actOpenRefer->Execute());
        prompts.AnswerPath(FDir.write(QStringLiteral("bigtask.mui"), bigPack(modules, entries, length, true).constData()));
        QVERIFY(w.Commands().actOpenTask->Execute());
        w.SetJobFactory([](TbxLocaleResource *refer, TbxLocaleResource *task, const QString &path, TTranslateService option) {
            auto job = std::make_unique<TTranslateMethod>(refer, task, path, option);
            job->SetIntervalTime(0);
            return job;
        });
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(FDir.isValid());
    }

    // Esc stops the job after the request under way: what it wrote is saved,
    // the memo keeps its lines and says so, the window is usable again.
    void escStopsAfterRequest()
    {
        // Each request takes 400 ms and is answered with every line prefixed "FR:", which leaves
        // time to press Esc while the first request is under way.
        TFakeService service([](const TFakeRequest &r) {
            QThread::msleep(400);
            return TFakeService::GoogleAnswer(TFakeService::TranslateLines(r.QueryField("q"), QStringLiteral("FR:")));
        });
        // The fake service's loopback URL is handed over through QUILLON_GOOGLE_URL before the
        // window and its job exist.
        qputenv("QUILLON_GOOGLE_URL", service.Url().toString().toUtf8());
        TPromptsScope prompts;
        TModalScope options(acceptOptions);
        TfrmEditor w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Esc is sent to the grid view, so the window is shown, exposed and activated first.
        w.activateWindow();
        // Entries of 1000 letters: four to a request.
        openBig(w, prompts, 1, 12, 1000);
        QVERIFY(w.Commands().actGoogle->Execute());
        // Esc is pressed only once the service has counted the first request, so exactly one
        // request is under way at the stop.
        QTRY_COMPARE(service.RequestCount(), 1);
        // Command enabled states are read only after UpdateAll, which is called before each
        // isEnabled check.
        w.CommandManager()->UpdateAll();
        QVERIFY(w.Commands().actStopTranslate->isEnabled());
        // The later memo text must start with this one, so no earlier line is lost.
        const QString before = w.Memo()->toPlainText();
        QTest::keyClick(w.GridView(), Qt::Key_Escape);
        // Up to 10 s, well above the 400 ms the request under way still needs before the job ends.
        QTRY_VERIFY_WITH_TIMEOUT(!w.Translating(), 10000);

        // Still one: no request is sent after Esc.
        QCOMPARE(service.RequestCount(), 1);
        const QString memo = w.Memo()->toPlainText();
        QVERIFY2(memo.startsWith(before), qPrintable(memo));
        // Only the first request was answered before the stop, so the closing message counts its
        // four lines.
        QVERIFY2(memo.endsWith(QLatin1String("Translation stopped; 4 lines translated are saved.")), qPrintable(memo));
        TbxLocaleResource saved;
        // Read from the file on disk, so the translated lines must have been written, not only
        // held by the window.
        QVERIFY(saved.LoadResource(w.GetTaskPath()));
        // e2's 1000 'c's were in the first request and come back prefixed; e9 was never sent, so
        // reading it gives the default "-".
        QCOMPARE(saved.ReadStr(QStringLiteral("m00"), QStringLiteral("e2"), QStringLiteral("-")),
                 QStringLiteral("FR:") + QString(1000, u'c'));
        QCOMPARE(saved.ReadStr(QStringLiteral("m00"), QStringLiteral("e9"), QStringLiteral("-")), QStringLiteral("-"));
        w.CommandManager()->UpdateAll();
        QVERIFY(!w.Commands().actStopTranslate->isEnabled());
        QVERIFY(w.Commands().actOpenTask->isEnabled());
        // The scripted prompts saw no question they were not set up to answer.
        QVERIFY(!prompts.Unexpected());
    }

    // While the job refreshes the grid, the modules the user opened stay
    // open and the focused cell and the scroll position stay where they
    // were; the status bar shows the pass and its entries, the piece-by-piece
    // pass included; the counts are refreshed at the end.
    void progressAndGridKeptDuringJob()
    {
        TFakeService service([](const TFakeRequest &r) {
            // Requests whose q field starts with "66-" are answered at once; any other waits 500
            // ms, which keeps the job running while the progress label is checked.
            QThread::msleep(r.QueryField("q").startsWith(QLatin1String("66-")) ? 0 : 500);
            return TFakeService::GoogleAnswer(TFakeService::TranslateLines(r.QueryField("q"), QStringLiteral("FR:")));
        });
        qputenv("QUILLON_GOOGLE_URL", service.Url().toString().toUtf8());
        TPromptsScope prompts;
        TModalScope options(acceptOptions);
        TfrmEditor w;
        // A 900 x 600 window, smaller than the expanded grid, so scrolling to the focused row
        // moves the scroll bar, checked as scroll > 0.
        w.resize(900, 600);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // 30 modules of 6 entries of 8 letters: the task ends with 30 x 6 = 180 entries, the count
        // checked at the end.
        openBig(w, prompts, 30, 6, 8);
        TTreeList *grid = w.Grid();
        TTreeListView *view = w.GridView();
        // Three modules are expanded; afterwards exactly these three must still be expanded.
        for (int m : {3, 17, 25})
            view->expand(grid->IndexOf(grid->TopRow(m)));
        // Child 4 of m17 is entry e4; it gets the focus in column 1 and is scrolled to the top.
        const int focus = grid->Child(grid->TopRow(17), 4);
        grid->SetFocused(focus, 1);
        view->scrollTo(grid->IndexOf(focus), QAbstractItemView::PositionAtTop);
        // Lets the view apply the scroll before its position is read.
        QCoreApplication::processEvents();
        const int scroll = view->verticalScrollBar()->value();
        QVERIFY(scroll > 0);

        QVERIFY(w.Commands().actGoogle->Execute());
        QLabel *progress = w.StatusLabel(QStringLiteral("lblTranslateProgress"));
        QVERIFY(progress);
        // The label shows pass 3 with its one entry not yet done.
        QTRY_VERIFY_WITH_TIMEOUT(progress->text().startsWith(QLatin1String("Pass 3 of 3: 0 of 1 entries")), 10000);
        QVERIFY(w.Translating());   // the piece-by-piece request is still under way
        QTRY_VERIFY_WITH_TIMEOUT(!w.Translating(), 20000);

        for (int m = 0; m < grid->TopCount(); ++m)
            QCOMPARE(view->isExpanded(grid->IndexOf(grid->TopRow(m))), m == 3 || m == 17 || m == 25);
        const int row = grid->FocusedRow();
        QVERIFY(row >= 0);
        QCOMPARE(grid->TextString(grid->Parent(row), 0), QStringLiteral("m17"));
        QCOMPARE(grid->TextString(row, 0), QStringLiteral("e4"));
        // e4 is 'a' + 4 = 'e' eight times, returned with the "FR:" prefix, so the focused row
        // shows the job's result.
        QCOMPARE(grid->TextString(row, 2), QStringLiteral("FR:eeeeeeee"));
        QCOMPARE(view->verticalScrollBar()->value(), scroll);
        // The label keeps the final pass's counts after the job ends.
        QCOMPARE(progress->text(), QStringLiteral("Pass 3 of 3: 1 of 1 entries"));
        // section(':', -1) keeps the text after the last colon, the number alone.
        QCOMPARE(w.StatusLabel(QStringLiteral("lblTaskDictCnt"))->text().section(u':', -1), QStringLiteral("180"));
    }

    void jobFromTheWindow()
    {
        // A service that answers each request at once, prefixing every line with "FR:".
        TFakeService service(TFakeService::GoogleTranslator(QStringLiteral("FR:")));
        qputenv("QUILLON_GOOGLE_URL", service.Url().toString().toUtf8());
        TPromptsScope prompts;
        TModalScope options(acceptOptions);
        TfrmEditor w;
        const QString task = write(QStringLiteral("task.mui"), kTask);
        open(w, prompts, task);

        QVERIFY(w.Commands().actGoogle->Execute());
        // Execute returns while the job still runs; Translating reports it until it ends.
        QVERIFY(w.Translating());
        QTRY_VERIFY_WITH_TIMEOUT(!w.Translating(), 20000);

        const QStringList lines = w.Memo()->toPlainText().split(u'\n');
        // A progress line is a bracketed stamp of two-digit fields, a count and "Lines
        // Translated"; at least one must appear.
        static const QRegularExpression progress(QStringLiteral(R"(^\[\d\d-\d\d \d\d:\d\d:\d\d\]\d+ Lines Translated$)"));
        QVERIFY2(std::any_of(lines.begin(), lines.end(), [](const QString &l) { return progress.match(l).hasMatch(); }),
                 qPrintable(lines.join(u'|')));
        // The completion message must be the memo's last line, matched exactly.
        QCOMPARE(lines.last(), QStringLiteral("Translattion Completed!"));
        // The job saved the task file; the hand translation is kept.
        QFile saved(task);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QByteArray bytes = saved.readAll();
        QVERIFY2(bytes.contains("<btnSave>FR:Save</btnSave>"), bytes.constData());
        // The task's apostrophe may be written plainly or as &apos;, so both forms pass.
        QVERIFY(bytes.contains("<btnOK>D'accord</btnOK>") || bytes.contains("<btnOK>D&apos;accord</btnOK>"));
        QVERIFY(!prompts.Unexpected());
    }

    // While a job runs the window leaves the packs alone; closing the task
    // stops the job and waits for it, and nothing crashes.
    void closingStopsTheJob()
    {
        // 300 ms per request keeps the job running while the disabled commands are checked.
        TFakeService service([](const TFakeRequest &r) {
            QThread::msleep(300);
            return TFakeService::GoogleAnswer(TFakeService::TranslateLines(r.QueryField("q"), QStringLiteral("FR:")));
        });
        qputenv("QUILLON_GOOGLE_URL", service.Url().toString().toUtf8());
        TPromptsScope prompts;
        TModalScope options(acceptOptions);
        TfrmEditor w;
        open(w, prompts, write(QStringLiteral("slow.mui"), kTask));
        QVERIFY(w.Commands().actGoogle->Execute());
        QVERIFY(w.Translating());
        w.CommandManager()->UpdateAll();
        const TEditorCommands &c = w.Commands();
        // Every command that reads or writes a pack, or starts another job, must be disabled; a
        // failure names the command by its objectName.
        for (TCommand *command : {c.actSave, c.actSaveAs, c.actOpenTask, c.actOpenRefer, c.actEdtDescription, c.actCheckStr,
                                  c.actGoogle, c.actBaidu, c.actNewTask})
            QVERIFY2(!command->isEnabled(), qPrintable(command->objectName()));
        // TopRow(0) + 2 is the second entry under the first module; its translation cell cannot be
        // edited during the job.
        const int row = w.Grid()->TopRow(0) + 2;
        QVERIFY(!w.Grid()->CanEdit(row, 2));
        QVERIFY(w.Commands().actClose->Execute());
        // Checked right after Execute with no wait: closing returns only once the job has stopped.
        QVERIFY(!w.Translating());
        // The task is no longer loaded either.
        QVERIFY(!w.Task().Loaded());
    }
};

QTEST_MAIN(tst_MainWindowTranslate)
#include "tst_MainWindowTranslate.moc"
