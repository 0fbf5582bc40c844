// Every writer (pack saves through normalize and simplify, the combine, the
// CSV export and the check window's write-back) against targets a save must
// not replace and against a disk that fills up: each fails with the path and
// the system's reason, the target stays as it was and no temporary file is
// left beside it.
#include "packs/StructureCheck.h"
#include "../support/PackText.h"
#include "platform/QuillonError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// A valid pack of a few hundred kilobytes: its saves outgrow a small disk.
QByteArray packBytes(int modules = 300)
{
    QByteArray text;
    for (int m = 0; m < modules; ++m) {
        text += "<Module Name=\"frmModule" + QByteArray::number(m) + "\">";
        for (int e = 0; e < 20; ++e)
            text += "<lbEntry" + QByteArray::number(e) + ">Open the selected file " + QByteArray::number(m * e)
                    + "</lbEntry" + QByteArray::number(e) + ">\n";
        text += "</Module>\n";
    }
    return TPackBuilder("2052").modulesText(text).bytes();
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

constexpr rlim_t kFileSizeLimit = 64 * 1024;

// Files larger than kFileSizeLimit cannot be written while this lives: the
// system answers EFBIG ("File too large") instead of sending SIGXFSZ.
class TFileSizeLimit
{
public:
    TFileSizeLimit()
    {
        getrlimit(RLIMIT_FSIZE, &FOld);
        FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = FOld;
        limit.rlim_cur = kFileSizeLimit;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~TFileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &FOld);
        std::signal(SIGXFSZ, FOldHandler);
    }

private:
    rlimit FOld{};
    void (*FOldHandler)(int) = SIG_DFL;
};

} // namespace

