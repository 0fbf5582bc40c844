// The writing side: random edits through WriteStr on a new pack, then the
// pack saved and read again, and the grid built from it merge-saved and read
// again. Both must load and hold exactly the texts written (less the blanks
// that reading trims from the ends), under names that differ only in case.
#include "FuzzInput.h"

#include "grid/GridActions.h"
#include "packs/LocaleResource.h"
#include "platform/QuillonError.h"
#include "platform/TreeList.h"

#include <QByteArray>
#include <QMap>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Names in pairs that differ only in case, and names with characters that
// need escaping or lie beyond ASCII.
const QString kModules[] = {QStringLiteral("frmMain"), QStringLiteral("FRMMAIN"), QStringLiteral("Модуль"),
                            QStringLiteral("МОДУЛЬ"), QStringLiteral("a&b\"<c>'")};
const QString kIdents[] = {QStringLiteral("lbA"), QStringLiteral("LBA"), QStringLiteral("btn_ok"),
                           QStringLiteral("x.y-z"), QStringLiteral("名称")};
constexpr int kModuleCount = int(sizeof(kModules) / sizeof(kModules[0]));
constexpr int kIdentCount = int(sizeof(kIdents) / sizeof(kIdents[0]));
const QString kAbsent = QStringLiteral("\x01absent");

// Reading drops characters below 33 from both ends of a text.
QString trimmed(const QString &text)
{
    qsizetype b = 0, e = text.size();
    while (b < e && text.at(b).unicode() < 33)
        ++b;
    while (e > b && text.at(e - 1).unicode() < 33)
        --e;
    return text.mid(b, e - b);
}

using TModel = QMap<QPair<QString, QString>, QString>;   // folded module, folded ident -> text

[[noreturn]] void fail(const char *what, const QString &detail)
{
    std::fprintf(stderr, "%s: %s\n", what, qPrintable(detail));
    std::abort();
}

// Every name of the lists holds what the model says; `read` when the pack
// was read from bytes, which trims the ends of its texts.
void verify(const char *what, const TbxLocaleResource &pack, const TModel &model, bool read)
{
    for (const QString &module : kModules)
        for (const QString &ident : kIdents) {
            const auto it = model.constFind({module.toCaseFolded(), ident.toCaseFolded()});
            const QString expected = it == model.cend() ? kAbsent : read ? trimmed(*it) : *it;
            const QString found = pack.ReadStr(module, ident, kAbsent);
            if (found != expected)
                fail(what, module + u'/' + ident + QStringLiteral(": \"") + found + QStringLiteral("\" instead of \"")
                               + expected + u'"');
        }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static QTemporaryDir folder;
    TFuzzInput in(data, size);
    TbxLocaleResource pack;
    pack.NewResource(QStringLiteral("2052"), QStringLiteral("D"), QStringLiteral("T"), QStringLiteral("1"));
    TModel model;
    for (int edits = 0; edits < 64 && !in.empty(); ++edits) {
        const QString &module = kModules[in.pick(kModuleCount)];
        const QString &ident = kIdents[in.pick(kIdentCount)];
        const QString value = in.text(12);
        pack.WriteStr(module, ident, value);
        const QPair<QString, QString> key{module.toCaseFolded(), ident.toCaseFolded()};
        if (value.isEmpty())
            model.remove(key);
        else
            model.insert(key, value);
    }
    verify("edited pack", pack, model, false);

    // Saved and read again.
    TbxLocaleResource again;
    try {
        if (!again.LoadBytes(pack.Resource().save(), QStringLiteral("edited.mui")))
            fail("saved pack", QStringLiteral("does not read back as valid"));
    } catch (const EQuillonError &e) {
        fail("saved pack does not read back", e.message());
    }
    verify("saved pack", again, model, true);

    // The grid of the saved pack, written out as the merge-save does: what
    // it shows is what it writes. Blank-only texts read back empty, and an
    // empty cell writes nothing.
    TTreeList grid(3);
    TTLAction action;
    action.UpdateTree(nullptr, &again, &grid);
    const QString merged = folder.filePath(QStringLiteral("merged.mui"));
    try {
        action.SaveTree(&again, &grid, merged, false);
    } catch (const EQuillonError &e) {
        fail("merge-save failed", e.message());
    }
    TbxLocaleResource mergedPack;
    try {
        if (!mergedPack.LoadResource(merged))
            fail("merged pack", QStringLiteral("does not read back as valid"));
    } catch (const EQuillonError &e) {
        fail("merged pack does not read back", e.message());
    }
    TModel shown;
    for (auto it = model.cbegin(); it != model.cend(); ++it)
        if (!trimmed(*it).isEmpty())
            shown.insert(it.key(), *it);
    verify("merged pack", mergedPack, shown, true);
    return 0;
}
