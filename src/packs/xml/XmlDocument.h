#pragma once

#include "platform/MemoryAdvice.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

// A small XML document tree of our own, made for language packs:
//  - parses UTF-8 bytes in place (names and texts point into the source buffer
//    until they are changed), transcoding UTF-16/32 and declared code pages first;
//  - tolerates begin/end tag mismatches (the structure checker reports them);
//  - keeps numeric character references verbatim while decoding the five
//    predefined entities and those declared in the DOCTYPE (expansion bounded);
//  - keeps comments, processing instructions, the DOCTYPE and CDATA sections;
//  - remembers whether an empty element was read as <a></a> or <a/>;
//  - never recurses over the tree, so any nesting depth is safe.
namespace xml {

using NodeId = std::uint32_t;
constexpr NodeId NoNode = 0;

enum class NodeKind : std::uint8_t { Document, Element, Text, CData, Comment, ProcessingInstruction, Declaration, Doctype };

// How the file was encoded; a document read from a file is written back the same way.
struct Encoding
{
    enum Kind : std::uint8_t { Utf8, Utf16LE, Utf16BE, Utf32LE, Utf32BE, CodePage };
    Kind kind = Utf8;
    bool bom = false;
    QByteArray codePage;   // the declared name, for CodePage
};

// The one rule for how a pack file's bytes are encoded, used by the document,
// the structure check and the check window alike: a byte-order mark (UTF-8,
// UTF-16 LE/BE, UTF-32 LE/BE) decides; without one, the encoding the
// declaration names; else UTF-8. A declaration naming UTF-16 or UTF-32 on
// bytes without a byte-order mark is read as UTF-8: the bytes decide.
Encoding detectEncoding(QByteArrayView bytes);
// How many bytes the byte-order mark of `encoding` takes (0 without one).
qsizetype bomSize(const Encoding &encoding);
// The text after the byte-order mark as UTF-8; UTF-8 input comes back shared,
// not checked. Throws EQuillonError naming `path` when the encoding is not
// supported or the bytes are not valid in it.
QByteArray decodeToUtf8(const QByteArray &bytes, const Encoding &encoding, const QString &path);
// UTF-8 text in `encoding`, its byte-order mark first when it has one; nothing
// when some character has no form in it.
std::optional<QByteArray> encodeFromUtf8(QByteArrayView utf8, const Encoding &encoding);
// The encoding's name for messages ("UTF-16LE", "GBK").
QString encodingName(const Encoding &encoding);

class Document
{
public:
    Document();

    // Back to a document with one nameless, empty root element and no declaration.
    void clear();

    // Parses a file's bytes. Throws EQuillonError naming `path` (used only in
    // messages), the line and the reason when the bytes are not XML we can read;
    // the document is then cleared.
    // `rootChildClosed`, when given, is called for each child element of the
    // root as soon as it is complete, while its content is still in the cache.
    void load(const QByteArray &bytes, const QString &path,
              const std::function<void(NodeId)> &rootChildClosed = {});

    // The document in the readable layout (one tag per line, tab indentation,
    // LF line ends), encoded as it was read (UTF-8 for a created document).
    QByteArray save() const;
    // The same bytes handed to `sink` in pieces as they are made (a UTF-8
    // document), so that a caller can write them while the rest is made.
    void save(const std::function<void(QByteArrayView)> &sink) const;

    // True when there is no root element or the root has no content.
    bool isEmpty() const;

    // Adds or replaces the declaration <?xml version=".." encoding=".."?> and sets the output encoding to UTF-8.
    void setUtf8Declaration();
    const Encoding &encoding() const { return FEncoding; }

    // Structure ---------------------------------------------------------------
    NodeId documentNode() const { return 1; }
    NodeId root() const;   // the first top-level element, or NoNode

    NodeKind kind(NodeId n) const { return FNodes[n].kind; }
    bool isElement(NodeId n) const { return n != NoNode && FNodes[n].kind == NodeKind::Element; }
    NodeId parent(NodeId n) const { return FNodes[n].parent; }
    NodeId firstChild(NodeId n) const { return FNodes[n].firstChild; }
    NodeId lastChild(NodeId n) const { return FNodes[n].lastChild; }
    NodeId nextSibling(NodeId n) const { return FNodes[n].next; }
    // Starts fetching a node into the cache, for walks that can ask ahead.
    void prefetchNode(NodeId n) const { prefetchMemory(&FNodes[n]); }
    NodeId previousSibling(NodeId n) const { return FNodes[n].prev; }

    NodeId firstChildElement(NodeId n) const;
    NodeId nextSiblingElement(NodeId n) const;
    bool hasChildElements(NodeId n) const { return firstChildElement(n) != NoNode; }
    int childElementCount(NodeId n) const;

    // Element name (UTF-8). Empty for the nameless root of a cleared document.
    QByteArrayView name(NodeId n) const { return FNodes[n].kind == NodeKind::Element ? view(FNodes[n].str) : QByteArrayView(); }
    void setName(NodeId n, QByteArrayView utf8);

