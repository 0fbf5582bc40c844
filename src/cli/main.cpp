// quillon-pack: checks, summarises and normalises language packs from the
// command line, through the same pack document the editor uses.

#include "packs/bxMUI.h"
#include "platform/MemoryAdvice.h"
#include "platform/QuillonError.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringConverter>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <exception>

namespace {

// Exit codes, ordered so that the worst outcome of several files is the largest.
enum ExitCode : int {
    ExitOk = 0,          // every pack read and valid
    ExitNotValid = 1,    // a pack was read but is not valid
    ExitFailure = 2,     // bad usage, or a file that could not be read, parsed or written
};

// Messages carry Chinese text; write UTF-8 whatever the console's locale.
class Console
{
public:
    Console() : FOut(stdout), FErr(stderr)
    {
        FOut.setEncoding(QStringConverter::Utf8);
        FErr.setEncoding(QStringConverter::Utf8);
    }
    QTextStream &out() { return FOut; }
    QTextStream &err() { return FErr; }

private:
    QTextStream FOut;
    QTextStream FErr;
};

QString shownPath(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

QString counted(qsizetype n, const char *singular, const char *plural)
{
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? singular : plural));
}

// A value on one "key: value" line: a line break inside a pack text would
// otherwise start a line that is not a key.
QString oneLine(QString value)
{
    value.replace(QLatin1String("\r"), QLatin1String("\\r"));
    value.replace(QLatin1String("\n"), QLatin1String("\\n"));
    return value;
}

void reportError(Console &console, const QString &path, const QString &message)
{
    // The layers below name the file in their messages; one that does not is
    // prefixed so the user still learns which file failed.
    if (message.contains(path) || message.contains(shownPath(path)))
        console.err() << message << '\n';
    else
        console.err() << shownPath(path) << ": " << message << '\n';
    console.err().flush();
}

// Reads a pack. False, with the reason on stderr, when the file is missing or
// cannot be read or parsed; true when the document was loaded, valid or not.
bool loadPack(Console &console, const QString &path, TbxLocaleResource &pack)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        reportError(console, path, QStringLiteral("file not found"));
        return false;
    }
    if (!info.isFile()) {
        reportError(console, path, QStringLiteral("not a file"));
        return false;
    }
    try {
        pack.LoadResource(path);
    } catch (const EQuillonError &e) {
        reportError(console, path, e.message());
        return false;
    }
    // LoadResource is silent when it could not open the file at all.
    if (!pack.Loaded()) {
        reportError(console, path, QStringLiteral("cannot be read"));
        return false;
    }
    return true;
}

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
    for (const QString &message : pack.XmlError().ErrorInfo())
        console.out() << message << '\n';
    for (const QString &message : pack.XmlError().WarningInfo())
        console.out() << message << '\n';
    console.out() << summary(path, pack) << '\n';
    console.out().flush();
    return pack.Valid() ? ExitOk : ExitNotValid;
}

int runCheck(Console &console, const QStringList &files)
{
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
    out << "LocaleID: " << oneLine(pack.LocaleID()) << '\n'
        << "Title: " << oneLine(pack.Title()) << '\n'
        << "Description: " << oneLine(pack.Description()) << '\n'
        << "Version: " << oneLine(pack.Ver()) << '\n'
        << "Modules: " << pack.ModuleNames().size() << '\n'
        << "Entries: " << pack.ChildCount() << '\n'
        << "Valid: " << (pack.Valid() ? "yes" : "no") << '\n';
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
        console.err() << shownPath(input) << ": not normalized: the pack has "
                      << counted(pack.XmlError().ErrorInfo().size(), "structure error", "structure errors")
                      << "; repair it first (see 'quillon-pack check')\n";
        return ExitNotValid;
    }
    try {
        pack.SaveResource(output);
    } catch (const EQuillonError &e) {
        reportError(console, output, e.message());
        return ExitFailure;
    }
    // An empty pack or one whose description fails its test is written as read.
    if (!pack.Valid())
        console.err() << shownPath(input) << ": warning: the pack is not valid; written as read\n";
    return ExitOk;
}

const char kUsage[] =
    "Usage: quillon-pack check FILE...\n"
    "       quillon-pack stats FILE\n"
    "       quillon-pack normalize IN OUT\n"
    "Run 'quillon-pack --help' for details.\n";

int usageError(Console &console, const QString &reason)
{
    console.err() << "quillon-pack: " << reason << '\n' << kUsage;
    return ExitFailure;
}

int run(QCoreApplication &app, Console &console)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Checks, summarises and normalises language packs (.mui).\n"
        "\n"
        "Commands:\n"
        "  check FILE...      Check the structure and description of each pack; print\n"
        "                     the checker's messages and one summary line per file.\n"
        "  stats FILE         Print the pack's description, module and entry counts.\n"
        "  normalize IN OUT   Read IN and write it to OUT sorted, in the readable layout.\n"
        "\n"
        "A pack with structure errors is not normalized; repair it first.\n"
        "\n"
        "Exit status: 0 all packs valid (or command done), 1 a pack is not valid\n"
        "(for normalize: has structure errors), 2 bad usage or a file that cannot\n"
        "be read, parsed or written."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("check, stats or normalize."));
    parser.addPositionalArgument(QStringLiteral("files"), QStringLiteral("The pack files the command works on."),
                                 QStringLiteral("FILE..."));

    if (!parser.parse(app.arguments()))
        return usageError(console, parser.errorText());
    if (parser.isSet(helpOption)) {
        console.out() << parser.helpText();
        return ExitOk;
    }
    if (parser.isSet(versionOption)) {
        console.out() << app.applicationName() << ' ' << app.applicationVersion() << '\n';
        return ExitOk;
    }

    QStringList args = parser.positionalArguments();
    if (args.isEmpty())
        return usageError(console, QStringLiteral("no command given"));
    const QString verb = args.takeFirst();

    if (verb == QLatin1String("check")) {
        if (args.isEmpty())
            return usageError(console, QStringLiteral("check needs at least one file"));
        return runCheck(console, args);
    }
    if (verb == QLatin1String("stats")) {
        if (args.size() != 1)
            return usageError(console, QStringLiteral("stats takes exactly one file"));
        return runStats(console, args.first());
    }
    if (verb == QLatin1String("normalize")) {
        if (args.size() != 2)
            return usageError(console, QStringLiteral("normalize takes an input and an output file"));
        return runNormalize(console, args.at(0), args.at(1));
    }
    return usageError(console, QStringLiteral("unknown command '%1'").arg(verb));
}

} // namespace

int main(int argc, char *argv[])
{
    tuneAllocatorForLargeDocuments();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quillon-pack"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUILLON_VERSION));

    Console console;
    try {
        return run(app, console);
    } catch (const EQuillonError &e) {
        console.err() << "quillon-pack: " << e.message() << '\n';
    } catch (const std::exception &e) {
        console.err() << "quillon-pack: " << QString::fromLocal8Bit(e.what()) << '\n';
    }
    return ExitFailure;
}
