#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include "packs/xml/XmlDocument.h"

#include <cstddef>

// Names of modules and entries are compared without letter case by
// xml::compareNames (packs/xml/XmlDocument.h). The two functions below give
// the same equality in a hash: whatever compareNames calls equal meets here.

// The key under which names that compare equal without letter case meet in a
// hash: ASCII letters lowered, other characters simply case-folded, as UTF-8.
QByteArray FoldedName(QByteArrayView utf8);

// A hash under which names equal without letter case meet; no allocation for
// the plain ASCII names of nearly every pack.
size_t NameHash(QByteArrayView utf8);

// The one shortcut around xml::compareNames, for sorting and merging long
// runs of names: a name's first eight bytes folded to lower case and packed
// into an integer, so that integer order is compareNames order for names that
// are plain ASCII there. Most names differ early, and two keys then compare
// in one instruction. A key of a name with a byte beyond ASCII in its first
// eight has the top bit set (no ASCII byte has it) and is never decisive.
struct TNamePrefix
{
    quint64 bits = 0;

    static TNamePrefix of(QByteArrayView name)
    {
        TNamePrefix key;
        const qsizetype n = name.size() < 8 ? name.size() : 8;
        for (qsizetype i = 0; i < n; ++i) {
            const auto c = quint8(name[i]);
            if (c & 0x80)
                return {~quint64(0)};
            key.bits |= quint64(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) << (8 * (7 - i));
        }
        return key;
    }
    bool ascii() const { return !(bits >> 63); }
};

// xml::compareNames(a, b), given the keys of both names.
inline int CompareNames(QByteArrayView a, TNamePrefix ka, QByteArrayView b, TNamePrefix kb)
{
    if (ka.ascii() && kb.ascii()) {
        if (ka.bits != kb.bits)
            return ka.bits < kb.bits ? -1 : 1;
        // Equal keys of whole names: names of at most eight bytes, equal
        // without case (a name holds no NUL byte to pad with).
        if (a.size() <= 8 && b.size() <= 8)
            return 0;
    }
    return xml::compareNames(a, b);
}
