#pragma once

#include "packs/LocaleResource.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

// A pair of packs as translators' tools take it: gettext PO (through
// libgettextpo) or XLIFF 1.2 (a strict XML reader of our own, Qt's for what
// it does not take). One unit per reference entry, in the pack's order, keyed
// by module and ident; the source is the reference text, the target the
// task's. Importing writes the targets of such a file back into a task.

enum class TExchangeFormat { Po, Xliff };

// The format a file name asks for by its extension (.po/.pot, .xlf/.xliff,
// letter case aside); false when the extension names neither.
bool ExchangeFormatOf(const QString &path, TExchangeFormat *format);

// One unit of an exchange file. Texts are UTF-8.
struct TExchangeUnit
{
    QByteArray module;
    QByteArray ident;
    QByteArray source;
    QByteArray target;
    bool taskOnly = false;    // the task's entry has no reference entry
    bool fuzzy = false;       // PO fuzzy, XLIFF target state needs-*
    bool formatted = false;   // the source holds Format specifiers
    bool named = true;        // module and ident could be read from the unit
    qsizetype line = 0;       // where the unit starts in the file read (0: unknown)
};

// The header facts an exchange file carries besides its units.
struct TExchangeHeader
{
    QString sourceLanguage;   // language tags ("en-US"); empty when unknown
    QString targetLanguage;
    QString project;          // the task's title and version
};

// The language tag of a Windows locale identifier written in decimal
// ("2052" -> "zh-CN"), or empty when the table does not know it.
QString LanguageTagOf(const QString &localeId);

// The units of a pair, in the order the editor's grid shows them: every
// reference module with its entries (the first of equal names), each with
// the task's text of that name, then the task's entries the reference lacks.
// `duplicates` counts the reference entries and modules left out because an
// earlier one has the same name (the pack document only ever sees the first).
std::vector<TExchangeUnit> CollectUnits(const TbxLocaleResource &refer, const TbxLocaleResource &task,
                                        qsizetype *duplicates = nullptr);

// Readers and writers of the two formats. Writers replace `path` through a
// temporary file; readers and writers throw EQuillonError naming the file
// (and the line, where the reader knows it) and the reason.
void WritePo(const QString &path, const TExchangeHeader &header, const std::vector<TExchangeUnit> &units);
std::vector<TExchangeUnit> ReadPo(const QString &path);
// The same through libgettextpo alone. WritePo and ReadPo take UTF-8 files
// themselves and hand every other file to the library; these are the
// library's own answers, the yardstick the UTF-8 path is tested against.
void WritePoWithLibrary(const QString &path, const TExchangeHeader &header, const std::vector<TExchangeUnit> &units);
std::vector<TExchangeUnit> ReadPoWithLibrary(const QString &path);
void WriteXliff(const QString &path, const TExchangeHeader &header, const std::vector<TExchangeUnit> &units);
std::vector<TExchangeUnit> ReadXliff(const QString &path);
// The same through QXmlStreamReader alone: ReadXliff takes plain UTF-8 files
// itself and hands every other file to it, and it is the yardstick the
// plain reader is tested against.
std::vector<TExchangeUnit> ReadXliffWithQt(const QString &path);

struct TExportSummary
{
    qsizetype units = 0;        // reference entries written as units
    qsizetype translated = 0;   // of them, with a target
    qsizetype taskOnly = 0;     // task entries the reference lacks, marked
    qsizetype duplicates = 0;   // reference entries or modules shadowed by an earlier one of the same name
};

// Writes the pair to `path`. Both packs must be valid.
TExportSummary ExportTranslations(const TbxLocaleResource &refer, const TbxLocaleResource &task, const QString &path,
                                  TExchangeFormat format);

struct TImportSummary
{
    qsizetype written = 0;
    qsizetype unchanged = 0;
    qsizetype skippedFuzzy = 0;
    qsizetype skippedUnknown = 0;
    qsizetype skippedSourceChanged = 0;
    qsizetype emptyTargets = 0;   // units without a translation: the task keeps its entry
    qsizetype taskOnly = 0;       // units marked as the task's own (obsolete in PO): not read
    // One line per skipped unit: "<where>: <Module|Ident>: <reason>".
    QStringList skipped;

    bool changed() const { return written > 0; }
    // True when every unit with a translation was written or already there.
    bool complete() const { return skippedFuzzy + skippedUnknown + skippedSourceChanged == 0; }
    // The counts on one line each, for the console and the editor's message.
    QString report() const;
};

// Reads `path` and writes its translations into `task`, which must be valid;
// the task is changed in memory only. `includeFuzzy` takes fuzzy units too.
TImportSummary ImportTranslations(const TbxLocaleResource &refer, TbxLocaleResource &task, const QString &path,
                                  TExchangeFormat format, bool includeFuzzy);
