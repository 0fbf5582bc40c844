// The rewrite checked by the Free Pascal compiler: a small tree of units that
// compiles is rewritten with every shown literal named, and compiles again;
// the program built from it prints the same Chinese strings before and after.

#include "platform/ui/Prompts.h"
#include "sourcescan/PascalScanner.h"
#include "../support/TreeFiles.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Copies a small tree of Pascal units into a temporary folder, compiles every unit that is not an
// include file with fpc, and records what the built demo program prints. It then scans the tree
// with TFindx and gives a generated name to each literal that has a positive judge and no name.
// Replace runs while the prompt scope answers its one summary message. The mirror folder it writes
// holds only the changed units. That mirror is laid over a copy of the source and compiled again,
// and the demo must print byte for byte what it printed before.
const QString kFixture = QStringLiteral(QUILLON_FIXTURES "/sourcescan/compile");

// Outcome of one fpc run: ok only when the process finished in time, exited normally and returned
// zero; log holds stdout and stderr merged.
struct TCompiled
{
    bool ok = false;
    QString log;
};

// Unit and include search paths point at the source folder, and both unit output and executable
// output go to out, so each unit of a tree compiles into one shared folder.
TCompiled compile(const QString &fpc, const QString &dir, const QString &file, const QString &out)
{
    QDir().mkpath(out);
    QProcess p;
    p.setWorkingDirectory(out);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(fpc, {QStringLiteral("-Mobjfpc"), QStringLiteral("-Sh"), QStringLiteral("-Fu") + dir,
                  QStringLiteral("-Fi") + dir, QStringLiteral("-FU") + out, QStringLiteral("-FE") + out,
                  QDir(dir).filePath(file)});
    // The wait is two minutes; a timeout leaves finished false, so ok is false whatever the exit
    // code reads.
    const bool finished = p.waitForFinished(120000);
    return {finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0,
            QString::fromLocal8Bit(p.readAll())};
}

QByteArray runProgram(const QString &path)
{
    QProcess p;
    p.start(path, {});
    // A timeout or nonzero exit returns a marker holding stderr instead of output, so the later
    // checks fail with that text shown.
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return "<failed: " + p.readAllStandardError() + '>';
    return p.readAllStandardOutput();
}

// The units of the tree, include files aside: they compile only where included.
QStringList compilable(const QString &dir)
{
    QStringList units;
    for (const QString &f : filesBelow(dir))
        if (!f.endsWith(QStringLiteral(".inc")))
            units.append(f);
    return units;
}

} // namespace

class tst_RewriteCompiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void compilesBeforeAndAfter();
};

void tst_RewriteCompiles::compilesBeforeAndAfter()
{
    const QString fpc = QStandardPaths::findExecutable(QStringLiteral("fpc"));
    QVERIFY2(!fpc.isEmpty(), "fpc is missing: scripts/install-deps installs fp-compiler-3.2.2");
    QTemporaryDir work;
    const QString source = work.filePath(QStringLiteral("src"));
    copyTree(kFixture, source);

    // Each unit is compiled on its own; the first failure stops the test and shows fpc's log.
    for (const QString &unit : compilable(source)) {
        const TCompiled c = compile(fpc, source, unit, work.filePath(QStringLiteral("out-before")));
        QVERIFY2(c.ok, qPrintable(unit + QStringLiteral(" does not compile before the rewrite:\n") + c.log));
    }
    const QByteArray before = runProgram(work.filePath(QStringLiteral("out-before/demo")));
    QVERIFY2(before.contains("导入类型库|导出类型库|标题|甲乙|已载入|确定|取消\n"), before.constData());
    QVERIFY2(before.contains("确定|确定's 好|it's 对的\n你好|包含文件|再见\n程序结束\n"), before.constData());

    TFindx finder;
    finder.FindStrings(source, 0);
    // Names are sLit plus the record index, e.g. sLit3 for record 3, so no two generated names
    // clash within one scan.
    for (int i = 0; i < finder.Count(); ++i)
        if (finder.GetJudge(i) > 0 && finder.GetVarName(i).isEmpty())
            finder.SetVarName(i, QStringLiteral("sLit%1").arg(i));
    // The scope captures prompts instead of showing them; the summary of kept literals is the only
    // message expected, and it is answered with OK.
    TPromptsScope prompts;
    prompts.AnswerMessage(mrOk);   // what was kept
    finder.Replace();
    QVERIFY(!prompts.Unexpected());
    QCOMPARE(prompts.Asked().size(), 1);
    QCOMPARE(prompts.Asked().at(0).text,
             QStringLiteral("kept: 6 literals in resourcestring/const sections, already translatable through "
                            "resource strings\n"
                            "kept: 1 literals in other declarations (initial values, default parameters), which "
                            "must stay constants\n"
                            "kept: 1 literals in units without a var section or routine in their implementation "
                            "part to declare a variable in"));
    // Replace writes changed units to a sibling folder named after the source with _new appended;
    // only the three units that gained a variable appear there.
    const QString mirror = source + QStringLiteral("_new");
    QCOMPARE(filesBelow(mirror), (QStringList{"uConsts.pas", "uNoVar.pas", "uTyped.pp"}));

    const QString after = work.filePath(QStringLiteral("after"));
    // Copying the mirror over a copy of the original gives the full rewritten tree, unchanged
    // units included.
    copyTree(source, after);
    copyTree(mirror, after);
    for (const QString &unit : compilable(after)) {
        const TCompiled c = compile(fpc, after, unit, work.filePath(QStringLiteral("out-after")));
        QVERIFY2(c.ok, qPrintable(unit + QStringLiteral(" does not compile after the rewrite:\n") + c.log));
    }
    QCOMPARE(runProgram(work.filePath(QStringLiteral("out-after/demo"))), before);
}

QTEST_GUILESS_MAIN(tst_RewriteCompiles)
#include "tst_RewriteCompiles.moc"
