#pragma once

// What the verbs of quillon-pack share: the console, exit codes, reading a
// pack with a clear error, and the table of verbs. Each verb lives in a
// verbs_*.cpp file and registers itself with a TVerbRegistrar.

#include "packs/LocaleResource.h"
#include "platform/QuillonError.h"

#include <QString>
#include <QStringList>
#include <QTextStream>

// Exit codes, ordered so that the worst outcome of several files is the largest.
enum ExitCode : int {
    ExitOk = 0,          // done; every pack read and valid
    ExitNotValid = 1,    // a pack was read but is not valid, or the check found something
    ExitFailure = 2,     // bad usage, or a file that could not be read, parsed or written
};

// Messages carry Chinese text; write UTF-8 whatever the console's locale.
class Console
{
public:
    Console();
    QTextStream &out() { return FOut; }
    QTextStream &err() { return FErr; }

private:
    QTextStream FOut;
    QTextStream FErr;
};

QString shownPath(const QString &path);
QString counted(qsizetype n, const char *singular, const char *plural);
// A value on one "key: value" line: line breaks written as \r and \n.
QString oneLine(QString value);
// "<path>: <reason>" on stderr.
void reportError(Console &console, const QString &path, const QString &reason);
// The error's message on stderr; one that names no file of its own is said
// to be about `path`.
void reportError(Console &console, const QString &path, const EQuillonError &error);
// Reads a pack. False, with the reason on stderr, when the file is missing or
// cannot be read or parsed; true when the document was loaded, valid or not.
bool loadPack(Console &console, const QString &path, TbxLocaleResource &pack);
// Prints the reason and the usage; returns ExitFailure.
int usageError(Console &console, const QString &reason);
// The value of the option args[i]: after its "=" ("--name=value", `arg`
// then keeps only the name), else the next argument (`i` moves past it).
// False when the option has no value.
bool takeOptionValue(QString &arg, const QStringList &args, qsizetype &i, QString &value);

struct TVerb
{
    const char *name;
    const char *synopsis;   // "normalize IN OUT"
    const char *help;       // lines for --help, indented by the caller
    // Gets the arguments after the verb, options included, and parses them itself.
    int (*run)(Console &console, const QStringList &args);
};

const QList<TVerb> &Verbs();

struct TVerbRegistrar
{
    explicit TVerbRegistrar(const TVerb &verb);
};
