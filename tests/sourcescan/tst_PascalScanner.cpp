// The scanner: literals, comments, classification, module tracking, the
// folder walk, encodings and ordering; the tokenizer, the sorted string list
// and the sections the rewriter inserts into.

#include "platform/QuillonError.h"
#include "sourcescan/PascalScanner.h"
#include "sourcescan/StringList.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QProcess>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>
#include <QtTest>

#include <unistd.h>

namespace {

// A record as one line: "line|row|judge|text|var|module".
QString shape(const TFindx::FRecord &r)
{
    // Row is the column span as text, for example "7-11". The last three fields go through a
    // single multi-argument arg() call, so a "%1" inside the literal's text is not substituted
    // again.
    return QStringLiteral("%1|%2|%3|%4|%5|%6").arg(r.Line).arg(r.Row).arg(r.Judge).arg(r.StrContent, r.VarName, r.Module);
}

// Lists the records in the finder's current order, one shape per record.
QStringList shapes(const TFindx &finder)
{
    QStringList out;
    for (int i = 0; i < finder.Count(); ++i)
        out.append(shape(finder.Record(i)));
    return out;
}

// Creates the parent folders first. If the file cannot be opened, QVERIFY2 returns early with the
// path as the message.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write(bytes);
}

} // namespace

class tst_PascalScanner : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void scanner_data();
    void scanner();
    void recordFields();
    void encodings_data();
    void encodings();
    void byteOrderMarkInsideAUnit_data();
    void byteOrderMarkInsideAUnit();
    void folderWalk();
    void deepTreeUnderLowFileLimit();
    void literalContexts_data();
    void literalContexts();
    void missingFolderGivesNothing();
    void unreadableUnitStopsTheScan();
    void ordering_data();
    void ordering();
    void recordAccess();
    void tokenizer_data();
    void tokenizer();
    void characterClasses();
    void stringList();
    void sections_data();
    void sections();

private:
    QTemporaryDir FDir;
};

