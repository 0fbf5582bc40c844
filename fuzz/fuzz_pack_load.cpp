// The XML reader and the pack document on arbitrary bytes. A pack that loads
// is written back and read again: the second reading must give the same
// modules with the same entries and texts.
#include "packs/LocaleResource.h"
#include "platform/QuillonError.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>

namespace {

struct Entry
{
    QByteArray name;
    QByteArray text;
    bool operator==(const Entry &) const = default;
};

QList<QList<Entry>> contents(const TbxLocaleResource &pack)
{
    QList<QList<Entry>> modules;
    const xml::Document &doc = pack.Resource();
    for (xml::NodeId m : pack.Modules()) {
        QList<Entry> entries;
        for (xml::NodeId e = doc.firstChildElement(m); e != xml::NoNode; e = doc.nextSiblingElement(e))
            entries.append({doc.name(e).toByteArray(), doc.text(e)});
        modules.append(entries);
    }
    return modules;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString path = QStringLiteral("fuzz.mui");
    TbxLocaleResource first;
    try {
        first.LoadBytes(bytes, path);
    } catch (const EQuillonError &) {
        return 0;   // a clear error is a fine answer to garbage
    }
    if (!first.Loaded() || first.Resource().isEmpty())
        return 0;
    const QByteArray written = first.Resource().save();
    TbxLocaleResource second;
    try {
        second.LoadBytes(written, path);
    } catch (const EQuillonError &e) {
        std::fprintf(stderr, "written pack does not read back: %s\n", qPrintable(e.message()));
        std::abort();
    }
    if (second.ModuleNames() != first.ModuleNames() || contents(second) != contents(first)) {
        std::fprintf(stderr, "written pack reads back differently\n");
        std::abort();
    }
    return 0;
}
