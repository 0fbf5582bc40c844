#pragma once

#include <QAction>
#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

// The command boundary. Runs `f`; an EQuillonError or any other exception
// that escapes it is shown through Prompts().Error and stops there, so nothing
// throws through the Qt event loop. Returns true when `f` finished normally.
bool RunGuarded(const std::function<void()> &f);

// A named command: caption, hint, shortcut, an enable rule and an action. Menu
// items, tool buttons and shortcuts all reach the action through Execute.
class TCommand : public QAction
{
    Q_OBJECT
public:
    TCommand(const QString &name, QObject *parent);

    // No rule: enabled whenever there is an action.
    TCommand &Rule(std::function<bool()> rule);
    // No action: always disabled, so a tool that is not there never looks
    // as if it worked.
    TCommand &Action(std::function<void()> action);
    // Runs after every evaluation of the rule, e.g. to follow state in the caption.
    TCommand &OnUpdate(std::function<void(TCommand &)> hook);
    TCommand &Hint(const QString &hint);
    TCommand &Keys(const QKeySequence &shortcut);

    bool HasAction() const { return bool(FAction); }
    // Whether the rule holds now (false without an action); touches nothing.
    bool Allowed() const;
    // Evaluates the rule, sets the enabled state and runs the hook; returns
    // the enabled state.
    bool Update();
    // Runs the action inside the command boundary when the rule holds at this
    // moment. Returns true when the action ran and finished normally; false
    // when the rule did not hold or the action failed (its error has been
    // shown). Flows that go on after executing another command check this, so
    // that nothing is cleared after a save that failed.
    bool Execute();

private:
    std::function<bool()> FRule;
    std::function<void()> FAction;
    std::function<void(TCommand &)> FHook;
    bool FRuleFaultReported = false;
    bool FHookFaultReported = false;
};

// Owns the commands of a window and re-evaluates their rules whenever the
// application is idle (the GUI thread's event loop is about to wait), so menus,
// buttons and shortcuts follow the state without explicit refreshes.
class TCommandManager : public QObject
{
    Q_OBJECT
public:
    explicit TCommandManager(QObject *parent);

    TCommand *Add(const QString &name);
    TCommand *Find(const QString &name) const;
    const QList<TCommand *> &Commands() const { return FCommands; }
    void UpdateAll();

Q_SIGNALS:
    // After every evaluation of the rules: state shown outside the commands
    // (a window title, counts) can follow it at the same moments.
    void Updated();

private:
    QList<TCommand *> FCommands;
    bool FUpdating = false;
};
