// Generated packs through the whole path: read, write, read again, and through
// the grid (built, a cell committed with the text it has, merge-saved). Each
// run makes the same packs from a fixed seed; QUILLON_ROUNDTRIP_SEED picks
// another. A failure names the seed and the pack's number.
#include "grid/GridActions.h"
#include "packs/LocaleResource.h"
#include "platform/TreeList.h"

#include <QFile>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <vector>

namespace {

constexpr int kPacks = 300;
constexpr quint32 kDefaultSeed = 20240613;

// How a generated pack is stored.
struct TFileEncoding
{
    const char *name;        // for messages
    const char *converter;   // QStringEncoder's name
    const char *declared;    // the declaration's encoding; null: the pack has none
    QByteArray bom;
    bool unicode;            // holds every character
};

const TFileEncoding kEncodings[] = {
    {"UTF-8", "UTF-8", "utf-8", {}, true},
    {"UTF-8 without declaration", "UTF-8", nullptr, {}, true},
    {"UTF-8 with byte-order mark", "UTF-8", "utf-8", "\xEF\xBB\xBF", true},
    {"UTF-16 LE", "UTF-16LE", "utf-16", QByteArray("\xFF\xFE", 2), true},
    {"UTF-16 BE", "UTF-16BE", "utf-16", QByteArray("\xFE\xFF", 2), true},
    {"UTF-32 LE", "UTF-32LE", nullptr, QByteArray("\xFF\xFE\0\0", 4), true},
    {"UTF-32 BE", "UTF-32BE", "UTF-32", QByteArray("\0\0\xFE\xFF", 4), true},
    {"GBK", "GBK", "GBK", {}, false},
    {"windows-1252", "windows-1252", "windows-1252", {}, false},
};

// One entry as the model knows it: what the file says and what reading it gives.
struct TEntry
{
    QString ident;
    QString source;     // as written in the file (entities and all)
    QString expected;   // the text after the reading rules
};
struct TModule
{
    QString name;       // the Name attribute's value as read
    std::vector<TEntry> entries;
};
struct TPackModel
{
    const TFileEncoding *encoding = nullptr;
    QString title;
    std::vector<TModule> modules;
    QString text;       // the whole file before encoding
};

// Module, identifier and text in document order: what a pack holds.
using TContent = QList<QStringList>;

TContent contentOf(const TbxLocaleResource &pack)
{
    TContent content;
    const xml::Document &doc = pack.Resource();
    for (qsizetype i = 0; i < pack.Modules().size(); ++i) {
        const xml::NodeId module = pack.Modules().at(i);
        for (xml::NodeId e = doc.firstChildElement(module); e != xml::NoNode; e = doc.nextSiblingElement(e))
            content.append({pack.ModuleNames().at(i), TbxLocaleResource::toQString(doc.name(e)),
                             TbxLocaleResource::toQString(doc.text(e))});
    }
    return content;
}

// Character data loses every code below 33 at both ends.
QString trimmed(const QString &text)
{
    qsizetype b = 0, e = text.size();
    while (b < e && text.at(b).unicode() < 33)
        ++b;
    while (e > b && text.at(e - 1).unicode() < 33)
        --e;
    return text.mid(b, e - b);
}

class TGenerator
{
public:
    explicit TGenerator(quint32 seed) : FRandom(seed) {}

