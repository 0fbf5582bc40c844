#include "packs/NameRules.h"

#include <QString>

#include <algorithm>
#include <cstring>

QByteArray FoldedName(QByteArrayView utf8)
{
    const bool ascii = std::all_of(utf8.begin(), utf8.end(), [](char c) { return uchar(c) < 0x80; });
    if (ascii) {
        QByteArray key(utf8.data(), utf8.size());
        for (char &c : key)
            if (c >= 'A' && c <= 'Z')
                c = char(c + 32);
        return key;
    }
    // Per code point, the simple folding that QString::compare uses without
    // case; a few characters fold onto ASCII ones (the Kelvin sign onto "k").
    const QString text = QString::fromUtf8(utf8.data(), utf8.size());
    QString folded;
    folded.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t cp = text.at(i).unicode();
        if (QChar::isHighSurrogate(cp) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        const char32_t f = QChar::toCaseFolded(cp);
        if (QChar::requiresSurrogates(f)) {
            folded.append(QChar(QChar::highSurrogate(f)));
            folded.append(QChar(QChar::lowSurrogate(f)));
        } else {
            folded.append(QChar(char16_t(f)));
        }
    }
    return folded.toUtf8();
}

namespace {

// Hashes a name eight bytes at a time, lowering the ASCII letters of every
// word that holds nothing but ASCII. With `folded` false, a word beyond ASCII
// sends the whole name through FoldedName first, so that names equal without
// case hash alike whichever way they are written (the Kelvin sign and "k").
size_t hashWords(QByteArrayView name, bool folded)
{
    constexpr quint64 kHigh = 0x8080808080808080ull;
    const char *p = name.data();
    qsizetype left = name.size();
    quint64 h = 0x9E3779B97F4A7C15ull ^ quint64(left);
    while (left > 0) {
        quint64 word = 0;
        const qsizetype take = left < 8 ? left : 8;
        std::memcpy(&word, p, size_t(take));
        if (!(word & kHigh)) {
            // 'A' to 'Z' get 0x20 added, all eight bytes at once.
            const quint64 aboveA = word + 0x3F3F3F3F3F3F3F3Full;   // high bit set from 'A' (0x41) up
            const quint64 aboveZ = word + 0x2525252525252525ull;   // high bit set from '[' (0x5B) up
            word |= ((aboveA & ~aboveZ) & kHigh) >> 2;
        } else if (!folded) {
            return hashWords(FoldedName(name), true);
        }
        h = (h ^ word) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 29;
        p += take;
        left -= take;
    }
    return size_t(h);
}

} // namespace

size_t NameHash(QByteArrayView utf8)
{
    return hashWords(utf8, false);
}

