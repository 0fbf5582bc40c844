// Whole translation jobs against a fake service on loopback.

#include "FakeTranslateService.h"
#include "JobPacks.h"

#include "packs/LocaleResource.h"
#include "platform/AppStrings.h"
#include "translate/TranslationJob.h"

#include <QElapsedTimer>
#include <QtTest>

namespace {

std::unique_ptr<TTranslateMethod> googleJob(TJobPacks &packs, const TFakeService &fake)
{
    auto job = std::make_unique<TTranslateMethod>(&packs.Refer, &packs.Task, packs.TaskPath(),
                                                  std::make_shared<TGoogleTranslate>(fake.Url()), 0);
    job->SetRange(0, 9999);
    return job;
}

QStringList pieces(const TFakeService &fake)
{
    QStringList q;
    for (const TFakeRequest &r : fake.Requests())
        q.append(r.QueryField("q"));
    return q;
}

// Reference and task of most tests: plain, Format, empty and hand-translated entries.
const QList<TModule> kRefer = {
    {QStringLiteral("frmMain"),
     {{"a1Open", "Open file"}, {"a2Copy", "Copy %d files to %s."}, {"a3Files", "%d files"}, {"a4Empty", ""},
      {"a5Hand", "Close"}, {"a6Year", "About"}}},
    {QStringLiteral("frmOther"), {{"b1Save", "Save"}}},
};
const QList<TModule> kTask = {
    {QStringLiteral("frmMain"), {{"a5Hand", u"Fermer à la main"_qs}, {"a6Year", "Version 1966"}}},
};

} // namespace

class tst_TranslationJob : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void threePasses();
    void nothingToTranslate();
    void damagedMarkerRetriedResidueRemoved();
    void markerInsideEntryCreditsNoOtherEntry();
    void repeatedNamesAndUnorderedTask();
    void largePackCollectedSideBySide();
    void misbehavingService_data();
    void misbehavingService();
    void givesUpAfterFailuresInRow_data();
    void givesUpAfterFailuresInRow();
    void stopAfterRequestKeepsAndReports();
    void progressOfEveryPass();
    void failedRequests_data();
    void failedRequests();
    void errorEndsJob_data();
    void errorEndsJob();
    void stopDropsPendingBatchKeepsWrittenWork();
    void workerRunsCallbacksOnUiThread();
    void stopAndWait_data();
    void stopAndWait();
};

void tst_TranslationJob::initTestCase()
{
    LoadAppStrings(1033);
}

void tst_TranslationJob::threePasses()
{
    TJobPacks packs(kRefer, kTask);
    TFakeService fake(TFakeService::GoogleTranslator(QStringLiteral("fr:")));
    const auto job = googleJob(packs, fake);
    job->SetSaveInterval(0);
    QList<int> counts;
    int completed = 0;
    job->OnTranslating = [&](TTranslateMethod *sender, int count) {
        QCOMPARE(sender, job.get());
        counts.append(count);
    };
    job->OnCompleted = [&](TTranslateMethod *) { ++completed; };
    job->Start();

    // Pass 1 sends the plain entries of both modules in one batch; pass 2 has
    // nothing left; pass 3 sends the pieces around the specifiers, trimmed,
    // and not the full stop, which has no words.
    QCOMPARE(pieces(fake), (QStringList{QStringLiteral("66-0-0:Open file\n66-1-0:Save"), QStringLiteral("Copy"),
                                        QStringLiteral("files to"), QStringLiteral("files")}));
    QCOMPARE(counts, (QList<int>{0, 0, 2, 2, 4, 4}));
    QCOMPARE(completed, 1);
    QCOMPARE(job->CompletionLines(), QStringList{QStringLiteral("Translattion Completed!")});

    const QList<QPair<QString, QString>> expected = {
        {"a1Open", "fr:Open file"}, {"a2Copy", "fr:Copy %d fr:files to %s."}, {"a3Files", "%d fr:files"},
        {"a4Empty", "-"},           {"a5Hand", u"Fermer à la main"_qs},       {"a6Year", "Version 1966"}};
    for (const auto &[ident, value] : expected) {
        QCOMPARE(packs.Value(QStringLiteral("frmMain"), ident), value);
        QCOMPARE(packs.Saved(QStringLiteral("frmMain"), ident), value);
    }
    QCOMPARE(packs.Saved(QStringLiteral("frmOther"), QStringLiteral("b1Save")), QStringLiteral("fr:Save"));
}

