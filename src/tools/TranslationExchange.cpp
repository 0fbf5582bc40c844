/*
 * Pairs the entries of a reference pack with those of a task pack for export, and writes imported
 * translations back into the task. CollectUnits walks each reference module in document order and
 * pairs every leaf entry with the task entry of the same name. It then appends task entries and
 * modules the reference lacks as task-only units, and ExportTranslations counts these units and
 * passes them to WritePo or WriteXliff. ImportTranslations reads the units back and first judges
 * every unit against both packs. Only after that does it apply the collected writes through one
 * TEntryWriter. Name indexes answer with the first of equal names, so later duplicates are counted
 * or ignored, never exported or overwritten.
 */
#include "tools/TranslationExchange.h"

#include "packs/FormatSpecifiers.h"
#include "packs/NameIndex.h"
#include "platform/QuillonError.h"
#include "tools/PackTools.h"

#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <cstring>

using xml::NodeId;
using xml::NoNode;

namespace {

// The attribute that holds a module's name, read from both documents.
const QByteArrayView kName("Name");

// Windows locale identifiers and their language tags: the languages of the
// application text table and those packs are commonly made for.
struct TLocaleTag
{
    int id;
    const char *tag;
};
// The search is linear and matches on the number alone. Two ids here give the same tag, so a tag
// does not lead back to a single id.
constexpr TLocaleTag kLocaleTags[] = {
    {1025, "ar-SA"}, {1026, "bg-BG"}, {1027, "ca-ES"}, {1028, "zh-TW"}, {1029, "cs-CZ"}, {1030, "da-DK"},
    {1031, "de-DE"}, {1032, "el-GR"}, {1033, "en-US"}, {1034, "es-ES"}, {1035, "fi-FI"}, {1036, "fr-FR"},
    {1037, "he-IL"}, {1038, "hu-HU"}, {1039, "is-IS"}, {1040, "it-IT"}, {1041, "ja-JP"}, {1042, "ko-KR"},
    {1043, "nl-NL"}, {1044, "nb-NO"}, {1045, "pl-PL"}, {1046, "pt-BR"}, {1048, "ro-RO"}, {1049, "ru-RU"},
    {1050, "hr-HR"}, {1051, "sk-SK"}, {1052, "sq-AL"}, {1053, "sv-SE"}, {1054, "th-TH"}, {1055, "tr-TR"},
    {1056, "ur-PK"}, {1057, "id-ID"}, {1058, "uk-UA"}, {1059, "be-BY"}, {1060, "sl-SI"}, {1061, "et-EE"},
    {1062, "lv-LV"}, {1063, "lt-LT"}, {1065, "fa-IR"}, {1066, "vi-VN"}, {1067, "hy-AM"}, {1069, "eu-ES"},
    {1071, "mk-MK"}, {1078, "af-ZA"}, {1079, "ka-GE"}, {1081, "hi-IN"}, {1086, "ms-MY"}, {1087, "kk-KZ"},
    {1089, "sw-KE"}, {1093, "bn-IN"}, {1095, "gu-IN"}, {1097, "ta-IN"}, {1098, "te-IN"}, {1099, "kn-IN"},
    {1100, "ml-IN"}, {1102, "mr-IN"}, {1104, "mn-MN"}, {1106, "cy-GB"}, {1107, "km-KH"}, {1108, "lo-LA"},
    {1110, "gl-ES"}, {1124, "fil-PH"}, {2052, "zh-CN"}, {2057, "en-GB"}, {2058, "es-MX"}, {2060, "fr-BE"},
    {2064, "it-CH"}, {2067, "nl-BE"}, {2068, "nn-NO"}, {2070, "pt-PT"}, {3076, "zh-HK"}, {3079, "de-AT"},
    {3081, "en-AU"}, {3082, "es-ES"}, {3084, "fr-CA"}, {4100, "zh-SG"}, {4105, "en-CA"}, {5124, "zh-MO"},
};

// A view of a text in a document, copied only when it is in pieces.
QByteArray textOf(const xml::Document &doc, NodeId element, QByteArray &scratch)
{
    // textView either points into the document or joins a text that is in pieces into scratch.
    // Scratch is reused by the next call, so only that case is copied.
    const QByteArrayView text = doc.textView(element, scratch);
    if (text.data() == scratch.constData())
        return QByteArray(text.data(), text.size());
    // Shares the document's memory, so the result is valid only while the document lives.
    return QByteArray::fromRawData(text.data(), text.size());
}

QByteArray rawName(QByteArrayView name)
{
    // No copy: units built from these names must not outlive the packs they came from.
    return QByteArray::fromRawData(name.data(), name.size());
}

// The child elements of a module by name, the first of equal names answering.
TNameIndex<NodeId> entryIndex(const TbxLocaleResource &pack, NodeId module)
{
    // Records are added in document order, which is what lets the first of equal names answer
    // after seal.
    TNameIndex<NodeId> index;
    const xml::Document &doc = pack.Resource();
    const TEntryRecords &records = pack.EntriesOf(module);
    index.reserve(records.size());
    for (const TEntryRecord &record : records)
        index.add(doc.name(record.node), record.node);
    index.seal();
    return index;
}

bool holdsSpecifier(QByteArrayView text)
{
    // Most texts hold no '%'. For them this check skips both the UTF-16 conversion and the regex,
    // so "Open file" returns false at once.
    if (!std::memchr(text.data(), '%', size_t(text.size())))
        return false;
    // Static, so the pattern is compiled once and shared by every call.
    static const QRegularExpression pattern(FormatSpecifierPattern());
    return pattern.match(QString::fromUtf8(text)).hasMatch();
}

// What the pack reader would make of a text: characters below 33 at either
// end are dropped. A translation is compared and written in that form, so
// that what is written is what a reload reads.
QByteArrayView trimmedLikePacks(QByteArrayView text)
{
    // Bytes of 0x80 and above are never trimmed, so a UTF-8 character at either end survives. For
    // example, "\t Save \n" becomes "Save".
    qsizetype begin = 0, end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) < 33)
        ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) < 33)
        --end;
    return text.sliced(begin, end - begin);
}

