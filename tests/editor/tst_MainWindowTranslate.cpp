// A machine-translation job started from the main window against a fake
// service on loopback: the progress and completion lines, the task saved, and
// the window refusing to touch the packs while the job runs.
#include "../support/FixtureDir.h"
#include "editor/MainWindow.h"
#include "platform/TreeList.h"
#include "platform/ui/Commands.h"
#include "platform/ui/Prompts.h"
#include "tools/ModalRunner.h"
#include "translate/TranslateOptionsDialog.h"
#include "translate/TranslationJob.h"

#include "../translate/FakeTranslateService.h"

#include <QComboBox>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const char *kReference = R"(<?xml version="1.0" encoding="utf-8"?>
<LocaleResources LocaleID="1033">
  <LocaleDescription><Title>English</Title><Description>E</Description><Version>1.0</Version></LocaleDescription>
  <Module Name="frmMain">
    <btnOK>OK</btnOK>
    <btnOpen>Open</btnOpen>
    <btnSave>Save</btnSave>
  </Module>
</LocaleResources>
)";

const char *kTask = R"(<?xml version="1.0" encoding="utf-8"?>
<LocaleResources LocaleID="1036">
  <LocaleDescription><Title>French</Title><Description>F</Description><Version>1.0</Version></LocaleDescription>
  <Module Name="frmMain">
    <btnOK>D'accord</btnOK>
  </Module>
</LocaleResources>
)";

// Accepts the options dialog with the first language chosen.
int acceptOptions(QDialog &dialog)
{
    auto *options = qobject_cast<TOnlineFrm *>(&dialog);
    if (!options)
        return QDialog::Rejected;
    options->cbbLanguages->setCurrentIndex(0);
    options->btnOK->click();
    return dialog.result();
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
        prompts.AnswerPath(write(QStringLiteral("ref.mui"), kReference));
        QVERIFY(w.Command(QStringLiteral("actOpenRefer"))->Execute());
        prompts.AnswerPath(task);
        QVERIFY(w.Command(QStringLiteral("actOpenTask"))->Execute());
        w.SetJobFactory([](TbxLocaleResource *refer, TbxLocaleResource *task, const QString &path, int option) {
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

    void jobFromTheWindow()
    {
        TFakeService service(TFakeService::GoogleTranslator(QStringLiteral("FR:")));
        qputenv("QUILLON_GOOGLE_URL", service.Url().toString().toUtf8());
        TPromptsScope prompts;
        TModalScope options(acceptOptions);
        TfrmEditor w;
        const QString task = write(QStringLiteral("task.mui"), kTask);
        open(w, prompts, task);

        QVERIFY(w.Command(QStringLiteral("actGoogle"))->Execute());
        QVERIFY(w.Translating());
        QTRY_VERIFY_WITH_TIMEOUT(!w.Translating(), 20000);

        const QStringList lines = w.Memo()->toPlainText().split(u'\n');
        static const QRegularExpression progress(QStringLiteral(R"(^\[\d\d-\d\d \d\d:\d\d:\d\d\]\d+ Lines Translated$)"));
        QVERIFY2(std::any_of(lines.begin(), lines.end(), [](const QString &l) { return progress.match(l).hasMatch(); }),
                 qPrintable(lines.join(u'|')));
        QCOMPARE(lines.last(), QStringLiteral("Translattion Completed!"));
        // The job saved the task file; the hand translation is kept.
        QFile saved(task);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QByteArray bytes = saved.readAll();
        QVERIFY2(bytes.contains("<btnSave>FR:Save</btnSave>"), bytes.constData());
        QVERIFY(bytes.contains("<btnOK>D'accord</btnOK>") || bytes.contains("<btnOK>D&apos;accord</btnOK>"));
        QVERIFY(!prompts.Unexpected());
    }

    // While a job runs the window leaves the packs alone; closing the task
    // stops the job and waits for it, and nothing crashes.
    void closingStopsTheJob()
    {
        TFakeService service([](const TFakeRequest &r) {
            QThread::msleep(300);
            return TFakeService::GoogleAnswer(TFakeService::TranslateLines(r.QueryField("q"), QStringLiteral("FR:")));
        });
        qputenv("QUILLON_GOOGLE_URL", service.Url().toString().toUtf8());
        TPromptsScope prompts;
        TModalScope options(acceptOptions);
        TfrmEditor w;
        open(w, prompts, write(QStringLiteral("slow.mui"), kTask));
        QVERIFY(w.Command(QStringLiteral("actGoogle"))->Execute());
        QVERIFY(w.Translating());
        w.CommandManager()->UpdateAll();
        for (const char *name : {"actSave", "actSaveAs", "actOpenTask", "actOpenRefer", "actEdtDescription", "actCheckStr",
                                 "actGoogle", "actBaidu", "actNewTask"})
            QVERIFY2(!w.Command(QString::fromLatin1(name))->isEnabled(), name);
        const int row = w.Grid()->TopRow(0) + 2;
        QVERIFY(!w.Grid()->CanEdit(row, 2));
        QVERIFY(w.Command(QStringLiteral("actClose"))->Execute());
        QVERIFY(!w.Translating());
        QVERIFY(!w.Task().Loaded());
    }
};

QTEST_MAIN(tst_MainWindowTranslate)
#include "tst_MainWindowTranslate.moc"
