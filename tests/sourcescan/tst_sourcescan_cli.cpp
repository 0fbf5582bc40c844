// quillon-pack's source verbs, run as a user would: scan, string-table, rewrite.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "../support/RunPackCli.h"
#include "../support/TreeFiles.h"

namespace {

// Runs the quillon-pack command line through the run helper and checks its exit code, stdout and
// stderr. scan prints a header and one tab-separated record per literal, with control characters
// and backslashes escaped, and can order records by name or text. string-table writes a zip
// workbook over an existing file. rewrite applies a names.tsv to a copied tree and writes a _new
// mirror that must match the expected files. A names row that points at no literal or carries code
// makes it exit with 2 and write no mirror; so do malformed argument lists.
const QString kFixture = QStringLiteral(QUILLON_FIXTURES "/sourcescan/rewrite");

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // Unreadable or missing files give empty bytes, so a missing mirror file compares unequal to a
    // non-empty expected one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class tst_sourcescan_cli : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void scanPrintsEscapedFields();
    void scanOrders();
    void stringTableReplacesOutput();
    void rewriteWritesMirror();
    void rewriteWithUnknownLiteralWritesNothing();
    void namesThatWouldInjectCode_data();
    void namesThatWouldInjectCode();
    void badUsage_data();
    void badUsage();
};

void tst_sourcescan_cli::scanPrintsEscapedFields()
{
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("u.pas")), "  sA: string = '甲\t乙\\\x01\x1b[2J\x7f';\n");
    const TRun r = run({QStringLiteral("scan"), dir.path()});
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, QStringLiteral("path\tmodule\tline\trow\tjudge\tvar name\ttext\n"
                                   "%1\t\t1\t17-26\t1\tsA\t甲\\t乙\\\\\\x01\\x1b[2J\\x7f\n")
                        .arg(QDir::toNativeSeparators(dir.filePath(QStringLiteral("u.pas")))));
}

void tst_sourcescan_cli::scanOrders()
{
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("u.pas")), "  b: string = '甲';\n  a: string = '乙';\n");
    // Drops the header line and keeps the seventh tab-separated field, the text, of each record.
    auto texts = [](const TRun &r) {
        QStringList out;
        for (const QString &line : r.out.split(u'\n', Qt::SkipEmptyParts).mid(1))
            out.append(line.section(u'\t', 6));
        return out;
    };
    // Without --order, records follow their position in the file; --order may come before or after
    // the folder.
    QCOMPARE(texts(run({QStringLiteral("scan"), dir.path()})), (QStringList{"甲", "乙"}));
    QCOMPARE(texts(run({QStringLiteral("scan"), QStringLiteral("--order"), QStringLiteral("name"), dir.path()})),
             (QStringList{"乙", "甲"}));
    QCOMPARE(texts(run({QStringLiteral("scan"), dir.path(), QStringLiteral("--order"), QStringLiteral("text")})),
             (QStringList{"乙", "甲"}));   // U+4E59 before U+7532
}

void tst_sourcescan_cli::stringTableReplacesOutput()
{
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("pas/u.pas")), "s := '甲';\n");
    const QString out = dir.filePath(QStringLiteral("out.xlsx"));
    writeFile(out, "old");
    const TRun r = run({QStringLiteral("string-table"), dir.filePath(QStringLiteral("pas")), out});
    QCOMPARE(r.code, 0);
    // PK opens every zip file, so the placeholder bytes were replaced by a workbook.
    QVERIFY(readAll(out).startsWith("PK"));
}

