#include "platform/QuillonError.h"
#include "platform/SingleInstance.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QtTest>

#include <memory>

class tst_SingleInstance : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void secondStartActivatesFirst();
    void secondStartForwardsFiles();
    void killedPrimaryLeavesNoBlock();
    void leftoverLock_data();
    void leftoverLock();
};

namespace {

// Names unique to this test process and call, so parallel runs never meet.
QString UniqueName()
{
    static int counter = 0;
    return QStringLiteral("quillon-test-%1-%2").arg(QCoreApplication::applicationPid()).arg(++counter);
}

// One run of the probe program; killed on destruction if still running.
class TProbe
{
public:
    explicit TProbe(const QString &name, const QStringList &files = {})
    {
        FProcess.setProcessChannelMode(QProcess::SeparateChannels);
        FProcess.start(QStringLiteral(PROBE_EXE), QStringList{name} + files);
    }
    ~TProbe()
    {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.kill();
            FProcess.waitForFinished(5000);
        }
    }

    // Waits for `line` on the probe's stdout.
    bool WaitForLine(const QByteArray &line, int ms = 10000)
    {
        QDeadlineTimer deadline(ms);
        for (;;) {
            while (FProcess.canReadLine()) {
                if (FProcess.readLine().trimmed() == line)
                    return true;
            }
            if (FProcess.state() == QProcess::NotRunning) {
                const QList<QByteArray> rest = FProcess.readAllStandardOutput().split('\n');
                return rest.contains(line);
            }
            if (deadline.hasExpired())
                return false;
            FProcess.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        }
    }

    bool Finished(int ms = 10000) { return FProcess.waitForFinished(ms); }
    int ExitCode() const { return FProcess.exitStatus() == QProcess::NormalExit ? FProcess.exitCode() : -1; }
    QByteArray Errors() { return FProcess.readAllStandardError(); }
    void Kill()
    {
        FProcess.kill();   // SIGKILL: no destructors, no clean-up
        FProcess.waitForFinished(5000);   // reaped, so its PID is really gone
    }

private:
    QProcess FProcess;
};

} // namespace

void tst_SingleInstance::secondStartActivatesFirst()
{
    const QString name = UniqueName();
    TProbe first(name);
    QVERIFY2(first.WaitForLine("primary"), first.Errors().constData());

    TProbe second(name);
    QVERIFY2(second.WaitForLine("secondary"), second.Errors().constData());
    QVERIFY(second.Finished());
    QCOMPARE(second.ExitCode(), 0);

    QVERIFY(first.WaitForLine("activated"));
    QVERIFY(first.Finished());
    QCOMPARE(first.ExitCode(), 0);
}

// The files of a later start reach the running instance intact, whatever
// characters their paths hold, and the request still brings it forward.
void tst_SingleInstance::secondStartForwardsFiles()
{
    const QString name = UniqueName();
    TProbe first(name);
    QVERIFY2(first.WaitForLine("primary"), first.Errors().constData());

    const QStringList files{QStringLiteral("/tmp/a b/参照 100%.mui"), QStringLiteral("/tmp/tab\there/task.mui")};
    TProbe second(name, files);
    QVERIFY2(second.WaitForLine("secondary"), second.Errors().constData());
    QVERIFY(second.Finished());
    QCOMPARE(second.ExitCode(), 0);

    QVERIFY(first.WaitForLine(("open:" + files.join(QLatin1Char('|'))).toUtf8()));
    QVERIFY(first.WaitForLine("activated"));
    QVERIFY(first.Finished());
}

void tst_SingleInstance::killedPrimaryLeavesNoBlock()
{
    const QString name = UniqueName();
    const QString lockPath = TSingleInstance(name).LockFilePath();
    {
        TProbe crashed(name);
        QVERIFY2(crashed.WaitForLine("primary"), crashed.Errors().constData());
        crashed.Kill();
    }
    // The killed primary left its lock (and its socket) behind; without that
    // this test would prove nothing.
    QVERIFY(QFile::exists(lockPath));

    TProbe next(name);
    QVERIFY2(next.WaitForLine("primary"), next.Errors().constData());
    TProbe later(name);
    QVERIFY2(later.WaitForLine("secondary"), later.Errors().constData());
    QVERIFY(later.Finished());
    QCOMPARE(later.ExitCode(), 0);
    QVERIFY(next.WaitForLine("activated"));
    QVERIFY(next.Finished());
    QCOMPARE(next.ExitCode(), 0);
}

void tst_SingleInstance::leftoverLock_data()
{
    QTest::addColumn<bool>("liveOwner");
    QTest::addColumn<bool>("expectPrimary");

    // A lock file cut short by a crash names no owner; with nobody answering
    // it is a leftover and the start goes ahead.
    QTest::newRow("unreadable lock, nobody listening") << false << true;
    // A live owner that does not answer is reported, not pushed aside.
    QTest::newRow("live owner that does not answer") << true << false;
}

void tst_SingleInstance::leftoverLock()
{
    QFETCH(bool, liveOwner);
    QFETCH(bool, expectPrimary);

    TSingleInstance instance(UniqueName());
    std::unique_ptr<QLockFile> held;
    if (liveOwner) {
        // This test process holds the lock but never listens.
        held = std::make_unique<QLockFile>(instance.LockFilePath());
        held->setStaleLockTime(0);
        QVERIFY(held->tryLock(0));
    } else {
        QFile empty(instance.LockFilePath());
        QVERIFY(empty.open(QIODevice::WriteOnly | QIODevice::Truncate));
        empty.close();
    }

    if (expectPrimary) {
        QVERIFY(instance.Claim());
        return;
    }
    try {
        instance.Claim();
        QFAIL("Claim should have failed");
    } catch (const EQuillonError &e) {
        QVERIFY2(e.message().contains(QDir::toNativeSeparators(instance.LockFilePath())), qPrintable(e.message()));
        QVERIFY2(e.message().contains(QStringLiteral("does not answer")), qPrintable(e.message()));
    }
}

QTEST_GUILESS_MAIN(tst_SingleInstance)
#include "tst_SingleInstance.moc"
