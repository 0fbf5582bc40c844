// The rewriter on small trees: the mirror files are compared byte for byte
// with expected files written by hand.

#include "platform/QuillonError.h"
#include "platform/ui/Prompts.h"
#include "sourcescan/PascalScanner.h"
#include "../support/TreeFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Fixture folder with the source tree "src", the names file "names.tsv" and the hand-written
// mirror "expected"; the tests copy "src" into a temporary folder before scanning, so the fixture
// itself is never rewritten.
const QString kFixture = QStringLiteral(QUILLON_FIXTURES "/sourcescan/rewrite");

// Returns the file's bytes. A file that cannot be opened gives a "<missing: path>" marker instead,
// so a QCOMPARE of a mirror file against an expected file names the absent path rather than
// comparing two empty arrays.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<missing: ") + path.toUtf8() + '>';
    return file.readAll();
}

// Gives names from the fixture's names file (path, line, row, module, name).
void applyNames(TFindx &finder, const QString &namesFile)
{
    // Rows are split on LF and empty rows are skipped, so a trailing newline in the names file
    // does not become a row with the wrong field count.
    const QStringList lines = QString::fromUtf8(readAll(namesFile)).split(u'\n', Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        const QStringList f = line.split(u'\t');
        // Each row needs exactly five tab-separated fields. A failed QCOMPARE returns from this
        // function, and the remaining rows are then not applied.
        QCOMPARE(f.size(), 5);
        // The path column is relative to the scanned folder. It is joined to InpDir() and turned
        // into native separators because GetPath() returns native-separator paths.
        const QString path = QDir::toNativeSeparators(QDir(finder.InpDir()).filePath(f.at(0)));
        // A row matches a record on path, line number and the row text (a column span such as
        // "19-19"). If several records match, the last one wins.
        int found = -1;
        for (int i = 0; i < finder.Count(); ++i)
            if (finder.GetPath(i) == path && finder.GetLine(i) == f.at(1).toInt() && finder.GetRow(i) == f.at(2))
                found = i;
        // A row that matches no record fails the test, and the row itself is the failure message.
        QVERIFY2(found >= 0, qPrintable(line));
        finder.SetModule(found, f.at(3));
        finder.SetVarName(found, f.at(4));
    }
}

} // namespace

// Each test function and each data row gets a fresh temporary work folder from init(). cleanup()
// then checks that no "<folder>_new" mirror was left beside it.
class tst_PascalRewriter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void mirrorMatchesExpectedFiles();
    void boundRecordsTakeTheFirstName();
    void rewritesInTheEncodingRead_data();
    void rewritesInTheEncodingRead();
    void unnamedRecordsAreLeftAlone();
    void changedUnitIsAnError();
    void undecodableUnitIsNotRewritten();
    void beforeAnyScanNothingHappens();
    void wholeLiteralsOnly();
    void constantsAreKept();
    void newLoaderBeforeInitialization_data();
    void newLoaderBeforeInitialization();
    void namesThatWouldInjectCode_data();
    void namesThatWouldInjectCode();
    void linksInTheMirrorAreNotFollowed();
    void mirrorThatIsALinkIsRefused();

    // Runs before every test function and every data row, so a mirror written by an earlier row
    // can never satisfy a later one.
    void init() { FWork = std::make_unique<QTemporaryDir>(); }
    // The mirror goes beside the scanned folder: a test that scans its
    // temporary folder itself leaves "<folder>_new" behind in the system's
    // temporary folder.
    void cleanup()
    {
        // The path is taken before reset(), because destroying the QTemporaryDir deletes the
        // folder and path() is no longer available.
        const QString path = FWork->path();
        FWork.reset();
        // Existence is recorded before removal, and removal comes before QVERIFY2. A failing
        // QVERIFY2 returns at once, so checking first would leave the stray mirror in the system's
        // temporary folder.
        const bool left = QFileInfo::exists(path + QStringLiteral("_new"));
        QDir(path + QStringLiteral("_new")).removeRecursively();
        QVERIFY2(!left, qPrintable(path + QStringLiteral("_new was left behind")));
    }

