#include "platform/QuillonError.h"
#include "platform/ui/Commands.h"
#include "platform/ui/Prompts.h"

#include <QMainWindow>
#include <QTimer>
#include <QtTest>

#include <stdexcept>

class tst_Commands : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }

    void ruleFollowsStateWhenIdle();
    void execute_data();
    void execute();
    void triggerChecksRuleAgain();
    void failingAction_data();
    void failingAction();
    void shortcutOnlyWhenEnabled();
    void managerFindsAndForgets();
};

namespace {

// Lets the event loop run until it has nothing to do and waits for a timer;
// waiting is exactly the idle moment the manager listens for. (QTest::qWait
// only polls and never lets the loop block, so it would not do.)
void SpinUntilIdle()
{
    QTimer timer;
    timer.setSingleShot(true);
    QSignalSpy fired(&timer, &QTimer::timeout);
    timer.start(20);
    QVERIFY(fired.wait(2000));
}

} // namespace

void tst_Commands::ruleFollowsStateWhenIdle()
{
    TCommandManager manager(nullptr);
    bool edited = false;
    int hookRuns = 0;
    TCommand &save = manager.Add(QStringLiteral("actSave"))
                         ->Rule([&] { return edited; })
                         .Action([] {})
                         .OnUpdate([&](TCommand &c) {
                             ++hookRuns;
                             c.setText(c.isEnabled() ? QStringLiteral("Save") : QStringLiteral("Save (nothing)"));
                         });

    SpinUntilIdle();
    QVERIFY(!save.isEnabled());
    QVERIFY(hookRuns > 0);
    QCOMPARE(save.text(), QStringLiteral("Save (nothing)"));

    // Nobody calls UpdateAll: the change must arrive with the next idle moment.
    QSignalSpy enabledChanged(&save, &QAction::enabledChanged);
    edited = true;
    QVERIFY(enabledChanged.wait(2000));
    QVERIFY(save.isEnabled());
    QCOMPARE(save.text(), QStringLiteral("Save"));

    // Idle evaluations with nothing changed must not announce changes, or
    // every evaluation would wake the loop for the next one.
    QSignalSpy changed(&save, &QAction::changed);
    SpinUntilIdle();
    SpinUntilIdle();
    QCOMPARE(changed.count(), 0);
}

void tst_Commands::execute_data()
{
    QTest::addColumn<int>("rule");       // -1 no rule, 0 false, 1 true
    QTest::addColumn<bool>("hasAction");
    QTest::addColumn<bool>("expectRun");

    QTest::newRow("rule holds") << 1 << true << true;
    QTest::newRow("rule fails") << 0 << true << false;
    QTest::newRow("no rule is always") << -1 << true << true;
    QTest::newRow("no action though the rule holds") << 1 << false << false;
    QTest::newRow("no action, no rule") << -1 << false << false;
}

void tst_Commands::execute()
{
    QFETCH(int, rule);
    QFETCH(bool, hasAction);
    QFETCH(bool, expectRun);

    TPromptsScope prompts;
    TCommandManager manager(nullptr);
    TCommand *command = manager.Add(QStringLiteral("actTest"));
    int runs = 0;
    if (rule >= 0)
        command->Rule([rule] { return rule == 1; });
    if (hasAction)
        command->Action([&] { ++runs; });

    QCOMPARE(command->HasAction(), hasAction);
    QCOMPARE(command->Update(), expectRun);
    QCOMPARE(command->isEnabled(), expectRun);
    QCOMPARE(command->Execute(), expectRun);
    QCOMPARE(runs, expectRun ? 1 : 0);
    QVERIFY(prompts.Asked().isEmpty());
}

void tst_Commands::triggerChecksRuleAgain()
{
    TCommandManager manager(nullptr);
    bool valid = true;
    int runs = 0;
    TCommand *command = manager.Add(QStringLiteral("actCheckStr"));
    command->Rule([&] { return valid; }).Action([&] { ++runs; });

    QVERIFY(command->Update());
    // The state changed, and the action still shows enabled until the next
    // idle moment; a trigger in between must not run it.
    valid = false;
    QVERIFY(command->isEnabled());
    command->trigger();
    QCOMPARE(runs, 0);

    valid = true;
    command->trigger();
    QCOMPARE(runs, 1);
}

void tst_Commands::failingAction_data()
{
    QTest::addColumn<bool>("quillonError");
    QTest::addColumn<QString>("message");

    QTest::newRow("EQuillonError") << true << QStringLiteral("C:/packs/zh.mui: the file cannot be written");
    QTest::newRow("std::exception") << false << QStringLiteral("bad things happened");
}

void tst_Commands::failingAction()
{
    QFETCH(bool, quillonError);
    QFETCH(QString, message);

    TPromptsScope prompts;
    TCommandManager manager(nullptr);
    int after = 0;
    TCommand *failing = manager.Add(QStringLiteral("actSave"));
    failing->Action([&] {
        if (quillonError)
            throw EQuillonError(message);
        throw std::runtime_error(message.toStdString());
    });
    TCommand *next = manager.Add(QStringLiteral("actClose"));
    next->Action([&] { ++after; });

    // From code: the error is shown and reported as not finished.
    QVERIFY(!failing->Execute());
    QCOMPARE(prompts.Errors(), QStringList{message});

    // From the event loop's side (a menu or shortcut): nothing escapes trigger.
    QVERIFY(failing->Update());
    failing->trigger();
    QCOMPARE(prompts.Errors(), (QStringList{message, message}));

    // The program goes on.
    QVERIFY(next->Execute());
    QCOMPARE(after, 1);
    QVERIFY(RunGuarded([] {}));
    QVERIFY(!prompts.Unexpected());
}

void tst_Commands::shortcutOnlyWhenEnabled()
{
    QMainWindow window;
    TCommandManager manager(&window);
    bool filterAllowed = false;
    int runs = 0;
    TCommand *filter = manager.Add(QStringLiteral("actUntranslate"));
    filter->Rule([&] { return filterAllowed; }).Action([&] { ++runs; }).Keys(QKeySequence(Qt::CTRL | Qt::Key_U));
    window.addAction(filter);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    SpinUntilIdle();
    QTest::keyClick(&window, Qt::Key_U, Qt::ControlModifier);
    QCOMPARE(runs, 0);

    filterAllowed = true;
    SpinUntilIdle();
    QVERIFY(filter->isEnabled());
    QTest::keyClick(&window, Qt::Key_U, Qt::ControlModifier);
    QCOMPARE(runs, 1);
}

void tst_Commands::managerFindsAndForgets()
{
    TCommandManager manager(nullptr);
    TCommand *open = manager.Add(QStringLiteral("actOpenRefer"));
    TCommand *save = manager.Add(QStringLiteral("actSave"));
    QCOMPARE(manager.Find(QStringLiteral("actSave")), save);
    QCOMPARE(manager.Find(QStringLiteral("actNone")), nullptr);
    QCOMPARE(manager.Commands(), (QList<TCommand *>{open, save}));

    delete open;
    QCOMPARE(manager.Commands(), QList<TCommand *>{save});
    manager.UpdateAll();   // must not touch the deleted command
}

QTEST_MAIN(tst_Commands)
#include "tst_Commands.moc"
