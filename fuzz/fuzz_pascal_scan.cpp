// The Pascal scanner on one unit's bytes. Every record must point at its
// literal: the Row positions cut StrContent out of LineContent. A unit in
// UTF-8 (scanned as bytes) and the same unit in UTF-16 (decoded first) must
// give the same records, and the sorted orders the same records again.
#include "sourcescan/PascalScanner.h"
#include "sourcescan/SourceText.h"
#include "platform/QuillonError.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// Prints the unit as hex so any bytes, control or invalid ones included, show up readably in the
// report, then aborts so the fuzzer keeps the input as a crash.
[[noreturn]] void fail(const char *what, const QByteArray &unit)
{
    std::fprintf(stderr, "%s\nunit: %s\n", what, unit.toHex().constData());
    std::abort();
}

// The scanner reads units from files; memory-backed when the system has it.
QString unitPath()
{
    // Made once, on the first call, and kept for the whole run, so every input overwrites the same
    // unit file; an empty template lets QTemporaryDir fall back to the system temp folder.
    static const std::unique_ptr<QTemporaryDir> dir = [] {
        const QString shm = QStringLiteral("/dev/shm");
        auto made = std::make_unique<QTemporaryDir>(QDir(shm).exists() ? shm + QStringLiteral("/fuzz-pas-XXXXXX")
                                                                        : QString());
        return made;
    }();
    return dir->filePath(QStringLiteral("unit.pas"));
}

void writeUnit(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // A short or failed write aborts: the scanner would otherwise read stale or partial bytes and
    // report faults that the input does not hold.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        std::abort();
}

using Records = std::vector<TFindx::FRecord>;

bool same(const TFindx::FRecord &a, const TFindx::FRecord &b)
{
    return a.Module == b.Module && a.Line == b.Line && a.Row == b.Row && a.LineContent == b.LineContent
           && a.StrContent == b.StrContent && a.VarName == b.VarName && a.Judge == b.Judge;
}

void checkRecords(const Records &records, const QByteArray &unit)
{
    int line = 0;
    for (const TFindx::FRecord &r : records) {
        // Lines start at 1 and never go down; equal lines are allowed, since one line can hold
        // several literals.
        if (r.Line < 1 || r.Line < line)
            fail("line numbers out of order", unit);
        line = r.Line;
        // Row reads "first-last", 1-based inclusive columns of LineContent: "5-7" cuts
        // LineContent.mid(4, 3), three characters.
        const qsizetype dash = r.Row.indexOf(u'-');
        bool okFirst = false, okLast = false;
        const int first = r.Row.left(dash).toInt(&okFirst);
        const int last = r.Row.mid(dash + 1).toInt(&okLast);
        // last may be first - 1 (an empty cut such as "5-4"), but such a record is still refused
        // below by the empty-StrContent test.
        if (dash < 0 || !okFirst || !okLast || first < 1 || last < first - 1 || last > r.LineContent.size())
            fail("a Row outside its line", unit);
        if (r.LineContent.mid(first - 1, last - first + 1) != r.StrContent)
            fail("Row does not cut StrContent out of LineContent", unit);
        if (r.StrContent.isEmpty() || !TFindx::HasContent(r.StrContent))
            fail("a literal without content", unit);
    }
}

// Both lists are taken by value and sorted by (Line, Row), so orders that differ in arrangement
// but hold the same records compare equal.
bool samePermutation(Records a, Records b)
{
    if (a.size() != b.size())
        return false;
    const auto key = [](const TFindx::FRecord &r) { return std::make_pair(r.Line, r.Row); };
    std::sort(a.begin(), a.end(), [&](const auto &x, const auto &y) { return key(x) < key(y); });
    std::sort(b.begin(), b.end(), [&](const auto &x, const auto &y) { return key(x) < key(y); });
    for (size_t i = 0; i < a.size(); ++i)
        if (!same(a[i], b[i]))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString path = unitPath();
    writeUnit(path, bytes);
    TFindx finder;
    Records records;
    try {
        records = finder.ParseFile(path);
        checkRecords(records, bytes);
        if (!samePermutation(records, finder.ParseAndSort(1, path))
            || !samePermutation(records, finder.ParseAndSort(2, path)))
            fail("a sorted order does not hold the same records", bytes);
    } catch (const EQuillonError &) {
        // The unit file was just written, so a scan error here counts as a failure, not as refused
        // input.
        fail("a unit that exists could not be scanned", bytes);
    }

    // Only units detected as UTF-8 get the second reading; the decoded text overwrites the same
    // path as UTF-16LE.
    qsizetype bom = 0;
    if (DetectEncoding(bytes, bom) != TTextEncoding::Utf8)
        return 0;
    const QString text = QString::fromUtf8(bytes);
    writeUnit(path, EncodeText(text, TTextEncoding::Utf16LE));
    const Records decoded = finder.ParseFile(path);
    if (decoded.size() != records.size())
        fail("UTF-8 and UTF-16 readings give different numbers of records", bytes);
    // Compared in order, not as a permutation: both encodings must give the same records in the
    // same sequence.
    for (size_t i = 0; i < records.size(); ++i)
        if (!same(records[i], decoded[i]))
            fail("UTF-8 and UTF-16 readings give different records", bytes);
    return 0;
}