void tst_PascalScanner::scanner_data()
{
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QStringList>("expected");

    // Row spans are 1-based columns of the first and last characters between the apostrophes. In
    // "s := 'it''s';" they run from i at column 7 to the final s at 11, so the doubled apostrophe
    // is inside the span. Judge 2 is an inline literal, 1 a typed declaration that is not loaded,
    // 0 a loaded declaration and -1 a continuation line.
    QTest::newRow("doubled apostrophe stays in the text; Row 7-11")
        << QStringLiteral("  sMsg: string = '甲' +\ns := 'it''s';")
        << QStringList{QStringLiteral("1|19-19|1|甲|sMsg|"), QStringLiteral("2|7-11|-1|it''s||")};
    QTest::newRow("doubled apostrophe in a Chinese literal")
        << QStringLiteral("t := '好''的';") << QStringList{QStringLiteral("1|7-10|2|好''的||")};
    QTest::newRow("doubled apostrophe, text without Chinese gives no record")
        << QStringLiteral("s := 'it''s';") << QStringList{};
    QTest::newRow("line comment hides what follows")
        << QStringLiteral("ShowMessage('你好'); // '注释'") << QStringList{QStringLiteral("1|14-15|2|你好||")};
    QTest::newRow("two slashes inside a literal are text")
        << QStringLiteral("s := '网址//路径';") << QStringList{QStringLiteral("1|7-12|2|网址//路径||")};
    QTest::newRow("brace comment on one line")
        << QStringLiteral("{ '注释' } s := '真';") << QStringList{QStringLiteral("1|16-16|2|真||")};
    QTest::newRow("brace comment over several lines")
        << QStringLiteral("{ start\n  s := '注释';\n}\nt := '真';") << QStringList{QStringLiteral("4|7-7|2|真||")};
    QTest::newRow("brace inside a literal is text")
        << QStringLiteral("s := '{括号';\nt := '真';")
        << QStringList{QStringLiteral("1|7-9|2|{括号||"), QStringLiteral("2|7-7|2|真||")};
    // "(* *)" does not hide the literal. The span 5-6 counts "(", "*", the blank and the
    // apostrophe before 注.
    QTest::newRow("round-bracket comment is not a comment")
        << QStringLiteral("(* '注释' *)") << QStringList{QStringLiteral("1|5-6|2|注释||")};
    // The apostrophe in the comment leaves the string open: the next line's
    // slashes and braces are not seen, so its literal is found; the line after
    // ends in a string again and its brace is no comment either.
    QTest::newRow("odd apostrophe carries the string over")
        << QStringLiteral("(* it's *)\n// { '甲' \n{ '乙' }")
        << QStringList{QStringLiteral("2|7-7|2|甲||"), QStringLiteral("3|4-4|2|乙||")};
    QTest::newRow("literal without Chinese is dropped")
        << QStringLiteral("Caption := 'OK';") << QStringList{};
    QTest::newRow("inline literal: Judge 2")
        << QStringLiteral("Caption := '确定';") << QStringList{QStringLiteral("1|13-14|2|确定||")};
    QTest::newRow("constant declaration is inline")
        << QStringLiteral("const sTitle = '标题';") << QStringList{QStringLiteral("1|17-18|2|标题||")};
    QTest::newRow("typed declaration not loaded: Judge 1")
        << QStringLiteral("  sTitle: string = '标题';") << QStringList{QStringLiteral("1|21-22|1|标题|sTitle|")};
    // Judge 0 because the declared variable is later passed to Locale.ReadStr. The module comes
    // from the ModuleName constant seen before that call.
    QTest::newRow("declaration loaded with ModuleName: Judge 0, tracked module")
        << QStringLiteral("  ModuleName = 'Main';\n"
                          "  sTitle: string = '标题';\n"
                          "  Locale.ReadStr(ModuleName, 'sTitle', sTitle);")
        << QStringList{QStringLiteral("2|21-22|0|标题|sTitle|Main")};
    QTest::newRow("ModuleName typed as String")
        << QStringLiteral("ModuleName: String = 'frmMain';\n"
                          "  sA: string = '甲';\n"
                          "  Locale.ReadStr(ModuleName, 'SA', sA);")
        << QStringList{QStringLiteral("2|17-17|0|甲|sA|frmMain")};
    QTest::newRow("declaration loaded with a literal module")
        << QStringLiteral("  sTitle: string = '标题';\n"
                          "  Locale.ReadStr('Other', 'sTitle', sTitle);")
        << QStringList{QStringLiteral("1|21-22|0|标题|sTitle|Other")};
    // The call is not Locale.ReadStr and its first argument is neither ModuleName nor a literal,
    // yet the record is still Judge 0 with the module NewModuleName.
    QTest::newRow("declaration loaded without a module: NewModuleName")
        << QStringLiteral("  sTitle: string = '标题';\n"
                          "  Read(Name, 'sTitle', sTitle);")
        << QStringList{QStringLiteral("1|21-22|0|标题|sTitle|NewModuleName")};
    QTest::newRow("comment after the module constant becomes the module")
        << QStringLiteral("ModuleName = 'Main'; //主模块\n"
                          "  sA: string = '甲';\n"
                          "  Locale.ReadStr(ModuleName, 'sA', sA);")
        << QStringList{QStringLiteral("2|17-17|0|甲|sA|/主")};
    // The module recorded is the ModuleName value current at the ReadStr line, not at the
    // declaration, so 'Two' wins over 'One'.
    QTest::newRow("module tracking follows the latest constant")
        << QStringLiteral("ModuleName = 'One';\n"
                          "  sA: string = '甲';\n"
                          "ModuleName = 'Two';\n"
                          "  Locale.ReadStr(ModuleName, 'sA', sA);")
        << QStringList{QStringLiteral("2|17-17|0|甲|sA|Two")};
    QTest::newRow("declaration continued over lines: Judge 1 then -1")
        << QStringLiteral("  sMsg: string = '第一行' +\n"
                          "    'line two' +\n"
                          "    '第三行';\n"
                          "  x := '后';")
        << QStringList{QStringLiteral("1|19-21|1|第一行|sMsg|"), QStringLiteral("2|6-13|-1|line two||"),
                       QStringLiteral("3|6-8|-1|第三行||"), QStringLiteral("4|9-9|2|后||")};
    // After an inline literal, a continued expression stays Judge 2, and its Latin literal "more"
    // is kept too.
    QTest::newRow("continuation after an inline literal is Judge 2")
        << QStringLiteral("  sA: string = '甲';\n"
                          "  s := '开始' + string (x)\n"
                          "    + 'more';")
        << QStringList{QStringLiteral("1|17-17|1|甲|sA|"), QStringLiteral("2|9-10|2|开始||"),
                       QStringLiteral("3|8-11|2|more||")};
    QTest::newRow("two literals on one line")
        << QStringLiteral("  Msg('甲', '乙');")
        << QStringList{QStringLiteral("1|8-8|2|甲||"), QStringLiteral("1|13-13|2|乙||")};
    QTest::newRow("lone CR and CRLF end lines")
        << QStringLiteral("a;\r\nb;\rc := '丙';\n") << QStringList{QStringLiteral("3|7-7|2|丙||")};
    QTest::newRow("empty unit") << QString() << QStringList{};
    // Units of ASCII bytes alone are passed over unread: a unit whose first
    // byte from 0x80 up comes late, or in its last bytes, is still read whole.
    const QString asciiLines = QStringLiteral("x := 1;\n").repeated(40);
    QTest::newRow("Chinese literal at the end of a long ASCII unit")
        << asciiLines + QStringLiteral("s := '真';") << QStringList{QStringLiteral("41|7-7|2|真||")};
    QTest::newRow("Chinese literal amid long ASCII parts")
        << asciiLines + QStringLiteral("s := '真';\n") + asciiLines
        << QStringList{QStringLiteral("41|7-7|2|真||")};
    QTest::newRow("Chinese only in a comment") << asciiLines + QStringLiteral("{ 注释 } s := 'abc';") << QStringList{};
}

