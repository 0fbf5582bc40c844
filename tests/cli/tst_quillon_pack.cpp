// Runs the built quillon-pack on small packs and checks its output and exit codes.

#include "../support/PackText.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct TRun
{
    // Stays -1 when the process times out or crashes, which tells those runs apart from any real
    // exit code.
    int code = -1;
    QString out;
    QString err;
};

// A pack with a valid description around the given module lines; line 8 is
// the first module line.
QByteArray packWith(const QByteArray &moduleLines, const QByteArray &rootTag = "<LocaleResources LocaleID=\"2052\">")
{
    return TPackBuilder()
        .rootTag(rootTag)
        .layout(TPackBuilder::TLayout::Indented)
        .description("Chinese", "Chinese Pack", "1.0")
        .modulesText(moduleLines)
        .bytes();
}

// A module that passes the structure check. The "valid" row uses it to expect code 0 and no
// messages.
const QByteArray kGoodModule = "\t<Module Name=\"frmMain\">\n"
                               "\t\t<btnOK>OK</btnOK>\n"
                               "\t</Module>\n";

} // namespace

class tst_quillon_pack : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void check_data();
    void check();
    void checkGoesOnAfterAFailingFile();
    void stats();
    void unreadableFile_data();
    void unreadableFile();
    void normalizeSortsIntoReadableLayout();
    void normalizeWritesPackWithoutStructureErrors_data();
    void normalizeWritesPackWithoutStructureErrors();
    void normalizeFailureWritesNothing_data();
    void normalizeFailureWritesNothing();
    void badUsage_data();
    void badUsage();
    void helpListsCommands();

private:
    QString write(const QString &name, const QByteArray &bytes);
    QString path(const QString &name) const { return FDir->filePath(name); }
    static QString shown(const QString &p) { return QDir::toNativeSeparators(p); }
    static TRun run(const QStringList &args);

    // Recreated by init, which QtTest calls before each test function and each data row, so every
    // run starts in an empty directory. The file-list check in normalizeFailureWritesNothing
    // depends on this.
    std::unique_ptr<QTemporaryDir> FDir;
};

void tst_quillon_pack::init()
{
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
}

QString tst_quillon_pack::write(const QString &name, const QByteArray &bytes)
{
    QFile file(path(name));
    // A short write aborts like a failed open, so no test runs on a truncated fixture.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write fixture %s", qPrintable(file.fileName()));
    return file.fileName();
}

TRun tst_quillon_pack::run(const QStringList &args)
{
    QProcess process;
    process.start(QStringLiteral(QUILLON_PACK_EXE), args);
    TRun result;
    // Waits up to 60 seconds. On a timeout or crash, stdout is dropped, err holds the reason and
    // code stays -1, so every comparison fails.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) {
        result.err = QStringLiteral("quillon-pack did not finish normally: ") + process.errorString();
        return result;
    }
    result.code = process.exitCode();
    // Decoded as UTF-8 because the messages contain Chinese text.
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

void tst_quillon_pack::check_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("messages");   // stdout lines before the summary
    QTest::addColumn<QString>("verdict");        // the summary after "FILE: "

    QTest::newRow("valid") << packWith(kGoodModule) << 0 << QStringList() << QStringLiteral("valid");

    QTest::newRow("unclosed entry")
        << packWith("\t<Module Name=\"frmMain\">\n"
                    "\t\t<lbA>one\n"
                    "\t\t<lbB>two</lbB>\n"
                    "\t</Module>\n")
        << 1 << QStringList{QString::fromUtf8(u8"[Error][NoEnding](line 9): lbA无结束标志")}
        << QStringLiteral("not valid (1 error, 0 warnings)");

    // The warning is found first but is listed after the error.
    QTest::newRow("errors before warnings")
        << packWith("\t<Module Name=\"frmMain\">\n"
                    "\t\t<?pi x?>\n"
                    "\t\t<btnOK>OK</btnOK>\n"
                    "\t</Module>\n")
        << 1
        << QStringList{QString::fromUtf8(u8"[Error][NoEnding](line 9): ?pi x?无结束标志"),
                       QString::fromUtf8(u8"[Warning][ExpressNotAllow](line 9): ?pi x?表达非法, 含有无效字符")}
        << QStringLiteral("not valid (1 error, 1 warning)");

    // No messages at all, yet the invalid description alone gives code 1 and its own note in the
    // verdict.
    QTest::newRow("empty LocaleID") << packWith(kGoodModule, "<LocaleResources LocaleID=\"\">") << 1
                                    << QStringList()
                                    << QStringLiteral("not valid (0 errors, 0 warnings, description invalid)");

    QTest::newRow("empty file") << QByteArray() << 1 << QStringList() << QStringLiteral("not valid (empty pack)");
}

