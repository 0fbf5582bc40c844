/*
 * Holds a read handle on a large file that is about to be replaced, and closes that handle on a
 * pool thread when the object dies.
 */
#include "platform/ReplacedFile.h"

#include <QFile>
#include <QThreadPool>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

TReplacedFile::TReplacedFile(const QString &path)
{
#ifdef Q_OS_UNIX
    // Only a large file is worth a thread; a missing one leaves nothing to hold.
    constexpr qint64 kWorthHolding = 1 << 20;
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return;
    // lseek to the end yields the size; a file under 1 MiB, or a failed lseek, closes the handle
    // at once.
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
