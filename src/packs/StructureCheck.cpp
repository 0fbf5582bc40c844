#include "packs/StructureCheck.h"

#include "platform/QuillonError.h"
#include "platform/SavingFile.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <QtEndian>

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define QUILLON_SCAN_SSE2 1
#endif

namespace {

template <char... Markers>
bool isMarker(char c)
{
    return ((c == Markers) || ...);
}

// blockMask<Size, Markers...>(p) tells which of the Size bytes at p are
// markers: byte i is one when bit i * kBitsPerByte + kBitsPerByte - 1 is set,
// and no other bits are.
#ifdef QUILLON_SCAN_SSE2
constexpr int kBitsPerByte = 1;
constexpr qsizetype kTextBlock = 64;
constexpr qsizetype kTagBlock = 16;

template <qsizetype Size, char... Markers>
quint64 blockMask(const char *p)
{
    static_assert(Size % 16 == 0 && Size <= 64);
    quint64 mask = 0;
    for (qsizetype i = 0; i < Size; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        __m128i hits = _mm_setzero_si128();
        ((hits = _mm_or_si128(hits, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(Markers)))), ...);
        mask |= quint64(unsigned(_mm_movemask_epi8(hits))) << i;
    }
    return mask;
}
#else
// Eight bytes at a time in a plain 64-bit word.
constexpr int kBitsPerByte = 8;
constexpr qsizetype kTextBlock = 8;
constexpr qsizetype kTagBlock = 8;

template <qsizetype Size, char... Markers>
quint64 blockMask(const char *p)
{
    static_assert(Size == 8);
    constexpr quint64 kOnes = 0x0101010101010101ULL;
    constexpr quint64 kLow7 = 0x7F7F7F7F7F7F7F7FULL;
    const quint64 word = qFromLittleEndian<quint64>(p);   // byte i in bits 8i to 8i + 7
    // the top bit of each byte of x that is zero, without the false hits of the
    // shorter (x - kOnes) & ~x test
    const auto zeroBytes = [](quint64 x) { return ~(((x & kLow7) + kLow7) | x | kLow7); };
    return (zeroBytes(word ^ (kOnes * uchar(Markers))) | ...);
}
#endif

// Walks, in order, the positions in a text that hold one of a few marker bytes.
// The text is taken a block at a time: a pack has a marker every dozen bytes
// or so, and a library search per marker costs more in calls than in scanning.
// The end of the text goes byte by byte.
template <char... Markers>
class TMarkerScan
{
public:
    TMarkerScan(const char *begin, const char *end)
        : FBegin(begin), FSize(end - begin)
    {
    }

    // The next marker, or nullptr when the text holds no more.
    const char *next()
    {
        while (FMask == 0 && FSize - FPos >= kTextBlock) {
            FMask = blockMask<kTextBlock, Markers...>(FBegin + FPos);
            FPos += kTextBlock;
        }
        if (FMask != 0) {
            const char *const hit = FBegin + FPos - kTextBlock + std::countr_zero(FMask) / kBitsPerByte;
            FMask &= FMask - 1;
            return hit;
        }
        while (FPos < FSize) {
            const char *const p = FBegin + FPos++;
            if (isMarker<Markers...>(*p))
                return p;
        }
        return nullptr;
    }

private:
    const char *FBegin;
    qsizetype FSize;
    qsizetype FPos = 0;   // bytes looked at so far
    quint64 FMask = 0;    // markers of the last block not yet returned
};

// Whether text holds one of Markers; bytes up to readableEnd may be read, so
// that a short tag is looked at in one block.
template <char... Markers>
bool containsAny(QByteArrayView text, const char *readableEnd)
{
    const char *p = text.data();
    const char *const end = p + text.size();
    for (; p < end && readableEnd - p >= kTagBlock; p += kTagBlock) {
        quint64 mask = blockMask<kTagBlock, Markers...>(p);
        if (end - p < kTagBlock)
            mask &= (quint64(1) << ((end - p) * kBitsPerByte)) - 1;
        if (mask)
            return true;
    }
    for (; p < end; ++p) {
        if (isMarker<Markers...>(*p))
            return true;
    }
    return false;
}

