#pragma once

#include "packs/CheckMessage.h"
#include "packs/xml/XmlDocument.h"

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
// The line starts are found on first use, so one thread at a time reads it.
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
    // FStart, found on first use.
    const std::vector<qsizetype> &starts() const;

    QByteArray FText;
    // Start of each line in FText, then the end of the text: a line runs to the
    // next start, less its line break. Empty when there are no lines. Found
    // when the lines are first asked for: a pack that is loaded and checked
    // but never shown line by line does not keep them (a tenth of its size).
    mutable std::vector<qsizetype> FStart;
    mutable bool FStartFound = true;
    std::unordered_map<int, QByteArray> FEdited;
};

// The line-based structure checker of pack files: finds unclosed, unmatched and
// surplus tags without an XML parser and words each finding with its line.
class TCheckXmlError
{
public:

    TCheckXmlError() = default;

    void Clear();
    // Reads the file and checks it. The text is decoded as the pack document
    // decodes it (xml::detectEncoding); a byte-order mark stays as U+FEFF at
    // the start of line 1. An unreadable or undecodable file throws
    // EQuillonError and leaves the checker as it was, lines and edits included.
    void CheckError(const QString &Path);
    // Checks the stored path again, re-reading it from disk.
    void CheckError();
    // Same as CheckError(Path) for bytes already read, so a document that has
    // just read the file does not read it twice.
    void CheckBytes(const QString &Path, const QByteArray &fileBytes);

    void Save();
    // Writes the lines (each followed by CR LF) when a check has run; nothing otherwise.
    // The text is encoded so that it reads back as it stands: in the encoding
    // of the byte-order mark the file was read with, else in the one the
    // declaration now names, else UTF-8. A character that encoding cannot hold
    // throws EQuillonError naming its line, and nothing is written.
    // Goes through a temporary file; a failure throws EQuillonError naming the path.
    void SaveToFile(const QString &Path);

    TLineList &Xml() { return FXml; }
    const TLineList &Xml() const { return FXml; }
    // The findings, each with the line it names.
    const TCheckMessages &Errors() const { return FErrorList; }
    const TCheckMessages &Warnings() const { return FWarningList; }
    // Their texts.
    QStringList ErrorInfo() const { return MessageTexts(FErrorList); }
    QStringList WarningInfo() const { return MessageTexts(FWarningList); }
    bool ErrorFound() const { return !FErrorList.isEmpty(); }
    const QString &Path() const { return FPath; }
    bool IsChecked() const { return FIsChecked; }
    // The encoding the last checked file was read in.
    const xml::Encoding &Encoding() const { return FEncoding; }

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

    // A stack of open tags. It holds views into the checked text rather than
    // one QByteArray per tag; it is emptied before the check returns, so it
    // never outlives that text.
    class TFlagStack
    {
    public:
        struct TFlagRec
        {
            QByteArrayView Flag;   // tag text between the angle brackets (UTF-8)
            int line = 0;          // line number, from 1
        };

        bool IsEmpty() const { return FList.empty(); }
        void Push(QByteArrayView Flag, int line) { FList.push_back({Flag, line}); }
        // Removes and returns the newest record; the stack must not be empty.
        TFlagRec Pop()
        {
            Q_ASSERT(!FList.empty());
            const TFlagRec top = FList.back();
            FList.pop_back();
            return top;
        }
        void Reset() { FList.clear(); }

    private:
        std::vector<TFlagRec> FList;
    };

    // Splits text into FXml's lines and processes their tags, in one pass.
    void checkLines(const QByteArray &text);
    static TTagKind ClassifyTag(QByteArrayView tag);
    void ProcessTag(QByteArrayView tag, TTagKind kind, int line);
    void Report(TMessage message, int line, QByteArrayView first, QByteArrayView second = {});

    TLineList FXml;
    TFlagStack FModuleStack;
    TFlagStack FVarStack;
    TFlagStack FRootStack;
    TCheckMessages FErrorList;
    TCheckMessages FWarningList;
    QString FPath;
    bool FIsChecked = false;
    xml::Encoding FEncoding;
};
