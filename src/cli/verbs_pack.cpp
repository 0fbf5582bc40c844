// The verbs that read and write packs as they are: check, stats, normalize.

#include "cli/Cli.h"

#include "platform/QuillonError.h"

#include <algorithm>

namespace {

// An empty pack is reported first, whatever its counts; a valid pack shows only its warnings. An
// invalid pack with 2 errors and 1 warning gives "path: not valid (2 errors, 1 warning)", with ",
// description invalid" added before the ")" when the description fails its test.
QString summary(const QString &path, const TbxLocaleResource &pack)
{
    const qsizetype errors = pack.XmlError().ErrorInfo().size();
    const qsizetype warnings = pack.XmlError().WarningInfo().size();
    QString line = shownPath(path) + QLatin1String(": ");
    if (pack.Resource().isEmpty())
        return line + QLatin1String("not valid (empty pack)");
    if (pack.Valid()) {
        line += QLatin1String("valid");
        if (warnings > 0)
            line += QStringLiteral(" (%1)").arg(counted(warnings, "warning", "warnings"));
        return line;
    }
    line += QStringLiteral("not valid (%1, %2").arg(counted(errors, "error", "errors"),
                                                     counted(warnings, "warning", "warnings"));
    if (!pack.DesValid())
        line += QLatin1String(", description invalid");
    return line + QLatin1Char(')');
}

int checkFile(Console &console, const QString &path)
{
    TbxLocaleResource pack;
    if (!loadPack(console, path, pack))
        return ExitFailure;
    // Errors are printed before warnings, and both before the summary line.
    for (const QString &message : pack.XmlError().ErrorInfo())
        console.out() << message << '\n';
    for (const QString &message : pack.XmlError().WarningInfo())
        console.out() << message << '\n';
    console.out() << summary(path, pack) << '\n';
    // Flushed so that this file's lines appear before anything the next file writes to stderr.
    console.out().flush();
    return pack.Valid() ? ExitOk : ExitNotValid;
}

int runCheck(Console &console, const QStringList &files)
{
    // Every file is checked even after a failure, and the largest code wins because the exit codes
    // are ordered; one unreadable file (2) and one invalid pack (1) give 2.
    int worst = ExitOk;
    for (const QString &path : files)
        worst = std::max(worst, checkFile(console, path));
    return worst;
}

int runStats(Console &console, const QString &path)
{
    TbxLocaleResource pack;
    if (!loadPack(console, path, pack))
        return ExitFailure;
    QTextStream &out = console.out();
    // Text values go through oneLine so that each field stays on its own "key: value" line.
    out << "LocaleID: " << oneLine(pack.LocaleID()) << '\n'
        << "Title: " << oneLine(pack.Title()) << '\n'
        << "Description: " << oneLine(pack.Description()) << '\n'
        << "Version: " << oneLine(pack.Ver()) << '\n'
        << "Modules: " << pack.ModuleNames().size() << '\n'
        << "Entries: " << pack.ChildCount() << '\n'
        << "Valid: " << (pack.Valid() ? "yes" : "no") << '\n';
    // Exit 0 even when the pack is not valid; the Valid line carries that.
    return ExitOk;
}

int runNormalize(Console &console, const QString &input, const QString &output)
{
    TbxLocaleResource pack;
    if (!loadPack(console, input, pack))
        return ExitFailure;
    // The parser recovers from unbalanced tags by nesting what follows, so a
    // damaged pack written back would bury later modules inside the broken one
    // and spread one missing end tag over many lines. Such a pack is repaired
    // in its own layout first; nothing is written.
    if (pack.XmlError().ErrorFound()) {
        // Exit 1, with nothing written.
        console.err() << shownPath(input) << ": not normalized: the pack has "
                      << counted(pack.XmlError().ErrorInfo().size(), "structure error", "structure errors")
                      << "; repair it first (see 'quillon-pack check')\n";
        return ExitNotValid;
    }
    try {
        // The output is written before the validity test below, so an invalid pack still gets its
        // output file.
        pack.SaveResource(output);
    } catch (const EQuillonError &e) {
        reportError(console, output, e);
        return ExitFailure;
    }
    // An empty pack or one whose description fails its test is written as read.
    if (!pack.Valid())
        console.err() << shownPath(input) << ": warning: the pack is not valid; written as read\n";
    return ExitOk;
}


int checkVerb(Console &console, const QStringList &args)
{
    // One or more files; each gets its own summary line.
    if (args.isEmpty())
        return usageError(console, QStringLiteral("check needs at least one file"));
    return runCheck(console, args);
}

int statsVerb(Console &console, const QStringList &args)
{
    // Exactly one file, and exactly two for normalize.
    if (args.size() != 1)
        return usageError(console, QStringLiteral("stats takes exactly one file"));
    return runStats(console, args.first());
}

int normalizeVerb(Console &console, const QStringList &args)
{
    if (args.size() != 2)
        return usageError(console, QStringLiteral("normalize takes an input and an output file"));
    return runNormalize(console, args.at(0), args.at(1));
}

// Registered while statics are initialised; the third string is what --help prints under the
// synopsis.
const TVerbRegistrar check({"check", "check FILE...",
                            "Check the structure and description of each pack; print\n"
                            "the checker's messages and one summary line per file.\n"
                            "Exit 1 when a pack is not valid.",
                            checkVerb});
const TVerbRegistrar stats({"stats", "stats FILE", "Print the pack's description, module and entry counts.", statsVerb});
const TVerbRegistrar normalize({"normalize", "normalize IN OUT",
                                "Read IN and write it to OUT sorted, in the readable layout.\n"
                                "A pack with structure errors is not normalized (exit 1); repair it first.",
                                normalizeVerb});

} // namespace
