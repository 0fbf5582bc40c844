/*
 * Tests the prompt layer two ways: TScriptedPrompts, which answers from a queue filled beforehand
 * and records every question, and TDialogPrompts, which shows real modal Qt dialogs. The scripted
 * tests queue answers with AnswerPath and AnswerMessage, ask their questions, then check Asked,
 * Errors, Pending and Unexpected. The dialog tests arm WhenModal before the blocking call, so a
 * timer running inside the dialog's own event loop finds the dialog and presses a button or
 * cancels it. TPromptsScope and SetPrompts are checked to swap the object Prompts() returns and to
 * restore the default afterwards. QtFileFilter's conversion of pipe-separated filters into Qt's
 * form is checked row by row.
 */
#include "platform/ui/Prompts.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

// Each private slot is one QtTest function; a slot ending in _data supplies the rows of the
// function with the same name.
class tst_Prompts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before every test function, so each one fails on any Qt warning except the one the
    // pattern leaves out.
    void init()
    {
        // The offscreen platform says this for every dialog that is shown.
        QTest::failOnWarning(
            QRegularExpression(QStringLiteral("^(?!This plugin does not support propagateSizeHints\\(\\))")));
    }

    void scriptedAnswersInOrderAndRecords();
    void scriptedUnexpected_data();
    void scriptedUnexpected();
    void scopeInstallsAndRestores();
    void qtFilter_data();
    void qtFilter();
    void dialogMessageResult_data();
    void dialogMessageResult();
    void dialogOpenFile();
};

namespace {

// Acts on the modal dialog once it is up. The dialogs are real and modal, so
// the test would hang rather than fail if this never found one: after a
// minute (a loaded machine can take seconds to show a file dialog) every
// window is closed, which ends the dialog with "cancelled".
void WhenModal(std::function<void(QWidget *)> act)
{
    // Parented to qApp rather than to anything local, so it outlives this call; only the dialog's
    // event loop, entered later by the prompt call, makes it fire.
    auto *timer = new QTimer(qApp);
    timer->setInterval(10);
    // The lambda copies act and keeps its own attempt counter, so each WhenModal call has
    // independent state; the timer is the connection's context, so the lambda stops firing once
    // the timer is deleted.
    QObject::connect(timer, &QTimer::timeout, timer, [timer, act, attempts = 0]() mutable {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal && ++attempts <= 6000)   // a minute on a loaded machine
            return;
        // Stopped before acting, so act runs once even if the dialog stays up for more ticks;
        // deleteLater defers the deletion until control is back in the event loop.
        timer->stop();
        timer->deleteLater();
        if (modal)
            act(modal);
        else
            QApplication::closeAllWindows();
    });
    // Must be started before the prompt call, because that call does not return until the dialog
    // ends.
    timer->start();
}

} // namespace

// Four answers for five questions: Error takes none, so each other question takes the next queued
// answer in order, while Asked still lists all five.
void tst_Prompts::scriptedAnswersInOrderAndRecords()
{
    TScriptedPrompts prompts;
    prompts.AnswerPath(QStringLiteral("/packs/en.mui"));
    prompts.AnswerMessage(mrNo);
    // An empty path answers the save dialog as a cancel, which comes back as an empty string.
    prompts.AnswerPath(QString());
    prompts.AnswerPath(QStringLiteral("/packs"));

    QCOMPARE(prompts.OpenFile(QStringLiteral("Language File|*.mui"), QStringLiteral("Open")),
             QStringLiteral("/packs/en.mui"));
    // An error is no question and takes no answer.
    prompts.Error(QStringLiteral("en.mui: broken"));
    QCOMPARE(prompts.Message(QStringLiteral("Save?"), QStringLiteral("Quillon"), TButtons::YesNoCancel,
                             TIcon::Question),
             mrNo);
    QCOMPARE(prompts.SaveFile(QStringLiteral("CSV File|*.csv")), QString());
    QCOMPARE(prompts.SelectFolder(QStringLiteral("Pick"), QStringLiteral("/home")), QStringLiteral("/packs"));

    // Unexpected stays false only if every answer matched the kind of question it met; Pending of
    // 0 shows every queued answer was used.
    QVERIFY(!prompts.Unexpected());
    QCOMPARE(prompts.Pending(), 0);
    QCOMPARE(prompts.Errors(), QStringList{QStringLiteral("en.mui: broken")});

    // Each record keeps the fields of its kind: filter and caption for file questions, text,
    // caption and buttons for messages, start for folders.
    const QList<TPromptRecord> &asked = prompts.Asked();
    QCOMPARE(asked.size(), 5);
    QStringList kinds;
    for (const TPromptRecord &r : asked)
        kinds << r.kind;
    QCOMPARE(kinds, (QStringList{"open", "error", "message", "save", "folder"}));
    QCOMPARE(asked[0].filter, QStringLiteral("Language File|*.mui"));
    QCOMPARE(asked[0].caption, QStringLiteral("Open"));
    QCOMPARE(asked[2].text, QStringLiteral("Save?"));
    QCOMPARE(asked[2].caption, QStringLiteral("Quillon"));
    QCOMPARE(asked[2].buttons, TButtons::YesNoCancel);
    QCOMPARE(asked[3].filter, QStringLiteral("CSV File|*.csv"));
    QCOMPARE(asked[4].start, QStringLiteral("/home"));

    // Clear drops the records; scriptedUnexpected also relies on it to reset the Unexpected flag.
    prompts.Clear();
    QVERIFY(prompts.Asked().isEmpty());
}

