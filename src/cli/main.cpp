// quillon-pack: the editor's pack operations from the command line, through
// the same documents and tools the editor uses.

#include "cli/Cli.h"
#include "platform/MemoryAdvice.h"
#include "platform/QuillonError.h"

#include <QCoreApplication>

#include <exception>

namespace {

QString helpText()
{
    // The command list is built from the verb table: each synopsis, then each line of its help
    // indented six spaces.
    QString text = QStringLiteral("Usage: quillon-pack COMMAND [ARGS...]\n"
                                  "Works on language packs (.mui) as the Quillon editor does.\n\nCommands:\n");
    for (const TVerb &verb : Verbs()) {
        text += QStringLiteral("  %1\n").arg(QString::fromUtf8(verb.synopsis));
        for (const QString &line : QString::fromUtf8(verb.help).split(u'\n'))
            text += QStringLiteral("      %1\n").arg(line);
    }
    text += QStringLiteral("\nExit status: 0 done (all packs valid), 1 the command found a fault\n"
                           "(a pack not valid, check messages, ...), 2 bad usage or a file that\n"
                           "cannot be read, parsed or written.\n");
    return text;
}

int run(const QStringList &arguments, Console &console)
{
    // arguments[0] is the program itself and is dropped.
    QStringList args = arguments.mid(1);
    if (args.isEmpty())
        return usageError(console, QStringLiteral("no command given"));
    const QString verb = args.takeFirst();
    // Help and version are answered before the verb table is searched.
    if (verb == QLatin1String("--help") || verb == QLatin1String("-h") || verb == QLatin1String("help")) {
        console.out() << helpText();
        return ExitOk;
    }
    if (verb == QLatin1String("--version") || verb == QLatin1String("-v")) {
        console.out() << QCoreApplication::applicationName() << ' ' << QCoreApplication::applicationVersion() << '\n';
        return ExitOk;
    }
    // Any other word starting with "-" is reported as an unknown option rather than as an unknown
    // command.
    if (verb.startsWith(u'-'))
        return usageError(console, QStringLiteral("unknown option '%1'").arg(verb));
    // The first verb whose name matches gets the remaining arguments, and its return value becomes
    // the exit status.
    for (const TVerb &v : Verbs())
        if (verb == QLatin1String(v.name))
            return v.run(console, args);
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
    // An exception that escapes a verb is printed with the program prefix and ends in ExitFailure
    // (2).
    try {
        return run(app.arguments(), console);
    } catch (const EQuillonError &e) {
        console.err() << "quillon-pack: " << e.message() << '\n';
    } catch (const std::exception &e) {
        // what() is converted from the local 8-bit encoding.
        console.err() << "quillon-pack: " << QString::fromLocal8Bit(e.what()) << '\n';
    }
    return ExitFailure;
}