    TPackModel pack(int number)
    {
        TPackModel model;
        model.encoding = &kEncodings[FRandom.bounded(int(std::size(kEncodings)))];
        FUnicode = model.encoding->unicode;
        FGbk = QByteArrayView(model.encoding->converter) == "GBK";
        // A code page gets the characters it has; whatever still does not fit
        // is made again (rarely needed).
        for (;;) {
            model.modules.clear();
            model.title = plain(1 + FRandom.bounded(8));
            const int modules = 1 + FRandom.bounded(4);
            for (int m = 0; m < modules; ++m) {
                TModule module;
                module.name = plain(1 + FRandom.bounded(6)) + QStringLiteral("_%1").arg(m);
                const int entries = 1 + FRandom.bounded(6);
                for (int i = 0; i < entries; ++i) {
                    TEntry entry;
                    entry.ident = ident() + QStringLiteral("_%1").arg(i);
                    text(entry.source, entry.expected);
                    entry.expected = trimmed(entry.expected);
                    module.entries.push_back(entry);
                }
                model.modules.push_back(module);
            }
            model.text = layout(model, number);
            if (model.encoding->unicode || fits(model.text, model.encoding->converter))
                return model;
        }
    }

private:
    int pick(int n) { return FRandom.bounded(n); }
    bool chance(int percent) { return pick(100) < percent; }

    static bool fits(const QString &text, const char *converter)
    {
        QStringEncoder encoder(converter, QStringConverter::Flag::Stateless);
        const QByteArray bytes = encoder(text);
        QStringDecoder decoder(converter, QStringConverter::Flag::Stateless);
        return !encoder.hasError() && QString(decoder(bytes)) == text;
    }

    // A character a text of this pack's encoding may hold.
    QString character()
    {
        static const char16_t latin[] = u"aZ09 éüßÆ€…çñ";
        static const char16_t cjk[] = u"中文汉字翻译語言確定";
        static const char16_t format[] = {0xFEFF, 0x200B, 0x200E, 0x202E, 0x00AD, 0x2060};
        static const char32_t astral[] = {0x1F600, 0x20000, 0x1D11E};
        const int kind = pick(10);
        if (!FUnicode) {
            if (FGbk)
                return kind < 5 ? QString(QChar(cjk[pick(int(std::size(cjk)) - 1)])) : QString(QChar(u'a' + pick(26)));
            return QString(QChar(latin[pick(int(std::size(latin)) - 1)]));
        }
        if (kind < 4)
            return QString(QChar(latin[pick(int(std::size(latin)) - 1)]));
        if (kind < 7)
            return QString(QChar(cjk[pick(int(std::size(cjk)) - 1)]));
        if (kind < 9)
            return QString(QChar(format[pick(int(std::size(format)))]));
        const char32_t c = astral[pick(int(std::size(astral)))];
        return QString::fromUcs4(&c, 1);
    }

    QString plain(int length)
    {
        QString s;
        for (int i = 0; i < length; ++i)
            s += character();
        return s;
    }

    // A valid XML name.
    QString ident()
    {
        static const char16_t first[] = u"abcXYZ_中文";
        static const char16_t rest[] = u"abcXYZ_09.-中文";
        QString s(QChar(first[pick(int(std::size(first)) - 1)]));
        if (FGbk || !FUnicode)
            s = QString(QChar(u'a' + pick(26)));
        for (int i = pick(8); i > 0; --i)
            s += FUnicode || FGbk ? QChar(rest[pick(int(std::size(rest)) - 1)]) : QChar(u'a' + pick(26));
        return s;
    }

    // An entry's text: what the file holds and what reading gives.
    void text(QString &source, QString &expected)
    {
        const bool longText = chance(3);
        const int pieces = longText ? 4000 : pick(12);
        for (int i = 0; i < pieces; ++i) {
            switch (pick(longText ? 6 : 12)) {
            case 0: source += u"&lt;"; expected += u'<'; break;
            case 1: source += u"&amp;"; expected += u'&'; break;
            case 2: {
                // ">", quotes and apostrophes may stand as they are in text
                static const char16_t raw[] = u">\"'";
                static const char16_t *const named[] = {u"&gt;", u"&quot;", u"&apos;"};
                const int k = pick(3);
                source += chance(50) ? QString(QChar(raw[k])) : QString::fromUtf16(named[k]);
                expected += QChar(raw[k]);
                break;
            }
            case 3: {
                // references stay as written, surrogates included
                static const char16_t *const refs[] = {u"&#65;", u"&#x4E2D;", u"&#xD800;", u"&#xDC00;", u"&#x1F600;", u"&#9;"};
                const QString ref = QString::fromUtf16(refs[pick(int(std::size(refs)))]);
                source += ref;
                expected += ref;
                break;
            }
            case 4: {
                static const char16_t *const blanks[] = {u"\t", u"\n", u"\r\n", u"  "};
                const QString blank = QString::fromUtf16(blanks[pick(int(std::size(blanks)))]);
                source += blank;
                expected += blank;
                break;
            }
            default: {
                const QString run = plain(1 + pick(longText ? 12 : 4));
                source += run;
                expected += run;
                break;
            }
            }
        }
    }