void tst_quillon_pack::check()
{
    QFETCH(QByteArray, content);
    QFETCH(int, code);
    QFETCH(QStringList, messages);
    QFETCH(QString, verdict);

    const QString file = write(QStringLiteral("pack.mui"), content);
    const TRun r = run({QStringLiteral("check"), file});

    QCOMPARE(r.err, QString());
    QCOMPARE(r.code, code);
    // Expected stdout: the messages, then "PATH: verdict", each line ending in a newline.
    const QStringList expected = QStringList(messages) << shown(file) + QStringLiteral(": ") + verdict;
    QCOMPARE(r.out, expected.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

void tst_quillon_pack::checkGoesOnAfterAFailingFile()
{
    const QString good = write(QStringLiteral("good.mui"), packWith(kGoodModule));
    const QString missing = path(QStringLiteral("missing.mui"));
    // The `<!BOGUS>` markup makes this pack unreadable. It is reported on stderr with the missing
    // file, and only the readable packs reach stdout in argument order.
    const QString broken = write(QStringLiteral("broken.mui"), packWith("\t<Module Name=\"m\">\n\t\t<!BOGUS>\n\t</Module>\n"));
    const QString invalid = write(QStringLiteral("invalid.mui"), packWith(kGoodModule, "<LocaleResources LocaleID=\"\">"));

    // The unreadable files come first: the later ones must still be checked
    // and the worst code (2) returned, not the last one (1).
    const TRun r = run({QStringLiteral("check"), missing, broken, good, invalid});
    QCOMPARE(r.code, 2);
    QCOMPARE(r.out, shown(good) + QStringLiteral(": valid\n") + shown(invalid)
                        + QStringLiteral(": not valid (0 errors, 0 warnings, description invalid)\n"));
    QVERIFY2(r.err.contains(shown(missing)), qPrintable(r.err));
    QVERIFY2(r.err.contains(shown(broken)), qPrintable(r.err));
    QVERIFY2(!r.err.contains(shown(good)) && !r.err.contains(shown(invalid)), qPrintable(r.err));

    // Only readable packs, one not valid: 1.
    QCOMPARE(run({QStringLiteral("check"), good, invalid}).code, 1);
}

void tst_quillon_pack::stats()
{
    // "Empty" has a Name but no entry, so it is no module; the nested entry
    // counts once; the pack fails its structure check and is still described.
    const QString file = write(QStringLiteral("stats.mui"),
                               packWith("\t<Module Name=\"frmMain\">\n"
                                        "\t\t<?pi x?>\n"
                                        "\t\t<btnOK>OK</btnOK>\n"
                                        "\t</Module>\n"
                                        "\t<Module Name=\"Empty\"></Module>\n"
                                        "\t<Module Name=\"frmAbout\">\n"
                                        "\t\t<Outer><Inner>x</Inner></Outer>\n"
                                        "\t\t<lbVersion>Version</lbVersion>\n"
                                        "\t</Module>\n"));
    const TRun r = run({QStringLiteral("stats"), file});
    QCOMPARE(r.err, QString());
    QCOMPARE(r.code, 0);
    // Two modules, because "Empty" does not count. Entries are btnOK, the Outer/Inner nesting once
    // and lbVersion, giving 3. The processing instruction fails the check, so Valid is "no", while
    // the exit code stays 0.
    QCOMPARE(r.out, QStringLiteral("LocaleID: 2052\n"
                                   "Title: Chinese\n"
                                   "Description: Chinese Pack\n"
                                   "Version: 1.0\n"
                                   "Modules: 2\n"
                                   "Entries: 3\n"
                                   "Valid: no\n"));
}

void tst_quillon_pack::unreadableFile_data()
{
    QTest::addColumn<QString>("verb");
    QTest::addColumn<QByteArray>("content");   // null: no file at all

    const QByteArray bogusMarkup = packWith("\t<Module Name=\"m\">\n\t\t<!BOGUS>\n\t</Module>\n");
    // The explicit size keeps the embedded zero bytes, which the plain char-pointer constructor
    // would cut off at the first one.
    const QByteArray zipHeader("PK\x03\x04\x14\x00\x00\x00 not a pack", 20);
    QTest::newRow("check missing file") << QStringLiteral("check") << QByteArray();
    QTest::newRow("check garbage bytes") << QStringLiteral("check") << zipHeader;
    QTest::newRow("stats missing file") << QStringLiteral("stats") << QByteArray();
    QTest::newRow("stats unclassifiable markup") << QStringLiteral("stats") << bogusMarkup;
}

void tst_quillon_pack::unreadableFile()
{
    QFETCH(QString, verb);
    QFETCH(QByteArray, content);
    // A null array means no file is written. An empty but non-null array, as in the "empty file"
    // row, still writes a zero-byte file.
    const QString file = content.isNull() ? path(QStringLiteral("nothing.mui")) : write(QStringLiteral("bad.mui"), content);
    const TRun r = run({verb, file});
    QCOMPARE(r.code, 2);
    QCOMPARE(r.out, QString());
    QVERIFY2(r.err.contains(shown(file)), qPrintable(r.err));
}

void tst_quillon_pack::normalizeSortsIntoReadableLayout()
{
    QFile in(QStringLiteral(QUILLON_FIXTURES "/cli/unsorted.mui"));
    QFile golden(QStringLiteral(QUILLON_FIXTURES "/cli/unsorted.normalized.mui"));
    QVERIFY(in.open(QIODevice::ReadOnly));
    QVERIFY(golden.open(QIODevice::ReadOnly));
    const QByteArray expected = golden.readAll();

    // CR LF and blank indentation in, LF and tabs out.
    const QString source = write(QStringLiteral("unsorted.mui"), in.readAll().replace("\n", "\r\n"));
    const QString first = path(QStringLiteral("first.mui"));
    TRun r = run({QStringLiteral("normalize"), source, first});
    QCOMPARE(r.err, QString());
    QCOMPARE(r.code, 0);
    QFile out(first);
    QVERIFY(out.open(QIODevice::ReadOnly));
    QCOMPARE(out.readAll(), expected);
    out.close();

    // A normalized pack goes through unchanged, also when written over itself.
    r = run({QStringLiteral("normalize"), first, first});
    QCOMPARE(r.code, 0);
    QVERIFY(out.open(QIODevice::ReadOnly));
    QCOMPARE(out.readAll(), expected);
    QCOMPARE(run({QStringLiteral("check"), first}).code, 0);
}

void tst_quillon_pack::normalizeWritesPackWithoutStructureErrors_data()
{
    QTest::addColumn<QByteArray>("content");
    // QByteArray("") is empty but not null, so a zero-byte input file is written.
    QTest::newRow("empty file") << QByteArray("");
    QTest::newRow("empty LocaleID") << packWith(kGoodModule, "<LocaleResources LocaleID=\"\">");
}

void tst_quillon_pack::normalizeWritesPackWithoutStructureErrors()
{
    // Not valid, but the tree is what the file says: written, with a warning,
    // and the written pack gets the same verdict as the input.
    QFETCH(QByteArray, content);
    const QString input = write(QStringLiteral("in.mui"), content);
    const QString output = path(QStringLiteral("out.mui"));
    const TRun r = run({QStringLiteral("normalize"), input, output});
    // Exit code 0 with a warning naming the input. Checking the output gives the same code and the
    // same text once the path is swapped.
    QCOMPARE(r.code, 0);
    QVERIFY2(r.err.contains(shown(input)), qPrintable(r.err));
    QVERIFY(QFile::exists(output));

    const TRun before = run({QStringLiteral("check"), input});
    const TRun after = run({QStringLiteral("check"), output});
    QCOMPARE(after.code, before.code);
    QCOMPARE(after.out, QString(before.out).replace(shown(input), shown(output)));
}

void tst_quillon_pack::normalizeFailureWritesNothing_data()
{
    QTest::addColumn<QByteArray>("content");   // null: no input file
    QTest::addColumn<bool>("outputInMissingFolder");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("errorNamesOutput");

    // A missing or unparseable input and a missing output folder give 2. Structure errors give 1.
    // Only the missing folder is reported by the output's name.
    QTest::newRow("missing input") << QByteArray() << false << 2 << false;
    QTest::newRow("unparseable input") << packWith("\t<Module Name=\"m\">\n\t\t<!BOGUS>\n\t</Module>\n") << false << 2
                                       << false;
    // Written back, the parser's recovery would nest the module "a" inside "m".
    QTest::newRow("structure errors") << packWith("\t<Module Name=\"m\">\n"
                                                  "\t\t<lbZ>one\n"
                                                  "\t</Module>\n"
                                                  "\t<Module Name=\"a\">\n"
                                                  "\t\t<x>1</x>\n"
                                                  "\t</Module>\n")
                                      << false << 1 << false;
    QTest::newRow("output folder missing") << packWith(kGoodModule) << true << 2 << true;
}

void tst_quillon_pack::normalizeFailureWritesNothing()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, outputInMissingFolder);
    QFETCH(int, code);
    QFETCH(bool, errorNamesOutput);

    const QString input = content.isNull() ? path(QStringLiteral("absent.mui")) : write(QStringLiteral("in.mui"), content);
    const QString output = path(outputInMissingFolder ? QStringLiteral("no/such/folder/out.mui") : QStringLiteral("out.mui"));
    const TRun r = run({QStringLiteral("normalize"), input, output});
    QCOMPARE(r.code, code);
    QVERIFY2(r.err.contains(shown(errorNamesOutput ? output : input)), qPrintable(r.err));
    QVERIFY(!QFile::exists(output));
    // Nothing but the input is left behind (no temporary file either).
    QCOMPARE(QDir(FDir->path()).entryList(QDir::Files), content.isNull() ? QStringList() : QStringList{QStringLiteral("in.mui")});
}