void tst_PascalScanner::scanner()
{
    QFETCH(QString, unit);
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    // Every row is written as UTF-8 into its own folder and scanned with flag 0, so records keep
    // their found order.
    writeFile(dir.filePath(QStringLiteral("u.pas")), unit.toUtf8());
    TFindx finder;
    finder.FindStrings(dir.path(), 0);
    QCOMPARE(shapes(finder), expected);
}

void tst_PascalScanner::recordFields()
{
    QTemporaryDir dir;
    const QString path = QDir::toNativeSeparators(dir.filePath(QStringLiteral("u.pas")));
    // The recorded line content has no line break and keeps its trailing comment.
    writeFile(path, "x;\n  Caption := '确定'; // ok\n");
    TFindx finder;
    // The trailing slash is dropped: InpDir() is the folder's path in native separators.
    finder.FindStrings(dir.path() + QStringLiteral("/"), 0);
    QCOMPARE(finder.Count(), 1);
    QCOMPARE(finder.GetPath(0), path);
    QCOMPARE(finder.GetLineContent(0), QStringLiteral("  Caption := '确定'; // ok"));
    QCOMPARE(finder.GetLine(0), 2);
    QCOMPARE(finder.InpDir(), QDir::toNativeSeparators(dir.path()));
}

void tst_PascalScanner::encodings_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // 𝄞 lies outside the BMP, and it appears both in a comment and inside the literal; the line
    // ends in CRLF.
    const QString text = QStringLiteral("{ 𝄞 }  s := '𝄞确定';\r\n");
    QStringEncoder gb("GB18030");
    // Both UTF-16 variants start with a BOM, so the encoding can be told from the first bytes.
    QStringEncoder le(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    QStringEncoder be(QStringConverter::Utf16BE, QStringConverter::Flag::WriteBom);
    QTest::newRow("UTF-8") << text.toUtf8();
    QTest::newRow("UTF-8 with BOM") << QByteArray("\xEF\xBB\xBF" + text.toUtf8());
    QTest::newRow("GB18030") << QByteArray(gb.encode(text));
    QTest::newRow("UTF-16LE") << QByteArray(le.encode(text));
    QTest::newRow("UTF-16BE") << QByteArray(be.encode(text));
}

