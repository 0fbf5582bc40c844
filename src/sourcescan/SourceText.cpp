/*
 * Reads Pascal units as text and writes rewritten units into the mirror folder. A unit is read
 * whole, and its encoding is chosen by byte order mark, then by UTF-8 validity (not on Windows),
 * then the ANSI code page. It is split into lines, and the first line break it holds is kept.
 * UnitBytes joins the lines again with that break and that encoding, so a unit read by
 * ReadSourceUnit and changed only in Lines comes back in its own form. WriteMirrorUnit writes
 * those bytes through a temporary file that is renamed into place, and on Unix it resolves every
 * folder through an open descriptor.
 */
#include "sourcescan/SourceText.h"

#include "platform/QuillonError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QRandomGenerator>
#include <QStringEncoder>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_WIN
// On Windows a unit without a byte order mark is always decoded with the system code page, even
// when it is valid UTF-8. Elsewhere valid UTF-8 wins and anything else is read as GB18030.
constexpr bool UTF8_BEFORE_ANSI = false;
QStringDecoder ansiDecoder() { return QStringDecoder(QStringConverter::System); }
QStringEncoder ansiEncoder() { return QStringEncoder(QStringConverter::System); }
#else
constexpr bool UTF8_BEFORE_ANSI = true;
QStringDecoder ansiDecoder() { return QStringDecoder("GB18030"); }
QStringEncoder ansiEncoder() { return QStringEncoder("GB18030"); }
#endif

// Compares exactly n bytes, so a prefix with high bytes needs no terminator, and input shorter
// than the prefix never matches.
bool startsWith(QByteArrayView bytes, const char *prefix, qsizetype n)
{
    return bytes.size() >= n && std::memcmp(bytes.data(), prefix, size_t(n)) == 0;
}

} // namespace

// Empty input counts as ASCII. memcpy into words avoids unaligned reads, and the high bit of every
// byte is tested at once; the tail of fewer than 32 bytes is checked byte by byte.
bool IsAscii(QByteArrayView bytes)
{
    // Whole words, or-ed together in blocks of four: the compiler keeps this
    // loop tight, and most units are ASCII to the end.
    const char *p = bytes.data();
    qsizetype n = bytes.size();
    constexpr std::uint64_t high = 0x8080808080808080ull;
    while (n >= 32) {
        std::uint64_t w[4];
        std::memcpy(w, p, 32);
        if ((w[0] | w[1] | w[2] | w[3]) & high)
            return false;
        p += 32;
        n -= 32;
    }
    for (; n > 0; ++p, --n)
        if (static_cast<unsigned char>(*p) >= 0x80)
            return false;
    return true;
}

// Empty input is valid. Lead bytes C0, C1 and F5 to FF are rejected outright, as are stray
// continuation bytes 80 to BF.
bool IsValidUtf8(QByteArrayView bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *end = p + bytes.size();
    while (p < end) {
        // Most source text is ASCII: skip it eight bytes at a time.
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if (word & 0x8080808080808080ull)
                break;
            p += 8;
        }
        if (p >= end)
            break;
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int more;
        std::uint32_t cp;
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // A lead byte needs `more` bytes after it. With E4 and only two bytes left, end - p is 2,
        // which is not above more = 2, so the sequence is cut short and rejected.
        if (end - p <= more)
            return false;
        for (int k = 1; k <= more; ++k) {
            if ((p[k] & 0xC0) != 0x80)
                return false;
            // Six payload bits come from each continuation byte. E4 B8 AD gives 0x4 << 12 | 0x38
            // << 6 | 0x2D = 0x4E2D, while ED A0 80 gives 0xD800, a surrogate, and fails below.
            cp = (cp << 6) | (p[k] & 0x3F);
        }
        // Overlong forms, surrogates and code points past U+10FFFF.
        if ((more == 2 && cp < 0x800) || (more == 3 && cp < 0x10000) || cp > 0x10FFFF
            || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        p += more + 1;
    }
    return true;
}

// The order matters: the three-byte UTF-8 mark is tested before the two-byte UTF-16 marks.
// bomLength tells the caller how many bytes to slice off before decoding; it is 0 when no mark is
// found.
TTextEncoding DetectEncoding(QByteArrayView bytes, qsizetype &bomLength)
{
    bomLength = 0;
    if (startsWith(bytes, "\xEF\xBB\xBF", 3)) {
        bomLength = 3;
        return TTextEncoding::Utf8Bom;
    }
    if (startsWith(bytes, "\xFF\xFE", 2)) {
        bomLength = 2;
        return TTextEncoding::Utf16LE;
    }
    if (startsWith(bytes, "\xFE\xFF", 2)) {
        bomLength = 2;
        return TTextEncoding::Utf16BE;
    }
    if (UTF8_BEFORE_ANSI && IsValidUtf8(bytes))
        return TTextEncoding::Utf8;
    return TTextEncoding::Ansi;
}