QString unitName(const TExchangeUnit &unit)
{
    // Units without a module and ident show their ident alone, or a placeholder when that is
    // empty. Named units show the "Module|Ident" form that the PO context uses.
    if (!unit.named)
        return unit.ident.isEmpty() ? QStringLiteral("(no context)") : QString::fromUtf8(unit.ident);
    return QString::fromUtf8(unit.module) + u'|' + QString::fromUtf8(unit.ident);
}

} // namespace

bool ExchangeFormatOf(const QString &path, TExchangeFormat *format)
{
    // The suffix is lower-cased, so "X.PO" matches, and a .pot template counts as PO. On false,
    // *format is left untouched.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == u"po" || suffix == u"pot") {
        *format = TExchangeFormat::Po;
        return true;
    }
    if (suffix == u"xlf" || suffix == u"xliff") {
        *format = TExchangeFormat::Xliff;
        return true;
    }
    return false;
}

QString LanguageTagOf(const QString &localeId)
{
    bool ok = false;
    // For example, " 1031 " gives 1031 and so "de-DE". Text that is not a number, or an id missing
    // from the table, gives an empty tag.
    const int id = localeId.trimmed().toInt(&ok);
    if (!ok)
        return {};
    for (const TLocaleTag &row : kLocaleTags)
        if (row.id == id)
            return QString::fromLatin1(row.tag);
    return {};
}

