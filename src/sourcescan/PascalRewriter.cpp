// The rewriter: named literals become variables looked up through the unit's
// loader procedure, written into a mirror of the scanned folder.

#include "sourcescan/PascalScanner.h"

#include "platform/QuillonError.h"
#include "sourcescan/SourceText.h"

#include <QDir>
#include <QHash>
#include <QSet>

namespace {

bool startsWithRoutine(const QString &line)
{
    return line.startsWith(QLatin1String("function")) || line.startsWith(QLatin1String("procedure"));
}

// Lines of a unit with a case-insensitive "is there already such a line".
// Case folding keeps a text's length, so only lines of the same length are
// compared; folding every line of every unit up front would cost more than
// the rest of the rewrite.
class TUnitLines
{
public:
    explicit TUnitLines(QStringList &lines) : FLines(lines) {}

    bool Contains(const QString &line)
    {
        if (!FIndexed) {
            for (const QString &l : FLines)
                FByLength[l.size()].append(l);
            FIndexed = true;
        }
        const auto it = FByLength.constFind(line.size());
        if (it == FByLength.cend())
            return false;
        for (const QString &l : *it)
            if (l.compare(line, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    }
    void Insert(int at, const QString &line)
    {
        FLines.insert(qBound(0, at, int(FLines.size())), line);
        if (FIndexed)
            FByLength[line.size()].append(line);
    }
    void Append(const QString &line) { Insert(int(FLines.size()), line); }
    int Count() const { return int(FLines.size()); }

private:
    QStringList &FLines;
    QHash<qsizetype, QStringList> FByLength;
    bool FIndexed = false;
};

QString lookupLine(const TFindx::FRecord &r)
{
    if (r.Module.isEmpty())
        return QStringLiteral("  Locale.ReadStr(ModuleName, '%1', %1);").arg(r.VarName);
    return QStringLiteral("  Locale.ReadStr('%1', '%2', %2);").arg(r.Module, r.VarName);
}

QString declarationLine(const TFindx::FRecord &r)
{
    return QStringLiteral("  %1: string = '%2';").arg(r.VarName, r.StrContent);
}

// Replaces, ignoring case, every literal of the line that is exactly 'text':
// an apostrophe that is half of a doubled pair belongs to a longer literal
// ('确定''s' holds 确定 but is not that literal). Returns whether it replaced.
bool replaceWholeLiterals(QString &line, const QString &text, const QString &name)
{
    const QString quoted = u'\'' + text + u'\'';
    bool replaced = false;
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = line.indexOf(quoted, from, Qt::CaseInsensitive);
        if (at < 0)
            return replaced;
        const qsizetype end = at + quoted.size();
        if ((at > 0 && line.at(at - 1) == u'\'') || (end < line.size() && line.at(end) == u'\'')) {
            from = at + 1;
            continue;
        }
        line.replace(at, quoted.size(), name);
        from = at + name.size();
        replaced = true;
    }
}

QString trimmedLower(const QString &line)
{
    return line.trimmed().toLower();
}

bool startsWithWord(const QString &lower, QLatin1StringView word)
{
    return lower.startsWith(word) && (lower.size() == word.size() || !(lower.at(word.size()).isLetterOrNumber()
                                                                       || lower.at(word.size()) == u'_'));
}

// Where a new loader goes: in front of the unit's initialization or
// finalization part when it has one, else in front of its final "end.", so
// that it stands in the implementation part and the unit compiles as it is.
// -1 for a unit without an implementation part or a final "end.": the loader
// is then appended behind the last line and the user told.
int newLoaderIndex(const QStringList &lines)
{
    int implementation = -1;
    for (int i = 0; i < lines.size() && implementation < 0; ++i)
        if (trimmedLower(lines.at(i)) == QLatin1String("implementation"))
            implementation = i;
    if (implementation < 0)
        return -1;
    int finalEnd = -1;
    for (int i = int(lines.size()) - 1; i > implementation && finalEnd < 0; --i)
        if (trimmedLower(lines.at(i)).startsWith(QLatin1String("end.")))
            finalEnd = i;
    if (finalEnd < 0)
        return -1;
    for (int i = implementation + 1; i < finalEnd; ++i) {
        const QString lower = trimmedLower(lines.at(i));
        if (startsWithWord(lower, QLatin1StringView("initialization"))
            || startsWithWord(lower, QLatin1StringView("finalization")))
            return i;
    }
    return finalEnd;
}

} // namespace

bool IsPascalIdentifier(QStringView name)
{
    if (name.isEmpty() || name.size() > 255)
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
        if (!letter && !(i > 0 && c >= u'0' && c <= u'9'))
            return false;
    }
    return true;
}

