// The text protector on arbitrary text. The specifier records must rebuild
// the text exactly, and a decoded batch must give back pieces of the text in
// order; a line made by Encode must decode to its own indexes and text.
#include "translate/TextProtection.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const char *what, const QString &text)
{
    std::fprintf(stderr, "%s\ntext: %s\n", what, text.toUtf8().toHex().constData());
    std::abort();
}

void checkFlags(TStrProcess &tool, const QString &text)
{
    TFlagList flags;
    tool.GetFormatFlags(text, flags);
    if (flags.isEmpty() != !tool.HasFormat(text, false))
        fail("GetFormatFlags and HasFormat disagree", text);
    QString rebuilt;
    for (qsizetype i = 0; i < flags.size(); ++i) {
        const TFlagRec &rec = flags.at(i);
        if (rec.Flag.isEmpty() || rec.Length != rec.Flag.size())
            fail("a record's Length is not its Flag's", text);
        rebuilt += rec.ForwardStr;
        if (rec.Offset != rebuilt.size() + 1)
            fail("a record's Offset is not where its Flag starts", text);
        rebuilt += rec.Flag;
        if (i + 1 < flags.size() && !rec.BackwardStr.isEmpty())
            fail("BackwardStr set on a record other than the last", text);
    }
    if (!flags.isEmpty())
        rebuilt += flags.last().BackwardStr;
    if (!flags.isEmpty() && rebuilt != text)
        fail("ForwardStr + Flag + ... + BackwardStr does not give the text", text);
}

void checkDecode(TStrProcess &tool, const QString &text)
{
    TDecodeList items;
    tool.Decode(text, items);
    // Every result is a trimmed piece of the text, after the previous one.
    qsizetype from = 0;
    for (const TDecodeItem &item : items) {
        if (item.Result != TStrProcess::TrimControls(item.Result))
            fail("a result is not trimmed", text);
        if (item.ModuleIdx < -1 || item.KeyIdx < -1)
            fail("an index below -1", text);
        const qsizetype at = text.indexOf(item.Result, from);
        if (at < 0)
            fail("a result is not a piece of the text in order", text);
        from = at + item.Result.size();
    }
    if (!items.isEmpty())
        return;
    // Text without a marker travels in a batch line and comes back whole.
    const int module = int(text.size() % 1000), key = int(text.size() % 7);
    tool.Decode(tool.Encode(text, module, key), items);
    if (items.size() != 1 || items.at(0).ModuleIdx != module || items.at(0).KeyIdx != key
        || items.at(0).Result != TStrProcess::TrimControls(text))
        fail("an encoded line does not decode to its indexes and text", text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static TStrProcess tool;
    // Entries arrive as UTF-8; the raw UTF-16 reading also reaches lone
    // surrogates, which a service's answer may hold.
    const QString utf8 = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QByteArray aligned(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString utf16(reinterpret_cast<const QChar *>(aligned.constData()), qsizetype(size / 2));
    for (const QString &text : {utf8, utf16}) {
        checkFlags(tool, text);
        checkDecode(tool, text);
        int pos = -1;
        const bool code = tool.HasCode(text, pos);
        if (code ? (pos < 1 || pos > text.size()) : pos != 0)
            fail("HasCode's position is outside the text", text);
    }
    return 0;
}
