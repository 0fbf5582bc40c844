// The pack description dialog: what its fields take from the keyboard, the
// Enter walk, the live hints, the two modes and the combine behind OK.
#include "platform/AppStrings.h"
#include "platform/ui/Prompts.h"
#include "tools/DescriptionDialog.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

// Each slot builds its own dialog, so focus, hint text and mode set in one test never carry into
// the next.
class tst_DescriptionDialog : public QObject
{
    Q_OBJECT

private:
    // Both lookups go by object name and type, and findChild gives null when no such child exists.
    static QLineEdit *field(TDescriptionFrm &frm, const char *name)
    {
        return frm.findChild<QLineEdit *>(QLatin1String(name));
    }
    static QLabel *hint(TDescriptionFrm &frm, const char *name)
    {
        return frm.findChild<QLabel *>(QLatin1String(name));
    }
    // A hint counts as a warning only when its WindowText colour is exactly Qt::red; any other
    // colour reads as the normal example text.
    static bool red(const QLabel *label)
    {
        return label->palette().color(QPalette::WindowText) == QColor(Qt::red);
    }
    // Focus checks such as hasFocus only hold once the window is active, so the tests that check
    // focus call this before pressing keys.
    static void showActive(TDescriptionFrm &frm)
    {
        frm.show();
        QVERIFY(QTest::qWaitForWindowActive(&frm));
    }
    // One typed character, as a keyboard would send it.
    static void type(QWidget *w, const QString &text)
    {
        // Key code 0 with only the text set makes the dialog judge the character alone, not a key;
        // the release follows so each stroke is complete.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, text);
        QApplication::sendEvent(w, &release);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Loads the application strings once for the whole run, so the captions and hints compared
        // below, such as "e.g. 1066", are the texts of this string set.
        LoadAppStrings(1033);
    }

