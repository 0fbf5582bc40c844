// Simplify and combine: which modules and entries reach the new pack, in
// which order, and what happens to a folder that holds more than packs.
#include "packs/LocaleResource.h"
#include "../support/PackText.h"
#include "platform/QuillonError.h"
#include "tools/PackBuilder.h"
#include "tools/PackTools.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QByteArray packText(const QByteArray &modules, const QByteArray &localeId = "1033")
{
    return TPackBuilder(localeId).description("English", "English Pack", "1.0").modulesText(modules).bytes();
}

QString fixture(const char *name)
{
    return QStringLiteral(QUILLON_FIXTURES "/tools/") + QLatin1String(name);
}

// "Module: ident=text, ident=text" per module, in document order.
QStringList contents(const TbxLocaleResource &pack)
{
    QStringList result;
    const xml::Document &doc = pack.Resource();
    for (qsizetype i = 0; i < pack.Modules().size(); ++i) {
        QStringList entries;
        for (xml::NodeId e = doc.firstChildElement(pack.Modules()[i]); e != xml::NoNode; e = doc.nextSiblingElement(e))
            entries << TbxLocaleResource::toQString(doc.name(e)) + u'=' + QString::fromUtf8(doc.text(e));
        result << pack.ModuleNames()[i] + QStringLiteral(": ") + entries.join(QStringLiteral(", "));
    }
    return result;
}

} // namespace