private:
    // A unit "src/u.pas" in the work folder with its first record named;
    // returns the rewritten unit, or the error.
    QByteArray rewriteOne(const QByteArray &unit, const QString &name, const QString &module = QString());

    // Held by pointer so that init() can replace it per test and cleanup() can destroy it at a
    // chosen point.
    std::unique_ptr<QTemporaryDir> FWork;
};

void tst_PascalRewriter::mirrorMatchesExpectedFiles()
{
    QTemporaryDir &work = *FWork;
    const QString source = work.filePath(QStringLiteral("src"));
    // The scan and rewrite work on a copy, which lets the test later prove that the source tree
    // stays byte-identical to the fixture.
    copyTree(kFixture + QStringLiteral("/src"), source);

    TFindx finder;
    // Flag 0 keeps records in the order they were found, so the row and line lookups in applyNames
    // see a stable order.
    finder.FindStrings(source, 0);
    applyNames(finder, kFixture + QStringLiteral("/names.tsv"));
    // Collects the messages that Replace() would show, so the test can check afterwards what was
    // asked.
    TPromptsScope prompts;
    // Replace() goes through the prompts; ReplaceUnits(), used below, returns a result without
    // asking anything.
    finder.Replace();

    // The mirror is the source folder's path with "_new" appended, a sibling folder rather than a
    // subfolder.
    const QString mirror = work.filePath(QStringLiteral("src_new"));
    const QString expected = kFixture + QStringLiteral("/expected");
    // uUntouched has a literal without a name and is not written.
    QCOMPARE(filesBelow(mirror), filesBelow(expected));
    for (const QString &relative : filesBelow(expected))
        QCOMPARE(readAll(QDir(mirror).filePath(relative)), readAll(QDir(expected).filePath(relative)));

    // uOpen and uTools got their new loader in front of their final "end.";
    // nothing to move by hand, nothing kept, so nothing to tell.
    QVERIFY(prompts.Asked().isEmpty());
    QVERIFY(!prompts.Unexpected());

    // The source is never written; a second run writes the same files again.
    QCOMPARE(filesBelow(source), filesBelow(kFixture + QStringLiteral("/src")));
    QCOMPARE(readAll(source + QStringLiteral("/uDup.pas")), readAll(kFixture + QStringLiteral("/src/uDup.pas")));
    // A second run on the same finder writes over the existing mirror. It must report five units
    // written and produce the same bytes, so rewriting is repeatable.
    const TFindx::TReplaceResult again = finder.ReplaceUnits();
    QCOMPARE(again.Written.size(), 5);
    for (const QString &relative : filesBelow(expected))
        QCOMPARE(readAll(QDir(mirror).filePath(relative)), readAll(QDir(expected).filePath(relative)));
}

// In uDup, the second 打开 took the first one's name, and 保存 the name of
// the declared variable with the same text; the stored records say so.
void tst_PascalRewriter::boundRecordsTakeTheFirstName()
{
    QTemporaryDir &work = *FWork;
    const QString source = work.filePath(QStringLiteral("src"));
    copyTree(kFixture + QStringLiteral("/src"), source);
    TFindx finder;
    finder.FindStrings(source, 0);
    applyNames(finder, kFixture + QStringLiteral("/names.tsv"));
    // ReplaceUnits() updates the stored names of bound records. The names read back afterwards are
    // those the rewrite used, not those set from names.tsv.
    finder.ReplaceUnits();
    QStringList names;
    for (int i = 0; i < finder.Count(); ++i)
        if (finder.GetPath(i).endsWith(QStringLiteral("uDup.pas")))
            names.append(QStringLiteral("%1:%2").arg(finder.GetLine(i)).arg(finder.GetVarName(i)));
    QCOMPARE(names, (QStringList{"9:sSave", "18:sOpen", "19:sOpen", "20:sSave"}));
}

