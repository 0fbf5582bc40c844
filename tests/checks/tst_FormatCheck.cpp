// The Format-specifier check: the flags of one text pair, the walk over two
// packs and the messages it words, and the memo lines a click can follow.
#include "checks/FormatCheck.h"
#include "packs/LocaleResource.h"
#include "platform/AppStrings.h"
#include "../support/PackText.h"

#include <QRandomGenerator>
#include <QtTest>

class tst_FormatCheck : public QObject
{
    Q_OBJECT

private:
    // A valid pack of the given modules, read back through the document.
    static void load(TbxLocaleResource &pack, const char *modules, const char *localeId = "1033")
    {
        pack.LoadBytes(TPackBuilder(localeId).modulesText(modules).bytes(), QStringLiteral("pack.mui"));
        QVERIFY(pack.Loaded());
    }

private Q_SLOTS:
    void initTestCase()
    {
        LoadAppStrings(1033);
    }

    void flags_data()
    {
        QTest::addColumn<QString>("reference");
        QTest::addColumn<QString>("translation");
        QTest::addColumn<int>("flags");
        const int blank = TCheckStrError::InclueBlank, match = TCheckStrError::NotMatch,
                  upper = TCheckStrError::NotAllow;
        QTest::newRow("same specifiers") << "Saved %d files to %s" << "已将%d个文件保存到%s" << 0;
        QTest::newRow("swapped") << "Saved %d files to %s" << "已将%s保存到%d" << match;
        QTest::newRow("one missing") << "%s: %d" << "%s" << match;
        QTest::newRow("doubled per cent is no specifier") << "%d%%" << "%d%%" << 0;
        QTest::newRow("blank after per cent") << "%d" << "% d" << blank;
        QTest::newRow("several blanks") << "%d" << "%   d" << blank;
        QTest::newRow("blank in the reference only") << "% d" << "%d" << 0;
        QTest::newRow("upper-case letter") << "%d" << "%D" << upper;
        QTest::newRow("upper-case hex") << "%x" << "%X" << upper;
        QTest::newRow("blank and upper case") << "%d" << "% D" << (blank | upper);
        QTest::newRow("argument index") << "%1:s" << "%1:s" << 0;
        QTest::newRow("other argument index") << "%1:s" << "%0:s" << match;
        QTest::newRow("upper case with index") << "%0:s" << "%0:S" << upper;
        QTest::newRow("left aligned width") << "%-5d" << "%-5d" << 0;
        QTest::newRow("width lost") << "%-5d" << "%d" << match;
        QTest::newRow("precision") << "%.2f" << "%.2f" << 0;
        QTest::newRow("other precision") << "%.2f" << "%.3f" << match;
        // The pattern takes a width or a precision, never both: "%8.2f" is no
        // specifier at all, so nothing on either side is compared.
        QTest::newRow("width and precision") << "Total %8.2f" << "合计" << 0;
        QTest::newRow("tab between per cent and letter") << "%d" << "%\td" << match;
        QTest::newRow("line break between") << "%d" << "%\nd" << match;
        // The semicolon is a member of both classes as written: "%;" is a
        // specifier to compare, but no capital letter to complain about.
        QTest::newRow("semicolon on both sides") << "50%; more" << "50%; 更多" << 0;
        QTest::newRow("semicolon lost") << "50%; more" << "更多" << match;
        QTest::newRow("plain texts") << "Hello" << "你好" << 0;
    }
    void flags()
    {
        QFETCH(QString, reference);
        QFETCH(QString, translation);
        QFETCH(int, flags);
        TCheckStrError checker;
        QCOMPARE(checker.Flags(reference, translation), flags);
        QCOMPARE(checker.PatternFlags(reference, translation), flags);
    }

