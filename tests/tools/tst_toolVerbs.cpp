// quillon-pack simplify, combine and csv on the fixture packs: exact output
// files, exit codes, and nothing written on an error.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "../support/RunPackCli.h"

namespace {

// Fixtures for these verbs live under the tools folder, separate from the exchange fixtures.
QString fixture(const char *name)
{
    return QStringLiteral(QUILLON_FIXTURES "/tools/") + QLatin1String(name);
}

// A file that cannot be opened reads as empty, so a missing output fails the exact-content
// comparisons instead of aborting the test.
QByteArray read(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class tst_toolVerbs : public QObject
{
    Q_OBJECT

private:
    // The directory is held through a pointer so that init() can replace it. Replacing it removes
    // the previous QTemporaryDir, so each test function and each data row starts in a new, empty
    // folder.
    std::unique_ptr<QTemporaryDir> FDir;
    QString out(const char *name) const { return FDir->filePath(QLatin1String(name)); }

private Q_SLOTS:
    void init()
    {
        FDir = std::make_unique<QTemporaryDir>();
        QVERIFY(FDir->isValid());
    }

    void simplify()
    {
        const TRun r = run({"simplify", fixture("simplify-in.mui"), out("simple.mui")});
        QCOMPARE(r.err, QString());
        QCOMPARE(r.code, 0);
        // The whole file is compared byte for byte: tab indentation, LF line ends, the lower-case
        // "utf-8" declaration, and the LocaleDescription order Description, Title, Version. Any
        // change to the writer's layout breaks this test.
        QCOMPARE(read(out("simple.mui")), QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                                     "<LocaleResources LocaleID=\"1033\">\n"
                                                     "\t<LocaleDescription>\n"
                                                     "\t\t<Description>English Pack</Description>\n"
                                                     "\t\t<Title>English</Title>\n"
                                                     "\t\t<Version>1.0</Version>\n"
                                                     "\t</LocaleDescription>\n"
                                                     "\t<Module Name=\"TAboutDlg\">\n"
                                                     "\t\t<btnOK>OK</btnOK>\n"
                                                     "\t\t<HintLabel>Hint</HintLabel>\n"
                                                     "\t</Module>\n"
                                                     "\t<Module Name=\"TMainForm\">\n"
                                                     "\t\t<lblTitle>Main</lblTitle>\n"
                                                     "\t</Module>\n"
                                                     "</LocaleResources>\n"));
    }

    void combine()
    {
        // The options are given both as "--name value" and as "--name=value", so both forms must
        // be accepted. The title is non-ASCII and must come out as raw UTF-8 in the pack.
        const TRun r = run({"combine", fixture("combine"), out("all.mui"), "--locale-id", "1066", "--title",
                            "Tiếng Việt", "--description=Vietnamese Pack", "--version", "1.0"});
        QCOMPARE(r.err, QString());
        QCOMPARE(r.code, 0);
        // The LocaleDescription values come only from the command-line options; the module and
        // entry order is the order the combined file must keep.
        QCOMPARE(read(out("all.mui")), QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                                  "<LocaleResources LocaleID=\"1066\">\n"
                                                  "\t<LocaleDescription>\n"
                                                  "\t\t<Description>Vietnamese Pack</Description>\n"
                                                  "\t\t<Title>Tiếng Việt</Title>\n"
                                                  "\t\t<Version>1.0</Version>\n"
                                                  "\t</LocaleDescription>\n"
                                                  "\t<Module Name=\"Main\">\n"
                                                  "\t\t<Title>Bonjour</Title>\n"
                                                  "\t\t<Exit>Quit</Exit>\n"
                                                  "\t</Module>\n"
                                                  "\t<Module Name=\"Extra\">\n"
                                                  "\t\t<Note>x</Note>\n"
                                                  "\t</Module>\n"
                                                  "</LocaleResources>\n"));
    }