void tst_PascalRewriter::rewritesInTheEncodingRead_data()
{
    // "UTF-8 BOM" is a label handled by the encode lambda, not a codec name; the other two values
    // are passed to QStringEncoder as they are.
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<QString>("lineBreak");
    QTest::newRow("GB18030, CR LF") << QStringLiteral("GB18030") << QStringLiteral("\r\n");
    QTest::newRow("UTF-8 with BOM, CR") << QStringLiteral("UTF-8 BOM") << QStringLiteral("\r");
    QTest::newRow("UTF-16LE, LF") << QStringLiteral("UTF-16LE") << QStringLiteral("\n");
}

void tst_PascalRewriter::rewritesInTheEncodingRead()
{
    QFETCH(QString, encoding);
    QFETCH(QString, lineBreak);
    // Joins the lines with the row's line break and adds one more at the end. For the UTF-8 label
    // it prepends the three BOM bytes by hand; otherwise it encodes by name with WriteBom.
    auto encode = [&](const QStringList &lines) {
        const QString text = lines.join(lineBreak) + lineBreak;
        if (encoding == QLatin1String("UTF-8 BOM"))
            return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
        QStringEncoder encoder(encoding.toLatin1().constData(), QStringConverter::Flag::WriteBom);
        return QByteArray(encoder.encode(text));
    };
    const QStringList source{"unit u;", "implementation", "var", "  a: Integer;", "procedure P;", "begin",
                             "  ShowMessage('确定');", "end;", "end."};
    // The new typed constant goes right after the last line of the var section. The generated
    // LoadLocaleResource procedure, followed by one blank line, goes before the final "end.".
    const QStringList expected{"unit u;", "implementation", "var", "  a: Integer;", "  sOK: string = '确定';",
                               "procedure P;", "begin", "  ShowMessage(sOK);", "end;",
                               "procedure LoadLocaleResource;", "begin",
                               "  Locale.ReadStr(ModuleName, 'sOK', sOK);", "end;", "", "end."};
    QTemporaryDir &work = *FWork;
    const QString dir = work.filePath(QStringLiteral("pas"));
    writeFile(dir + QStringLiteral("/u.pas"), encode(source));
    TFindx finder;
    finder.FindStrings(dir, 0);
    // Only the one Chinese literal is recorded; the Latin text in the unit yields no records.
    QCOMPARE(finder.Count(), 1);
    finder.SetVarName(0, QStringLiteral("sOK"));
    const TFindx::TReplaceResult result = finder.ReplaceUnits();
    // Written lists mirror paths in native separators.
    QCOMPARE(result.Written, QStringList{QDir::toNativeSeparators(dir + QStringLiteral("_new/u.pas"))});
    // The expected lines go through the same encode lambda, so the rewritten unit must keep the
    // encoding, any BOM and the line break style it was read with.
    QCOMPARE(readAll(dir + QStringLiteral("_new/u.pas")), encode(expected));
}

void tst_PascalRewriter::unnamedRecordsAreLeftAlone()
{
    QTemporaryDir &work = *FWork;
    writeFile(work.filePath(QStringLiteral("src/u.pas")), "implementation\nprocedure P;\nbegin\n  A('甲');\nend;\n");
    TFindx finder;
    finder.FindStrings(work.filePath(QStringLiteral("src")), 0);
    // A name with no letters, digits or underscore counts as no name, so the record is treated as
    // unnamed.
    finder.SetVarName(0, QStringLiteral("+-"));   // punctuation only is no name
    TPromptsScope prompts;
    finder.Replace();
    // With no named record, not even an empty mirror folder is created, and no message is shown.
    QVERIFY(!QFileInfo::exists(work.filePath(QStringLiteral("src_new"))));
    QVERIFY(prompts.Asked().isEmpty());
}

