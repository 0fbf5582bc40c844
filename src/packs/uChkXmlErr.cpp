#include "packs/uChkXmlErr.h"

#include "platform/QuillonError.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>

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
    std::vector<qsizetype>().swap(FLength);
    FEdited.clear();
}

void TLineList::setText(const QByteArray &utf8)
{
    clear();
    FText = utf8;
    const char *const data = FText.constData();
    const qsizetype size = FText.size();

    auto find = [data, size](char c, qsizetype from) {
        const void *hit = std::memchr(data + from, c, size_t(size - from));
        return hit ? static_cast<const char *>(hit) - data : size;
    };

    // Each search only moves forward, so a file with CR-only (or LF-only)
    // breaks is still read in one pass instead of rescanning for the other byte.
    qsizetype nextCr = -1;
    qsizetype nextLf = -1;
    qsizetype pos = 0;
    while (pos < size) {
        if (nextCr < pos)
            nextCr = find('\r', pos);
        if (nextLf < pos)
            nextLf = find('\n', pos);
        const qsizetype end = std::min(nextCr, nextLf);
        FStart.push_back(pos);
        FLength.push_back(end - pos);
        if (end == size)
            break;
        pos = end + 1;
        if (data[end] == '\r' && pos < size && data[pos] == '\n')
            ++pos;
    }
}