// Positions count UTF-16 units whatever the file's encoding: the character
// outside the BMP takes two.
void tst_PascalScanner::encodings()
{
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("u.pas")), bytes);
    TFindx finder;
    finder.FindStrings(dir.path(), 0);
    // Counting UTF-16 units: "{", the blank, 𝄞 (two units), the blank and "}" take columns 1-6,
    // and the apostrophe is at 14. So 𝄞 is at 15-16 and 定 ends at 18.
    QCOMPARE(shapes(finder), QStringList{QStringLiteral("1|15-18|2|𝄞确定||")});
}

// Found by fuzzing: a U+FEFF that starts a line inside a UTF-8 unit (two
// files pasted together) was dropped from the line, shifting its positions.
void tst_PascalScanner::byteOrderMarkInsideAUnit_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QString text = u"x;\n\uFEFF  s := '确定';\n"_qs;
    QStringEncoder le(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    QTest::newRow("UTF-8") << text.toUtf8();
    QTest::newRow("UTF-16LE") << QByteArray(le.encode(text));
}

void tst_PascalScanner::byteOrderMarkInsideAUnit()
{
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("u.pas")), bytes);
    TFindx finder;
    finder.FindStrings(dir.path(), 0);
    QCOMPARE(finder.Count(), 1);
    // The mid-unit U+FEFF stays in the line content and takes column 1. The apostrophe is then at
    // 9, so 确定 spans 10-11.
    QCOMPARE(finder.GetLineContent(0), u"\uFEFF  s := '确定';"_qs);
    QCOMPARE(finder.GetRow(0), QStringLiteral("10-11"));
}

void tst_PascalScanner::folderWalk()
{
    QTemporaryDir dir;
    const QByteArray unit = "s := '字';\n";
    // Covers each accepted extension in mixed case, plus ones that must be skipped: ".bak",
    // ".ppu", a hidden folder and a folder named like a unit.
    for (const char *name : {"b.pas", "A.pas", "a/z.pas", "a/y.pas", "c.PAS", "d.pas.bak", ".hidden/h.pas",
                             "a/deeper/x.pas", "linked/l.pas", "f.pp", "g.LPR", "h.dpr", "i.inc", "j.ppu", "k.Inc"})
        writeFile(dir.filePath(QString::fromLatin1(name)), unit);
    // "a/loop" links to a folder, and "e.pas" links to a file.
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("linked")), dir.filePath(QStringLiteral("a/loop"))));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("b.pas")), dir.filePath(QStringLiteral("e.pas"))));
    QDir().mkpath(dir.filePath(QStringLiteral("folder.pas")));

    QStringList relative;
    for (const QString &path : TFindx::ListPasFiles(dir.path()))
        relative.append(QDir(dir.path()).relativeFilePath(path));
    // The link to a file is listed, but the folder link "a/loop" is not entered. The order fits a
    // depth-first walk that sorts each folder's entries without regard to case, which is why "a/…"
    // comes before "A.pas".
    QCOMPARE(relative, (QStringList{"a/deeper/x.pas", "a/y.pas", "a/z.pas", "A.pas", "b.pas", "c.PAS", "e.pas",
                                    "f.pp", "g.LPR", "h.dpr", "i.inc", "k.Inc", "linked/l.pas"}));
    TFindx finder;
    finder.FindStrings(dir.path(), 0);
    QCOMPARE(finder.Count(), relative.size());
    // The walk met no folder it could not read.
    QVERIFY(finder.UnreadableFolders().isEmpty());
}

