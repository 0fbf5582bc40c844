/*
 * Reads, edits and writes the XML of language packs in a flat node table. Document::load picks the
 * encoding from a byte-order mark or the declaration, transcodes anything but UTF-8, refuses NUL
 * bytes and invalid UTF-8, sizes the node table from a count of "<", then runs Parser. Parser
 * links nodes by parent, first, last, previous and next ids, and keeps each string as an offset
 * and length into the source bytes, or into an arena for expanded or edited strings. Parser
 * absorbs mismatched, surplus and early end tags so that the structure check can report them
 * later, and stops with a line number only on syntax it cannot read. Writer walks the tree without
 * recursion and puts each node on its own tab-indented line, into one buffer or in chunks to a
 * sink. save() converts that back to the file's encoding, and writes UTF-8 when the encoding
 * cannot hold a character.
 */
#include "XmlDocument.h"

#include <functional>

#include "platform/MemoryAdvice.h"
#include "platform/QuillonError.h"

#include <QHash>
#include <QStringDecoder>
#include <QStringEncoder>

#include <cstring>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace xml {

namespace {

// Only the four XML separator bytes count here: tags, attributes and declarations are split on
// them, while character data is trimmed of every byte below 33 instead.
inline bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Bytes that end a name in a tag, as a table: the name loop is the parser's hottest.
struct NameEnds
{
    // Indexed by the byte read as unsigned; true for each byte that ends a tag or attribute name.
    bool table[256] = {};
    // Being constexpr, the table is filled at compile time, so lookups cost one load and no setup.
    constexpr NameEnds()
    {
        for (const char c : {' ', '\t', '\n', '\r', '/', '>', '=', '<', '"', '\''})
            table[static_cast<unsigned char>(c)] = true;
    }
};
// A single table is shared by every name scan in the parser and by the entity reader.
constexpr NameEnds kNameEnds;

// Entities expanding into entities: a chain of more than this many is refused.
constexpr int kMaxEntityDepth = 64;

// The cast to unsigned char sends bytes of 0x80 and above to entries 128 to 255, which are false,
// so multi-byte UTF-8 characters stay inside a name.
inline bool endsName(char c)
{
    return kNameEnds.table[static_cast<unsigned char>(c)];
}

// One pass over the bytes before parsing: how many "<" there are (to size the
// node table) and where the first NUL is (a sign of UTF-16 without a byte-order mark).
struct Census
{
    // Number of "<" bytes seen, which load uses to reserve the node table.
    qsizetype markup = 0;
    // Offset of the first NUL byte, or -1 when the bytes hold none.
    qsizetype firstNul = -1;
};

// Stops at the first NUL, so the markup count is meaningful only when firstNul stays -1; load
// raises an error in the other case anyway.
Census takeCensus(const char *p, qsizetype n)
{
    Census c;
    qsizetype i = 0;
#if defined(__SSE2__)
    // Per-byte counters in a vector, folded into the total every 255 blocks
    // before they can overflow.
    const __m128i lt = _mm_set1_epi8('<');
    // Compared against the bytes it finds NULs, and summed against it it adds up the byte
    // counters.
    const __m128i zero = _mm_setzero_si128();
    while (i + 16 <= n) {
        __m128i counts = zero;
        __m128i nuls = zero;
        // A byte counter gains at most one per block, so 255 blocks is the most it can take before
        // it wraps.
        for (int block = 0; block < 255 && i + 16 <= n; ++block, i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
            // The compare gives 0xFF, that is -1, in each lane that holds "<", so subtracting adds
            // one to that lane. A block of sixteen "<" adds one to all sixteen lanes.
            counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(v, lt));
            nuls = _mm_or_si128(nuls, _mm_cmpeq_epi8(v, zero));
        }
        // The sum of absolute differences against zero adds the eight byte counters of each half
        // into two 64-bit lanes; both halves are then added to the total.
        const __m128i sums = _mm_sad_epu8(counts, zero);
        c.markup += _mm_cvtsi128_si64(sums) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums));
        // A NUL somewhere in this group of blocks: earlier groups held none, so memchr from the
        // start of the buffer lands on the first one and gives its exact offset.
        if (_mm_movemask_epi8(nuls)) {
            c.firstNul = static_cast<const char *>(std::memchr(p, 0, std::size_t(n))) - p;
            return c;
        }
    }
#endif
    // Handles the last fewer than 16 bytes, or the whole buffer when SSE2 is not available.
    for (; i < n; ++i) {
        if (p[i] == '<')
            ++c.markup;
        else if (p[i] == 0) {
            c.firstNul = i;
            return c;
        }
    }
    return c;
}

// The length check comes before memcmp, so a literal that would run past end is never compared.
bool startsWith(const char *p, const char *end, const char *literal)
{
    const std::size_t n = std::strlen(literal);
    return std::size_t(end - p) >= n && std::memcmp(p, literal, n) == 0;
}

// memchr looks for the literal's first byte only where the whole literal still fits: with "?>" and
// ten bytes left it scans nine positions, then memcmp confirms each hit. Returns nullptr when
// nothing matches, or when fewer bytes than the literal remain.
const char *find(const char *p, const char *end, const char *literal)
{
    const std::size_t n = std::strlen(literal);
    while (std::size_t(end - p) >= n) {
        const char *hit = static_cast<const char *>(std::memchr(p, literal[0], std::size_t(end - p) - n + 1));
        if (!hit)
            return nullptr;
        if (std::memcmp(hit, literal, n) == 0)
            return hit;
        p = hit + 1;
    }
    return nullptr;
}

// The value of a pseudo-attribute in a declaration's text, e.g. encoding="utf-8".
QByteArray pseudoAttribute(QByteArrayView decl, QByteArrayView name)
{
    // Each match of the name is checked in turn. i moves past the match before any check, so every
    // continue makes progress.
    qsizetype i = 0;
    while ((i = decl.indexOf(name, i)) >= 0) {
        // The name must start the text or follow a blank, so "xencoding" does not match
        // "encoding".
        const bool startOk = i == 0 || isBlank(decl[i - 1]);
        qsizetype j = i + name.size();
        i = j;
        if (!startOk)
            continue;
        while (j < decl.size() && isBlank(decl[j]))
            ++j;
        if (j >= decl.size() || decl[j] != '=')
            continue;
        ++j;
        while (j < decl.size() && isBlank(decl[j]))
            ++j;
        // The value must be quoted with " or '. Example: in ' version="1.0" encoding='utf-8'' the
        // name encoding gives utf-8.
        if (j >= decl.size() || (decl[j] != '"' && decl[j] != '\''))
            continue;
        const char quote = decl[j];
        const qsizetype close = decl.indexOf(quote, j + 1);
        // A value whose closing quote is missing gives an empty result rather than the rest of the
        // declaration.
        if (close < 0)
            return {};
        return decl.sliced(j + 1, close - j - 1).toByteArray();
    }
    return {};
}

// Compared in lower case. An empty name counts as UTF-8, since a declaration without an encoding
// means UTF-8.
bool isUtf8Name(const QByteArray &name)
{
    const QByteArray n = name.toLower();
    return n.isEmpty() || n == "utf-8" || n == "utf8" || n == "us-ascii" || n == "ascii";
}

// Maps the UTF-16 and UTF-32 kinds to Qt's converters. nullopt for UTF-8 and code pages lets
// callers tell wide encodings from the rest.
std::optional<QStringConverter::Encoding> wideEncoding(Encoding::Kind kind)
{
    switch (kind) {
    case Encoding::Utf16LE: return QStringConverter::Utf16LE;
    case Encoding::Utf16BE: return QStringConverter::Utf16BE;
    case Encoding::Utf32LE: return QStringConverter::Utf32LE;
    case Encoding::Utf32BE: return QStringConverter::Utf32BE;
    case Encoding::Utf8:
    case Encoding::CodePage: break;
    }
    return std::nullopt;
}

// Decoding keeps a U+FEFF that starts the text: any byte-order mark has been
// taken off already, so one left is a character of the text.
constexpr auto kKeepFeff = QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom;

} // namespace

// ---------------------------------------------------------------------------
// Encodings