int TLineList::count() const
{
    return int(FStart.size());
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
    return QByteArrayView(FText.constData() + FStart[size_t(index)], FLength[size_t(index)]);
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
// TCheckXmlError::TFlagStack

void TCheckXmlError::TFlagStack::Push(const QByteArray &Flag, int line)
{
    FList.push_back({Flag, line});
}

void TCheckXmlError::TFlagStack::Pop(int &line, QByteArray &Flag)
{
    if (FList.empty()) {
        Flag.clear();
        return;
    }
    line = FList.back().line;
    Flag = std::move(FList.back().Flag);
    FList.pop_back();
}

void TCheckXmlError::TFlagStack::Reset()
{
    FList.clear();
}

// ---------------------------------------------------------------------------
// Tag predicates. Tags are UTF-8; every marker looked at is ASCII, and
// "case-insensitive" folds ASCII letters only.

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

// Packs written by earlier editors begin with a declaration that carries only
// "encoding", so "?xml" followed by a blank is the declaration as well.
bool containsXmlVersion(QByteArrayView tag)
{
    static constexpr char rest[] = "ml version";
    static constexpr qsizetype restSize = sizeof(rest) - 1;
    const char *const data = tag.data();
    const char *const end = data + tag.size();
    for (const char *x = data; end - x > restSize;) {
        x = static_cast<const char *>(std::memchr(x, 'x', size_t(end - x - restSize)));
        if (!x)
            return false;
        ++x;
        if (std::memcmp(x, rest, restSize) == 0)
            return true;
    }
    return false;
}

bool isDeclaration(QByteArrayView tag)
{
    if (containsXmlVersion(tag))
        return true;
    return tag.startsWith(QByteArrayView("?xml")) && (tag.size() == 4 || isBlank(tag[4]));
}

bool isRootOpen(QByteArrayView tag)
{
    return matchesMaskNoCase(tag, "LocaleResources*LocaleID=\"*\"");
}

bool isRootClose(QByteArrayView tag)
{
    return equalsNoCase(tag, "/LocaleResources");
}

bool isProcessingInstruction(QByteArrayView tag)
{
    return tag.startsWith('?');
}

bool isSelfClosing(QByteArrayView tag)
{
    return tag.endsWith('/');
}

bool isModuleOpen(QByteArrayView tag)
{
    return matchesMaskNoCase(tag, "Module Name=\"*\"") || equalsNoCase(tag, "LocaleDescription");
}

bool isModuleClose(QByteArrayView tag)
{
    return equalsNoCase(tag, "/Module") || equalsNoCase(tag, "/LocaleDescription");
}

bool isEndTag(QByteArrayView tag)
{
    return tag.startsWith('/');
}

bool hasInvalidChars(QByteArrayView tag)
{
    return tag.contains('#');
}

// The stacks refer into the line text instead of copying every tag: a pack of a
// million entries would otherwise allocate a million times. They are emptied
// before the check returns, so they never outlive the text.
QByteArray refer(QByteArrayView tag)
{
    return QByteArray::fromRawData(tag.data(), tag.size());
}

// UTF-16 packs are transcoded so that the line scan and the saved file are
// UTF-8; the byte-order mark stays as U+FEFF at the start of line 1.
QByteArray toUtf8Text(const QByteArray &bytes)
{
    if (bytes.size() >= 2) {
        const auto b0 = uchar(bytes[0]);
        const auto b1 = uchar(bytes[1]);
        QStringConverter::Encoding encoding = QStringConverter::Utf8;
        if (b0 == 0xFF && b1 == 0xFE)
            encoding = QStringConverter::Utf16LE;
        else if (b0 == 0xFE && b1 == 0xFF)
            encoding = QStringConverter::Utf16BE;
        if (encoding != QStringConverter::Utf8) {
            QStringDecoder decoder(encoding, QStringConverter::Flag::ConvertInitialBom);
            const QString text = decoder.decode(bytes);
            return text.toUtf8();
        }
    }
    return bytes;   // shared, not copied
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
    const QByteArray text = toUtf8Text(fileBytes);
    Clear();
    FPath = path;
    FXml.setText(text);
    checkLines();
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
    QSaveFile file(Path);
    if (!file.open(QIODevice::WriteOnly))
        raiseFileError(Path, file.errorString());
    const QByteArray data = FXml.joined();
    if (file.write(data) != data.size() || !file.commit())
        raiseFileError(Path, file.errorString());
}

void TCheckXmlError::checkLines()
{
    for (int i = 0, n = FXml.count(); i < n; ++i) {
        const QByteArrayView line = FXml.bytes(i);
        qsizetype pos = 0;
        QByteArrayView tag;
        while (NextTag(line, pos, tag)) {
            if (!tag.isEmpty())
                ProcessTag(tag, ClassifyTag(tag), i + 1);
        }
    }
    // Elements left open at the end are not reported; drop the references
    // into the text (see refer()).
    FModuleStack.Reset();
    FVarStack.Reset();
    FRootStack.Reset();
}

bool TCheckXmlError::NextTag(QByteArrayView line, qsizetype &pos, QByteArrayView &tag)
{
    if (pos >= line.size())
        return false;
    const char *const data = line.data();
    const void *hit = std::memchr(data + pos, '>', size_t(line.size() - pos));
    if (!hit)
        return false;   // whatever follows an unmatched "<" is not a tag
    const qsizetype close = static_cast<const char *>(hit) - data;

    // The tag starts after the last "<" before the ">", so "a < b</x>" yields "/x".
    // No "<" before it: a stray ">" in text, passed over as an empty tag.
    const char *open = static_cast<const char *>(std::memchr(data + pos, '<', size_t(close - pos)));
    if (open) {
        while (const void *later = std::memchr(open + 1, '<', size_t(data + close - open - 1)))
            open = static_cast<const char *>(later);
        tag = QByteArrayView(open + 1, data + close);
    } else {
        tag = QByteArrayView();
    }
    pos = close + 1;
    return true;
}

TCheckXmlError::TTagKind TCheckXmlError::ClassifyTag(QByteArrayView tag)
{
    if (isDeclaration(tag))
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
    if (hasInvalidChars(tag))
        return TTagKind::tkInvalidChars;
    return TTagKind::tkEntryOpen;
}

void TCheckXmlError::ProcessTag(QByteArrayView tag, TTagKind kind, int line)
{
    const QByteArrayView name = tag.sliced(1);   // of an end tag: without its "/"
    int openLine = 0;
    QByteArray open;

    switch (kind) {
    case TTagKind::tkIgnored:
    case TTagKind::tkSelfClosing:
        break;

    case TTagKind::tkModuleOpen:
        // the earlier module's end tag was due on the line before this one
        if (!FModuleStack.IsEmpty()) {
            FModuleStack.Pop(openLine, open);
            Report(TMessage::NoEnding, line - 1, open);
        }
        while (!FVarStack.IsEmpty()) {
            FVarStack.Pop(openLine, open);
            Report(TMessage::NoEnding, openLine, open);
        }
        FModuleStack.Push(refer(tag), line);
        break;

    case TTagKind::tkModuleClose:
        if (FModuleStack.IsEmpty()) {
            Report(TMessage::SurPlus, line, name);
        } else {
            FModuleStack.Pop(openLine, open);
            // "/Module" closes any module tag, "/LocaleDescription" the description
            if (!startsWithNoCase(open, name))
                Report(TMessage::NotMatch, line, name, open);
        }
        break;

    case TTagKind::tkEntryOpen:
        // entries do not nest: an open one here was never closed
        if (!FVarStack.IsEmpty()) {
            FVarStack.Pop(openLine, open);
            Report(TMessage::NoEnding, openLine, open);
        }
        FVarStack.Push(refer(tag), line);
        break;

    case TTagKind::tkEntryClose:
        if (FVarStack.IsEmpty()) {
            Report(TMessage::SurPlus, line, name);
        } else {
            FVarStack.Pop(openLine, open);
            if (!equalsNoCase(open, name))
                Report(TMessage::NotMatch, line, name, open);
        }
        break;

    case TTagKind::tkRootOpen:
        if (!FRootStack.IsEmpty()) {
            FRootStack.Pop(openLine, open);
            Report(TMessage::RootNotAllow, line, open, tag);
        }
        FRootStack.Push(refer(tag), line);
        break;

    case TTagKind::tkRootClose:
        if (FRootStack.IsEmpty()) {
            Report(TMessage::SurPlus, line, name);
        } else {
            FRootStack.Pop(openLine, open);
            if (!QByteArrayView(open).contains(name))
                Report(TMessage::NotMatch, line, name, open);
        }
        break;

    case TTagKind::tkInvalidChars:
        Report(TMessage::ExpressNotAllow, line, tag);
        // kept open so that "<A#1>" still pairs with its end tag
        FVarStack.Push(refer(tag), line);
        break;
    }
}

void TCheckXmlError::Report(TMessage message, int line, QByteArrayView first, QByteArrayView second)
{
    // One arg() call takes all arguments, so a "%1" inside a tag is left alone.
    const QString number = QString::number(line);
    const QString one = decodeUtf8(first);
    switch (message) {
    case TMessage::NoEnding:
        FErrorList.append(QStringLiteral("[Error][NoEnding](line %1): %2无结束标志").arg(number, one));
        break;
    case TMessage::NotMatch:
        FErrorList.append(QStringLiteral("[Error][NotMatch](line %1): 结束标志%2和开始标志%3不匹配")
                              .arg(number, one, decodeUtf8(second)));
        break;
    case TMessage::SurPlus:
        FErrorList.append(QStringLiteral("[Error][SurPlus](line %1): %2冗余, 检查开始标志是否缺失").arg(number, one));
        break;
    case TMessage::RootNotAllow:
        FErrorList.append(QStringLiteral("[Error][RootNotAllow](line %1): 根节点%2已存在, %3冗余")
                              .arg(number, one, decodeUtf8(second)));
        break;
    case TMessage::ExpressNotAllow:
        FWarningList.append(QStringLiteral("[Warning][ExpressNotAllow](line %1): %2表达非法, 含有无效字符").arg(number, one));
        break;
    }
}
