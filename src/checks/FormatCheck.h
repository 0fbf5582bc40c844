#pragma once

#include "packs/CheckMessage.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

class TbxLocaleResource;

// Compares, entry by entry, the Format specifiers (%d, %s, %0:s, %-5d, ...)
// of the reference texts with those of the translations and words every entry
// where they disagree, where a specifier of the translation holds blanks, or
// where it uses an upper-case conversion letter. The packs are only read.
class TCheckStrError
{
public:
    TCheckStrError();

    void Clear();
    // Hands over the two packs; nothing is read from files. The check may run
    // when both are given and the task pack is valid.
    void LoadFromFile(const TbxLocaleResource *Refer, const TbxLocaleResource *Task);
    // Runs the check when it may; the messages replace those of the last run.
    // Throws EQuillonError when a pack's module lists are out of step with its
    // document, rather than report a check that never ran.
    void CheckError();
    // Str without the spaces that directly follow a "%": "% d" becomes "%d".
    static QString Correct(const QString &Str);

    // The messages of the last run, each with its entry's module and identifier.
    const TCheckMessages &Messages() const { return FErrorInfo; }
    // Their texts.
    QStringList ErrorInfo() const { return MessageTexts(FErrorInfo); }
    bool Loaded() const { return FLoaded; }
    bool Valid() const { return FValid; }
    bool Checked() const { return FChecked; }
    const TbxLocaleResource *Refer() const { return FRefer; }
    const TbxLocaleResource *task() const { return FTask; }

    // The flags of one reference text against its translation.
    enum TFlag { InclueBlank = 1, NotMatch = 2, NotAllow = 4 };
    int Flags(const QString &Reference, const QString &Translation) const;
    // The same flags from the patterns alone, without the shortcut below.
    int PatternFlags(const QString &Reference, const QString &Translation) const;
    // True only when the pair surely draws no message: both texts have the
    // same specifier candidates in the same order, and the translation's hold
    // no blank and no capital letter. False says nothing; the patterns decide.
    static bool SpecifiersSurelyAgree(QStringView Reference, QStringView Translation);

    // The memo report: the header line, "Errors: N", then the messages.
    static QString Report(const QStringList &messages);
    // The report's first two lines for that many messages.
    static QString ReportHead(qsizetype errors);

private:
    const TbxLocaleResource *FRefer = nullptr;
    const TbxLocaleResource *FTask = nullptr;
    TCheckMessages FErrorInfo;
    bool FLoaded = false;
    bool FValid = false;
    bool FChecked = false;
    QRegularExpression Reg;
    QRegularExpression FUpper;
};
