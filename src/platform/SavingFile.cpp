#include "platform/SavingFile.h"

#include <QFile>
#include <QThreadPool>

#ifdef Q_OS_UNIX
#include <fcntl.h>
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