// Line starts in the form of TLineList::FStart: beginLineStarts makes the list,
// addLineStart notes each line break met, in order, and endLineStarts closes
// the list with the end of the text.
std::vector<qsizetype> beginLineStarts(const char *data, qsizetype size)
{
    std::vector<qsizetype> starts;
    if (size == 0)
        return starts;
    // Reserved from the breaks near the start of the text, so that the offsets
    // of a large pack are not copied over and over as they grow; but never more
    // than the text's own size in offsets, whatever its first lines look like.
    constexpr qsizetype kSample = 64 * 1024;
    const qsizetype sample = std::min(size, kSample);
    qsizetype breaks = 0;
    for (qsizetype i = 0; i < sample; ++i)
        breaks += data[i] == '\n' || data[i] == '\r';
    const double estimate = double(breaks + 1) * double(size) / double(sample) * 1.1;
    starts.reserve(size_t(std::min(estimate, double(size) / sizeof(qsizetype))) + 2);
    starts.push_back(0);
    return starts;
}

// Lines end at CR LF, CR or LF; brk is a CR or an LF.
void addLineStart(std::vector<qsizetype> &starts, const char *data, const char *brk)
{
    const qsizetype next = brk + 1 - data;
    if (*brk == '\n' && next >= 2 && brk[-1] == '\r')
        starts.back() = next;   // CR LF is one break: the line starts after both
    else
        starts.push_back(next);
}

void endLineStarts(std::vector<qsizetype> &starts, qsizetype size)
{
    // a break at the very end has already put the end of the text last
    if (!starts.empty() && starts.back() != size)
        starts.push_back(size);
}

} // namespace

// ---------------------------------------------------------------------------
// TLineList

namespace {

// QString::fromUtf8 drops a leading byte-order mark; line 1 keeps it, so that
// what is shown is what is saved.
QString decodeUtf8(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::ConvertInitialBom | QStringConverter::Flag::Stateless);
    return decoder.decode(bytes);
}

} // namespace

void TLineList::clear()
{
    FText.clear();
    // swap rather than clear(): a large file's offsets should not linger
    std::vector<qsizetype>().swap(FStart);
    FStartFound = true;
    FEdited.clear();
}

void TLineList::setText(const QByteArray &utf8)
{
    clear();
    FText = utf8;
    FStartFound = utf8.isEmpty();
}

const std::vector<qsizetype> &TLineList::starts() const
{
    if (FStartFound)
        return FStart;
    const char *const data = FText.constData();
    const qsizetype size = FText.size();
    std::vector<qsizetype> starts = beginLineStarts(data, size);
    TMarkerScan<'\r', '\n'> scan(data, data + size);
    while (const char *brk = scan.next())
        addLineStart(starts, data, brk);
    endLineStarts(starts, size);
    FStart = std::move(starts);
    FStartFound = true;
    return FStart;
}

int TLineList::count() const
{
    const std::vector<qsizetype> &lineStarts = starts();
    return lineStarts.empty() ? 0 : int(lineStarts.size() - 1);
}

QString TLineList::at(int index) const
{
    return decodeUtf8(bytes(index));
}

QByteArrayView TLineList::bytes(int index) const
{
    Q_ASSERT(index >= 0 && index < count());
    if (index < 0 || index >= count())
        return {};
    if (!FEdited.empty()) {
        const auto it = FEdited.find(index);
        if (it != FEdited.end())
            return it->second;
    }
    // A line holds no break but the one that ends it: LF, CR or CR LF.
    const char *const data = FText.constData();
    const qsizetype start = FStart[size_t(index)];   // found by count() above
    qsizetype end = FStart[size_t(index) + 1];
    if (end > start && data[end - 1] == '\n')
        --end;
    if (end > start && data[end - 1] == '\r')
        --end;
    return QByteArrayView(data + start, end - start);
}

void TLineList::set(int index, const QString &line)
{
    Q_ASSERT(index >= 0 && index < count());
    if (index < 0 || index >= count())
        return;
    FEdited[index] = line.toUtf8();
}

