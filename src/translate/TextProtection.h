#pragma once

#include <QList>
#include <QRegularExpression>
#include <QString>

#include <memory>

// One Format specifier found in a text, with the text before it. Positions
// count UTF-16 code units; Offset is 1-based.
struct TFlagRec
{
    int Offset = 0;
    int Length = 0;
    QString Flag;
    QString ForwardStr;    // text between the previous specifier (or the start) and this one
    QString BackwardStr;   // last record only: everything after the last specifier
};

// One result cut out of a translated batch. Indexes are -1 when the marker
// that introduced it could not be read.
struct TDecodeItem
{
    int ModuleIdx = -1;
    int KeyIdx = -1;
    QString Result;
};

using TFlagList = QList<TFlagRec>;
using TDecodeList = QList<TDecodeItem>;

// Keeps Format specifiers out of what goes to a translation service and
// carries many entries in one request: each entry travels as one numbered
// line, and the numbers are found again in the answer however the service
// spaced them out.
class IStrProcess
{
public:
    virtual ~IStrProcess() = default;

    // Empties Flags, then adds one record per specifier of Text, in text order.
    virtual void GetFormatFlags(const QString &Text, TFlagList &Flags) = 0;
    // True when Text holds a specifier; with UpperOnly only the upper-case
    // conversion letters count.
    virtual bool HasFormat(const QString &Text, bool UpperOnly) = 0;
    // True when Text holds batch-marker residue or a long number; Pos gets the
    // 1-based position of the first occurrence of what matched, else 0.
    virtual bool HasCode(const QString &Text, int &Pos) = 0;
    // HasCode, except that what the entry's reference text itself holds (a
    // postal code, a year) is not residue.
    virtual bool HasResidue(const QString &Text, const QString &Reference) = 0;
    // "66-<module>-<entry>:<text>" and a line feed.
    virtual QString Encode(const QString &Text, int ModuleIdx, int KeyIdx) = 0;
    // Empties Items, then adds one item per line marker found in Text.
    virtual void Decode(const QString &Text, TDecodeList &Items) = 0;
};

class TStrProcess : public IStrProcess
{
public:
    TStrProcess();

    void GetFormatFlags(const QString &Text, TFlagList &Flags) override;
    bool HasFormat(const QString &Text, bool UpperOnly) override;
    bool HasCode(const QString &Text, int &Pos) override;
    QString Encode(const QString &Text, int ModuleIdx, int KeyIdx) override;
    void Decode(const QString &Text, TDecodeList &Items) override;

    // Removes characters up to U+0020 from both ends; other white space such
    // as U+3000 stays. What the services and the batch decoder trim.
    static QString TrimControls(QStringView Text);
    // The text without the characters XML 1.0 does not allow in a document
    // (controls other than tab, line feed and carriage return, U+FFFE,
    // U+FFFF, unpaired surrogates): what a service answers never makes the
    // saved pack unreadable.
    static QString XmlSafe(const QString &Text);
    // True when the text holds a letter or a digit of any script: a piece
    // without one ("'", ".", ": ") reads the same in every language.
    static bool HasWords(QStringView Text);
    bool HasResidue(const QString &Text, const QString &Reference) override;

private:
    static void CollectFlags(const QString &Subject, QRegularExpressionMatchIterator it, TFlagList &Flags);
    static void ParseIdx(QStringView Marker, TDecodeItem &Item);

    QRegularExpression FFormat;
    QRegularExpression FUpperFormat;
    QRegularExpression FResidue;
};

std::shared_ptr<IStrProcess> NewStrProcess();
