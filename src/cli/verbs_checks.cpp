// The verbs of the checks: the Format-specifier check of a translation against
// its reference, and the duplicate-module check of one pack.

#include "cli/Cli.h"

#include "checks/FormatCheck.h"
#include "checks/DuplicateModules.h"
#include "platform/AppStrings.h"

namespace {

int formatCheckVerb(Console &console, const QStringList &args)
{
    // Exactly two arguments: the reference first, then the task.
    if (args.size() != 2)
        return usageError(console, QStringLiteral("format-check takes a reference and a task file"));
    LoadAppStrings();
    TbxLocaleResource refer, task;
    // The operands short-circuit, so the task is not read when the reference fails, and only that
    // first reason is printed.
    if (!loadPack(console, args.at(0), refer) || !loadPack(console, args.at(1), task))
        return ExitFailure;
    // Without a valid task the check does not run; a report of no errors
    // would claim a check that never happened.
    if (!task.Valid()) {
        console.err() << shownPath(args.at(1))
                      << ": the task pack is not valid, so its Format strings cannot be checked"
                         " (see 'quillon-pack check')\n";
        return ExitFailure;
    }
    TCheckStrError checker;
    checker.LoadFromFile(&refer, &task);
    // An error thrown by the check is reported against the task file.
    try {
        checker.CheckError();
    } catch (const EQuillonError &e) {
        reportError(console, args.at(1), e);
        return ExitFailure;
    }
    console.out() << TCheckStrError::Report(checker.ErrorInfo()) << '\n';
    // Exit 1 when the check left any message, 0 when there were none.
    return checker.ErrorInfo().isEmpty() ? ExitOk : ExitNotValid;
}

int moduleCheckVerb(Console &console, const QStringList &args)
{
    if (args.size() != 1)
        return usageError(console, QStringLiteral("module-check takes exactly one file"));
    TbxLocaleResource pack;
    if (!loadPack(console, args.first(), pack))
        return ExitFailure;
    // An invalid pack is still compared; the warning goes to stderr and does not change the exit
    // status.
    if (!pack.Valid())
        console.err() << shownPath(args.first()) << ": warning: the pack is not valid; its modules are compared as read\n";
    const QStringList messages = DuplicateModules(pack);
    for (const QString &message : messages)
        console.out() << message << '\n';
    // Exit 1 when any pair was reported.
    return messages.isEmpty() ? ExitOk : ExitNotValid;
}

// Registered while statics are initialised; the third string is what --help prints under the
// synopsis.
const TVerbRegistrar formatCheck({"format-check", "format-check REF TASK",
                                  "Compare the Format specifiers (%d, %s, ...) of every translated\n"
                                  "entry with its reference text and print the report: a header,\n"
                                  "\"Errors: N\" and one message per fault. Exit 1 when there are\n"
                                  "messages, 2 when the task pack is not valid.",
                                  formatCheckVerb});
const TVerbRegistrar moduleCheck({"module-check", "module-check FILE",
                                  "Print every pair of modules that share so many entries that one\n"
                                  "is likely a copy of the other. Exit 1 when a pair is found.",
                                  moduleCheckVerb});

} // namespace