// hadErrors is set from the decoder that did the work. Stateless decoding treats the buffer as
// complete, so a truncated sequence at its end counts as an error rather than being held back.
QString DecodeText(QByteArrayView bytes, TTextEncoding encoding, bool &hadErrors)
{
    // Each decoder is used where it is made: a moved ICU decoder stops
    // reporting errors in Qt 6.4.
    auto run = [&](QStringDecoder &&decoder) {
        QString text = decoder.decode(bytes);
        hadErrors = decoder.hasError() || !decoder.isValid();
        return text;
    };
    constexpr auto stateless = QStringConverter::Flag::Stateless;
    switch (encoding) {
    case TTextEncoding::Utf8:
    case TTextEncoding::Utf8Bom:
        return run(QStringDecoder(QStringConverter::Utf8, stateless));
    case TTextEncoding::Utf16LE:
        return run(QStringDecoder(QStringConverter::Utf16LE, stateless));
    case TTextEncoding::Utf16BE:
        return run(QStringDecoder(QStringConverter::Utf16BE, stateless));
    case TTextEncoding::Ansi:
        return run(ansiDecoder());
    }
    return {};
}

// The byte order mark removed on reading is written back here: by hand for UTF-8 and through
// WriteBom for UTF-16. Plain UTF-8 and ANSI get none.
QByteArray EncodeText(QStringView text, TTextEncoding encoding)
{
    switch (encoding) {
    case TTextEncoding::Utf8:
        return text.toUtf8();
    case TTextEncoding::Utf8Bom:
        return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    case TTextEncoding::Utf16LE: {
        QStringEncoder encoder(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
        return encoder.encode(text);
    }
    case TTextEncoding::Utf16BE: {
        QStringEncoder encoder(QStringConverter::Utf16BE, QStringConverter::Flag::WriteBom);
        return encoder.encode(text);
    }
    case TTextEncoding::Ansi: {
        QStringEncoder encoder = ansiEncoder();
        return encoder.encode(text);
    }
    }
    return {};
}

// The encoding's name as shown in messages; the ANSI case is named per platform to match the
// decoder chosen above.
const char *EncodingName(TTextEncoding encoding)
{
    switch (encoding) {
    case TTextEncoding::Utf8:
        return "UTF-8";
    case TTextEncoding::Utf8Bom:
        return "UTF-8 with BOM";
    case TTextEncoding::Utf16LE:
        return "UTF-16LE";
    case TTextEncoding::Utf16BE:
        return "UTF-16BE";
    case TTextEncoding::Ansi:
#ifdef Q_OS_WIN
        return "the system code page";
#else
        return "GB18030";
#endif
    }
    return "";
}

// Each of \n, \r and \r\n ends one line. "a\n" gives ["a"] with no empty last line, "a\n\n" gives
// ["a", ""], and empty text gives no lines.
QStringList SplitLines(QStringView text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c != u'\n' && c != u'\r')
            continue;
        lines.append(text.mid(start, i - start).toString());
        if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines.append(text.mid(start).toString());
    return lines;
}

// An open failure and a read failure both go to raiseFileError with Qt's reason, so a partly read
// file is never returned as if complete.
QByteArray ReadFileBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        raiseFileError(path, QStringLiteral("cannot be read: %1").arg(file.errorString()));
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        raiseFileError(path, QStringLiteral("cannot be read: %1").arg(file.errorString()));
    return bytes;
}

// Reuses the caller's buffer. A regular file is read up to its reported size, and the buffer is
// cut to what actually arrived if the file shrank. Sequential files and those reporting size 0 are
// read with readAll instead.
void ReadFileInto(const QString &path, QByteArray &buffer)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        raiseFileError(path, QStringLiteral("cannot be read: %1").arg(file.errorString()));
    const qint64 size = file.size();
    if (file.isSequential() || size <= 0) {
        buffer = file.readAll();
    } else {
        buffer.resize(size);
        qint64 done = 0;
        while (done < size) {
            const qint64 n = file.read(buffer.data() + done, size - done);
            if (n <= 0)
                break;
            done += n;
        }
        buffer.resize(done);
    }
    if (file.error() != QFileDevice::NoError)
        raiseFileError(path, QStringLiteral("cannot be read: %1").arg(file.errorString()));
}