Encoding detectEncoding(QByteArrayView bytes)
{
    // The branches below set kind only for the wide marks; UTF-8 with a mark is told apart from
    // plain UTF-8 by the bom flag alone.
    Encoding e;
    const auto u = reinterpret_cast<const unsigned char *>(bytes.data());
    const qsizetype n = bytes.size();
    // UTF-32 LE before UTF-16 LE: its mark begins with the other's.
    if (n >= 3 && u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF)
        e.bom = true;
    else if (n >= 4 && u[0] == 0xFF && u[1] == 0xFE && u[2] == 0 && u[3] == 0)
        e.kind = Encoding::Utf32LE;
    else if (n >= 4 && u[0] == 0 && u[1] == 0 && u[2] == 0xFE && u[3] == 0xFF)
        e.kind = Encoding::Utf32BE;
    else if (n >= 2 && u[0] == 0xFF && u[1] == 0xFE)
        e.kind = Encoding::Utf16LE;
    else if (n >= 2 && u[0] == 0xFE && u[1] == 0xFF)
        e.kind = Encoding::Utf16BE;
    // Every wide kind was chosen from its mark, so bom is always true for it.
    if (e.kind != Encoding::Utf8) {
        e.bom = true;
        return e;
    }
    // A UTF-8 byte-order mark settles the question and the declaration is not read.
    if (e.bom)
        return e;

    // Without a byte-order mark the declaration may name a code page. The
    // parser takes a declaration after leading blanks too, and so must this
    // look at it, or a saved copy would read differently.
    qsizetype at = 0;
    // Leading blanks are skipped the same way Parser::run skips them when it looks for the
    // declaration.
    while (at < n && isBlank(bytes[at]))
        ++at;
    // Only the first 1024 bytes after the blanks are searched for the declaration.
    const QByteArrayView head = bytes.sliced(at, std::min<qsizetype>(n - at, 1024));
    QByteArray declared;
    // "<?xml" must be followed by a blank or "?", so an instruction such as "<?xml-stylesheet" is
    // not read as the declaration.
    if (head.startsWith("<?xml") && head.size() > 5 && (isBlank(head[5]) || head[5] == '?')) {
        const qsizetype close = head.indexOf("?>");
        if (close > 0)
            declared = pseudoAttribute(head.sliced(5, close - 5), "encoding");
    }
    const QByteArray lower = declared.toLower();
    // An empty name, a UTF-8 or ASCII name, or a utf-16 or utf-32 name leaves the kind as UTF-8,
    // so the bytes are then parsed as they stand.
    if (isUtf8Name(declared) || lower.startsWith("utf-16") || lower.startsWith("utf-32"))
        return e;   // UTF-16/32 declared without a byte-order mark but readable as ASCII: the bytes decide
    // Any other name is kept as written and becomes the code page: encoding="windows-1252" gives
    // kind CodePage with that name.
    e.kind = Encoding::CodePage;
    e.codePage = declared;
    return e;
}

// Length of the byte-order mark in the file: 3 for UTF-8, 2 for UTF-16, 4 for UTF-32, and 0
// without a mark or for a code page.
qsizetype bomSize(const Encoding &encoding)
{
    if (!encoding.bom)
        return 0;
    switch (encoding.kind) {
    case Encoding::Utf8: return 3;
    case Encoding::Utf16LE:
    case Encoding::Utf16BE: return 2;
    case Encoding::Utf32LE:
    case Encoding::Utf32BE: return 4;
    case Encoding::CodePage: break;
    }
    return 0;
}

QString encodingName(const Encoding &encoding)
{
    // The code page name is returned as the declaration spelled it, so messages show the file's
    // own wording.
    if (encoding.kind == Encoding::CodePage)
        return QString::fromLatin1(encoding.codePage);
    if (const auto wide = wideEncoding(encoding.kind))
        return QString::fromLatin1(QStringConverter::nameForEncoding(*wide));
    return QStringLiteral("UTF-8");
}

// UTF-8 only loses its mark. Every other encoding is decoded to a QString and then encoded as
// UTF-8.
QByteArray decodeToUtf8(const QByteArray &bytes, const Encoding &encoding, const QString &path)
{
    if (encoding.kind == Encoding::Utf8)
        return bomSize(encoding) ? bytes.sliced(bomSize(encoding)) : bytes;
    // A code page decoder is looked up by its declared name; wide kinds use Qt's fixed converters.
    // Both keep a leading U+FEFF as text.
    QStringDecoder decoder = encoding.kind == Encoding::CodePage
        ? QStringDecoder(encoding.codePage.constData(), kKeepFeff)
        : QStringDecoder(*wideEncoding(encoding.kind), kKeepFeff);
    // A name Qt does not know gives an invalid decoder, and that becomes a file error naming the
    // encoding.
    if (!decoder.isValid())
        raiseFileError(path, QStringLiteral("the encoding \"%1\" is not supported").arg(encodingName(encoding)));
    // The mark is sliced off before decoding, which is why the decoder must keep any U+FEFF that
    // is left.
    const QString text = decoder(QByteArrayView(bytes).sliced(bomSize(encoding)));
    // Bytes that are invalid in the encoding stop the load instead of turning into replacement
    // characters.
    if (decoder.hasError())
        raiseFileError(path, QStringLiteral("the file is not valid %1").arg(encodingName(encoding)));
    return text.toUtf8();
}

// nullopt means the text cannot be written in the encoding; Document::save then writes UTF-8
// instead.
std::optional<QByteArray> encodeFromUtf8(QByteArrayView utf8, const Encoding &encoding)
{
    if (encoding.kind == Encoding::Utf8) {
        QByteArray out;
        // Three extra bytes leave room for the UTF-8 mark.
        out.reserve(utf8.size() + 3);
        if (encoding.bom)
            out.append("\xEF\xBB\xBF");
        out.append(utf8);
        return out;
    }
    // Every path except plain UTF-8 goes through a QString.
    const QString text = QStringDecoder(QStringConverter::Utf8, kKeepFeff).decode(utf8);
    if (const auto wide = wideEncoding(encoding.kind)) {
        // A mark is written only when the file that was read had one.
        QStringEncoder encoder(*wide, encoding.bom ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Stateless);
        QByteArray out = encoder(text);
        if (encoder.hasError())
            return std::nullopt;
        return out;
    }
    // Code pages are encoded by their declared name, without a mark.
    QStringEncoder encoder(encoding.codePage.constData(), QStringConverter::Flag::Stateless);
    if (!encoder.isValid())
        return std::nullopt;
    QByteArray out = encoder(text);
    // Some encoders replace what they cannot hold without flagging it, so
    // check the way back.
    QStringDecoder decoder(encoding.codePage.constData(), kKeepFeff);
    // The output is decoded again and compared with the text; any difference, an encoder error or
    // an unknown decoder means the code page cannot hold the text.
    if (encoder.hasError() || !decoder.isValid() || QString(decoder(out)) != text)
        return std::nullopt;
    return out;
}

// ---------------------------------------------------------------------------
// Parsing

class Parser
{
public:
    // A callback is kept only when the pointer is set and holds a callable target, so
    // closeInnermost needs to test just one pointer.
    Parser(Document &doc, const QString &path, const std::function<void(NodeId)> *rootChildClosed = nullptr)
        : d(doc), FPath(path), FRootChildClosed(rootChildClosed && *rootChildClosed ? rootChildClosed : nullptr)
    {
    }

    void run(qsizetype startOffset);

private:
    [[noreturn]] void fail(const char *at, const QString &reason) const;
    void text(const char *b, const char *e);
    void startTag(const char *&p);
    void reopenRoot();
    void endTag(const char *&p);
    void markup(const char *&p);
    void processingInstruction(const char *&p);
    void doctype(const char *&p);
    void readEntityDeclarations(const char *b, const char *e);
    Document::StrRef decoded(const char *b, const char *e);
    void expandInto(QByteArray &out, const char *b, const char *e, int depth);
    // With nothing open, nodes go to the document node; that is where comments and instructions
    // before the root end up.
    NodeId current() const { return FOpen.empty() ? d.documentNode() : FOpen.back(); }
    void closeInnermost()
    {
        // After the pop, an open list holding only the root means the closed element was a direct
        // child of the root. With {root, module, entry} open, closing entry does not call back;
        // closing module afterwards does, with module.
        const NodeId n = FOpen.back();
        FOpen.pop_back();
        if (FRootChildClosed && FOpen.size() == 1 && FOpen.front() == d.root())
            (*FRootChildClosed)(n);
    }
    Document::StrRef slice(const char *b, const char *e) const
    {
        // Offsets are relative to the start of the source and stored as 32 bits. load keeps the
        // source below sizeLimit, so they fit.
        return {std::uint32_t(b - FBase), std::uint32_t(e - b)};
    }

    // The document being filled. The parser writes into its node, attribute and arena tables
    // directly.
    Document &d;
    QString FPath;
    const std::function<void(NodeId)> *FRootChildClosed = nullptr;
    const char *FBase = nullptr;
    const char *FEnd = nullptr;
    // Set by run. Only a declaration that starts here counts as the document's declaration.
    const char *FFirstMarkup = nullptr;   // first byte that is not a blank
    // Elements opened but not yet closed, the innermost last.
    std::vector<NodeId> FOpen;
    // General entities of the internal subset, name to raw value; references inside a value are
    // expanded when it is used.
    QHash<QByteArray, QByteArray> FEntities;
    // Names of the entities that are being expanded, innermost last, so a reference back to one of
    // them is caught.
    QList<QByteArray> FExpanding;   // entities being expanded, to catch recursion
    // Bytes of entity values that may still be expanded during the whole parse.
    qsizetype FExpansionBudget = 0;
};

