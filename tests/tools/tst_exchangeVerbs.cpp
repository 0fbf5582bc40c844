// quillon-pack export and import: formats by extension or --format, the
// import's exit codes and summary, --out, and a task left untouched when
// nothing changes.
#include "../support/FixtureDir.h"
#include "../support/RunPackCli.h"

#include <QtTest>

namespace {

// The fixture path is built by string-literal concatenation, so QUILLON_FIXTURES must expand to a
// string literal.
QString fixture(const char *name)
{
    return QStringLiteral(QUILLON_FIXTURES "/exchange/") + QLatin1String(name);
}

} // namespace

class tst_exchangeVerbs : public QObject
{
    Q_OBJECT

private:
    // A single fixture folder is shared by every test function in this class, so each test uses
    // file names of its own (same.mui, kept.mui, untouched.mui) to keep them apart.
    TFixtureDir FDir;
    QString path(const char *name) const { return FDir.filePath(QLatin1String(name)); }
    // A copy of the fixture task, as the file an import may change.
    QString taskCopy(const char *name) const
    {
        // QFile::copy does not overwrite an existing file, so the old copy is removed first;
        // otherwise a second call would keep an already-imported task.
        QFile::remove(path(name));
        QFile::copy(fixture("task.mui"), path(name));
        // The copy may carry the fixture's permissions, so owner read and write are set to let the
        // import replace the file.
        QFile(path(name)).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        return path(name);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(FDir.isValid()); }

    void exportFormats_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("starts");
        // The format comes from the extension, matched without regard to case ("a.XLF" gives
        // XLIFF). --format overrides an extension that alone is rejected, such as ".txt" in
        // usageErrors. "starts" holds the expected first bytes of the written file.
        QTest::newRow("po") << QStringList{path("a.po")} << QByteArray("msgid \"\"");
        QTest::newRow("xliff") << QStringList{path("a.XLF")} << QByteArray("<?xml");
        QTest::newRow("--format") << QStringList{path("a.txt"), "--format", "xliff"} << QByteArray("<?xml");
    }
    void exportFormats()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, starts);
        // The row's arguments follow the reference and task packs, and their first entry is always
        // the output file.
        const TRun r = run(QStringList{"export", fixture("reference.mui"), fixture("task.mui")} + args);
        QCOMPARE(r.err, QString());
        QCOMPARE(r.code, 0);
        // The summary is the same in every row, so the chosen format does not change the counts.
        QCOMPARE(r.out, QStringLiteral("units: 8\ntranslated: 7\ntask-only (marked): 2\n"));
        QVERIFY(TFixtureDir::read(args.first()).startsWith(starts));
    }

    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown extension") << QStringList{"export", fixture("reference.mui"), fixture("task.mui"), path("a.txt")}
                                           << "cannot tell the format";
        QTest::newRow("bad format") << QStringList{"export", fixture("reference.mui"), fixture("task.mui"), path("a.po"),
                                                   "--format", "csv"}
                                    << "--format takes po or xliff";
        QTest::newRow("missing input") << QStringList{"import", fixture("reference.mui"), fixture("task.mui"), path("none.po")}
                                       << "none.po: file not found";
        QTest::newRow("missing pack") << QStringList{"export", path("none.mui"), fixture("task.mui"), path("a.po")}
                                      << "none.mui: file not found";
    }
    void usageErrors()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        const TRun r = run(args);
        // Usage mistakes and missing files all exit with 2, and the check only asks that the
        // message appears somewhere in stderr.
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
    }

    // Everything already there: exit 0, and the task file is not rewritten
    // (the fixture is not in the order a save would give it).
    void importNothingNew()
    {
        // Exporting the task's own translations gives a file whose every unit already matches the
        // task, so importing it back has nothing to write.
        QVERIFY(run({"export", fixture("reference.mui"), fixture("task.mui"), path("same.xlf")}).code == 0);
        const QString task = taskCopy("same.mui");
        const QByteArray before = TFixtureDir::read(task);
        const TRun r = run({"import", fixture("reference.mui"), task, path("same.xlf")});
        QCOMPARE(r.err, QString());
        QCOMPARE(r.code, 0);
        // The 7 unchanged units match the 7 translated units that the export reports. startsWith
        // leaves room for further summary lines.
        QVERIFY(r.out.startsWith(QStringLiteral("written: 0\nunchanged: 7\nskipped-fuzzy: 0\n")));
        // The comparison is byte for byte: any save would reorder the fixture, so equal bytes show
        // the file was never written.
        QCOMPARE(TFixtureDir::read(task), before);
    }

    // A skipped unit makes exit 1 and is listed; --out takes the result and
    // leaves the task as it was.
    void importWithSkipsAndOut()
    {
        // The PO holds a header entry, one plain unit and one fuzzy unit, each named by
        // "module|identifier" in msgctxt.
        FDir.write("some.po", "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                              "msgctxt \"frmMain|lblUntranslated\"\nmsgid \"Not yet\"\nmsgstr \"还没有\"\n\n"
                              "#, fuzzy\nmsgctxt \"frmMain|btnOK\"\nmsgid \"OK\"\nmsgstr \"好\"\n");
        const QString task = taskCopy("kept.mui");
        const QByteArray before = TFixtureDir::read(task);
        TRun r = run({"import", fixture("reference.mui"), task, path("some.po"), "--out", path("new.mui")});
        // Exit 1 marks an import that skipped a unit but still wrote its result.
        QCOMPARE(r.code, 1);
        QVERIFY2(r.out.contains(QStringLiteral("written: 1\n")) && r.out.contains(QStringLiteral("skipped-fuzzy: 1\n"))
                     && r.out.contains(QStringLiteral("skipped some.po: frmMain|btnOK: fuzzy\n")),
                 qPrintable(r.out));
        QCOMPARE(TFixtureDir::read(task), before);
        QVERIFY(TFixtureDir::read(path("new.mui")).contains("<lblUntranslated>还没有</lblUntranslated>"));
        // btnOK keeps the task's earlier translation because its fuzzy unit was skipped.
        QVERIFY(TFixtureDir::read(path("new.mui")).contains("<btnOK>确定</btnOK>"));

        // Without --out, the result goes back into the task file itself. --include-fuzzy takes the
        // fuzzy unit too, so nothing is skipped and the exit is 0.
        r = run({"import", fixture("reference.mui"), task, path("some.po"), "--include-fuzzy"});
        QCOMPARE(r.code, 0);
        QVERIFY(TFixtureDir::read(task).contains("<btnOK>好</btnOK>"));
    }

    void importUnreadable()
    {
        // The msgid on the fifth line has no closing quote.
        FDir.write("broken.po", "msgid \"\"\nmsgstr \"\"\n\nmsgctxt \"frmMain|btnOK\"\nmsgid \"OK\nmsgstr \"x\"\n");
        const QString task = taskCopy("untouched.mui");
        const QByteArray before = TFixtureDir::read(task);
        const TRun r = run({"import", fixture("reference.mui"), task, path("broken.po")});
        QCOMPARE(r.code, 2);
        // gettext's own message, with the line where it noticed the fault.
        QVERIFY2(r.err.contains(QStringLiteral("broken.po:6: end-of-line within string")), qPrintable(r.err));
        // A PO that cannot be parsed leaves the task file as it was.
        QCOMPARE(TFixtureDir::read(task), before);
    }
};

QTEST_GUILESS_MAIN(tst_exchangeVerbs)
#include "tst_exchangeVerbs.moc"