// A tree deeper than the open-file limit allows: a walk that kept one folder
// open per level lost the subtrees below the limit without a word. The scan
// runs in a child process with a low limit.
void tst_PascalScanner::deepTreeUnderLowFileLimit()
{
    // The child run, started below with the tree root in this variable: it lowers its open-file
    // limit to 48 and prints the record count and the number of unreadable folders.
    if (qEnvironmentVariableIsSet("QUILLON_DEEP_WALK_CHILD")) {
        const QString root = qEnvironmentVariable("QUILLON_DEEP_WALK_CHILD");
        const rlimit limit{48, 48};
        QVERIFY(setrlimit(RLIMIT_NOFILE, &limit) == 0);
        TFindx finder;
        finder.FindStrings(root, 0);
        std::printf("%d %d\n", finder.Count(), int(finder.UnreadableFolders().size()));
        std::fflush(stdout);
        return;
    }
    QTemporaryDir dir;
    QString deep = dir.path();
    // 120 nested levels, far more than the 48 files the child may hold open.
    for (int level = 0; level < 120; ++level)
        deep += QStringLiteral("/d");
    writeFile(dir.filePath(QStringLiteral("top.pas")), "s := '上';\n");
    writeFile(deep + QStringLiteral("/bottom.pp"), "s := '下';\n");
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUILLON_DEEP_WALK_CHILD"), dir.path());
    child.setProcessEnvironment(env);
    // Reruns this test binary with only this test function, so the child takes the branch above.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("deepTreeUnderLowFileLimit")});
    // The child gets 60 seconds to finish.
    QVERIFY(child.waitForFinished(60000));
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    // The child's QtTest log also goes to stdout, so "2 0" may come first or follow a line break.
    // Both units must be found and no folder reported unreadable.
    QVERIFY2(out.contains(QStringLiteral("\n2 0\n")) || out.startsWith(QStringLiteral("2 0\n")),
             qPrintable(out + QString::fromUtf8(child.readAllStandardError())));
}

void tst_PascalScanner::missingFolderGivesNothing()
{
    TFindx finder;
    // A missing folder is not an error: the scan throws nothing and records nothing.
    finder.FindStrings(QStringLiteral("/nonexistent/quillon/folder"), 0);
    QCOMPARE(finder.Count(), 0);
    // " " is the InpDir() value before any scan; listing it gives no files.
    QVERIFY(TFindx::ListPasFiles(QStringLiteral(" ")).isEmpty());
}

void tst_PascalScanner::unreadableUnitStopsTheScan()
{
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("a.pas")), "s := '甲';\n");
    writeFile(dir.filePath(QStringLiteral("c.pas")), "s := '丙';\n");
    const QString b = dir.filePath(QStringLiteral("b.pas"));
    if (geteuid() == 0) {
        // Root reads any file; this one opens but fails to read.
        QVERIFY(QFile::link(QStringLiteral("/proc/self/mem"), b));
    } else {
        writeFile(b, "s := '乙';\n");
        // With no permission bits, a non-root open fails.
        QFile::setPermissions(b, QFileDevice::Permissions());
    }
    TFindx finder;
    try {
        finder.FindStrings(dir.path(), 0);
        QFAIL("the scan went on past an unreadable unit");
    } catch (const EQuillonError &e) {
        QVERIFY2(e.message().contains(QStringLiteral("b.pas")), qPrintable(e.message()));
    }
    // Units are read in name order, so a.pas is kept and c.pas, after b.pas, is never reached.
    QCOMPARE(shapes(finder), QStringList{QStringLiteral("1|7-7|2|甲||")});
}

void tst_PascalScanner::ordering_data()
{
    QTest::addColumn<int>("flag");
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("as found") << 0 << QStringList{"乙", "甲", "丙", "丁", "戊"};
    // Sorting by text follows the characters' code values: 丁 comes before 丙, 乙, 戊 and 甲.
    QTest::newRow("by text") << 1 << QStringList{"丁", "丙", "乙", "戊", "甲"};
    // Upper-cased, the names are B, C, A, D_, DZ. Since "Z" comes before "_" in code order, the
    // sorted texts are 丙 (A), 乙 (B), 甲 (C), 戊 (DZ), 丁 (D_).
    QTest::newRow("by var name, ASCII case folded to upper") << 2 << QStringList{"丙", "乙", "甲", "戊", "丁"};
    // An unknown flag yields no records.
    QTest::newRow("unknown flag") << 3 << QStringList{};
}