void tst_quillon_pack::badUsage_data()
{
    QTest::addColumn<QStringList>("args");
    // Each of these must exit with 2, print nothing on stdout and show the usage text on stderr.
    QTest::newRow("no command") << QStringList();
    QTest::newRow("unknown command") << QStringList{QStringLiteral("verify"), QStringLiteral("a.mui")};
    QTest::newRow("check without file") << QStringList{QStringLiteral("check")};
    QTest::newRow("stats with two files") << QStringList{QStringLiteral("stats"), QStringLiteral("a.mui"), QStringLiteral("b.mui")};
    QTest::newRow("normalize with one file") << QStringList{QStringLiteral("normalize"), QStringLiteral("a.mui")};
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--frobnicate"), QStringLiteral("check"), QStringLiteral("a.mui")};
}

void tst_quillon_pack::badUsage()
{
    QFETCH(QStringList, args);
    const TRun r = run(args);
    QCOMPARE(r.code, 2);
    QCOMPARE(r.out, QString());
    QVERIFY2(r.err.contains(QStringLiteral("Usage: quillon-pack")), qPrintable(r.err));
}

void tst_quillon_pack::helpListsCommands()
{
    const TRun r = run({QStringLiteral("--help")});
    QCOMPARE(r.code, 0);
    // Help exits with 0 and lists each command with its arguments on stdout.
    for (const char *verb : {"check FILE...", "stats FILE", "normalize IN OUT"})
        QVERIFY2(r.out.contains(QLatin1String(verb)), verb);
}

QTEST_GUILESS_MAIN(tst_quillon_pack)
#include "tst_quillon_pack.moc"