void tst_TranslationJob::nothingToTranslate()
{
    const QList<TModule> refer = {{QStringLiteral("m1"), {{"a", "x"}}}, {QStringLiteral("m2"), {{"b", ""}}}};
    TJobPacks packs(refer, {{QStringLiteral("m1"), {{"a", "X"}}}});
    TFakeService fake(TFakeService::GoogleTranslator(QStringLiteral("fr:")));
    const auto job = googleJob(packs, fake);
    int completed = 0;
    job->OnCompleted = [&](TTranslateMethod *) { ++completed; };
    job->Start();

    QCOMPARE(fake.RequestCount(), 0);
    QCOMPARE(completed, 1);
    QCOMPARE(packs.Saved(QStringLiteral("m1"), QStringLiteral("a")), QStringLiteral("X"));
    // The task gains the modules of the range, empty ones too.
    QFile saved(packs.TaskPath());
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QVERIFY(saved.readAll().contains("<Module Name=\"m2\""));
}

void tst_TranslationJob::damagedMarkerRetriedResidueRemoved()
{
    const QList<TModule> refer = {{QStringLiteral("m"), {{"a1", "One"}, {"a2", "Two"}, {"a3", "Three"}}}};
    TJobPacks packs(refer, {{QStringLiteral("m"), {{"a3", ""}, {"a9", "Build 1966"}}}});
    TFakeService fake;
    int calls = 0;
    fake.SetHandler([&calls](const TFakeRequest &r) {
        QString text = TFakeService::TranslateLines(r.QueryField("q"), QStringLiteral("fr:")).join(QString());
        if (++calls == 1)
            text.replace(QLatin1String("66-0-0:"), QLatin1String("6 6-0-0:"));   // unreadable marker
        text.replace(QLatin1String("fr:Three"), QLatin1String("fr:3-4-5-6"));      // residue
        return TFakeService::GoogleAnswer({text});
    });
    const auto job = googleJob(packs, fake);
    job->Start();

    QCOMPARE(pieces(fake), (QStringList{QStringLiteral("66-0-0:One\n66-0-1:Two\n66-0-2:Three"),
                                        QStringLiteral("66-0-0:One")}));
    QCOMPARE(packs.Saved(QStringLiteral("m"), QStringLiteral("a1")), QStringLiteral("fr:One"));
    QCOMPARE(packs.Saved(QStringLiteral("m"), QStringLiteral("a2")), QStringLiteral("fr:Two"));
    // Written with residue by the job: taken back, so the next job tries
    // again; the entry was there, empty, and stays so.
    QCOMPARE(packs.Saved(QStringLiteral("m"), QStringLiteral("a3")), QString());
    // Looks like residue but the translator wrote it: kept.
    QCOMPARE(packs.Saved(QStringLiteral("m"), QStringLiteral("a9")), QStringLiteral("Build 1966"));
    QCOMPARE(job->Count(), 3);   // the unreadable marker's result is not counted
}

void tst_TranslationJob::markerInsideEntryCreditsNoOtherEntry()
{
    const QList<TModule> refer = {{QStringLiteral("m"), {{"a1", "Call 66-0-1: now"}, {"a2", "Other"}, {"a3", "Third"}}}};
    TJobPacks packs(refer, {{QStringLiteral("m"), {{"a2", u"Autre à la main"_qs}}}});
    TFakeService fake(TFakeService::GoogleTranslator(QStringLiteral("fr:")));
    const auto job = googleJob(packs, fake);
    job->Start();

    QCOMPARE(fake.RequestCount(), 1);
    // The entry is cut at the marker inside it; the words after that marker
    // do not overwrite the hand translation of the entry it names.
    QCOMPARE(packs.Saved(QStringLiteral("m"), QStringLiteral("a1")), QStringLiteral("fr:Call"));
    QCOMPARE(packs.Saved(QStringLiteral("m"), QStringLiteral("a2")), u"Autre à la main"_qs);
    QCOMPARE(packs.Saved(QStringLiteral("m"), QStringLiteral("a3")), QStringLiteral("fr:Third"));
}

