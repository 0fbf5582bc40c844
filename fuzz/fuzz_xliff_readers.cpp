// The two XLIFF readers against each other: our plain UTF-8 reader must read
// every file exactly as Qt's reader does (the same units, the same texts,
// lines and states), or hand it over and so fail with Qt's words. The input
// makes an XLIFF file of units whose texts come from the input, written as a
// writer would (escaped) or raw, and then splices raw input bytes into it, so
// that both sound files and broken ones are reached.
#include "platform/QuillonError.h"
#include "tools/TranslationExchange.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

QByteArray escaped(const std::string &text)
{
    QByteArray out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// A text of the input, escaped most of the time, raw now and then.
QByteArray takeText(FuzzedDataProvider &in)
{
    const bool raw = in.ConsumeIntegralInRange<int>(0, 7) == 0;
    const std::string text = in.ConsumeRandomLengthString(48);
    return raw ? QByteArray(text.data(), qsizetype(text.size())) : escaped(text);
}

QByteArray makeFile(FuzzedDataProvider &in)
{
    QByteArray file = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<xliff version=\"1.2\" xmlns=\"urn:oasis:names:tc:xliff:document:1.2\">\n";
    const int files = in.ConsumeIntegralInRange<int>(0, 3);
    for (int f = 0; f < files; ++f) {
        file += "<file original=\"" + takeText(in) + "\" source-language=\"en-US\" target-language=\"zh-CN\" "
                "datatype=\"plaintext\"><body>\n";
        const int units = in.ConsumeIntegralInRange<int>(0, 4);
        for (int u = 0; u < units; ++u) {
            const QByteArray ident = takeText(in);
            file += "<trans-unit id=\"" + ident + "\" resname=\"" + ident + "\" xml:space=\"preserve\"";
            if (in.ConsumeBool())
                file += " translate=\"no\"";
            file += ">\n<source>" + takeText(in) + "</source>\n";
            switch (in.ConsumeIntegralInRange<int>(0, 3)) {
            case 0: break;
            case 1: file += "<target>" + takeText(in) + "</target>\n"; break;
            case 2: file += "<target state=\"needs-translation\">" + takeText(in) + "</target>\n"; break;
            default: file += "<target><![CDATA[" + takeText(in) + "]]></target>\n"; break;
            }
            if (in.ConsumeBool())
                file += "<note>" + takeText(in) + "</note>\n";
            file += "</trans-unit>\n";
        }
        file += "</body></file>\n";
    }
    file += "</xliff>\n";
    // Raw bytes of the input spliced in somewhere.
    if (in.remaining_bytes() > 0 && in.ConsumeBool()) {
        const auto at = in.ConsumeIntegralInRange<qsizetype>(0, file.size());
        const std::string raw = in.ConsumeRandomLengthString(16);
        file.insert(at, QByteArray(raw.data(), qsizetype(raw.size())));
    }
    return file;
}

struct Outcome
{
    std::optional<std::vector<TExchangeUnit>> units;
    QString error;
};

template <typename Read>
Outcome readWith(Read read, const QString &path)
{
    Outcome outcome;
    try {
        outcome.units = read(path);
    } catch (const EQuillonError &e) {
        outcome.error = e.message();
    }
    return outcome;
}

[[noreturn]] void fail(const char *what, const QByteArray &file)
{
    std::fprintf(stderr, "%s\nfile:\n%s\n", what, file.constData());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static QTemporaryDir dir;
    FuzzedDataProvider in(data, size);
    const QByteArray file = makeFile(in);
    const QString path = dir.filePath(QStringLiteral("fuzz.xlf"));
    {
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(file) != file.size())
            return 0;
    }
    const Outcome plain = readWith(ReadXliff, path);
    const Outcome qt = readWith(ReadXliffWithQt, path);
    if (plain.units.has_value() != qt.units.has_value())
        fail(plain.units ? "our reader read a file Qt's reader refuses" : "our reader refused a file Qt's reader reads",
             file);
    if (!plain.units) {
        if (plain.error != qt.error)
            fail("the two readers refuse the file in other words", file);
        return 0;
    }
    const std::vector<TExchangeUnit> &a = *plain.units;
    const std::vector<TExchangeUnit> &b = *qt.units;
    if (a.size() != b.size())
        fail("the readers read different numbers of units", file);
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].module != b[i].module || a[i].ident != b[i].ident || a[i].source != b[i].source
            || a[i].target != b[i].target || a[i].taskOnly != b[i].taskOnly || a[i].fuzzy != b[i].fuzzy
            || a[i].named != b[i].named || a[i].line != b[i].line)
            fail("the readers read a unit differently", file);
    }
    return 0;
}