void tst_PascalRewriter::changedUnitIsAnError()
{
    QTemporaryDir &work = *FWork;
    const QString unit = work.filePath(QStringLiteral("src/u.pas"));
    writeFile(unit, "implementation\nprocedure P;\nbegin\n  A('甲');\nend;\n");
    TFindx finder;
    finder.FindStrings(work.filePath(QStringLiteral("src")), 0);
    finder.SetVarName(0, QStringLiteral("sA"));
    writeFile(unit, "implementation\n");
    try {
        finder.ReplaceUnits();
        QFAIL("a unit shorter than its records was rewritten");
    } catch (const EQuillonError &e) {
        QVERIFY2(e.message().contains(QStringLiteral("u.pas")) && e.message().contains(QStringLiteral("line 4")),
                 qPrintable(e.message()));
    }
    // The error is raised before the mirror folder exists.
    QVERIFY(!QFileInfo::exists(work.filePath(QStringLiteral("src_new"))));
}

// Bytes that are neither UTF-8 nor GB18030 would come back changed in every
// line that holds them; such a unit is refused, not damaged.
void tst_PascalRewriter::undecodableUnitIsNotRewritten()
{
    QTemporaryDir &work = *FWork;
    QStringEncoder gb("GB18030");
    // Valid GB18030 text; the next line adds a comment line of bytes that the test treats as
    // decodable in neither UTF-8 nor GB18030.
    QByteArray bytes = gb.encode(QStringLiteral("implementation\nprocedure P;\nbegin\n  A('甲');\nend;\n"));
    bytes += "// \xFF\xFF\n";
    writeFile(work.filePath(QStringLiteral("src/u.pas")), bytes);
    TFindx finder;
    finder.FindStrings(work.filePath(QStringLiteral("src")), 0);
    // The scan still reads the unit and finds its literal; only the rewrite refuses it.
    QCOMPARE(finder.Count(), 1);
    finder.SetVarName(0, QStringLiteral("sA"));
    QVERIFY_THROWS_EXCEPTION(EQuillonError, finder.ReplaceUnits());
    QVERIFY(!QFileInfo::exists(work.filePath(QStringLiteral("src_new/u.pas"))));
}

void tst_PascalRewriter::beforeAnyScanNothingHappens()
{
    TFindx finder;
    // Before any scan, InpDir() is a single blank.
    QCOMPARE(finder.InpDir(), QStringLiteral(" "));
    // With no records, ReplaceUnits() returns without throwing and writes nothing.
    const TFindx::TReplaceResult result = finder.ReplaceUnits();
    QVERIFY(result.Written.isEmpty());
}

// Names only the first record with a positive Judge (2 inline, 1 declared but not loaded),
// skipping loaded declarations (0) and continuation lines (-1). An EQuillonError comes back as
// "error: " plus its message, so data-driven tests can check the text. If no such record exists,
// nothing is named and the result is readAll's missing-file marker.
QByteArray tst_PascalRewriter::rewriteOne(const QByteArray &unit, const QString &name, const QString &module)
{
    const QString source = FWork->filePath(QStringLiteral("src"));
    writeFile(source + QStringLiteral("/u.pas"), unit);
    TFindx finder;
    finder.FindStrings(source, 0);
    for (int i = 0; i < finder.Count(); ++i)
        if (finder.GetJudge(i) > 0) {
            finder.SetVarName(i, name);
            finder.SetModule(i, module);
            break;
        }
    try {
        finder.ReplaceUnits();
    } catch (const EQuillonError &e) {
        return "error: " + e.message().toUtf8();
    }
    return readAll(source + QStringLiteral("_new/u.pas"));
}

// A literal that only begins like the named one is another literal.
void tst_PascalRewriter::wholeLiteralsOnly()
{
    // '确定''s 好' is a single literal that only begins with the named text, and 'a''确定' only ends
    // with it; both must stay. The last '确定' is a whole literal and also becomes sOK, though only
    // the first record was named.
    const QByteArray out = rewriteOne("implementation\nvar\n  x: Integer;\nprocedure P;\nbegin\n"
                                      "  s := '确定' + '确定''s 好' + 'a''确定' + '确定';\nend;\nend.\n",
                                      QStringLiteral("sOK"));
    QVERIFY2(out.contains("  s := sOK + '确定''s 好' + 'a''确定' + sOK;\n"), out.constData());
}

