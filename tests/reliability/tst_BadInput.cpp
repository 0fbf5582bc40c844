// The bad-input catalogue: each file of tests/fixtures/bad, and a few made
// here because of their size, through the real entry points: the pack
// document, the editor's Open Source command and `quillon-pack check`; then
// read-only targets, a combine whose folder vanishes and a source scan that
// meets a unit it cannot read. Each
// gives its defined reading or a clear error naming the file; none crashes
// or hangs, and no file is changed.
#include "editor/MainWindow.h"
#include "tools/PackTools.h"
#include "platform/QuillonError.h"
#include "../support/PackText.h"
#include "platform/ui/Commands.h"
#include "platform/ui/Prompts.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Expected reading of a bad file: Error means a thrown EQuillonError naming the file and the
// reason, Valid means LoadResource returns true, Invalid means it loads without error but returns
// false. Test data carries it as an int.
enum Outcome { Error, Valid, Invalid };

// SHA-256 of the file's bytes, or an empty array when the file cannot be opened.
QByteArray digest(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&f);
    return hash.result();
}

} // namespace

class tst_BadInput : public QObject
{
    Q_OBJECT

private:
    // Holds every file made by made(); it lives as long as the test object, so files of earlier
    // rows stay until the end unless a test removes them.
    QTemporaryDir FDir;

    // Runs one file through the three entry points in turn and then checks its SHA-256 against the
    // one taken first, so any write by the document, the editor or the CLI fails the row; `reason`
    // is only checked when `outcome` is Error.
    void throughEveryEntry(const QString &path, int outcome, const QString &reason)
    {
        const QByteArray before = digest(path);

        // The document.
        {
            TbxLocaleResource pack;
            bool valid = false;
            QString message;
            try {
                valid = pack.LoadResource(path);
            } catch (const EQuillonError &e) {
                message = e.message();
            }
            // For Error the pack must also be left unloaded; otherwise no message at all may be
            // thrown.
            if (outcome == Error) {
                QVERIFY2(message.contains(path), qPrintable(message));
                QVERIFY2(message.contains(reason), qPrintable(message));
                QVERIFY(!pack.Loaded());
            } else {
                QVERIFY2(message.isEmpty(), qPrintable(message));
                QCOMPARE(valid, outcome == Valid);
            }
        }

        // The editor: the error is shown and the window goes on with an empty reference.
        {
            // The path given to AnswerPath is what the Open Source command's file prompt receives;
            // errors it shows are collected instead of displayed.
            TPromptsScope prompts;
            TfrmEditor w;
            prompts.AnswerPath(path);
            const bool done = w.Commands().actOpenRefer->Execute();
            // Only Error makes the command fail; an Invalid pack still opens.
            QCOMPARE(done, outcome != Error);
            if (outcome == Error) {
                QCOMPARE(prompts.Errors().size(), 1);
                QVERIFY2(prompts.Errors().first().contains(path), qPrintable(prompts.Errors().first()));
                QVERIFY(!w.Refer().Loaded());
            } else {
                QVERIFY(prompts.Errors().isEmpty());
            }
            // Any prompt the test did not prepare an answer for counts as unexpected and fails the
            // row.
            QVERIFY(!prompts.Unexpected());
        }

        // The command line.
        {
            QProcess cli;
            cli.start(QStringLiteral(QUILLON_PACK_EXE), {QStringLiteral("check"), path});
            // The two-minute limit turns a hang into a failure; the large rows need time to read.
            QVERIFY(cli.waitForFinished(120000));
            QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
            // Exit code of `check`: 2 for an error, 0 for a valid pack, 1 for one that loads but
            // is invalid.
            const int expected = outcome == Error ? 2 : outcome == Valid ? 0 : 1;
            QCOMPARE(cli.exitCode(), expected);
            if (outcome == Error) {
                const QString err = QString::fromUtf8(cli.readAllStandardError());
                QVERIFY2(err.contains(path) && err.contains(reason), qPrintable(err));
            }
        }

        QCOMPARE(digest(path), before);
    }

    // Writes `bytes` into FDir under `name`, overwriting an earlier file of that name, and aborts
    // the whole run if the write is short.
    QString made(const QString &name, const QByteArray &bytes)
    {
        const QString path = FDir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

private Q_SLOTS:
    void catalogue_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("reason");
        // An empty reason: the contains() checks only run for Error rows.
        QTest::newRow("empty file: an empty pack") << "empty.mui" << int(Invalid) << QString();
        QTest::newRow("binary garbage") << "garbage.mui" << int(Error) << "line 1";
        QTest::newRow("truncated in a tag") << "truncated-in-tag.mui" << int(Error) << "line 10";
        QTest::newRow("truncated in an attribute") << "truncated-in-attribute.mui" << int(Error) << "line 8";
        QTest::newRow("truncated in a comment") << "truncated-in-comment.mui" << int(Error) << "line 8";
        QTest::newRow("UTF-16 without BOM") << "utf16-without-bom.mui" << int(Error) << "UTF-16";
        QTest::newRow("BOM contradicts the declaration: the BOM wins") << "bom-contradicts-declaration.mui" << int(Valid) << QString();
        QTest::newRow("unknown encoding") << "unknown-encoding.mui" << int(Error) << "x-no-such-encoding";
        QTest::newRow("billion laughs") << "billion-laughs.mui" << int(Error) << "entities";
        QTest::newRow("quadratic blowup") << "quadratic-blowup.mui" << int(Error) << "entities";
        QTest::newRow("attribute without quotes") << "attribute-without-quotes.mui" << int(Error) << "line 8";
        QTest::newRow("unterminated CDATA") << "unterminated-cdata.mui" << int(Error) << "line 9";
    }
    void catalogue()
    {
        QFETCH(QString, file);
        QFETCH(int, outcome);
        QFETCH(QString, reason);
        // Fixture names are relative to the bad folder under QUILLON_FIXTURES.
        throughEveryEntry(QStringLiteral(QUILLON_FIXTURES "/bad/") + file, outcome, reason);
    }