void tst_sourcescan_cli::rewriteWritesMirror()
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("src"));
    copyTree(kFixture + QStringLiteral("/src"), source);
    const TRun r = run({QStringLiteral("rewrite"), source, kFixture + QStringLiteral("/names.tsv")});
    QCOMPARE(r.code, 0);
    // Five lines of output, one naming the mirror's uDup.pas; the mirror must hold exactly the
    // expected files, byte for byte.
    QCOMPARE(r.out.split(u'\n', Qt::SkipEmptyParts).size(), 5);
    QVERIFY(r.out.contains(QDir::toNativeSeparators(source + QStringLiteral("_new/uDup.pas"))));
    QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
    const QString expected = kFixture + QStringLiteral("/expected");
    QCOMPARE(filesBelow(source + QStringLiteral("_new")), filesBelow(expected));
    for (const QString &relative : filesBelow(expected))
        QCOMPARE(readAll(source + QStringLiteral("_new/") + relative), readAll(QDir(expected).filePath(relative)));
}

void tst_sourcescan_cli::rewriteWithUnknownLiteralWritesNothing()
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("src"));
    copyTree(kFixture + QStringLiteral("/src"), source);
    const QString names = dir.filePath(QStringLiteral("names.tsv"));
    writeFile(names, "path\tline\trow\tmodule\tvar name\n"
                     "uTools.pas\t13\t16-17\t\tsBye\n"
                     "uTools.pas\t14\t16-17\t\tsNone\n");
    const TRun r = run({QStringLiteral("rewrite"), source, names});
    // One unresolved row aborts the whole rewrite even though the row before it was valid.
    QCOMPARE(r.code, 2);
    QVERIFY2(r.err.contains(QStringLiteral("names.tsv:3: no literal at uTools.pas line 14 row 16-17")), qPrintable(r.err));
    QVERIFY(!QFileInfo::exists(source + QStringLiteral("_new")));
}

// Var names that are not plain Pascal identifiers and modules with an apostrophe or an escaped
// line break are refused; for the line-break cases only the start of the message is checked.
void tst_sourcescan_cli::namesThatWouldInjectCode_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("message");
    QTest::newRow("code in the var name") << QByteArray("uTools.pas\t13\t16-17\t\tsBye);Halt;//")
                                          << "names.tsv:3: the var name \"sBye);Halt;//\" is not a Pascal identifier";
    QTest::newRow("escaped line break in the var name") << QByteArray("uTools.pas\t13\t16-17\t\tsBye\\nbegin")
                                                        << "names.tsv:3: the var name";
    QTest::newRow("apostrophe in the module") << QByteArray("uTools.pas\t13\t16-17\tM', 'x\tsBye")
                                              << "names.tsv:3: the module \"M', 'x\" holds an apostrophe";
    QTest::newRow("escaped line break in the module") << QByteArray("uTools.pas\t13\t16-17\tM\\r\\nHalt;\tsBye")
                                                      << "names.tsv:3: the module";
}

void tst_sourcescan_cli::namesThatWouldInjectCode()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("src"));
    copyTree(kFixture + QStringLiteral("/src"), source);
    const QString names = dir.filePath(QStringLiteral("names.tsv"));
    writeFile(names, "path\tline\trow\tmodule\tvar name\nsub/uMain.pas\t24\t16-17\t\tsOK\n" + line + '\n');
    const TRun r = run({QStringLiteral("rewrite"), source, names});
    QCOMPARE(r.code, 2);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    QVERIFY(!QFileInfo::exists(source + QStringLiteral("_new")));
}

// Each argument list must exit with 2 and put the given fragment on stderr.
void tst_sourcescan_cli::badUsage_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    QTest::newRow("scan without folder") << QStringList{"scan"} << "scan takes one folder";
    QTest::newRow("scan of a missing folder") << QStringList{"scan", "/nonexistent/quillon"} << "not a folder";
    QTest::newRow("unknown order") << QStringList{"scan", ".", "--order", "size"} << "unknown order 'size'";
    QTest::newRow("string-table without output") << QStringList{"string-table", "."} << "a folder and an output file";
    QTest::newRow("rewrite without names") << QStringList{"rewrite", "."} << "a folder and a names file";
}

void tst_sourcescan_cli::badUsage()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    const TRun r = run(args);
    QCOMPARE(r.code, 2);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
}

QTEST_GUILESS_MAIN(tst_sourcescan_cli)
#include "tst_sourcescan_cli.moc"