std::vector<TExchangeUnit> CollectUnits(const TbxLocaleResource &refer, const TbxLocaleResource &task,
                                        qsizetype *duplicates)
{
    const xml::Document &rdoc = refer.Resource();
    const xml::Document &tdoc = task.Resource();
    std::vector<TExchangeUnit> units;
    // No reserve: counting the entries is a walk over both documents, which
    // costs more than the vector's growth.
    qsizetype shadowed = 0;
    QByteArray scratch;

    // Task entries of one module that the reference does not name, in order.
    const auto taskOnly = [&](NodeId tmodule, QByteArrayView module, TNameIndex<NodeId> *seen) {
        // Built per call, so every task module passed here pays for one index.
        TNameIndex<NodeId> own = entryIndex(task, tmodule);   // first of equal names only
        const TEntryRecords &records = task.EntriesOf(tmodule);
        for (size_t order = 0; order < records.size(); ++order) {
            const NodeId e = records[order].node;
            // `seen` holds the task entries already paired with reference entries, asked by
            // position in the records. Groups, which have child elements, are never exported.
            if ((seen && seen->found(order)) || tdoc.hasChildElements(e))
                continue;
            const auto *first = own.find(tdoc.name(e));
            if (!first || first->value != e)
                continue;   // a later entry of a name already given
            TExchangeUnit unit;
            unit.module = rawName(module);
            unit.ident = rawName(tdoc.name(e));
            unit.target = textOf(tdoc, e, scratch);
            unit.taskOnly = true;
            units.push_back(std::move(unit));
        }
    };

    // Used to notice a later reference module whose name an earlier one already holds.
    TNameIndex<NodeId> referModules = refer.ModuleIndex();

    // Matches are marked in this index so that the pass over task modules further down can skip
    // them.
    TNameIndex<NodeId> taskModules = task.ModuleIndex();

    for (NodeId rmodule : refer.Modules()) {
        const QByteArrayView module = rdoc.attribute(rmodule, kName);
        const auto *firstModule = referModules.find(module);
        if (!firstModule || firstModule->value != rmodule) {
            // The shadowed module counts once. Its entries are neither exported nor counted.
            ++shadowed;
            continue;
        }
        // markFound records the match, so this task module is not exported again as task-only.
        const auto *hit = taskModules.markFound(module);
        const NodeId tmodule = hit ? hit->value : NoNode;
        TNameIndex<NodeId> taskEntries = entryIndex(task, tmodule);
        TNameIndex<NodeId> referEntries = entryIndex(refer, rmodule);
        for (const TEntryRecord &record : refer.EntriesOf(rmodule)) {
            const NodeId e = record.node;
            const QByteArrayView ident = rdoc.name(e);
            // Marked before the group check below, so a task entry sharing its name with a
            // reference group is not listed as task-only either.
            const auto *translated = tmodule != NoNode ? taskEntries.markFound(ident) : nullptr;
            if (rdoc.hasChildElements(e))
                continue;
            const auto *first = referEntries.find(ident);
            if (!first || first->value != e) {
                // A later reference entry of a name already given is counted, not exported.
                ++shadowed;
                continue;
            }
            TExchangeUnit unit;
            unit.module = rawName(module);
            unit.ident = rawName(ident);
            unit.source = textOf(rdoc, e, scratch);
            unit.formatted = holdsSpecifier(unit.source);
            // A task group of that name gives no translation, so the unit goes out untranslated.
            if (translated && !tdoc.hasChildElements(translated->value))
                unit.target = textOf(tdoc, translated->value, scratch);
            units.push_back(std::move(unit));
        }
        if (tmodule != NoNode)
            taskOnly(tmodule, module, &taskEntries);
    }
    // Whole task modules the reference lacks, the first of equal names.
    size_t order = 0;
    // `order` advances for every task module, including skipped ones, so found(order) asks about
    // this module's own position.
    for (NodeId tmodule : task.Modules()) {
        const QByteArrayView module = tdoc.attribute(tmodule, kName);
        const bool known = taskModules.found(order++);
        const auto *first = taskModules.find(module);
        if (known || !first || first->value != tmodule)
            continue;
        taskOnly(tmodule, module, nullptr);
    }
    // The count is optional: callers may pass null.
    if (duplicates)
        *duplicates = shadowed;
    return units;
}

