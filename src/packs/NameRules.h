#pragma once

#include <QByteArray>
#include <QByteArrayView>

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
