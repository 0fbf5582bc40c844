// A writer killed at any moment leaves the target either as it was or
// complete: a child process writes over an existing file and is killed with
// SIGKILL at moments spread over the whole run.
#include "FakeTranslateService.h"
#include "../support/PackText.h"

#include "packs/LocaleResource.h"
#include "platform/QuillonError.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <csignal>

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A pack large enough that writing it takes a while, in no particular order so
// that normalizing it really rewrites it.
QByteArray largePack(int modules, int entries, const QByteArray &prefix = "frmModule", const QByteArray &localeId = "2052")
{
    QByteArray text;
    for (int m = modules; m > 0; --m) {
        text += "<Module Name=\"" + prefix + QByteArray::number(m) + "\">";
        for (int e = entries; e > 0; --e)
            text += "<lbEntry" + QByteArray::number(e) + ">文本 " + QByteArray::number(m * e) + " 的翻译</lbEntry"
                    + QByteArray::number(e) + ">";
        text += "</Module>\n";
    }
    return TPackBuilder(localeId).modulesText(text).bytes();
}

// A reference of plain English entries (no digits, so that nothing in them
// looks like batch residue), and a task that holds a translator's own text
// for the first entry of every module and nothing else.
QByteArray englishPack(int modules, int entries)
{
    QByteArray text;
    for (int m = 0; m < modules; ++m) {
        text += "<Module Name=\"frmModule" + QByteArray::number(m) + "\">";
        for (int e = 0; e < entries; ++e)
            text += "<lbEntry" + QByteArray::number(e) + ">Open the selected file and show its contents</lbEntry"
                    + QByteArray::number(e) + ">";
        text += "</Module>\n";
    }
    return TPackBuilder("1033").modulesText(text).bytes();
}

QByteArray handWrittenTask(int modules)
{
    QByteArray text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<LocaleResources LocaleID=\"1031\">\n"
                      "<LocaleDescription><Title>T</Title><Description>D</Description><Version>1</Version></LocaleDescription>\n";
    for (int m = 0; m < modules; ++m)
        text += "<Module Name=\"frmModule" + QByteArray::number(m) + "\"><lbEntry0>Von Hand übersetzt</lbEntry0></Module>\n";
    return text + "</LocaleResources>\n";
}

// Why `bytes` is not a valid task with the hand-written entries of
// handWrittenTask(modules); empty when it is. A `written` one must be one
// complete save: the document writer's output reads back and writes out to
// the same bytes, which a cut-off file does not.
QString notACompleteTask(const QByteArray &bytes, int modules, bool written)
{
    TbxLocaleResource pack;
    try {
        if (!pack.LoadBytes(bytes, QStringLiteral("task.mui")) || !pack.Valid())
            return QStringLiteral("does not load as a valid pack");
    } catch (const EQuillonError &e) {
        return e.message();
    }
    if (written && pack.Resource().save() != bytes)
        return QStringLiteral("is not a whole save");
    for (int m = 0; m < modules; ++m)
        if (pack.ReadStr(QStringLiteral("frmModule%1").arg(m), QStringLiteral("lbEntry0"), QString()) != u"Von Hand übersetzt")
            return QStringLiteral("lost the hand-written entry of frmModule%1").arg(m);
    return QString();
}

} // namespace

class tst_CrashSafeWrites : public QObject
{
    Q_OBJECT

private:
    // Runs `args` over and over, killing it after delays spread from zero to
    // half again its full run time (a busy machine makes some runs slower than the
    // one measured, and the late kills must still find some runs finished);
    // after every kill `target` must hold exactly `before` or exactly `after`.
    void killRepeatedly(const QStringList &args, const QString &target, const QByteArray &before,
                        const QByteArray &after, int trials)
    {
        QElapsedTimer clock;
        clock.start();
        QProcess probe;
        probe.start(QStringLiteral(QUILLON_PACK_EXE), args);
        QVERIFY(probe.waitForFinished(60000));
        QCOMPARE(probe.exitCode(), 0);
        const qint64 fullRunUs = clock.nsecsElapsed() / 1000;
        QCOMPARE(readAll(target), after);

        int sawOld = 0, sawNew = 0;
        for (int i = 0; i < trials; ++i) {
            QVERIFY(writeAll(target, before));
            QProcess child;
            child.start(QStringLiteral(QUILLON_PACK_EXE), args);
            QVERIFY(child.waitForStarted());
            const qint64 delayUs = fullRunUs * 3 / 2 * i / trials;
            QThread::usleep(static_cast<unsigned long>(delayUs));
            ::kill(pid_t(child.processId()), SIGKILL);
            QVERIFY(child.waitForFinished(60000));
            const QByteArray now = readAll(target);
            if (now == before)
                ++sawOld;
            else if (now == after)
                ++sawNew;
            else
                QFAIL(qPrintable(QStringLiteral("trial %1 (killed after %2 us): the target is neither the old nor the new file (%3 bytes)")
                                     .arg(i).arg(delayUs).arg(now.size())));
        }
        qInfo("%d trials: %d old, %d new (full run %lld us)", trials, sawOld, sawNew, fullRunUs);
        // Both outcomes must occur, or the kills did not land during the write.
        QVERIFY(sawOld > 0);
        QVERIFY(sawNew > 0);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(QFileInfo(QStringLiteral(QUILLON_PACK_EXE)).isExecutable());
        // Under the sanitizers the children are about the file they leave,
        // not about what they hold when they end: no leak report from them.
        QByteArray asan = qgetenv("ASAN_OPTIONS");
        qputenv("ASAN_OPTIONS", asan + (asan.isEmpty() ? "" : ":") + "detect_leaks=0");
    }

