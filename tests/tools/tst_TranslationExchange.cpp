// The PO and XLIFF exchange against the tools translators use: msgfmt and
// msgcat accept the PO, xliff2po and lconvert read the XLIFF into the same
// pairs, an export imported into an empty task gives the task back, and a PO
// edited by msgattrib and msgmerge imports exactly its changes. Also what an
// import writes, skips and refuses, and our UTF-8 PO writer and reader
// against libgettextpo's own.
#include "../support/FixtureDir.h"
#include "platform/QuillonError.h"
#include "tools/TranslationExchange.h"

#include <QProcess>
#include <QXmlStreamReader>
#include <QStandardPaths>
#include <QtTest>

#include <algorithm>

namespace {

// Joins the fixture name onto the exchange directory under the QUILLON_FIXTURES string literal.
// For example, "task.mui" names the task pack that loadPair reads by default.
QString fixture(const char *name)
{
    return QStringLiteral(QUILLON_FIXTURES "/exchange/") + QLatin1String(name);
}

// A tool the tests need. CI installs it with scripts/install-deps; a missing
// one fails the test rather than skipping what it checks.
QString tool(const QString &name)
{
    // Checks the two fixed install directories before searching PATH. An empty string comes back
    // when no executable is found anywhere.
    for (const QString &fixed : {QStringLiteral("/usr/bin/") + name, QStringLiteral("/usr/lib/qt6/bin/") + name})
        if (QFileInfo(fixed).isExecutable())
            return fixed;
    // findExecutable yields an empty string when the name is not on PATH, and runTool reports that
    // as not installed.
    return QStandardPaths::findExecutable(name);
}

// The outcome of one external tool run. code stays -1 when the tool was not found or did not exit
// normally, and err then holds a message of our own instead of the tool's stderr.
struct TToolRun
{
    int code = -1;
    QByteArray out;
    QByteArray err;
};

TToolRun runTool(const QString &name, const QStringList &args)
{
    TToolRun result;
    const QString path = tool(name);
    // A missing tool leaves code at -1, so RUN_TOOL fails the test with this message rather than
    // skipping.
    if (path.isEmpty()) {
        result.err = name.toUtf8() + " is not installed (scripts/install-deps installs it)";
        return result;
    }
    QProcess process;
    process.start(path, args);
    // Waits at most 120000 ms. A timeout or a crash keeps code at -1, and a nonzero exit from a
    // finished tool is reported through code instead.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit) {
        result.err = name.toUtf8() + " did not finish normally";
        return result;
    }
    // The streams are read only after the process has finished. The msgcat --no-wrap run below,
    // given no -o, leaves its whole output in out.
    result.code = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

// Declares a const local named by its first argument, so each name can be used once per scope. The
// QVERIFY2 returns from the calling test on a nonzero exit, with the tool's stderr as the message,
// so lines after it run only when the tool succeeded.
#define RUN_TOOL(result, name, ...)                                                                                    \
    const TToolRun result = runTool(QStringLiteral(name), __VA_ARGS__);                                                \
    QVERIFY2(result.code == 0, result.err.constData())

using TPair = std::pair<QByteArray, QByteArray>;

// The (source, target) pairs of the units that carry a source, sorted.
QList<TPair> pairsOf(const std::vector<TExchangeUnit> &units)
{
    // Only the source and target are kept, not the context. Two ids that share a source therefore
    // give two equal pairs. Sorting makes the comparison independent of the order each tool writes
    // units in.
    QList<TPair> pairs;
    for (const TExchangeUnit &unit : units) {
        if (unit.taskOnly || unit.source.isEmpty())
            continue;
        pairs << TPair{unit.source, unit.target};
    }
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

// The (source, translation) pairs of a Qt Linguist file, as pairsOf gives them.
QList<TPair> pairsOfTs(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The Qt Linguist file is plain XML, read tag by tag with no schema. The path is opened
    // read-only, and an unreadable path yields an empty list that then fails the comparison.
    QXmlStreamReader xml(&file);
    QList<TPair> pairs;
    TPair pair;
    bool obsolete = false;
    // readNextStartElement stops at a start element or at the end of the current element. When it
    // returns false on an end element, the atEnd test keeps the loop going, so the closing message
    // tag is seen and the pair is recorded there.
    while (xml.readNextStartElement() || !xml.atEnd()) {
        // A pair is recorded only at the end of its message, and only if it had a source and its
        // translation was not marked obsolete or vanished. This mirrors pairsOf dropping task-only
        // and sourceless units.
        if (xml.isEndElement() && xml.name() == u"message" && !obsolete && !pair.first.isEmpty())
            pairs << pair;
        if (!xml.isStartElement())
            continue;
        if (xml.name() == u"message") {
            // Resetting at each message start keeps a message without a translation element from
            // inheriting the previous message's text or obsolete mark.
            pair = {};
            obsolete = false;
        } else if (xml.name() == u"source") {
            // readElementText consumes through the closing source tag, so the loop resumes after
            // it.
            pair.first = xml.readElementText().toUtf8();
        } else if (xml.name() == u"translation") {
            const QStringView type = xml.attributes().value(QStringLiteral("type"));
            // Both type values count as retired. Any other type, or none, keeps the pair.
            obsolete = type == u"obsolete" || type == u"vanished";
            pair.second = xml.readElementText().toUtf8();
        }
    }
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

// The units one per line; sorted when asked, for gettext writes obsolete
// units last.
QString units(const std::vector<TExchangeUnit> &list, bool sorted = false)
{
    // Each unit becomes "module|ident [source] -> [target]" plus " task-only" and " fuzzy"
    // markers, for example "frmMain|btnOK [OK] -> [确定]". The formatted flag is not part of the
    // line, so comparisons of these strings never check it.
    QStringList lines;
    for (const TExchangeUnit &u : list)
        lines << QStringLiteral("%1|%2 [%3] -> [%4]%5%6")
                     .arg(QString::fromUtf8(u.module), QString::fromUtf8(u.ident), QString::fromUtf8(u.source),
                          QString::fromUtf8(u.target), u.taskOnly ? QStringLiteral(" task-only") : QString(),
                          u.fuzzy ? QStringLiteral(" fuzzy") : QString());
    // Without sorting, the comparison also checks the order of the units.
    if (sorted)
        lines.sort();
    return lines.join(u'\n');
}

// Loads the reference fixture into refer and a task pack into task. Each load is verified, and
// taskPath lets a caller choose another task file.
void loadPair(TbxLocaleResource &refer, TbxLocaleResource &task, const QString &taskPath = fixture("task.mui"))
{
    QVERIFY(refer.LoadResource(fixture("reference.mui")));
    QVERIFY(task.LoadResource(taskPath));
}

// A pack as the normalize verb leaves it: read, then written.
QByteArray normalized(TbxLocaleResource &pack, const QString &path)
{
    pack.SaveResource(path);
    TbxLocaleResource again;
    again.LoadResource(path);
    again.SaveResource(path);
    return TFixtureDir::read(path);
}

} // namespace

// QtTest runs the private slots below in declaration order. Every test writes its files into the
// one FDir, so names such as pair.po are rewritten by later tests.
class tst_TranslationExchange : public QObject
{
    Q_OBJECT

private:
    // One temporary directory for the whole run. initTestCase checks that it was created before
    // any test uses it.
    TFixtureDir FDir;
    // The full path of a file inside FDir. It does not create the file.
    QString path(const char *name) const { return FDir.filePath(QLatin1String(name)); }

private Q_SLOTS:
    void initTestCase() { QVERIFY(FDir.isValid()); }

    // One unit per reference entry in the pack's order, then the task's own
    // entries, marked; Format specifiers flagged; texts exactly as held.
    void collectsThePair()
    {
        // Both packs come from the fixtures, so the expected units below hold only as long as
        // those files stay as they are.
        TbxLocaleResource refer, task;
        loadPair(refer, task);
        // Starts at -1 so that the comparison with 0 proves CollectUnits wrote the count.
        qsizetype duplicates = -1;
        const std::vector<TExchangeUnit> got = CollectUnits(refer, task, &duplicates);
        QCOMPARE(duplicates, 0);
        // lblRetired stands in frmMain but has an empty reference text, and frmGone exists only in
        // the task. Both come after every reference entry, with empty sources and the task-only
        // mark.
        QCOMPARE(units(got), QStringLiteral("frmMain|btnOK [OK] -> [确定]\n"
                                            "frmMain|lblCount [Saved %d files to %s] -> [已保存 %d 个文件到 %s]\n"
                                            "frmMain|lblLines [First line\nsecond line\twith a tab] -> [第一行\n第二行\t带制表符]\n"
                                            "frmMain|lblMarkup [<b> & \"quoted\" 'single' \\n literal] -> "
                                            "[<b> & “引号” '单引号' \\n 字面]\n"
                                            "frmMain|lblPercent [100% done] -> [完成 100%]\n"
                                            "frmMain|lblUntranslated [Not yet] -> []\n"
                                            "frmMain|lblRetired [] -> [旧的条目] task-only\n"
                                            "frmOptions|Extra|btnOK [OK] -> [好]\n"
                                            "frmOptions|Extra|lblIndex [%0:s of %1:d] -> [%1:d 中的 %0:s]\n"
                                            "frmGone|lblAlone [] -> [只在任务中] task-only"));
        // Index 1 is lblCount with C-style %d, index 8 is lblIndex with %0:s-style specifiers, and
        // index 0 is the plain "OK".
        QVERIFY(got[1].formatted && got[8].formatted && !got[0].formatted);
        // Numeric locale IDs map to language tags: 2052 gives zh-CN and 1066 gives vi-VN. An
        // unknown ID gives an empty string.
        QCOMPARE(LanguageTagOf(QStringLiteral("2052")), QStringLiteral("zh-CN"));
        QCOMPARE(LanguageTagOf(QStringLiteral("1066")), QStringLiteral("vi-VN"));
        QCOMPARE(LanguageTagOf(QStringLiteral("0000")), QString());
    }

    // msgfmt's strict check (Pascal format strings included) and msgcat take
    // the PO; msgcat's copy holds every unit, the task-only ones obsolete.
    void gettextAcceptsThePo()
    {
        // The export's header takes its language from the task pack's locale.
        TbxLocaleResource refer, task;
        loadPair(refer, task);
        ExportTranslations(refer, task, path("pair.po"), TExchangeFormat::Po);
        const QByteArray po = TFixtureDir::read(path("pair.po"));
        // The PO header carries the underscore form zh_CN, while LanguageTagOf gives zh-CN.
        QVERIFY(po.contains("\"Language: zh_CN\\n\""));
        QVERIFY(po.contains("\"Content-Type: text/plain; charset=UTF-8\\n\""));
        // A unit with %0:s-style specifiers gets the object-pascal-format flag just before its
        // context. The context is module|ident, where the module itself may contain '|'.
        QVERIFY(po.contains("#, object-pascal-format\nmsgctxt \"frmOptions|Extra|lblIndex\""));
        // A task-only unit is written as an obsolete entry, every line prefixed with "#~".
        QVERIFY(po.contains("#~ msgctxt \"frmGone|lblAlone\""));

        // -c checks the header and entries, and --check-format compares each translation's
        // specifiers with its msgid. An exit code of 0 is not enough on its own: the next line
        // also fails on any "error" in stderr.
        RUN_TOOL(msgfmt, "msgfmt", {"-c", "--check-format", "-o", path("pair.mo"), path("pair.po")});
        QVERIFY2(!msgfmt.err.contains("error"), msgfmt.err.constData());
        // msgcat rewrites the file in its own layout, and cat.po must read back to the same units
        // in the same order.
        RUN_TOOL(msgcat, "msgcat", {path("pair.po"), "-o", path("cat.po")});
        QCOMPARE(units(ReadPo(path("cat.po"))), units(ReadPo(path("pair.po"))));
        // Every collected unit, the task-only ones included, survives the PO export. The sort
        // absorbs gettext moving obsolete entries to the end.
        QCOMPARE(units(ReadPo(path("pair.po")), true), units(CollectUnits(refer, task), true));
    }

    // translate-toolkit and Qt's lconvert read the XLIFF into the pairs of the
    // PO export (lconvert's own Qt Linguist file is read back here: its PO
// writer gives equal sources of different ids one context).
    void xliffToolsReadThePairs()
    {
        // Both exports come from the same pair, so the PO reader's pairs serve as the expectation
        // for the XLIFF tools.
        TbxLocaleResource refer, task;
        loadPair(refer, task);
        ExportTranslations(refer, task, path("pair.po"), TExchangeFormat::Po);
        ExportTranslations(refer, task, path("pair.xlf"), TExchangeFormat::Xliff);
        const QList<TPair> expected = pairsOf(ReadPo(path("pair.po")));
        // Ten collected units minus the two task-only ones (lblRetired and frmGone|lblAlone),
        // which have no source, give 8 pairs.
        QCOMPARE(expected.size(), 8);

        // xliff2po writes its own contexts, which pairsOf ignores. Only the source and target
        // pairs must agree.
        RUN_TOOL(xliff2po, "xliff2po", {path("pair.xlf"), path("toolkit.po")});
        QCOMPARE(pairsOf(ReadPo(path("toolkit.po"))), expected);
        // lconvert is read through its .ts output, not through a PO file.
        RUN_TOOL(lconvert, "lconvert", {"-i", path("pair.xlf"), "-o", path("qt.ts")});
        QCOMPARE(pairsOfTs(path("qt.ts")), expected);
        // Our own reader gives back every unit, marks included.
        QCOMPARE(units(ReadXliff(path("pair.xlf"))), units(CollectUnits(refer, task)));
    }

    // Export, then import into an empty task with the same description: the
    // task's translations come back byte for byte once both are normalized.
    void roundTrip_data()
    {
        // The enum travels as an int column and is cast back in the test.
        QTest::addColumn<int>("format");
        QTest::newRow("po") << int(TExchangeFormat::Po);
        QTest::newRow("xliff") << int(TExchangeFormat::Xliff);
    }
    void roundTrip()
    {
        QFETCH(int, format);
        TbxLocaleResource refer, task;
        loadPair(refer, task);
        // Each row gets its own file, named by the format.
        const QString file = path(format == int(TExchangeFormat::Po) ? "trip.po" : "trip.xlf");
        ExportTranslations(refer, task, file, TExchangeFormat(format));

        TbxLocaleResource empty;
        // The new pack copies the task's locale, description, title and version, so the normalized
        // files can match byte for byte.
        empty.NewResource(task.LocaleID(), task.Description(), task.Title(), task.Ver());
        // Of the ten units, seven have a source and a target and are written. lblUntranslated has
        // an empty target, and the two task-only units have no reference entry to return to. That
        // gives 7 + 1 + 2.
        const TImportSummary summary = ImportTranslations(refer, empty, file, TExchangeFormat(format), false);
        QCOMPARE(summary.written, 7);
        QCOMPARE(summary.emptyTargets, 1);
        QCOMPARE(summary.taskOnly, 2);
        // On failure, the message lists every skipped unit.
        QVERIFY2(summary.complete(), qPrintable(summary.skipped.join(u'\n')));

        // The original without its task-only entries, which have no place in
        // the reference to come back to.
        task.WriteStr(QStringLiteral("frmMain"), QStringLiteral("lblRetired"), QString());
        // Together with clearing lblRetired just above, dropping the frmGone module leaves the
        // task with only the entries an import can recreate.
        task.RemoveModule(task.FindModule(QStringLiteral("frmGone")));
        // Both packs pass through the same save-load-save, so the comparison sees content, not
        // layout.
        QCOMPARE(normalized(empty, path("imported.mui")), normalized(task, path("original.mui")));
    }

    // What an import does with each kind of unit, in both formats.
    void importJudgesUnits_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("includeFuzzy");
        QTest::addColumn<QString>("counts");   // written unchanged fuzzy unknown source-changed

        // Traced for the PO rows. btnOK is unchanged. FRMMAIN|lblUntranslated is written, which
        // shows module names match regardless of case and targets are trimmed. lblPercent is
        // fuzzy. frmNone, btnNone and the context-free entry are unknown, giving 3. lblCount's
        // msgid differs from the reference, so its source has changed. lblLines has an empty
        // msgstr, frmOptions|Extra|btnOK is written, and the obsolete lblRetired is task-only.
        const QByteArray po = "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                              "msgctxt \"frmMain|btnOK\"\nmsgid \"OK\"\nmsgstr \"确定\"\n\n"              // unchanged
                              "msgctxt \"FRMMAIN|lblUntranslated\"\nmsgid \"Not yet\"\nmsgstr \"  还没有 \"\n\n"  // written, trimmed
                              "#, fuzzy\nmsgctxt \"frmMain|lblPercent\"\nmsgid \"100% done\"\nmsgstr \"全部完成\"\n\n"
                              "msgctxt \"frmNone|btnOK\"\nmsgid \"OK\"\nmsgstr \"好\"\n\n"                 // unknown module
                              "msgctxt \"frmMain|btnNone\"\nmsgid \"OK\"\nmsgstr \"好\"\n\n"               // unknown entry
                              "msgctxt \"frmMain|lblCount\"\nmsgid \"Saved %d files\"\nmsgstr \"已保存 %d\"\n\n"  // moved on
                              "msgctxt \"frmMain|lblLines\"\nmsgid \"First line\\nsecond line\\twith a tab\"\nmsgstr \"\"\n\n"
                              "msgid \"No context\"\nmsgstr \"没有上下文\"\n\n"                              // unknown
                              "msgctxt \"frmOptions|Extra|btnOK\"\nmsgid \"OK\"\nmsgstr \"行\"\n\n"        // written
                              "#~ msgctxt \"frmMain|lblRetired\"\n#~ msgid \"\"\n#~ msgstr \"新的\"\n";
        // Taking fuzzy units moves lblPercent from skipped to written: 2 written and 1 fuzzy
        // become 3 and 0.
        QTest::newRow("po") << int(TExchangeFormat::Po) << po << false << QStringLiteral("2 1 1 3 1");
        QTest::newRow("po, fuzzy taken") << int(TExchangeFormat::Po) << po << true << QStringLiteral("3 1 0 3 1");

        // The XLIFF mirrors the PO cases. The module comes from each file's original attribute and
        // the entry from resname. Where there is no resname, the id holds module|ident. A
        // needs-review-translation state counts as fuzzy, translate="no" marks a task-only unit,
        // and a unit with no target element counts as an empty target.
        const QByteArray xliff =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<xliff version=\"1.2\" xmlns=\"urn:oasis:names:tc:xliff:document:1.2\">\n"
            "<file original=\"frmMain\" source-language=\"en-US\" datatype=\"plaintext\"><body>\n"
            "<trans-unit id=\"a\" resname=\"btnOK\"><source>OK</source><target>确定</target></trans-unit>\n"
            "<trans-unit id=\"frmMain|lblUntranslated\"><source>Not yet</source><target> 还没有\n</target>"
            "<alt-trans><source>Other</source><target>别的</target></alt-trans></trans-unit>\n"
            "<group><trans-unit id=\"c\" resname=\"lblPercent\"><source>100% done</source>"
            "<target state=\"needs-review-translation\">全部完成</target></trans-unit></group>\n"
            "<trans-unit id=\"d\" resname=\"btnNone\"><source>OK</source><target>好</target></trans-unit>\n"
            "<trans-unit id=\"e\" resname=\"lblCount\"><source>Saved %d files</source><target>已保存 %d</target></trans-unit>\n"
            "<trans-unit id=\"f\" resname=\"lblLines\"><source>First line</source></trans-unit>\n"
            "<trans-unit id=\"g\" resname=\"lblRetired\" translate=\"no\"><source/><target>新的</target></trans-unit>\n"
            "</body></file>\n"
            "<file original=\"frmNone\" source-language=\"en-US\" datatype=\"plaintext\"><body>\n"
            "<trans-unit id=\"h\" resname=\"btnOK\"><source>OK</source><target>好</target></trans-unit>\n"
            "</body></file>\n"
            "<file original=\"frmOptions|Extra\" source-language=\"en-US\" datatype=\"plaintext\"><body>\n"
            "<trans-unit id=\"i\" resname=\"btnOK\"><source>OK</source><target>行</target></trans-unit>\n"
            "</body></file>\n"
            "</xliff>\n";
        // Only two unknowns here, btnNone and the unit in the frmNone file, because XLIFF has no
        // counterpart to the PO entry without a context.
        QTest::newRow("xliff") << int(TExchangeFormat::Xliff) << xliff << false << QStringLiteral("2 1 1 2 1");
        QTest::newRow("xliff, fuzzy taken") << int(TExchangeFormat::Xliff) << xliff << true
                                            << QStringLiteral("3 1 0 2 1");
    }
    void importJudgesUnits()
    {
        QFETCH(int, format);
        QFETCH(QByteArray, content);
        QFETCH(bool, includeFuzzy);
        QFETCH(QString, counts);
        // FDir.write returns the path of the written file.
        const QString file = FDir.write(format == int(TExchangeFormat::Po) ? "in.po" : "in.xlf", content.constData());
        TbxLocaleResource refer, task;
        loadPair(refer, task);
        // The import writes into task, so the reads below see its effects.
        const TImportSummary s = ImportTranslations(refer, task, file, TExchangeFormat(format), includeFuzzy);
        QCOMPARE(QStringLiteral("%1 %2 %3 %4 %5")
                     .arg(s.written)
                     .arg(s.unchanged)
                     .arg(s.skippedFuzzy)
                     .arg(s.skippedUnknown)
                     .arg(s.skippedSourceChanged),
                 counts);
        // The single task-only unit is lblRetired, and its file target 新的 is never written (see
        // the lblRetired check below).
        QCOMPARE(s.taskOnly, 1);
        // Only lblLines arrives without a target.
        QCOMPARE(s.emptyTargets, 1);
        QVERIFY(!s.complete());
        // One message per skipped unit, whatever the reason it was skipped.
        QCOMPARE(s.skipped.size(), s.skippedFuzzy + s.skippedUnknown + s.skippedSourceChanged);
        // Each message includes "module|ident: reason". Matched as a substring, so any prefix
        // before it is allowed.
        QVERIFY2(s.skipped.filter(QStringLiteral("frmMain|lblCount: the reference text has changed")).size() == 1,
                 qPrintable(s.skipped.join(u'\n')));

        // "(none)" is the default for an absent entry, so the last two checks prove that unknown
        // units create nothing.
        const auto read = [&](const char *module, const char *ident) {
            return task.ReadStr(QString::fromUtf8(module), QString::fromUtf8(ident), QStringLiteral("(none)"));
        };
        // Matched under the upper-case FRMMAIN in the PO file, and stored trimmed in both formats.
        QCOMPARE(read("frmMain", "lblUntranslated"), QStringLiteral("还没有"));
        QCOMPARE(read("frmOptions|Extra", "btnOK"), QStringLiteral("行"));
        // Only the row that takes fuzzy units replaces the task's translation.
        QCOMPARE(read("frmMain", "lblPercent"), includeFuzzy ? QStringLiteral("全部完成") : QStringLiteral("完成 100%"));
        // A changed source keeps the old translation rather than applying one made for other text.
        QCOMPARE(read("frmMain", "lblCount"), QStringLiteral("已保存 %d 个文件到 %s"));
        // An empty or missing target never clears an existing translation.
        QCOMPARE(read("frmMain", "lblLines"), QStringLiteral("第一行\n第二行\t带制表符"));
        QCOMPARE(read("frmMain", "lblRetired"), QStringLiteral("旧的条目"));
        QCOMPARE(read("frmNone", "btnOK"), QStringLiteral("(none)"));
        QCOMPARE(read("frmMain", "btnNone"), QStringLiteral("(none)"));
    }

    // A translation changed through msgmerge (from a compendium) and another
    // entry made fuzzy by msgattrib: the import writes the one, skips the
    // other and leaves everything else as it was.
    void gettextEditsImport()
    {
        // The starting export holds every unit of the fixture pair.
        TbxLocaleResource refer, task;
        loadPair(refer, task);
        ExportTranslations(refer, task, path("edit.po"), TExchangeFormat::Po);
        // A one-entry file whose translation for frmMain|btnOK differs from the task's.
        FDir.write("changed.po", "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                                 "msgctxt \"frmMain|btnOK\"\nmsgid \"OK\"\nmsgstr \"好的\"\n");
        // The msgattrib step below marks fuzzy only the message listed here.
        FDir.write("fuzzy.po", "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                               "msgctxt \"frmOptions|Extra|btnOK\"\nmsgid \"OK\"\nmsgstr \"\"\n");
        // msgmerge takes changed.po as the file whose translations win and edit.po as the
        // reference for the entry list. edit.po also serves as the compendium, which supplies the
        // translations of every other entry. --no-fuzzy-matching keeps msgmerge from adding fuzzy
        // guesses of its own.
        RUN_TOOL(merge, "msgmerge", {"--no-fuzzy-matching", "-C", path("edit.po"), "-o", path("merged.po"),
                                     path("changed.po"), path("edit.po")});
        // --set-fuzzy with --only-file marks just the messages also found in fuzzy.po, here
        // frmOptions|Extra|btnOK.
        RUN_TOOL(attrib, "msgattrib", {"--set-fuzzy", "--only-file=" + path("fuzzy.po"), "-o", path("edited.po"),
                                       path("merged.po")});

        const TImportSummary s = ImportTranslations(refer, task, path("edited.po"), TExchangeFormat::Po, false);
        // Eight units have a source. btnOK is written and frmOptions|Extra|btnOK is fuzzy, while
        // lblUntranslated counts as an empty target. That leaves lblCount, lblLines, lblMarkup,
        // lblPercent and lblIndex, the 5 unchanged.
        QVERIFY2(s.written == 1 && s.skippedFuzzy == 1 && s.unchanged == 5 && s.skippedUnknown == 0
                     && s.skippedSourceChanged == 0,
                 qPrintable(s.report()));
        // Skip messages begin with the file's name, then the context and the reason.
        QCOMPARE(s.skipped, QStringList{QStringLiteral("edited.po: frmOptions|Extra|btnOK: fuzzy")});
        QCOMPARE(task.ReadStr(QStringLiteral("frmMain"), QStringLiteral("btnOK"), QString()), QStringLiteral("好的"));
        // The fuzzy unit leaves the task's earlier translation in place.
        QCOMPARE(task.ReadStr(QStringLiteral("frmOptions|Extra"), QStringLiteral("btnOK"), QString()),
                 QStringLiteral("好"));
    }

    // PO in another charset is converted; files that cannot be read say which
    // file, which line and why.
    void readsOtherCharsets()
    {
        // The file is written with raw bytes so that its single-byte characters reach the reader
        // exactly as the ISO-8859-1 header declares them.
        const QString file = path("latin1.po");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=ISO-8859-1\\n\"\n\n"
                "msgctxt \"frmMain|btnOK\"\nmsgid \"OK\"\nmsgstr \"D\xe9j\xe0\"\n");
        f.close();
        const std::vector<TExchangeUnit> got = ReadPo(file);
        QCOMPARE(got.size(), size_t(1));
        // Targets are held as UTF-8 whatever charset the file declared.
        QCOMPARE(QString::fromUtf8(got[0].target), QStringLiteral("Déjà"));
    }