// Each row gives a script, a question and the fallback answer: with nothing queued, an answer of
// the wrong kind, or a Cancel to a box without Cancel, a message gives mrCancel and a file dialog
// an empty string.
void tst_Prompts::scriptedUnexpected_data()
{
    QTest::addColumn<std::function<void(TScriptedPrompts &)>>("script");
    QTest::addColumn<std::function<QVariant(TScriptedPrompts &)>>("ask");
    QTest::addColumn<QVariant>("expected");

    using S = std::function<void(TScriptedPrompts &)>;
    using A = std::function<QVariant(TScriptedPrompts &)>;
    // Both questions return a QVariant, so one expected column serves TModalResult and QString
    // results alike.
    const A askYesNo = [](TScriptedPrompts &p) {
        return QVariant::fromValue(p.Message(QStringLiteral("?"), QString(), TButtons::YesNo, TIcon::Question));
    };
    const A askOpen = [](TScriptedPrompts &p) { return QVariant(p.OpenFile(QStringLiteral("A|*.a"))); };

    QTest::newRow("message, nothing queued") << S([](TScriptedPrompts &) {}) << askYesNo << QVariant::fromValue(mrCancel);
    QTest::newRow("file dialog, nothing queued") << S([](TScriptedPrompts &) {}) << askOpen << QVariant(QString());
    QTest::newRow("message given a path")
        << S([](TScriptedPrompts &p) { p.AnswerPath(QStringLiteral("/x")); }) << askYesNo << QVariant::fromValue(mrCancel);
    QTest::newRow("file dialog given a result")
        << S([](TScriptedPrompts &p) { p.AnswerMessage(mrYes); }) << askOpen << QVariant(QString());
    // A Yes/No box has no Cancel button: a script answering Cancel is wrong.
    QTest::newRow("cancel to a yes/no box")
        << S([](TScriptedPrompts &p) { p.AnswerMessage(mrCancel); }) << askYesNo << QVariant::fromValue(mrCancel);
}

// Every mismatch must still record the question exactly once and set Unexpected.
void tst_Prompts::scriptedUnexpected()
{
    QFETCH(std::function<void(TScriptedPrompts &)>, script);
    QFETCH(std::function<QVariant(TScriptedPrompts &)>, ask);
    QFETCH(QVariant, expected);

    TScriptedPrompts prompts;
    script(prompts);
    QCOMPARE(ask(prompts), expected);
    QVERIFY(prompts.Unexpected());
    QCOMPARE(prompts.Asked().size(), 1);
    prompts.Clear();
    QVERIFY(!prompts.Unexpected());
}

// Scopes nest like a stack: each TPromptsScope installs itself as Prompts() while alive and puts
// back what was there when it ends.
void tst_Prompts::scopeInstallsAndRestores()
{
    IPrompts *defaultPrompts = &Prompts();
    QVERIFY(dynamic_cast<TDialogPrompts *>(defaultPrompts));
    {
        TPromptsScope outer;
        QCOMPARE(&Prompts(), static_cast<IPrompts *>(&outer));
        {
            TPromptsScope inner;
            // An error raised through Prompts() reaches only the innermost scope, so outer.Asked
            // stays empty afterwards.
            Prompts().Error(QStringLiteral("inner"));
            QCOMPARE(inner.Errors(), QStringList{QStringLiteral("inner")});
        }
        QCOMPARE(&Prompts(), static_cast<IPrompts *>(&outer));
        QVERIFY(outer.Asked().isEmpty());
    }
    QCOMPARE(&Prompts(), defaultPrompts);

    TScriptedPrompts mine;
    SetPrompts(&mine);
    QCOMPARE(&Prompts(), static_cast<IPrompts *>(&mine));
    // Passing nullptr returns to the default TDialogPrompts rather than leaving no prompts at all.
    SetPrompts(nullptr);
    QCOMPARE(&Prompts(), defaultPrompts);
}

