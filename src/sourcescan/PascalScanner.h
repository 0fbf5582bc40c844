#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <vector>

// The finder: collects the Chinese string literals of a folder of Pascal
// units, one record per literal, classifies them, and turns the named ones
// into code (Replace) or into the string table workbook (MainForm).
//
// Units are read line by line with a small lexical state machine, not a
// Pascal parser; it knows apostrophe strings, brace comments and "//" line
// comments, nothing else. Three conventions of the code bases it serves are
// recognised: a unit constant ModuleName, typed string declarations
// ("Name: string = '...'") and calls of Locale.ReadStr.
class TFindx
{
public:
    // Where a literal stands, as far as the rewrite is concerned: only a
    // literal in code can become a variable; one in a resourcestring or
    // const section, or in another declaration (an initial value, a default
    // parameter), must stay a constant for the unit to compile.
    enum class TContext : std::uint8_t { Code, Constant, Declaration };

    struct FRecord
    {
        QString Path;          // full path of the unit as the folder walk made it
        QString Module;        // module of the lookup; empty means the unit's ModuleName
        std::int32_t Line = 0; // from 1
        QString Row;           // first and last position between the quotes, from 1: "7-11"
        QString LineContent;
        QString StrContent;    // as written; a doubled apostrophe stays doubled
        QString VarName;
        std::int32_t Judge = 0;
        TContext Context = TContext::Code;
    };

    // Judge values.
    static constexpr std::int32_t JudgeLoaded = 0;        // declared and already looked up
    static constexpr std::int32_t JudgeDeclared = 1;      // declared, not looked up yet
    static constexpr std::int32_t JudgeInline = 2;        // written inline in code
    static constexpr std::int32_t JudgeContinuation = -1; // continues a Judge 0 or 1 declaration

    // The names bound to one literal text while a unit is rewritten.
    struct FVAM
    {
        QString VarName;
        QString ModuleName;
    };

    // What a rewrite did: the units written into the mirror folder (their
    // mirror paths), and the source paths of the written units that got a new
    // loader appended behind their last line.
    struct TReplaceResult
    {
        QStringList Written;
        QStringList AppendedLoader;
        // Named literals left as they are, because they must stay constants
        // or their unit has no place to declare a variable.
        int KeptConstant = 0;      // in resourcestring/const sections
        int KeptDeclaration = 0;   // in other declarations
        int KeptUndeclarable = 0;  // in units without an implementation part to declare them in
    };

    TFindx();
    ~TFindx();
    TFindx(const TFindx &) = delete;
    TFindx &operator=(const TFindx &) = delete;

    // Scans the folder and replaces the records. Flag orders the records of
    // each unit: 0 as found, 1 by text, 2 by variable name; any other value
    // gives no records. Throws EQuillonError for a unit that cannot be read;
    // the records of the units before it stay.
    void FindStrings(const QString &Path, int Flag);

    int Count() const { return int(FRList.size()); }
    QString GetPath(int Idx) const { return at(Idx).Path; }
    QString GetModule(int Idx) const { return at(Idx).Module; }
    std::int32_t GetLine(int Idx) const { return at(Idx).Line; }
    QString GetRow(int Idx) const { return at(Idx).Row; }
    QString GetLineContent(int Idx) const { return at(Idx).LineContent; }
    QString GetStrContent(int Idx) const { return at(Idx).StrContent; }
    QString GetVarName(int Idx) const { return at(Idx).VarName; }
    std::int32_t GetJudge(int Idx) const { return at(Idx).Judge; }
    const FRecord &Record(int Idx) const { return at(Idx); }
    void SetModule(int Idx, const QString &Value);
    void SetVarName(int Idx, const QString &Value);
    void Delete(int Idx);

    QString InpDir() const { return FInpDir; }

    // Rewrites the units that have named records into the mirror folder (the
    // scanned folder's name followed by "_new") and tells, through the
    // prompts, which of them got a loader appended behind their last line.
    void Replace();
    // The rewrite alone, without messages.
    TReplaceResult ReplaceUnits();
    // Where a unit of the scanned folder goes in the mirror folder.
    QString MirrorPath(const QString &unitPath) const;

    // The scan followed by the string table workbook. When the workbook exists
    // already the user is asked whether to replace it. Returns the workbook's
    // path, or an empty text when it was not written.
    QString MainForm(const QString &Path, int Flag);
    // Writes every record into the workbook at `target`, replacing it.
    // Returns the number of cells whose text was too long for a cell and was
    // cut, ending in a visible mark.
    int WriteStringTable(const QString &target);
    // That number for the last table written.
    int TableCutCells() const { return FTableCut; }
    // The workbook's path: beside the executable when that folder is writable,
    // otherwise in the per-user data folder. A path set here takes precedence.
    QString TablePath() const;
    void SetTablePath(const QString &path) { FTablePath = path; }
    static QString DefaultTablePath();

    // The units below Dir: files ending in ".pas", ".pp", ".lpr", ".dpr" or
    // ".inc" (in any case), depth first, in name order. Hidden folders and
    // symbolic links to folders are not walked. Folders that could not be
    // read are added to `unreadable` (path and reason) when it is given.
    static QStringList ListPasFiles(const QString &Dir, QStringList *unreadable = nullptr);
    // Whether a file name has one of those extensions.
    static bool IsUnitFileName(QStringView name);
    // The folders the last scan could not read, each with the reason.
    const QStringList &UnreadableFolders() const { return FUnreadable; }
    // At least one character outside code 0, the space and ASCII punctuation.
    static bool HasContent(QStringView S);
    // At least one character in U+4E00..U+9FA5.
    static bool ContainsChinese(QStringView S);

    // The records of one unit, ordered by Flag.
    std::vector<FRecord> ParseAndSort(int Flag, const QString &FileName) const;
    // The records of one unit in order of appearance.
    std::vector<FRecord> ParseFile(const QString &FileName) const;

    struct TSections
    {
        int VarPos = 0;
        int LoadPos = -1;
    };
    // Where declarations and lookup lines go in a unit (see the rewriter).
    static TSections LocateSections(const QStringList &lines);

private:
    const FRecord &at(int Idx) const;
    FRecord &at(int Idx);

    QString FInpDir;
    std::vector<FRecord> FRList;
    QStringList FUnreadable;
    QString FTablePath;
    int FTableCut = 0;
};

// Splits a line into tokens the way the finder reads declarations: blanks
// (codes 1 to 32) separate nothing but are skipped around tokens, `separator`
// separates, and a token in double quotes may hold anything.
QStringList TokenizeLine(QStringView line, QChar separator);

// The message for a unit that got a loader appended behind its last line.
QString AppendedLoaderMessage(const QString &unitPath);
// The closing lines of a rewrite about the named literals it kept; empty
// when it kept none.
QStringList KeptLiteralsMessages(const TFindx::TReplaceResult &result);
// Whether a text may stand in generated code: a Pascal identifier for a
// variable, a module without an apostrophe or a line break.
bool IsPascalIdentifier(QStringView name);
bool IsSafeModuleName(QStringView module);