void tst_PascalRewriter::constantsAreKept()
{
    QTemporaryDir &work = *FWork;
    const QString source = work.filePath(QStringLiteral("src"));
    writeFile(source + QStringLiteral("/u.pas"),
              "unit u;\ninterface\nresourcestring\n  axImport = '导入类型库';\nconst\n  cTitle = '标题';\n"
              "implementation\nvar\n  x: Integer;\nprocedure P;\nbegin\n  M('导入类型库');\nend;\nend.\n");
    TFindx finder;
    finder.FindStrings(source, 0);
    // Three records: the resourcestring, the const, and the literal in code.
    QCOMPARE(finder.Count(), 3);
    // Names follow the record index, so sLit0 and sLit1 go to the two section constants and sLit2
    // to the code literal.
    for (int i = 0; i < finder.Count(); ++i)
        finder.SetVarName(i, QStringLiteral("sLit%1").arg(i));
    TPromptsScope prompts;
    // Presets the answer to the one message that Replace() shows about the kept literals.
    prompts.AnswerMessage(mrOk);
    finder.Replace();
    QCOMPARE(prompts.Asked().size(), 1);
    QCOMPARE(prompts.Asked().at(0).text, QStringLiteral("kept: 2 literals in resourcestring/const sections, already "
                                                        "translatable through resource strings"));
    const QByteArray out = readAll(source + QStringLiteral("_new/u.pas"));
    QVERIFY2(out.contains("  axImport = '导入类型库';\n") && out.contains("  cTitle = '标题';\n"), out.constData());
    // The literal in code is not bound to the kept constant's name.
    QVERIFY(out.contains("  M(sLit2);\n") && out.contains("  sLit2: string = '导入类型库';\n"));
    QVERIFY(!out.contains("sLit0") && !out.contains("sLit1"));
}

void tst_PascalRewriter::newLoaderBeforeInitialization_data()
{
    QTest::addColumn<QByteArray>("tail");
    QTest::addColumn<QByteArray>("expected");
    // The loader is followed by one blank line; in every row it must sit directly before the tail.
    const QByteArray loader = "procedure LoadLocaleResource;\nbegin\n  Locale.ReadStr(ModuleName, 'sA', sA);\nend;\n\n";
    QTest::newRow("final end") << QByteArray("end.\n") << loader + "end.\n";
    QTest::newRow("initialization") << QByteArray("initialization\n  P;\nend.\n") << loader + "initialization\n  P;\nend.\n";
    // "Finalization" is capitalised: the section keyword is matched without regard to case.
    QTest::newRow("finalization") << QByteArray("Finalization\n  P;\nend.\n") << loader + "Finalization\n  P;\nend.\n";
}

void tst_PascalRewriter::newLoaderBeforeInitialization()
{
    QFETCH(QByteArray, tail);
    QFETCH(QByteArray, expected);
    const QByteArray out = rewriteOne("unit u;\ninterface\nimplementation\nvar\n  x: Integer;\nprocedure P;\nbegin\n"
                                      "  M('甲');\nend;\n\n" + tail,
                                      QStringLiteral("sA"));
    // endsWith checks both that the literal was replaced in P and that the loader comes right
    // after the blank line following P's "end;".
    QVERIFY2(out.endsWith("  M(sA);\nend;\n\n" + expected), out.constData());
}

void tst_PascalRewriter::namesThatWouldInjectCode_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("module");
    QTest::addColumn<QString>("reason");
    // Each row sets either a bad name or a bad module, together with the text the error must
    // contain; the two columns are checked separately.
    QTest::newRow("apostrophe in the name") << "s');Halt;//" << "" << "is not a Pascal identifier";
    QTest::newRow("line break in the name") << "sA\nbegin" << "" << "is not a Pascal identifier";
    QTest::newRow("starts with a digit") << "1s" << "" << "is not a Pascal identifier";
    QTest::newRow("apostrophe in the module") << "sA" << "M', 'x" << "holds an apostrophe or a line break";
    QTest::newRow("line break in the module") << "sA" << "M\r\nHalt;" << "holds an apostrophe or a line break";
}

