/*
 * Exercises TbxLocaleResource by writing fixture bytes into a temporary directory, loading them,
 * saving, and comparing the saved bytes or the pack's answers with expected values. The write,
 * read and normalize helpers share one QTemporaryDir, and each data-driven slot takes its rows
 * from the *_data slot of the same name. The tests cover several areas: layout and sorting on a
 * load-save round trip, the Loaded, DesValid and Valid flags, load errors raised as EQuillonError,
 * encodings and byte-order marks, and edits through WriteStr and Correct. Name comparison is
 * checked against Qt's case-insensitive compare, and a seeded random run checks that module lists
 * and entry records stay in step with the document.
 */
#include "packs/LocaleResource.h"
#include "../support/PackText.h"
#include "packs/NameRules.h"
#include "platform/QuillonError.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Builds a whole pack with the indented layout and a fixed description, with the given module text
// inserted. Inputs and expected outputs both go through here, so a row's two byte arrays differ
// only in the module text each passes.
QByteArray pack(const QByteArray &modules)
{
    return TPackBuilder()
        .layout(TPackBuilder::TLayout::Indented)
        .descriptionFields({{"Description", "Chinese Language Pack"}, {"Title", "Chinese"}, {"Version", "1.0"}})
        .modulesText(modules)
        .bytes();
}

} // namespace

// Every private slot runs as one test function. A slot ending in _data fills the rows that its
// namesake reads through QFETCH and QTEST.
class TestBxMUI : public QObject
{
    Q_OBJECT

private:
    // Shared by all slots for the life of the test object. Fixture names such as p.mui and out.mui
    // are reused, so each write replaces the previous file of that name.
    QTemporaryDir FDir;