    // The shortcut may only ever clear pairs the patterns clear too. Random
    // pairs over the characters that decide a specifier, often one text
    // derived from the other, are checked against the patterns alone.
    void shortcutNeverHidesAMessage()
    {
        const QString alphabet = QStringLiteral("%%%1:-.  \t\ndsSxX;q中");
        QRandomGenerator rng(20261212);
        const auto randomText = [&] {
            QString text;
            const int length = rng.bounded(9);
            for (int i = 0; i < length; ++i)
                text += alphabet.at(rng.bounded(int(alphabet.size())));
            return text;
        };
        TCheckStrError checker;
        int cleared = 0;
        for (int i = 0; i < 40000; ++i) {
            const QString reference = randomText();
            QString translation = reference;
            switch (rng.bounded(3)) {
            case 0: translation = randomText(); break;
            case 1: translation.insert(rng.bounded(int(translation.size()) + 1), alphabet.at(rng.bounded(int(alphabet.size())))); break;
            default: break;
            }
            if (!TCheckStrError::SpecifiersSurelyAgree(reference, translation))
                continue;
            ++cleared;
            if (checker.PatternFlags(reference, translation) != 0)
                QFAIL(qPrintable(QStringLiteral("cleared [%1] / [%2]").arg(reference, translation)));
        }
        // Most identical pairs are cleared: the shortcut is not idle.
        QVERIFY(cleared > 10000);
        QVERIFY(TCheckStrError::SpecifiersSurelyAgree(u"Saved %d files to %s", u"已将%d个文件保存到%s"));
        QVERIFY(TCheckStrError::SpecifiersSurelyAgree(u"50%, then %s", u"完成50%，然后%s"));
    }