void tst_TranslationJob::repeatedNamesAndUnorderedTask()
{
    // Two modules of one name, a name twice in a module, and a task module
    // whose entries are no longer in order (one added after it was read).
    const QList<TModule> refer = {{QStringLiteral("m"), {{"a", "One"}, {"a", "Two"}, {"b", "Three"}}},
                                  {QStringLiteral("M"), {{"A", "Four"}, {"c", "Five"}}}};
    TJobPacks packs(refer, {{QStringLiteral("m"), {{"d", "hand d"}}}});
    packs.Task.WriteStr(QStringLiteral("m"), QStringLiteral("c"), QStringLiteral("hand c"));
    TFakeService fake(TFakeService::GoogleTranslator(QStringLiteral("fr:")));
    const auto job = googleJob(packs, fake);
    job->Start();

    QCOMPARE(pieces(fake), QStringList{QStringLiteral("66-0-0:One\n66-0-1:Two\n66-0-2:Three\n66-1-0:Four")});
    // Every write to a name lands on its one task entry, the last one winning.
    QFile saved(packs.TaskPath());
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray text = saved.readAll();
    QCOMPARE(text.count("<a>") + text.count("<A>"), 1);
    QCOMPARE(packs.Saved(QStringLiteral("m"), QStringLiteral("a")), QStringLiteral("fr:Four"));
    QCOMPARE(packs.Saved(QStringLiteral("m"), QStringLiteral("b")), QStringLiteral("fr:Three"));
    QCOMPARE(packs.Saved(QStringLiteral("m"), QStringLiteral("c")), QStringLiteral("hand c"));
    QCOMPARE(packs.Saved(QStringLiteral("m"), QStringLiteral("d")), QStringLiteral("hand d"));
}

// A pack large enough for the untranslated entries to be collected by two
// threads: every entry must end up exactly as one thread alone would leave it.
void tst_TranslationJob::largePackCollectedSideBySide()
{
    // Names and texts in letters: digits in a text could read as residue.
    const auto letters = [](int n) {
        return QString(QChar(u'a' + n / 26 % 26)) + QChar(u'a' + n % 26);
    };
    // Module 299 shares its name (in capitals) with module 0; the reference
    // lists them side by side, the capitals second.
    const auto moduleName = [&](int m) { return m == 299 ? QStringLiteral("MODAA") : QStringLiteral("mod") + letters(m); };
    const auto hand = [](int m, int k) { return (m + k) % 3 == 0 && m % 10 != 5; };
    QList<TModule> refer, task;
    for (int m = 0; m < 300; ++m) {
        TModule module{moduleName(m), {}};
        TModule translated{module.Name, {}};
        for (int k = 0; k < 100; ++k) {
            const QString ident = QStringLiteral("e") + letters((k * 37) % 100);
            module.Entries.append({ident, QStringLiteral("Text %1 %2").arg(letters(m), ident)});
            if (hand(m, k))
                translated.Entries.append({ident, QStringLiteral("hand %1 %2").arg(letters(m), ident)});
        }
        refer.append(module);
        if (m % 10 != 5)
            task.append(translated);
    }
    TJobPacks packs(refer, task);
    TFakeService fake(TFakeService::GoogleTranslator(QStringLiteral("fr:")));
    const auto job = googleJob(packs, fake);
    job->Start();
    QCOMPARE(job->CompletionLines(), QStringList{QStringLiteral("Translattion Completed!")});

    for (int m = 0; m < 299; ++m) {
        for (int k = 0; k < 100; ++k) {
            const QString ident = QStringLiteral("e") + letters((k * 37) % 100);
            // The first module's untranslated entries take the texts of the
            // module of the same name, written after its own.
            const QString expected = hand(m, k) ? QStringLiteral("hand %1 %2").arg(letters(m), ident)
                                     : m == 0   ? QStringLiteral("fr:Text %1 %2").arg(letters(299), ident)
                                                : QStringLiteral("fr:Text %1 %2").arg(letters(m), ident);
            const QString value = packs.Value(moduleName(m), ident);
            if (value != expected)
                QFAIL(qPrintable(QStringLiteral("%1/%2: %3").arg(moduleName(m), ident, value)));
        }
    }
    // The batches carried every untranslated entry once, the shared module's twice.
    int lines = 0;
    for (const QString &q : pieces(fake))
        lines += int(q.count(QLatin1Char('\n'))) + 1;
    int untranslated = 0;
    for (int m = 0; m < 300; ++m)
        for (int k = 0; k < 100; ++k)
            untranslated += m == 299 ? !hand(0, k) : !hand(m, k);
    QCOMPARE(lines, untranslated);
}