void tst_PascalRewriter::namesThatWouldInjectCode()
{
    QFETCH(QString, name);
    QFETCH(QString, module);
    QFETCH(QString, reason);
    const QByteArray out = rewriteOne("implementation\nprocedure P;\nbegin\n  A('甲');\nend;\nend.\n", name, module);
    QVERIFY2(out.startsWith("error: ") && out.contains("u.pas") && out.contains("line 4")
                 && out.contains(reason.toUtf8()),
             out.constData());
    QVERIFY(!QFileInfo::exists(FWork->filePath(QStringLiteral("src_new"))));
}

// A link in the mirror pointing at the source unit: following it would
// overwrite the unit the rewrite must never write.
void tst_PascalRewriter::linksInTheMirrorAreNotFollowed()
{
    QTemporaryDir &work = *FWork;
    const QString source = work.filePath(QStringLiteral("src"));
    const QByteArray unit = "implementation\nprocedure P;\nbegin\n  A('甲');\nend;\nend.\n";
    writeFile(source + QStringLiteral("/u.pas"), unit);
    writeFile(source + QStringLiteral("/sub/v.pas"), unit);
    writeFile(work.filePath(QStringLiteral("outside/keep.txt")), "outside");
    // The mirror is prepared by hand: "u.pas" inside it is a link to the source unit, and "sub" is
    // a link to a folder outside the tree.
    QVERIFY(QDir().mkpath(source + QStringLiteral("_new")));
    QVERIFY(QFile::link(source + QStringLiteral("/u.pas"), source + QStringLiteral("_new/u.pas")));
    QVERIFY(QFile::link(work.filePath(QStringLiteral("outside")), source + QStringLiteral("_new/sub")));
    TFindx finder;
    finder.FindStrings(source, 0);
    // One record from "u.pas" and one from "sub/v.pas", both with the same text, each given the
    // same name.
    QCOMPARE(finder.Count(), 2);
    finder.SetVarName(0, QStringLiteral("sA"));
    finder.SetVarName(1, QStringLiteral("sA"));
    finder.ReplaceUnits();
    // The source unit behind the link keeps its original bytes.
    QCOMPARE(readAll(source + QStringLiteral("/u.pas")), unit);
    // Nothing is written through the "sub" link: the outside folder still holds only "keep.txt".
    QCOMPARE(filesBelow(work.filePath(QStringLiteral("outside"))), QStringList{QStringLiteral("keep.txt")});
    const QFileInfo written(source + QStringLiteral("_new/u.pas"));
    // Both links are replaced in the mirror by a regular file and a real folder.
    QVERIFY(!written.isSymLink() && written.isFile());
    QVERIFY(!QFileInfo(source + QStringLiteral("_new/sub")).isSymLink());
    QVERIFY(readAll(source + QStringLiteral("_new/sub/v.pas")).contains("  A(sA);"));
}

void tst_PascalRewriter::mirrorThatIsALinkIsRefused()
{
    QTemporaryDir &work = *FWork;
    const QString source = work.filePath(QStringLiteral("src"));
    writeFile(source + QStringLiteral("/u.pas"), "implementation\nprocedure P;\nbegin\n  A('甲');\nend;\nend.\n");
    QVERIFY(QDir().mkpath(work.filePath(QStringLiteral("elsewhere"))));
    QVERIFY(QFile::link(work.filePath(QStringLiteral("elsewhere")), source + QStringLiteral("_new")));
    TFindx finder;
    finder.FindStrings(source, 0);
    finder.SetVarName(0, QStringLiteral("sA"));
    try {
        finder.ReplaceUnits();
        QFAIL("the rewrite wrote through a mirror folder that is a link");
    } catch (const EQuillonError &e) {
        QVERIFY2(e.message().contains(QStringLiteral("symbolic link")), qPrintable(e.message()));
    }
    // Nothing is written through the linked mirror folder.
    QVERIFY(QDir(work.filePath(QStringLiteral("elsewhere"))).isEmpty());
    // Removes the link so that cleanup() does not report a "_new" left behind.
    QFile::remove(source + QStringLiteral("_new"));
}

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(tst_PascalRewriter)
#include "tst_PascalRewriter.moc"