class tst_SaveTargets : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir FDir;
    QString FPack;    // the input of every writer
    QString FPacks;   // a folder holding it, for the combine

    // Runs one writer into `target`; returns its error message, empty on
    // success. `limited`: files cannot grow past kFileSizeLimit meanwhile.
    QString write(const QString &writer, const QString &target, bool limited)
    {
        if (writer == u"check window") {
            TCheckXmlError checker;
            checker.CheckError(FPack);
            std::unique_ptr<TFileSizeLimit> limit;
            if (limited)
                limit = std::make_unique<TFileSizeLimit>();
            try {
                checker.SaveToFile(target);
            } catch (const EQuillonError &e) {
                return e.message();
            }
            return QString();
        }
        QStringList args;
        if (writer == u"normalize" || writer == u"simplify")
            args = {writer, FPack, target};
        else if (writer == u"csv")
            args = {writer, FPack, FPack, target};
        else
            args = {writer, FPacks, target, QStringLiteral("--locale-id"), QStringLiteral("2052")};
        QProcess cli;
        if (limited)
            cli.setChildProcessModifier([] {
                rlimit limit;
                getrlimit(RLIMIT_FSIZE, &limit);
                limit.rlim_cur = kFileSizeLimit;
                setrlimit(RLIMIT_FSIZE, &limit);
                std::signal(SIGXFSZ, SIG_IGN);
            });
        cli.start(QStringLiteral(QUILLON_PACK_EXE), args);
        if (!cli.waitForFinished(60000) || cli.exitStatus() != QProcess::NormalExit)
            return QStringLiteral("<quillon-pack did not finish>");
        const QString err = QString::fromUtf8(cli.readAllStandardError());
        if (cli.exitCode() == 0)
            return QString();
        return err.isEmpty() ? QStringLiteral("<failed without a message>") : err;
    }

    // Nothing but `expected` in `folder`: no temporary file left behind.
    static void onlyHolds(const QString &folder, const QStringList &expected)
    {
        QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        names.sort();
        QStringList sorted = expected;
        sorted.sort();
        QCOMPARE(names, sorted);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(FDir.isValid());
        QVERIFY(QFileInfo(QStringLiteral(QUILLON_PACK_EXE)).isExecutable());
        FPack = FDir.filePath(QStringLiteral("in.mui"));
        QVERIFY(writeAll(FPack, packBytes()));
        FPacks = FDir.filePath(QStringLiteral("packs"));
        QVERIFY(QDir().mkpath(FPacks));
        QVERIFY(QFile::copy(FPack, FPacks + QStringLiteral("/one.mui")));
    }

    // A FIFO, a folder or a device given as the output is refused: it is
    // neither replaced by a regular file nor written into.
    void notARegularFile_data()
    {
        QTest::addColumn<QString>("writer");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        for (const char *writer : {"normalize", "simplify", "combine", "csv", "check window"}) {
            const QString name = QLatin1String(writer) == u"csv" ? QStringLiteral("out.csv") : QStringLiteral("out.mui");
            for (const char *kind : {"FIFO", "folder", "device", "link to a FIFO"})
                QTest::addRow("%s, %s", writer, kind) << QString::fromLatin1(writer) << name << QString::fromLatin1(kind);
        }
    }
    void notARegularFile()
    {
        QFETCH(QString, writer);
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString target = folder.filePath(name);
        const QByteArray node = QFile::encodeName(kind == u"link to a FIFO" ? folder.filePath(QStringLiteral("fifo")) : target);
        mode_t type = S_IFIFO;
        if (kind == u"folder") {
            QVERIFY(QDir().mkdir(target));
        } else {
            if (kind == u"device") {
                // A copy of /dev/null's node, made here so that a fault
                // could only ever replace the copy.
                if (::mknod(node.constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
                    QSKIP("making a device node needs root");
                type = S_IFCHR;
            } else {
                QCOMPARE(::mkfifo(node.constData(), 0600), 0);
            }
            if (kind == u"link to a FIFO")
                QVERIFY(QFile::link(QString::fromLocal8Bit(node), target));
        }

        const QString message = write(writer, target, false);
        QVERIFY2(message.contains(QDir::toNativeSeparators(target)), qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("not a regular file")), qPrintable(message));
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(target).constData(), &st), 0);
        if (kind == u"folder")
            QVERIFY(S_ISDIR(st.st_mode));
        else
            QCOMPARE(st.st_mode & S_IFMT, type);
    }

    // Through a link to a regular file a save writes that file and keeps the link.
    void linkToRegularFileIsWrittenThrough()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString real = folder.filePath(QStringLiteral("real.mui"));
        const QString link = folder.filePath(QStringLiteral("link.mui"));
        QVERIFY(writeAll(real, "old\n"));
        QVERIFY(QFile::link(real, link));
        QCOMPARE(write(QStringLiteral("normalize"), link, false), QString());
        QVERIFY(QFileInfo(link).isSymLink());
        QVERIFY(readAll(real).startsWith("<?xml"));
    }

    // A file that cannot grow (the disk is full, or the file-size limit is
    // reached) fails the save with the system's reason and the path; the old
    // file stays and no temporary file is left. The limit is always there to
    // try; a small disk only where this account may mount one.
    void fullDisk_data()
    {
        QTest::addColumn<QString>("writer");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("smallDisk");
        for (const char *writer : {"normalize", "simplify", "combine", "csv", "check window"}) {
            const QString name = QLatin1String(writer) == u"csv" ? QStringLiteral("out.csv") : QStringLiteral("out.mui");
            QTest::addRow("%s, file-size limit", writer) << QString::fromLatin1(writer) << name << false;
            QTest::addRow("%s, full disk", writer) << QString::fromLatin1(writer) << name << true;
        }
    }
    void fullDisk()
    {
        QFETCH(QString, writer);
        QFETCH(QString, name);
        QFETCH(bool, smallDisk);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString target = folder.filePath(name);
        bool mounted = false;
        const auto unmount = qScopeGuard([&] {
            if (mounted)
                QProcess::execute(QStringLiteral("umount"), {folder.path()});
        });
        if (smallDisk) {
            QProcess mount;
            mount.start(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                  QStringLiteral("size=64k"), QStringLiteral("tmpfs"), folder.path()});
            mounted = mount.waitForFinished(10000) && mount.exitStatus() == QProcess::NormalExit && mount.exitCode() == 0;
            if (!mounted)
                QSKIP("cannot mount a small file system here");
        }
        const QByteArray old = "old contents\n";
        QVERIFY(writeAll(target, old));

        const QString message = write(writer, target, !smallDisk);
        const QString reason = smallDisk ? QString::fromLocal8Bit(strerror(ENOSPC)) : QString::fromLocal8Bit(strerror(EFBIG));
        QVERIFY2(message.contains(QDir::toNativeSeparators(target)), qPrintable(message));
        QVERIFY2(message.contains(reason), qPrintable(message));
        QVERIFY2(!message.contains(QStringLiteral("Unknown error")), qPrintable(message));
        QCOMPARE(readAll(target), old);
        onlyHolds(folder.path(), {name});
    }
};

QTEST_GUILESS_MAIN(tst_SaveTargets)
#include "tst_SaveTargets.moc"