// Filters pair a description with patterns separated by '|', several patterns separated by ';';
// QtFileFilter gives Qt's "Description (patterns)" form, pairs joined by ";;". Example:
// "Packs|*.mui;*.xml" becomes "Packs (*.mui *.xml)".
void tst_Prompts::qtFilter_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("expected");

    QTest::newRow("one pair") << "Language File|*.mui" << "Language File (*.mui)";
    QTest::newRow("two pairs") << "Language File|*.mui|CSV File|*.csv" << "Language File (*.mui);;CSV File (*.csv)";
    QTest::newRow("several patterns") << "Packs|*.mui;*.xml" << "Packs (*.mui *.xml)";
    QTest::newRow("blanks around") << " Packs | *.mui ; *.xml " << "Packs (*.mui *.xml)";
    // A description that already ends in its patterns does not get them a second time.
    QTest::newRow("patterns already shown") << "Text (*.txt)|*.txt" << "Text (*.txt)";
    QTest::newRow("description without patterns") << "Everything|" << "Everything (*)";
    // A trailing description with no pattern part gets "*", like "Everything|".
    QTest::newRow("odd count") << "Language File|*.mui|All" << "Language File (*.mui);;All (*)";
    // A lone entry with no '|' passes through unchanged.
    QTest::newRow("bare pattern") << "*.mui" << "*.mui";
    QTest::newRow("empty") << "" << "";
}

void tst_Prompts::qtFilter()
{
    QFETCH(QString, filter);
    QFETCH(QString, expected);
    QCOMPARE(QtFileFilter(filter), expected);
}

// Maps the pressed Qt button back to TModalResult; Escape gives No where the box has no Cancel
// button and Cancel where it has one.
void tst_Prompts::dialogMessageResult_data()
{
    QTest::addColumn<TButtons>("buttons");
    QTest::addColumn<int>("press");   // a QMessageBox::StandardButton, or 0 for Escape
    QTest::addColumn<TModalResult>("expected");

    QTest::newRow("ok") << TButtons::Ok << int(QMessageBox::Ok) << mrOk;
    QTest::newRow("yes") << TButtons::YesNo << int(QMessageBox::Yes) << mrYes;
    QTest::newRow("no") << TButtons::YesNo << int(QMessageBox::No) << mrNo;
    QTest::newRow("escape on yes/no is no") << TButtons::YesNo << 0 << mrNo;
    QTest::newRow("cancel") << TButtons::YesNoCancel << int(QMessageBox::Cancel) << mrCancel;
    QTest::newRow("escape on yes/no/cancel is cancel") << TButtons::YesNoCancel << 0 << mrCancel;
    QTest::newRow("yes of three") << TButtons::YesNoCancel << int(QMessageBox::Yes) << mrYes;
}

void tst_Prompts::dialogMessageResult()
{
    QFETCH(TButtons, buttons);
    QFETCH(int, press);
    QFETCH(TModalResult, expected);

    QString seenText;
    // A modal widget that is not a message box is closed, so the call returns and the compare
    // fails instead of the test hanging.
    WhenModal([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (!box) {
            modal->close();
            return;
        }
        // Captured to show the text reached the real box.
        seenText = box->text();
        if (press == 0)
            QTest::keyClick(box, Qt::Key_Escape);
        else if (QAbstractButton *button = box->button(QMessageBox::StandardButton(press)))
            button->click();
        else
            box->close();
    });
    // Created after WhenModal is armed; Message blocks until the timer callback ends the box.
    TDialogPrompts prompts;
    QCOMPARE(prompts.Message(QStringLiteral("Translation changed"), QStringLiteral("Quillon"), buttons,
                             TIcon::Question),
             expected);
    QCOMPARE(seenText, QStringLiteral("Translation changed"));
}

void tst_Prompts::dialogOpenFile()
{
    // The real dialog gets the filter in Qt's form; cancelling it answers "".
    // (Accepting a real file dialog depends on its directory model having
    // loaded, which is Qt's business and races on a loaded machine.)
    QStringList seenFilters;
    WhenModal([&](QWidget *modal) {
        if (auto *dialog = qobject_cast<QFileDialog *>(modal))
            seenFilters = dialog->nameFilters();
        // Rejected whether or not it is a QFileDialog, so any QDialog shown here ends with a
        // cancel.
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        else
            modal->close();
    });
    TDialogPrompts prompts;
    QCOMPARE(prompts.OpenFile(QStringLiteral("Language File|*.mui")), QString());
    // "Language File|*.mui" must reach the dialog as exactly one Qt name filter.
    QCOMPARE(seenFilters, QStringList{QStringLiteral("Language File (*.mui)")});
}

// QTEST_MAIN makes a full QApplication, which the real dialogs need.
QTEST_MAIN(tst_Prompts)
#include "tst_Prompts.moc"