void Parser::fail(const char *at, const QString &reason) const
{
    int line = 1;
    for (const char *p = FBase; p < at && p < FEnd; ++p) {
        p = static_cast<const char *>(std::memchr(p, '\n', std::size_t(std::min(at, FEnd) - p)));
        if (!p)
            break;
        ++line;
    }
    // raiseFileError does not return, which matches the noreturn declaration of fail.
    raiseFileError(FPath, line, reason);
}

void Parser::run(qsizetype startOffset)
{
    FBase = d.FSource.constData();
    FEnd = FBase + d.FSource.size();
    // Ten times the source size, but at least 1 MiB: a 50 KB file may expand 1 MiB of entity
    // values, a 10 MB file 100 MB.
    FExpansionBudget = std::max<qsizetype>(qsizetype(10) * d.FSource.size(), qsizetype(1) << 20);

    // startOffset skips a UTF-8 byte-order mark, which load left in the source.
    const char *p = FBase + startOffset;
    FFirstMarkup = p;
    while (FFirstMarkup < FEnd && isBlank(*FFirstMarkup))
        ++FFirstMarkup;
    while (p < FEnd) {
        // Everything up to the next "<", or to the end, is character data.
        if (*p != '<') {
            const char *lt = static_cast<const char *>(std::memchr(p, '<', std::size_t(FEnd - p)));
            const char *e = lt ? lt : FEnd;
            text(p, e);
            p = e;
            continue;
        }
        // A "<" as the last byte cannot start any markup.
        if (p + 1 >= FEnd)
            fail(p, QStringLiteral("the file ends inside a tag"));
        // The byte after "<" decides the kind of markup: end tag, instruction, declaration-like
        // markup, or a start tag.
        switch (p[1]) {
        case '/': endTag(p); break;
        case '?': processingInstruction(p); break;
        case '!': markup(p); break;
        default: startTag(p); break;
        }
    }
    // Elements still open at the end are closed here; the structure check reports them.
    while (!FOpen.empty())
        closeInnermost();
}

// Blank runs between tags give no node at all, so indentation never turns into text.
void Parser::text(const char *b, const char *e)
{
    // Character data is trimmed of every code below 33 at both ends.
    while (b < e && static_cast<unsigned char>(*b) < 33)
        ++b;
    while (e > b && static_cast<unsigned char>(e[-1]) < 33)
        --e;
    if (b == e)
        return;
    // Text after the root's end tag reopens the root; text before any root has nothing to reopen,
    // and the next check fails on it.
    if (FOpen.empty())
        reopenRoot();
    if (FOpen.empty())
        fail(b, QStringLiteral("text outside the root element"));
    // Entity references are expanded here, which may move the string from the source into the
    // arena.
    Document::StrRef str = decoded(b, e);
    // An entity of the document type can bring blanks to either end; they go
    // too, or the text would lose them only when it is read again after a save.
    const QByteArrayView value = d.view(str);
    qsizetype front = 0;
    qsizetype back = value.size();
    while (front < back && static_cast<unsigned char>(value[front]) < 33)
        ++front;
    while (back > front && static_cast<unsigned char>(value[back - 1]) < 33)
        --back;
    if (front == back)
        return;
    // str.length may carry the ArenaBit flag; subtracting the trimmed count leaves the flag in
    // place. Example: the value "  hi " has size 5, front 2 and back 4, so offset grows by 2 and
    // length drops by 3, to 2.
    str.offset += std::uint32_t(front);
    str.length -= std::uint32_t(value.size() - (back - front));
    const NodeId n = d.newNode(NodeKind::Text, current());
    d.FNodes[n].str = str;
}

// On return p stands after the tag's ">" or "/>". Only a tag that ends with ">" stays open.
void Parser::startTag(const char *&p)
{
    const char *b = p + 1;
    const char *q = b;
    // A name ends at a blank, "/", ">", "=", "<" or a quote; "<>" and "< a" fail below as a tag
    // without a name.
    while (q < FEnd && !endsName(*q))
        ++q;
    if (q == b)
        fail(p, QStringLiteral("a tag without a name"));
    if (q >= FEnd)
        fail(p, QStringLiteral("the file ends inside the tag <%1").arg(QString::fromUtf8(b, q - b)));

    // An element after the root's end tag goes back into the root. When no root exists yet,
    // reopenRoot does nothing and this element becomes the root.
    if (FOpen.empty())
        reopenRoot();
    const NodeId parent = current();
    const NodeId n = d.newNode(NodeKind::Element, parent);
    d.FNodes[n].str = slice(b, q);

    // Attribute index 0 is the reserved slot that clear puts in the table, so 0 also means "no
    // attribute yet".
    std::uint32_t lastAttr = 0;
    for (;;) {
        while (q < FEnd && isBlank(*q))
            ++q;
        if (q >= FEnd)
            fail(p, QStringLiteral("the file ends inside the tag <%1").arg(QString::fromUtf8(b, d.name(n).size())));
        // Only a tag that ends with ">" is pushed as open; its children and its end tag follow.
        if (*q == '>') {
            FOpen.push_back(n);
            p = q + 1;
            return;
        }
        // "/>" closes the element at once. It is not pushed and gets no ReadAsPair flag, so it is
        // written back as "/>".
        if (*q == '/') {
            if (q + 1 < FEnd && q[1] == '>') {
                p = q + 2;
                return;
            }
            fail(q, QStringLiteral("unexpected \"/\" in the tag <%1").arg(QString::fromUtf8(b, d.name(n).size())));
        }
        // An attribute: name = "value"
        const char *an = q;
        while (q < FEnd && !endsName(*q))
            ++q;
        if (q == an)
            fail(q, QStringLiteral("unexpected character in the tag <%1").arg(QString::fromUtf8(b, d.name(n).size())));
        const char *ae = q;
        while (q < FEnd && isBlank(*q))
            ++q;
        // An attribute name must be followed by "=": a bare attribute such as "<a b>" fails here.
        if (q >= FEnd || *q != '=')
            fail(q < FEnd ? q : an, QStringLiteral("the attribute %1 has no value").arg(QString::fromUtf8(an, ae - an)));
        ++q;
        while (q < FEnd && isBlank(*q))
            ++q;
        if (q >= FEnd || (*q != '"' && *q != '\''))
            fail(q < FEnd ? q : an, QStringLiteral("the value of the attribute %1 is not quoted").arg(QString::fromUtf8(an, ae - an)));
        const char quote = *q++;
        const char *vb = q;
        // The value ends at the next byte equal to its opening quote; a ">" or the other quote
        // inside it is plain text.
        const char *ve = static_cast<const char *>(std::memchr(q, quote, std::size_t(FEnd - q)));
        if (!ve)
            fail(an, QStringLiteral("the value of the attribute %1 is not closed").arg(QString::fromUtf8(an, ae - an)));
        q = ve + 1;

        Document::Attr a;
        a.name = slice(an, ae);
        a.value = decoded(vb, ve);
        // The quote is kept so that the writer uses the same one; the value is escaped on writing,
        // so it cannot end early.
        a.quote = quote;
        const std::uint32_t index = std::uint32_t(d.FAttrs.size());
        d.FAttrs.push_back(a);
        // Attributes form a chain through next in file order; the first one is registered with its
        // element.
        if (lastAttr)
            d.FAttrs[lastAttr].next = index;
        else
            d.setFirstAttribute(n, index);
        lastAttr = index;
    }
}

// Text or an element after the root's end tag means that end tag came early:
// a stray copy closed the root before the rest of its content. What follows is read
// into the root, as though that end tag were a mismatch, so that the pack
// still loads and the structure check can point at the stray tag.
void Parser::reopenRoot()
{
    // When no element exists yet there is no root to reopen and FOpen stays empty.
    const NodeId root = d.root();
    if (root == NoNode)
        return;   // this is the root itself
    // Comments and instructions met since the end tag go into the root too,
    // where they stand in the file.
    for (NodeId c = d.FNodes[root].next; c != NoNode;) {
        const NodeId next = d.FNodes[c].next;
        // link does not unlink, so each node is taken out of the document node's chain first and
        // then appended to the root.
        d.removeNode(c);
        d.link(root, c);
        c = next;
    }
    // The root is open again, so the content that follows lands inside it.
    FOpen.push_back(root);
}