TExportSummary ExportTranslations(const TbxLocaleResource &refer, const TbxLocaleResource &task, const QString &path,
                                  TExchangeFormat format)
{
    // Both packs are checked before anything is collected or written, so an invalid pack leaves no
    // file behind.
    if (!refer.Valid())
        throw EQuillonError(QStringLiteral("The reference pack is not valid; nothing was exported."));
    if (!task.Valid())
        throw EQuillonError(QStringLiteral("The task pack is not valid; nothing was exported."));
    TExportSummary summary;
    const std::vector<TExchangeUnit> units = CollectUnits(refer, task, &summary.duplicates);
    // Task-only units are counted apart. For example, 10 paired units, 7 of them with a target,
    // plus 2 task-only give units 10, translated 7, taskOnly 2.
    for (const TExchangeUnit &unit : units) {
        if (unit.taskOnly) {
            ++summary.taskOnly;
            continue;
        }
        ++summary.units;
        if (!unit.target.isEmpty())
            ++summary.translated;
    }
    TExchangeHeader header;
    header.sourceLanguage = LanguageTagOf(refer.LocaleID());
    header.targetLanguage = LanguageTagOf(task.LocaleID());
    // Trimmed so that an empty title or version leaves no stray space.
    header.project = (task.Title() + u' ' + task.Ver()).trimmed();
    // Any format other than Po is written as XLIFF.
    if (format == TExchangeFormat::Po)
        WritePo(path, header, units);
    else
        WriteXliff(path, header, units);
    return summary;
}

QString TImportSummary::report() const
{
    QString text = QStringLiteral("written: %1\nunchanged: %2\nskipped-fuzzy: %3\nskipped-unknown: %4\n"
                                  "skipped-source-changed: %5\n")
                       .arg(written)
                       .arg(unchanged)
                       .arg(skippedFuzzy)
                       .arg(skippedUnknown)
                       .arg(skippedSourceChanged);
    // These two lines appear only when their counts are not zero.
    if (emptyTargets)
        text += QStringLiteral("untranslated (left as they are): %1\n").arg(emptyTargets);
    if (taskOnly)
        text += QStringLiteral("task-only units (not read): %1\n").arg(taskOnly);
    return text;
}