bool IsSafeModuleName(QStringView module)
{
    for (QChar c : module)
        if (c == u'\'' || c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return false;
    return true;
}

QStringList KeptLiteralsMessages(const TFindx::TReplaceResult &result)
{
    QStringList messages;
    if (result.KeptConstant > 0)
        messages.append(QStringLiteral("kept: %1 literals in resourcestring/const sections, already translatable "
                                       "through resource strings")
                            .arg(result.KeptConstant));
    if (result.KeptDeclaration > 0)
        messages.append(QStringLiteral("kept: %1 literals in other declarations (initial values, default "
                                       "parameters), which must stay constants")
                            .arg(result.KeptDeclaration));
    if (result.KeptUndeclarable > 0)
        messages.append(QStringLiteral("kept: %1 literals in units without a var section or routine in their "
                                       "implementation part to declare a variable in")
                            .arg(result.KeptUndeclarable));
    return messages;
}

QString AppendedLoaderMessage(const QString &unitPath)
{
    return unitPath + QStringLiteral("不能正确进行Locale.ReadStr语句声明, 请在输出文件自行添加!");
}

TFindx::TSections TFindx::LocateSections(const QStringList &lines)
{
    TSections s;
    const int count = int(lines.size());

    int implementation = -1;
    int routine = 0;
    for (int i = 0; i < count; ++i) {
        const QString &line = lines.at(i);
        if (line.compare(QLatin1String("implementation"), Qt::CaseInsensitive) == 0) {
            implementation = i;
            continue;
        }
        if (implementation >= 0 && startsWithRoutine(line)) {
            routine = i;
            break;
        }
    }
    if (implementation < 0)
        implementation = 0;

    s.VarPos = -routine;
    for (int i = implementation; i <= routine && i < count; ++i) {
        if (lines.at(i).compare(QLatin1String("var"), Qt::CaseInsensitive) == 0) {
            s.VarPos = i + 2;
            break;
        }
    }

    // The loader is the routine that holds the first Locale.ReadStr: count
    // begin and end from there until its own end. A unit where that count
    // never comes back to 0 is treated as having no loader, so that a new one
    // is appended rather than lines inserted at a made-up place.
    s.LoadPos = -1;
    int depth = 1;
    bool loaderSeen = false;
    for (int i = routine; i < count; ++i) {
        const QString &line = lines.at(i);
        if (!loaderSeen && line.contains(QLatin1String("locale.readstr"), Qt::CaseInsensitive))
            loaderSeen = true;
        if (!loaderSeen)
            continue;
        if (line.size() >= 5 && line.right(5).compare(QLatin1String("begin"), Qt::CaseInsensitive) == 0)
            ++depth;
        if (line.contains(QLatin1String("end;"), Qt::CaseInsensitive))
            --depth;
        if (depth == 0 && line.contains(QLatin1String("end;"))) {
            s.LoadPos = i;
            break;
        }
    }
    return s;
}

QString TFindx::MirrorPath(const QString &unitPath) const
{
    // Only the leading folder is replaced: the same name further down the
    // path is a sub-folder of the source and stays as it is.
    const QString relative = unitPath.mid(FInpDir.size());
    return FInpDir + QStringLiteral("_new") + relative;
}

TFindx::TReplaceResult TFindx::ReplaceUnits()
{
    TReplaceResult result;
    const QStringList units = ListPasFiles(FInpDir);

    // The records of each unit, in stored order.
    QHash<QString, QList<int>> byPath;
    for (int i = 0; i < Count(); ++i)
        if (FRList[size_t(i)].Judge > 0)
            byPath[FRList[size_t(i)].Path].append(i);

    // Names go into code: anything but an identifier (or a module that could
    // end its string) would write code of its own. Nothing is written then.
    for (int i = 0; i < Count(); ++i) {
        const FRecord &r = FRList[size_t(i)];
        if (r.Judge <= 0 || !HasContent(r.VarName))
            continue;
        if (!IsPascalIdentifier(r.VarName))
            raiseFileError(r.Path, QStringLiteral("line %1: the variable name \"%2\" is not a Pascal identifier")
                                       .arg(r.Line)
                                       .arg(r.VarName));
        if (!IsSafeModuleName(r.Module))
            raiseFileError(r.Path, QStringLiteral("line %1: the module \"%2\" holds an apostrophe or a line break")
                                       .arg(r.Line)
                                       .arg(r.Module));
    }
    if (!units.isEmpty())
        CheckMirrorFolder(FInpDir + QStringLiteral("_new"));

    QSet<QString> appendedLoader;
    QHash<QString, FVAM> bound;
    for (qsizetype u = units.size() - 1; u >= 0; --u) {
        const QString &path = units.at(u);
        const QList<int> records = byPath.value(path);
        // A unit without a named record would come out unchanged.
        bool named = false;
        for (int i : records)
            named = named || HasContent(FRList[size_t(i)].VarName);
        if (!named)
            continue;

        TSourceUnit unit = ReadSourceUnit(path);
        if (unit.Lines.isEmpty())
            continue;
        const int loadedCount = int(unit.Lines.size());
        TSections sections = LocateSections(unit.Lines);
        const bool hadLoader = sections.LoadPos >= 0;
        bool appended = false;
        bool replacedInPlace = false;

        // A literal in a declaration stays: it must remain a constant.
        QList<int> taking;
        for (int i : records) {
            const FRecord &r = FRList[size_t(i)];
            if (r.Judge == JudgeInline && r.Context != TContext::Code) {
                if (HasContent(r.VarName))
                    ++(r.Context == TContext::Constant ? result.KeptConstant : result.KeptDeclaration);
                continue;
            }
            taking.append(i);
        }

        bound.clear();
        QList<int> active;
        for (int i : taking) {
            FRecord &r = FRList[size_t(i)];
            auto it = bound.find(r.StrContent);
            if (it == bound.end())
                bound.insert(r.StrContent, {r.VarName, r.Module});
            else if (!r.VarName.isEmpty())
                *it = {r.VarName, r.Module};
            else {
                r.VarName = it->VarName;
                r.Module = it->ModuleName;
            }
            if (!HasContent(r.VarName))
                continue;
            if (r.Judge == JudgeInline && (r.Line < 1 || r.Line > unit.Lines.size()))
                raiseFileError(path, QStringLiteral("has no line %1 any more; the unit changed after the scan. "
                                                    "Scan the folder again.").arg(r.Line));
            // Without a place for its declaration the variable would be
            // declared nowhere: the literal stays.
            if (r.Judge == JudgeInline && sections.VarPos == 0) {
                ++result.KeptUndeclarable;
                continue;
            }
            active.append(i);
            if (r.Judge == JudgeInline) {
                replacedInPlace = replaceWholeLiterals(unit.Lines[r.Line - 1], r.StrContent, r.VarName)
                                  || replacedInPlace;
            }
        }

        TUnitLines lines(unit.Lines);
        for (qsizetype k = active.size() - 1; k >= 0; --k) {
            const FRecord &r = FRList[size_t(active[k])];
            const QString lookup = lookupLine(r);
            if (sections.LoadPos < 0) {
                const int at = newLoaderIndex(unit.Lines);
                if (at < 0) {
                    lines.Append(QStringLiteral("procedure LoadLocaleResource;"));
                    lines.Append(QStringLiteral("begin"));
                    lines.Append(lookup);
                    lines.Append(QStringLiteral("end;"));
                    sections.LoadPos = lines.Count() - 1;
                    appended = true;
                } else {
                    lines.Insert(at, QString());
                    lines.Insert(at, QStringLiteral("end;"));
                    lines.Insert(at, lookup);
                    lines.Insert(at, QStringLiteral("begin"));
                    lines.Insert(at, QStringLiteral("procedure LoadLocaleResource;"));
                    sections.LoadPos = at + 3;
                }
            } else if (!lines.Contains(lookup)) {
                lines.Insert(sections.LoadPos, lookup);
            }
        }

        for (qsizetype k = active.size() - 1; k >= 0; --k) {
            const FRecord &r = FRList[size_t(active[k])];
            if (r.Judge != JudgeInline)
                continue;
            const QString declaration = declarationLine(r);
            if (sections.VarPos > 0) {
                if (!lines.Contains(declaration))
                    lines.Insert(sections.VarPos, declaration);
            } else if (sections.VarPos < 0) {
                sections.VarPos = -sections.VarPos + 1;
                lines.Insert(sections.VarPos - 1, QStringLiteral("var"));
                lines.Insert(sections.VarPos, declaration);
            }
        }

        // Replacements in place count as a change too, even when no line was
        // added: they would be lost otherwise.
        if (unit.Lines.size() == loadedCount && !replacedInPlace)
            continue;
        if (unit.DecodeErrors)
            raiseFileError(path, QStringLiteral("is not valid %1 text and cannot be rewritten without damage")
                                     .arg(QLatin1String(EncodingName(unit.Encoding))));
        const QString target = MirrorPath(path);
        WriteMirrorUnit(FInpDir + QStringLiteral("_new"), target, unit);
        result.Written.prepend(target);
        if (!hadLoader && appended)
            appendedLoader.insert(path);
    }

    for (const QString &path : units)
        if (appendedLoader.contains(path))
            result.AppendedLoader.append(path);
    return result;
}