TSourceUnit ReadSourceUnit(const QString &path)
{
    const QByteArray bytes = ReadFileBytes(path);
    TSourceUnit unit;
    qsizetype bom = 0;
    unit.Encoding = DetectEncoding(bytes, bom);
    // The mark is sliced off before decoding so that it never turns up as a character at the start
    // of the first line.
    const QString text = DecodeText(QByteArrayView(bytes).sliced(bom), unit.Encoding, unit.DecodeErrors);
    // Only the first break decides LineBreak: a unit mixing \r\n and \n is split at both, but it
    // is written back with the first kind everywhere.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n') {
            unit.LineBreak = QStringLiteral("\n");
            break;
        }
        if (text[i] == u'\r') {
            unit.LineBreak = i + 1 < text.size() && text[i + 1] == u'\n' ? QStringLiteral("\r\n") : QStringLiteral("\r");
            break;
        }
    }
    unit.Lines = SplitLines(text);
    return unit;
}

// Every line, the last included, is followed by LineBreak, so a unit that ended without a break
// gains one on writing. The reserve is the exact length of the joined text.
QByteArray UnitBytes(const TSourceUnit &unit)
{
    QString text;
    qsizetype size = 0;
    for (const QString &line : unit.Lines)
        size += line.size() + unit.LineBreak.size();
    text.reserve(size);
    for (const QString &line : unit.Lines) {
        text += line;
        text += unit.LineBreak;
    }
    return EncodeText(text, unit.Encoding);
}

#ifdef Q_OS_UNIX
namespace {

// The C library's message for an errno value, decoded from the local 8-bit encoding.
QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Closes a descriptor when it goes out of scope.
struct TFd
{
    // Holds -1 when it owns nothing. reset closes the descriptor it held before taking the new
    // one.
    int fd = -1;
    explicit TFd(int f) : fd(f) {}
    ~TFd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    TFd(const TFd &) = delete;
    TFd &operator=(const TFd &) = delete;
    void reset(int f)
    {
        if (fd >= 0)
            ::close(fd);
        fd = f;
    }
};

// Opens the folder `name` inside `parent`, creating it, and replacing a
// symbolic link that stands in its place.
int openFolderIn(int parent, const QByteArray &name, const QString &shown)
{
    // Two attempts. If a symbolic link has the name, O_NOFOLLOW makes openat fail with ELOOP or
    // ENOTDIR; the link is removed and the second pass creates a real folder. A link put back in
    // between ends in the final error. The mode 0777 is reduced by the umask.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (mkdirat(parent, name.constData(), 0777) != 0 && errno != EEXIST)
            raiseFileError(shown, QStringLiteral("the folder cannot be created: %1").arg(systemReason(errno)));
        const int fd = openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0)
            return fd;
        const int error = errno;
        struct stat st;
        if ((error == ELOOP || error == ENOTDIR) && fstatat(parent, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISLNK(st.st_mode)) {
            if (unlinkat(parent, name.constData(), 0) != 0)
                raiseFileError(shown, QStringLiteral("the link in the mirror folder cannot be removed: %1")
                                          .arg(systemReason(errno)));
            continue;
        }
        raiseFileError(shown, QStringLiteral("the folder cannot be opened: %1").arg(systemReason(error)));
    }
    raiseFileError(shown, QStringLiteral("the folder keeps changing while it is written"));
}

} // namespace

// A root that does not exist yet passes, because the writer creates it. An existing link or
// non-folder is refused.
void CheckMirrorFolder(const QString &root)
{
    struct stat st;
    if (lstat(QFile::encodeName(root).constData(), &st) != 0)
        return;
    if (S_ISLNK(st.st_mode))
        raiseFileError(root, QStringLiteral("the mirror folder is a symbolic link; the rewrite writes only into a "
                                            "real folder"));
    if (!S_ISDIR(st.st_mode))
        raiseFileError(root, QStringLiteral("the mirror folder is not a folder"));
}

