/*
 * Exercises the language-pack structure checker and its line list through Qt Test slots, feeding
 * text either from memory with CheckBytes or from files written into one shared temporary folder.
 * Data-driven slots pair each input with the exact lines, error messages and warnings expected, so
 * message wording, order and line numbers are all pinned down. Other slots cover state across
 * calls: a re-check starts empty, CheckError with no argument rereads the last path, Save and
 * SaveToFile write only after a check, and failed reads or writes throw EQuillonError naming the
 * file. Encoding slots check that BOM-marked wide encodings and a declared code page survive an
 * edit and a save.
 */
#include "packs/StructureCheck.h"
#include "platform/QuillonError.h"

#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Twelve lines, each ending in a break, in which every element closes; the recheck, cut-off and
// missing-file slots rely on that shape.
const QByteArray kGoodPack =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<LocaleResources LocaleID=\"1066\">\n"
    "\t<LocaleDescription>\n"
    "\t\t<Description>English Language Pack</Description>\n"
    "\t\t<Title>English</Title>\n"
    "\t\t<Version>1.0</Version>\n"
    "\t</LocaleDescription>\n"
    "\t<Module Name=\"frmEditor\">\n"
    "\t\t<lbSearch>Search:</lbSearch>\n"
    "\t\t<btnSearch>Search</btnSearch>\n"
    "\t</Module>\n"
    "</LocaleResources>\n";