    // The default name means consecutive calls overwrite the same p.mui. If the file cannot be
    // opened, the run aborts with qFatal, because no test can go on without its fixture. The
    // returned path is what LoadResource is given.
    QString write(const QByteArray &bytes, const QString &name = QStringLiteral("p.mui"))
    {
        const QString path = FDir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write fixture");
        f.write(bytes);
        return path;
    }
    // Returns an empty array when the file cannot be opened. A save that wrote nothing therefore
    // compares as empty instead of failing here.
    static QByteArray read(const QString &path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return f.readAll();
    }
    // One load-save cycle. The LoadResource result is ignored, so a pack that loads but is not
    // valid is still saved. Calling this twice overwrites both p.mui and out.mui.
    QByteArray normalize(const QByteArray &in)
    {
        TbxLocaleResource r;
        r.LoadResource(write(in));
        const QString out = FDir.filePath(QStringLiteral("out.mui"));
        r.SaveResource(out);
        return read(out);
    }

private Q_SLOTS:
    // A pack made by NewResource counts as loaded and valid. Its entries are written in the order
    // they were added (lbSearch before btnSearch), not sorted, which shows that sorting happens
    // when a file is read, not on WriteStr.
    void createdPackHasTheReadableLayout()
    {
        TbxLocaleResource r;
        r.NewResource(QStringLiteral("1066"), QStringLiteral("English Language Pack"), QStringLiteral("English"), QStringLiteral("1.0"));
        QVERIFY(r.Loaded());
        QVERIFY(r.Valid());
        r.WriteStr(QStringLiteral("frmEditor"), QStringLiteral("lbSearch"), QStringLiteral("Search:"));
        r.WriteStr(QStringLiteral("frmEditor"), QStringLiteral("btnSearch"), QStringLiteral("Search"));
        const QString path = FDir.filePath(QStringLiteral("new.mui"));
        r.SaveResource(path);
        // The expected layout has the declaration first, one tab per nesting level, the
        // description fields in the order Description, Title, Version, and a final newline.
        QCOMPARE(read(path), QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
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
                                        "</LocaleResources>\n"));
    }

    void readAndWrite_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("output");

        // Modules b, A, c are saved as A, b, c, and inside b the entries z and Y become Y, z,
        // because Y folds to y and y sorts before z. The input has no line breaks, but the output
        // is indented.
        QTest::newRow("modules and entries sorted case-insensitively")
            << pack("<Module Name=\"b\"><z>1</z><Y>2</Y></Module><Module Name=\"A\"><x>3</x></Module><Module Name=\"c\"><w>4</w></Module>")
            << pack("\t<Module Name=\"A\">\n\t\t<x>3</x>\n\t</Module>\n"
                    "\t<Module Name=\"b\">\n\t\t<Y>2</Y>\n\t\t<z>1</z>\n\t</Module>\n"
                    "\t<Module Name=\"c\">\n\t\t<w>4</w>\n\t</Module>\n");
        // Blanks and the leading newline around "two  words" are trimmed, but the double space
        // inside is kept. A text of blanks only becomes an empty pair <b></b>, not the
        // self-closing form.
        QTest::newRow("text trimmed, blanks-only entry kept as a pair")
            << pack("\t<Module Name=\"m\">\n\t\t<a>\n   two  words \t</a>\n\t\t<b>   </b>\n\t</Module>\n")
            << pack("\t<Module Name=\"m\">\n\t\t<a>two  words</a>\n\t\t<b></b>\n\t</Module>\n");
        QTest::newRow("escaped characters and line breaks survive")
            << pack("\t<Module Name=\"a&amp;b\">\n\t\t<x>1 &lt; 2 &amp; &apos;x&apos; &quot;q&quot; &gt;\nnext</x>\n\t</Module>\n")
            << pack("\t<Module Name=\"a&amp;b\">\n\t\t<x>1 &lt; 2 &amp; &apos;x&apos; &quot;q&quot; &gt;\nnext</x>\n\t</Module>\n");
        // Whichever form an empty element had in the file, self-closing or pair, is the form it is
        // saved in.
        QTest::newRow("self-closing and pair forms kept")
            << pack("\t<Module Name=\"m\">\n\t\t<a/>\n\t\t<b></b>\n\t\t<c>x</c>\n\t</Module>\n")
            << pack("\t<Module Name=\"m\">\n\t\t<a/>\n\t\t<b></b>\n\t\t<c>x</c>\n\t</Module>\n");
        // Comments, processing instructions and CDATA sections are kept, and each is moved onto
        // its own indented line. The CDATA content is written back raw, with its < and &
        // unescaped.
        QTest::newRow("comments, instructions and CDATA kept")
            << QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- top -->\n<LocaleResources LocaleID=\"1\">\n"
                          "\t<LocaleDescription><Title>t</Title></LocaleDescription>\n"
                          "\t<Module Name=\"m\"><!-- c --><?pi data?><a><![CDATA[<raw> & ]]></a></Module>\n</LocaleResources>\n")
            << QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- top -->\n<LocaleResources LocaleID=\"1\">\n"
                          "\t<LocaleDescription>\n\t\t<Title>t</Title>\n\t</LocaleDescription>\n"
                          "\t<Module Name=\"m\">\n\t\t<!-- c -->\n\t\t<?pi data?>\n\t\t<a><![CDATA[<raw> & ]]></a>\n\t</Module>\n</LocaleResources>\n");
        // A declaration without a version is written back as it was; no version is added.
        QTest::newRow("declaration without version kept")
            << QByteArray("<?xml encoding=\"utf-8\"?><LocaleResources LocaleID=\"1\"><LocaleDescription/><Module Name=\"m\"><a>x</a></Module></LocaleResources>")
            << QByteArray("<?xml encoding=\"utf-8\"?>\n<LocaleResources LocaleID=\"1\">\n\t<LocaleDescription/>\n"
                          "\t<Module Name=\"m\">\n\t\t<a>x</a>\n\t</Module>\n</LocaleResources>\n");
        // Numeric references and &nbsp; are not decoded. Their ampersands are saved as &amp;, so
        // after one cycle they are plain text that reads the same on later loads.
        QTest::newRow("numeric references kept as text")
            << pack("\t<Module Name=\"m\">\n\t\t<a>&#65;&#x42;&nbsp;</a>\n\t</Module>\n")
            << pack("\t<Module Name=\"m\">\n\t\t<a>&amp;#65;&amp;#x42;&amp;nbsp;</a>\n\t</Module>\n");
        // Internal entities are expanded in both attributes and text, including nested ones: &v;
        // expands through &app;. The & inside the expansion is escaped again on save, while the
        // DOCTYPE itself is written back unchanged.
        QTest::newRow("doctype entities decoded, doctype kept")
            << QByteArray("<!DOCTYPE LocaleResources [ <!ENTITY app \"Quillon &amp; co\"> <!ENTITY v \"&app; 2\"> ]>\n"
                          "<LocaleResources LocaleID=\"1\"><LocaleDescription/><Module Name=\"&app;\"><a>&v;!</a></Module></LocaleResources>\n")
            << QByteArray("<!DOCTYPE LocaleResources [ <!ENTITY app \"Quillon &amp; co\"> <!ENTITY v \"&app; 2\"> ]>\n"
                          "<LocaleResources LocaleID=\"1\">\n\t<LocaleDescription/>\n\t<Module Name=\"Quillon &amp; co\">\n"
                          "\t\t<a>Quillon &amp; co 2!</a>\n\t</Module>\n</LocaleResources>\n");
        // Found by fuzzing: the blank an entity brought was kept on the first
        // reading and lost on the second, after a save.
        QTest::newRow("blanks an entity brings to a text's ends are trimmed too")
            << QByteArray("<!DOCTYPE LocaleResources [ <!ENTITY sp \" x \"> ]>\n"
                          "<LocaleResources LocaleID=\"1\"><LocaleDescription/><Module Name=\"m\"><a>&sp;</a><b>&amp;&sp;</b></Module></LocaleResources>\n")
            << QByteArray("<!DOCTYPE LocaleResources [ <!ENTITY sp \" x \"> ]>\n"
                          "<LocaleResources LocaleID=\"1\">\n\t<LocaleDescription/>\n\t<Module Name=\"m\">\n"
                          "\t\t<a>x</a>\n\t\t<b>&amp; x</b>\n\t</Module>\n</LocaleResources>\n");
        // The module without children keeps its pair form and sorts before z. The element that is
        // not a Module stays after the modules and gets the same indentation.
        QTest::newRow("element without children keeps its place and form")
            << pack("\t<Module Name=\"z\"><a>1</a></Module>\n\t<Module Name=\"empty\"></Module>\n\t<Other Name=\"o\"><a>1</a></Other>\n")
            << pack("\t<Module Name=\"empty\"></Module>\n\t<Module Name=\"z\">\n\t\t<a>1</a>\n\t</Module>\n"
                    "\t<Other Name=\"o\">\n\t\t<a>1</a>\n\t</Other>\n");
    }

    // Checks that one cycle gives the expected bytes and that a second cycle changes nothing, so
    // the output of normalize is a fixed point.
    void readAndWrite()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, output);
        const QByteArray once = normalize(input);
        QCOMPARE(once, output);
        QCOMPARE(normalize(once), once);   // a normalized pack is stable
    }

    // loaded, desValid and valid are the expected values of the three flags. modules is the
    // expected number of module names.
    void validity_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<bool>("desValid");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("modules");

        const QByteArray modules = "<Module Name=\"m\"><a>x</a></Module>";
        QTest::newRow("valid") << pack(modules) << true << true << true << 1;
        // The root name is matched without regard to case, so a lower-case root still gives a
        // valid pack.
        QTest::newRow("root in lower case")
            << QByteArray("<localeresources LocaleID=\"1\"><LocaleDescription/>" + modules + "</localeresources>") << true << true << true << 1;
        // A missing LocaleID makes both DesValid and Valid false. The file still loads and its
        // module is still counted.
        QTest::newRow("no LocaleID")
            << QByteArray("<LocaleResources><LocaleDescription/>" + modules + "</LocaleResources>") << true << false << false << 1;
        QTest::newRow("empty LocaleID")
            << QByteArray("<LocaleResources LocaleID=\"\"><LocaleDescription/>" + modules + "</LocaleResources>") << true << false << false << 1;
        // Without LocaleDescription, the description check fails as well.
        QTest::newRow("no LocaleDescription")
            << QByteArray("<LocaleResources LocaleID=\"1\">" + modules + "</LocaleResources>") << true << false << false << 1;
        QTest::newRow("wrong root name")
            << QByteArray("<Resources LocaleID=\"1\"><LocaleDescription/>" + modules + "</Resources>") << true << false << false << 1;
        // An unclosed <a> is a structure error: the description is valid but the pack is not, and
        // the module is still listed.
        QTest::newRow("structure error") << pack("\t<Module Name=\"m\">\n\t\t<a>x\n\t\t<b>y</b>\n\t</Module>\n") << true << true << false << 1;
        QTest::newRow("mismatched end tag still loads")
            << pack("\t<Module Name=\"m\">\n\t\t<a>x</b>\n\t</Module>\n") << true << true << false << 1;
        // An empty file still counts as loaded, with zero modules. Loaded says that a read
        // happened, not that it found content.
        QTest::newRow("empty file") << QByteArray() << true << false << false << 0;
        QTest::newRow("declaration only") << QByteArray("<?xml version=\"1.0\"?>\n<!-- nothing -->\n") << true << false << false << 0;
        QTest::newRow("empty root") << QByteArray("<LocaleResources LocaleID=\"1\"/>") << true << false << false << 0;
        // The row expects an element name containing # not to affect any of the three flags.
        QTest::newRow("warning does not count") << pack("\t<Module Name=\"m\">\n\t\t<A#1>x</A#1>\n\t\t<b>y</b>\n\t</Module>\n") << true << true << true << 1;
    }

    // The return value of LoadResource must equal Valid(), and the two module lists must always
    // have the same length.
    void validity()
    {
        QFETCH(QByteArray, input);
        TbxLocaleResource r;
        const bool result = r.LoadResource(write(input));
        QTEST(r.Loaded(), "loaded");
        QTEST(r.DesValid(), "desValid");
        QTEST(r.Valid(), "valid");
        QCOMPARE(result, r.Valid());
        QTEST(int(r.ModuleNames().size()), "modules");
        QCOMPARE(r.Modules().size(), r.ModuleNames().size());
    }

    // A missing file makes LoadResource return false without throwing, unlike the cases in
    // badInput. Saving a pack that never loaded must create no file and raise nothing.
    void missingFileIsNotLoaded()
    {
        TbxLocaleResource r;
        QVERIFY(!r.LoadResource(FDir.filePath(QStringLiteral("absent.mui"))));
        QVERIFY(!r.Loaded());
        r.SaveResource(FDir.filePath(QStringLiteral("never.mui")));
        QVERIFY(!QFile::exists(FDir.filePath(QStringLiteral("never.mui"))));
    }

    void badInput_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("reason");

        QTest::newRow("binary garbage") << QByteArray("\x89PNG\r\n\x1a\n\xff\xfe\xfd<<>", 13) << QStringLiteral("line 1: the bytes are not valid UTF-8");
        QTest::newRow("tag cut off") << QByteArray("<LocaleResources LocaleID=\"1\">\n<Module Name") << QStringLiteral("line 2:");
        QTest::newRow("attribute cut off") << QByteArray("<LocaleResources LocaleID=\"1\">\n\n<Module Name=\"m") << QStringLiteral("line 3:");
        QTest::newRow("unterminated comment") << QByteArray("<LocaleResources LocaleID=\"1\">\n<!-- x\n") << QStringLiteral("line 2: a comment is not closed");
        // The explicit length keeps the NUL bytes, which the constructor without a length would
        // stop at.
        QTest::newRow("UTF-16 without byte-order mark") << QByteArray("<\0?\0x\0m\0l\0", 10) << QStringLiteral("NUL");
        // An <!ELEMENT declaration appears here outside any DOCTYPE, inside the root.
        QTest::newRow("unknown markup") << QByteArray("<a>\n<!ELEMENT x></a>") << QStringLiteral("line 2:");
        QTest::newRow("text outside the root") << QByteArray("just some words") << QStringLiteral("text outside the root element");
        // The unknown encoding name is expected to appear in the message.
        QTest::newRow("unsupported encoding") << QByteArray("<?xml version=\"1.0\" encoding=\"x-no-such\"?><a/>") << QStringLiteral("x-no-such");
        // x and y refer to each other, so expanding either one never ends without a check.
        QTest::newRow("recursive entity")
            << QByteArray("<!DOCTYPE a [<!ENTITY x \"&y;\"><!ENTITY y \"&x;\">]><a>&x;</a>") << QStringLiteral("refers to itself");
        // A chain of 65 entities, each naming the next: deep, not circular.
        QByteArray chain = "<!DOCTYPE a [<!ENTITY d0 \"x\">";
        // Defines d1 to d65, each referring to the one before, down to d0. Expanding &d65; nests
        // 66 expansions, which passes the depth the message names without any entity repeating.
        for (int i = 1; i <= 65; ++i)
            chain += QStringLiteral("<!ENTITY d%1 \"&d%2;\">").arg(i).arg(i - 1).toUtf8();
        chain += "]><a>&d65;</a>";
        QTest::newRow("entity chain deeper than 64") << chain << QStringLiteral("deeper than 64 entities");
        // l0 is 30 characters, and each further level repeats the one before 10 times. &l9; would
        // therefore expand to 10^9 copies of l0, which is 3×10^10 characters, and the row expects
        // loading to stop at an expansion limit.
        QByteArray laughs = "<!DOCTYPE a [<!ENTITY l0 \"lollollollollollollollollollol\">";
        for (int i = 1; i < 10; ++i)
            laughs += QStringLiteral("<!ENTITY l%1 \"&l%2;&l%2;&l%2;&l%2;&l%2;&l%2;&l%2;&l%2;&l%2;&l%2;\">").arg(i).arg(i - 1).toUtf8();
        laughs += "]><a>&l9;</a>";
        QTest::newRow("entity expansion beyond the limit") << laughs << QStringLiteral("expand beyond");
    }

    // Each row must throw EQuillonError, with a message that names the file and contains the
    // reason. After the throw the pack must stay unloaded and have no modules.
    void badInput()
    {
        QFETCH(QByteArray, input);
        QFETCH(QString, reason);
        TbxLocaleResource r;
        const QString path = write(input, QStringLiteral("bad.mui"));
        try {
            r.LoadResource(path);
            QFAIL("no error raised");
        } catch (const EQuillonError &e) {
            QVERIFY2(e.message().contains(QStringLiteral("bad.mui")), qPrintable(e.message()));
            QVERIFY2(e.message().contains(reason), qPrintable(e.message()));
        }
        QVERIFY(!r.Loaded());
        QVERIFY(r.ModuleNames().isEmpty());
    }

    // A million nested <a> elements inside the root. The test needs loading, saving and reloading
    // to finish, with the same node count each time.
    void deepNestingLoadsWithoutRecursion()
    {
        const int depth = 1000000;
        QByteArray bytes;
        // Eight bytes per level covers the seven bytes of each <a></a> pair, with room left for
        // the root and description markup.
        bytes.reserve(depth * 8 + 64);
        bytes += "<LocaleResources LocaleID=\"1\"><LocaleDescription/>";
        for (int i = 0; i < depth; ++i)
            bytes += "<a>";
        for (int i = 0; i < depth; ++i)
            bytes += "</a>";
        bytes += "</LocaleResources>";
        TbxLocaleResource r;
        r.LoadResource(write(bytes, QStringLiteral("deep.mui")));
        QVERIFY(r.Loaded());
        const QString out = FDir.filePath(QStringLiteral("deep-out.mui"));
        r.SaveResource(out);
        TbxLocaleResource again;
        again.LoadResource(out);
        QCOMPARE(again.Resource().nodeCount(), r.Resource().nodeCount());
    }

    // prefix is the byte-order mark written before the encoded text. The UTF-32 rows give an
    // explicit length because their marks contain NUL bytes.
    void encodingsAreKept_data()
    {
        QTest::addColumn<QByteArray>("codec");
        QTest::addColumn<QByteArray>("prefix");
        QTest::newRow("UTF-8 with byte-order mark") << QByteArray("UTF-8") << QByteArray("\xEF\xBB\xBF");
        QTest::newRow("UTF-16 LE") << QByteArray("UTF-16LE") << QByteArray("\xFF\xFE");
        QTest::newRow("UTF-16 BE") << QByteArray("UTF-16BE") << QByteArray("\xFE\xFF");
        // read by the document, checked by the structure check: both decode
        QTest::newRow("UTF-32 LE") << QByteArray("UTF-32LE") << QByteArray("\xFF\xFE\0\0", 4);
        QTest::newRow("UTF-32 BE") << QByteArray("UTF-32BE") << QByteArray("\0\0\xFE\xFF", 4);
    }

    // The file must decode to the same characters in each encoding, and the saved bytes must equal
    // the input byte for byte, mark and encoding included.
    void encodingsAreKept()
    {
        QFETCH(QByteArray, codec);
        QFETCH(QByteArray, prefix);
        const QString text = QString::fromUtf8(pack("\t<Module Name=\"m\">\n\t\t<a>中文 ü</a>\n\t</Module>\n"));
        QStringEncoder encoder(codec.constData());
        const QByteArray bytes = prefix + QByteArray(encoder(text));
        TbxLocaleResource r;
        QVERIFY(r.LoadResource(write(bytes)));
        QCOMPARE(r.ReadStr(QStringLiteral("m"), QStringLiteral("a"), QString()), QStringLiteral("中文 ü"));
        const QString out = FDir.filePath(QStringLiteral("enc.mui"));
        r.SaveResource(out);
        QCOMPARE(read(out), bytes);
    }

    // Each row names a declared code page, the bytes of a short text in it, and the text those
    // bytes must decode to.
    void declaredCodePageIsDecoded_data()
    {
        QTest::addColumn<QByteArray>("codePage");
        QTest::addColumn<QByteArray>("encoded");
        QTest::addColumn<QString>("text");
        QTest::newRow("ISO-8859-1") << QByteArray("ISO-8859-1") << QByteArray("caf\xE9") << QStringLiteral("café");
        QTest::newRow("GBK") << QByteArray("GBK") << QByteArray("\xD6\xD0\xCE\xC4") << QStringLiteral("中文");
    }

    // Text is decoded with the code page the declaration names, and an unchanged save gives back
    // the original bytes.
    void declaredCodePageIsDecoded()
    {
        QFETCH(QByteArray, codePage);
        QFETCH(QByteArray, encoded);
        QFETCH(QString, text);
        const QByteArray bytes = "<?xml version=\"1.0\" encoding=\"" + codePage + "\"?>\n<LocaleResources LocaleID=\"1\">\n"
                                 "\t<LocaleDescription/>\n\t<Module Name=\"m\">\n\t\t<a>" + encoded + "</a>\n\t</Module>\n</LocaleResources>\n";
        TbxLocaleResource r;
        QVERIFY(r.LoadResource(write(bytes)));
        QCOMPARE(r.ReadStr(QStringLiteral("m"), QStringLiteral("a"), QString()), text);
        const QString out = FDir.filePath(QStringLiteral("latin.mui"));
        r.SaveResource(out);
        QCOMPARE(read(out), bytes);
        // A character the code page cannot hold (Thai in neither) switches the
        // file to UTF-8, declaration included.
        r.WriteStr(QStringLiteral("m"), QStringLiteral("a"), QStringLiteral("中\u0E01"));
        r.SaveResource(out);
        TbxLocaleResource again;
        QVERIFY(again.LoadResource(out));
        QCOMPARE(again.ReadStr(QStringLiteral("m"), QStringLiteral("a"), QString()), QStringLiteral("中\u0E01"));
        QVERIFY(read(out).startsWith("<?xml version=\"1.0\" encoding=\"utf-8\"?>"));
    }

    // A byte-order mark decides, whatever the declaration names; the saved
    // file keeps both, so it reads back the same.
    void byteOrderMarkOutranksDeclaration()
    {
        // The UTF-8 mark comes first, while the declaration is changed to name windows-1252. The
        // Chinese title and entry only decode correctly if the mark wins, and the saved bytes must
        // still match, declaration included.
        QByteArray bytes = "\xEF\xBB\xBF" + pack("\t<Module Name=\"m\">\n\t\t<a>你好</a>\n\t</Module>\n");
        bytes.replace("<Title>Chinese</Title>", "<Title>中文</Title>");
        bytes.replace("encoding=\"utf-8\"", "encoding=\"windows-1252\"");
        TbxLocaleResource r;
        QVERIFY(r.LoadResource(write(bytes)));
        QCOMPARE(r.Title(), QStringLiteral("中文"));
        QCOMPARE(r.ReadStr(QStringLiteral("m"), QStringLiteral("a"), QString()), QStringLiteral("你好"));
        const QString out = FDir.filePath(QStringLiteral("bom.mui"));
        r.SaveResource(out);
        QCOMPARE(read(out), bytes);
    }

    // A text keeps every character it has, a U+FEFF at its start too.
    void leadingZeroWidthNoBreakSpaceIsText()
    {
        TbxLocaleResource r;
        // These UTF-8 encoded U+FEFF characters are not at the start of the file, so they must
        // stay as part of the name and the text.
        QVERIFY(r.LoadResource(write(pack("\t<Module Name=\"\xEF\xBB\xBFm\">\n\t\t<a>\xEF\xBB\xBFx</a>\n\t</Module>\n"))));
        QCOMPARE(r.ModuleNames(), QStringList(QStringLiteral("\uFEFFm")));
        QCOMPARE(r.ReadStr(QStringLiteral("\uFEFFm"), QStringLiteral("a"), QString()), QStringLiteral("\uFEFFx"));
    }

    // A root closed early by a stray end tag: the rest of the file is read
    // into the root, so the pack loads and the structure check reports it.
    void earlyRootEndTagLoadsForRepair()
    {
        // The </LocaleResources> inside x closes the root early. The test expects LoadResource to
        // return false while Loaded stays true, an error to be recorded, and both modules a and b
        // to be listed.
        QByteArray bytes = pack("\t<Module Name=\"a\">\n\t\t<x>1</LocaleResources>tail</x>\n\t</Module>\n"
                                "\t<Module Name=\"b\">\n\t\t<y>2</y>\n\t</Module>\n");
        TbxLocaleResource r;
        QVERIFY(!r.LoadResource(write(bytes)));
        QVERIFY(r.Loaded());
        QVERIFY(r.XmlError().ErrorFound());
        QCOMPARE(r.ModuleNames(), QStringList({QStringLiteral("a"), QStringLiteral("b")}));
        QCOMPARE(r.XmlError().Xml().count(), 14);
    }

    // The pack holds two modules whose names differ only in case, with entries lbName and Group in
    // the first and other in the second.
    void documentOperations()
    {
        TbxLocaleResource r;
        QVERIFY(r.LoadResource(write(pack("\t<Module Name=\"frmMain\">\n\t\t<lbName>Name</lbName>\n\t\t<Group>x</Group>\n\t</Module>\n"
                                          "\t<Module Name=\"FRMMAIN\">\n\t\t<other>y</other>\n\t</Module>\n"))));
        // Two modules with one name: both listed, lookups see the first.
        QCOMPARE(r.ModuleNames(), QStringList({QStringLiteral("frmMain"), QStringLiteral("FRMMAIN")}));
        // The lookup lands on the first module, frmMain, which has no other, so the default "-"
        // comes back even though FRMMAIN has that entry.
        QCOMPARE(r.ReadStr(QStringLiteral("frmmain"), QStringLiteral("other"), QStringLiteral("-")), QStringLiteral("-"));
        QCOMPARE(r.ReadStr(QStringLiteral("FrmMain"), QStringLiteral("LBNAME"), QString()), QStringLiteral("Name"));
        // ChildCount totals the entries of all modules: lbName, Group and other make 3.
        QCOMPARE(r.ChildCount(), 3);

        // Writing with another letter case updates the stored element, whose name stays.
        QVERIFY(r.WriteStr(QStringLiteral("FRMMAIN"), QStringLiteral("LBNAME"), QStringLiteral("Nom")));
        // Loading sorted Group before lbName, and the write left that order. The element is
        // updated in place.
        QCOMPARE(r.Resource().name(r.Resource().firstChildElement(r.Modules().first())), QByteArrayView("Group"));
        QCOMPARE(r.ReadStr(QStringLiteral("frmMain"), QStringLiteral("lbName"), QString()), QStringLiteral("Nom"));
        // The same text again changes nothing.
        QVERIFY(!r.WriteStr(QStringLiteral("frmMain"), QStringLiteral("lbName"), QStringLiteral("Nom")));
        // An empty value deletes the entry; once it is gone, nothing changes.
        QVERIFY(r.WriteStr(QStringLiteral("frmMain"), QStringLiteral("lbName"), QString()));
        QCOMPARE(r.ReadStr(QStringLiteral("frmMain"), QStringLiteral("lbName"), QStringLiteral("gone")), QStringLiteral("gone"));
        QVERIFY(!r.WriteStr(QStringLiteral("frmMain"), QStringLiteral("lbName"), QString()));
        // An empty value for a new module creates the module, empty.
        QVERIFY(r.WriteStr(QStringLiteral("newModule"), QStringLiteral("x"), QString()));
        // FindModule ignores case and returns xml::NoNode when no module has the name.
        QVERIFY(r.FindModule(QStringLiteral("NEWMODULE")) != xml::NoNode);
        QCOMPARE(r.Resource().childElementCount(r.FindModule(QStringLiteral("newModule"))), 0);
        // The three modules are frmMain, FRMMAIN and newModule.
        QCOMPARE(r.ModuleNames().size(), 3);
        // Lookups follow the lists as the pack changes them: with the first
        // module gone, the other of that name answers.
        const xml::NodeId second = r.Modules().at(1);
        // Removing index 0 shifts the rest down, so FRMMAIN becomes index 0 and the first match
        // for frmMain, and newModule moves to index 1.
        r.RemoveModule(r.Modules().at(0));
        QCOMPARE(r.FindModule(QStringLiteral("frmMain")), second);
        QCOMPARE(r.FindModule(QStringLiteral("newModule")), r.Modules().at(1));
    }

    // ChildCount counts only the direct children of modules, so Group counts once and its nested
    // inner is not counted.
    void nestedElementCountsAsOneEntry()
    {
        TbxLocaleResource r;
        r.LoadResource(write(pack("\t<Module Name=\"m\">\n\t\t<Group>\n\t\t\t<inner>x</inner>\n\t\t</Group>\n\t</Module>\n")));
        QCOMPARE(r.ModuleNames(), QStringList(QStringLiteral("m")));
        QCOMPARE(r.ChildCount(), 1);
    }

    // With a structure error the pack reads only defaults and ignores edits: ReadStr gives the
    // default although b exists, and AddModule returns NoNode.
    void invalidPackIgnoresEdits()
    {
        TbxLocaleResource r;
        QVERIFY(!r.LoadResource(write(pack("\t<Module Name=\"m\">\n\t\t<a>x\n\t\t<b>y</b>\n\t</Module>\n"))));
        QCOMPARE(r.ReadStr(QStringLiteral("m"), QStringLiteral("b"), QStringLiteral("default")), QStringLiteral("default"));
        r.WriteStr(QStringLiteral("m"), QStringLiteral("b"), QStringLiteral("z"));
        QCOMPARE(r.AddModule(QStringLiteral("n")), xml::NoNode);
        QVERIFY(r.FindModule(QStringLiteral("m")) != xml::NoNode);   // lookups work whatever the validity
        // Correct cannot repair a structure error.
        r.Correct(QStringLiteral("1"), QStringLiteral("d"), QStringLiteral("t"), QStringLiteral("v"));
        QVERIFY(r.DesValid());
        QVERIFY(!r.Valid());

        // An empty locale ID gives a loaded pack that is not valid. WriteStr adds nothing to it,
        // yet SaveResource still writes the file with LocaleID="".
        TbxLocaleResource n;
        n.NewResource(QString(), QStringLiteral("d"), QStringLiteral("t"), QStringLiteral("v"));
        QVERIFY(n.Loaded());
        QVERIFY(!n.Valid());
        n.WriteStr(QStringLiteral("m"), QStringLiteral("a"), QStringLiteral("x"));
        QVERIFY(n.ModuleNames().isEmpty());
        const QString out = FDir.filePath(QStringLiteral("desc-only.mui"));
        n.SaveResource(out);
        QVERIFY(read(out).contains("<LocaleResources LocaleID=\"\">"));
    }

    void correctRepairsDescription()
    {
        TbxLocaleResource r;
        // A lower-case root with an empty LocaleID and no description. Loading returns false, but
        // ErrorInfo stays empty because the structure is sound, and the modules b and a are sorted
        // to a, b.
        QVERIFY(!r.LoadResource(write("<localeresources LocaleID=\"\">\n<Module Name=\"b\">\n<x>1</x>\n</Module>\n"
                                      "<Module Name=\"a\">\n<y>2</y>\n</Module>\n</localeresources>\n")));
        QVERIFY(r.XmlError().ErrorInfo().isEmpty());
        QVERIFY(r.Loaded());
        const QStringList names = r.ModuleNames();
        QCOMPARE(names, QStringList({QStringLiteral("a"), QStringLiteral("b")}));
        // Correct sets the locale ID and adds a description after the modules. The empty version
        // is saved as <Version/>, and the root is saved as LocaleResources. No declaration is
        // written, because the input had none.
        r.Correct(QStringLiteral("2052"), QStringLiteral("Chinese Pack"), QStringLiteral("Chinese"), QString());
        QVERIFY(r.Valid());
        QCOMPARE(r.ModuleNames(), names);
        QCOMPARE(r.Title(), QStringLiteral("Chinese"));
        const QString out = FDir.filePath(QStringLiteral("fixed.mui"));
        r.SaveResource(out);
        QCOMPARE(read(out), QByteArray("<LocaleResources LocaleID=\"2052\">\n"
                                       "\t<Module Name=\"a\">\n\t\t<y>2</y>\n\t</Module>\n"
                                       "\t<Module Name=\"b\">\n\t\t<x>1</x>\n\t</Module>\n"
                                       "\t<LocaleDescription>\n\t\t<Description>Chinese Pack</Description>\n"
                                       "\t\t<Title>Chinese</Title>\n\t\t<Version/>\n\t</LocaleDescription>\n"
                                       "</LocaleResources>\n"));
    }

    // A save into a directory that does not exist must raise EQuillonError naming the file. A save
    // over an existing file must replace its old contents.
    void failedSaveKeepsTheOldFile()
    {
        TbxLocaleResource r;
        r.NewResource(QStringLiteral("1"), QStringLiteral("d"), QStringLiteral("t"), QStringLiteral("v"));
        const QString missingDir = FDir.filePath(QStringLiteral("no/such/dir/x.mui"));
        try {
            r.SaveResource(missingDir);
            QFAIL("no error raised");
        } catch (const EQuillonError &e) {
            QVERIFY2(e.message().contains(QStringLiteral("x.mui")), qPrintable(e.message()));
        }
        // Saving over an existing file replaces it whole.
        const QString target = write("old contents", QStringLiteral("target.mui"));
        r.SaveResource(target);
        QVERIFY(read(target).startsWith("<?xml"));
    }

    // sign is the expected result, -1, 0 or 1. For a_b against AB, both sides lower-case to a,
    // then '_' (0x5F) meets 'b' (0x62) and is smaller, giving -1. Upper-casing would instead
    // compare '_' with 'B' (0x42) and give the opposite answer.
    void nameComparison_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("sign");
        QTest::newRow("ASCII letters ignore case") << QStringLiteral("frmMain") << QStringLiteral("FRMMAIN") << 0;
        QTest::newRow("letters fold to lower case, before the underscore") << QStringLiteral("a_b") << QStringLiteral("AB") << -1;
        QTest::newRow("prefix first") << QStringLiteral("ab") << QStringLiteral("abc") << -1;
        QTest::newRow("accented letters fold") << QStringLiteral("École") << QStringLiteral("école") << 0;
        QTest::newRow("Kelvin sign folds to k") << QStringLiteral("\u212Aey") << QStringLiteral("key") << 0;
        // 中 is U+4E2D and 文 is U+6587, so comparing by code unit gives -1.
        QTest::newRow("Chinese by code unit") << QStringLiteral("中") << QStringLiteral("文") << -1;
    }

    // xml::compareNames works on UTF-8 bytes. The signs of its result and of Qt's case-insensitive
    // compare must both equal the row's sign.
    void nameComparison()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, sign);
        const int got = xml::compareNames(a.toUtf8(), b.toUtf8());
        QCOMPARE((got > 0) - (got < 0), sign);
        const int qt = QString::compare(a, b, Qt::CaseInsensitive);
        QCOMPARE((qt > 0) - (qt < 0), sign);
    }

    // The name key that sorting and merging compare first must agree with the
    // full comparison on every pair: names drawn from letters of both cases,
    // digits, the underscore, accented letters, the Kelvin sign (which folds
    // to an ASCII "k") and Chinese, many sharing long prefixes.
    void namePrefixAgreesWithFullComparison()
    {
        const QStringList alphabet{QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("K"),
                                   QStringLiteral("_"), QStringLiteral("0"), QStringLiteral("z"), QStringLiteral("é"),
                                   QStringLiteral("É"), QStringLiteral("K"), QStringLiteral("中")};
        // The fixed seed makes every run draw the same pairs, and a failing pair is printed with
        // the failure.
        QRandomGenerator random(21);
        const auto randomName = [&](int maxLength) {
            QString name;
            const int length = random.bounded(maxLength + 1);
            for (int i = 0; i < length; ++i)
                name += alphabet.at(random.bounded(int(alphabet.size())));
            return name;
        };
        for (int round = 0; round < 20000; ++round) {
            const QString a = randomName(12);
            // Even rounds build b from a prefix of a plus up to four more characters. This gives
            // many pairs that share long prefixes and differ only near the end.
            QString b = round % 2 ? randomName(12) : a.left(random.bounded(int(a.size()) + 1)) + randomName(4);
            const QByteArray ua = a.toUtf8(), ub = b.toUtf8();
            const int full = xml::compareNames(ua, ub);
            // Comparing prefix keys first and then the names must give the same sign as the full
            // comparison.
            const int keyed = CompareNames(ua, TNamePrefix::of(ua), ub, TNamePrefix::of(ub));
            QVERIFY2((full > 0) - (full < 0) == (keyed > 0) - (keyed < 0), qPrintable(a + QStringLiteral(" / ") + b));
            const int qt = QString::compare(a, b, Qt::CaseInsensitive);
            QVERIFY2((full > 0) - (full < 0) == (qt > 0) - (qt < 0), qPrintable(a + QStringLiteral(" / ") + b));
        }
    }

    // The pack's module lists and entry records against a fresh walk of its
    // document, after every write the pack offers, in a seeded random order:
    // names repeated in other letter case, beyond ASCII and a file read out
    // of order included. A saved and reloaded pack agrees too.
    void entryRecordsFollowEveryWrite()
    {
        const QList<QByteArray> modules{"frmMain", "FRMMAIN", "dlg\xC3\x89", "uMainUI", "fresh"};
        const QList<QByteArray> idents{"lbName", "LBNAME", "btnOK", "a", "\xE2\x84\xAA" "ey", "key", "longer_than_eight", "Group"};
        TbxLocaleResource r;
        // The bytes are loaded directly, under a file name. The modules come in the order frmMain,
        // dlgÉ, FRMMAIN, with zz first in frmMain and the case pair lbName and LBNAME, so loading
        // has to sort them.
        QVERIFY2(r.LoadBytes(pack("\t<Module Name=\"frmMain\">\n\t\t<zz>1</zz>\n\t\t<lbName>x</lbName>\n\t\t<LBNAME>y</LBNAME>\n"
                                 "\t\t<Group>g</Group>\n\t</Module>\n"
                                 "\t<Module Name=\"dlg\xC3\x89\">\n\t\t<key>k</key>\n\t\t<a>1</a>\n\t</Module>\n"
                                 "\t<Module Name=\"FRMMAIN\">\n\t\t<btnOK>OK</btnOK>\n\t</Module>\n"),
                            QStringLiteral("records.mui")),
                 qPrintable(r.XmlError().ErrorInfo().join(u'\n')));
        // Returns an empty array when the pack agrees with its document, otherwise a message
        // naming the first disagreement and the operation it followed.
        const auto agree = [](const TbxLocaleResource &pack, const char *after) -> QByteArray {
            const xml::Document &doc = pack.Resource();
            if (pack.Modules().size() != pack.ModuleNames().size())
                return QByteArray("module lists of unequal length after ") + after;
            int entries = 0;
            for (qsizetype i = 0; i < pack.Modules().size(); ++i) {
                const xml::NodeId module = pack.Modules().at(i);
                const QByteArray name = pack.ModuleNames().at(i).toUtf8();
                if (doc.parent(module) != doc.root() || doc.attribute(module, "Name") != QByteArrayView(name))
                    return "module " + name + " is not the document's after " + after;
                if (pack.ModulePosition(module) != i)
                    return "module " + name + " at the wrong position after " + after;
                // This finds the first module whose name equals the one at i, ignoring case. The
                // name at i matches itself, so the loop stops at index i at the latest.
                qsizetype first = 0;
                while (!xml::namesEqual(pack.ModuleNames().at(first).toUtf8(), name))
                    ++first;
                if (pack.FindModule(pack.ModuleNames().at(i)) != pack.Modules().at(first))
                    return "module " + name + " found as another after " + after;
                const TEntryRecords &records = pack.Entries(i);
                // The addresses are compared, so both ways of asking must reach the same record
                // list, not two copies of it.
                if (&pack.EntriesOf(module) != &records)
                    return "module " + name + " has two record lists after " + after;
                size_t k = 0;
                for (xml::NodeId e = doc.firstChildElement(module); e != xml::NoNode; e = doc.nextSiblingElement(e), ++k) {
                    if (k >= records.size() || records[k].node != e)
                        return "module " + name + ": records miss an entry after " + after;
                    // The key is compared with one computed afresh from the element's current
                    // name, which catches a record whose key was not updated.
                    if (records[k].key().bits != TNamePrefix::of(doc.name(e)).bits)
                        return "module " + name + ": a stale key after " + after;
                }
                if (k != records.size())
                    return "module " + name + ": records of removed entries after " + after;
                entries += int(k);
            }
            if (pack.ChildCount() != entries)
                return QByteArray("entry count off after ") + after;
            return {};
        };
        QByteArray fault = agree(r, "loading");
        QVERIFY2(fault.isEmpty(), fault.constData());

        // WriteStr takes two of the seven operations. A quarter of the texts are empty, so writes
        // that delete entries also get exercised.
        QRandomGenerator random(2121);
        const auto pick = [&](const QList<QByteArray> &from) { return from.at(random.bounded(int(from.size()))); };
        // An entry of some module, or NoNode when there is none.
        const auto someEntry = [&]() -> xml::NodeId {
            if (r.Modules().isEmpty())
                return xml::NoNode;
            const TEntryRecords &records = r.Entries(random.bounded(int(r.Modules().size())));
            return records.empty() ? xml::NoNode : records[size_t(random.bounded(int(records.size())))].node;
        };
        for (int step = 0; step < 1500; ++step) {
            const int op = random.bounded(7);
            const char *what = "";
            const QByteArray text = random.bounded(4) ? QByteArray::number(step) : QByteArray();
            switch (op) {
            case 0:
            case 1:
                what = "WriteStr";
                r.WriteStr(QString::fromUtf8(pick(modules)), QString::fromUtf8(pick(idents)), QString::fromUtf8(text));
                break;
            case 2:
                what = "AddModule";
                r.AddModule(QString::fromUtf8(pick(modules)));
                break;
            case 3:
                what = "AppendEntry";
                if (!r.Modules().isEmpty())
                    r.AppendEntry(random.bounded(int(r.Modules().size())), pick(idents), text);
                break;
            case 4:
                what = "SetEntryText";
                if (const xml::NodeId e = someEntry())
                    r.SetEntryText(e, text);
                break;
            case 5:
                what = "RemoveEntry";
                if (const xml::NodeId e = someEntry())
                    r.RemoveEntry(e);
                break;
            default:
                what = "RemoveModule";
                // RemoveModule runs only one time in eight when chosen, so the modules are not
                // used up early in the run.
                if (!r.Modules().isEmpty() && random.bounded(8) == 0)
                    r.RemoveModule(r.Modules().at(random.bounded(int(r.Modules().size()))));
                break;
            }
            fault = agree(r, what);
            QVERIFY2(fault.isEmpty(), (fault + " at step " + QByteArray::number(step)).constData());
        }

        TbxLocaleResource again;
        // The saved bytes are reloaded from memory, and the pack rebuilt from them must agree with
        // its document too.
        QVERIFY(again.LoadBytes(r.Resource().save(), QStringLiteral("again.mui")));
        fault = agree(again, "saving and reloading");
        QVERIFY2(fault.isEmpty(), fault.constData());
        // Records made at load follow the entries' sorted order.
        for (qsizetype i = 0; i < again.Modules().size(); ++i) {
            const TEntryRecords &records = again.Entries(i);
            // Neighbouring records may compare equal, as case variants like lbName and LBNAME do,
            // but they must never be out of order.
            for (size_t k = 1; k < records.size(); ++k)
                QVERIFY(xml::compareNames(again.Resource().name(records[k - 1].node), again.Resource().name(records[k].node)) <= 0);
        }
    }
};

// Runs the slots without a GUI application. The moc include that follows is needed because a class
// with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestBxMUI)
#include "tst_LocaleResource.moc"