// What a service answers, however it misbehaves, is written as a sound
// translation or not at all; multi-line texts, blanks beside specifiers and
// numbers of the source itself come through.
void tst_TranslationJob::misbehavingService_data()
{
    QTest::addColumn<bool>("google");
    QTest::addColumn<int>("fault");
    QTest::addColumn<QStringList>("expected");   // a1 to a6, "-" where missing
    QTest::addColumn<int>("failed");

    const QStringList good = {QStringLiteral("fr:Open file"), QStringLiteral("fr:Close file"),
                              QStringLiteral("fr:Copy %d fr:files to %s."), QStringLiteral("fr:Line one\nfr:Line two"),
                              QStringLiteral("%s: %s"), QStringLiteral("fr:GPL, 02110-1335 Boston")};
    const QStringList nothing = {"-", "-", "-", "-", QStringLiteral("%s: %s"), "-"};
    QStringList lost = good;
    lost[0] = lost[1] = QStringLiteral("-");
    for (const bool google : {true, false}) {
        const char *name = google ? "google" : "baidu";
        QTest::addRow("%s, well-behaved", name) << google << int(TFault::None) << good << 0;
        QTest::addRow("%s, control characters", name) << google << int(TFault::ControlChars) << good << 0;
        QTest::addRow("%s, empty answers", name) << google << int(TFault::EmptyAnswer) << nothing << 5;
        QTest::addRow("%s, lost marker", name) << google << int(TFault::LoseMarker) << lost << 2;
    }
}

void tst_TranslationJob::misbehavingService()
{
    QFETCH(bool, google);
    QFETCH(int, fault);
    QFETCH(QStringList, expected);
    QFETCH(int, failed);
    const QList<TModule> refer = {{QStringLiteral("m"),
                                   {{"a1", "Open file"},
                                    {"a2", "Close file"},
                                    {"a3", "Copy %d files to %s."},
                                    {"a4", "Line one\nLine two"},
                                    {"a5", "%s: %s"},
                                    {"a6", "GPL, 02110-1335 Boston"}}}};
    TJobPacks packs(refer, {{QStringLiteral("m"), {}}});
    TFakeService fake(TFakeService::Faulty(google, TFault(fault), QStringLiteral("fr:")));
    std::shared_ptr<IOnlineTranlate> service;
    if (google)
        service = std::make_shared<TGoogleTranslate>(fake.Url());
    else
        service = std::make_shared<TBaiduTranslate>(fake.Url());
    TTranslateMethod job(&packs.Refer, &packs.Task, packs.TaskPath(), service, 0);
    job.Start();

    QVERIFY2(job.Error().isEmpty(), qPrintable(job.Error()));
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(packs.Saved(QStringLiteral("m"), QStringLiteral("a%1").arg(i + 1)), expected.at(i));
    QCOMPARE(job.FailedEntries(), failed);
    const QStringList lines = job.CompletionLines();
    QCOMPARE(lines.first(), QStringLiteral("Translattion Completed!"));
    if (failed > 0)
        QCOMPARE(lines.at(1), QStringLiteral("%1 entries could not be translated and stay untranslated.").arg(failed));
    // Neither the pieces without words nor the specifiers ever travel.
    for (const TFakeRequest &r : fake.Requests()) {
        const QString q = google ? r.QueryField("q") : r.FormField("q");
        QVERIFY2(!q.contains(u'%') && q != QLatin1String(":"), qPrintable(q));
    }
}

// A service that stops answering: after three failed requests in a row the
// job ends, keeps what the first answer gave and says why.
void tst_TranslationJob::givesUpAfterFailuresInRow_data()
{
    QTest::addColumn<int>("fault");
    QTest::newRow("hanging") << int(TFault::Hang);
    QTest::newRow("HTTP errors") << int(TFault::HttpError);
    QTest::newRow("connection dropped") << int(TFault::Drop);
}

