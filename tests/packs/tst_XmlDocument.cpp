#include "packs/xml/XmlDocument.h"
#include "platform/QuillonError.h"

#include <QStringEncoder>
#include <QtTest>

// The document tree on its own: how it recovers from damaged markup and that no
// input, however cut, takes it down.
class TestXmlDocument : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void recoversFromMismatchedTags_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("output");

        QTest::newRow("end tag in other letter case closes its element")
            << QByteArray("<r><m><a>x</A></m></r>")
            << QByteArray("<r>\n\t<m>\n\t\t<a>x</a>\n\t</m>\n</r>\n");
        QTest::newRow("unclosed entry does not swallow the next module")
            << QByteArray("<r><m><a>x<b>y</b></m><n><c>z</c></n></r>")
            << QByteArray("<r>\n\t<m>\n\t\t<a>\n\t\t\tx\n\t\t\t<b>y</b>\n\t\t</a>\n\t</m>\n\t<n>\n\t\t<c>z</c>\n\t</n>\n</r>\n");
        QTest::newRow("unknown end tag closes the innermost element")
            << QByteArray("<r><m><a>x</b><c>y</c></m></r>")
            << QByteArray("<r>\n\t<m>\n\t\t<a>x</a>\n\t\t<c>y</c>\n\t</m>\n</r>\n");
        QTest::newRow("elements open at the end are closed there")
            << QByteArray("<r><m><a>x</a>")
            << QByteArray("<r>\n\t<m>\n\t\t<a>x</a>\n\t</m>\n</r>\n");
        QTest::newRow("surplus end tags after the root are dropped")
            << QByteArray("<r><a>x</a></r></r></m>")
            << QByteArray("<r>\n\t<a>x</a>\n</r>\n");
        QTest::newRow("elements after an early root end tag are read into the root")
            << QByteArray("<r><m><a>x</a></m></r>\n<!-- c -->\n<n><b>y</b></n></r>\n<!-- end -->")
            << QByteArray("<r>\n\t<m>\n\t\t<a>x</a>\n\t</m>\n\t<!-- c -->\n\t<n>\n\t\t<b>y</b>\n\t</n>\n</r>\n<!-- end -->\n");
        QTest::newRow("text after an early root end tag is read into the root")
            << QByteArray("<r><a>x</r>y</r>")
            << QByteArray("<r>\n\t<a>x</a>\n\ty\n</r>\n");
        QTest::newRow("single-quoted attributes keep their quotes")
            << QByteArray("<r a='1' b=\"2\"><c d = 'x&quot;y'/></r>")
            << QByteArray("<r a='1' b=\"2\">\n\t<c d='x&quot;y'/>\n</r>\n");
    }

    void recoversFromMismatchedTags()
    {
        QFETCH(QByteArray, input);
        xml::Document doc;
        doc.load(input, QStringLiteral("t.mui"));
        QTEST(doc.save(), "output");
    }

    // A save in pieces gives the same bytes as a save in one piece: with a
    // byte-order mark, a comment before the first module, modules of nested
    // blocks, nodes after the root, and pieces cut anywhere in a large one.
    void savedInPiecesAsInOne_data()
    {
        QTest::addColumn<int>("modules");
        QTest::newRow("small: one piece") << 3;
        QTest::newRow("large: several pieces") << 1201;
    }
    void savedInPiecesAsInOne()
    {
        QFETCH(int, modules);
        QByteArray input = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<r a=\"1\">\n<!-- head -->\n";
        for (int m = 0; m < modules; ++m) {
            input += "<m Name=\"" + QByteArray::number(m) + "\">";
            for (int e = 0; e < 50; ++e)
                input += "<e" + QByteArray::number(e) + ">t &amp; " + QByteArray::number(m * 50 + e) + "</e"
                         + QByteArray::number(e) + ">";
            if (m % 7 == 0)
                input += "<g><h>deep</h></g>";
            input += "</m>";
        }
        input += "</r>\n<!-- tail -->\n";
        xml::Document doc;
        doc.load(input, QStringLiteral("t.mui"));
        const QByteArray whole = doc.save();
        QByteArray pieces;
        int count = 0;
        doc.save([&](QByteArrayView piece) {
            pieces += piece;
            ++count;
        });
        QCOMPARE(pieces.size(), whole.size());
        QVERIFY(pieces == whole);
        QVERIFY(whole.endsWith("</r>\n<!-- tail -->\n"));
        if (modules > 1000)
            QVERIFY(count > 2);
    }

    // One rule for every reader of a pack file: a byte-order mark decides,
    // then the declaration, then UTF-8.
    void encodingDetection_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("bom");
        QTest::addColumn<QByteArray>("codePage");
        const QByteArray cp1252 = "<?xml version=\"1.0\" encoding=\"windows-1252\"?><r/>";
        QTest::newRow("nothing: UTF-8") << QByteArray("<r/>") << int(xml::Encoding::Utf8) << false << QByteArray();
        QTest::newRow("declared code page") << cp1252 << int(xml::Encoding::CodePage) << false << QByteArray("windows-1252");
        QTest::newRow("declared after blanks") << " \n" + cp1252 << int(xml::Encoding::CodePage) << false << QByteArray("windows-1252");
        QTest::newRow("UTF-8 mark outranks the declaration")
            << "\xEF\xBB\xBF" + cp1252 << int(xml::Encoding::Utf8) << true << QByteArray();
        QTest::newRow("UTF-16 LE mark") << QByteArray("\xFF\xFE<\0", 4) << int(xml::Encoding::Utf16LE) << true << QByteArray();
        QTest::newRow("UTF-16 BE mark") << QByteArray("\xFE\xFF\0<", 4) << int(xml::Encoding::Utf16BE) << true << QByteArray();
        QTest::newRow("UTF-32 LE mark") << QByteArray("\xFF\xFE\0\0<\0\0\0", 8) << int(xml::Encoding::Utf32LE) << true << QByteArray();
        QTest::newRow("UTF-32 BE mark") << QByteArray("\0\0\xFE\xFF\0\0\0<", 8) << int(xml::Encoding::Utf32BE) << true << QByteArray();
        QTest::newRow("UTF-16 declared without a mark: the bytes decide")
            << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-16\"?><r/>") << int(xml::Encoding::Utf8) << false << QByteArray();
    }
    void encodingDetection()
    {
        QFETCH(QByteArray, bytes);
        const xml::Encoding e = xml::detectEncoding(bytes);
        QTEST(int(e.kind), "kind");
        QTEST(e.bom, "bom");
        QTEST(e.codePage, "codePage");
    }

    // The encoding is read from the declaration before parsing; the parser
    // must agree on what the declaration is, or a saved copy would not read
    // back (found by fuzzing: a declaration after a blank line).
    void declarationOnlyAtTheStart()
    {
        xml::Document doc;
        QVERIFY_THROWS_EXCEPTION(EQuillonError, doc.load("\n <?xml version=\"1.0\" encoding=\"x-bogus\"?><r/>", QStringLiteral("t.mui")));

        doc.load("<r><a>x</a></r>\n<?xml version=\"1.0\" encoding=\"x-bogus\"?>", QStringLiteral("t.mui"));
        QCOMPARE(doc.kind(doc.lastChild(doc.documentNode())), xml::NodeKind::ProcessingInstruction);
        xml::Document again;
        again.load(doc.save(), QStringLiteral("t.mui"));
        QCOMPARE(again.save(), doc.save());
    }

    // Attributes are kept beside the nodes, not in them: each element must
    // still find its own, whether it got them from the file, later in any
    // order of elements, or as a new element.
    void attributesStayWithTheirElements()
    {
        xml::Document doc;
        doc.load("<r><m Name=\"b\" x='1'><e>t</e></m><m><e/></m><m Name=\"c\"/></r>", QStringLiteral("t.mui"));
        const xml::NodeId root = doc.root();
        const xml::NodeId first = doc.firstChildElement(root);
        const xml::NodeId second = doc.nextSiblingElement(first);
        const xml::NodeId third = doc.nextSiblingElement(second);
        const xml::NodeId entry = doc.firstChildElement(first);

        doc.setAttribute(root, "LocaleID", "1033");   // before every element that has some
        doc.setAttribute(second, "Name", "a");        // between two that have some
        doc.setAttribute(first, "x", "2");            // a value replaced
        const xml::NodeId added = doc.appendElement(root, "m");
        doc.setAttribute(added, "Name", "d");

        QCOMPARE(doc.attribute(root, "LocaleID"), QByteArrayView("1033"));
        QCOMPARE(doc.attribute(first, "Name"), QByteArrayView("b"));
        QCOMPARE(doc.attribute(first, "x"), QByteArrayView("2"));
        QCOMPARE(doc.attribute(second, "Name"), QByteArrayView("a"));
        QCOMPARE(doc.attribute(third, "Name"), QByteArrayView("c"));
        QCOMPARE(doc.attribute(added, "Name"), QByteArrayView("d"));
        QVERIFY(!doc.hasAttribute(entry, "Name"));
        QVERIFY(!doc.hasAttribute(doc.firstChildElement(second), "Name"));

        xml::Document again;
        again.load(doc.save(), QStringLiteral("t.mui"));
        QCOMPARE(again.save(), doc.save());
        QCOMPARE(again.attribute(again.root(), "LocaleID"), QByteArrayView("1033"));
        QVERIFY(doc.save().contains("<m Name=\"b\" x='2'>"));
    }

    // Every prefix of a pack either loads or fails with our error: never a
    // crash, a hang or another exception.
    void everyPrefixLoadsOrFailsCleanly()
    {
        const QByteArray full =
            "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
            "<!DOCTYPE LocaleResources [ <!ENTITY co \"Corvane\"> ]>\n"
            "<LocaleResources LocaleID=\"2052\">\n"
            "\t<LocaleDescription>\n\t\t<Title>中文</Title>\n\t</LocaleDescription>\n"
            "\t<!-- a comment -->\n"
            "\t<Module Name='frm&amp;Main'>\n"
            "\t\t<a>x &lt; y &co; &#65;</a>\n\t\t<b><![CDATA[<raw>]]></b>\n\t\t<c/>\n\t\t<?pi x?>\n"
            "\t</Module>\n"
            "</LocaleResources>\n";
        int loaded = 0;
        int failed = 0;
        for (qsizetype n = 0; n <= full.size(); ++n) {
            xml::Document doc;
            try {
                doc.load(full.first(n), QStringLiteral("prefix.mui"));
                (void)doc.save();
                ++loaded;
            } catch (const EQuillonError &e) {
                QVERIFY2(e.message().startsWith(QStringLiteral("prefix.mui: ")), qPrintable(e.message()));
                ++failed;
            }
        }
        QVERIFY(loaded > 0);
        QVERIFY(failed > 0);
    }

    // A file under the size limit whose text grows past it when transcoded
    // to UTF-8 is refused like a file over it: its slices would not fit.
    // The limit is lowered here; the real one is 2 GiB.
    void transcodedTextOverTheLimit_data()
    {
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QByteArray>("declared");
        QTest::newRow("UTF-16 with byte-order mark") << QStringLiteral("UTF-16LE") << QByteArray();
        QTest::newRow("declared code page") << QStringLiteral("GBK") << QByteArray("GBK");
    }

    void transcodedTextOverTheLimit()
    {
        QFETCH(QString, encoding);
        QFETCH(QByteArray, declared);
        const QString text = (declared.isEmpty() ? QString() : u"<?xml version=\"1.0\" encoding=\""_qs + QString::fromLatin1(declared) + u"\"?>"_qs)
                             + u"<LocaleResources LocaleID=\"2052\"><Module Name=\"m\"><a>"_qs + QString(3000, QChar(0x4E2D))
                             + u"</a></Module></LocaleResources>"_qs;
        QStringEncoder encoder(qPrintable(encoding), declared.isEmpty() ? QStringConverter::Flag::WriteBom
                                                                        : QStringConverter::Flag::Default);
        QVERIFY(encoder.isValid());
        const QByteArray bytes = encoder.encode(text);
        QVERIFY(text.toUtf8().size() > bytes.size());

        struct TRestore
        {
            qsizetype limit = xml::Document::sizeLimit();
            ~TRestore() { xml::Document::setSizeLimit(limit); }
        } restore;
        // Room for the file and for its text as read: it loads.
        xml::Document::setSizeLimit(text.toUtf8().size() + 1);
        xml::Document doc;
        doc.load(bytes, QStringLiteral("wide.mui"));
        QCOMPARE(doc.text(doc.firstChildElement(doc.firstChildElement(doc.root()))).size(), 3000 * 3);

        // Room for the file, not for its text.
        xml::Document::setSizeLimit(bytes.size() + 1);
        try {
            doc.load(bytes, QStringLiteral("wide.mui"));
            QFAIL("a text over the limit was read");
        } catch (const EQuillonError &e) {
            QVERIFY2(e.message().startsWith(QStringLiteral("wide.mui: ")), qPrintable(e.message()));
            QVERIFY2(e.message().contains(QStringLiteral("too large")), qPrintable(e.message()));
        }
        QVERIFY(doc.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestXmlDocument)
#include "tst_XmlDocument.moc"