    // Raw value of a text, CDATA, comment, PI, declaration or DOCTYPE node (decoded for text).
    QByteArrayView value(NodeId n) const { return FNodes[n].kind != NodeKind::Element ? view(FNodes[n].str) : QByteArrayView(); }

    // Text of an element: its text and CDATA children joined (UTF-8).
    QByteArray text(NodeId element) const;
    // The same without a copy when the text is one piece (the usual case);
    // several pieces are joined in `scratch`, which the view then points into.
    QByteArrayView textView(NodeId element, QByteArray &scratch) const;
    // Replaces the element's text and CDATA children by one text node (none for empty text).
    void setText(NodeId element, QByteArrayView utf8);

    // Attributes (UTF-8, values decoded).
    bool hasAttribute(NodeId element, QByteArrayView name) const;
    QByteArrayView attribute(NodeId element, QByteArrayView name) const;
    void setAttribute(NodeId element, QByteArrayView name, QByteArrayView value);

    // Lookups by element name, compared case-insensitively with namesEqual().
    NodeId findChildElement(NodeId parent, QByteArrayView name) const;        // first direct child
    NodeId findDescendantElement(NodeId parent, QByteArrayView name) const;   // depth-first, document order

    // Changes.
    NodeId appendElement(NodeId parent, QByteArrayView name);
    // Room for about this many more nodes and bytes of new names and texts,
    // for a caller about to build a large document piece by piece: growing
    // by doubling would copy everything made so far, again and again.
    void reserveForAppends(std::size_t nodes, qsizetype bytes);
    void removeNode(NodeId n);   // unlinks the node with its subtree


    // Puts the child elements of `parent` in the given order (a permutation of
    // them); other nodes keep their relative order ahead of the elements.
    void setChildElementOrder(NodeId parent, const std::vector<NodeId> &elements) { relinkChildren(parent, elements); }

    // The root element, created (nameless) when the document has none.
    NodeId ensureRoot();

    std::size_t nodeCount() const { return FNodes.size(); }
    // Bytes of the file's text and of the strings made since: no name or text
    // of the document is longer, nor all of them together.
    qsizetype stringBytes() const { return FSource.size() + FArena.size(); }

    // The size from which a file's text (after transcoding to UTF-8) or the
    // strings made while reading it are refused: a string is a 31-bit slice.
    // Tests lower it to reach the guard without gigabytes; it never rises
    // above that hard limit.
    static qsizetype sizeLimit();
    static void setSizeLimit(qsizetype bytes);

private:
    // A string is a slice of the source buffer or of the arena of changed strings.
    struct StrRef
    {
        std::uint32_t offset = 0;
        std::uint32_t length = 0;   // top bit set: slice of the arena
    };
    struct Attr
    {
        StrRef name;
        StrRef value;
        std::uint32_t next = 0;   // index into FAttrs, 0 = none
        char quote = '"';
    };
    struct Node
    {
        NodeKind kind = NodeKind::Element;
        std::uint8_t flags = 0;
        NodeId parent = NoNode;
        NodeId firstChild = NoNode;
        NodeId lastChild = NoNode;
        NodeId next = NoNode;
        NodeId prev = NoNode;
        StrRef str;   // an element's name, any other node's value
    };
    static_assert(sizeof(Node) <= 32, "a pack of a million entries holds two million nodes");
    enum : std::uint8_t { ReadAsPair = 1, HasAttributes = 2 };

    friend class Parser;
    friend class Writer;

    QByteArrayView view(StrRef s) const
    {
        if (s.length & ArenaBit)
            return QByteArrayView(FArena.constData() + s.offset, qsizetype(s.length & ~ArenaBit));
        return QByteArrayView(FSource.constData() + s.offset, qsizetype(s.length));
    }
    static constexpr std::uint32_t ArenaBit = 0x80000000u;
    void relinkChildren(NodeId parent, const std::vector<NodeId> &elementsInOrder);
    StrRef store(QByteArrayView bytes);
    NodeId newNode(NodeKind kind, NodeId parent);
    std::uint32_t firstAttribute(NodeId element) const;
    void setFirstAttribute(NodeId element, std::uint32_t attr);
    void link(NodeId parent, NodeId child);

    QByteArray FSource;            // the parsed bytes (UTF-8); slices refer into it
    QByteArray FArena;             // strings made or changed after parsing
    std::vector<Node> FNodes;      // [0] unused, [1] the document node
    std::vector<Attr> FAttrs;      // [0] unused
    // Few elements have attributes (a pack's root and its modules), so a node
    // carries no link to them: those that have some are flagged HasAttributes
    // and found here, with their first attribute, in node order.
    std::vector<std::pair<NodeId, std::uint32_t>> FAttrOwners;
    Encoding FEncoding;
};

// The one name comparison of packs: simple Unicode case folding, then UTF-16
// code units (what QString::compare(..., Qt::CaseInsensitive) does), with an
// ASCII fast path. Independent of the machine's locale.
int compareNames(QByteArrayView a, QByteArrayView b);
inline bool namesEqual(QByteArrayView a, QByteArrayView b) { return compareNames(a, b) == 0; }

} // namespace xml