void tst_TranslationJob::givesUpAfterFailuresInRow()
{
    QFETCH(int, fault);
    // Two modules of long entries: two batches in the first pass.
    TModule first{QStringLiteral("m1"), {}};
    TModule second{QStringLiteral("m2"), {}};
    for (int i = 0; i < 4; ++i) {
        first.Entries.append({QStringLiteral("e%1").arg(i), QString(1000, QChar(u'a' + i))});
        second.Entries.append({QStringLiteral("e%1").arg(i), QString(1000, QChar(u'k' + i))});
    }
    TJobPacks packs({first, second}, {});
    std::atomic_int calls = 0;
    const TFakeService::THandler faulty = TFakeService::Faulty(true, TFault(fault), QStringLiteral("fr:"));
    TFakeService fake([&](const TFakeRequest &r) {
        return ++calls == 1 ? TFakeService::GoogleTranslator(QStringLiteral("fr:"))(r) : faulty(r);
    });
    auto service = std::make_shared<TGoogleTranslate>(fake.Url());
    service->SetTimeout(300);
    TTranslateMethod job(&packs.Refer, &packs.Task, packs.TaskPath(), service, 0);
    int completed = 0;
    job.OnCompleted = [&](TTranslateMethod *) { ++completed; };
    QElapsedTimer clock;
    clock.start();
    job.Start();

    QVERIFY2(clock.elapsed() < 10000, "no request is tried after the third failure");
    // (Qt itself sends a request again once when a kept-alive connection drops.)
    QCOMPARE(job.Requests(), 1 + TTranslateMethod::GiveUpAfter);
    QVERIFY(job.GaveUp());
    QCOMPARE(completed, 1);
    const QStringList lines = job.CompletionLines();
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().startsWith(QLatin1String("Translation stopped, the service is not answering: "
                                                    "3 requests in a row failed")),
             qPrintable(lines.first()));
    // The first batch's translations were saved.
    QCOMPARE(packs.Saved(QStringLiteral("m1"), QStringLiteral("e0")), QStringLiteral("fr:") + QString(1000, u'a'));
    QCOMPARE(packs.Saved(QStringLiteral("m2"), QStringLiteral("e3")), QStringLiteral("-"));
}

// Stop from the user: the request under way is answered and written, the
// rest is left, and the completion callback says what happened.
void tst_TranslationJob::stopAfterRequestKeepsAndReports()
{
    TModule module{QStringLiteral("m"), {}};
    for (int i = 0; i < 8; ++i)
        module.Entries.append({QStringLiteral("e%1").arg(i), QString(1000, QChar(u'a' + i))});
    TJobPacks packs({module}, {});
    TTranslateMethod *running = nullptr;
    TFakeService fake;
    fake.SetHandler([&running](const TFakeRequest &r) {
        running->StopAfterRequest();   // while the first request is under way
        return TFakeService::GoogleTranslator(QStringLiteral("fr:"))(r);
    });
    const auto job = googleJob(packs, fake);
    job->SetIntervalTime(600000);   // the pause is cut short by the stop
    running = job.get();
    QStringList lines;
    job->OnCompleted = [&](TTranslateMethod *sender) { lines = sender->CompletionLines(); };
    QElapsedTimer clock;
    clock.start();
    job->Start();

    QVERIFY(clock.elapsed() < 10000);
    QCOMPARE(fake.RequestCount(), 1);
    QVERIFY(job->StoppedByUser());
    QCOMPARE(lines, QStringList{QStringLiteral("Translation stopped; 4 lines translated are saved.")});
    QCOMPARE(packs.Saved(QStringLiteral("m"), QStringLiteral("e0")), QStringLiteral("fr:") + QString(1000, u'a'));
    QCOMPARE(packs.Saved(QStringLiteral("m"), QStringLiteral("e4")), QStringLiteral("-"));
}

// Entries done of entries to do, in every pass, the piece-by-piece one too.
void tst_TranslationJob::progressOfEveryPass()
{
    TJobPacks packs(kRefer, kTask);
    TFakeService fake(TFakeService::GoogleTranslator(QStringLiteral("fr:")));
    const auto job = googleJob(packs, fake);
    QList<QList<int>> seen;
    job->OnProgress = [&](int pass, int done, int todo) { seen.append({pass, done, todo}); };
    job->Start();
    // Pass 1: the three plain entries in one batch; pass 2: none left; pass 3:
    // the two entries with specifiers, one at a time.
    const QList<QList<int>> expected = {{1, 0, 2}, {1, 2, 2}, {1, 2, 2}, {2, 0, 0}, {2, 0, 0},
                                        {3, 0, 2}, {3, 1, 2}, {3, 2, 2}, {3, 2, 2}};
    QCOMPARE(seen, expected);
}

