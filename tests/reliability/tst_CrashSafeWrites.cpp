// A writer killed at any moment leaves the target either as it was or
// complete: a child process writes over an existing file and is killed with
// SIGKILL at moments spread over the whole run.
#include <QCryptographicHash>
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
QByteArray largePack(int modules, int entries)
{
    QByteArray text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<LocaleResources LocaleID=\"2052\">\n"
                      "<LocaleDescription><Title>T</Title><Description>D</Description><Version>1</Version></LocaleDescription>\n";
    for (int m = modules; m > 0; --m) {
        text += "<Module Name=\"frmModule" + QByteArray::number(m) + "\">";
        for (int e = entries; e > 0; --e)
            text += "<lbEntry" + QByteArray::number(e) + ">文本 " + QByteArray::number(m * e) + " 的翻译</lbEntry"
                    + QByteArray::number(e) + ">";
        text += "</Module>\n";
    }
    return text + "</LocaleResources>\n";
}

} // namespace

class tst_CrashSafeWrites : public QObject
{
    Q_OBJECT

private:
    // Runs `args` over and over, killing it after delays spread from zero to a
    // little past its full run time; after every kill `target` must hold
    // exactly `before` or exactly `after`.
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
            const qint64 delayUs = fullRunUs * 12 / 10 * i / trials;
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
};

QTEST_GUILESS_MAIN(tst_CrashSafeWrites)
#include "tst_CrashSafeWrites.moc"