void tst_PascalScanner::ordering()
{
    QFETCH(int, flag);
    QFETCH(QStringList, texts);
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("u.pas")), "  b: string = '乙';\n"
                                                      "  C: string = '甲';\n"
                                                      "  a: string = '丙';\n"
                                                      "  d_: string = '丁';\n"
                                                      "  dz: string = '戊';\n");
    TFindx finder;
    finder.FindStrings(dir.path(), flag);
    QStringList found;
    for (int i = 0; i < finder.Count(); ++i)
        found.append(finder.GetStrContent(i));
    QCOMPARE(found, texts);
}

void tst_PascalScanner::recordAccess()
{
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("u.pas")), "s := '甲';\nt := '乙';\n");
    TFindx finder;
    finder.FindStrings(dir.path(), 0);
    finder.SetModule(1, QStringLiteral("M"));
    finder.SetVarName(1, QStringLiteral("sB"));
    QCOMPARE(shape(finder.Record(1)), QStringLiteral("2|7-7|2|乙|sB|M"));
    // Deleting record 0 moves the later records down by one.
    finder.Delete(0);
    QCOMPARE(finder.Count(), 1);
    QCOMPARE(finder.GetVarName(0), QStringLiteral("sB"));
    // Out-of-range indexes throw EQuillonError for getters, setters and Delete alike.
    QVERIFY_THROWS_EXCEPTION(EQuillonError, finder.GetPath(1));
    QVERIFY_THROWS_EXCEPTION(EQuillonError, finder.SetVarName(-1, QString()));
    QVERIFY_THROWS_EXCEPTION(EQuillonError, finder.Delete(5));
}

void tst_PascalScanner::tokenizer_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QStringList>("tokens");
    QTest::newRow("declaration") << QStringLiteral("  sTitle: string = '标题';") << QStringLiteral(":")
                                 << QStringList{"sTitle", "string", "=", "'标题';"};
    QTest::newRow("separator at the end adds an empty token")
        << QStringLiteral("a :") << QStringLiteral(":") << QStringList{"a", ""};
    QTest::newRow("two separators give an empty token")
        << QStringLiteral("a: :b") << QStringLiteral(":") << QStringList{"a", "", "b"};
    QTest::newRow("quoted token keeps blanks and separators")
        << QStringLiteral("\"a: \"\"b\"\" c\":d") << QStringLiteral(":") << QStringList{"a: \"b\" c", "d"};
    QTest::newRow("call split at the bracket")
        << QStringLiteral("  Locale.ReadStr(ModuleName, 'sA', sA);") << QStringLiteral("(")
        << QStringList{"Locale.ReadStr", "ModuleName,", "'sA',", "sA);"};
    // The literal holds five characters including a NUL; left(5) keeps them all, and the NUL ends
    // the text before "c".
    QTest::newRow("code 0 ends the text") << QStringLiteral("a b\0c").left(5) << QStringLiteral(":")
                                          << QStringList{"a", "b"};
    QTest::newRow("blank only") << QStringLiteral(" \t ") << QStringLiteral(":") << QStringList{};
}

void tst_PascalScanner::tokenizer()
{
    QFETCH(QString, line);
    QFETCH(QString, separator);
    QFETCH(QStringList, tokens);
    // Only the first character of the separator column is used.
    QCOMPARE(TokenizeLine(line, separator.at(0)), tokens);
}

void tst_PascalScanner::characterClasses()
{
    QVERIFY(!TFindx::HasContent(u""));
    // Each character sits just outside a range: "/" and ":" around the digits, "@" and "[" around
    // the capitals, "`" and "{" around the small letters.
    QVERIFY(!TFindx::HasContent(u" !/:@[`{~"));
    QVERIFY(!TFindx::HasContent(QStringView(u"\0", 1)));
    QVERIFY(TFindx::HasContent(u"\t"));
    QVERIFY(TFindx::HasContent(u"\x7f"));
    QVERIFY(TFindx::HasContent(u"é"));
    QVERIFY(TFindx::HasContent(u"_0"));
    // The probes fit a range from 一 to 龥: U+9FA6, just above it, and 〇 do not count.
    QVERIFY(TFindx::ContainsChinese(u"a一"));
    QVERIFY(TFindx::ContainsChinese(u"龥"));
    QVERIFY(!TFindx::ContainsChinese(u"〇"));
    QVERIFY(!TFindx::ContainsChinese(u"\u9FA6"));
}