void tst_TranslationJob::failedRequests_data()
{
    QTest::addColumn<QString>("failing");   // the q that fails; empty: every request
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("copy");
    QTest::addColumn<QString>("files");

    // An entry with specifiers is written only when all its pieces came back.
    QTest::newRow("one piece")
        << "files"
        << QStringList{QStringLiteral("Translattion Completed!"),
                       QStringLiteral("1 entries could not be translated and stay untranslated."),
                       QStringLiteral("1 of 4 requests failed; the last failure: HTTP status 503")}
        << "fr:Copy %d fr:files to %s." << "-";
}

void tst_TranslationJob::failedRequests()
{
    QFETCH(QString, failing);
    QFETCH(QStringList, lines);
    QFETCH(QString, copy);
    QFETCH(QString, files);
    TJobPacks packs(kRefer, kTask);
    TFakeService fake([failing](const TFakeRequest &r) {
        if (failing.isEmpty() || r.QueryField("q") == failing)
            return TFakeService::RawAnswer("busy", 503);
        return TFakeService::GoogleTranslator(QStringLiteral("fr:"))(r);
    });
    const auto job = googleJob(packs, fake);
    job->Start();
    QCOMPARE(job->CompletionLines(), lines);
    QCOMPARE(packs.Saved(QStringLiteral("frmMain"), QStringLiteral("a2Copy")), copy);
    QCOMPARE(packs.Saved(QStringLiteral("frmMain"), QStringLiteral("a3Files")), files);
}

void tst_TranslationJob::errorEndsJob_data()
{
    QTest::addColumn<bool>("baidu");
    QTest::addColumn<bool>("unsavable");
    QTest::newRow("save fails") << false << true;
    QTest::newRow("baidu service unreachable") << true << false;
}

void tst_TranslationJob::errorEndsJob()
{
    QFETCH(bool, baidu);
    QFETCH(bool, unsavable);
    TJobPacks packs(kRefer, kTask);
    TFakeService fake(TFakeService::GoogleTranslator(QStringLiteral("fr:")));
    const QUrl nowhere = closedPort();
    std::shared_ptr<IOnlineTranlate> service;
    if (baidu)
        service = std::make_shared<TBaiduTranslate>(nowhere);
    else
        service = std::make_shared<TGoogleTranslate>(fake.Url());
    const QString path = unsavable ? packs.TaskPath() + QLatin1String(".missing/task.mui") : packs.TaskPath();
    TTranslateMethod job(&packs.Refer, &packs.Task, path, service, 0);
    int completed = 0;
    job.OnCompleted = [&](TTranslateMethod *) { ++completed; };
    job.Start();

    QCOMPARE(completed, 1);
    const QStringList lines = job.CompletionLines();
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().startsWith(QLatin1String("Translation stopped")), qPrintable(lines.first()));
    const QString named = unsavable ? path : nowhere.toDisplayString();
    QVERIFY2(lines.first().contains(named), qPrintable(lines.first()));
}

void tst_TranslationJob::stopDropsPendingBatchKeepsWrittenWork()
{
    // Twelve long entries: four to a request.
    TModule module{QStringLiteral("m"), {}};
    for (int i = 0; i < 12; ++i)
        module.Entries.append({QStringLiteral("e%1").arg(i, 2, 10, QLatin1Char('0')), QString(1000, QChar(u'a' + i))});
    TJobPacks packs({module}, {{QStringLiteral("m"), {{"zz", "kept"}}}});
    TTranslateMethod *running = nullptr;
    std::atomic_int calls = 0;
    TFakeService fake;
    fake.SetHandler([&running, &calls](const TFakeRequest &r) {
        if (++calls == 2) {
            running->Stop();   // from the service's thread, while the request is under way
            TFakeAnswer silent;
            silent.Mode = TFakeAnswer::Silent;
            return silent;
        }
        return TFakeService::GoogleTranslator(QStringLiteral("fr:"))(r);
    });
    const auto job = googleJob(packs, fake);
    running = job.get();
    int completed = 0;
    job->OnCompleted = [&](TTranslateMethod *) { ++completed; };
    QElapsedTimer clock;
    clock.start();
    job->Start();

    QVERIFY2(clock.elapsed() < 10000, "the stop cuts the request short");
    QVERIFY(job->Terminated());
    QCOMPARE(completed, 0);
    QCOMPARE(fake.RequestCount(), 2);
    for (int i = 0; i < 12; ++i) {
        const QString ident = QStringLiteral("e%1").arg(i, 2, 10, QLatin1Char('0'));
        const QString expected = i < 4 ? QStringLiteral("fr:") + QString(1000, QChar(u'a' + i)) : QStringLiteral("-");
        QCOMPARE(packs.Saved(QStringLiteral("m"), ident), expected);
    }
    QCOMPARE(packs.Saved(QStringLiteral("m"), QStringLiteral("zz")), QStringLiteral("kept"));
}

