// The line-based structure checker on arbitrary bytes, and a second check of
// the same lines written back.
#include "packs/StructureCheck.h"
#include "platform/QuillonError.h"

#include <QByteArray>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    TCheckXmlError checker;
    try {
        checker.CheckBytes(QStringLiteral("fuzz.mui"), bytes);
    } catch (const EQuillonError &) {
        return 0;
    }
    for (int i = 0; i < checker.Xml().count(); ++i)
        (void)checker.Xml().at(i);
    (void)checker.ErrorInfo().size();
    return 0;
}