    // Too large to keep in the repository.
    void large_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a million nested elements") << "nested";
        QTest::newRow("a 64 MiB single line") << "line";
        QTest::newRow("module name and ident of 1 MiB") << "names";
    }
    void large()
    {
        QFETCH(QString, kind);
        TPackBuilder pack("2052");
        int outcome = Valid;
        if (kind == QLatin1String("nested")) {
            // The structure check reports the unknown nesting; the reader copes.
            pack.modulesText("<Module Name=\"m\">" + QByteArray("<a>").repeated(1000000) + QByteArray("</a>").repeated(1000000)
                             + "</Module>");
            outcome = Invalid;
        } else if (kind == QLatin1String("line")) {
            // 64 << 20 is 67,108,864 bytes of 'x' as one entry's text, with no line break.
            pack.module("m", {{"a", QByteArray(64 << 20, 'x')}});
        } else {
            // 1 << 20 is 1,048,576 bytes, used for both the module name and the entry ident.
            const QByteArray name(1 << 20, 'n');
            pack.module(name, {{name, "text"}});
        }
        // These rows never expect an error, so the reason is empty.
        throughEveryEntry(made(kind + QStringLiteral(".mui"), pack.bytes()), outcome, QString());
    }

    // A read-only target of Save As, the CSV export and the combine: the
    // save fails with a message naming it and the file stays as it was; the
    // typed work stays too.
    void readOnlyTarget_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("target");
        QTest::newRow("Save As") << "save-as" << "locked.mui";
        QTest::newRow("CSV export") << "csv" << "locked.csv";
        QTest::newRow("combine output") << "combine" << "locked-combined.mui";
    }
    void readOnlyTarget()
    {
        QFETCH(QString, entry);
        QFETCH(QString, target);
        const QString task = made(QStringLiteral("task.mui"), TPackBuilder("2052").module("m", {{"a", "x"}}).bytes());
        const QString locked = made(target, "old contents\n");
        // Leaves only read bits for the owner and user, so an ordinary account cannot open it for
        // writing.
        QVERIFY(QFile::setPermissions(locked, QFile::ReadOwner | QFile::ReadUser));
        // Permissions do not stop root; an immutable file does.
        const bool immutable = QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), locked}) == 0;
        // Runs on every exit, skips included: restores write access and deletes the file so FDir
        // can remove its folder.
        const auto unlock = qScopeGuard([&] {
            if (immutable)
                QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), locked});
            QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner);
            QFile::remove(locked);
        });
        {
            QFile probe(locked);
            // A successful append means nothing blocks the write, so the row would prove nothing;
            // the probe opens and closes without writing.
            if (probe.open(QIODevice::Append))
                QSKIP("this account can write the read-only file (root without chattr)");
        }
        const QByteArray before = digest(locked);
        if (entry == QLatin1String("save-as")) {
            TPromptsScope prompts;
            TfrmEditor w;
            prompts.AnswerPath(task);
            QVERIFY(w.Commands().actOpenRefer->Execute());
            // The task must be open before the edit, so that WriteStr changes the task the failed
            // Save As then tries to write.
            w.OpenTaskFile(task);
            w.Task().WriteStr(QStringLiteral("m"), QStringLiteral("a"), QStringLiteral("y"));
            prompts.AnswerPath(locked);
            QVERIFY(!w.Commands().actSaveAs->Execute());
            QCOMPARE(prompts.Errors().size(), 1);
            QVERIFY2(prompts.Errors().first().contains(locked), qPrintable(prompts.Errors().first()));
            // The typed value survives the failed save in memory.
            QCOMPARE(w.Task().ReadStr(QStringLiteral("m"), QStringLiteral("a"), QString()), QStringLiteral("y"));
        } else {
            QStringList args;
            if (entry == QLatin1String("csv")) {
                // The task serves as both reference and task; only the output path matters here.
                args = {QStringLiteral("csv"), task, task, locked};
            } else {
                // Combine takes a folder, so the task is copied into one of its own.
                QDir(FDir.path()).mkpath(QStringLiteral("packs"));
                QFile::copy(task, FDir.filePath(QStringLiteral("packs/one.mui")));
                args = {QStringLiteral("combine"), FDir.filePath(QStringLiteral("packs")), locked,
                        QStringLiteral("--locale-id"), QStringLiteral("2052")};
            }
            QProcess cli;
            cli.start(QStringLiteral(QUILLON_PACK_EXE), args);
            QVERIFY(cli.waitForFinished(60000));
            QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
            // The CLI reports a failed write with exit code 2, the same code `check` uses for an
            // error.
            QCOMPARE(cli.exitCode(), 2);
            const QString err = QString::fromUtf8(cli.readAllStandardError());
            QVERIFY2(err.contains(locked), qPrintable(err));
        }
        // Compared for every entry, so even the CLI paths must leave the locked file's bytes
        // untouched.
        QCOMPARE(digest(locked), before);
    }

    // The folder of a combine vanishes while its files are read: the combine
    // stops with an error naming a file of it, and writes nothing.
    void folderVanishesDuringCombine()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // Twelve packs named p00 to p11, each with one distinct entry so they do not collide when
        // merged.
        for (int i = 0; i < 12; ++i) {
            QFile f(folder.filePath(QStringLiteral("p%1.mui").arg(i, 2, 10, QLatin1Char('0'))));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(TPackBuilder("1033").module("m", {{"e" + QByteArray::number(i), "x"}}).bytes());
        }
        TCombine combine;
        combine.SetDesc(QStringLiteral("1033"), QStringLiteral("T"), QStringLiteral("D"), QStringLiteral("1"));
        // When the callback reports 0 files merged the whole folder is deleted, so the combine
        // meets missing files while it reads the folder.
        combine.OnMerged = [&](qsizetype merged) {
            if (merged == 0)
                QVERIFY(folder.remove());
        };
        QString message;
        try {
            combine.LoadFromPath(folder.path());
        } catch (const EQuillonError &e) {
            message = e.message();
        }
        // The message must name a path inside the folder and say it is gone.
        QVERIFY2(message.contains(folder.path()) && message.contains(QLatin1String("gone")), qPrintable(message));

        // A folder that is not there at all is named too.
        TCombine missing;
        missing.SetDesc(QStringLiteral("1033"), QStringLiteral("T"), QStringLiteral("D"), QStringLiteral("1"));
        // The folder was removed above, so the same path now names a folder that does not exist at
        // all.
        QVERIFY_THROWS_EXCEPTION(EQuillonError, missing.LoadFromPath(folder.path()));
    }

    // A unit the scan cannot read: the scan stops with an error naming it and
    // writes nothing. Root reads any file, so then the scan runs as nobody.
    void unreadableUnitDuringScan()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // 0x7755 gives owner and user full rights and group and others read and execute, so
        // account 65534 can list the folder and read a.pas.
        QVERIFY(QFile::setPermissions(folder.path(), QFileDevice::Permissions(0x7755)));
        const QString readable = folder.filePath(QStringLiteral("a.pas"));
        const QString unreadable = folder.filePath(QStringLiteral("b.pas"));
        // Both units get the same text, so only the permissions of b.pas set them apart.
        for (const QString &path : {readable, unreadable}) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("unit u;\ninterface\nconst s = '\xE4\xB8\xAD\xE6\x96\x87';\nimplementation\nend.\n");
        }
        // No permission bits at all: only an account that reads every file can open b.pas.
        QVERIFY(QFile::setPermissions(unreadable, QFileDevice::Permissions()));
        QString program = QStringLiteral(QUILLON_PACK_EXE);
        QStringList args = {QStringLiteral("scan"), folder.path()};
        {
            QFile probe(unreadable);
            // Reading succeeded, so this account ignores permissions and the scan must run as
            // another.
            if (probe.open(QIODevice::ReadOnly)) {
                // Root: the same scan as an account without rights.
                args.prepend(program);
                // The command becomes setpriv with uid and gid 65534 and no groups, followed by
                // the pack executable and the original scan arguments.
                args = QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                   QStringLiteral("--clear-groups")}
                       + args;
                program = QStringLiteral("setpriv");
                QProcess check;
                // Checks that setpriv exists and that the executable runs as that account, here
                // with --help, before trusting the real run.
                check.start(program, {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                      QStringLiteral("--clear-groups"), QStringLiteral(QUILLON_PACK_EXE),
                                      QStringLiteral("--help")});
                if (!check.waitForFinished(30000) || check.exitStatus() != QProcess::NormalExit
                    || check.exitCode() != 0)
                    QSKIP("this account reads every file and cannot run the scan as another");
            }
        }
        // The folder listing before and after must match, which shows the scan made no file.
        const QStringList before = QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        QProcess cli;
        cli.start(program, args);
        QVERIFY(cli.waitForFinished(60000));
        QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
        QCOMPARE(cli.exitCode(), 2);
        const QString err = QString::fromUtf8(cli.readAllStandardError());
        QVERIFY2(err.contains(unreadable) && err.contains(QLatin1String("cannot be read")), qPrintable(err));
        QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    }
};

// QTEST_MAIN builds a QApplication when widgets are linked, which the editor window in these tests
// needs.
QTEST_MAIN(tst_BadInput)
#include "tst_BadInput.moc"