void Parser::endTag(const char *&p)
{
    const char *b = p + 2;
    const char *gt = b;
    // The name runs to the first ">"; no other syntax is checked in an end tag.
    while (gt < FEnd && *gt != '>')
        ++gt;
    if (gt >= FEnd)
        fail(p, QStringLiteral("the file ends inside an end tag"));
    // p moves past the tag before any recovery, so a stray end tag is skipped without touching the
    // tree.
    p = gt + 1;
    if (FOpen.empty())
        return;   // a surplus end tag; the structure check reports it
    const char *e = gt;
    // Trailing blanks are dropped: "</a >" closes a.
    while (e > b && isBlank(e[-1]))
        --e;
    const QByteArrayView name(b, e - b);

    // A mismatch is left for the structure check to report; the tree recovers
    // as well as it can. An end tag that names an open element (letter case
    // aside) closes it and everything opened inside it, so one unclosed entry
    // does not swallow the modules after it; any other end tag closes the
    // innermost element. The search is bounded so that deep files stay linear.
    std::size_t close = 1;
    // A match with the innermost name skips the search (reach 0, close 1). Otherwise up to 256
    // open elements are searched by namesEqual, from the innermost out.
    const std::size_t reach = d.name(FOpen.back()) == name ? 0 : std::min<std::size_t>(FOpen.size(), 256);
    for (std::size_t i = 1; i <= reach; ++i) {
        // Example: with {root, module, entry} open, "</module>" fails at i 1 and matches at i 2.
        // The loop below then closes entry, and module is closed after it. With no match, close
        // stays 1 and only entry is closed.
        if (namesEqual(d.name(FOpen[FOpen.size() - i]), name)) {
            close = i;
            break;
        }
    }
    while (--close > 0)
        closeInnermost();
    const NodeId n = FOpen.back();
    // An element closed by an end tag while still childless is marked, so it is written back as
    // "<a></a>" and not as "<a/>".
    if (d.FNodes[n].firstChild == NoNode)
        d.FNodes[n].flags |= Document::ReadAsPair;
    closeInnermost();
}

void Parser::processingInstruction(const char *&p)
{
    const char *b = p + 2;
    // The instruction runs to the first "?>"; none at all is an error.
    const char *e = find(b, FEnd, "?>");
    if (!e)
        fail(p, QStringLiteral("a processing instruction is not closed"));
    // "xml" followed by a blank, or by "?>" directly, is a declaration; "<?xml-model" stays an
    // instruction.
    const bool isDeclaration = (e - b) >= 3 && std::memcmp(b, "xml", 3) == 0 && (e - b == 3 || isBlank(b[3]));
    // Only at the very start (blanks aside) is it the declaration, where the
    // encoding is looked for before parsing; anywhere else it is an instruction.
    if (isDeclaration && p == FFirstMarkup) {
        // The declaration always goes under the document node. Its string starts after "xml",
        // since the writer writes "<?xml" itself.
        const NodeId n = d.newNode(NodeKind::Declaration, d.documentNode());
        d.FNodes[n].str = slice(b + 3, e);
    } else {
        // Instructions stay where they appear, inside the innermost open element.
        const NodeId n = d.newNode(NodeKind::ProcessingInstruction, current());
        d.FNodes[n].str = slice(b, e);
    }
    p = e + 2;
}

void Parser::markup(const char *&p)
{
    // The comment's string excludes "<!--" and "-->"; the writer adds both back.
    if (startsWith(p, FEnd, "<!--")) {
        const char *e = find(p + 4, FEnd, "-->");
        if (!e)
            fail(p, QStringLiteral("a comment is not closed"));
        const NodeId n = d.newNode(NodeKind::Comment, current());
        d.FNodes[n].str = slice(p + 4, e);
        p = e + 3;
        return;
    }
    if (startsWith(p, FEnd, "<![CDATA[")) {
        const char *e = find(p + 9, FEnd, "]]>");
        if (!e)
            fail(p, QStringLiteral("a CDATA section is not closed"));
        // CDATA after the root's end tag reopens the root, as text does; before any root it is an
        // error.
        if (FOpen.empty())
            reopenRoot();
        if (FOpen.empty())
            fail(p, QStringLiteral("a CDATA section outside the root element"));
        const NodeId n = d.newNode(NodeKind::CData, current());
        d.FNodes[n].str = slice(p + 9, e);
        p = e + 3;
        return;
    }
    // Anything after "<!" other than a comment, CDATA or DOCTYPE is refused below.
    if (startsWith(p, FEnd, "<!DOCTYPE")) {
        doctype(p);
        return;
    }
    fail(p, QStringLiteral("markup that is not a comment, a CDATA section or a document type declaration"));
}

void Parser::doctype(const char *&p)
{
    // Find the closing ">" outside quotes and outside the internal subset.
    const char *q = p + 9;
    // Bounds of the internal subset between "[" and "]", if the declaration has one.
    const char *subsetBegin = nullptr;
    const char *subsetEnd = nullptr;
    // Quoted strings are skipped whole, so a ">" inside a system or public id does not end the
    // declaration.
    while (q < FEnd && *q != '>') {
        if (*q == '"' || *q == '\'') {
            const char *close = static_cast<const char *>(std::memchr(q + 1, *q, std::size_t(FEnd - q - 1)));
            if (!close)
                break;
            q = close + 1;
            continue;
        }
        // Inside the subset, quotes and comments are skipped so that a "]" inside them does not
        // end it.
        if (*q == '[') {
            subsetBegin = ++q;
            while (q < FEnd && *q != ']') {
                if (*q == '"' || *q == '\'') {
                    const char *close = static_cast<const char *>(std::memchr(q + 1, *q, std::size_t(FEnd - q - 1)));
                    if (!close) {
                        // An unclosed quote in the subset runs to the end of the file, so the
                        // missing ">" is reported below.
                        q = FEnd;
                        break;
                    }
                    q = close + 1;
                } else if (startsWith(q, FEnd, "<!--")) {
                    const char *e = find(q + 4, FEnd, "-->");
                    q = e ? e + 3 : FEnd;
                } else {
                    ++q;
                }
            }
            // The subset ends at its "]"; past it, the outer scan goes on looking for ">".
            subsetEnd = q;
            if (q < FEnd)
                ++q;
            continue;
        }
        ++q;
    }
    if (q >= FEnd)
        fail(p, QStringLiteral("the document type declaration is not closed"));
    // Entities are read before the node is made, so references in the root's content can use them.
    if (subsetBegin)
        readEntityDeclarations(subsetBegin, subsetEnd);
    const NodeId n = d.newNode(NodeKind::Doctype, current());
    // The string runs from "DOCTYPE" up to the ">"; the writer adds "<!" and ">".
    d.FNodes[n].str = slice(p + 2, q);
    p = q + 1;
}

void Parser::readEntityDeclarations(const char *b, const char *e)
{
    const char *q = b;
    // Each "<!ENTITY" in the subset is read in turn; one it cannot use is skipped, and the search
    // goes on after its keyword.
    while ((q = find(q, e, "<!ENTITY")) != nullptr) {
        q += 8;
        while (q < e && isBlank(*q))
            ++q;
        // A "%" marks a parameter entity, which is never referenced from text.
        if (q < e && *q == '%')
            continue;   // parameter entities do not reach the document's text
        const char *nb = q;
        while (q < e && !endsName(*q))
            ++q;
        const QByteArray name(nb, q - nb);
        while (q < e && isBlank(*q))
            ++q;
        // Only entities with a quoted literal value are kept; a SYSTEM or PUBLIC declaration
        // leaves references to it untouched.
        if (q >= e || (*q != '"' && *q != '\''))
            continue;   // external entities are never loaded; their references stay as written
        const char quote = *q++;
        const char *vb = q;
        // A value without its closing quote ends the reading of declarations.
        const char *ve = static_cast<const char *>(std::memchr(q, quote, std::size_t(e - q)));
        if (!ve)
            break;
        // The first declaration of a name wins, as in XML; an empty name is ignored.
        if (!name.isEmpty() && !FEntities.contains(name))
            FEntities.insert(name, QByteArray(vb, ve - vb));
        q = ve + 1;
    }
}

Document::StrRef Parser::decoded(const char *b, const char *e)
{
    // Without any "&" the string stays a slice of the source and nothing is copied.
    if (!std::memchr(b, '&', std::size_t(e - b)))
        return slice(b, e);
    QByteArray out;
    out.reserve(e - b);
    expandInto(out, b, e, 0);
    // When expansion changes nothing, as with only numeric references or unknown names, the source
    // slice is kept and the arena does not grow.
    if (out.size() == e - b && std::memcmp(out.constData(), b, std::size_t(e - b)) == 0)
        return slice(b, e);
    // Expanded text must still fit within the size limit next to what the arena already holds.
    if (d.FArena.size() + out.size() >= Document::sizeLimit())
        raiseFileError(FPath, QStringLiteral("the document type's entities expand beyond the size a pack can hold"));
    // The expanded text is stored in the arena, and its reference carries the arena flag.
    return d.store(out);
}