    static QString attribute(const QString &value)
    {
        QString out;
        for (const QChar c : value) {
            switch (c.unicode()) {
            case u'<': out += u"&lt;"; break;
            case u'>': out += u"&gt;"; break;
            case u'&': out += u"&amp;"; break;
            case u'"': out += u"&quot;"; break;
            case u'\'': out += u"&apos;"; break;
            default: out += c;
            }
        }
        return out;
    }

    // The file as a person or another tool might have laid it out: blanks
    // and line breaks between tags vary, modules and entries come unsorted.
    QString layout(const TPackModel &model, int number)
    {
        const auto gap = [this](int level) {
            static const char16_t *const gaps[] = {u"", u"\n", u"\r\n", u" "};
            QString g = QString::fromUtf16(gaps[pick(int(std::size(gaps)))]);
            if (!g.isEmpty() && g != u" ")
                g += QString(level, chance(50) ? u'\t' : u' ');
            return g;
        };
        QString s;
        if (model.encoding->declared)
            s += (chance(70) ? u"<?xml version=\"1.0\" encoding=\""_qs : u"<?xml encoding=\""_qs)
                 + QString::fromLatin1(model.encoding->declared) + u"\"?>\n"_qs;
        s += u"<LocaleResources LocaleID=\"%1\">"_qs.arg(1000 + number);
        s += gap(1) + u"<LocaleDescription>"_qs;
        s += gap(2) + u"<Title>"_qs + attribute(model.title) + u"</Title>"_qs;
        s += gap(2) + u"<Description>pack %1</Description>"_qs.arg(number);
        s += gap(2) + u"<Version>1.0</Version>"_qs + gap(1) + u"</LocaleDescription>"_qs;
        std::vector<size_t> order(model.modules.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::shuffle(order.begin(), order.end(), FRandom);
        for (const size_t m : order) {
            const TModule &module = model.modules[m];
            s += gap(1) + u"<Module Name=\""_qs + attribute(module.name) + u"\">"_qs;
            for (const TEntry &entry : module.entries)
                s += gap(2) + u'<' + entry.ident + u'>' + entry.source + u"</"_qs + entry.ident + u'>';
            s += gap(1) + u"</Module>"_qs;
        }
        s += u"\n</LocaleResources>\n"_qs;
        return s;
    }

    QRandomGenerator FRandom;
    bool FUnicode = true;
    bool FGbk = false;
};

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

} // namespace

class tst_RoundTrip : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void generatedPacksSurviveTheWholePath()
    {
        bool ok = false;
        const quint32 envSeed = qEnvironmentVariableIntValue("QUILLON_ROUNDTRIP_SEED", &ok);
        const quint32 seed = ok ? envSeed : kDefaultSeed;
        TGenerator generator(seed);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString source = dir.filePath(QStringLiteral("source.mui"));
        const QString first = dir.filePath(QStringLiteral("first.mui"));
        const QString merged = dir.filePath(QStringLiteral("merged.mui"));
        TTLAction action;
        int encodingsSeen = 0;
        std::vector<bool> seen(std::size(kEncodings));

