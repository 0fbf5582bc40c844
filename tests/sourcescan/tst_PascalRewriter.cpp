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

const QString kFixture = QStringLiteral(QUILLON_FIXTURES "/sourcescan/rewrite");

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
    const QStringList lines = QString::fromUtf8(readAll(namesFile)).split(u'\n', Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        const QStringList f = line.split(u'\t');
        QCOMPARE(f.size(), 5);
        const QString path = QDir::toNativeSeparators(QDir(finder.InpDir()).filePath(f.at(0)));
        int found = -1;
        for (int i = 0; i < finder.Count(); ++i)
            if (finder.GetPath(i) == path && finder.GetLine(i) == f.at(1).toInt() && finder.GetRow(i) == f.at(2))
                found = i;
        QVERIFY2(found >= 0, qPrintable(line));
        finder.SetModule(found, f.at(3));
        finder.SetVarName(found, f.at(4));
    }
}

} // namespace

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
};

void tst_PascalRewriter::mirrorMatchesExpectedFiles()
{
    QTemporaryDir work;
    const QString source = work.filePath(QStringLiteral("src"));
    copyTree(kFixture + QStringLiteral("/src"), source);

    TFindx finder;
    finder.FindStrings(source, 0);
    applyNames(finder, kFixture + QStringLiteral("/names.tsv"));
    TPromptsScope prompts;
    finder.Replace();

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
    const TFindx::TReplaceResult again = finder.ReplaceUnits();
    QCOMPARE(again.Written.size(), 5);
    for (const QString &relative : filesBelow(expected))
        QCOMPARE(readAll(QDir(mirror).filePath(relative)), readAll(QDir(expected).filePath(relative)));
}

// In uDup, the second 打开 took the first one's name, and 保存 the name of
// the declared variable with the same text; the stored records say so.
void tst_PascalRewriter::boundRecordsTakeTheFirstName()
{
    QTemporaryDir work;
    copyTree(kFixture + QStringLiteral("/src"), work.path());
    TFindx finder;
    finder.FindStrings(work.path(), 0);
    applyNames(finder, kFixture + QStringLiteral("/names.tsv"));
    finder.ReplaceUnits();
    QStringList names;
    for (int i = 0; i < finder.Count(); ++i)
        if (finder.GetPath(i).endsWith(QStringLiteral("uDup.pas")))
            names.append(QStringLiteral("%1:%2").arg(finder.GetLine(i)).arg(finder.GetVarName(i)));
    QCOMPARE(names, (QStringList{"9:sSave", "18:sOpen", "19:sOpen", "20:sSave"}));
}

void tst_PascalRewriter::rewritesInTheEncodingRead_data()
{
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
    auto encode = [&](const QStringList &lines) {
        const QString text = lines.join(lineBreak) + lineBreak;
        if (encoding == QLatin1String("UTF-8 BOM"))
            return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
        QStringEncoder encoder(encoding.toLatin1().constData(), QStringConverter::Flag::WriteBom);
        return QByteArray(encoder.encode(text));
    };
    const QStringList source{"unit u;", "implementation", "var", "  a: Integer;", "procedure P;", "begin",
                             "  ShowMessage('确定');", "end;", "end."};
    const QStringList expected{"unit u;", "implementation", "var", "  a: Integer;", "  sOK: string = '确定';",
                               "procedure P;", "begin", "  ShowMessage(sOK);", "end;", "end.",
                               "procedure LoadLocaleResource;", "begin",
                               "  Locale.ReadStr(ModuleName, 'sOK', sOK);", "end;"};
    QTemporaryDir work;
    const QString dir = work.filePath(QStringLiteral("pas"));
    writeFile(dir + QStringLiteral("/u.pas"), encode(source));
    TFindx finder;
    finder.FindStrings(dir, 0);
    QCOMPARE(finder.Count(), 1);
    finder.SetVarName(0, QStringLiteral("sOK"));
    const TFindx::TReplaceResult result = finder.ReplaceUnits();
    QCOMPARE(result.Written, QStringList{QDir::toNativeSeparators(dir + QStringLiteral("_new/u.pas"))});
    QCOMPARE(readAll(dir + QStringLiteral("_new/u.pas")), encode(expected));
}

void tst_PascalRewriter::unnamedRecordsAreLeftAlone()
{
    QTemporaryDir work;
    writeFile(work.filePath(QStringLiteral("u.pas")), "implementation\nprocedure P;\nbegin\n  A('甲');\nend;\n");
    TFindx finder;
    finder.FindStrings(work.path(), 0);
    finder.SetVarName(0, QStringLiteral("+-"));   // punctuation only is no name
    TPromptsScope prompts;
    finder.Replace();
    QVERIFY(!QFileInfo::exists(work.path() + QStringLiteral("_new")));
    QVERIFY(prompts.Asked().isEmpty());
}

void tst_PascalRewriter::changedUnitIsAnError()
{
    QTemporaryDir work;
    const QString unit = work.filePath(QStringLiteral("u.pas"));
    writeFile(unit, "implementation\nprocedure P;\nbegin\n  A('甲');\nend;\n");
    TFindx finder;
    finder.FindStrings(work.path(), 0);
    finder.SetVarName(0, QStringLiteral("sA"));
    writeFile(unit, "implementation\n");
    try {
        finder.ReplaceUnits();
        QFAIL("a unit shorter than its records was rewritten");
    } catch (const EQuillonError &e) {
        QVERIFY2(e.message().contains(QStringLiteral("u.pas")) && e.message().contains(QStringLiteral("line 4")),
                 qPrintable(e.message()));
    }
    QVERIFY(!QFileInfo::exists(work.path() + QStringLiteral("_new")));
}

// Bytes that are neither UTF-8 nor GB18030 would come back changed in every
// line that holds them; such a unit is refused, not damaged.
void tst_PascalRewriter::undecodableUnitIsNotRewritten()
{
    QTemporaryDir work;
    QStringEncoder gb("GB18030");
    QByteArray bytes = gb.encode(QStringLiteral("implementation\nprocedure P;\nbegin\n  A('甲');\nend;\n"));
    bytes += "// \xFF\xFF\n";
    writeFile(work.filePath(QStringLiteral("u.pas")), bytes);
    TFindx finder;
    finder.FindStrings(work.path(), 0);
    QCOMPARE(finder.Count(), 1);
    finder.SetVarName(0, QStringLiteral("sA"));
    QVERIFY_THROWS_EXCEPTION(EQuillonError, finder.ReplaceUnits());
    QVERIFY(!QFileInfo::exists(work.path() + QStringLiteral("_new/u.pas")));
}

void tst_PascalRewriter::beforeAnyScanNothingHappens()
{
    TFindx finder;
    QCOMPARE(finder.InpDir(), QStringLiteral(" "));
    const TFindx::TReplaceResult result = finder.ReplaceUnits();
    QVERIFY(result.Written.isEmpty());
}

QTEST_GUILESS_MAIN(tst_PascalRewriter)
#include "tst_PascalRewriter.moc"