QByteArray TLineList::joined() const
{
    qsizetype total = FText.size() + 2 * qsizetype(count());
    for (const auto &edited : FEdited)
        total += edited.second.size();
    // one allocation and plain copies: appending line by line costs several
    // times more on a pack of a million lines
    QByteArray out(total, Qt::Uninitialized);
    char *dst = out.data();
    for (int i = 0, n = count(); i < n; ++i) {
        const QByteArrayView line = bytes(i);
        if (!line.isEmpty()) {
            std::memcpy(dst, line.data(), size_t(line.size()));
            dst += line.size();
        }
        *dst++ = '\r';
        *dst++ = '\n';
    }
    out.truncate(dst - out.constData());
    return out;
}

// ---------------------------------------------------------------------------
// Tag predicates. Tags are UTF-8; every marker looked at is ASCII, and
// "case-insensitive" folds ASCII letters only. A mask is tried only on a tag
// whose first and last bytes could match it.

namespace {

char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c;
}

bool equalsNoCase(QByteArrayView text, QByteArrayView other)
{
    if (text.size() != other.size())
        return false;
    if (text.isEmpty() || std::memcmp(text.data(), other.data(), size_t(text.size())) == 0)
        return true;   // the common case: an end tag written like its start tag
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (lowerAscii(text[i]) != lowerAscii(other[i]))
            return false;
    }
    return true;
}

bool startsWithNoCase(QByteArrayView text, QByteArrayView prefix)
{
    return text.size() >= prefix.size() && equalsNoCase(text.first(prefix.size()), prefix);
}

