// The structure check of packs cut off at a line break. A pack the editor
// writes, made from the input, checks clean whole; cut after any line before
// its last one it leaves an element open, and the check must say so: a cut
// pack must never pass for a whole one (and so be saved as one).
#include "FuzzInput.h"

#include "packs/LocaleResource.h"
#include "packs/StructureCheck.h"
#include "platform/QuillonError.h"

#include <QByteArray>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const char *what, const QByteArray &text)
{
    std::fprintf(stderr, "%s:\n%s\n", what, text.constData());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    TFuzzInput in(data, size);
    TbxLocaleResource pack;
    pack.NewResource(QStringLiteral("2052"), in.text(3), in.text(3), QStringLiteral("1"));
    const int modules = in.pick(4);
    for (int m = 0; m < modules; ++m) {
        // A line break inside a start tag hides the tag from a line-based
        // check, whole or cut; names keep to one line.
        const QString module = QStringLiteral("frm%1").arg(m) + in.text(2).remove(u'\n');
        const int entries = in.pick(5);
        for (int e = 0; e < entries; ++e)
            pack.WriteStr(module, QStringLiteral("lb%1").arg(e), in.text(8));
    }
    const QByteArray whole = pack.Resource().save();

    TCheckXmlError checker;
    checker.CheckBytes(QStringLiteral("whole.mui"), whole);
    if (checker.ErrorFound())
        fail("a written pack does not check clean", whole);

    // Every line break after the root's start tag but the last one ends a
    // cut (before the root there is nothing to leave open: such a cut is an
    // empty pack, which is not valid either).
    QList<qsizetype> breaks;
    for (qsizetype i = whole.indexOf("<LocaleResources"); i >= 0 && i + 1 < whole.size(); ++i)
        if (whole.at(i) == '\n')
            breaks.append(i + 1);
    if (breaks.isEmpty())
        return 0;
    const QByteArray cut = whole.first(breaks.at(in.pick(int(breaks.size()))));
    checker.CheckBytes(QStringLiteral("cut.mui"), cut);
    if (!checker.ErrorFound())
        fail("a cut pack checks clean", cut);
    TbxLocaleResource reread;
    try {
        if (reread.LoadBytes(cut, QStringLiteral("cut.mui")))
            fail("a cut pack loads as valid", cut);
    } catch (const EQuillonError &) {
        // a cut the reader cannot parse is refused outright: as good
    }
    return 0;
}