    void csv()
    {
        const TRun r = run({"csv", fixture("csv-ref.mui"), fixture("csv-task.mui"), out("grid.txt")});
        QCOMPARE(r.err, QString());
        QCOMPARE(r.code, 0);
        // csv replaces the given extension, so "grid.txt" is written as "grid.csv" and no ".txt"
        // file may appear.
        QVERIFY(!QFile::exists(out("grid.txt")));
        // The expected output starts with a UTF-8 byte-order mark and ends every row with CRLF. A
        // field holding a quote or comma is wrapped in quotes, with inner quotes doubled: <Module
        // Name="frmMain"> becomes "<Module Name=""frmMain"">". Structural lines have one field
        // plus a trailing comma. Entry lines have the reference line, the task text and a trailing
        // comma, so lblAsk, which has no task text, ends in ",,".
        QCOMPARE(read(out("grid.csv")), QByteArray("\xEF\xBB\xBF"
                                                   "\"<?xml version=\"\"1.0\"\" encoding=\"\"UTF-8\"\"?>\",\r\n"
                                                   "\"<LocaleResources LocaleID=\"\"1033\"\">\",\r\n"
                                                   "<LocaleDescription>,\r\n"
                                                   "<Title>English</Title>,中文,\r\n"
                                                   "<Description>English Pack</Description>,中文 Pack,\r\n"
                                                   "<Version>1.0</Version>,1.0,\r\n"
                                                   "</LocaleDescription>,\r\n"
                                                   "\"<Module Name=\"\"frmMain\"\">\",\r\n"
                                                   "<btnOK>OK</btnOK>,确定,\r\n"
                                                   "\"<lblAsk>Yes, please</lblAsk>\",,\r\n"
                                                   "</Module>,\r\n"
                                                   "</LocaleResources>,\r\n"));
    }

    // Every failure says why on stderr, exits with 2 and writes nothing.
    void failuresWriteNothing_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("reason");   // a part of stderr
        // "OUT" stands for result.mui in the temporary folder and "BROKEN" for the folder built in
        // the test function; both are replaced before the run.
        QTest::newRow("simplify, missing input") << QStringList{"simplify", fixture("nope.mui"), "OUT"} << "file not found";
        QTest::newRow("simplify, invalid input")
            << QStringList{"simplify", fixture("combine/readme.txt"), "OUT"} << "readme.txt";
        QTest::newRow("combine, not a folder")
            << QStringList{"combine", fixture("csv-ref.mui"), "OUT", "--locale-id", "1"} << "not a folder";
        // Combine needs --locale-id, so leaving it out is a usage error.
        QTest::newRow("combine, no LocaleID") << QStringList{"combine", fixture("combine"), "OUT"} << "--locale-id";
        QTest::newRow("combine, unknown option")
            << QStringList{"combine", fixture("combine"), "OUT", "--locale-id", "1", "--colour", "red"} << "--colour";
        // The folder holds one good pack and one malformed pack. The error must name the bad file,
        // and nothing is written even though a.mui could be read.
        QTest::newRow("combine, unreadable pack") << QStringList{"combine", "BROKEN", "OUT", "--locale-id", "1"}
                                                  << "broken.mui";
        QTest::newRow("csv, missing task") << QStringList{"csv", fixture("csv-ref.mui"), fixture("nope.mui"), "OUT"}
                                           << "nope.mui";
        // The output directory does not exist. This row has no "OUT", so the final result.mui
        // check holds trivially.
        QTest::newRow("csv, unwritable output")
            << QStringList{"csv", fixture("csv-ref.mui"), fixture("csv-task.mui"), "/nonexistent/x.csv"} << "/nonexistent";
    }
    void failuresWriteNothing()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, reason);
        // The broken folder is rebuilt for every row, since init() gives each row a fresh
        // directory.
        QDir().mkpath(out("broken"));
        QFile::copy(fixture("combine/a.mui"), out("broken/a.mui"));
        QFile broken(out("broken/broken.mui"));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        // The element is left unclosed and followed by stray '<' characters, so the pack cannot be
        // parsed.
        broken.write("<LocaleResources LocaleID=\"1\"><<<");
        broken.close();
        args.replaceInStrings(QStringLiteral("BROKEN"), out("broken"));
        // The expression is anchored, so only an argument that is exactly "OUT" is replaced; other
        // arguments are left as they are.
        args.replaceInStrings(QRegularExpression(QStringLiteral("^OUT$")), out("result.mui"));
        const TRun r = run(args);
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains(reason), qPrintable(r.err));
        // On failure nothing goes to stdout, not even a partial summary.
        QCOMPARE(r.out, QString());
        // No output file may exist, not even a partly written one.
        QVERIFY(!QFile::exists(out("result.mui")));
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, so no GUI is needed.
QTEST_GUILESS_MAIN(tst_toolVerbs)
#include "tst_toolVerbs.moc"
