// The verbs of the source tool: scan a folder of Pascal units, write its
// string table, rewrite named literals into the "_new" mirror folder.

#include "cli/Cli.h"

#include "platform/QuillonError.h"
#include "sourcescan/PascalScanner.h"
#include "sourcescan/SourceText.h"

#include <QDir>
#include <QFileInfo>

namespace {

// One field of a tab-separated line: no control character inside (a raw tab
// or line break would split it, others upset terminals and spreadsheets).
QString escaped(const QString &field)
{
    // Backslash gets its own escape so unescaped can tell a written backslash from the start of an
    // escape. A real tab becomes \t, while the two characters backslash and t in the text become
    // \\t and come back unchanged.
    QString out;
    out.reserve(field.size());
    for (QChar c : field) {
        switch (c.unicode()) {
        case u'\\':
            out += QLatin1String("\\\\");
            break;
        case u'\t':
            out += QLatin1String("\\t");
            break;
        case u'\r':
            out += QLatin1String("\\r");
            break;
        case u'\n':
            out += QLatin1String("\\n");
            break;
        default:
            // Other_Control covers the C0 and C1 control ranges, which end at U+009F, so the code
            // always fits two lowercase hex digits: U+001B gives \x1b and U+0085 gives \x85.
            if (c.category() == QChar::Other_Control)
                out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out;
}

// Returns the value 0 to 15 of an ASCII hex digit in either case, or -1. unescaped uses this to
// check both digits of an \x escape before it decodes them.
int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// Undoes escaped for the fields of the names file, so a path or name can be copied from the scan
// output as it was printed.
QString unescaped(QStringView field)
{
    QString out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const QChar c = field[i];
        // A backslash that ends the field has nothing to escape and is kept as it is.
        if (c != u'\\' || i + 1 == field.size()) {
            out += c;
            continue;
        }
        const QChar next = field[++i];
        switch (next.unicode()) {
        case u't':
            out += u'\t';
            break;
        case u'r':
            out += u'\r';
            break;
        case u'n':
            out += u'\n';
            break;
        case u'x':
            // Both digits must exist and be hex. For \x1b the digits at i+1 and i+2 give 1*16+11 =
            // 27, and i moves onto the last digit. Otherwise, as in \xz, the backslash is dropped
            // and the x is kept.
            if (i + 2 < field.size() && hexValue(field[i + 1]) >= 0 && hexValue(field[i + 2]) >= 0) {
                out += QChar(char16_t(hexValue(field[i + 1]) * 16 + hexValue(field[i + 2])));
                i += 2;
                break;
            }
            out += next;
            break;
        default:
            out += next;
        }
    }
    return out;
}

// QFileInfo::isDir is false both for a missing path and for a file, so both get the same report.
bool requireFolder(Console &console, const QString &dir)
{
    if (QFileInfo(dir).isDir())
        return true;
    reportError(console, dir, QStringLiteral("not a folder"));
    return false;
}

// Scans, reporting an unreadable unit; false when the scan failed.
bool scanFolder(Console &console, TFindx &finder, const QString &dir, int flag)
{
    // flag passes on the order chosen in scanVerb (0 as found, 1 by text, 2 by name); the other
    // verbs always pass 0.
    try {
        finder.FindStrings(dir, flag);
    } catch (const EQuillonError &e) {
        console.err() << e.message() << '\n';
        return false;
    }
    // A folder left out would make the scan look complete when it is not.
    for (const QString &folder : finder.UnreadableFolders())
        console.err() << folder << " (the folder cannot be read)\n";
    // Any unreadable folder makes the result false, so every caller exits with failure before it
    // prints or writes anything from the partial scan.
    return finder.UnreadableFolders().isEmpty();
}

int scanVerb(Console &console, const QStringList &args)
{
    QStringList rest = args;
    int flag = 0;
    // Only the first --order is looked at, and the option and its value are removed wherever they
    // stand. So ["src", "--order", "text"] leaves ["src"] with flag 1, while a second --order
    // stays in rest and fails the one-folder check.
    const qsizetype option = rest.indexOf(QStringLiteral("--order"));
    if (option >= 0) {
        if (option + 1 >= rest.size())
            return usageError(console, QStringLiteral("--order needs found, text or name"));
        const QString order = rest.at(option + 1);
        if (order == QLatin1String("found"))
            flag = 0;
        else if (order == QLatin1String("text"))
            flag = 1;
        else if (order == QLatin1String("name"))
            flag = 2;
        else
            return usageError(console, QStringLiteral("unknown order '%1': use found, text or name").arg(order));
        rest.remove(option, 2);
    }
    if (rest.size() != 1)
        return usageError(console, QStringLiteral("scan takes one folder"));
    const QString dir = rest.first();
    if (!requireFolder(console, dir))
        return ExitFailure;
    TFindx finder;
    if (!scanFolder(console, finder, dir, flag))
        return ExitFailure;
    QTextStream &out = console.out();
    // Path, module, var name and text go through escaped, so each record stays one line of exactly
    // seven fields; line, row and judge are printed as they are.
    out << "path\tmodule\tline\trow\tjudge\tvar name\ttext\n";
    for (int i = 0; i < finder.Count(); ++i) {
        const TFindx::FRecord &r = finder.Record(i);
        out << escaped(r.Path) << '\t' << escaped(r.Module) << '\t' << r.Line << '\t' << r.Row << '\t' << r.Judge
            << '\t' << escaped(r.VarName) << '\t' << escaped(r.StrContent) << '\n';
    }
    return ExitOk;
}

int stringTableVerb(Console &console, const QStringList &args)
{
    if (args.size() != 2)
        return usageError(console, QStringLiteral("string-table takes a folder and an output file"));
    if (!requireFolder(console, args.at(0)))
        return ExitFailure;
    TFindx finder;
    if (!scanFolder(console, finder, args.at(0), 0))
        return ExitFailure;
    // WriteStringTable returns how many cells it had to cut, and the note about them appears only
    // when that count is above zero.
    int cut = 0;
    try {
        cut = finder.WriteStringTable(args.at(1));
    } catch (const EQuillonError &e) {
        console.err() << e.message() << '\n';
        return ExitFailure;
    }
    console.out() << shownPath(args.at(1)) << ": " << counted(finder.Count(), "row", "rows") << '\n';
    if (cut > 0)
        console.out() << shownPath(args.at(1)) << ": " << counted(cut, "cell", "cells")
                      << " longer than a cell holds, cut and marked \"…[cut]\"\n";
    return ExitOk;
}

// One accepted line of the names file. lineNumber is 1-based and names that line in rewriteVerb's
// messages.
struct TNaming
{
    int lineNumber;   // in the names file
    QString path;
    int line;
    QString row;
    QString module;
    QString varName;
};

// Reads the names file: path, line, row, module, var name per line. A first
// line whose line field is not a number is a header.
bool readNames(Console &console, const QString &file, QList<TNaming> &names)
{
    QByteArray bytes;
    try {
        bytes = ReadFileBytes(file);
    } catch (const EQuillonError &e) {
        console.err() << e.message() << '\n';
        return false;
    }
    const QStringList lines = SplitLines(QString::fromUtf8(bytes));
    bool ok = true;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Blank lines are skipped but still counted, so the line numbers in messages match the
        // file.
        if (lines.at(i).isEmpty())
            continue;
        const QStringList fields = lines.at(i).split(u'\t');
        bool number = false;
        // number stays false when the line has fewer than two fields. Only the first line may then
        // be skipped as a header; on any later line this is reported as an error.
        const int line = fields.size() > 1 ? fields.at(1).toInt(&number) : 0;
        if (i == 0 && !number)
            continue;
        if (fields.size() != 5 || !number) {
            console.err() << shownPath(file) << ':' << (i + 1)
                          << ": expected five tab-separated fields: path, line, row, module, var name\n";
            ok = false;
            continue;
        }
        // Path, module and var name are unescaped as scan escaped them, while the row field is
        // only trimmed before it is compared with the record's Row.
        TNaming naming{int(i + 1), unescaped(fields.at(0)), line, fields.at(2).trimmed(), unescaped(fields.at(3)),
                       unescaped(fields.at(4))};
        // The names go into Pascal code as they are.
        if (!naming.varName.isEmpty() && !IsPascalIdentifier(naming.varName)) {
            console.err() << shownPath(file) << ':' << (i + 1) << ": the var name \"" << fields.at(4)
                          << "\" is not a Pascal identifier\n";
            ok = false;
            continue;
        }
        if (!IsSafeModuleName(naming.module)) {
            console.err() << shownPath(file) << ':' << (i + 1) << ": the module \"" << fields.at(3)
                          << "\" holds an apostrophe or a line break\n";
            ok = false;
            continue;
        }
        names.append(naming);
    }
    // A bad line does not stop the reading, so every wrong line is reported in one run; the caller
    // drops names when the result is false.
    return ok;
}

int rewriteVerb(Console &console, const QStringList &args)
{
    if (args.size() != 2)
        return usageError(console, QStringLiteral("rewrite takes a folder and a names file"));
    const QString dir = args.at(0);
    if (!requireFolder(console, dir))
        return ExitFailure;
    // The names file is read and checked before the folder is scanned, so a wrong names file fails
    // without a scan.
    QList<TNaming> names;
    if (!readNames(console, args.at(1), names))
        return ExitFailure;
    TFindx finder;
    if (!scanFolder(console, finder, dir, 0))
        return ExitFailure;

    // Every name must find its record before anything is written.
    const QString root = finder.InpDir();
    bool ok = true;
    QList<std::pair<int, const TNaming *>> matches;
    for (const TNaming &n : names) {
        // A record matches when its Path equals the names path as given, or that path joined onto
        // the scan root with native separators. This lets the names file use either the path scan
        // prints or one relative to DIR.
        const QString relative = QDir::toNativeSeparators(QDir(root).filePath(n.path));
        int found = -1;
        // The first record with equal line, row and path wins; each name searches through all
        // records.
        for (int i = 0; i < finder.Count() && found < 0; ++i) {
            const TFindx::FRecord &r = finder.Record(i);
            if (r.Line == n.line && r.Row == n.row && (r.Path == n.path || r.Path == relative))
                found = i;
        }
        if (found < 0) {
            console.err() << shownPath(args.at(1)) << ':' << n.lineNumber << ": no literal at " << n.path << " line "
                          << n.line << " row " << n.row << '\n';
            ok = false;
            continue;
        }
        // Only records with a judge above zero are renamed. A judge of zero or less stops the
        // whole rewrite, just as a missing literal does.
        if (finder.GetJudge(found) <= 0) {
            console.err() << shownPath(args.at(1)) << ':' << n.lineNumber << ": the literal at " << n.path
                          << " line " << n.line << " row " << n.row << " is loaded already and is not rewritten\n";
            ok = false;
            continue;
        }
        // The pointer points into names, which is not changed again, so it stays valid for the
        // loop below.
        matches.append({found, &n});
    }
    if (!ok)
        return ExitFailure;
    // Names are applied only after all of them have matched. If two lines name the same literal,
    // both match and the later line's module and var name win.
    for (const auto &[index, n] : matches) {
        finder.SetModule(index, n->module);
        finder.SetVarName(index, n->varName);
    }

    TFindx::TReplaceResult result;
    try {
        result = finder.ReplaceUnits();
    } catch (const EQuillonError &e) {
        console.err() << e.message() << '\n';
        return ExitFailure;
    }
    // Written units go to stdout, while appended loaders and kept literals are reported on stderr
    // without changing the exit code.
    for (const QString &written : result.Written)
        console.out() << written << '\n';
    for (const QString &path : result.AppendedLoader)
        console.err() << "warning: " << AppendedLoaderMessage(path) << '\n';
    for (const QString &kept : KeptLiteralsMessages(result))
        console.err() << kept << '\n';
    return ExitOk;
}

// Each registrar ties a verb's name, usage line and help text to its function. Being
// namespace-scope objects, they are built when the program's static objects are initialized.
const TVerbRegistrar scan({"scan", "scan DIR [--order found|text|name]",
                           "Scan the Pascal units (.pas, .pp, .lpr, .dpr, .inc) below DIR for\n"
                           "Chinese string literals and print one tab-separated line per literal:\n"
                           "path, module, line, row, judge, var name, text (after a header line).\n"
                           "Backslash, tab, CR and LF inside a field are written as \\\\, \\t, \\r\n"
                           "and \\n, any other control character as \\xHH. The order within a\n"
                           "unit is as found (default), by text or by var name. Folders that\n"
                           "cannot be read are named and the exit code is 2.",
                           scanVerb});
const TVerbRegistrar stringTable({"string-table", "string-table DIR OUT.xlsx",
                                  "Scan DIR and write every literal found into the workbook OUT.xlsx,\n"
                                  "replacing it.",
                                  stringTableVerb});
const TVerbRegistrar rewrite({"rewrite", "rewrite DIR NAMES.tsv",
                              "Scan DIR, give the literals listed in NAMES.tsv (path, line, row,\n"
                              "module, var name; path as scan prints it or relative to DIR) their\n"
                              "names, and write the rewritten units into DIR_new. Prints the units\n"
                              "written; nothing is written when a line of NAMES.tsv matches no literal.",
                              rewriteVerb});

} // namespace
