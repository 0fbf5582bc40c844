// quillon-pack format-check and module-check on the fixture packs: exact
// output and exit codes.
#include <QDir>
#include <QProcess>
#include <QtTest>

#include "../support/RunPackCli.h"

namespace {

QString fixture(const char *name)
{
    // QUILLON_FIXTURES is a string literal, so the adjacent literals join at compile time into the
    // fixtures' checks folder.
    return QStringLiteral(QUILLON_FIXTURES "/checks/") + QLatin1String(name);
}

// The first line of every format-check report, printed even when there are no errors.
const QString kHeader =
    QStringLiteral("Format Errors of Format-String(The Format-String refers to the string containing %d, %s, %f)：\n");

} // namespace

class tst_checkVerbs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void formatCheck_data()
    {
        QTest::addColumn<QString>("task");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("out");
        // Faults give exit code 1, with one line per fault after the count. A clean task gives 0
        // and still prints the header and "Errors: 0".
        QTest::newRow("three faults")
            << fixture("format-task.mui") << 1
            << kHeader
                   + QStringLiteral(
                       "Errors: 3\n"
                       "[InclueBlank](Module: TMainForm)(Ident: lblBlank){% d 项}   Format-String contains spaces!\n"
                       "[NotMatch](Module: TMainForm)(Ident: lblCount){已将%s个文件保存到%d}   The format of "
                       "Format-String is damaged! It may be lost, redundant, or out of order.\n"
                       "[NotAllow](Module: TMainForm)(Ident: lblUpper){%D 项}   The format of Format-String cannot "
                       "be capital letters!\n");
        QTest::newRow("clean") << fixture("format-clean-task.mui") << 0 << kHeader + QStringLiteral("Errors: 0\n");
    }
    void formatCheck()
    {
        QFETCH(QString, task);
        QFETCH(int, code);
        QFETCH(QString, out);
        // The reference pack comes first and the task second. Every row expects nothing on stderr.
        const TRun r = run({QStringLiteral("format-check"), fixture("format-ref.mui"), task});
        QCOMPARE(r.out, out);
        QCOMPARE(r.err, QString());
        QCOMPARE(r.code, code);
    }

    // A task that is not valid cannot be checked: no report claims zero errors.
    void formatCheckNeedsValidTask()
    {
        const TRun r = run({QStringLiteral("format-check"), fixture("format-ref.mui"), fixture("no-locale-task.mui")});
        // Exit code 2 with an empty stdout. The message starts with the task path in native
        // separators followed by ": ".
        QCOMPARE(r.code, 2);
        QCOMPARE(r.out, QString());
        QVERIFY(r.err.startsWith(QDir::toNativeSeparators(fixture("no-locale-task.mui")) + QStringLiteral(": ")));
        QVERIFY(r.err.contains(QStringLiteral("not valid")));
    }

    void moduleCheck_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("out");
        // One line per qualifying pair and exit code 1. With no pair, stdout is empty and the code
        // is 0.
        QTest::newRow("a pair") << fixture("modules.mui") << 1
                                << QStringLiteral("存在重复模块：About和AboutDlg, 重复词条：1, 重复率在80.0%\n");
        QTest::newRow("none") << fixture("format-ref.mui") << 0 << QString();
    }
    void moduleCheck()
    {
        QFETCH(QString, file);
        QFETCH(int, code);
        QFETCH(QString, out);
        const TRun r = run({QStringLiteral("module-check"), file});
        QCOMPARE(r.out, out);
        QCOMPARE(r.code, code);
    }

    void badUsage_data()
    {
        QTest::addColumn<QStringList>("args");
        // Wrong file counts and a missing task all exit with 2, with stderr filled and stdout
        // empty.
        QTest::newRow("format-check, one file") << QStringList{"format-check", fixture("format-ref.mui")};
        QTest::newRow("format-check, missing task") << QStringList{"format-check", fixture("format-ref.mui"), fixture("nope.mui")};
        QTest::newRow("module-check, two files") << QStringList{"module-check", fixture("modules.mui"), fixture("modules.mui")};
    }
    void badUsage()
    {
        QFETCH(QStringList, args);
        const TRun r = run(args);
        QCOMPARE(r.code, 2);
        QCOMPARE(r.out, QString());
        QVERIFY(!r.err.isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_checkVerbs)
#include "tst_checkVerbs.moc"
