#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <unordered_map>
#include <vector>

// The lines of a checked file, kept compactly: the file's bytes (UTF-8) once,
// plus where each line starts. A pack of a million entries has over a million
// lines; one QString per line would cost several times the file's size.
// Lines edited from outside (the XML check window) are held on the side.
class TLineList
{
public:
    void clear();
    // Splits UTF-8 text into lines at CR LF, CR or LF. A last line without a
    // line break counts; a line break at the very end adds no empty line.
    void setText(const QByteArray &utf8);

    int count() const;
    bool isEmpty() const { return count() == 0; }
    QString at(int index) const;                 // decoded line, without its line break
    QByteArrayView bytes(int index) const;       // UTF-8 bytes of the line, without its line break
    void set(int index, const QString &line);    // replace one line's text

    // All lines, each followed by CR LF, as UTF-8.
    QByteArray joined() const;

private:
    QByteArray FText;
    std::vector<qsizetype> FStart;   // start of each line in FText
    std::vector<qsizetype> FLength;  // length of each line, line break excluded
    std::unordered_map<int, QByteArray> FEdited;
};

// The line-based structure checker of pack files: finds unclosed, unmatched and
// surplus tags without an XML parser and words each finding with its line.
class TCheckXmlError
{
public:
    class TFlagStack
    {
    public:
        struct TFlagRec
        {
            QByteArray Flag;   // tag text between the angle brackets (UTF-8)
            int line = 0;      // line number, from 1
        };

        bool IsEmpty() const { return FList.empty(); }
        void Push(const QByteArray &Flag, int line);
        // Removes the newest record. On an empty stack Flag becomes empty and line is unchanged.
        void Pop(int &line, QByteArray &Flag);
        void Reset();

    private:
        std::vector<TFlagRec> FList;
    };

    TCheckXmlError() = default;

    void Clear();
    // Reads the file (decoded as UTF-8; UTF-16 with a byte-order mark is
    // transcoded first) and checks it. An unreadable file throws EQuillonError
    // and leaves the checker as it was, lines and edits included.
    void CheckError(const QString &Path);
    // Checks the stored path again, re-reading it from disk.
    void CheckError();
    // Same as CheckError(Path) for bytes already read, so a document that has
    // just read the file does not read it twice.
    void CheckBytes(const QString &Path, const QByteArray &fileBytes);

    void Save();
    // Writes the lines (each followed by CR LF) when a check has run; nothing otherwise.
    // Goes through a temporary file; a failure throws EQuillonError naming the path.
    void SaveToFile(const QString &Path);

    TLineList &Xml() { return FXml; }
    const TLineList &Xml() const { return FXml; }
    const QStringList &ErrorInfo() const { return FErrorList; }
    const QStringList &WarningInfo() const { return FWarningList; }
    bool ErrorFound() const { return !FErrorList.isEmpty(); }
    const QString &Path() const { return FPath; }
    bool IsChecked() const { return FIsChecked; }

private:
    enum class TTagKind
    {
        tkIgnored,
        tkRootOpen,
        tkRootClose,
        tkInvalidChars,
        tkSelfClosing,
        tkModuleOpen,
        tkModuleClose,
        tkEntryClose,
        tkEntryOpen,
    };
    enum class TMessage { NoEnding, NotMatch, SurPlus, RootNotAllow, ExpressNotAllow };

    void checkLines();
    // Takes the next tag of line from pos on; false when the line holds no more.
    // An empty tag means a stray ">" was passed over.
    static bool NextTag(QByteArrayView line, qsizetype &pos, QByteArrayView &tag);
    static TTagKind ClassifyTag(QByteArrayView tag);
    void ProcessTag(QByteArrayView tag, TTagKind kind, int line);
    void Report(TMessage message, int line, QByteArrayView first, QByteArrayView second = {});

    TLineList FXml;
    TFlagStack FModuleStack;
    TFlagStack FVarStack;
    TFlagStack FRootStack;
    QStringList FErrorList;
    QStringList FWarningList;
    QString FPath;
    bool FIsChecked = false;
};