        for (int n = 0; n < kPacks; ++n) {
            const TPackModel model = generator.pack(n);
            const QString where = QStringLiteral("seed %1, pack %2 (%3)").arg(seed).arg(n).arg(QString::fromLatin1(model.encoding->name));
            const auto at = [&where](const char *what) { return (where + u": "_qs + QString::fromLatin1(what)).toUtf8(); };
            const size_t encodingIndex = size_t(model.encoding - kEncodings);
            if (!seen[encodingIndex]) {
                seen[encodingIndex] = true;
                ++encodingsSeen;
            }
            QStringEncoder encoder(model.encoding->converter, QStringConverter::Flag::Stateless);
            writeFile(source, model.encoding->bom + QByteArray(encoder(model.text)));

            // The first read gives what the file says, after the reading rules.
            TbxLocaleResource pack;
            QVERIFY2(pack.LoadResource(source), at("the generated pack does not load as valid").constData());
            QVERIFY2(pack.XmlError().ErrorInfo().isEmpty() && pack.XmlError().WarningInfo().isEmpty(),
                     at("the structure check finds fault with a sound pack").constData());
            QCOMPARE(pack.Title(), trimmed(model.title));
            for (const TModule &module : model.modules)
                for (const TEntry &entry : module.entries)
                    QVERIFY2(pack.ReadStr(module.name, entry.ident, QStringLiteral("<absent>")) == entry.expected,
                             at("an entry's text is not what the file says").constData());
            const TContent content = contentOf(pack);

            // Written and read again: the same pack; written again: the same bytes.
            pack.SaveResource(first);
            TbxLocaleResource again;
            QVERIFY2(again.LoadResource(first), at("the written pack does not load as valid").constData());
            QVERIFY2(contentOf(again) == content, at("a written pack reads back otherwise").constData());
            QVERIFY2(again.Title() == pack.Title(), at("the title changed").constData());
            QVERIFY2(again.Resource().encoding().kind == pack.Resource().encoding().kind,
                     at("the encoding changed").constData());
            // (What a second save writes, without a second flush to the disk:
            // a few hundred of those take longer than everything else here.)
            QVERIFY2(again.Resource().save() == readFile(first), at("a second save gives other bytes").constData());

            // Through the grid: every cell shows its text whole; committing a
            // cell with the text it has changes nothing; the merge-save holds
            // every entry that has a text.
            TTreeList grid(3);
            action.UpdateTree(&pack, &again, &grid);
            int entryRows = 0;
            for (int row = 0; row < grid.Count(); ++row) {
                if (grid.Level(row) != 1)
                    continue;
                ++entryRows;
                QVERIFY2(grid.Text(row, 1) == grid.Text(row, 2), at("the grid shows two texts for one entry").constData());
                const QString expected = pack.ReadStr(grid.TextString(grid.Parent(row), 0), grid.TextString(row, 0), QString());
                QVERIFY2(grid.Text(row, 1) == expected, at("the grid does not show the pack's text").constData());
            }
            QCOMPARE(qsizetype(entryRows), content.size());
            // (An empty cell committed removes its entry: that is a change.)
            const int row = [&grid] {
                for (int r = grid.Count() - 1; r >= 0; --r)
                    if (grid.Level(r) == 1 && !grid.Text(r, 2).isEmpty())
                        return r;
                return -1;
            }();
            if (row >= 0) {
                grid.setData(grid.IndexOf(row, 2), grid.TextString(row, 2));
                QVERIFY2(!again.WriteStr(grid.TextString(grid.Parent(row), 0), grid.TextString(row, 0), grid.TextString(row, 2)),
                         at("committing a cell's own text changed the pack").constData());
            }
            action.SaveTree(&again, &grid, merged, false);
            TbxLocaleResource mergedPack;
            QVERIFY2(mergedPack.LoadResource(merged), at("the merge-saved pack does not load as valid").constData());
            TContent withText;
            for (const QStringList &entry : content)
                if (!entry.at(2).isEmpty())
                    withText.append(entry);
            QVERIFY2(contentOf(mergedPack) == withText, at("the merge-saved pack holds other texts").constData());
        }
        QCOMPARE(encodingsSeen, int(std::size(kEncodings)));
    }
};

QTEST_GUILESS_MAIN(tst_RoundTrip)
#include "tst_RoundTrip.moc"