    void keyFilter_data()
    {
        // Each row names the edit by object name, types its text one character at a time and
        // expects what is left.
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");   // one character per key stroke
        QTest::addColumn<QString>("result");
        QTest::newRow("digits") << "edtLocaleId" << "2052" << "2052";
        QTest::newRow("letter refused") << "edtLocaleId" << "a" << "";
        QTest::newRow("per cent and apostrophe") << "edtLocaleId" << "%'" << "%'";
        // The filter is per field: the LocaleID drops the dot from "1.0", leaving "10", while the
        // Version row below keeps it.
        QTest::newRow("dot refused in LocaleID") << "edtLocaleId" << "1.0" << "10";
        QTest::newRow("space refused") << "edtLocaleId" << "1 2" << "12";
        QTest::newRow("Chinese refused") << "edtLocaleId" << "中" << "";
        // The emoji is two UTF-16 units sent as one stroke; refusing it whole means no lone
        // surrogate is left in the text.
        QTest::newRow("character beyond the BMP refused whole") << "edtLocaleId" << "\U0001F600" << "";
        QTest::newRow("dot in Version") << "edtVersion" << "1.0" << "1.0";
        QTest::newRow("letter refused in Version") << "edtVersion" << "v1" << "1";
        QTest::newRow("Title takes everything") << "edtTitle" << "中文 Pack" << "中文 Pack";
    }
    void keyFilter()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, result);
        TDescriptionFrm frm;
        // QVERIFY stops the row when the dialog has no line edit of that name, before any typing.
        QLineEdit *edit = frm.findChild<QLineEdit *>(field);
        QVERIFY(edit);
        // By code point, so a surrogate pair goes in as one key stroke.
        for (const char32_t c : typed.toUcs4())
            type(edit, QString::fromUcs4(&c, 1));
        QCOMPARE(edit->text(), result);
    }

    // The editing keys pass; other Ctrl letters are refused as the characters
    // they type would be.
    void editingKeys()
    {
        TDescriptionFrm frm;
        QLineEdit *edit = field(frm, "edtLocaleId");
        edit->setText(QStringLiteral("123"));
        // setText leaves the cursor at the end, so Backspace turns "123" into "12".
        QTest::keyClick(edit, Qt::Key_Backspace);
        QCOMPARE(edit->text(), QStringLiteral("12"));
        // Home and then Delete remove the first character, so "12" becomes "2".
        QTest::keyClick(edit, Qt::Key_Home);
        QTest::keyClick(edit, Qt::Key_Delete);
        QCOMPARE(edit->text(), QStringLiteral("2"));
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QVERIFY(edit->hasSelectedText());
        // The cut empties the field and puts "2" on the clipboard, which the paste below brings
        // back.
        QTest::keyClick(edit, Qt::Key_X, Qt::ControlModifier);
        QCOMPARE(edit->text(), QString());
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(edit->text(), QStringLiteral("2"));
        // Ctrl+Z is refused like any other control character, so the paste is not undone and "2"
        // stays.
        QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(edit->text(), QStringLiteral("2"));
    }

    void typedCharacter_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("typed");
        // The typed character comes from the key and modifiers, not from the event text alone:
        // Ctrl+V has no text yet gives 0x16, and Backspace gives "\b", while Delete's "\x7f" and
        // Escape's "\x1b" give nothing.
        QTest::newRow("digit") << int(Qt::Key_5) << 0 << "5" << "5";
        QTest::newRow("Ctrl+A") << int(Qt::Key_A) << int(Qt::ControlModifier) << "a" << "\x01";
        QTest::newRow("Ctrl+V") << int(Qt::Key_V) << int(Qt::ControlModifier) << "" << "\x16";
        QTest::newRow("Backspace") << int(Qt::Key_Backspace) << 0 << "" << "\b";
        QTest::newRow("Enter") << int(Qt::Key_Return) << 0 << "\r" << "\r";
        QTest::newRow("Delete types nothing") << int(Qt::Key_Delete) << 0 << "\x7f" << "";
        QTest::newRow("arrow types nothing") << int(Qt::Key_Left) << 0 << "" << "";
        QTest::newRow("Escape types nothing") << int(Qt::Key_Escape) << 0 << "\x1b" << "";
    }
    void typedCharacter()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, text);
        QFETCH(QString, typed);
        // The event is built but never sent; the static TypedCharacter judges it directly.
        const QKeyEvent event(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), text);
        QCOMPARE(TDescriptionFrm::TypedCharacter(event), typed);
    }

    void enterWalksTheFields()
    {
        TDescriptionFrm frm;
        showActive(frm);
        // The LocaleID is still empty here, so Enter moves on; a taken ID keeps focus instead, as
        // reservedLocaleId shows.
        QVERIFY(field(frm, "edtLocaleId")->hasFocus());
        // Keys go to whatever widget the dialog moved focus to, so a wrong step in the walk shows
        // up at the next hasFocus check.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(field(frm, "edtTitle")->hasFocus());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(field(frm, "edtDescription")->hasFocus());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(field(frm, "edtVersion")->hasFocus());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(frm.findChild<QPushButton *>(QStringLiteral("btnOK"))->hasFocus());
        QVERIFY(frm.isVisible());   // Enter in the fields never closed it
        // Only Enter on the focused OK button accepts the dialog.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(frm.result(), int(QDialog::Accepted));
    }

    // A reserved LocaleID is reported but not refused.
    void reservedLocaleId()
    {
        TDescriptionFrm frm;
        showActive(frm);
        QLineEdit *id = field(frm, "edtLocaleId");
        QTest::keyClicks(id, QStringLiteral("2052"));
        QTest::keyClick(id, Qt::Key_Return);
        QVERIFY2(id->hasFocus(), "Enter stays on a LocaleID that is taken");
        // After Enter the hint turns red and the whole ID is selected, so the next keys typed
        // replace it.
        QCOMPARE(hint(frm, "lbExpLocaleId")->text(), QStringLiteral("ID 2052 already used!"));
        QVERIFY(red(hint(frm, "lbExpLocaleId")));
        QCOMPARE(id->selectedText(), QStringLiteral("2052"));
        field(frm, "edtTitle")->setFocus();   // leaving checks again
        QCOMPARE(hint(frm, "lbExpLocaleId")->text(), QStringLiteral("ID 2052 already used!"));
        // OK still accepts, and Get returns the reserved ID as it was typed.
        QTest::mouseClick(frm.findChild<QPushButton *>(QStringLiteral("btnOK")), Qt::LeftButton);
        QCOMPARE(frm.result(), int(QDialog::Accepted));
        QString localeId, title, description, version;
        frm.Get(localeId, title, description, version);
        QCOMPARE(localeId, QStringLiteral("2052"));
        // The static check works without a dialog: "0000" is reserved and "1066" is not.
        QVERIFY(TDescriptionFrm::IsReservedLocaleId(QStringLiteral("0000")));
        QVERIFY(!TDescriptionFrm::IsReservedLocaleId(QStringLiteral("1066")));
    }

    void hintsWhenLeaving()
    {
        TDescriptionFrm frm;
        showActive(frm);
        QLabel *idHint = hint(frm, "lbExpLocaleId");
        QLabel *titleHint = hint(frm, "lbExpTitle");
        // Before any field has been left, each hint shows its example in the normal colour.
        QCOMPARE(idHint->text(), QStringLiteral("e.g. 1066"));
        QVERIFY(!red(idHint));
        // Moving focus away from an empty field swaps its hint for a red "Suggest to fill in"
        // line.
        field(frm, "edtTitle")->setFocus();
        QCOMPARE(idHint->text(), QStringLiteral("Suggest to fill in LocaleID"));
        QVERIFY(red(idHint));
        field(frm, "edtVersion")->setFocus();
        // Title was left empty when focus moved on to Version.
        QCOMPARE(titleHint->text(), QStringLiteral("Suggest to fill in Title Information"));
        QVERIFY(red(titleHint));
        field(frm, "edtTitle")->setFocus();
        // Once Title holds text, leaving it again brings back the example in the normal colour.
        QTest::keyClicks(field(frm, "edtTitle"), QStringLiteral("English"));
        field(frm, "edtDescription")->setFocus();
        QCOMPARE(titleHint->text(), QStringLiteral("e.g. English"));
        QVERIFY(!red(titleHint));
        field(frm, "edtVersion")->setFocus();
        // Description is entered and left empty here, and Version is left the same way at the next
        // step.
        QCOMPARE(hint(frm, "lbExpDescription")->text(), QStringLiteral("Suggest to fill in Description Information"));
        field(frm, "edtLocaleId")->setFocus();
        QCOMPARE(hint(frm, "lbExpVersion")->text(), QStringLiteral("Suggest to fill in Version Information"));
    }

    void modes()
    {
        TDescriptionFrm frm;
        // 252 and 280 pixels as designed, both scaled alike to fit this
        // desktop's fonts.
        const int descriptionHeight = frm.height();
        QVERIFY(descriptionHeight >= 252);
        QCOMPARE(frm.windowTitle(), QStringLiteral("LocaleDescription"));
        QCOMPARE(frm.findChild<QPushButton *>(QStringLiteral("btnOK"))->text(), QStringLiteral("OK"));
        // The combine panel is hidden in description mode and shown only after SetOption switches
        // to combine mode.
        QVERIFY(frm.findChild<QWidget *>(QStringLiteral("pnCombine"))->isHidden());
        frm.SetOption(TDescriptionFrm::CombineMode);
        // Combine mode keeps the designed ratio of 280 to 252 pixels: a 252-pixel form must become
        // 280 and a 504-pixel one 560, within 1.5 for rounding.
        QVERIFY(qAbs(frm.height() - descriptionHeight * 280.0 / 252) <= 1.5);
        QCOMPARE(frm.windowTitle(), QStringLiteral("Language Package Combine"));
        QCOMPARE(frm.findChild<QPushButton *>(QStringLiteral("btnOK"))->text(), QStringLiteral("Merge"));
        QVERIFY(!frm.findChild<QWidget *>(QStringLiteral("pnCombine"))->isHidden());
        QCOMPARE(frm.findChild<QPushButton *>(QStringLiteral("btnPosition"))->text(), QStringLiteral("File Path"));

        // Load and Get pass the four values through unchanged, and the spaces around " Title " are
        // not trimmed.
        frm.Load(QStringLiteral("1066"), QStringLiteral(" Title "), QStringLiteral("D"), QStringLiteral("1.0"));
        QString localeId, title, description, version;
        frm.Get(localeId, title, description, version);
        QCOMPARE(QStringList({localeId, title, description, version}), QStringList({"1066", " Title ", "D", "1.0"}));
    }

    // Without a folder OK keeps the dialog open; with one it asks for the
    // output file, combines and closes, also when that question is cancelled.
    void combineMode()
    {
        QTemporaryDir dir;
        // The scope answers the dialog's path questions with the path last given to AnswerPath and
        // records each question with its kind, caption and filter.
        TPromptsScope prompts;
        TDescriptionFrm frm;
        frm.SetOption(TDescriptionFrm::CombineMode);
        frm.Load(QStringLiteral("1066"), QStringLiteral("Vietnamese"), QStringLiteral("Vietnamese Pack"),
                 QStringLiteral("1.0"));
        showActive(frm);
        auto *ok = frm.findChild<QPushButton *>(QStringLiteral("btnOK"));
        // With no folder chosen, OK asks nothing and the dialog stays open.
        QTest::mouseClick(ok, Qt::LeftButton);
        QVERIFY(frm.isVisible());
        QVERIFY(prompts.Asked().isEmpty());

        // The folder question raised by btnPosition gets the fixture folder, which then shows in
        // edtPosition.
        prompts.AnswerPath(QStringLiteral(QUILLON_FIXTURES "/tools/combine"));
        QTest::mouseClick(frm.findChild<QPushButton *>(QStringLiteral("btnPosition")), Qt::LeftButton);
        QCOMPARE(prompts.Asked().last().kind, QStringLiteral("folder"));
        QCOMPARE(prompts.Asked().last().caption, sSelectPackFolder);
        QCOMPARE(frm.findChild<QLineEdit *>(QStringLiteral("edtPosition"))->text(),
                 QStringLiteral(QUILLON_FIXTURES "/tools/combine"));
        // The save answer ends in .txt, but the file written is merged.mui, matching the "*.mui"
        // filter the question carried.
        prompts.AnswerPath(dir.filePath(QStringLiteral("merged.txt")));
        QTest::mouseClick(ok, Qt::LeftButton);
        QVERIFY(!frm.isVisible());
        QCOMPARE(frm.result(), int(QDialog::Accepted));
        QCOMPARE(prompts.Asked().last().filter, QStringLiteral("Language File|*.mui"));
        QFile merged(dir.filePath(QStringLiteral("merged.mui")));
        QVERIFY(merged.open(QIODevice::ReadOnly));
        const QByteArray text = merged.readAll();
        // The merged pack carries the LocaleID loaded above and an entry taken from the fixture
        // packs.
        QVERIFY(text.contains("<LocaleResources LocaleID=\"1066\">"));
        QVERIFY(text.contains("<Title>Bonjour</Title>"));

        TDescriptionFrm again;
        again.SetOption(TDescriptionFrm::CombineMode);
        showActive(again);
        // The second dialog combines from the temporary folder, which by now holds merged.mui.
        prompts.AnswerPath(dir.path());
        QTest::mouseClick(again.findChild<QPushButton *>(QStringLiteral("btnPosition")), Qt::LeftButton);
        prompts.AnswerPath(QString());   // the save question cancelled
        QTest::mouseClick(again.findChild<QPushButton *>(QStringLiteral("btnOK")), Qt::LeftButton);
        QVERIFY(!again.isVisible());
        // Cancelling the save still closes the dialog, and the folder holds only merged.mui, so
        // nothing new was written.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"merged.mui"});
        QVERIFY(!prompts.Unexpected());
    }

    // An error of the combine is shown and the dialog closes; nothing is written.
    void combineErrorIsReported()
    {
        QTemporaryDir dir;
        // The input folder holds only a file that is not XML, so reading it fails during the
        // combine.
        QDir().mkpath(dir.filePath(QStringLiteral("in")));
        QFile broken(dir.filePath(QStringLiteral("in/broken.mui")));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("<<<not xml");
        broken.close();
        TPromptsScope prompts;
        TDescriptionFrm frm;
        frm.SetOption(TDescriptionFrm::CombineMode);
        frm.Load(QStringLiteral("1066"), QString(), QString(), QString());
        showActive(frm);
        prompts.AnswerPath(dir.filePath(QStringLiteral("in")));
        QTest::mouseClick(frm.findChild<QPushButton *>(QStringLiteral("btnPosition")), Qt::LeftButton);
        prompts.AnswerPath(dir.filePath(QStringLiteral("out.mui")));
        QTest::mouseClick(frm.findChild<QPushButton *>(QStringLiteral("btnOK")), Qt::LeftButton);
        QVERIFY(!frm.isVisible());
        // Exactly one error is shown, and it names the broken file's path; out.mui is never
        // created.
        QCOMPARE(prompts.Errors().size(), 1);
        QVERIFY(prompts.Errors().first().contains(broken.fileName()));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("out.mui"))));
    }
};

// QTEST_MAIN creates a full QApplication, which the widgets, focus and clipboard used here need.
QTEST_MAIN(tst_DescriptionDialog)
#include "tst_DescriptionDialog.moc"