void WriteMirrorUnit(const QString &root, const QString &path, const TSourceUnit &unit)
{
    CheckMirrorFolder(root);
    const QString parentOfRoot = QFileInfo(root).absolutePath();
    // The root's parent is opened and every later step is relative to a descriptor, so a link
    // swapped in after the check cannot redirect the write.
    TFd dir(::open(QFile::encodeName(parentOfRoot).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd < 0)
        raiseFileError(parentOfRoot, QStringLiteral("the folder cannot be opened: %1").arg(systemReason(errno)));
    const QString rootName = QFileInfo(root).fileName();
    {
        // The mirror folder itself is never replaced, only refused.
        if (mkdirat(dir.fd, QFile::encodeName(rootName).constData(), 0777) != 0 && errno != EEXIST)
            raiseFileError(root, QStringLiteral("the folder cannot be created: %1").arg(systemReason(errno)));
        const int fd = openat(dir.fd, QFile::encodeName(rootName).constData(),
                              O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            // When the open failed because the root turned into a link or non-folder, the check
            // reports that reason before the generic one.
            if (errno == ELOOP || errno == ENOTDIR)
                CheckMirrorFolder(root);
            raiseFileError(root, QStringLiteral("the folder cannot be opened: %1").arg(systemReason(errno)));
        }
        dir.reset(fd);
    }
    // path must begin with root. For root /a/x_new and path /a/x_new/sub/u.pas the parts are [sub,
    // u.pas]: sub is opened or created, and u.pas is written in it. A ".." part is refused so that
    // nothing lands outside the mirror.
    const QStringList parts = QDir::fromNativeSeparators(path.mid(root.size())).split(u'/', Qt::SkipEmptyParts);
    if (parts.isEmpty() || parts.contains(QStringLiteral("..")))
        raiseFileError(path, QStringLiteral("is not a file below the mirror folder %1").arg(root));
    QString shown = root;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        shown += QDir::separator() + parts.at(i);
        dir.reset(openFolderIn(dir.fd, QFile::encodeName(parts.at(i)), shown));
    }

    const QByteArray name = QFile::encodeName(parts.last());
    const QByteArray bytes = UnitBytes(unit);
    QByteArray temporary;
    int fd = -1;
    // The temporary name is hidden and carries a random base-36 suffix. O_EXCL never reuses an
    // existing file; only EEXIST leads to another try, up to 100.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = '.' + name + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36) + ".tmp";
        fd = openat(dir.fd, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        raiseFileError(path, QStringLiteral("cannot be written: %1").arg(systemReason(errno)));
    // Each failure after the temporary file exists closes it and removes it before reporting, so
    // no stray .tmp file is left behind.
    auto failed = [&](int error) {
        ::close(fd);
        unlinkat(dir.fd, temporary.constData(), 0);
        raiseFileError(path, QStringLiteral("cannot be written: %1").arg(systemReason(error)));
    };
    qsizetype done = 0;
    // Short writes continue where they stopped and EINTR retries. A write that returns 0 is
    // reported as EIO so the loop cannot spin.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            failed(n < 0 ? errno : EIO);
        done += n;
    }
    // The data is flushed before the rename, so the unit's name never points at content that has
    // not reached the disk.
    if (fsync(fd) != 0)
        failed(errno);
    if (::close(fd) != 0) {
        const int error = errno;
        unlinkat(dir.fd, temporary.constData(), 0);
        raiseFileError(path, QStringLiteral("cannot be written: %1").arg(systemReason(error)));
    }
    // The rename replaces whatever has the name, a link included, without
    // following it.
    if (renameat(dir.fd, temporary.constData(), dir.fd, name.constData()) != 0) {
        const int error = errno;
        unlinkat(dir.fd, temporary.constData(), 0);
        raiseFileError(path, QStringLiteral("cannot be written: %1").arg(systemReason(error)));
    }
    // Flushing the folder makes the rename itself durable; its result is not checked.
    fsync(dir.fd);
}
#else
// The same refusal as on Unix, made through QFileInfo, which tests the path without following a
// link.
void CheckMirrorFolder(const QString &root)
{
    const QFileInfo info(root);
    if (info.isSymLink())
        raiseFileError(root, QStringLiteral("the mirror folder is a symbolic link; the rewrite writes only into a "
                                            "real folder"));
    if (info.exists() && !info.isDir())
        raiseFileError(root, QStringLiteral("the mirror folder is not a folder"));
}

// The folders are created with mkpath. A link at the target is removed first so that QSaveFile
// writes a real file, and commit replaces the old unit only after all bytes were written.
void WriteMirrorUnit(const QString &root, const QString &path, const TSourceUnit &unit)
{
    CheckMirrorFolder(root);
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        raiseFileError(folder, QStringLiteral("the folder cannot be created"));
    if (QFileInfo(path).isSymLink())
        QFile::remove(path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        raiseFileError(path, QStringLiteral("cannot be written: %1").arg(file.errorString()));
    const QByteArray bytes = UnitBytes(unit);
    if (file.write(bytes) != bytes.size() || !file.commit())
        raiseFileError(path, QStringLiteral("cannot be written: %1").arg(file.errorString()));
}
#endif