void Parser::expandInto(QByteArray &out, const char *b, const char *e, int depth)
{
    const char *p = b;
    while (p < e) {
        const char *amp = static_cast<const char *>(std::memchr(p, '&', std::size_t(e - p)));
        if (!amp) {
            out.append(p, e - p);
            return;
        }
        out.append(p, amp - p);
        const char *semi = amp + 1;
        // A name is scanned at most 64 bytes past "&" and ends at ";", another "&" or a blank.
        while (semi < e && semi - amp <= 64 && *semi != ';' && *semi != '&' && !isBlank(*semi))
            ++semi;
        // An "&" not followed by a name and ";" stays a literal "&": "a & b" comes out unchanged.
        if (semi >= e || *semi != ';') {
            out.append('&');
            p = amp + 1;
            continue;
        }
        const QByteArrayView name(amp + 1, semi - amp - 1);
        p = semi + 1;
        // The five predefined entities are always replaced, even without a document type.
        if (name == "lt")
            out.append('<');
        else if (name == "gt")
            out.append('>');
        else if (name == "amp")
            out.append('&');
        else if (name == "apos")
            out.append('\'');
        else if (name == "quot")
            out.append('"');
        else {
            // A name starting with "#" or an undeclared name is copied as written, ";" included:
            // "&#65;" stays "&#65;".
            const auto it = name.isEmpty() || name[0] == '#' ? FEntities.cend() : FEntities.constFind(name.toByteArray());
            if (it == FEntities.cend()) {
                // Numeric character references and unknown entities stay as written.
                out.append(amp, p - amp);
                continue;
            }
            // A name that is already being expanded means a cycle, such as a that refers to b
            // while b refers to a.
            if (FExpanding.contains(it.key()))
                raiseFileError(FPath, QStringLiteral("the entity \"%1\" refers to itself").arg(QString::fromUtf8(it.key())));
            // kMaxEntityDepth bounds nesting even without a cycle, which also bounds the
            // recursion.
            if (depth >= kMaxEntityDepth)
                raiseFileError(FPath, QStringLiteral("the entity \"%1\" lies deeper than %2 entities inside each other")
                                          .arg(QString::fromUtf8(it.key()))
                                          .arg(kMaxEntityDepth));
            // The budget is charged with each value's raw size on every use, across the whole
            // parse: a 1000-byte entity used 1000 times costs 1,000,000.
            FExpansionBudget -= it.value().size();
            if (FExpansionBudget < 0)
                raiseFileError(FPath, QStringLiteral("the document type's entities expand beyond the allowed size"));
            // The name is pushed for the recursive expansion and popped right after, so the same
            // entity may be used again later, side by side.
            FExpanding.append(it.key());
            const QByteArray value = it.value();
            expandInto(out, value.constData(), value.constData() + value.size(), depth + 1);
            FExpanding.removeLast();
        }
    }
}

// ---------------------------------------------------------------------------
// Writing

class Writer
{
public:
    // Writes the document's tree as text. A Writer is built for one run.
    explicit Writer(const Document &doc) : d(doc) {}
    QByteArray run(const QByteArray *declarationEncoding);
    // With a sink, run() hands the text over in pieces of about `chunk`
    // bytes as it goes and returns nothing itself.
    void setSink(const std::function<void(QByteArrayView)> *sink, qsizetype chunk)
    {
        FSink = sink;
        FChunk = chunk;
    }

private:
    // Writes go through a raw cursor: QByteArray::data() checks for sharing on
    // every call, which shows on a writer that appends millions of short pieces.
    void reserve(qsizetype n)
    {
        // Keeps 16 spare bytes and grows to double the capacity, or to what is needed plus 4096
        // bytes, whichever is larger.
        if (FSize + n + 16 > FCapacity) {
            FOut.resize(std::max(FCapacity * 2, FSize + n + 4096));
            // Resizing may move the data, so the raw cursor must be taken again.
            FBuf = FOut.data();
            FCapacity = FOut.size();
        }
    }
    void put(char c)
    {
        reserve(1);
        FBuf[FSize++] = c;
    }
    void put(QByteArrayView v)
    {
        reserve(v.size());
        std::memcpy(FBuf + FSize, v.data(), std::size_t(v.size()));
        FSize += v.size();
    }
    // Indentation stops growing past a depth no pack reaches: a pathological file
    // of a million nested elements would otherwise write a terabyte of tabs.
    static constexpr int MaxIndent = 100;
    // Depth 150 writes 100 tabs, the same as depth 100.
    void indent(int depth)
    {
        depth = std::min(depth, MaxIndent);
        reserve(depth);
        std::memset(FBuf + FSize, '\t', std::size_t(depth));
        FSize += depth;
    }
    void escaped(QByteArrayView v);
    void startTag(NodeId n);
    void leaf(NodeId n, int depth, const QByteArray *declarationEncoding);
    bool onlyText(NodeId n) const;

    // Hands the bytes written so far to the sink and starts over at the front of the same buffer.
    void flush()
    {
        if (FSize > 0)
            (*FSink)(QByteArrayView(FBuf, FSize));
        FSize = 0;
    }

    const Document &d;
    const std::function<void(QByteArrayView)> *FSink = nullptr;
    qsizetype FChunk = 0;
    // Its size is the capacity; only the first FSize bytes hold output, and run trims it to those.
    QByteArray FOut;
    char *FBuf = nullptr;
    qsizetype FCapacity = 0;
    qsizetype FSize = 0;
};

namespace {

// Position of the first character that must be written as an entity, or n.
qsizetype findEscape(const char *p, qsizetype n)
{
    // The first of the five bytes ", &, ', < and > that must be written as an entity.
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i quot = _mm_set1_epi8('"');
    const __m128i amp = _mm_set1_epi8('&');
    const __m128i apos = _mm_set1_epi8('\'');
    const __m128i lt = _mm_set1_epi8('<');
    const __m128i gt = _mm_set1_epi8('>');
    // Each block of 16 bytes is compared with all five bytes at once; movemask sets one bit per
    // matching byte, and the lowest set bit is the first match. A mask of 0b1000 gives i + 3.
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quot), _mm_cmpeq_epi8(v, amp)),
                                         _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, apos), _mm_cmpeq_epi8(v, lt)),
                                                      _mm_cmpeq_epi8(v, gt)));
        if (const unsigned mask = unsigned(_mm_movemask_epi8(hit)))
            return i + __builtin_ctz(mask);
    }
#endif
    // The last fewer than 16 bytes, or every byte when SSE2 is not available.
    for (; i < n; ++i) {
        const char c = p[i];
        if (c == '"' || c == '&' || c == '\'' || c == '<' || c == '>')
            return i;
    }
    return n;
}

} // namespace

void Writer::escaped(QByteArrayView v)
{
    const char *p = v.data();
    qsizetype n = v.size();
    for (;;) {
        // Copies the run up to the next special byte, writes its entity, and goes on after it:
        // "a<b" becomes "a&lt;b".
        const qsizetype at = findEscape(p, n);
        put(QByteArrayView(p, at));
        if (at == n)
            return;
        switch (p[at]) {
        case '"': put(QByteArrayView("&quot;", 6)); break;
        case '&': put(QByteArrayView("&amp;", 5)); break;
        case '\'': put(QByteArrayView("&apos;", 6)); break;
        case '<': put(QByteArrayView("&lt;", 4)); break;
        // findEscape stops only at the five special bytes, so whatever is not one of the first
        // four is ">".
        default: put(QByteArrayView("&gt;", 4)); break;
        }
        p += at + 1;
        n -= at + 1;
    }
}

// Leaves the tag open; the caller writes ">", "/>" or "></name>".
void Writer::startTag(NodeId n)
{
    put('<');
    put(d.name(n));
    // Walks the attribute chain from the element's first attribute; index 0 ends it.
    for (std::uint32_t a = d.firstAttribute(n); a; a = d.FAttrs[a].next) {
        const Document::Attr &attr = d.FAttrs[a];
        put(' ');
        put(d.view(attr.name));
        put('=');
        // The value is written in its original quote and escaped, so both quote kinds inside it
        // become entities.
        put(attr.quote);
        escaped(d.view(attr.value));
        put(attr.quote);
    }
}

// Also true for an element with no children at all.
bool Writer::onlyText(NodeId n) const
{
    for (NodeId c = d.FNodes[n].firstChild; c != NoNode; c = d.FNodes[c].next) {
        const NodeKind k = d.FNodes[c].kind;
        if (k != NodeKind::Text && k != NodeKind::CData)
            return false;
    }
    return true;
}