// Returns an empty array when the file cannot be opened, so a comparison of expected content fails
// instead of the test crashing.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class tst_StructureCheck : public QObject
{
    Q_OBJECT

private:
    // Every file lives in this one folder, which is removed with the test object; names differ per
    // slot except where a slot rewrites its own file on purpose.
    QTemporaryDir FDir;

    // Truncate lets a slot overwrite a file it wrote earlier; a failed open or a short write stops
    // the whole run with qFatal, since every later comparison would be meaningless.
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = FDir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

private Q_SLOTS:
    // Runs before the first test slot; writeFile depends on a valid folder.
    void initTestCase() { QVERIFY(FDir.isValid()); }

    void lineSplitting_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QStringList>("lines");

        // A break at the very end closes the last line instead of starting a new one, a break
        // right after another yields an empty line, and LF followed by CR counts as two breaks,
        // unlike CR LF.
        QTest::newRow("LF") << QByteArray("a\nb") << QStringList{"a", "b"};
        QTest::newRow("CR LF, break at the end adds no line") << QByteArray("a\r\nb\r\n") << QStringList{"a", "b"};
        QTest::newRow("CR alone") << QByteArray("a\rb\r") << QStringList{"a", "b"};
        QTest::newRow("mixed breaks keep blank lines") << QByteArray("a\r\n\rb\n\nc") << QStringList{"a", "", "b", "", "c"};
        QTest::newRow("LF CR is two breaks") << QByteArray("a\n\rb") << QStringList{"a", "", "b"};
        QTest::newRow("empty text has no lines") << QByteArray() << QStringList{};
        QTest::newRow("lone break is one empty line") << QByteArray("\n") << QStringList{""};
        QTest::newRow("UTF-8 decoded") << QByteArray("<名称>值</名称>\n") << QStringList{u"<名称>值</名称>"_qs};
    }

    void lineSplitting()
    {
        QFETCH(QByteArray, input);
        QFETCH(QStringList, lines);

        TCheckXmlError checker;
        checker.CheckBytes(QStringLiteral("mem.mui"), input);
        const TLineList &xml = checker.Xml();
        QCOMPARE(xml.count(), lines.size());
        // UTF-8 input is shared, not copied (a large pack would double in memory)
        if (!lines.isEmpty())
            QVERIFY(xml.bytes(0).data() == input.constData());
        // joined() ends every line with CR LF, the last one included, whatever breaks the input
        // had: "a\nb" gives "a\r\nb\r\n", and empty input gives an empty array.
        QByteArray expectedJoined;
        for (int i = 0; i < lines.size(); ++i) {
            QCOMPARE(xml.at(i), lines.at(i));
            expectedJoined += lines.at(i).toUtf8() + "\r\n";
        }
        QCOMPARE(xml.joined(), expectedJoined);
    }

    // The line list also splits text handed to it directly, not only the
    // checked file.
    void lineListSetText_data() { lineSplitting_data(); }

    void lineListSetText()
    {
        QFETCH(QByteArray, input);
        QFETCH(QStringList, lines);

        TLineList list;
        list.setText(input);
        QCOMPARE(list.count(), lines.size());
        for (int i = 0; i < lines.size(); ++i)
            QCOMPARE(list.at(i), lines.at(i));
    }

    // Each row gives the exact ErrorInfo and WarningInfo lists in order; kind tag, line number and
    // text must match character for character.
    void check_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QStringList>("errors");
        QTest::addColumn<QStringList>("warnings");

        QTest::newRow("well-formed pack is clean") << kGoodPack << QStringList{} << QStringList{};

        QTest::newRow("declaration without version is clean")
            << QByteArray("<?xml encoding=\"utf-8\"?>\r\n"
                          "<LocaleResources LocaleID=\"2052\">\r\n"
                          "<LocaleDescription><Title>中文</Title></LocaleDescription>\r\n"
                          "</LocaleResources>\r\n")
            << QStringList{} << QStringList{};

        // Tag names are compared without regard to case, so a lower-case root and description
        // pass, as does </ident> closing <Ident> below.
        QTest::newRow("lower-case root is clean")
            << QByteArray("<localeresources LocaleID=\"1\">\n<localedescription>\n</localedescription>\n</localeresources>")
            << QStringList{} << QStringList{};

        QTest::newRow("entry over three lines")
            << QByteArray("<Module Name=\"m\">\n<Ident>\ntext\n</Ident>\n</Module>\n") << QStringList{} << QStringList{};

        QTest::newRow("end tag in other case") << QByteArray("<Ident>text</ident>") << QStringList{} << QStringList{};

        // Tags ending in /> open nothing and need no end tag.
        QTest::newRow("empty-element tags ignored")
            << QByteArray("<Module Name=\"m\">\n<Ident/><br/>\n</Module>") << QStringList{} << QStringList{};

        // A lone > or < inside element text is not read as a tag boundary.
        QTest::newRow("greater-than in text") << QByteArray("<a>a > b</a>\n<b>>x></b>") << QStringList{} << QStringList{};
        QTest::newRow("less-than in text") << QByteArray("<a>a < b</a>\n<b><<x</b>") << QStringList{} << QStringList{};

        QTest::newRow("entry open before next entry")
            << QByteArray("<Module Name=\"m\">\n<名称>值\n<b>y</b>\n</Module>\n")
            << QStringList{u"[Error][NoEnding](line 2): 名称无结束标志"_qs} << QStringList{};

        // Opening a module reports what is still open: the unclosed module first, at the line
        // before the new module (4 - 1 = 3), then its open entry at the line where it started.
        QTest::newRow("open module and entry at next module, module first")
            << QByteArray("<Module Name=\"m\">\n<a>x\n\n<Module Name=\"n\">\n</Module>\n")
            << QStringList{u"[Error][NoEnding](line 3): Module Name=\"m\"无结束标志"_qs,
                           u"[Error][NoEnding](line 2): a无结束标志"_qs}
            << QStringList{};

        QTest::newRow("open entries at next module, newest first")
            << QByteArray("<Module Name=\"m\">\n<a>x\n<?pi?>\n</Module>\n<Module Name=\"n\">\n</Module>\n")
            << QStringList{u"[Error][NoEnding](line 3): ?pi?无结束标志"_qs,
                           u"[Error][NoEnding](line 2): a无结束标志"_qs}
            << QStringList{u"[Warning][ExpressNotAllow](line 3): ?pi?表达非法, 含有无效字符"_qs};

        QTest::newRow("unclosed module reported on line before next")
            << QByteArray("<LocaleDescription>\n<Title>x</Title>\n<Module Name=\"n\">\n<b>y</b>\n</Module>")
            << QStringList{u"[Error][NoEnding](line 2): LocaleDescription无结束标志"_qs} << QStringList{};

        QTest::newRow("unclosed module with next module on line 1 -> line 0")
            << QByteArray("<Module Name=\"m\"><a>x</a><Module Name=\"n\"></Module>")
            << QStringList{u"[Error][NoEnding](line 0): Module Name=\"m\"无结束标志"_qs} << QStringList{};

        // A pack cut off after a complete line: whatever is still open at the
        // end is reported, innermost first, at the line that opened it.
        QTest::newRow("open at the end of the text, innermost first")
            << QByteArray("<?xml version=\"1.0\"?>\n<LocaleResources LocaleID=\"1\">\n<Module Name=\"m\">\n<a>x\n")
            << QStringList{u"[Error][NoEnding](line 4): a无结束标志"_qs,
                           u"[Error][NoEnding](line 3): Module Name=\"m\"无结束标志"_qs,
                           u"[Error][NoEnding](line 2): LocaleResources LocaleID=\"1\"无结束标志"_qs}
            << QStringList{};
        QTest::newRow("pack cut off after a closed module")
            << kGoodPack.first(kGoodPack.indexOf("\t</Module>\n") + 11)
            << QStringList{u"[Error][NoEnding](line 2): LocaleResources LocaleID=\"1066\"无结束标志"_qs} << QStringList{};

        // An end tag with nothing matching open is reported as surplus, and the root still closes
        // without complaint afterwards.
        QTest::newRow("stray module end tag")
            << QByteArray("<LocaleResources LocaleID=\"1\">\n</Module>\n</LocaleResources>")
            << QStringList{u"[Error][SurPlus](line 2): Module冗余, 检查开始标志是否缺失"_qs} << QStringList{};

        // A mismatched end tag uses up the open module: no missing-end message follows for it.
        QTest::newRow("description end tag closing a module")
            << QByteArray("<Module Name=\"m\">\n</LocaleDescription>")
            << QStringList{u"[Error][NotMatch](line 2): 结束标志LocaleDescription和开始标志Module Name=\"m\"不匹配"_qs}
            << QStringList{};

        // As with modules, the mismatch uses up <a>, so no missing-end message follows.
        QTest::newRow("entry end tag of another entry")
            << QByteArray("<a>x</b>")
            << QStringList{u"[Error][NotMatch](line 1): 结束标志b和开始标志a不匹配"_qs} << QStringList{};

        // The second root draws a RootNotAllow message naming both, and only the second is
        // reported open at the end.
        QTest::newRow("second root")
            << QByteArray("<LocaleResources LocaleID=\"1\">\n<LocaleResources LocaleID=\"2\">\n")
            << QStringList{u"[Error][RootNotAllow](line 2): 根节点LocaleResources LocaleID=\"1\"已存在, LocaleResources LocaleID=\"2\"冗余"_qs,
                           u"[Error][NoEnding](line 2): LocaleResources LocaleID=\"2\"无结束标志"_qs}
            << QStringList{};

        // A comment is read as an entry named by its inner text and never closed, yet no warning
        // is expected for its characters, unlike ? and # below.
        QTest::newRow("comment read as open entry")
            << QByteArray("<Module Name=\"m\">\n<!-- x -->\n<a>y</a>\n</Module>")
            << QStringList{u"[Error][NoEnding](line 2): !-- x --无结束标志"_qs} << QStringList{};

        // The ? characters draw an invalid-character warning, and the instruction stays open like
        // an entry.
        QTest::newRow("processing instruction: warning, then unclosed")
            << QByteArray("<Module Name=\"m\">\n<?pi?>\n<a>y</a>\n</Module>")
            << QStringList{u"[Error][NoEnding](line 2): ?pi?无结束标志"_qs}
            << QStringList{u"[Warning][ExpressNotAllow](line 2): ?pi?表达非法, 含有无效字符"_qs};

        // Only the declaration itself is exempt: a name that merely starts with ?xml is handled
        // like any other instruction.
        QTest::newRow("instruction named xml-something is not the declaration")
            << QByteArray("<?xml-stylesheet href=\"a.xsl\"?>")
            << QStringList{u"[Error][NoEnding](line 1): ?xml-stylesheet href=\"a.xsl\"?无结束标志"_qs}
            << QStringList{u"[Warning][ExpressNotAllow](line 1): ?xml-stylesheet href=\"a.xsl\"?表达非法, 含有无效字符"_qs};

        // The bad name appears in both tags but is warned about once.
        QTest::newRow("hash in entry name: one warning")
            << QByteArray("<Module Name=\"m\">\n<A#1>x</A#1>\n</Module>")
            << QStringList{} << QStringList{u"[Warning][ExpressNotAllow](line 2): A#1表达非法, 含有无效字符"_qs};

        QTest::newRow("tag split across lines")
            << QByteArray("<Module Name=\"m\">\n<Ident\n>text</Ident>\n</Module>")
            << QStringList{u"[Error][SurPlus](line 3): Ident冗余, 检查开始标志是否缺失"_qs} << QStringList{};

        // Lines are 1: <a>x, 2: empty after the lone CR, 3: <b>y, 4: <c>z</c>; a is reported when
        // b opens, b at the end.
        QTest::newRow("line numbers over CR, CR LF and LF")
            << QByteArray("<a>x\r\n\r<b>y\n<c>z</c>")
            << QStringList{u"[Error][NoEnding](line 1): a无结束标志"_qs, u"[Error][NoEnding](line 3): b无结束标志"_qs}
            << QStringList{};

        // Long lines: the CR LF falls at bytes 63 and 64, tags lie far into
        // their lines, and the last line has no break.
        QTest::newRow("long lines")
            << (QByteArray(59, ' ') + "<a>x\r\n" + QByteArray(120, 'y') + "<b>" + QByteArray(100, 'z') + "</b><c>\r"
                + QByteArray(70, ' ') + "<d>w</D>")
            << QStringList{u"[Error][NoEnding](line 1): a无结束标志"_qs, u"[Error][NoEnding](line 2): c无结束标志"_qs}
            << QStringList{};

        // The %1 in the name must come through unchanged in the message.
        QTest::newRow("percent sign in tag kept")
            << QByteArray("<a%1>x\n<b>y</b>")
            << QStringList{u"[Error][NoEnding](line 1): a%1无结束标志"_qs} << QStringList{};
    }

    void check()
    {
        QFETCH(QByteArray, input);
        QFETCH(QStringList, errors);
        QFETCH(QStringList, warnings);

        TCheckXmlError checker;
        checker.CheckBytes(QStringLiteral("mem.mui"), input);
        // ErrorFound follows errors only: the hash row has a warning but no error and expects
        // false; IsChecked holds after CheckBytes even when errors were found.
        QCOMPARE(checker.ErrorInfo(), errors);
        QCOMPARE(checker.WarningInfo(), warnings);
        QCOMPARE(checker.ErrorFound(), !errors.isEmpty());
        QVERIFY(checker.IsChecked());
    }

    // Every stack and list must start empty: a root, module and entry left open
    // by the first file would each produce a message in the second.
    void recheckStartsFresh()
    {
        const QString broken = writeFile(QStringLiteral("broken.mui"),
                                         "<LocaleResources LocaleID=\"1\">\n<Module Name=\"m\">\n<a>x\n</b>\n<c>y\n");
        const QString good = writeFile(QStringLiteral("good.mui"), kGoodPack);

        TCheckXmlError checker;
        checker.CheckError(broken);
        QCOMPARE(checker.ErrorInfo().size(), 4);   // b, and c, the module and the root left open
        checker.CheckError(good);
        QCOMPARE(checker.ErrorInfo(), QStringList{});
        QCOMPARE(checker.WarningInfo(), QStringList{});
        // Path() names the most recently checked file.
        QCOMPARE(checker.Path(), good);
    }

    void saveWritesCrLfKeepsBomAndEdits()
    {
        // LF breaks, a UTF-8 BOM, and a byte that is not valid UTF-8
        const QByteArray input = "\xEF\xBB\xBF<a>x</a>\n<b>y</b>\n<c>\xFF</c>";
        const QString path = writeFile(QStringLiteral("save.mui"), input);

        TCheckXmlError checker;
        checker.CheckError(path);
        QCOMPARE(checker.ErrorInfo(), QStringList{});
        // The BOM stays in the text as U+FEFF at the start of the first line.
        QCOMPARE(checker.Xml().at(0), QString(QChar(0xFEFF)) + u"<a>x</a>"_qs);

        checker.Xml().set(1, u"<b>新</b>"_qs);
        checker.Save();
        // Every line now ends in CR LF, the last one included; the BOM comes back once, the edited
        // line is written as UTF-8, and the untouched line with the invalid byte comes back byte
        // for byte.
        QCOMPARE(readAll(path), QByteArray("\xEF\xBB\xBF<a>x</a>\r\n<b>\xE6\x96\xB0</b>\r\n<c>\xFF</c>\r\n"));

        const QString copy = FDir.filePath(QStringLiteral("copy.mui"));
        checker.SaveToFile(copy);
        QCOMPARE(readAll(copy), readAll(path));
        // Writing a copy does not move the checker to the copy's path.
        QCOMPARE(checker.Path(), path);
    }

    void saveBeforeCheckWritesNothing()
    {
        const QString path = FDir.filePath(QStringLiteral("never.mui"));
        // Before any check both saves do nothing and throw nothing, so no file appears.
        TCheckXmlError fresh;
        fresh.SaveToFile(path);
        fresh.Save();
        QVERIFY(!QFile::exists(path));

        // after Clear the checker is unchecked again
        const QString existing = writeFile(QStringLiteral("existing.mui"), "<a>x</a>\n");
        TCheckXmlError checker;
        checker.CheckError(existing);
        checker.Clear();
        checker.SaveToFile(existing);
        // A write would have turned the LF into CR LF, so identical bytes show nothing was
        // written.
        QCOMPARE(readAll(existing), QByteArray("<a>x</a>\n"));
    }

    void saveToFileFailureNamesPath()
    {
        TCheckXmlError checker;
        checker.CheckBytes(QStringLiteral("mem.mui"), "<a>x</a>");
        // The folder does not exist, so opening the file for writing fails.
        const QString path = FDir.filePath(QStringLiteral("no-such-folder/out.mui"));
        try {
            checker.SaveToFile(path);
            // Reached only if SaveToFile returned without throwing.
            QFAIL("no error for an unwritable path");
        } catch (const EQuillonError &e) {
            QVERIFY2(e.message().contains(QStringLiteral("out.mui")), qPrintable(e.message()));
        }
    }

    void checkErrorRereadsDisk()
    {
        const QString path = writeFile(QStringLiteral("reread.mui"), "<a>x\n<b>y</b>\n");
        TCheckXmlError checker;
        checker.CheckError(path);
        QCOMPARE(checker.ErrorInfo().size(), 1);

        // An unsaved edit in memory, then a new three-line file on disk under the same name.
        checker.Xml().set(0, QStringLiteral("<a>unsaved edit</a>"));
        writeFile(QStringLiteral("reread.mui"), "<a>x</a>\n<b>y</b>\n</c>\n");
        checker.CheckError();
        QCOMPARE(checker.Path(), path);
        QCOMPARE(checker.Xml().count(), 3);
        QCOMPARE(checker.Xml().at(0), QStringLiteral("<a>x</a>"));
        QCOMPARE(checker.ErrorInfo(), QStringList{u"[Error][SurPlus](line 3): c冗余, 检查开始标志是否缺失"_qs});
    }

    void wideEncodingsCheckedLikeUtf8_data()
    {
        // The encoding is stored as int in the data column and cast back in the test.
        QTest::addColumn<int>("encoding");
        QTest::newRow("UTF-16 LE") << int(QStringConverter::Utf16LE);
        QTest::newRow("UTF-16 BE") << int(QStringConverter::Utf16BE);
        QTest::newRow("UTF-32 LE") << int(QStringConverter::Utf32LE);
        QTest::newRow("UTF-32 BE") << int(QStringConverter::Utf32BE);
    }

    void wideEncodingsCheckedLikeUtf8()
    {
        QFETCH(int, encoding);
        const QString text = u"<?xml encoding=\"utf-16\"?>\r\n"
                             u"<LocaleResources LocaleID=\"2052\">\r\n"
                             u"<Module Name=\"frmMain\">\r\n"
                             u"<A#1>值</A#1>\r\n"
                             u"<名称>值\r\n"
                             u"<b>x</b>\r\n"
                             u"</Module>\r\n"
                             u"</LocaleResources>\r\n"_qs;
        QStringEncoder encoder(QStringConverter::Encoding(encoding), QStringConverter::Flag::WriteBom);
        const QByteArray utf16 = encoder.encode(text);

        // The same text as UTF-8, checked on its own, gives the messages the wide form must
        // reproduce.
        TCheckXmlError twin;
        twin.CheckError(writeFile(QStringLiteral("utf8.mui"), text.toUtf8()));
        TCheckXmlError checker;
        checker.CheckError(writeFile(QStringLiteral("utf16.mui"), utf16));

        QCOMPARE(checker.ErrorInfo().size(), 1);
        QCOMPARE(checker.ErrorInfo(), twin.ErrorInfo());
        QCOMPARE(checker.WarningInfo(), twin.WarningInfo());
        // The text ends with CR LF, so its eight breaks give eight lines.
        QCOMPARE(checker.Xml().count(), 8);
        QCOMPARE(checker.Xml().at(0), QString(QChar(0xFEFF)) + u"<?xml encoding=\"utf-16\"?>"_qs);
        QCOMPARE(checker.Xml().at(4), u"<名称>值"_qs);

        // Written back in the same encoding, the mark written once.
        checker.Xml().set(4, u"<名称>值</名称>"_qs);
        checker.Save();
        QCOMPARE(readAll(checker.Path()), QStringEncoder(QStringConverter::Encoding(encoding), QStringConverter::Flag::WriteBom).encode(QString(text).replace(u"<名称>值\r\n"_qs, u"<名称>值</名称>\r\n"_qs)));
    }

    // A pack in a declared code page is checked and repaired in it: the lines
    // are decoded, and a save encodes every line, edited or not, back into it.
    void codePageRepairedInItsEncoding()
    {
        const QByteArray head = "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<LocaleResources LocaleID=\"2052\">\r\n";
        const QByteArray gbkHello = "\xC4\xE3\xBA\xC3";   // 你好
        // Lines: 1 declaration, 2 root, 3 module, 4 <a> with no end tag, 5 <b>, 6 and 7 closing
        // tags.
        const QString path = writeFile(QStringLiteral("gbk.mui"), head + "<Module Name=\"m\">\r\n<a>" + gbkHello
                                                                      + "\r\n<b>" + gbkHello + "</b>\r\n</Module>\r\n</LocaleResources>\r\n");
        TCheckXmlError checker;
        checker.CheckError(path);
        QCOMPARE(checker.ErrorInfo(), QStringList{u"[Error][NoEnding](line 4): a无结束标志"_qs});
        QCOMPARE(checker.Errors().first().line, 4);
        QCOMPARE(checker.Xml().at(3), u"<a>你好"_qs);

        checker.Xml().set(3, u"<a>你好</a>"_qs);
        // Every line goes back into GBK; the unedited <b> line keeps its original bytes.
        checker.Save();
        const QByteArray repaired = head + "<Module Name=\"m\">\r\n<a>" + gbkHello + "</a>\r\n<b>" + gbkHello
                                    + "</b>\r\n</Module>\r\n</LocaleResources>\r\n";
        QCOMPARE(readAll(path), repaired);
        checker.CheckError();
        QCOMPARE(checker.ErrorInfo(), QStringList{});

        // A character GBK cannot hold: nothing is written, and the message says where.
        checker.Xml().set(4, u"<b>\u0E01</b>"_qs);
        try {
            checker.Save();
            QFAIL("a character GBK lacks was written");
        } catch (const EQuillonError &e) {
            QVERIFY2(e.message().contains(u"line 5"_qs) && e.message().contains(u"GBK"_qs), qPrintable(e.message()));
        }
        // The failed save left the earlier repaired file as it was.
        QCOMPARE(readAll(path), repaired);

        // The declaration as edited decides when there is no byte-order mark.
        checker.Xml().set(4, u"<b>你好</b>"_qs);
        checker.Xml().set(0, u"<?xml version=\"1.0\" encoding=\"utf-8\"?>"_qs);
        // With no BOM and a declaration now saying utf-8, both lines are re-encoded, the unedited
        // <a> line too.
        checker.Save();
        QVERIFY(readAll(path).contains("<b>\xE4\xBD\xA0\xE5\xA5\xBD</b>"));
        QVERIFY(readAll(path).contains("<a>\xE4\xBD\xA0\xE5\xA5\xBD</a>"));
    }

    // A re-check that cannot read the file keeps the lines, so edits can
    // still be saved.
    void missingFileThrows()
    {
        const QString good = writeFile(QStringLiteral("kept.mui"), kGoodPack);
        const QString missing = FDir.filePath(QStringLiteral("missing.mui"));
        TCheckXmlError checker;
        checker.CheckError(good);
        try {
            checker.CheckError(missing);
            QFAIL("no error for a missing file");
        } catch (const EQuillonError &e) {
            QVERIFY2(e.message().contains(QStringLiteral("missing.mui")), qPrintable(e.message()));
        }
        // The failed read keeps the previous check: still checked, same path, and the twelve lines
        // of kGoodPack.
        QVERIFY(checker.IsChecked());
        QCOMPARE(checker.Path(), good);
        QCOMPARE(checker.Xml().count(), 12);

        TCheckXmlError fresh;
        QVERIFY_THROWS_EXCEPTION(EQuillonError, fresh.CheckError(missing));
        // A checker whose very first read fails stays unchecked.
        QVERIFY(!fresh.IsChecked());
    }
};

// Runs the slots without a GUI application; the .moc include is needed because the Q_OBJECT class
// is declared in this .cpp.
QTEST_GUILESS_MAIN(tst_StructureCheck)
#include "tst_StructureCheck.moc"