void tst_PascalScanner::stringList()
{
    // Built with false, the list starts sorted and ignoring case, as the results below show. Add()
    // returns the index where the string landed.
    TStringList<Integer> list(false);
    QCOMPARE(list.Add(QStringLiteral("b"), 1), 0);
    // Folded to "B", "b" sorts before "_", so "_" lands at index 1.
    QCOMPARE(list.Add(QStringLiteral("_"), 2), 1);
    QCOMPARE(list.Add(QStringLiteral("A"), 3), 0);
    QCOMPARE(list.Strings(2), QStringLiteral("_"));   // letters fold to upper case, below '_'
    // "B" equals "b" when case is ignored; under the starting duplicate rule, adding it throws.
    QVERIFY_THROWS_EXCEPTION(EQuillonError, list.Add(QStringLiteral("B"), 4));
    list.SetDuplicates(TDuplicates::dupIgnore);
    // dupIgnore returns the existing entry's index, 1, and adds nothing.
    QCOMPARE(list.Add(QStringLiteral("B"), 4), 1);
    QCOMPARE(list.Count(), 3);
    list.SetDuplicates(TDuplicates::dupAccept);
    list.Add(QStringLiteral("B"), 5);
    QCOMPARE(list.Count(), 4);
    QCOMPARE(list.IndexOf(u"a"), 0);

    list.SetCaseSensitive(true);   // re-sorts by code: 'A' 'B' '_' 'b'
    QCOMPARE(list.Strings(1), QStringLiteral("B"));
    QCOMPARE(list.Strings(2), QStringLiteral("_"));
    QCOMPARE(list.Strings(3), QStringLiteral("b"));
    QCOMPARE(list.IndexOf(u"a"), -1);

    // Unsorted, the list keeps insertion order, and IndexOf still ignores case.
    TStringList<Integer> unsorted(false);
    unsorted.SetSorted(false);
    unsorted.Add(QStringLiteral("z"), 0);
    unsorted.Add(QStringLiteral("Y"), 1);
    QCOMPARE(unsorted.IndexOf(u"y"), 1);
    // Sorting puts "Y" before "z", and each object moves with its string, so Objects(0) is 1.
    unsorted.SetSorted(true);
    QCOMPARE(unsorted.Objects(0), 1);
    QVERIFY_THROWS_EXCEPTION(EQuillonError, unsorted.Strings(2));
}

// Where each record stands: C code, K resourcestring/const, D another declaration.
void tst_PascalScanner::literalContexts_data()
{
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("contexts");
    QTest::newRow("resourcestring and const sections")
        << QStringLiteral("unit u;\ninterface\nresourcestring\n  sA = '甲';\nconst\n  sB = '乙' +\n    '丙';\n"
                          "  Names: array[0..1] of string = ('丁', '戊');\nimplementation\nend.")
        << QStringLiteral("KKKKK");
    QTest::newRow("code after declarations")
        << QStringLiteral("implementation\nconst C = '甲';\nvar V: array[0..0] of string = ('乙');\n"
                          "procedure P(const S: string = '丙');\nconst L = '丁';\nbegin\n  if x then begin M('戊'); end;\n"
                          "  M('己');\nend;\ninitialization\n  M('庚');\nend.")
        << QStringLiteral("KDDKCCC");
    QTest::newRow("keywords in comments, strings and parentheses")
        << QStringLiteral("procedure P;\nbegin\n  { const } // const\n  (* resourcestring *) M('const', '甲');\n"
                          "  F(const, '乙');\nend;")
        << QStringLiteral("CC");
    QTest::newRow("a section keyword and a literal on one line")
        << QStringLiteral("procedure P; begin M('甲') end; const K = '乙'; begin M('丙') end.")
        << QStringLiteral("CKC");
    QTest::newRow("class constants end with the class")
        << QStringLiteral("type T = class\n  const X = '甲';\n  end;\nprocedure P;\nbegin\n  M('乙');\nend;")
        << QStringLiteral("KC");
    QTest::newRow("array of const is no section")
        << QStringLiteral("procedure P(A: array of const);\nbegin\n  M('甲');\nend;") << QStringLiteral("C");
    QTest::newRow("an include file of declarations")
        << QStringLiteral("  SInc = '甲';\n  SMore = '乙';") << QStringLiteral("DD");
}

