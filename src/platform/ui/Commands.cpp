#include "platform/ui/Commands.h"

#include "platform/QuillonError.h"
#include "platform/ui/Prompts.h"

#include <QAbstractEventDispatcher>
#include <QThread>

#include <exception>

namespace {

void ShowError(const QString &message)
{
    // Showing the error must not become the next thing that escapes.
    try {
        Prompts().Error(message);
    } catch (...) {
        qWarning("Could not show the error message: %s", qUtf8Printable(message));
    }
}

// Rules and hooks run from the idle handler, where there is no one to show an
// error to without a box popping up on every idle; a fault there disables the
// command and is logged once.
template <typename F>
bool RunQuietly(F &&f, const TCommand &command, const char *what, bool &reported)
{
    try {
        f();
        return true;
    } catch (const EQuillonError &e) {
        if (!reported)
            qWarning("Command %s: %s failed: %s", qUtf8Printable(command.objectName()), what,
                     qUtf8Printable(e.message()));
    } catch (const std::exception &e) {
        if (!reported)
            qWarning("Command %s: %s failed: %s", qUtf8Printable(command.objectName()), what, e.what());
    } catch (...) {
        if (!reported)
            qWarning("Command %s: %s failed", qUtf8Printable(command.objectName()), what);
    }
    reported = true;
    return false;
}

} // namespace

bool RunGuarded(const std::function<void()> &f)
{
    try {
        f();
        return true;
    } catch (const EQuillonError &e) {
        ShowError(e.message());
    } catch (const std::exception &e) {
        const QString what = QString::fromLocal8Bit(e.what());
        ShowError(what.isEmpty() ? QStringLiteral("An unexpected error occurred.") : what);
    } catch (...) {
        ShowError(QStringLiteral("An unexpected error occurred."));
    }
    return false;
}

// --- TCommand ---------------------------------------------------------------

TCommand::TCommand(const QString &name, QObject *parent)
    : QAction(parent)
{
    setObjectName(name);
    // Disabled until the first evaluation: a command is never offered before
    // its rule has been asked.
    setEnabled(false);
    // The enabled state may lag behind the rule until the next idle moment, so
    // a trigger checks the rule again instead of trusting it.
    connect(this, &QAction::triggered, this, [this] { Execute(); });
}

TCommand &TCommand::Rule(std::function<bool()> rule)
{
    FRule = std::move(rule);
    return *this;
}

TCommand &TCommand::Action(std::function<void()> action)
{
    FAction = std::move(action);
    return *this;
}

TCommand &TCommand::OnUpdate(std::function<void(TCommand &)> hook)
{
    FHook = std::move(hook);
    return *this;
}

TCommand &TCommand::Hint(const QString &hint)
{
    setStatusTip(hint);
    setToolTip(hint);
    return *this;
}

TCommand &TCommand::Keys(const QKeySequence &shortcut)
{
    setShortcut(shortcut);
    return *this;
}

bool TCommand::Allowed() const
{
    if (!FAction)
        return false;
    return !FRule || FRule();
}

bool TCommand::Update()
{
    bool enabled = false;
    if (RunQuietly([&] { enabled = Allowed(); }, *this, "enable rule", FRuleFaultReported))
        FRuleFaultReported = false;
    else
        enabled = false;
    // setEnabled with an unchanged value emits nothing, which keeps the idle
    // evaluation from waking the event loop again.
    setEnabled(enabled);
    if (FHook && RunQuietly([&] { FHook(*this); }, *this, "update hook", FHookFaultReported))
        FHookFaultReported = false;
    return enabled;
}

bool TCommand::Execute()
{
    bool ran = false;
    const bool finished = RunGuarded([&] {
        if (!Allowed())
            return;
        ran = true;
        // A copy, so the action may replace or drop this command's action
        // while it runs.
        const std::function<void()> action = FAction;
        action();
    });
    return ran && finished;
}

// --- TCommandManager --------------------------------------------------------

TCommandManager::TCommandManager(QObject *parent)
    : QObject(parent)
{
    // Idle means the GUI thread's event loop is about to wait. Shortcuts fire
    // without any menu being opened, so re-evaluating when a menu is about to
    // show would not be enough.
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance(thread()))
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &TCommandManager::UpdateAll);
    else
        qWarning("TCommandManager: no event dispatcher; commands are evaluated only on UpdateAll");
}

TCommand *TCommandManager::Add(const QString &name)
{
    Q_ASSERT_X(!Find(name), "TCommandManager::Add", "command name used twice");
    auto *command = new TCommand(name, this);
    FCommands.append(command);
    connect(command, &QObject::destroyed, this, [this, command] { FCommands.removeOne(command); });
    return command;
}

TCommand *TCommandManager::Find(const QString &name) const
{
    for (TCommand *command : FCommands)
        if (command->objectName() == name)
            return command;
    return nullptr;
}

void TCommandManager::UpdateAll()
{
    // A hook or rule that spins an event loop would come back here through
    // aboutToBlock; one evaluation at a time.
    if (FUpdating)
        return;
    FUpdating = true;
    const QList<TCommand *> commands = FCommands;
    for (TCommand *command : commands)
        if (FCommands.contains(command))
            command->Update();
    FUpdating = false;
    Q_EMIT Updated();
}