    void correct_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("corrected");
        QTest::newRow("one blank") << "% d" << "%d";
        QTest::newRow("several blanks") << "共%   s个" << "共%s个";
        QTest::newRow("blank before the per cent stays") << "a %d" << "a %d";
        QTest::newRow("per cent per cent") << "% % d" << "%%d";
    }
    void correct()
    {
        QFETCH(QString, text);
        QFETCH(QString, corrected);
        QCOMPARE(TCheckStrError::Correct(text), corrected);
    }

    // The walk: task modules and entries in their order, looked up in the
    // reference without case; what only one side has is not examined.
    void checkPacks()
    {
        TbxLocaleResource refer, task;
        load(refer, "<Module Name=\"TMainForm\"><lblCount>Saved %d files to %s</lblCount>"
                    "<lblAll>%d</lblAll><lblOnlyRefer>%s</lblOnlyRefer></Module>\n"
                    "<Module Name=\"frmOther\"><lblX>%d</lblX></Module>\n");
        load(task, "<Module Name=\"tmainform\"><LBLCOUNT>共%s个文件，已保存到%d</LBLCOUNT>"
                   "<lblAll>% D %s</lblAll><lblOnlyTask>%d</lblOnlyTask></Module>\n"
                   "<Module Name=\"TMissing\"><lblX>%s</lblX></Module>\n",
             "2052");
        TCheckStrError checker;
        checker.LoadFromFile(&refer, &task);
        QVERIFY(checker.Valid());
        checker.CheckError();
        QVERIFY(checker.Checked());
        // The head carries the task's own names; one message per flag, in the
        // order blank, match, upper case.
        const QStringList expected = {
            QStringLiteral("[InclueBlank](Module: tmainform)(Ident: lblAll){% D %s}   Format-String contains spaces!"),
            QStringLiteral("[NotMatch](Module: tmainform)(Ident: lblAll){% D %s}   The format of Format-String is "
                           "damaged! It may be lost, redundant, or out of order."),
            QStringLiteral("[NotAllow](Module: tmainform)(Ident: lblAll){% D %s}   The format of Format-String "
                           "cannot be capital letters!"),
            // A "%s" in the task text is the text's own, not a place to fill.
            QStringLiteral("[NotMatch](Module: tmainform)(Ident: LBLCOUNT){共%s个文件，已保存到%d}   The format of "
                           "Format-String is damaged! It may be lost, redundant, or out of order."),
        };
        QCOMPARE(checker.ErrorInfo(), expected);
        // Each message keeps its entry beside its text.
        const TCheckMessages &messages = checker.Messages();
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(messages.at(i).module, QStringLiteral("tmainform"));
            QCOMPARE(messages.at(i).ident, QStringLiteral("lblAll"));
        }
        QCOMPARE(messages.at(3).ident, QStringLiteral("LBLCOUNT"));

        // A second run replaces the messages rather than adding to them.
        checker.CheckError();
        QCOMPARE(checker.ErrorInfo().size(), expected.size());
    }

    // A reference module holding one ident twice: the first of them in
    // document order is the one compared.
    void firstOfEqualIdentsAnswers()
    {
        TbxLocaleResource refer, task;
        load(refer, "<Module Name=\"M\"><a>%d</a><A>%s</A><b>%s</b></Module>\n");
        load(task, "<Module Name=\"M\"><b>%s</b><a>%s</a></Module>\n", "2052");
        TCheckStrError checker;
        checker.LoadFromFile(&refer, &task);
        checker.CheckError();
        QCOMPARE(checker.ErrorInfo().size(), 1);
        QVERIFY(checker.ErrorInfo().first().startsWith(QStringLiteral("[NotMatch](Module: M)(Ident: a){%s}")));
    }

    // Idents meet as the pack compares names: without case, also where a
    // character beyond ASCII folds onto an ASCII one (the Kelvin sign).
    void identsMeetWithoutCase()
    {
        TbxLocaleResource refer, task;
        load(refer, "<Module Name=\"M\"><Key>%d</Key><\u00dcber>%d</\u00dcber></Module>\n");
        load(task, "<Module Name=\"m\"><\u212Aey>%s</\u212Aey><\u00fcBER>%s</\u00fcBER></Module>\n", "2052");
        TCheckStrError checker;
        checker.LoadFromFile(&refer, &task);
        checker.CheckError();
        QCOMPARE(checker.ErrorInfo().size(), 2);
    }

    // Entries written after the pack was read come last in their module,
    // and so do their messages.
    void messagesFollowDocumentOrder()
    {
        TbxLocaleResource refer, task;
        load(refer, "<Module Name=\"M\"><a>%d</a><b>%d</b><c>%d</c></Module><Module Name=\"N\"><x>%d</x></Module>\n");
        load(task, "<Module Name=\"M\"><c>%s</c><b>%d</b></Module><Module Name=\"N\"><x>%s</x></Module>\n", "2052");
        task.WriteStr(QStringLiteral("M"), QStringLiteral("a"), QStringLiteral("%x"));
        TCheckStrError checker;
        checker.LoadFromFile(&refer, &task);
        checker.CheckError();
        QStringList idents;
        for (const QString &message : checker.ErrorInfo())
            idents << message.section(QStringLiteral("(Ident: "), 1).section(u')', 0, 0);
        QCOMPARE(idents, (QStringList{"c", "a", "x"}));
    }

    // A pack large enough to be checked in several runs side by side: the
    // messages still come in the task's module order.
    void largePackKeepsModuleOrder()
    {
        QByteArray referModules, taskModules;
        QStringList expected;
        for (int m = 0; m < 600; ++m) {
            const QByteArray name = "mod" + QByteArray::number(m).rightJustified(3, '0');
            referModules += "<Module Name=\"" + name + "\"><x>%d</x><y>%s</y></Module>\n";
            taskModules += "<Module Name=\"" + name + "\"><x>%s</x><y>%s</y></Module>\n";
            expected << QStringLiteral("[NotMatch](Module: %1)(Ident: x){%s}").arg(QString::fromLatin1(name));
        }
        TbxLocaleResource refer, task;
        load(refer, referModules.constData());
        load(task, taskModules.constData(), "2052");
        TCheckStrError checker;
        checker.LoadFromFile(&refer, &task);
        checker.CheckError();
        QStringList heads;
        for (const QString &message : checker.ErrorInfo())
            heads << message.left(message.indexOf(u'}') + 1);
        QCOMPARE(heads, expected);
    }

    void invalidTaskIsNotChecked()
    {
        TbxLocaleResource refer, task;
        load(refer, "<Module Name=\"M\"><a>%d</a></Module>\n");
        load(task, "<Module Name=\"M\"><a>%s</a></Module>\n", "");
        QVERIFY(!task.Valid());
        TCheckStrError checker;
        checker.LoadFromFile(&refer, &task);
        QVERIFY(checker.Loaded());
        QVERIFY(!checker.Valid());
        checker.CheckError();
        QVERIFY(!checker.Checked());
        QVERIFY(checker.ErrorInfo().isEmpty());
        checker.LoadFromFile(&refer, nullptr);
        QVERIFY(!checker.Valid());
    }

    void report()
    {
        QCOMPARE(TCheckStrError::Report({}),
                 QStringLiteral("Format Errors of Format-String(The Format-String refers to the string containing "
                                "%d, %s, %f)：\nErrors: 0"));
        QCOMPARE(TCheckStrError::Report({QStringLiteral("a"), QStringLiteral("b")}).section(u'\n', 1),
                 QStringLiteral("Errors: 2\na\nb"));
    }
};

QTEST_GUILESS_MAIN(tst_FormatCheck)
#include "tst_FormatCheck.moc"