void tst_TranslationJob::workerRunsCallbacksOnUiThread()
{
    TJobPacks packs(kRefer, kTask);
    TFakeService fake(TFakeService::GoogleTranslator(QStringLiteral("fr:")));
    const auto job = googleJob(packs, fake);
    QStringList memo;
    bool allOnUiThread = true;
    job->OnTranslating = [&](TTranslateMethod *, int count) {
        allOnUiThread = allOnUiThread && QThread::currentThread() == QCoreApplication::instance()->thread();
        memo.append(TTranslateMethod::ProgressLine(count));
    };
    job->OnCompleted = [&](TTranslateMethod *sender) {
        allOnUiThread = allOnUiThread && QThread::currentThread() == QCoreApplication::instance()->thread();
        memo.append(sender->CompletionLines());
    };
    TTranslateThread worker(job.get(), 0, 9999);
    QSignalSpy finished(&worker, &QThread::finished);
    worker.start();
    QVERIFY(finished.wait(10000));
    QTRY_COMPARE(memo.size(), 7);

    QVERIFY(allOnUiThread);
    const QRegularExpression progress(QStringLiteral("^\\[\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\]\\d+ Lines Translated$"));
    for (int i = 0; i < 6; ++i)
        QVERIFY2(progress.match(memo.at(i)).hasMatch(), qPrintable(memo.at(i)));
    QCOMPARE(memo.at(5).section(u']', 1), QStringLiteral("4 Lines Translated"));
    QCOMPARE(memo.last(), QStringLiteral("Translattion Completed!"));
    QCOMPARE(TTranslateMethod::ProgressLine(12, QDateTime(QDate(2024, 3, 7), QTime(9, 5, 1))),
             QStringLiteral("[03-07 09:05:01]12 Lines Translated"));
}

void tst_TranslationJob::stopAndWait_data()
{
    QTest::addColumn<bool>("longPause");
    // The worker sleeps in its pause after the first request.
    QTest::newRow("during the pause") << true;
    // The worker waits for a progress callback that the user-interface
    // thread, now waiting for the worker, will not run.
    QTest::newRow("during a callback") << false;
}

void tst_TranslationJob::stopAndWait()
{
    QFETCH(bool, longPause);
    QList<TModule> refer;
    QList<TModule> task;
    for (int i = 0; i < (longPause ? 1 : 300); ++i) {
        const QString name = QStringLiteral("m%1").arg(i, 3, 10, QLatin1Char('0'));
        refer.append({name, {{"e", "Text"}}});
        if (!longPause)
            task.append({name, {{"e", "Texte"}}});   // nothing to send: a callback after each module
    }
    TJobPacks packs(refer, task);
    TFakeService fake(TFakeService::GoogleTranslator(QStringLiteral("fr:")));
    const auto job = googleJob(packs, fake);
    job->SetIntervalTime(longPause ? 600000 : 0);
    int callbacks = 0;
    job->OnTranslating = [&](TTranslateMethod *, int) { ++callbacks; };
    job->OnCompleted = [&](TTranslateMethod *) { ++callbacks; };
    TTranslateThread worker(job.get(), 0, 9999);
    worker.start();
    if (longPause)
        QTRY_COMPARE(fake.RequestCount(), 1);
    else
        QTRY_VERIFY(callbacks > 0);

    QElapsedTimer clock;
    clock.start();
    worker.StopAndWait();
    QVERIFY2(clock.elapsed() < 5000, "the wait is not bounded by the pause or the callback");
    QVERIFY(worker.isFinished());
    const int seen = callbacks;
    QCoreApplication::processEvents();
    QCOMPARE(callbacks, seen);   // a callback given up is not run afterwards
}

QTEST_GUILESS_MAIN(tst_TranslationJob)
#include "tst_TranslationJob.moc"