// Whole-text match against a mask in which "*" stands for any run of characters.
bool matchesMaskNoCase(QByteArrayView text, QByteArrayView mask)
{
    qsizetype t = 0;
    qsizetype m = 0;
    qsizetype starMask = -1;
    qsizetype starText = 0;
    while (t < text.size()) {
        if (m < mask.size() && mask[m] == '*') {
            starMask = m++;
            starText = t;
        } else if (m < mask.size() && lowerAscii(text[t]) == lowerAscii(mask[m])) {
            ++t;
            ++m;
        } else if (starMask >= 0) {
            // let the last "*" swallow one more character and retry
            m = starMask + 1;
            t = ++starText;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*')
        ++m;
    return m == mask.size();
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// What the classification needs from inside a tag, gathered in one pass.
struct TTagContents
{
    bool xmlVersion = false;   // holds "xml version" (case-sensitive)
    bool hash = false;         // holds "#"
};

TTagContents scanContents(QByteArrayView tag)
{
    static constexpr char rest[] = "ml version";
    static constexpr qsizetype restSize = sizeof(rest) - 1;
    TTagContents found;
    const char *const p = tag.data();
    const qsizetype n = tag.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (p[i] == '#') {
            found.hash = true;
        } else if (p[i] == 'x' && n - i > restSize && std::memcmp(p + i + 1, rest, restSize) == 0) {
            found.xmlVersion = true;
            break;   // a declaration is a declaration, whatever else it holds
        }
    }
    return found;
}

// Packs written by earlier editors begin with a declaration that carries only
// "encoding", so "?xml" followed by a blank is the declaration as well.
bool isDeclaration(QByteArrayView tag, const TTagContents &contents)
{
    if (contents.xmlVersion)
        return true;
    return tag.front() == '?' && tag.startsWith(QByteArrayView("?xml")) && (tag.size() == 4 || isBlank(tag[4]));
}

bool isRootOpen(QByteArrayView tag)
{
    // the mask begins with a letter L and ends with a quote
    return lowerAscii(tag.front()) == 'l' && tag.back() == '"'
        && matchesMaskNoCase(tag, "LocaleResources*LocaleID=\"*\"");
}

// The names that ClassifyTag compares whole tags with.
constexpr QByteArrayView kRootClose = "/LocaleResources";
constexpr QByteArrayView kDescription = "LocaleDescription";
constexpr QByteArrayView kModuleClose = "/Module";
constexpr QByteArrayView kDescriptionClose = "/LocaleDescription";

bool isRootClose(QByteArrayView tag)
{
    return equalsNoCase(tag, kRootClose);
}

bool isProcessingInstruction(QByteArrayView tag)
{
    return tag.front() == '?';
}

bool isSelfClosing(QByteArrayView tag)
{
    return tag.back() == '/';
}

bool isModuleOpen(QByteArrayView tag)
{
    // the mask begins with a letter M and ends with a quote
    return (lowerAscii(tag.front()) == 'm' && tag.back() == '"' && matchesMaskNoCase(tag, "Module Name=\"*\""))
        || equalsNoCase(tag, kDescription);
}

bool isModuleClose(QByteArrayView tag)
{
    return equalsNoCase(tag, kModuleClose) || equalsNoCase(tag, kDescriptionClose);
}

bool isEndTag(QByteArrayView tag)
{
    return tag.front() == '/';
}

bool hasInvalidChars(const TTagContents &contents)
{
    return contents.hash;
}

// Nearly every tag of a pack is an entry's start or end tag: a bare name, or
// one after a "/". Every other kind in TCheckXmlError::ClassifyTag needs a mark
// that such a tag lacks: a "?" first, a quote or "/" last, a blank (of
// "xml version"), a "#", or being one of the names compared whole. A tag without
// any of them is classified here, without running down the table; bytes up to
// readableEnd may be read.
bool isPlainEntryTag(QByteArrayView tag, const char *readableEnd)
{
    const char first = tag.front();
    const char last = tag.back();
    return first != '?' && last != '"' && last != '/'
        && !isRootClose(tag) && !isModuleClose(tag) && !equalsNoCase(tag, kDescription)
        && !containsAny<' ', '#'>(tag, readableEnd);
}

// The text the lines are made of: UTF-8 as the file holds it, or the file
// transcoded to UTF-8 by the rule the pack document reads it with. A
// byte-order mark stays as U+FEFF at the start of line 1.
QByteArray toUtf8Text(const QByteArray &bytes, const xml::Encoding &encoding, const QString &path)
{
    if (encoding.kind == xml::Encoding::Utf8)
        return bytes;   // shared, not copied
    const QByteArray text = xml::decodeToUtf8(bytes, encoding, path);
    return encoding.bom ? QByteArray("\xEF\xBB\xBF") + text : text;
}

// The first character of a line that `encoding` cannot hold, or an empty string.
QString unencodable(QByteArrayView line, const xml::Encoding &encoding)
{
    const QString text = decodeUtf8(line);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString one = text.mid(i, n);
        if (!xml::encodeFromUtf8(one.toUtf8(), encoding))
            return one;
        i += n - 1;
    }
    return {};
}

} // namespace

// ---------------------------------------------------------------------------
// TCheckXmlError

void TCheckXmlError::Clear()
{
    FXml.clear();
    FModuleStack.Reset();
    FVarStack.Reset();
    FRootStack.Reset();
    FErrorList.clear();
    FWarningList.clear();
    FPath.clear();
    FIsChecked = false;
    FEncoding = xml::Encoding();
}

