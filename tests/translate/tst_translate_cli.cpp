// quillon-pack translate against a fake service on loopback.

#include "FakeTranslateService.h"
#include "JobPacks.h"

#include "translate/OnlineServices.h"
#include "translate/StoredCredentials.h"

#include <QProcess>
#include <QtTest>

namespace {

// Holds the outcome of one run of the command; code stays -1 when the process has not finished
// within the 30-second wait, so a hang fails the exit-code checks.
struct TRun
{
    int code = -1;
    // Standard output split into lines with empty lines dropped, so the trailing newline adds no
    // element.
    QStringList out;
    QString err;
};

// Two modules: a1 and b1 are plain entries for the batched pass, while a2 holds a specifier and is
// sent piece by piece ("Copy", "files") in the last pass.
const QList<TModule> kRefer = {{QStringLiteral("frmMain"), {{"a1", "Open"}, {"a2", "Copy %d files"}}},
                               {QStringLiteral("frmMore"), {{"b1", "Save"}}}};
// a9 exists only in the task, not in the reference; every run checks that it survives the save
// unchanged.
const QList<TModule> kTask = {{QStringLiteral("frmMain"), {{"a9", "kept"}}}};

} // namespace

class tst_translate_cli : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void translatesAndSaves_data();
    void translatesAndSaves();
    void storedCredentials();
    void errors_data();
    void errors();

private:
    TRun run(const QStringList &args, const QStringList &environment = {});

    // A new directory for each test function, given to the child process as XDG_CONFIG_HOME so
    // credentials stored by one test are not seen by another.
    std::unique_ptr<QTemporaryDir> FConfig;
    QUrl FGoogle;
    QUrl FBaidu;
};

// Runs before every test function; both service URLs start at a closed port, so any service a test
// does not point at the fake fails to connect, which the "baidu unreachable" row relies on.
void tst_translate_cli::init()
{
    FConfig = std::make_unique<QTemporaryDir>();
    QVERIFY(FConfig->isValid());
    FGoogle = FBaidu = closedPort();
}

// The Baidu credential variables are removed from the inherited environment, so only pairs passed
// in environment can supply them; each pair is split at its first '=', and the value keeps any
// later '=' characters.
TRun tst_translate_cli::run(const QStringList &args, const QStringList &environment)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QUILLON_BAIDU_APPID"));
    env.remove(QStringLiteral("QUILLON_BAIDU_KEY"));
    for (const QString &pair : environment)
        env.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), FConfig->path());   // the stored credentials of this test
    env.insert(QStringLiteral("QUILLON_GOOGLE_URL"), FGoogle.toString());
    env.insert(QStringLiteral("QUILLON_BAIDU_URL"), FBaidu.toString());
    QProcess process;
    process.setProcessEnvironment(env);
    // "translate" is always the first argument, ahead of the test's own arguments.
    process.start(QStringLiteral(QUILLON_PACK_EXE), QStringList{QStringLiteral("translate")} + args);
    TRun result;
    // The fake service answers on its own thread, so blocking here is fine.
    if (!process.waitForFinished(30000))
        return result;
    result.code = process.exitCode();
    result.out = QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

void tst_translate_cli::translatesAndSaves_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");   // on stderr
    QTest::newRow("all answered") << int(TFault::None) << 0 << "";
    // The batch's second marker is lost every time: two entries stay untranslated.
    QTest::newRow("entries failed") << int(TFault::LoseMarker) << 1 << "task.mui: 2 entries could not be translated";
    QTest::newRow("service down") << int(TFault::HttpError) << 2
                                  << "translation stopped: 3 requests in a row failed; the last failure: HTTP status 503";
}

void tst_translate_cli::translatesAndSaves()
{
    QFETCH(int, fault);
    QFETCH(int, code);
    QFETCH(QString, message);
    TJobPacks packs(kRefer, kTask);
    TFakeService fake(TFakeService::Faulty(true, TFault(fault), QStringLiteral("de:")));
    FGoogle = fake.Url();
    const TRun r = run({QStringLiteral("--service"), QStringLiteral("google"), QStringLiteral("--to"), QStringLiteral("de"),
                        QStringLiteral("--interval-ms"), QStringLiteral("0"), packs.ReferPath(), packs.TaskPath()});
    QVERIFY2(r.code == code, qPrintable(r.err));
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    // The first request carries the target language in tl even in the faulty rows, because it is
    // always sent before any fault can end the job.
    QCOMPARE(fake.Requests().first().QueryField("tl"), QStringLiteral("de"));
    QCOMPARE(packs.Saved(QStringLiteral("frmMain"), QStringLiteral("a9")), QStringLiteral("kept"));
    // Faulty rows end here; the output lines and translations below are checked only for a
    // well-behaved service.
    if (fault != int(TFault::None))
        return;
    // Two modules, three passes: six progress lines, then the completion line.
    QCOMPARE(r.out.size(), 7);
    // Index 5 is the last progress line; the text after ']' drops the timestamp, leaving the total
    // of a1, b1 and a2, which is 3.
    QCOMPARE(r.out.at(5).section(u']', 1), QStringLiteral("3 Lines Translated"));
    QCOMPARE(r.out.at(6), QStringLiteral("Translattion Completed!"));
    QCOMPARE(packs.Saved(QStringLiteral("frmMain"), QStringLiteral("a1")), QStringLiteral("de:Open"));
    QCOMPARE(packs.Saved(QStringLiteral("frmMain"), QStringLiteral("a2")), QStringLiteral("de:Copy %d de:files"));
    QCOMPARE(packs.Saved(QStringLiteral("frmMore"), QStringLiteral("b1")), QStringLiteral("de:Save"));
}