class tst_PackTools : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> FDir;
    QString write(const QString &name, const QByteArray &text)
    {
        const QString path = FDir->filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write fixture");
        f.write(text);
        return path;
    }
    // Reads back what a tool wrote, unsorted views aside: the written order is
    // checked on the file's text where it matters.
    static QByteArray read(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private Q_SLOTS:
    void init()
    {
        FDir = std::make_unique<QTemporaryDir>();
        QVERIFY(FDir->isValid());
    }

    void simplify()
    {
        TbxLocaleResource source;
        QVERIFY(source.LoadResource(write(QStringLiteral("ref.mui"), packText(
            "<Module Name=\"TAboutDlg\"><btnOK>OK</btnOK><btnOK.Hint>Close</btnOK.Hint><HintLabel>Hint</HintLabel>"
            "<btnSave.hint>Save it</btnSave.hint><lblEmpty></lblEmpty></Module>"
            "<Module Name=\"TMainForm\"><lblTitle>Main</lblTitle></Module>"
            "<Module Name=\"Common\"><sYes>Yes</sYes></Module>"
            "<Module Name=\"frmOptions\"><a.Hint>only hints</a.Hint></Module>"
            "<Module Name=\"tsetupframe\"><lbl>first</lbl><only1>1</only1></Module>"
            "<Module Name=\"TSetupFrame\"><LBL>later</LBL><only2>2</only2></Module>"
            "<Module Name=\"uMainUI\"><x>y</x></Module>"))));
        TSimplify simplify;
        simplify.LoadResource(&source);
        simplify.Simplify();
        // Modules named for a dialog, form, frame or main UI, in the source's
        // order; hints dropped, empty texts kept; equal names merge, the later
        // text winning.
        QCOMPARE(contents(simplify.Resource()),
                 (QStringList{"frmOptions: ", "TAboutDlg: btnOK=OK, HintLabel=Hint, lblEmpty=",
                              "TMainForm: lblTitle=Main", "tsetupframe: lbl=later, only1=1, only2=2", "uMainUI: x=y"}));
        QCOMPARE(simplify.Resource().LocaleID(), QStringLiteral("1033"));
        QCOMPARE(simplify.Resource().Title(), QStringLiteral("English"));
        QVERIFY(source.ModuleNames().contains(QStringLiteral("Common")));   // the source is untouched

        const QString out = FDir->filePath(QStringLiteral("simple.mui"));
        NewEditorManager()->Simplify(&source, out);
        TbxLocaleResource written;
        QVERIFY(written.LoadResource(out));
        // frmOptions is written as an empty element, which is no module when read.
        QCOMPARE(written.ModuleNames(), (QStringList{"TAboutDlg", "TMainForm", "tsetupframe", "uMainUI"}));
        QVERIFY(read(out).contains("<Module Name=\"frmOptions\"/>") || read(out).contains("<Module Name=\"frmOptions\"></Module>"));
    }

    void simplifyWithoutLocaleIdWritesDescriptionOnly()
    {
        TbxLocaleResource source;
        source.LoadResource(write(QStringLiteral("ref.mui"), packText("<Module Name=\"TAboutDlg\"><a>1</a></Module>", "")));
        TSimplify simplify;
        simplify.LoadResource(&source);
        simplify.Simplify();
        QVERIFY(simplify.Resource().ModuleNames().isEmpty());
    }

    // The fixture folder: a.mui and b.mui share module Main, notes.xmui is a
    // pack by the mask, readme.txt is not, sub.mui is a folder.
    void combineFolder()
    {
        const QString folder = fixture("combine");
        QCOMPARE(TCombine::ListFiles(folder),
                 (QStringList{folder + "/a.mui", folder + "/b.mui", folder + "/notes.xmui", folder + "/sub.mui"}));
        const QString out = FDir->filePath(QStringLiteral("combined.mui"));
        NewEditorManager()->Combine(folder, out, QStringLiteral("1066"), QStringLiteral("Tiếng Việt"),
                                    QStringLiteral("Vietnamese"), QStringLiteral("2.0"));
        TbxLocaleResource combined;
        QVERIFY(combined.LoadResource(out));
        QCOMPARE(combined.LocaleID(), QStringLiteral("1066"));
        QCOMPARE(combined.Title(), QStringLiteral("Tiếng Việt"));
        QCOMPARE(combined.Description(), QStringLiteral("Vietnamese"));
        QCOMPARE(combined.Ver(), QStringLiteral("2.0"));
        // Written in the order first met (the reload sorts, so look at the text).
        const QByteArray text = read(out);
        QVERIFY(text.indexOf("<Module Name=\"Main\">\n\t\t<Title>Bonjour</Title>\n\t\t<Exit>Quit</Exit>\n\t</Module>\n"
                             "\t<Module Name=\"Extra\">")
                > 0);
        QVERIFY(!text.contains("Hidden"));
    }

    void combineRules()
    {
        write(QStringLiteral("in/1.mui"),
              packText("<Module Name=\"main\"><Title>One</Title><Keep>k</Keep><dup>x</dup><DUP>y</DUP></Module>"));
        write(QStringLiteral("in/2.MUI"), packText("<Module Name=\"Main\"><TITLE>Two</TITLE><keep></keep></Module>"
                                                  "<Module Name=\"Other\"><x>1</x></Module>",
                                                  ""));   // not valid: still merged
        TCombine combine;
        combine.SetDesc(QStringLiteral("1033"), QStringLiteral("T"), QStringLiteral("D"), QStringLiteral("1"));
        combine.LoadFromPath(FDir->filePath(QStringLiteral("in")));
        // One module under the first name met; the later file wins, also with
        // an empty text; entry names stay as first written, also for a name
        // met twice in one module.
        QCOMPARE(contents(combine.Resource()), (QStringList{"main: dup=y, Keep=, Title=Two", "Other: x=1"}));

        TCombine refused;
        refused.SetDesc(QString(), QStringLiteral("T"), QStringLiteral("D"), QStringLiteral("1"));
        refused.LoadFromPath(FDir->filePath(QStringLiteral("in")));
        QVERIFY(refused.Resource().ModuleNames().isEmpty());

        TCombine empty;
        empty.SetDesc(QStringLiteral("1033"), QStringLiteral("T"), QStringLiteral("D"), QStringLiteral("1"));
        QVERIFY(QDir().mkpath(FDir->filePath(QStringLiteral("empty"))));
        empty.LoadFromPath(FDir->filePath(QStringLiteral("empty")));
        QVERIFY(empty.Resource().ModuleNames().isEmpty());
        QVERIFY(empty.Resource().Valid());
    }

    // Which file wins a clash must not depend on the file system's order.
    void listFilesSortsByName()
    {
        for (const char *name : {"b.mui", "a.mui", "A.mui", "C.mui", "x.mu", "mui", ".mui"})
            write(QLatin1String("sorted/") + QLatin1String(name), "x");
        const QString folder = FDir->filePath(QStringLiteral("sorted"));
        QStringList names;
        for (const QString &path : TCombine::ListFiles(folder))
            names << QFileInfo(path).fileName();
        // ".mui" is hidden on this system and so not listed.
        QCOMPARE(names, (QStringList{"A.mui", "a.mui", "b.mui", "C.mui"}));
    }

    void unreadableFileStopsCombine()
    {
        write(QStringLiteral("in/a.mui"), packText("<Module Name=\"Main\"><Title>One</Title></Module>"));
        const QString broken = write(QStringLiteral("in/b.mui"), "<<<not xml");
        const QString out = FDir->filePath(QStringLiteral("out.mui"));
        try {
            NewEditorManager()->Combine(FDir->filePath(QStringLiteral("in")), out, QStringLiteral("1033"),
                                        QStringLiteral("T"), QStringLiteral("D"), QStringLiteral("1"));
            QFAIL("the combine went on past a file it cannot read");
        } catch (const EQuillonError &e) {
            QVERIFY2(e.message().contains(broken), qPrintable(e.message()));
        }
        QVERIFY(!QFile::exists(out));
    }

    void foldedName_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::newRow("ASCII letters") << "btnOK" << "BTNok";
        QTest::newRow("digits and dots") << "a.Hint_1" << "A.HINT_1";
        QTest::newRow("accented") << "Übersicht" << "übersicht";
        QTest::newRow("Kelvin sign folds onto k") << "\u212Aey" << "key";
        QTest::newRow("different") << "btnOK" << "btnOK2";
        QTest::newRow("sharp s is not ss") << "straße" << "STRASSE";
    }
    // Names meet under one key exactly when the pack's name comparison calls
    // them equal.
    void foldedName()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        const QByteArray x = a.toUtf8(), y = b.toUtf8();
        QCOMPARE(FoldedName(x) == FoldedName(y), xml::namesEqual(x, y));
        if (xml::namesEqual(x, y))
            QCOMPARE(NameHash(x), NameHash(y));
    }

    void changeFileExt_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("result");
        QTest::newRow("other extension") << "/tmp/pack.xml" << "/tmp/pack.mui";
        QTest::newRow("no extension") << "/tmp/pack" << "/tmp/pack.mui";
        QTest::newRow("dot in the folder only") << "/tmp/v1.2/pack" << "/tmp/v1.2/pack.mui";
        QTest::newRow("two dots") << "/tmp/a.b.txt" << "/tmp/a.b.mui";
    }
    void changeFileExt()
    {
        QFETCH(QString, name);
        QFETCH(QString, result);
        QCOMPARE(ChangeFileExt(name, QStringLiteral(".mui")), result);
    }
};

QTEST_GUILESS_MAIN(tst_PackTools)
#include "tst_PackTools.moc"
