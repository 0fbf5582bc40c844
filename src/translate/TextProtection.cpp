#include "translate/TextProtection.h"

#include "packs/FormatSpecifiers.h"

namespace {

// What a damaged marker leaves behind: a long number, two sixes, or four
// numbers joined by minus signs.
const QString kResiduePattern = QStringLiteral("([0-9]{5,})|(6[ ]{0,}6[ ]{0,})|(([0-9]{1,}[-]){3,}[0-9]{1,})");

QRegularExpression compiled(const QString &pattern)
{
    QRegularExpression re(pattern);
    re.optimize();
    return re;
}

void appendNumber(QString &out, int value)
{
    char digits[12];
    int n = 0;
    unsigned magnitude = value < 0 ? 0u - unsigned(value) : unsigned(value);
    do {
        digits[n++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (value < 0)
        out += u'-';
    while (n > 0)
        out += QLatin1Char(digits[--n]);
}

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// PCRE refuses a subject that is not valid UTF-16, so a lone surrogate (which
// an answer's JSON escapes can carry) would hide every match in the text. The
// patterns run on a copy with U+FFFD in its place instead: same length, same
// positions, so the pieces are still cut from the text itself.
QString matchable(const QString &text)
{
    if (QStringView(text).isValidUtf16())
        return text;
    QString copy = text;
    for (qsizetype i = 0; i < copy.size(); ++i) {
        if (copy.at(i).isHighSurrogate() && i + 1 < copy.size() && copy.at(i + 1).isLowSurrogate())
            ++i;
        else if (copy.at(i).isSurrogate())
            copy[i] = QChar::ReplacementCharacter;
    }
    return copy;
}

// The end of the line marker that starts at `i`, or -1 when none does. A
// marker also when the service has spaced it out or replaced its colon: the
// pattern (6[ ]*)+(-[ ]*[0-9]+[ ]*){2}[:;\uFF1A][ ]*, read by hand, which
// takes a fraction of a regular expression's time over a batch's answer.
// Each part stops where the next must begin, so the first reading is the
// only one.
qsizetype markerEnd(QStringView text, qsizetype i)
{
    const qsizetype n = text.size();
    const auto spaces = [&] {
        while (i < n && text[i] == u' ')
            ++i;
    };
    if (i >= n || text[i] != u'6')
        return -1;
    while (i < n && text[i] == u'6') {
        ++i;
        spaces();
    }
    for (int part = 0; part < 2; ++part) {
        if (i >= n || text[i] != u'-')
            return -1;
        ++i;
        spaces();
        const qsizetype digits = i;
        while (i < n && isAsciiDigit(text[i]))
            ++i;
        if (i == digits)
            return -1;
        spaces();
    }
    if (i >= n || (text[i] != u':' && text[i] != u';' && text[i] != u'\uFF1A'))
        return -1;
    ++i;
    spaces();
    return i;
}

int toIndex(QStringView digits)
{
    bool ok = false;
    const int value = digits.toInt(&ok);
    return ok ? value : -1;
}

} // namespace

TStrProcess::TStrProcess()
    : FFormat(compiled(FormatSpecifierPattern()))
    , FUpperFormat(compiled(UpperFormatSpecifierPattern()))
    , FResidue(compiled(kResiduePattern))
{
}

std::shared_ptr<IStrProcess> NewStrProcess()
{
    return std::make_shared<TStrProcess>();
}

QString TStrProcess::TrimControls(QStringView Text)
{
    qsizetype first = 0;
    qsizetype last = Text.size();
    while (first < last && Text.at(first).unicode() <= 0x20)
        ++first;
    while (last > first && Text.at(last - 1).unicode() <= 0x20)
        --last;
    return Text.mid(first, last - first).toString();
}

QString TStrProcess::XmlSafe(const QString &Text)
{
    const auto allowed = [](char32_t c) {
        return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
               || (c >= 0x10000 && c <= 0x10FFFF);
    };
    const qsizetype n = Text.size();
    qsizetype i = 0;
    // Most answers are clean: copy only from the first bad character on.
    // Until then, the characters of the plane below the surrogates, from the
    // space up, are passed over without a closer look.
    const char16_t *const units = reinterpret_cast<const char16_t *>(Text.constData());
    while (i < n && units[i] >= 0x20 && units[i] < 0xD800)
        ++i;
    QString out;
    bool copying = false;
    while (i < n) {
        const QChar c = Text.at(i);
        char32_t code = c.unicode();
        qsizetype width = 1;
        if (c.isHighSurrogate() && i + 1 < n && Text.at(i + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(c, Text.at(i + 1));
            width = 2;
        } else if (c.isSurrogate()) {
            code = 0xFFFF;   // unpaired: not a character at all
        }
        if (!allowed(code)) {
            if (!copying) {
                out.reserve(n);
                out = Text.left(i);
                copying = true;
            }
        } else if (copying) {
            out += Text.mid(i, width);
        }
        i += width;
    }
    return copying ? out : Text;
}

bool TStrProcess::HasWords(QStringView Text)
{
    const qsizetype n = Text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = Text.at(i).unicode();
        if (c < 0x80) {
            if ((c >= u'0' && c <= u'9') || ((c | 0x20) >= u'a' && (c | 0x20) <= u'z'))
                return true;
            continue;
        }
        char32_t code = c;
        if (QChar::isHighSurrogate(c) && i + 1 < n && Text.at(i + 1).isLowSurrogate())
            code = QChar::surrogateToUcs4(c, Text.at(++i).unicode());
        if (QChar::isLetterOrNumber(code))
            return true;
    }
    return false;
}

bool TStrProcess::HasResidue(const QString &Text, const QString &Reference)
{
    QRegularExpressionMatchIterator it = FResidue.globalMatch(matchable(Text));
    while (it.hasNext())
        if (!Reference.contains(it.next().capturedView(0)))
            return true;
    return false;
}

bool TStrProcess::HasFormat(const QString &Text, bool UpperOnly)
{
    if (!Text.contains(u'%'))
        return false;
    if (!UpperOnly)
        return FFormat.match(matchable(Text)).hasMatch();
    QRegularExpressionMatchIterator it = FUpperFormat.globalMatch(matchable(Text));
    while (it.hasNext())
        if (IsCapitalSpecifier(it.next().capturedView(0)))
            return true;
    return false;
}

void TStrProcess::GetFormatFlags(const QString &Text, TFlagList &Flags)
{
    Flags.clear();
    if (!Text.contains(u'%'))
        return;
    CollectFlags(Text, FFormat.globalMatch(matchable(Text)), Flags);
}

void TStrProcess::CollectFlags(const QString &Subject, QRegularExpressionMatchIterator it, TFlagList &Flags)
{
    qsizetype end = 0;   // 0-based end of the previous span
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        TFlagRec rec;
        rec.Flag = Subject.mid(match.capturedStart(0), match.capturedLength(0));
        rec.Offset = int(match.capturedStart(0)) + 1;
        rec.Length = int(rec.Flag.size());
        rec.ForwardStr = Subject.mid(end, match.capturedStart(0) - end);
        end = match.capturedEnd(0);
        Flags.append(rec);
    }
    if (!Flags.isEmpty())
        Flags.last().BackwardStr = Subject.mid(end);
}

bool TStrProcess::HasCode(const QString &Text, int &Pos)
{
    Pos = 0;
    const QRegularExpressionMatch match = FResidue.match(matchable(Text));
    if (!match.hasMatch())
        return false;
    Pos = int(Text.indexOf(match.captured(0))) + 1;
    return true;
}

QString TStrProcess::Encode(const QString &Text, int ModuleIdx, int KeyIdx)
{
    QString line;
    line.reserve(Text.size() + 28);
    line += QLatin1StringView("66-");
    appendNumber(line, ModuleIdx);
    line += u'-';
    appendNumber(line, KeyIdx);
    line += u':';
    line += Text;
    line += u'\n';
    return line;
}

void TStrProcess::Decode(const QString &Text, TDecodeList &Items)
{
    Items.clear();
    // Each marker's result runs from its end to the next marker's start; the
    // text before the first marker belongs to no entry.
    qsizetype resultStart = -1;
    TDecodeItem item;
    for (qsizetype at = 0;;) {
        const qsizetype start = Text.indexOf(u'6', at);
        if (start < 0)
            break;
        const qsizetype end = markerEnd(Text, start);
        if (end < 0) {
            at = start + 1;
            continue;
        }
        if (resultStart >= 0) {
            item.Result = TrimControls(QStringView(Text).mid(resultStart, start - resultStart));
            Items.append(item);
        }
        ParseIdx(QStringView(Text).mid(start, end - start), item);
        resultStart = end;
        at = end;
    }
    if (resultStart >= 0) {
        item.Result = TrimControls(QStringView(Text).mid(resultStart));
        Items.append(item);
    }
}

void TStrProcess::ParseIdx(QStringView Marker, TDecodeItem &Item)
{
    Item.ModuleIdx = -1;
    Item.KeyIdx = -1;
    // The runs of ASCII digits in the marker: "66", then the two indexes.
    QStringView runs[3];
    int found = 0;
    for (qsizetype i = 0; i < Marker.size() && found < 3;) {
        if (!isAsciiDigit(Marker.at(i))) {
            ++i;
            continue;
        }
        const qsizetype start = i;
        while (i < Marker.size() && isAsciiDigit(Marker.at(i)))
            ++i;
        runs[found++] = Marker.mid(start, i - start);
    }
    if (found == 0 || runs[0] != u"66")
        return;
    if (found > 1)
        Item.ModuleIdx = toIndex(runs[1]);
    if (found > 2)
        Item.KeyIdx = toIndex(runs[2]);
}
