// The verbs of the translation exchange: a pair out to PO or XLIFF, and the
// translations of such a file back into a task.

#include "cli/Cli.h"

#include "platform/QuillonError.h"
#include "tools/TranslationExchange.h"

namespace {

struct TExchangeArgs
{
    // Non-option arguments, in the order they came.
    QStringList positional;
    QString format;
    QString out;
    // Kept apart from out so that "--out=" with an empty value can be told from no --out at all;
    // importVerb rejects the first case.
    bool outGiven = false;
    bool includeFuzzy = false;
};

// Parses the options both verbs know; false (after a usage error) on a bad one.
bool parseArgs(Console &console, const QStringList &args, bool importing, TExchangeArgs &parsed, int &exitCode)
{
    // Options may come anywhere among the positional arguments.
    for (qsizetype i = 0; i < args.size(); ++i) {
        QString arg = args.at(i);
        // Only "--" marks an option; "-x" or "-" counts as a positional argument.
        if (!arg.startsWith(QLatin1String("--"))) {
            parsed.positional << arg;
            continue;
        }
        // The flag takes no value and is known only when importing.
        if (importing && arg == QLatin1String("--include-fuzzy")) {
            parsed.includeFuzzy = true;
            continue;
        }
        QString value;
        // The value is taken before the name is checked, and "--out=new.mui" leaves arg as
        // "--out".
        if (!takeOptionValue(arg, args, i, value)) {
            exitCode = usageError(console, QStringLiteral("option '%1' needs a value").arg(arg));
            return false;
        }
        if (arg == QLatin1String("--format")) {
            // Lowercased, so "PO" and "XLIFF" are accepted.
            parsed.format = value.toLower();
        } else if (importing && arg == QLatin1String("--out")) {
            parsed.out = value;
            parsed.outGiven = true;
        } else {
            exitCode = usageError(console, QStringLiteral("unknown option '%1'").arg(arg));
            return false;
        }
    }
    return true;
}

// The format from --format, else from the file's extension.
bool chooseFormat(Console &console, const TExchangeArgs &parsed, const QString &path, TExchangeFormat &format,
                  int &exitCode)
{
    // An explicit --format wins; "xlf" is accepted as another name for xliff; with no --format the
    // file's extension decides.
    if (parsed.format == QLatin1String("po")) {
        format = TExchangeFormat::Po;
    } else if (parsed.format == QLatin1String("xliff") || parsed.format == QLatin1String("xlf")) {
        format = TExchangeFormat::Xliff;
    } else if (!parsed.format.isEmpty()) {
        exitCode = usageError(console, QStringLiteral("--format takes po or xliff, not '%1'").arg(parsed.format));
        return false;
    } else if (!ExchangeFormatOf(path, &format)) {
        exitCode = usageError(console, QStringLiteral("cannot tell the format of '%1' from its extension; "
                                                      "use .po or .xlf, or --format po|xliff")
                                           .arg(shownPath(path)));
        return false;
    }
    return true;
}

bool bothValid(Console &console, const QStringList &paths, const TbxLocaleResource &refer,
               const TbxLocaleResource &task)
{
    // The reference is checked first, and the loop stops at the first invalid pack, so only one
    // message is printed.
    for (const auto &[path, pack] : {std::pair{paths.at(0), &refer}, std::pair{paths.at(1), &task}}) {
        if (!pack->Valid()) {
            console.err() << shownPath(path) << ": the pack is not valid; nothing done (see 'quillon-pack check')\n";
            return false;
        }
    }
    return true;
}

int exportVerb(Console &console, const QStringList &args)
{
    TExchangeArgs parsed;
    int code = ExitOk;
    if (!parseArgs(console, args, false, parsed, code))
        return code;
    // The output path is the third positional argument, and its extension picks the format when
    // --format is absent.
    if (parsed.positional.size() != 3)
        return usageError(console, QStringLiteral("export takes a reference, a task and an output file"));
    const QString &output = parsed.positional.at(2);
    TExchangeFormat format;
    // The format is settled before any pack is read, so usage mistakes are reported without
    // loading files.
    if (!chooseFormat(console, parsed, output, format, code))
        return code;
    TbxLocaleResource refer, task;
    if (!loadPack(console, parsed.positional.at(0), refer) || !loadPack(console, parsed.positional.at(1), task))
        return ExitFailure;
    if (!bothValid(console, parsed.positional, refer, task))
        return ExitFailure;
    try {
        const TExportSummary summary = ExportTranslations(refer, task, output, format);
        console.out() << "units: " << summary.units << "\ntranslated: " << summary.translated
                      << "\ntask-only (marked): " << summary.taskOnly << '\n';
        // The duplicates line appears only when at least one unit was left out.
        if (summary.duplicates)
            console.out() << "left out (an earlier entry or module has the same name): " << summary.duplicates
                          << '\n';
    } catch (const EQuillonError &e) {
        reportError(console, output, e);
        return ExitFailure;
    }
    return ExitOk;
}

int importVerb(Console &console, const QStringList &args)
{
    TExchangeArgs parsed;
    int code = ExitOk;
    if (!parseArgs(console, args, true, parsed, code))
        return code;
    if (parsed.positional.size() != 3)
        return usageError(console, QStringLiteral("import takes a reference, a task and an input file"));
    // "--out=" or "--out" followed by an empty argument is rejected here, since the name would be
    // empty.
    if (parsed.outGiven && parsed.out.isEmpty())
        return usageError(console, QStringLiteral("--out needs a file name"));
    const QString &input = parsed.positional.at(2);
    TExchangeFormat format;
    if (!chooseFormat(console, parsed, input, format, code))
        return code;
    TbxLocaleResource refer, task;
    if (!loadPack(console, parsed.positional.at(0), refer) || !loadPack(console, parsed.positional.at(1), task))
        return ExitFailure;
    if (!bothValid(console, parsed.positional, refer, task))
        return ExitFailure;
    TImportSummary summary;
    try {
        // The translations go into the task in memory; nothing is written until the save below.
        summary = ImportTranslations(refer, task, input, format, parsed.includeFuzzy);
    } catch (const EQuillonError &e) {
        reportError(console, input, e);
        return ExitFailure;
    }
    // With --out the result goes to that file, otherwise it overwrites the task file.
    const QString target = parsed.outGiven ? parsed.out : parsed.positional.at(1);
    // A file is written only when something changed or --out was given; with --out the new file is
    // written even when nothing changed, and without it an unchanged task file is not touched.
    if (summary.changed() || parsed.outGiven) {
        try {
            task.SaveResource(target);
        } catch (const EQuillonError &e) {
            reportError(console, target, e);
            return ExitFailure;
        }
    }
    console.out() << summary.report();
    // oneLine keeps each skipped unit on its own output line even when its text holds line breaks.
    for (const QString &line : summary.skipped)
        console.out() << "skipped " << oneLine(line) << '\n';
    // Exit 1 when any unit was skipped, even though the changes were saved.
    return summary.complete() ? ExitOk : ExitNotValid;
}

// Both verbs are registered while statics are initialised; the help text is what --help prints.
const TVerbRegistrar exportRegistrar({"export", "export REF TASK OUT.po|OUT.xlf [--format po|xliff]",
                                      "Write the pair as gettext PO or XLIFF 1.2 for translation tools:\n"
                                      "one unit per reference entry (context Module|Ident, the reference\n"
                                      "text as source, the task's text as target). Task-only entries are\n"
                                      "written too, marked (obsolete in PO, translate=\"no\" in XLIFF).",
                                      exportVerb});
const TVerbRegistrar importRegistrar({"import", "import REF TASK IN.po|IN.xlf [--out NEW.mui] [--include-fuzzy]",
                                      "Write the translations of a PO or XLIFF file into TASK (or into\n"
                                      "NEW.mui). Fuzzy units, units that name no reference entry and\n"
                                      "units whose source is no longer the reference text are skipped\n"
                                      "and listed. Exit 0 when every translated unit was written or was\n"
                                      "there already, 1 when any was skipped, 2 when a file cannot be read.",
                                      importVerb});

} // namespace
