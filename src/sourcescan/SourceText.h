#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

// How Pascal units are read and written back. The units come from Windows
// code bases in the Chinese code page or in UTF-8; a byte-order mark decides
// first, then bytes that are valid UTF-8 are read as UTF-8, and everything
// else as GB18030 (a superset of that code page). On Windows the fallback is
// the system code page. A unit is written back in the encoding it was read in,
// so the rewritten unit compiles as its source did.

enum class TTextEncoding { Utf8, Utf8Bom, Utf16LE, Utf16BE, Ansi };

bool IsValidUtf8(QByteArrayView bytes);
// No byte from 0x80 up.
bool IsAscii(QByteArrayView bytes);
// The encoding of a unit's bytes, and the length of its byte-order mark.
TTextEncoding DetectEncoding(QByteArrayView bytes, qsizetype &bomLength);
// Decodes the bytes after the byte-order mark. hadErrors is set when some
// bytes did not decode and were replaced.
QString DecodeText(QByteArrayView bytes, TTextEncoding encoding, bool &hadErrors);
// Encodes text in `encoding`, with the byte-order mark the encoding has.
QByteArray EncodeText(QStringView text, TTextEncoding encoding);
const char *EncodingName(TTextEncoding encoding);

// Line breaks are CR LF, a lone LF or a lone CR; a break at the very end does
// not start another line.
QStringList SplitLines(QStringView text);

// All bytes of a file; throws EQuillonError naming the file and the reason.
QByteArray ReadFileBytes(const QString &path);
// The same into `buffer`, whose capacity is kept for the next file.
void ReadFileInto(const QString &path, QByteArray &buffer);

struct TSourceUnit
{
    QStringList Lines;
    TTextEncoding Encoding = TTextEncoding::Utf8;
    QString LineBreak = QStringLiteral("\r\n");   // the unit's first line break
    bool DecodeErrors = false;
};

TSourceUnit ReadSourceUnit(const QString &path);
// The unit's bytes: every line followed by the unit's line break, in its encoding.
QByteArray UnitBytes(const TSourceUnit &unit);
// Refuses (EQuillonError) a mirror folder that exists and is a symbolic link
// or not a folder.
void CheckMirrorFolder(const QString &root);
// Writes the unit at `path`, a file below the mirror folder `root`, through a
// temporary file beside it that replaces it only when complete. Missing
// folders are created. Nothing below `root` is followed: a symbolic link in
// the way is replaced by the folder or the file, so the write never lands
// outside the mirror.
void WriteMirrorUnit(const QString &root, const QString &path, const TSourceUnit &unit);