TImportSummary ImportTranslations(const TbxLocaleResource &refer, TbxLocaleResource &task, const QString &path,
                                  TExchangeFormat format, bool includeFuzzy)
{
    if (!refer.Valid())
        throw EQuillonError(QStringLiteral("The reference pack is not valid; nothing was imported."));
    if (!task.Valid())
        throw EQuillonError(QStringLiteral("The task pack is not valid; nothing was imported."));
    // The whole file is read before the packs are touched, so a read error throws with the task
    // unchanged.
    const std::vector<TExchangeUnit> units = format == TExchangeFormat::Po ? ReadPo(path) : ReadXliff(path);

    TImportSummary summary;
    const xml::Document &rdoc = refer.Resource();
    const xml::Document &tdoc = task.Resource();
    const QString shown = QFileInfo(path).fileName();
    const auto skip = [&](const TExchangeUnit &unit, qsizetype &count, const char *reason) {
        ++count;
        // A unit that carries a line number is shown as "file:line", any other unit by the file
        // name alone.
        const QString where = unit.line > 0 ? QStringLiteral("%1:%2").arg(shown).arg(unit.line) : shown;
        summary.skipped << QStringLiteral("%1: %2: %3").arg(where, unitName(unit), QLatin1String(reason));
    };

    // First every unit is judged against the packs as they are; only then is
    // anything written, so that no look-up sees a half-changed task.
    struct TModuleLookup
    {
        NodeId taskModule = NoNode;
        TNameIndex<NodeId> refer;
        TNameIndex<NodeId> task;
    };
    // One lookup per reference module, built the first time a unit names it. Units arrive grouped
    // by module, in export order, so the last module is cached and most units skip the hash.
    QHash<NodeId, TModuleLookup> lookups;
    TNameIndex<NodeId> referModules = refer.ModuleIndex();
    TNameIndex<NodeId> taskModules = task.ModuleIndex();

    struct TWrite
    {
        const TExchangeUnit *unit;
        NodeId referModule;
        NodeId referEntry;
        QByteArrayView text;
    };
    std::vector<TWrite> writes;
    NodeId lastModule = NoNode;
    QByteArray lastModuleName;
    TModuleLookup *lookup = nullptr;
    QByteArray scratch;
    for (const TExchangeUnit &unit : units) {
        if (unit.taskOnly) {
            ++summary.taskOnly;
            continue;
        }
        const QByteArrayView target = trimmedLikePacks(unit.target);
        // A blank or whitespace-only target counts as untranslated and is never written, so an
        // unfinished unit cannot clear an existing translation.
        if (target.isEmpty()) {
            ++summary.emptyTargets;
            continue;
        }
        if (unit.fuzzy && !includeFuzzy) {
            skip(unit, summary.skippedFuzzy, "fuzzy");
            continue;
        }
        if (!unit.named) {
            skip(unit, summary.skippedUnknown, "names no module and ident");
            continue;
        }
        // An unknown module leaves lastModule at NoNode. The next unit therefore searches again,
        // even under the same name.
        if (lastModule == NoNode || unit.module != lastModuleName) {
            const auto *hit = referModules.find(unit.module);
            lastModule = hit ? hit->value : NoNode;
            lastModuleName = unit.module;
            lookup = nullptr;
            if (lastModule != NoNode) {
                auto it = lookups.find(lastModule);
                if (it == lookups.end()) {
                    TModuleLookup made;
                    const auto *t = taskModules.find(unit.module);
                    made.taskModule = t ? t->value : NoNode;
                    made.refer = entryIndex(refer, lastModule);
                    // The task index is built even when the task lacks the module. In that case
                    // the look-up below is skipped, because taskModule is NoNode.
                    made.task = entryIndex(task, made.taskModule);
                    it = lookups.insert(lastModule, std::move(made));
                }
                lookup = &it.value();
            }
        }
        if (!lookup) {
            skip(unit, summary.skippedUnknown, "the reference has no such module");
            continue;
        }
        const auto *entry = lookup->refer.find(unit.ident);
        if (!entry || rdoc.hasChildElements(entry->value)) {
            skip(unit, summary.skippedUnknown, "the reference has no such entry");
            continue;
        }
        // Compared byte for byte with the text exported as the source. Any edit to the reference
        // since the export therefore skips the unit.
        if (rdoc.textView(entry->value, scratch) != QByteArrayView(unit.source)) {
            skip(unit, summary.skippedSourceChanged, "the reference text has changed since the export");
            continue;
        }
        // No task module, or no entry of that name, leaves current null, and the write then
        // creates the entry.
        const auto *current = lookup->taskModule != NoNode ? lookup->task.find(unit.ident) : nullptr;
        if (current && tdoc.hasChildElements(current->value)) {
            skip(unit, summary.skippedUnknown, "the task holds a group of that name, not an entry");
            continue;
        }
        // Compared in the trimmed form the pack reader would give, so reimporting an unchanged
        // export writes nothing.
        if (current && tdoc.textView(current->value, scratch) == target) {
            ++summary.unchanged;
            continue;
        }
        writes.push_back({&unit, lastModule, entry->value, target});
    }
    // Returns before a writer is made, so a file with nothing new leaves the task untouched.
    if (writes.empty())
        return summary;

    // Written under the reference's names: a module or entry the task lacks
    // is made as the reference spells it.
    TEntryWriter writer(task);
    // Writes keep the unit order, so the module is resolved again only when the reference module
    // changes from one write to the next.
    NodeId writerFor = NoNode;
    TEntryWriter::TModule *module = nullptr;
    for (const TWrite &write : writes) {
        if (write.referModule != writerFor) {
            writerFor = write.referModule;
            module = writer.Module(TbxLocaleResource::toQString(rdoc.attribute(write.referModule, kName)));
        }
        if (!module)
            throw EQuillonError(QStringLiteral("The task pack refused a module; nothing more was imported."));
        // The text views into `units`, which lives until this function returns.
        writer.Write(*module, rdoc.name(write.referEntry), write.text);
        ++summary.written;
    }
    return summary;
}