void TCheckXmlError::CheckError(const QString &Path)
{
    // Read before clearing: when a re-check cannot read the file, the lines
    // (and the user's edits to them) stay and can still be saved elsewhere.
    const QString path = Path;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        raiseFileError(path, file.errorString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        raiseFileError(path, file.errorString());
    CheckBytes(path, bytes);
}

void TCheckXmlError::CheckError()
{
    const QString path = FPath;
    CheckError(path);
}

void TCheckXmlError::CheckBytes(const QString &Path, const QByteArray &fileBytes)
{
    const QString path = Path;   // Path may be FPath itself, which Clear empties
    const xml::Encoding encoding = xml::detectEncoding(fileBytes);
    const QByteArray text = toUtf8Text(fileBytes, encoding, path);
    Clear();
    FPath = path;
    FEncoding = encoding;
    checkLines(text);
    FIsChecked = true;
}

void TCheckXmlError::Save()
{
    SaveToFile(FPath);
}

void TCheckXmlError::SaveToFile(const QString &Path)
{
    if (!FIsChecked)
        return;
    const QByteArray text = FXml.joined();
    QByteArray data = text;
    // A byte-order mark keeps the encoding it stands for; without one, the
    // declaration as it reads now decides, as it will when the file is read.
    xml::Encoding encoding = FEncoding.bom ? FEncoding : xml::detectEncoding(text);
    if (encoding.kind != xml::Encoding::Utf8) {
        // The mark at the start of line 1 is written by the encoding itself.
        QByteArrayView body(text);
        if (body.startsWith("\xEF\xBB\xBF"))
            body = body.sliced(3);
        std::optional<QByteArray> encoded = xml::encodeFromUtf8(body, encoding);
        if (!encoded) {
            xml::Encoding plain = encoding;
            plain.bom = false;
            for (int i = 0, n = FXml.count(); i < n; ++i) {
                const QString character = unencodable(FXml.bytes(i), plain);
                if (!character.isEmpty())
                    raiseFileError(Path, QStringLiteral("line %1: the character \"%2\" cannot be written in %3; "
                                                        "the file was not written")
                                             .arg(QString::number(i + 1), character, xml::encodingName(encoding)));
            }
            raiseFileError(Path, QStringLiteral("the text cannot be written in %1; the file was not written")
                                     .arg(xml::encodingName(encoding)));
        }
        data = *std::move(encoded);
    }
    TSavingFile file(Path);
    file.write(data);
    file.commit();
}

void TCheckXmlError::checkLines(const QByteArray &text)
{
    // Within a line a tag ends at the first ">" and starts after the last "<"
    // before it, so "a < b</x>" yields "/x"; a ">" with no "<" before it is a
    // stray in the text, and whatever follows a "<" left unmatched at the end
    // of the line is not a tag.
    const char *const begin = text.constData();
    const char *const end = begin + text.size();
    int line = 1;
    const char *open = nullptr;   // the last "<" on this line since its last ">"
    TMarkerScan<'<', '>', '\r', '\n'> scan(begin, end);
    while (const char *p = scan.next()) {
        switch (*p) {
        case '<':
            open = p;
            break;
        case '>':
            if (open && p - open > 1) {
                const QByteArrayView tag(open + 1, p);
                TTagKind kind;
                if (isPlainEntryTag(tag, end))
                    kind = isEndTag(tag) ? TTagKind::tkEntryClose : TTagKind::tkEntryOpen;
                else
                    kind = ClassifyTag(tag);
                ProcessTag(tag, kind, line);
            }
            open = nullptr;
            break;
        default:   // a line break; CR LF is one
            if (*p == '\r' || p == begin || p[-1] != '\r')
                ++line;
            open = nullptr;
            break;
        }
    }
    FXml.setText(text);

    // Elements still open at the end of the text were never closed: a pack
    // cut off after a complete line would otherwise pass, and a save would
    // write it out as whole. Innermost first, each at the line that opened
    // it. This also empties the stacks, whose views point into the text.
    for (TFlagStack *stack : {&FVarStack, &FModuleStack, &FRootStack}) {
        while (!stack->IsEmpty()) {
            const auto open = stack->Pop();
            Report(TMessage::NoEnding, open.line, open.Flag);
        }
    }
}

TCheckXmlError::TTagKind TCheckXmlError::ClassifyTag(QByteArrayView tag)
{
    if (tag.isEmpty())
        return TTagKind::tkEntryOpen;   // not met: empty tags are skipped
    const TTagContents contents = scanContents(tag);
    if (isDeclaration(tag, contents))
        return TTagKind::tkIgnored;
    if (isRootOpen(tag))
        return TTagKind::tkRootOpen;
    if (isRootClose(tag))
        return TTagKind::tkRootClose;
    if (isProcessingInstruction(tag))
        return TTagKind::tkInvalidChars;
    if (isSelfClosing(tag))
        return TTagKind::tkSelfClosing;
    if (isModuleOpen(tag))
        return TTagKind::tkModuleOpen;
    if (isModuleClose(tag))
        return TTagKind::tkModuleClose;
    // before the "#" test, so that "</A#1>" still closes "<A#1>"
    if (isEndTag(tag))
        return TTagKind::tkEntryClose;
    if (hasInvalidChars(contents))
        return TTagKind::tkInvalidChars;
    return TTagKind::tkEntryOpen;
}

void TCheckXmlError::ProcessTag(QByteArrayView tag, TTagKind kind, int line)
{
    const QByteArrayView name = tag.sliced(1);   // of an end tag: without its "/"

    switch (kind) {
    case TTagKind::tkIgnored:
    case TTagKind::tkSelfClosing:
        break;

    case TTagKind::tkModuleOpen:
        // the earlier module's end tag was due on the line before this one
        if (!FModuleStack.IsEmpty())
            Report(TMessage::NoEnding, line - 1, FModuleStack.Pop().Flag);
        while (!FVarStack.IsEmpty()) {
            const auto open = FVarStack.Pop();
            Report(TMessage::NoEnding, open.line, open.Flag);
        }
        FModuleStack.Push(tag, line);
        break;

    case TTagKind::tkModuleClose:
        if (FModuleStack.IsEmpty()) {
            Report(TMessage::SurPlus, line, name);
        } else {
            const QByteArrayView open = FModuleStack.Pop().Flag;
            // "/Module" closes any module tag, "/LocaleDescription" the description
            if (!startsWithNoCase(open, name))
                Report(TMessage::NotMatch, line, name, open);
        }
        break;

    case TTagKind::tkEntryOpen:
        // entries do not nest: an open one here was never closed
        if (!FVarStack.IsEmpty()) {
            const auto open = FVarStack.Pop();
            Report(TMessage::NoEnding, open.line, open.Flag);
        }
        FVarStack.Push(tag, line);
        break;

    case TTagKind::tkEntryClose:
        if (FVarStack.IsEmpty()) {
            Report(TMessage::SurPlus, line, name);
        } else {
            const QByteArrayView open = FVarStack.Pop().Flag;
            if (!equalsNoCase(open, name))
                Report(TMessage::NotMatch, line, name, open);
        }
        break;

    case TTagKind::tkRootOpen:
        if (!FRootStack.IsEmpty())
            Report(TMessage::RootNotAllow, line, FRootStack.Pop().Flag, tag);
        FRootStack.Push(tag, line);
        break;

    case TTagKind::tkRootClose:
        if (FRootStack.IsEmpty()) {
            Report(TMessage::SurPlus, line, name);
        } else {
            const QByteArrayView open = FRootStack.Pop().Flag;
            if (!open.contains(name))
                Report(TMessage::NotMatch, line, name, open);
        }
        break;

    case TTagKind::tkInvalidChars:
        Report(TMessage::ExpressNotAllow, line, tag);
        // kept open so that "<A#1>" still pairs with its end tag
        FVarStack.Push(tag, line);
        break;
    }
}

void TCheckXmlError::Report(TMessage message, int line, QByteArrayView first, QByteArrayView second)
{
    // One arg() call takes all arguments, so a "%1" inside a tag is left alone.
    const QString number = QString::number(line);
    const QString one = decodeUtf8(first);
    const auto error = [&](const QString &text) { FErrorList.append({text, {}, {}, line}); };
    switch (message) {
    case TMessage::NoEnding:
        error(QStringLiteral("[Error][NoEnding](line %1): %2无结束标志").arg(number, one));
        break;
    case TMessage::NotMatch:
        error(QStringLiteral("[Error][NotMatch](line %1): 结束标志%2和开始标志%3不匹配").arg(number, one, decodeUtf8(second)));
        break;
    case TMessage::SurPlus:
        error(QStringLiteral("[Error][SurPlus](line %1): %2冗余, 检查开始标志是否缺失").arg(number, one));
        break;
    case TMessage::RootNotAllow:
        error(QStringLiteral("[Error][RootNotAllow](line %1): 根节点%2已存在, %3冗余").arg(number, one, decodeUtf8(second)));
        break;
    case TMessage::ExpressNotAllow:
        FWarningList.append(
            {QStringLiteral("[Warning][ExpressNotAllow](line %1): %2表达非法, 含有无效字符").arg(number, one), {}, {}, line});
        break;
    }
}