void tst_translate_cli::storedCredentials()
{
    // Stored by this process, read by the next one: the restart of the program.
    QSettings::setPath(CredentialsFormat(), QSettings::UserScope, FConfig->path());
    TBaiduAuthCtrl().SaveAuth(QStringLiteral("stored-id"), QStringLiteral("stored-key"));

    TJobPacks packs(kRefer, kTask);
    TFakeService fake(TFakeService::BaiduTranslator(QStringLiteral("fr:")));
    FBaidu = fake.Url();
    const QStringList common = {QStringLiteral("--service"), QStringLiteral("baidu"), QStringLiteral("--to"),
                                QStringLiteral("fra"), QStringLiteral("--interval-ms"), QStringLiteral("0"),
                                packs.ReferPath(), packs.TaskPath()};
    TRun r = run(common);
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QCOMPARE(fake.Requests().first().FormField("appid"), QStringLiteral("stored-id"));
    QCOMPARE(packs.Saved(QStringLiteral("frmMore"), QStringLiteral("b1")), QStringLiteral("fr:Save"));

    fake.ClearRequests();
    // New packs for each run, because the earlier run has already filled the first task.
    TJobPacks fresh(kRefer, kTask);
    // Credentials given on the command line take precedence over the stored ones.
    r = run({QStringLiteral("--app-id"), QStringLiteral("given-id"), QStringLiteral("--key"), QStringLiteral("k"),
             QStringLiteral("--service"), QStringLiteral("baidu"), QStringLiteral("--to"), QStringLiteral("fra"),
             QStringLiteral("--interval-ms"), QStringLiteral("0"), fresh.ReferPath(), fresh.TaskPath()});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    const TFakeRequest first = fake.Requests().first();
    QCOMPARE(first.FormField("appid"), QStringLiteral("given-id"));
    QCOMPARE(first.FormField("to"), QStringLiteral("fra"));

    // The environment, kept out of the process list, comes before the store.
    fake.ClearRequests();
    TJobPacks third(kRefer, kTask);
    // The first six arguments are the service, the language and the interval, without credentials,
    // so the app id and key can come only from the environment or the store.
    r = run(common.mid(0, 6) + QStringList{third.ReferPath(), third.TaskPath()},
            {QStringLiteral("QUILLON_BAIDU_APPID=env-id"), QStringLiteral("QUILLON_BAIDU_KEY=env-key")});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    const TFakeRequest fromEnv = fake.Requests().first();
    QCOMPARE(fromEnv.FormField("appid"), QStringLiteral("env-id"));
    // The sign must be the MD5 hex of app id, query, salt and key, where the query is the
    // first-pass batch of the two plain entries; this shows that the key was also taken from the
    // environment.
    QCOMPARE(fromEnv.FormField("sign"),
             TBaiduTranslate::MD5Hex(QStringLiteral("env-id") + QStringLiteral("66-0-0:Open\n66-1-0:Save")
                                     + QLatin1String(TBaiduTranslate::Salt) + QStringLiteral("env-key")));
}

void tst_translate_cli::errors_data()
{
    QTest::addColumn<QStringList>("args");   // REF and TASK follow
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");

    // Each message is matched as a substring of standard error, and every error row expects exit
    // code 2.
    QTest::newRow("unknown code") << QStringList{"--service", "google", "--to", "xx"} << 2 << "valid codes: sq, ar, ";
    QTest::newRow("baidu code for google") << QStringList{"--service", "baidu", "--to", "zh-CN"} << 2 << "jp, kor";
    QTest::newRow("no service") << QStringList{"--to", "en"} << 2 << "--service";
    QTest::newRow("bad interval") << QStringList{"--service", "google", "--to", "en", "--interval-ms", "-1"} << 2
                                  << "--interval-ms";
    // No fake is started, so the Baidu URL is still the closed port set in init; the error names
    // the API path that was tried.
    QTest::newRow("baidu unreachable") << QStringList{"--service", "baidu", "--to", "en", "--interval-ms", "0"} << 2
                                       << "/api/trans/vip/translate";
}

void tst_translate_cli::errors()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, message);
    TJobPacks packs(kRefer, kTask);
    const TRun r = run(args + QStringList{packs.ReferPath(), packs.TaskPath()});
    QCOMPARE(r.code, code);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
}

QTEST_GUILESS_MAIN(tst_translate_cli)
#include "tst_translate_cli.moc"