// A node that takes one line of its own: anything but an element with element children.
void Writer::leaf(NodeId n, int depth, const QByteArray *declarationEncoding)
{
    const Document::Node &node = d.FNodes[n];
    indent(depth);
    switch (node.kind) {
    case NodeKind::Text:
        // Text is escaped; CDATA below is written as it was read.
        escaped(d.view(node.str));
        break;
    case NodeKind::CData:
        put(QByteArrayView("<![CDATA[", 9));
        put(d.view(node.str));
        put(QByteArrayView("]]>", 3));
        break;
    case NodeKind::Comment:
        put("<!--");
        put(d.view(node.str));
        put("-->");
        break;
    case NodeKind::ProcessingInstruction:
        put("<?");
        put(d.view(node.str));
        put("?>");
        break;
    case NodeKind::Declaration:
        put("<?xml");
        // An encoding is passed only when save falls back to UTF-8 and the declaration must say
        // so.
        if (declarationEncoding) {
            // Rewrite only the encoding's value; everything else stays as it was.
            const QByteArray decl = d.view(node.str).toByteArray();
            // The old value is found after the word "encoding" and replaced in place: '
            // version="1.0" encoding="gbk"' becomes ' version="1.0" encoding="utf-8"'.
            const QByteArray old = pseudoAttribute(decl, "encoding");
            const qsizetype at = decl.indexOf("encoding");
            const qsizetype valueAt = at >= 0 ? decl.indexOf(old, at) : -1;
            if (valueAt >= 0)
                put(QByteArray(decl).replace(valueAt, old.size(), *declarationEncoding));
            else
                put(decl + " encoding=\"" + *declarationEncoding + "\"");
        } else {
            put(d.view(node.str));
        }
        put("?>");
        break;
    case NodeKind::Doctype:
        put("<!");
        put(d.view(node.str));
        put('>');
        break;
    case NodeKind::Element:
        startTag(n);
        // A childless element is written as a pair only when it was read as one or marked
        // ReadAsPair elsewhere.
        if (node.firstChild == NoNode) {
            if (node.flags & Document::ReadAsPair) {
                put("></");
                put(d.name(n));
                put('>');
            } else {
                put("/>");
            }
        } else {
            // Only elements with nothing but text or CDATA children get here with children, and
            // these are written inline on the element's line.
            put('>');
            for (NodeId c = node.firstChild; c != NoNode; c = d.FNodes[c].next) {
                if (d.FNodes[c].kind == NodeKind::Text) {
                    escaped(d.view(d.FNodes[c].str));
                } else {
                    put(QByteArrayView("<![CDATA[", 9));
                    put(d.view(d.FNodes[c].str));
                    put(QByteArrayView("]]>", 3));
                }
            }
            put("</");
            put(d.name(n));
            put('>');
        }
        break;
    // The document node is never a child, so this case is never reached from run.
    case NodeKind::Document:
        break;
    }
    // Every leaf takes exactly one line.
    put('\n');
}

QByteArray Writer::run(const QByteArray *declarationEncoding)
{
    if (FSink) {
        // With a sink the buffer holds one chunk plus 64 KiB, since one node can run past the
        // chunk before the next flush.
        FOut = QByteArray(FChunk + 65536, Qt::Uninitialized);
    } else {
        // The estimate is the source and arena sizes plus 4096 bytes; indentation can make the
        // output larger, and then reserve grows the buffer.
        FOut = QByteArray(d.FSource.size() + d.FArena.size() + 4096, Qt::Uninitialized);
        adviseHugePages(FOut.data(), FOut.size());
    }
    FBuf = FOut.data();
    FCapacity = FOut.size();
    // Iterative walk: elements with element (or other non-text) children open a
    // block; everything else is one line. Depth is unbounded, the stack is ours.
    struct Frame
    {
        NodeId node;
        NodeId next;
    };
    // Each frame holds an open block and the next child of it to write.
    std::vector<Frame> stack;
    // The document node's frame sits at depth 0, so top-level nodes get no indentation.
    stack.push_back({d.documentNode(), d.FNodes[d.documentNode()].firstChild});
    while (!stack.empty()) {
        // Output goes to the sink only between nodes, so pieces are at least the chunk size and
        // may be a little larger.
        if (FSink && FSize >= FChunk)
            flush();
        Frame &f = stack.back();
        const int depth = int(stack.size()) - 1;
        // All children are written: the block's end tag goes one level out. The root's frame is at
        // depth 1, so its end tag gets no tab.
        if (f.next == NoNode) {
            const NodeId done = f.node;
            stack.pop_back();
            // The document node has no tags of its own.
            if (done != d.documentNode()) {
                indent(depth - 1);
                put("</");
                put(d.name(done));
                put(">\n");
            }
            continue;
        }
        const NodeId c = f.next;
        // The frame moves to the next sibling before this child is written, because pushing a
        // frame below may move the stack's storage.
        f.next = d.FNodes[c].next;
        const Document::Node &node = d.FNodes[c];
        if (f.next != NoNode) {
            // Sorted entries sit in the node table out of writing order; fetch
            // the next sibling's data while this one is written.
            const Document::Node &ahead = d.FNodes[f.next];
            prefetchMemory(d.view(ahead.str).data());
            if (ahead.firstChild != NoNode)
                prefetchMemory(&d.FNodes[ahead.firstChild]);
            if (ahead.next != NoNode)
                prefetchMemory(&d.FNodes[ahead.next]);
        }
        // A nameless element, such as the placeholder root made by clear, is skipped together with
        // everything under it.
        if (node.kind == NodeKind::Element && node.str.length == 0) {
            // The nameless root of a cleared document has no written form.
            continue;
        }
        // An element with any child other than text or CDATA opens a block: start tag on its own
        // line, children one level deeper.
        if (node.kind == NodeKind::Element && node.firstChild != NoNode && !onlyText(c)) {
            indent(depth);
            startTag(c);
            put(">\n");
            stack.push_back({c, node.firstChild});
            continue;
        }
        // Only a declaration can have its encoding rewritten.
        leaf(c, depth, node.kind == NodeKind::Declaration ? declarationEncoding : nullptr);
    }
    // With a sink, the rest of the buffer goes out here and nothing is returned.
    if (FSink) {
        flush();
        return {};
    }
    // The buffer is trimmed from its capacity to the bytes written.
    FOut.resize(FSize);
    return std::move(FOut);
}

// ---------------------------------------------------------------------------
// Document

Document::Document()
{
    // A new document is what clear makes: a document node and a nameless root.
    clear();
}

void Document::clear()
{
    FSource.clear();
    FArena.clear();
    FNodes.clear();
    FAttrs.clear();
    FAttrOwners.clear();
    // Slot 0 of the node table stays unused and slot 1 becomes the document node.
    FNodes.resize(2);
    FNodes[1].kind = NodeKind::Document;
    // Attribute slot 0 is reserved, so index 0 can end a chain and mean "no attribute".
    FAttrs.resize(1);
    FEncoding = Encoding();
    // The nameless root gives a new document an element to build on; the writer skips it until it
    // has a name.
    newNode(NodeKind::Element, documentNode());
}

NodeId Document::newNode(NodeKind kind, NodeId parent)
{
    // New nodes go to the end of the table, so ids only grow and a node never moves to another id.
    const NodeId n = NodeId(FNodes.size());
    FNodes.emplace_back();
    FNodes[n].kind = kind;
    // A new node becomes the last child of its parent.
    link(parent, n);
    return n;
}

// Appends child at the end of parent's children. It does not unlink child from a former parent, so
// callers must remove it first.
void Document::link(NodeId parent, NodeId child)
{
    Node &c = FNodes[child];
    Node &p = FNodes[parent];
    c.parent = parent;
    c.next = NoNode;
    c.prev = p.lastChild;
    if (p.lastChild != NoNode)
        FNodes[p.lastChild].next = child;
    else
        p.firstChild = child;
    p.lastChild = child;
}

namespace {
// Two GiB by default, shared by every document in the process.
qsizetype gSizeLimit = qsizetype(0x80000000u);
}

qsizetype Document::sizeLimit()
{
    return gSizeLimit;
}

void Document::setSizeLimit(qsizetype bytes)
{
    // Kept between 1 and ArenaBit so that offsets and lengths stay clear of the arena flag.
    gSizeLimit = std::clamp<qsizetype>(bytes, 1, qsizetype(ArenaBit));
}

Document::StrRef Document::store(QByteArrayView bytes)
{
    // The arena only grows: a replaced name, text or value keeps its old bytes until clear.
    if (FArena.size() + bytes.size() >= sizeLimit())
        throw EQuillonError(QStringLiteral("The document is too large."));
    StrRef s;
    s.offset = std::uint32_t(FArena.size());
    // The ArenaBit flag in the length marks the string as an arena string rather than a slice of
    // the source.
    s.length = std::uint32_t(bytes.size()) | ArenaBit;
    FArena.append(bytes.data(), bytes.size());
    return s;
}

