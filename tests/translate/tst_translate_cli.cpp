// quillon-pack translate against a fake service on loopback.

#include "FakeTranslateService.h"
#include "JobPacks.h"

#include "translate/StoredCredentials.h"

#include <QProcess>
#include <QtTest>

namespace {

struct TRun
{
    int code = -1;
    QStringList out;
    QString err;
};

const QList<TModule> kRefer = {{QStringLiteral("frmMain"), {{"a1", "Open"}, {"a2", "Copy %d files"}}},
                               {QStringLiteral("frmMore"), {{"b1", "Save"}}}};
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
    TRun run(const QStringList &args);

    std::unique_ptr<QTemporaryDir> FConfig;
    QUrl FGoogle;
    QUrl FBaidu;
};

void tst_translate_cli::init()
{
    FConfig = std::make_unique<QTemporaryDir>();
    QVERIFY(FConfig->isValid());
    FGoogle = FBaidu = closedPort();
}

TRun tst_translate_cli::run(const QStringList &args)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), FConfig->path());   // the stored credentials of this test
    env.insert(QStringLiteral("QUILLON_GOOGLE_URL"), FGoogle.toString());
    env.insert(QStringLiteral("QUILLON_BAIDU_URL"), FBaidu.toString());
    QProcess process;
    process.setProcessEnvironment(env);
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
    QTest::addColumn<bool>("failing");
    QTest::addColumn<int>("code");
    QTest::newRow("all answered") << false << 0;
    QTest::newRow("requests failed") << true << 1;
}

void tst_translate_cli::translatesAndSaves()
{
    QFETCH(bool, failing);
    QFETCH(int, code);
    TJobPacks packs(kRefer, kTask);
    TFakeService fake(TFakeService::GoogleTranslator(QStringLiteral("de:")));
    if (failing)
        fake.SetHandler([](const TFakeRequest &) { return TFakeService::RawAnswer("{}", 502); });
    FGoogle = fake.Url();
    const TRun r = run({QStringLiteral("--service"), QStringLiteral("google"), QStringLiteral("--to"), QStringLiteral("de"),
                        QStringLiteral("--interval-ms"), QStringLiteral("0"), packs.ReferPath(), packs.TaskPath()});
    QVERIFY2(r.code == code, qPrintable(r.err));
    QCOMPARE(fake.Requests().first().QueryField("tl"), QStringLiteral("de"));

    // Two modules, three passes: six progress lines, then the completion line.
    QCOMPARE(r.out.size(), failing ? 8 : 7);
    QCOMPARE(r.out.at(5).section(u']', 1), failing ? QStringLiteral("0 Lines Translated") : QStringLiteral("3 Lines Translated"));
    QCOMPARE(r.out.at(6), QStringLiteral("Translattion Completed!"));
    if (failing) {
        QCOMPARE(r.out.at(7), QStringLiteral("4 of 4 requests failed; the last failure: HTTP status 502"));
        QCOMPARE(packs.Saved(QStringLiteral("frmMain"), QStringLiteral("a1")), QStringLiteral("-"));
    } else {
        QCOMPARE(packs.Saved(QStringLiteral("frmMain"), QStringLiteral("a1")), QStringLiteral("de:Open"));
        QCOMPARE(packs.Saved(QStringLiteral("frmMain"), QStringLiteral("a2")), QStringLiteral("de:Copy%dde:files"));
        QCOMPARE(packs.Saved(QStringLiteral("frmMore"), QStringLiteral("b1")), QStringLiteral("de:Save"));
    }
    QCOMPARE(packs.Saved(QStringLiteral("frmMain"), QStringLiteral("a9")), QStringLiteral("kept"));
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
    TJobPacks fresh(kRefer, kTask);
    r = run({QStringLiteral("--app-id"), QStringLiteral("given-id"), QStringLiteral("--key"), QStringLiteral("k"),
             QStringLiteral("--service"), QStringLiteral("baidu"), QStringLiteral("--to"), QStringLiteral("fra"),
             QStringLiteral("--interval-ms"), QStringLiteral("0"), fresh.ReferPath(), fresh.TaskPath()});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    const TFakeRequest first = fake.Requests().first();
    QCOMPARE(first.FormField("appid"), QStringLiteral("given-id"));
    QCOMPARE(first.FormField("to"), QStringLiteral("fra"));
}

void tst_translate_cli::errors_data()
{
    QTest::addColumn<QStringList>("args");   // REF and TASK follow
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");

    QTest::newRow("unknown code") << QStringList{"--service", "google", "--to", "xx"} << 2 << "valid codes: sq, ar, ";
    QTest::newRow("baidu code for google") << QStringList{"--service", "baidu", "--to", "zh-CN"} << 2 << "jp, kor";
    QTest::newRow("no service") << QStringList{"--to", "en"} << 2 << "--service";
    QTest::newRow("bad interval") << QStringList{"--service", "google", "--to", "en", "--interval-ms", "-1"} << 2
                                  << "--interval-ms";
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