void tst_PascalScanner::literalContexts()
{
    QFETCH(QString, unit);
    QFETCH(QString, contexts);
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("u.pas")), unit.toUtf8());
    // The same unit in a code page is read from UTF-16.
    QStringEncoder gb("GB18030");
    // v.pas is the same unit with a GB18030 comment line in front and a trailing byte that is not
    // valid UTF-8, so it is read by the other decoding path. The added line shifts line numbers
    // but must not change the contexts.
    writeFile(dir.filePath(QStringLiteral("v.pas")), gb.encode(QStringLiteral("// 非UTF-8\n") + unit).operator QByteArray() + "\xFF\n");
    TFindx finder;
    finder.FindStrings(dir.path(), 0);
    // Context letters for u.pas go to index 0 and those for v.pas to index 1.
    QString got[2];
    for (int i = 0; i < finder.Count(); ++i) {
        const TFindx::TContext c = finder.Record(i).Context;
        got[finder.GetPath(i).endsWith(QStringLiteral("v.pas")) ? 1 : 0] +=
            c == TFindx::TContext::Code ? u'C' : c == TFindx::TContext::Constant ? u'K' : u'D';
    }
    QCOMPARE(got[0], contexts);
    QCOMPARE(got[1], contexts);
}

void tst_PascalScanner::sections_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("varPos");
    QTest::addColumn<int>("loadPos");
    const QStringList head{"unit u;", "interface", "implementation", "var", "  x: Integer;"};
    QTest::newRow("var section and loader")
        << head + QStringList{"procedure LoadLocaleResource;", "begin", "  Locale.ReadStr(ModuleName, 'a', a);",
                              "end;", "end."}
        << 5 << 8;
    QTest::newRow("nested begin inside the loader")
        << head + QStringList{"procedure P;", "begin", "  LOCALE.READSTR(M, 'a', a);", "  if x then begin",
                              "  end;", "end;"}
        << 5 << 10;
    QTest::newRow("no var line: minus the first routine")
        << QStringList{"unit u;", "Implementation", "", "function F: Integer;", "begin", "end;"} << -3 << -1;
    QTest::newRow("routine must start in column 1 in exact case")
        << QStringList{"implementation", "  procedure A;", "Procedure B;", "procedure C;"} << -3 << -1;
    // No implementation line, and no routine after it, both give VarPos 0.
    QTest::newRow("no implementation line") << QStringList{"unit u;", "procedure P;"} << 0 << -1;
    QTest::newRow("no routine after implementation") << QStringList{"implementation", "var", "end."} << 0 << -1;
    QTest::newRow("loader never closed counts as none")
        << QStringList{"implementation", "procedure P;", "begin", "  Locale.ReadStr(M, 'a', a);", "  begin", "end."}
        << -1 << -1;
    QTest::newRow("END; in capitals lowers the depth but does not close")
        << QStringList{"implementation", "procedure P;", "begin", "  Locale.ReadStr(M, 'a', a);", "END;", "end;"}
        << -1 << -1;
}

void tst_PascalScanner::sections()
{
    QFETCH(QStringList, lines);
    QFETCH(int, varPos);
    QFETCH(int, loadPos);
    const TFindx::TSections s = TFindx::LocateSections(lines);
    QCOMPARE(s.VarPos, varPos);
    // Any negative LoadPos is compared as -1, so the test checks only whether a loader was found.
    QCOMPARE(s.LoadPos < 0 ? -1 : s.LoadPos, loadPos);
}

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(tst_PascalScanner)
#include "tst_PascalScanner.moc"
