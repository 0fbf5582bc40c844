// The verbs of the pack tools: simplify, combine and the bilingual CSV export.

#include "cli/Cli.h"

#include "grid/GridActions.h"
#include "platform/QuillonError.h"
#include "platform/TreeList.h"
#include "tools/PackTools.h"

#include <QFileInfo>

namespace {

// Loads IN and refuses a pack that is not valid, so nothing is written; otherwise it simplifies
// and saves. An error in any of these steps is reported against OUT.
int simplifyVerb(Console &console, const QStringList &args)
{
    if (args.size() != 2)
        return usageError(console, QStringLiteral("simplify takes an input and an output file"));
    TbxLocaleResource pack;
    if (!loadPack(console, args.at(0), pack))
        return ExitFailure;
    if (!pack.Valid()) {
        console.err() << shownPath(args.at(0)) << ": the pack is not valid; nothing written (see 'quillon-pack check')\n";
        return ExitFailure;
    }
    try {
        TSimplify simplify;
        // LoadResource gets the address of pack, which is declared before simplify and so outlives
        // it.
        simplify.LoadResource(&pack);
        simplify.Simplify();
        simplify.SaveToFile(args.at(1));
    } catch (const EQuillonError &e) {
        reportError(console, args.at(1), e);
        return ExitFailure;
    }
    return ExitOk;
}

int combineVerb(Console &console, const QStringList &args)
{
    QStringList positional;
    QString localeId, title, description, version;
    bool localeIdGiven = false;
    // Options and positionals may come in any order. Anything not starting with -- counts as a
    // positional, and a repeated option keeps its last value.
    for (qsizetype i = 0; i < args.size(); ++i) {
        QString arg = args.at(i);
        if (!arg.startsWith(QLatin1String("--"))) {
            positional << arg;
            continue;
        }
        QString value;
        if (!takeOptionValue(arg, args, i, value))
            return usageError(console, QStringLiteral("option '%1' needs a value").arg(arg));
        if (arg == QLatin1String("--locale-id")) {
            localeId = value;
            localeIdGiven = true;
        } else if (arg == QLatin1String("--title")) {
            title = value;
        } else if (arg == QLatin1String("--description")) {
            description = value;
        } else if (arg == QLatin1String("--version")) {
            version = value;
        } else {
            return usageError(console, QStringLiteral("unknown option '%1'").arg(arg));
        }
    }
    if (positional.size() != 2)
        return usageError(console, QStringLiteral("combine takes a folder and an output file"));
    // An empty LocaleID makes a pack that takes no modules: the result would be
    // a description and nothing else.
    if (!localeIdGiven || localeId.isEmpty())
        return usageError(console, QStringLiteral("combine needs --locale-id with a value"));
    const QString &folder = positional.at(0);
    const QString &output = positional.at(1);
    // The folder is checked only after all arguments are parsed, so a usage error is reported
    // before a missing folder.
    if (!QFileInfo(folder).isDir()) {
        reportError(console, folder, QStringLiteral("not a folder"));
        return ExitFailure;
    }
    try {
        TCombine combine;
        // The description is set before the files are loaded. An exception while loading skips
        // SaveToFile, so OUT is not written when a pack file cannot be read.
        combine.SetDesc(localeId, title, description, version);
        combine.LoadFromPath(folder);
        combine.SaveToFile(output);
    } catch (const EQuillonError &e) {
        console.err() << e.message() << '\n';
        return ExitFailure;
    }
    return ExitOk;
}

// Both the reference and the task are loaded with loadPack; a failed load ends the verb before any
// grid is built.
int csvVerb(Console &console, const QStringList &args)
{
    if (args.size() != 3)
        return usageError(console, QStringLiteral("csv takes a reference, a task and an output file"));
    TbxLocaleResource refer, task;
    if (!loadPack(console, args.at(0), refer) || !loadPack(console, args.at(1), task))
        return ExitFailure;
    try {
        // UpdateTree fills the grid from both packs, and TreeListToCsvEx writes the CSV from that
        // grid, so the file follows the grid's rows. Errors from either step are reported against
        // OUT.
        TTreeList grid(3);
        TTLAction action;
        action.UpdateTree(&refer, &task, &grid);
        action.TreeListToCsvEx(&refer, &task, &grid, args.at(2));
    } catch (const EQuillonError &e) {
        reportError(console, args.at(2), e);
        return ExitFailure;
    }
    return ExitOk;
}

const TVerbRegistrar simplify({"simplify", "simplify IN OUT",
                               "Write the dialog, form, frame and main-UI modules of IN, without\n"
                               "hint texts (.Hint), to OUT. IN must be a valid pack.",
                               simplifyVerb});
const TVerbRegistrar combine({"combine", "combine DIR OUT --locale-id ID [--title T] [--description D] [--version V]",
                              "Merge every pack file (*.*mui) of the folder DIR, in name order, into\n"
                              "one new pack with the given description, written to OUT. A later\n"
                              "file's text wins over an earlier one's. Nothing is written when a\n"
                              "file cannot be read.",
                              combineVerb});
const TVerbRegistrar csv({"csv", "csv REF TASK OUT",
                          "Export the two packs as the editor's grid shows them to a bilingual\n"
                          "CSV file: the reference as pack XML beside the translation. OUT\n"
                          "takes the extension .csv.",
                          csvVerb});

} // namespace
