// File > Export for Translation and Import Translations in the main window:
// the export writes what the task holds (an open cell editor included), the
// import lands in the grid, marks the task edited and reports what it skipped.
#include "../support/FixtureDir.h"
#include "GridRows.h"
#include "editor/MainWindow.h"
#include "platform/TreeList.h"
#include "platform/ui/Commands.h"
#include "platform/ui/Prompts.h"

#include <QtTest>

namespace {

QString fixture(const char *name)
{
    return QStringLiteral(QUILLON_FIXTURES "/exchange/") + QLatin1String(name);
}

} // namespace

class tst_MainWindowExchange : public QObject
{
    Q_OBJECT

private:
    TFixtureDir FDir;

    void openPair(TfrmEditor &w, TScriptedPrompts &prompts)
    {
        QFile::copy(fixture("task.mui"), FDir.filePath(QStringLiteral("task.mui")));
        QFile(FDir.filePath(QStringLiteral("task.mui"))).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        prompts.AnswerPath(fixture("reference.mui"));
        QVERIFY(w.Commands().actOpenRefer->Execute());
        prompts.AnswerPath(FDir.filePath(QStringLiteral("task.mui")));
        QVERIFY(w.Commands().actOpenTask->Execute());
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(FDir.isValid()); }

    void exportThenImport()
    {
        TPromptsScope prompts;
        TfrmEditor w;
        w.show();
        QVERIFY(!w.Commands().actExportTranslation->isEnabled()
                || !w.Commands().actExportTranslation->Execute());
        openPair(w, prompts);
        QVERIFY(!w.Edited());

        // The export, to a name without an extension: PO.
        prompts.AnswerPath(FDir.filePath(QStringLiteral("out")));
        QVERIFY(w.Commands().actExportTranslation->Execute());
        QCOMPARE(prompts.Asked().last().filter, QStringLiteral("PO File|*.po|XLIFF File|*.xlf"));
        const QByteArray po = TFixtureDir::read(FDir.filePath(QStringLiteral("out.po")));
        QVERIFY(po.contains("msgctxt \"frmMain|lblUntranslated\"\nmsgid \"Not yet\"\nmsgstr \"\""));

        // A translator's answer comes back: one new translation, one fuzzy.
        const QString in = FDir.write(QStringLiteral("back.po"),
                                      "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                                      "msgctxt \"frmMain|lblUntranslated\"\nmsgid \"Not yet\"\nmsgstr \"还没有\"\n\n"
                                      "#, fuzzy\nmsgctxt \"frmMain|btnOK\"\nmsgid \"OK\"\nmsgstr \"好\"\n");
        TTreeList *grid = w.Grid();
        const int row = entryRow(grid, QStringLiteral("frmMain"), QStringLiteral("lblUntranslated"));
        QCOMPARE(grid->TextString(row, 2), QString());
        prompts.AnswerPath(in);
        prompts.AnswerMessage(mrOk);
        QVERIFY(w.Commands().actImportTranslation->Execute());
        QCOMPARE(grid->TextString(entryRow(grid, QStringLiteral("frmMain"), QStringLiteral("lblUntranslated")), 2),
                 QStringLiteral("还没有"));
        QCOMPARE(grid->TextString(entryRow(grid, QStringLiteral("frmMain"), QStringLiteral("btnOK")), 2),
                 QStringLiteral("确定"));
        QVERIFY(w.Edited());
        const TPromptRecord &report = prompts.Asked().last();
        QCOMPARE(report.kind, QStringLiteral("message"));
        QVERIFY2(report.text.contains(QStringLiteral("written: 1")) && report.text.contains(QStringLiteral("back.po: frmMain|btnOK: fuzzy")),
                 qPrintable(report.text));
        QVERIFY(report.icon == TIcon::Warning);

        // A file that cannot be read is an error box; the task stays as it was.
        prompts.AnswerPath(FDir.write(QStringLiteral("bad.xlf"), "<xliff><file>"));
        QVERIFY(!w.Commands().actImportTranslation->Execute());
        QCOMPARE(prompts.Errors().size(), 1);
        QVERIFY2(prompts.Errors().first().contains(QStringLiteral("bad.xlf:1:")), qPrintable(prompts.Errors().first()));

        // The save keeps what came in.
        QVERIFY(w.Commands().actSave->Execute());
        QVERIFY(TFixtureDir::read(FDir.filePath(QStringLiteral("task.mui"))).contains("<lblUntranslated>还没有</lblUntranslated>"));
        QVERIFY(!prompts.Unexpected());
    }
};

QTEST_MAIN(tst_MainWindowExchange)
#include "tst_MainWindowExchange.moc"