void Document::load(const QByteArray &bytes, const QString &path, const std::function<void(NodeId)> &rootChildClosed)
{
    clear();
    // The nameless root from clear is dropped: the first element in the file becomes the root.
    FNodes.resize(2);   // drop the nameless root; the file decides what the root is
    FNodes[1].firstChild = FNodes[1].lastChild = NoNode;

    try {
        // Checked before any work, since offsets into the source must fit below the limit.
        if (bytes.size() >= sizeLimit())
            raiseFileError(path, QStringLiteral("the file is too large to be a language pack"));

        FEncoding = detectEncoding(bytes);
        // UTF-8 is parsed where it lies, after its byte-order mark; any other
        // encoding is transcoded to UTF-8 first.
        qsizetype start = 0;
        // UTF-8 is parsed in place, with the mark skipped by the start offset.
        if (FEncoding.kind == Encoding::Utf8) {
            FSource = bytes;
            start = bomSize(FEncoding);
        } else {
            FSource = decodeToUtf8(bytes, FEncoding, path);
        }
        // Transcoding can make the text larger than the file (a code page or
        // UTF-16 text of Chinese grows by half); slices of it must still fit.
        if (FSource.size() >= sizeLimit())
            raiseFileError(path, QStringLiteral("the file is too large to be a language pack once read as UTF-8"));

        const QByteArrayView body = QByteArrayView(FSource).sliced(start);
        const Census census = takeCensus(body.data(), body.size());
        if (census.firstNul >= 0) {
            // The line is the count of line breaks before the NUL, plus one.
            const qsizetype line = body.first(census.firstNul).count('\n') + 1;
            raiseFileError(path, line, QStringLiteral("the file contains a NUL character "
                                                      "(is it UTF-16 without a byte-order mark?)"));
        }
        if (!body.isValidUtf8()) {
            // Find the first bad sequence to name its line.
            qsizetype lo = 0, hi = body.size();
            // A binary search keeps lo on a valid prefix and hi on an invalid one until they are
            // at most 64 bytes apart; the line where the valid prefix ends is the one named.
            while (hi - lo > 64) {
                const qsizetype mid = lo + (hi - lo) / 2;
                if (body.first(mid).isValidUtf8())
                    lo = mid;
                else
                    hi = mid;
            }
            const qsizetype line = body.first(lo).count('\n') + 1;
            raiseFileError(path, line, QStringLiteral("the bytes are not valid UTF-8"));
        }
        // Nearly every node of a pack starts with "<" (an entry is two "<" and
        // two nodes), so their count sizes the node table without regrowth.
        FNodes.reserve(std::size_t(census.markup) + 16);
        adviseHugePages(FNodes.data(), qsizetype(FNodes.capacity() * sizeof(Node)));
        // Parsing starts after the mark, and the callback fires for each element closed directly
        // under the root.
        Parser(*this, path, &rootChildClosed).run(start);
    } catch (...) {
        // Any failure leaves an empty document with its nameless root, never half a tree, and the
        // error goes on to the caller.
        clear();
        throw;
    }
}

void Document::save(const std::function<void(QByteArrayView)> &sink) const
{
    // Other encodings are written as a whole in memory and handed over in one piece.
    if (FEncoding.kind != Encoding::Utf8) {
        // Other encodings are converted as a whole.
        sink(save());
        return;
    }
    // The mark goes out first, then the text in chunks of 1 MiB.
    if (FEncoding.bom)
        sink(QByteArrayView("\xEF\xBB\xBF"));
    constexpr qsizetype kChunk = 1 << 20;
    Writer writer(*this);
    writer.setSink(&sink, kChunk);
    writer.run(nullptr);
}

QByteArray Document::save() const
{
    switch (FEncoding.kind) {
    case Encoding::Utf8: {
        QByteArray out = Writer(*this).run(nullptr);
        if (FEncoding.bom)
            out.prepend("\xEF\xBB\xBF");
        return out;
    }
    case Encoding::Utf16LE:
    case Encoding::Utf16BE:
    case Encoding::Utf32LE:
    case Encoding::Utf32BE:
    case Encoding::CodePage: {
        const QByteArray utf8 = Writer(*this).run(nullptr);
        // Converted back to the file's own encoding when every character fits.
        if (std::optional<QByteArray> out = encodeFromUtf8(utf8, FEncoding))
            return *std::move(out);
        // Some character has no form in the code page: write UTF-8 and say so in
        // the declaration rather than lose the character.
        const QByteArray utf8Name = "utf-8";
        return Writer(*this).run(&utf8Name);
    }
    }
    return {};
}

// True also for a root whose only children are text, comments or other non-elements, as long as it
// has none at all; any child counts.
bool Document::isEmpty() const
{
    const NodeId r = root();
    return r == NoNode || FNodes[r].firstChild == NoNode;
}

// The root is the first element child of the document node, or NoNode when there is none.
NodeId Document::root() const
{
    for (NodeId c = FNodes[documentNode()].firstChild; c != NoNode; c = FNodes[c].next)
        if (FNodes[c].kind == NodeKind::Element)
            return c;
    return NoNode;
}

// A root made here is nameless until setName gives it one, and is appended after any existing
// top-level nodes.
NodeId Document::ensureRoot()
{
    const NodeId r = root();
    return r != NoNode ? r : newNode(NodeKind::Element, documentNode());
}

void Document::setUtf8Declaration()
{
    // The encoding goes back to the default, plain UTF-8 without a mark.
    FEncoding = Encoding();
    NodeId decl = NoNode;
    // When there are several declarations the loop keeps the last one, and that one is reused.
    for (NodeId c = FNodes[documentNode()].firstChild; c != NoNode; c = FNodes[c].next)
        if (FNodes[c].kind == NodeKind::Declaration)
            decl = c;
    // A new declaration is linked in front of all top-level nodes by hand, since link only
    // appends.
    if (decl == NoNode) {
        decl = NodeId(FNodes.size());
        FNodes.emplace_back();
        FNodes[decl].kind = NodeKind::Declaration;
        FNodes[decl].parent = documentNode();
        // The declaration goes before everything else.
        Node &docNode = FNodes[documentNode()];
        FNodes[decl].next = docNode.firstChild;
        if (docNode.firstChild != NoNode)
            FNodes[docNode.firstChild].prev = decl;
        else
            docNode.lastChild = decl;
        docNode.firstChild = decl;
    }
    // The writer adds "<?xml" and "?>" around this text.
    FNodes[decl].str = store(" version=\"1.0\" encoding=\"utf-8\"");
}

NodeId Document::firstChildElement(NodeId n) const
{
    for (NodeId c = FNodes[n].firstChild; c != NoNode; c = FNodes[c].next)
        if (FNodes[c].kind == NodeKind::Element)
            return c;
    return NoNode;
}

NodeId Document::nextSiblingElement(NodeId n) const
{
    for (NodeId c = FNodes[n].next; c != NoNode; c = FNodes[c].next)
        if (FNodes[c].kind == NodeKind::Element)
            return c;
    return NoNode;
}

// Counts element children only; text, comments and instructions are skipped.
int Document::childElementCount(NodeId n) const
{
    int count = 0;
    for (NodeId c = FNodes[n].firstChild; c != NoNode; c = FNodes[c].next)
        if (FNodes[c].kind == NodeKind::Element)
            ++count;
    return count;
}

void Document::setName(NodeId n, QByteArrayView utf8)
{
    // The name is stored in the arena; the old bytes stay where they were.
    FNodes[n].str = store(utf8);
}

QByteArray Document::text(NodeId element) const
{
    QByteArray out;
    // Joins text and CDATA children in order, skipping any element between them.
    for (NodeId c = FNodes[element].firstChild; c != NoNode; c = FNodes[c].next) {
        const NodeKind k = FNodes[c].kind;
        if (k == NodeKind::Text || k == NodeKind::CData)
            out.append(view(FNodes[c].str));
    }
    return out;
}

// One piece is returned as a view with no copy. A second piece makes the whole text be built in
// scratch, and the view is then valid as long as scratch is unchanged.
QByteArrayView Document::textView(NodeId element, QByteArray &scratch) const
{
    NodeId piece = NoNode;
    for (NodeId c = FNodes[element].firstChild; c != NoNode; c = FNodes[c].next) {
        const NodeKind k = FNodes[c].kind;
        if (k != NodeKind::Text && k != NodeKind::CData)
            continue;
        if (piece != NoNode) {
            scratch = text(element);
            return scratch;
        }
        piece = c;
    }
    // No text or CDATA child gives an empty view.
    return piece == NoNode ? QByteArrayView() : view(FNodes[piece].str);
}