    void badFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("expected");
        QTest::newRow("po syntax") << "syntax.po" << QByteArray("msgid \"\"\nmsgstr \"\"\n\nmsgctxt \"a|b\"\nmsgid \"x\n")
                                   << "syntax.po:5:";
        // Bytes that are not valid UTF-8 under a UTF-8 header are refused. Only the file name is
        // expected in the message.
        QTest::newRow("po bad utf-8") << "bytes.po"
                                      << QByteArray("msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                                                    "msgctxt \"a|b\"\nmsgid \"x\"\nmsgstr \"\xff\xfe\"\n")
                                      << "bytes.po";
        // Empty content makes the test leave the file unwritten, so the import meets a missing
        // path.
        QTest::newRow("po missing") << "missing.po" << QByteArray() << "missing.po: file not found";
        QTest::newRow("xliff unclosed") << "unclosed.xlf"
                                        << QByteArray("<?xml version=\"1.0\"?>\n<xliff version=\"1.2\">\n<file>\n"
                                                      "<body>\n</file>\n</xliff>\n")
                                        << "unclosed.xlf:5:";
        // Well-formed XML whose root element is not xliff is refused at the root's line.
        QTest::newRow("xliff other root") << "other.xlf" << QByteArray("<?xml version=\"1.0\"?>\n<TS/>\n")
                                          << "other.xlf:2: not an XLIFF file";
    }
    void badFiles()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        // An empty row content keeps the file from being created.
        QString file = FDir.filePath(name);
        if (!content.isEmpty())
            file = FDir.write(name, content.constData());
        TbxLocaleResource refer, task;
        loadPair(refer, task);
        TExchangeFormat format;
        // The format is chosen from the file name. This works for the missing file too, so the
        // import itself must report the absence.
        QVERIFY(ExchangeFormatOf(file, &format));
        try {
            // Taking fuzzy units changes nothing here, since every row fails before any unit is
            // judged.
            ImportTranslations(refer, task, file, format, true);
            QFAIL("the import did not fail");
        } catch (const EQuillonError &e) {
            QVERIFY2(e.message().contains(expected), qPrintable(e.message()));
        }
        // Nothing reached the task.
        QCOMPARE(task.ReadStr(QStringLiteral("frmMain"), QStringLiteral("btnOK"), QString()), QStringLiteral("确定"));
    }

    // The UTF-8 PO writer and reader against libgettextpo's own, over texts
    // that test escapes and line handling: the writer's file is the
    // library's once the library's line wrapping is undone (msgcat
    // --no-wrap), and both readers give the same units of either file.
    void poMatchesTheLibrary_data()
    {
        // Each row puts one text pair between two plain neighbours. A row's texts must be written
        // identically by both writers and read identically by both readers.
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<bool>("taskOnly");
        QTest::addColumn<bool>("formatted");
        QTest::newRow("plain") << QByteArray("OK") << QByteArray("确定") << false << false;
        QTest::newRow("empty") << QByteArray("") << QByteArray("") << false << false;
        QTest::newRow("line breaks") << QByteArray("one\ntwo\n\nthree") << QByteArray("\n一\n") << false << false;
        QTest::newRow("break at end") << QByteArray("last\n") << QByteArray("\n") << false << false;
        QTest::newRow("tabs, quotes, backslashes")
            << QByteArray("a\tb \"quoted\" C:\\dir\\") << QByteArray("\\\"\\\t") << false << false;
        // Control characters throughout the range, DEL included, plus a CRLF target.
        QTest::newRow("controls") << QByteArray("\a\b\f\r\v|\x01\x1f\x7f") << QByteArray("x\r\ny") << false << false;
        QTest::newRow("cjk and more") << QByteArray("日本語のテキスト 한국어 😀") << QByteArray("中文，标点。")
                                      << false << false;
        // 1000 bytes of source and 300 CJK characters of target, well beyond gettext's line width,
        // so the library wraps them.
        QTest::newRow("long") << QByteArray("word ").repeated(200) << QByteArray("字").repeated(300) << false << false;
        // A first line of 120 characters before an embedded newline.
        QTest::newRow("long lines") << (QByteArray("x ").repeated(60) + "\n" + QByteArray("y").repeated(100))
                                    << QByteArray("z") << false << false;
        QTest::newRow("format flag") << QByteArray("Saved %d files to %s") << QByteArray("已保存 %d") << false
                                     << true;
        // An empty source with task-only set becomes an obsolete entry.
        QTest::newRow("obsolete") << QByteArray() << QByteArray("旧的\n条目 \"x\"") << true << false;
    }
    void poMatchesTheLibrary()
    {
        QFETCH(QByteArray, source);
        QFETCH(QByteArray, target);
        QFETCH(bool, taskOnly);
        QFETCH(bool, formatted);
        // The middle unit takes the row's texts under the module "frm|Odd". Its neighbours show
        // that nothing leaks across entries, and the first has no target.
        std::vector<TExchangeUnit> written(3);
        written[0].module = "frmMain";
        written[0].ident = "lblFirst";
        written[0].source = "First";
        written[1].module = "frm|Odd";
        written[1].ident = "lblHard";
        written[1].source = source;
        written[1].target = target;
        written[1].taskOnly = taskOnly;
        written[1].formatted = formatted;
        written[2].module = "frmMain";
        written[2].ident = "lblLast";
        written[2].source = "Last";
        written[2].target = "最后";
        TExchangeHeader header;
        header.sourceLanguage = QStringLiteral("en-US");
        header.targetLanguage = QStringLiteral("zh-CN");
        header.project = QStringLiteral("Test 1.0");
        // Both files are written from the same units and header, by our writer and by the
        // library-based one.
        WritePo(path("ours.po"), header, written);
        WritePoWithLibrary(path("library.po"), header, written);
        // Without -o, msgcat writes to stdout. --no-wrap joins the library's wrapped strings, so
        // the two files can be compared.
        RUN_TOOL(unwrapped, "msgcat", {"--no-wrap", path("library.po")});
        // The revision date is the minute of writing.
        const auto dated = [](QByteArray text) {
            // Matches the date value up to the next backslash, the \n escape that ends the header
            // line, and replaces it.
            static const QRegularExpression date(QStringLiteral("PO-Revision-Date: [^\\\\]*"));
            return QString::fromUtf8(text).replace(date, QStringLiteral("PO-Revision-Date: (date)"));
        };
        QCOMPARE(dated(TFixtureDir::read(path("ours.po"))), dated(unwrapped.out));

        // The library reader on its own file gives the expectation. Each reader is then checked on
        // each writer's file.
        const QString expected = units(ReadPoWithLibrary(path("library.po")), true);
        QCOMPARE(units(ReadPo(path("library.po")), true), expected);
        QCOMPARE(units(ReadPo(path("ours.po")), true), expected);
        QCOMPARE(units(ReadPoWithLibrary(path("ours.po")), true), expected);
        std::vector<TExchangeUnit> read = ReadPo(path("ours.po"));
        QCOMPARE(read.size(), size_t(3));
        // The context "frm|Odd|lblHard" is split at its last '|', so the module keeps its own bar.
        const auto hard = std::find_if(read.begin(), read.end(), [](const TExchangeUnit &u) { return u.ident == "lblHard"; });
        QVERIFY(hard != read.end());
        QCOMPARE(hard->module, QByteArray("frm|Odd"));
        QCOMPARE(hard->source, source);
        QCOMPARE(hard->target, target);
        // formatted is not compared for the read-back unit.
        QCOMPARE(hard->taskOnly, taskOnly);
    }

    // A PO file in shapes gettext allows beyond what the writer makes (fuzzy
    // among other flags, comments of every kind, strings split anywhere,
    // plural forms, octal escapes): both readers give the same units.
    void poReadersAgree()
    {
        // The header itself is fuzzy and has a comment. The entry has extracted, reference and
        // previous-msgid comments, fuzzy among other flags, and every string split, so "frm"
        // "Main|btnOK" reads as frmMain|btnOK. The obsolete entry continues its msgstr on a #~
        // line.
        const QString file = FDir.write(
            "shapes.po",
            "# translator comment\n#, fuzzy\nmsgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
            "#. extracted\n#: a.pas:10\n#, c-format, fuzzy\n#| msgid \"old\"\nmsgctxt \"frm\" \"Main|btnOK\"\n"
            "msgid \"O\"\n\"K\"\nmsgstr \"\"\n\"确\" \"定\"\n\n"
            "#~ msgctxt \"frmMain|lblGone\"\n#~ msgid \"Gone\"\n#~ msgstr \"\"\n#~ \"走了\"\n");
        // The header is not a unit, so the file gives the entry and the obsolete one.
        QCOMPARE(units(ReadPo(file)), units(ReadPoWithLibrary(file)));
        QCOMPARE(ReadPo(file).size(), size_t(2));
        // What only the library reads: octal escapes, plural forms.
        const QString other = FDir.write(
            "other.po", "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                        "msgctxt \"frmMain|lblOctal\"\nmsgid \"a\\101b\"\nmsgstr \"x\"\n\n"
                        "msgctxt \"frmMain|lblFiles\"\nmsgid \"file\"\nmsgid_plural \"files\"\n"
                        "msgstr[0] \"文件\"\n");
        // Both readers must agree on the plural entry too, whatever each takes as its target.
        QCOMPARE(units(ReadPo(other)), units(ReadPoWithLibrary(other)));
        // The octal escape \101 is read as 'A'.
        QCOMPARE(ReadPo(other).front().source, QByteArray("aAb"));
    }

    // A context and source given twice is gettext's error, wherever the two
    // stand; the same context with another source is not.
    void poRepeatedEntryRefused()
    {
        // Fifty distinct contexts put the repeated entry far from its first occurrence.
        const QByteArray head = "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n";
        QByteArray body;
        for (int i = 0; i < 50; ++i)
            body += "msgctxt \"m|a" + QByteArray::number(i) + "\"\nmsgid \"x\"\nmsgstr \"y\"\n\n";
        // Same context with another msgid gives a 51st unit, not an error.
        const QString fine = FDir.write("fine.po", (head + body + "msgctxt \"m|a7\"\nmsgid \"other\"\nmsgstr \"\"\n").constData());
        QCOMPARE(ReadPo(fine).size(), size_t(51));
        // Context m|a7 with msgid "x" repeats the eighth entry of the body exactly.
        const QString repeated = FDir.write("repeated.po", (head + body + "msgctxt \"m|a7\"\nmsgid \"x\"\nmsgstr \"z\"\n").constData());
        try {
            ReadPo(repeated);
            QFAIL("a repeated entry was read");
        } catch (const EQuillonError &e) {
            // The error names the file. Its line is not checked here.
            QVERIFY2(e.message().contains(QStringLiteral("repeated.po:")), qPrintable(e.message()));
        }
    }

    // Texts the XLIFF writer must escape come back as they went out, module
    // names in attributes included.
    void xliffKeepsHardTexts()
    {
        // The empty text, XML's special characters with a literal "]]>" and an already-escaped
        // entity, every line break form with edge whitespace, non-ASCII with an emoji, and a long
        // repeat of markup characters.
        const QList<QByteArray> texts = {"",
                                         "a & b <tag> \"q\" 'a' ]]> &amp;",
                                         "line\nbreak\r\ncrlf\rcr\ttab  two spaces ",
                                         "日本語 😀 \xef\xbf\xbd",
                                         QByteArray("long & <x> ").repeated(500)};
        std::vector<TExchangeUnit> written;
        for (qsizetype i = 0; i < texts.size(); ++i) {
            TExchangeUnit unit;
            // The first two units share a module name full of characters that attributes must
            // escape, including a newline, which attribute normalization would otherwise turn into
            // a space.
            unit.module = i < 2 ? QByteArray("frm \"A\" & <B>\t|\n") : QByteArray("frmMain");
            unit.ident = "lbl" + QByteArray::number(i);
            unit.source = texts[i];
            // Targets are the texts in reverse order, so each unit pairs two different texts.
            unit.target = texts[texts.size() - 1 - i];
            // The task-only unit here still has a source, unlike those from CollectUnits.
            unit.taskOnly = i == 3;
            written.push_back(unit);
        }
        WriteXliff(path("hard.xlf"), TExchangeHeader(), written);
        const std::vector<TExchangeUnit> read = ReadXliff(path("hard.xlf"));
        // formatted is not part of the comparison. Every other field, the task-only mark included,
        // must come back.
        QCOMPARE(units(read), units(written));
    }

    // XLIFF in shapes XML allows beyond what the writer makes, and files that
    // are not well-formed: the plain reader gives what Qt's reader gives, the
    // same units on the same lines or the same error. The last rows are files
    // only the Qt reader takes (prefixes, a document type).
    void xliffReadersAgree_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("wellFormed");
        // CRLF line ends, single-quoted declaration values, and an entity plus a raw CRLF inside
        // an attribute value. Both readers must treat each of these the same way.
        const QByteArray head = "<?xml version='1.0' encoding=\"utf-8\" standalone='yes' ?>\r\n"
                                "<xliff version=\"1.2\" xmlns=\"urn:oasis:names:tc:xliff:document:1.2\">\r\n"
                                "<file original=\"frm&amp;Main\r\nx\" source-language=\"en\"><body>\r\n";
        const QByteArray tail = "</body></file></xliff>\r\n";
        // Wraps inner in one trans-unit whose attributes span a newline and whose resname holds a
        // character reference and a literal tab.
        const auto unit = [&](const QByteArray &inner) {
            return head + "<trans-unit id=\"m|a\"\n  resname=\"lbl&#10;A\ttab\">" + inner + "</trans-unit>\n" + tail;
        };
        // A leading BOM, a comment with single dashes, a processing instruction, entity and
        // character references, inline markup, a CDATA section holding "]]" and "<x>", a target
        // state and an alt-trans.
        QTest::newRow("texts") << QByteArray("\xEF\xBB\xBF" + unit(
            "<!-- a comment - with - dashes > --><?pi data?>\r\n"
            "<source>a &lt;b&gt; &#13;&#x1F600;&apos;&quot; <g id=\"1\">inner</g><![CDATA[ & ]] <x> \r\n ]]>\r\nend</source>"
            "<target state=\"needs-review-translation\">\t t  </target>"
            "<alt-trans><source>other</source><target>别的</target></alt-trans>"))
                               << true;
        // An empty self-closing unit, units inside a group, an id with no '|', a unit with only a
        // resname and its target before its source, a file with no original, and a comment and
        // processing instruction after the root.
        QTest::newRow("units of every shape") << QByteArray(
            head + "<trans-unit id=\"x|first\"/>\n<group><trans-unit id=\"only-id\"><source/><target/></trans-unit>"
                   "<trans-unit resname=\"r\" translate=\"no\"><target>t</target><source>s</source></trans-unit></group>\n"
                   "</body></file>\n<file><body><trans-unit id=\"a|b\"><source>no module</source></trans-unit>\n"
                   + tail + "<!-- after -->\n<?pi?>\n") << true;
        // The rows down to "not UTF-8" break XML's well-formedness rules, so both readers must
        // fail with the same message.
        QTest::newRow("mismatched end tag") << unit("<source>a</target>") << false;
        QTest::newRow("unclosed element") << QByteArray(head + "<trans-unit id=\"a|b\"><source>a</source>") << false;
        QTest::newRow("duplicate attribute") << unit("<source a=\"1\" a=\"2\">x</source>") << false;
        QTest::newRow("attributes run together") << unit("<source a=\"1\"b=\"2\">x</source>") << false;
        QTest::newRow("undefined entity") << unit("<source>&nbsp;</source>") << false;
        QTest::newRow("bare ampersand") << unit("<source>a & b</source>") << false;
        QTest::newRow("reference to a control") << unit("<source>&#1;</source>") << false;
        QTest::newRow("control character") << unit("<source>\x01</source>") << false;
        QTest::newRow("angle bracket in a value") << unit("<source a=\"<\">x</source>") << false;
        QTest::newRow("CDATA end in text") << unit("<source>]]></source>") << false;
        QTest::newRow("double dash in a comment") << unit("<!-- a -- b -->") << false;
        QTest::newRow("text after the root") << QByteArray(unit("") + "x") << false;
        QTest::newRow("second root") << QByteArray(unit("") + "<xliff/>") << false;
        QTest::newRow("not UTF-8") << unit("<source>\xff</source>") << false;
        // A prefix never declared is an error, while the next row declares it and is accepted.
        QTest::newRow("undeclared prefix") << unit("<x:g>a</x:g>") << false;
        QTest::newRow("declared prefix")
            << unit("<source xmlns:x=\"urn:x\">a<x:g x:id=\"1\">b</x:g></source>") << true;
        // An internal subset defining an entity that the source then uses.
        QTest::newRow("document type") << QByteArray("<?xml version=\"1.0\"?>\n<!DOCTYPE xliff [<!ENTITY e \"E\">]>\n"
                                                     "<xliff><file original=\"m\"><body><trans-unit id=\"a\">"
                                                     "<source>&e;</source></trans-unit></body></file></xliff>\n")
                                        << true;
    }
    void xliffReadersAgree()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, wellFormed);
        const QString file = FDir.write("agree.xlf", content.constData());
        // The reader is a generic parameter so both functions pass through one path. Success gives
        // the units followed by each unit's line and named mark. Failure gives an empty string and
        // leaves the message in error.
        const auto read = [&](auto reader, QString &error) {
            try {
                const std::vector<TExchangeUnit> got = reader(file);
                QStringList lines;
                for (const TExchangeUnit &u : got)
                    lines << QString::number(u.line) + (u.named ? QStringLiteral(" named") : QString());
                return units(got) + u'\n' + lines.join(u' ');
            } catch (const EQuillonError &e) {
                error = e.message();
                return QString();
            }
        };
        QString plainError, qtError;
        const QString plain = read(ReadXliff, plainError);
        const QString qt = read(ReadXliffWithQt, qtError);
        // Units, line numbers, named marks and error messages must all match, so the two readers
        // agree line for line or fail alike.
        QCOMPARE(plain, qt);
        QCOMPARE(plainError, qtError);
        // wellFormed decides whether an error is expected at all.
        QVERIFY2(qtError.isEmpty() == wellFormed, qPrintable(qtError));
    }

    // XML cannot carry most control characters: the XLIFF export refuses the
    // pair, names the entry and leaves no file; PO carries them.
    void controlCharacterRefusedByXliff()
    {
        TbxLocaleResource refer, task;
        loadPair(refer, task);
        // The task translation now carries U+0001.
        task.WriteStr(QStringLiteral("frmMain"), QStringLiteral("btnOK"), QStringLiteral("a\x01z"));
        try {
            ExportTranslations(refer, task, path("control.xlf"), TExchangeFormat::Xliff);
            QFAIL("the export did not fail");
        } catch (const EQuillonError &e) {
            // The message names both the entry's context and the code point.
            QVERIFY2(e.message().contains(QStringLiteral("frmMain|btnOK")) && e.message().contains(u"U+0001"),
                     qPrintable(e.message()));
        }
        // A refused export leaves no partial file behind.
        QVERIFY(!QFileInfo::exists(path("control.xlf")));
        ExportTranslations(refer, task, path("control.po"), TExchangeFormat::Po);
        TbxLocaleResource empty;
        empty.NewResource(task.LocaleID(), task.Description(), task.Title(), task.Ver());
        // The same text exported as PO and imported into a fresh pack comes back unchanged.
        ImportTranslations(refer, empty, path("control.po"), TExchangeFormat::Po, false);
        QCOMPARE(empty.ReadStr(QStringLiteral("frmMain"), QStringLiteral("btnOK"), QString()), QStringLiteral("a\x01z"));
    }
};

// Runs the tests under a QCoreApplication, since nothing here needs a GUI. The .moc include is
// required because the Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(tst_TranslationExchange)
#include "tst_TranslationExchange.moc"
