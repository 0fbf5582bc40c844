#include "platform/SavingFile.h"

#include "platform/QuillonError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

void StartWriteback(int fd, qint64 offset, qint64 length)
{
#ifdef Q_OS_LINUX
    if (fd >= 0 && length > 0)
        ::sync_file_range(fd, offset, length, SYNC_FILE_RANGE_WRITE);
#else
    Q_UNUSED(fd);
    Q_UNUSED(offset);
    Q_UNUSED(length);
#endif
}

TReplacedFile::TReplacedFile(const QString &path)
{
#ifdef Q_OS_UNIX
    // Only a large file is worth a thread; a missing one leaves nothing to hold.
    constexpr qint64 kWorthHolding = 1 << 20;
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return;
    if (::lseek(fd, 0, SEEK_END) < kWorthHolding) {
        ::close(fd);
        return;
    }
    FHandle = fd;
#else
    Q_UNUSED(path);
#endif
}

TReplacedFile::~TReplacedFile()
{
#ifdef Q_OS_UNIX
    if (FHandle < 0)
        return;
    const int fd = FHandle;
    QThreadPool::globalInstance()->start([fd] { ::close(fd); });
#endif
}

namespace {

// The system's words for errno, for a failure Qt does not describe.
QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Flushes a folder's entries to the disk, so that a rename inside it lasts.
// Best effort: some file systems cannot flush a folder, and by now the new
// file is in place whatever the answer.
void syncFolder(const QString &folder)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
#else
    Q_UNUSED(folder);
#endif
}

} // namespace

void CheckSaveTarget(const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat st;
    // stat follows a link: a link to a regular file is written through.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return;   // nothing there yet (or a dangling link): the save creates it
    if (S_ISREG(st.st_mode))
        return;
    QString kind;
    if (S_ISDIR(st.st_mode))
        kind = QStringLiteral("a folder");
    else if (S_ISFIFO(st.st_mode))
        kind = QStringLiteral("a FIFO");
    else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        kind = QStringLiteral("a device");
    else if (S_ISSOCK(st.st_mode))
        kind = QStringLiteral("a socket");
    else
        kind = QStringLiteral("not a regular file");
#else
    const QFileInfo info(path);
    if (!info.exists() || info.isFile())
        return;
    const QString kind = info.isDir() ? QStringLiteral("a folder") : QStringLiteral("not a regular file");
#endif
    raiseFileError(path, QStringLiteral("cannot be saved over: it is %1, not a regular file").arg(kind));
}

TSavingFile::TSavingFile(const QString &path) : FPath(path), FFile(path)
{
    CheckSaveTarget(path);
    if (!FFile.open(QIODevice::WriteOnly))
        raiseFileError(FPath, FFile.errorString());
}

void TSavingFile::fail(const QString &reason)
{
    FFile.cancelWriting();
    raiseFileError(FPath, reason);
}

void TSavingFile::write(QByteArrayView bytes)
{
    // A write the disk takes only in part comes back short with no error
    // noted; writing the rest makes the system say why it stops.
    const char *p = bytes.data();
    qint64 left = bytes.size();
    while (left > 0) {
        errno = 0;
        const qint64 written = FFile.write(p, left);
        if (written <= 0) {
            const int error = errno;
            fail(FFile.error() != QFileDevice::NoError || error == 0 ? FFile.errorString() : systemReason(error));
        }
        p += written;
        left -= written;
    }
    // Unflushed bytes would meet a full disk only inside commit(), which
    // does not report it; so each piece goes to the system now.
    if (!FFile.flush())
        fail(FFile.errorString());
    StartWriteback(FFile.handle(), FOffset, bytes.size());
    FOffset += bytes.size();
}

void TSavingFile::commit()
{
    if (!FFile.flush())
        fail(FFile.errorString());
#ifdef Q_OS_UNIX
    // A file system may report a full disk or a lost write only when the
    // data is made durable; the rename must not happen then.
    if (::fsync(FFile.handle()) != 0) {
        const int error = errno;
        if (error != EINVAL && error != EROFS)
            fail(systemReason(error));
    }
#endif
    {
        const TReplacedFile replaced(FPath);
        if (!FFile.commit())
            raiseFileError(FPath, FFile.errorString());
    }
    // Through a link, the file renamed is the one the link names.
    const QFileInfo saved(FPath);
    const QString real = saved.canonicalFilePath();
    syncFolder(real.isEmpty() ? saved.absolutePath() : QFileInfo(real).absolutePath());
}