    void packSave()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString in = dir.filePath(QStringLiteral("in.mui"));
        const QString out = dir.filePath(QStringLiteral("out.mui"));
        QVERIFY(writeAll(in, largePack(400, 100)));
        const QByteArray old = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<LocaleResources LocaleID=\"1\"/>\n";
        // The new file as an undisturbed run writes it.
        const QString reference = dir.filePath(QStringLiteral("reference.mui"));
        QCOMPARE(QProcess::execute(QStringLiteral(QUILLON_PACK_EXE), {QStringLiteral("normalize"), in, reference}), 0);
        killRepeatedly({QStringLiteral("normalize"), in, out}, out, old, readAll(reference), 100);
    }

    void csvExport()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString ref = dir.filePath(QStringLiteral("ref.mui"));
        const QString task = dir.filePath(QStringLiteral("task.mui"));
        QVERIFY(writeAll(ref, largePack(300, 100)));
        QVERIFY(writeAll(task, largePack(300, 60, "frmModule", "1031")));
        const QString reference = dir.filePath(QStringLiteral("reference.csv"));
        QCOMPARE(QProcess::execute(QStringLiteral(QUILLON_PACK_EXE), {QStringLiteral("csv"), ref, task, reference}), 0);
        const QString out = dir.filePath(QStringLiteral("out.csv"));
        killRepeatedly({QStringLiteral("csv"), ref, task, out}, out, QByteArrayLiteral("\xEF\xBB\xBFold,export,\r\n"),
                       readAll(reference), 100);
    }

    void combineOutput()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString packs = dir.filePath(QStringLiteral("packs"));
        QVERIFY(QDir().mkpath(packs));
        for (int i = 0; i < 4; ++i)
            QVERIFY(writeAll(QStringLiteral("%1/part%2.mui").arg(packs).arg(i),
                             largePack(100, 100, "frmPart" + QByteArray::number(i) + "_")));
        const QStringList options{QStringLiteral("--locale-id"), QStringLiteral("2052"), QStringLiteral("--title"),
                                  QStringLiteral("T"), QStringLiteral("--description"), QStringLiteral("D"),
                                  QStringLiteral("--version"), QStringLiteral("1")};
        const QString reference = dir.filePath(QStringLiteral("reference.mui"));
        QCOMPARE(QProcess::execute(QStringLiteral(QUILLON_PACK_EXE),
                                   QStringList{QStringLiteral("combine"), packs, reference} + options),
                 0);
        const QString out = dir.filePath(QStringLiteral("out.mui"));
        const QByteArray old = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<LocaleResources LocaleID=\"1\"/>\n";
        killRepeatedly(QStringList{QStringLiteral("combine"), packs, out} + options, out, old, readAll(reference), 100);
    }

    // The job saves the task after every answer; whatever moment it dies in,
    // the task is the translator's file or one of those saves, whole.
    void translationSaves()
    {
        constexpr int modules = 40, trials = 100;
        TFakeService fake(TFakeService::GoogleTranslator(QStringLiteral("de:")));
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString ref = dir.filePath(QStringLiteral("ref.mui"));
        const QString task = dir.filePath(QStringLiteral("task.mui"));
        QVERIFY(writeAll(ref, englishPack(modules, 50)));
        const QByteArray before = handWrittenTask(modules);
        QCOMPARE(notACompleteTask(before, modules, false), QString());

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUILLON_GOOGLE_URL"), fake.Url().toString());
        const auto start = [&](QProcess &child) {
            child.setProcessEnvironment(env);
            child.start(QStringLiteral(TRANSLATE_SAVER_EXE), {ref, task});
        };

        QElapsedTimer clock;
        clock.start();
        QVERIFY(writeAll(task, before));
        QProcess probe;
        start(probe);
        QVERIFY(probe.waitForFinished(60000));
        QCOMPARE(probe.exitCode(), 0);
        const qint64 fullRunUs = clock.nsecsElapsed() / 1000;
        const int saves = probe.readAllStandardOutput().trimmed().toInt();
        QVERIFY2(saves >= 5, "the job should save several times");
        const QByteArray after = readAll(task);
        QCOMPARE(notACompleteTask(after, modules, true), QString());
        QVERIFY(after.contains("de:Open the selected file"));

        int sawOld = 0, sawBetween = 0, sawNew = 0;
        for (int i = 0; i < trials; ++i) {
            QVERIFY(writeAll(task, before));
            QProcess child;
            start(child);
            QVERIFY(child.waitForStarted());
            const qint64 delayUs = fullRunUs * 3 / 2 * i / trials;
            QThread::usleep(static_cast<unsigned long>(delayUs));
            ::kill(pid_t(child.processId()), SIGKILL);
            QVERIFY(child.waitForFinished(60000));
            const QByteArray now = readAll(task);
            const QString fault = now == before ? QString() : notACompleteTask(now, modules, true);
            if (!fault.isEmpty())
                QFAIL(qPrintable(QStringLiteral("trial %1 (killed after %2 us): the task %3 (%4 bytes)")
                                     .arg(i).arg(delayUs).arg(fault).arg(now.size())));
            ++(now == before ? sawOld : now == after ? sawNew : sawBetween);
        }
        qInfo("%d trials: %d old, %d between, %d new (%d saves, full run %lld us)", trials, sawOld, sawBetween, sawNew,
              saves, fullRunUs);
        QVERIFY(sawOld > 0);
        QVERIFY(sawBetween > 0);
    }
};

QTEST_GUILESS_MAIN(tst_CrashSafeWrites)
#include "tst_CrashSafeWrites.moc"