void Document::setText(NodeId element, QByteArrayView utf8)
{
    NodeId c = FNodes[element].firstChild;
    NodeId firstText = NoNode;
    while (c != NoNode) {
        const NodeId next = FNodes[c].next;
        const NodeKind k = FNodes[c].kind;
        if (k == NodeKind::Text || k == NodeKind::CData) {
            // The first text or CDATA child is kept and becomes plain Text, so CDATA is escaped
            // when written; all others are unlinked. Empty text unlinks every one of them.
            if (firstText == NoNode && !utf8.isEmpty()) {
                firstText = c;
                FNodes[c].kind = NodeKind::Text;
            } else {
                removeNode(c);
            }
        }
        c = next;
    }
    if (utf8.isEmpty())
        return;
    // With no text child left, a new one goes first among the children, where a parser would have
    // put it.
    if (firstText == NoNode) {
        // Text goes ahead of child elements, where a parser would have put it.
        firstText = NodeId(FNodes.size());
        FNodes.emplace_back();
        FNodes[firstText].kind = NodeKind::Text;
        Node &e = FNodes[element];
        FNodes[firstText].parent = element;
        FNodes[firstText].next = e.firstChild;
        if (e.firstChild != NoNode)
            FNodes[e.firstChild].prev = firstText;
        else
            e.lastChild = firstText;
        e.firstChild = firstText;
    }
    FNodes[firstText].str = store(utf8);
}

bool Document::hasAttribute(NodeId element, QByteArrayView name) const
{
    // Attribute names are compared byte for byte, so case matters here, unlike element names.
    for (std::uint32_t a = firstAttribute(element); a; a = FAttrs[a].next)
        if (view(FAttrs[a].name) == name)
            return true;
    return false;
}

// A missing attribute and an empty value both give an empty view; hasAttribute tells them apart.
QByteArrayView Document::attribute(NodeId element, QByteArrayView name) const
{
    for (std::uint32_t a = firstAttribute(element); a; a = FAttrs[a].next)
        if (view(FAttrs[a].name) == name)
            return view(FAttrs[a].value);
    return {};
}

// An existing attribute gets its value replaced in place; a new one goes at the end of the chain.
void Document::setAttribute(NodeId element, QByteArrayView name, QByteArrayView value)
{
    std::uint32_t last = 0;
    for (std::uint32_t a = firstAttribute(element); a; a = FAttrs[a].next) {
        if (view(FAttrs[a].name) == name) {
            FAttrs[a].value = store(value);
            return;
        }
        last = a;
    }
    Attr attr;
    attr.name = store(name);
    attr.value = store(value);
    const std::uint32_t index = std::uint32_t(FAttrs.size());
    FAttrs.push_back(attr);
    if (last)
        FAttrs[last].next = index;
    else
        setFirstAttribute(element, index);
}

namespace {
// Orders the owner list by node id for lower_bound.
const auto ownerBefore = [](const std::pair<NodeId, std::uint32_t> &owner, NodeId n) { return owner.first < n; };
}

std::uint32_t Document::firstAttribute(NodeId element) const
{
    // The flag guarantees the owner list has an entry for the element, so the lower_bound result
    // can be used without a check.
    if (!(FNodes[element].flags & HasAttributes))
        return 0;
    return std::lower_bound(FAttrOwners.begin(), FAttrOwners.end(), element, ownerBefore)->second;
}

void Document::setFirstAttribute(NodeId element, std::uint32_t attr)
{
    // The parser gives attributes to the newest node, which goes last.
    FNodes[element].flags |= HasAttributes;
    // Inserted at its sorted place; nodes the parser creates have the highest id, so for them the
    // insert is at the end and cheap.
    FAttrOwners.insert(std::lower_bound(FAttrOwners.begin(), FAttrOwners.end(), element, ownerBefore), {element, attr});
}

// Names are compared with namesEqual, which ignores letter case.
NodeId Document::findChildElement(NodeId parent, QByteArrayView name) const
{
    for (NodeId c = FNodes[parent].firstChild; c != NoNode; c = FNodes[c].next)
        if (FNodes[c].kind == NodeKind::Element && namesEqual(view(FNodes[c].str), name))
            return c;
    return NoNode;
}

// Pre-order walk: down to the first child, otherwise to the next sibling, otherwise up until an
// ancestor has a next sibling.
NodeId Document::findDescendantElement(NodeId parent, QByteArrayView name) const
{
    // Depth-first in document order without recursion.
    NodeId c = FNodes[parent].firstChild;
    while (c != NoNode) {
        if (FNodes[c].kind == NodeKind::Element) {
            if (namesEqual(view(FNodes[c].str), name))
                return c;
            if (FNodes[c].firstChild != NoNode) {
                c = FNodes[c].firstChild;
                continue;
            }
        }
        while (c != NoNode && FNodes[c].next == NoNode) {
            c = FNodes[c].parent;
            // Reaching the starting node on the way up means the whole subtree has been searched.
            if (c == parent)
                return NoNode;
        }
        if (c != NoNode)
            c = FNodes[c].next;
    }
    return NoNode;
}

void Document::reserveForAppends(std::size_t nodes, qsizetype bytes)
{
    FNodes.reserve(FNodes.size() + nodes);
    // The arena's reservation is capped at ArenaBit, past which store would refuse anyway.
    FArena.reserve(std::min<qsizetype>(FArena.size() + bytes, qsizetype(ArenaBit)));
}

NodeId Document::appendElement(NodeId parent, QByteArrayView name)
{
    const NodeId n = newNode(NodeKind::Element, parent);
    FNodes[n].str = store(name);
    return n;
}

// Only unlinks: the node keeps its slot in the table and its own children, and can be linked again
// elsewhere.
void Document::removeNode(NodeId n)
{
    Node &node = FNodes[n];
    const NodeId parent = node.parent;
    // A node with no parent is already detached, and nothing changes.
    if (parent == NoNode)
        return;
    if (node.prev != NoNode)
        FNodes[node.prev].next = node.next;
    else
        FNodes[parent].firstChild = node.next;
    if (node.next != NoNode)
        FNodes[node.next].prev = node.prev;
    else
        FNodes[parent].lastChild = node.prev;
    node.parent = node.prev = node.next = NoNode;
}

// Non-element children keep their relative order and come first; the given elements follow in the
// given order. Children [comment, A, B] with [B, A] become [comment, B, A]. An element child not
// in the list drops out of the chain.
void Document::relinkChildren(NodeId parent, const std::vector<NodeId> &elementsInOrder)
{
    std::vector<NodeId> order;
    for (NodeId c = FNodes[parent].firstChild; c != NoNode; c = FNodes[c].next)
        if (FNodes[c].kind != NodeKind::Element)
            order.push_back(c);
    order.insert(order.end(), elementsInOrder.begin(), elementsInOrder.end());
    NodeId prev = NoNode;
    for (NodeId c : order) {
        FNodes[c].prev = prev;
        if (prev != NoNode)
            FNodes[prev].next = c;
        prev = c;
    }
    FNodes[parent].firstChild = order.empty() ? NoNode : order.front();
    FNodes[parent].lastChild = prev;
    // The last node must end the chain, because it may have had a next sibling in the old order.
    if (prev != NoNode)
        FNodes[prev].next = NoNode;
}

// ---------------------------------------------------------------------------

int compareNames(QByteArrayView a, QByteArrayView b)
{
    const auto pa = reinterpret_cast<const unsigned char *>(a.data());
    const auto pb = reinterpret_cast<const unsigned char *>(b.data());
    const qsizetype n = std::min(a.size(), b.size());
    qsizetype i = 0;
    // Identical bytes are equal whatever their case; skip them a word at a time.
    for (; i + 8 <= n; i += 8) {
        std::uint64_t x, y;
        std::memcpy(&x, pa + i, 8);
        std::memcpy(&y, pb + i, 8);
        if (x != y)
            break;
    }
    for (; i < n; ++i) {
        const unsigned char x = pa[i];
        const unsigned char y = pb[i];
        if (x == y)
            continue;
        // A byte above 0x7F: the rest is folded by Qt, since a non-ASCII character can fold onto
        // an ASCII one.
        if ((x | y) & 0x80) {
            // Beyond ASCII, case folding can map a character onto an ASCII one
            // (the Kelvin sign folds to "k"): let Qt fold the rest, from the
            // start of the character (both strings are identical up to i).
            while (i > 0 && ((pa[i] & 0xC0) == 0x80 || (pb[i] & 0xC0) == 0x80))
                --i;
            // i was first moved back over continuation bytes (10xxxxxx) to the start of the
            // character; the bytes before it are identical in both names.
            return QString::compare(QString::fromUtf8(a.data() + i, a.size() - i),
                                    QString::fromUtf8(b.data() + i, b.size() - i), Qt::CaseInsensitive);
        }
        // ASCII letters are lowered by hand: "Entry" and "entry" compare equal, "a" and "B" give
        // -1.
        const unsigned char lx = (x >= 'A' && x <= 'Z') ? x + 32 : x;
        const unsigned char ly = (y >= 'A' && y <= 'Z') ? y + 32 : y;
        if (lx != ly)
            return lx < ly ? -1 : 1;
    }
    // With one name a prefix of the other, the shorter sorts first: "ab" before "abc".
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

} // namespace xml
