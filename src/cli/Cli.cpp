/*
 * Holds the helpers every verb uses: a console that writes UTF-8, path display, counted nouns,
 * error reporting, pack loading with distinct reasons, option values and the usage text. It also
 * holds the verb table, which registrars in the verb files fill while statics are initialised.
 */
#include "cli/Cli.h"

#include "platform/QuillonError.h"

#include <QDir>
#include <QFileInfo>
#include <QStringConverter>


Console::Console() : FOut(stdout), FErr(stderr)
{
    FOut.setEncoding(QStringConverter::Utf8);
    FErr.setEncoding(QStringConverter::Utf8);
}

QString shownPath(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

QString counted(qsizetype n, const char *singular, const char *plural)
{
    // Singular only for exactly 1; counted(2, "error", "errors") gives "2 errors" and counted(0,
    // ...) gives "0 errors".
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? singular : plural));
}

QString oneLine(QString value)
{
    // "a\r\nb" becomes the literal text a\r\nb on a single line.
    value.replace(QLatin1String("\r"), QLatin1String("\\r"));
    value.replace(QLatin1String("\n"), QLatin1String("\\n"));
    return value;
}

void reportError(Console &console, const QString &path, const QString &reason)
{
    console.err() << shownPath(path) << ": " << reason << '\n';
    console.err().flush();
}

void reportError(Console &console, const QString &path, const EQuillonError &error)
{
    // An error with its own path is printed as its message alone, without the "<path>: " prefix.
    if (error.path().isEmpty()) {
        reportError(console, path, error.message());
        return;
    }
    console.err() << error.message() << '\n';
    console.err().flush();
}

bool loadPack(Console &console, const QString &path, TbxLocaleResource &pack)
{
    const QFileInfo info(path);
    // The existence and file-type checks come first so that each case gets its own reason before
    // the parser is tried.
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
        reportError(console, path, e);
        return false;
    }
    // LoadResource is silent when it could not open the file at all.
    if (!pack.Loaded()) {
        reportError(console, path, QStringLiteral("cannot be read"));
        return false;
    }
    return true;
}

bool takeOptionValue(QString &arg, const QStringList &args, qsizetype &i, QString &value)
{
    const qsizetype eq = arg.indexOf(u'=');
    // eq > 0 means an "=" at position 0 is not taken as the separator; "--format=po" gives the
    // value "po" and leaves arg as "--format".
    if (eq > 0) {
        value = arg.mid(eq + 1);
        arg.truncate(eq);
        return true;
    }
    if (i + 1 >= args.size())
        return false;
    // i is advanced so the caller's loop skips the value it has just consumed.
    value = args.at(++i);
    return true;
}

int usageError(Console &console, const QString &reason)
{
    console.err() << "quillon-pack: " << reason << '\n' << "Usage:";
    bool first = true;
    for (const TVerb &verb : Verbs()) {
        // The first synopsis follows "Usage:" on the same line, and the later ones are indented
        // seven spaces to align under it.
        console.err() << (first ? " " : "       ") << "quillon-pack " << verb.synopsis << '\n';
        first = false;
    }
    console.err() << "Run 'quillon-pack --help' for details.\n";
    return ExitFailure;
}

static QList<TVerb> &verbTable()
{
    // A function-local static is constructed on first use, so registrars in other files that run
    // during static initialisation find the list ready whatever the order of initialisation.
    static QList<TVerb> verbs;
    return verbs;
}

const QList<TVerb> &Verbs()
{
    return verbTable();
}

TVerbRegistrar::TVerbRegistrar(const TVerb &verb)
{
    verbTable().append(verb);
}
