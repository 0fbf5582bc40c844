#include "platform/QuillonError.h"
#include "platform/SingleInstance.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>

class tst_SingleInstance : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void secondStartActivatesFirst();
    void secondStartForwardsFiles();
    void killedPrimaryLeavesNoBlock();
    void leftoverLock_data();
    void leftoverLock();
    void privateFolderChosen_data();
    void privateFolderChosen();
    void plantedFolderRefused_data();
    void plantedFolderRefused();

private:
    // The temp folder of this test and its children, so nothing is left in
    // the shared one.
    QTemporaryDir FTemp;
    QByteArray FOldTmp, FOldRuntime;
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

void tst_SingleInstance::initTestCase()
{
    QVERIFY(FTemp.isValid());
    FOldTmp = qgetenv("TMPDIR");
    FOldRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QFile::encodeName(FTemp.path()));
    qunsetenv("XDG_RUNTIME_DIR");
}

void tst_SingleInstance::cleanupTestCase()
{
    FOldTmp.isNull() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", FOldTmp);
    if (!FOldRuntime.isNull())
        qputenv("XDG_RUNTIME_DIR", FOldRuntime);
}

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
        QDir().mkdir(instance.Folder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        held = std::make_unique<QLockFile>(instance.LockFilePath());
        held->setStaleLockTime(0);
        QVERIFY(held->tryLock(0));
    } else {
        QDir().mkdir(instance.Folder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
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

namespace {

QString UserFolder()
{
    return QDir(QDir::tempPath()).filePath(QStringLiteral("quillon-u%1").arg(::getuid()));
}

// Sets XDG_RUNTIME_DIR for the life of the object.
struct TRuntimeDir
{
    explicit TRuntimeDir(const QString &path) { qputenv("XDG_RUNTIME_DIR", QFile::encodeName(path)); }
    ~TRuntimeDir() { qunsetenv("XDG_RUNTIME_DIR"); }
};

} // namespace

// The lock and the socket lie in a folder only this user can write: the
// session's runtime folder when it is private, else a 0700 folder of the
// user's own in the temp folder, made when missing.
void tst_SingleInstance::privateFolderChosen_data()
{
    QTest::addColumn<int>("runtimeMode");   // -1: no XDG_RUNTIME_DIR
    QTest::addColumn<bool>("runtimeUsed");
    QTest::newRow("no runtime folder") << -1 << false;
    QTest::newRow("private runtime folder") << 0700 << true;
    QTest::newRow("runtime folder open to others is passed over") << 0777 << false;
}

void tst_SingleInstance::privateFolderChosen()
{
    QFETCH(int, runtimeMode);
    QFETCH(bool, runtimeUsed);
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    std::unique_ptr<TRuntimeDir> env;
    if (runtimeMode >= 0) {
        QCOMPARE(::chmod(QFile::encodeName(runtime.path()).constData(), mode_t(runtimeMode)), 0);
        env = std::make_unique<TRuntimeDir>(runtime.path());
    }
    const QString expected = runtimeUsed ? runtime.path() : UserFolder();

    TSingleInstance instance(UniqueName());
    QVERIFY(instance.Claim());
    QCOMPARE(instance.Folder(), expected);
    QCOMPARE(QFileInfo(instance.LockFilePath()).absolutePath(), expected);
    QCOMPARE(QFileInfo(instance.ServerName()).absolutePath(), expected);
    QVERIFY(QFileInfo::exists(instance.ServerName()));
    struct stat st;
    QCOMPARE(::lstat(QFile::encodeName(expected).constData(), &st), 0);
    QVERIFY(S_ISDIR(st.st_mode));
    QCOMPARE(st.st_uid, ::getuid());
    QCOMPARE(int(st.st_mode & 0777), 0700);
}

// A folder at the user's place in the temp folder that someone else could
// have filled is not used: the start stops and says why.
void tst_SingleInstance::plantedFolderRefused_data()
{
    QTest::addColumn<QString>("planted");
    QTest::addColumn<QString>("reason");
    QTest::newRow("open to others") << QStringLiteral("open") << QStringLiteral("mode 0777");
    QTest::newRow("symbolic link") << QStringLiteral("link") << QStringLiteral("symbolic link");
    QTest::newRow("another user's") << QStringLiteral("foreign") << QStringLiteral("another user");
}

void tst_SingleInstance::plantedFolderRefused()
{
    QFETCH(QString, planted);
    QFETCH(QString, reason);
    const QString folder = UserFolder();
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    // what the earlier tests made there
    QFile::remove(folder);
    QDir(folder).removeRecursively();
    if (planted == u"link") {
        QVERIFY(QFile::link(elsewhere.path(), folder));
    } else {
        QVERIFY(QDir().mkdir(folder));
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), planted == u"open" ? 0777 : 0700), 0);
        if (planted == u"foreign") {
            if (::getuid() != 0 || ::chown(QFile::encodeName(folder).constData(), 65534, 65534) != 0) {
                QDir(folder).removeRecursively();
                QSKIP("making a folder of another user needs root");
            }
        }
    }
    TSingleInstance instance(UniqueName());
    try {
        instance.Claim();
        QFAIL("a planted folder was used");
    } catch (const EQuillonError &e) {
        QVERIFY2(e.message().startsWith(QDir::toNativeSeparators(folder) + u':'), qPrintable(e.message()));
        QVERIFY2(e.message().contains(reason), qPrintable(e.message()));
    }
    QVERIFY(!QFileInfo::exists(instance.LockFilePath()));
    if (planted == u"link")
        QVERIFY(QFile::remove(folder));
    else
        QVERIFY(QDir(folder).removeRecursively());
}

QTEST_GUILESS_MAIN(tst_SingleInstance)
#include "tst_SingleInstance.moc"
