#include "platform/SingleInstance.h"

#include "platform/QuillonError.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>
#include <QTimer>

#include <memory>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// One line is the whole protocol; anything else on the socket is ignored.
const QByteArray KActivate = QByteArrayLiteral("activate\n");
// "open", then each file's path percent-encoded after a tab: the files a later
// start was given, to be opened by the running one, which then comes forward.
const QByteArray KOpen = QByteArrayLiteral("open");
// A peer that sends more than this without a line end is not one of ours.
constexpr qsizetype KMaxRequest = 256;
// An open request carries paths; a few of the longest paths still fit.
constexpr qsizetype KMaxOpenRequest = 64 * 1024;

QByteArray Request(const QStringList &files)
{
    if (files.isEmpty())
        return KActivate;
    QByteArray line = KOpen;
    for (const QString &file : files)
        line += '\t' + file.toUtf8().toPercentEncoding();
    return line + '\n';
}

// The files of an open request (without its line end); false for any other line.
bool ParseOpen(const QByteArray &line, QStringList &files)
{
    const QList<QByteArray> parts = line.split('\t');
    if (parts.size() < 2 || parts.first() != KOpen)
        return false;
    files.clear();
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString file = QString::fromUtf8(QByteArray::fromPercentEncoding(parts.at(i)));
        if (file.isEmpty())
            return false;
        files.append(file);
    }
    return true;
}
// How long a later start keeps trying to reach the running one: the first
// may be between taking the lock and listening.
constexpr int KReachMs = 3000;
constexpr int KRetryMs = 100;

QString SafeName(const QString &text)
{
    QString safe;
    for (QChar c : text)
        safe += (c.isLetterOrNumber() && c.unicode() < 128) || c == QLatin1Char('-') || c == QLatin1Char('_')
                    ? c
                    : QLatin1Char('_');
    return safe;
}

// The temp folder and the socket namespace are shared between the users of a
// machine, so both names carry the user.
QString UserKey()
{
#ifdef Q_OS_UNIX
    return QStringLiteral("u%1").arg(::getuid());
#else
    const QString user = qEnvironmentVariable("USERNAME", qEnvironmentVariable("USER"));
    // Non-ASCII names would all sanitize to underscores; the hash keeps them apart.
    const QByteArray hash = QCryptographicHash::hash(user.toUtf8(), QCryptographicHash::Sha1).toHex().left(8);
    return SafeName(user) + QLatin1Char('-') + QString::fromLatin1(hash);
#endif
}

#ifdef Q_OS_UNIX
// Why `folder` is not a folder that only this user can write, or an empty
// text when it is one. A link is not followed: whoever made it chose where
// it leads.
QString NotPrivate(const QString &folder)
{
    struct stat st;
    if (::lstat(QFile::encodeName(folder).constData(), &st) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("it is a symbolic link");
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("it is not a folder");
    if (st.st_uid != ::getuid())
        return QStringLiteral("it belongs to another user (uid %1)").arg(st.st_uid);
    if ((st.st_mode & 077) != 0)
        return QStringLiteral("other users have access to it (mode %1)").arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
    return QString();
}
#endif

} // namespace

TSingleInstance::TSingleInstance(const QString &name, QObject *parent)
    : QObject(parent)
{
#ifdef Q_OS_UNIX
    // The runtime folder the session gives each user, when it is what it
    // should be; else a folder of this user's own in the shared temp folder.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && NotPrivate(runtime).isEmpty())
        FFolder = QDir::cleanPath(runtime);
    else
        FFolder = QDir(QDir::tempPath()).filePath(QStringLiteral("quillon-") + UserKey());
    const QString base = SafeName(name);
    FLockPath = QDir(FFolder).filePath(base + QStringLiteral(".lock"));
    // A name with a "/" is the socket's path.
    FServerName = QDir(FFolder).filePath(base + QStringLiteral(".socket"));
#else
    // The temp folder is the user's own here; socket names are per session.
    FFolder = QDir::tempPath();
    const QString base = SafeName(name) + QLatin1Char('-') + UserKey();
    FLockPath = QDir(FFolder).filePath(base + QStringLiteral(".lock"));
    FServerName = base;
#endif
}

void TSingleInstance::PrepareFolder()
{
#ifdef Q_OS_UNIX
    const QByteArray folder = QFile::encodeName(FFolder);
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST)
        raiseFileError(FFolder, QStringLiteral("the folder for the single-instance lock cannot be created: %1")
                                    .arg(QString::fromLocal8Bit(std::strerror(errno))));
    // Made now or found: either way it must be this user's alone.
    const QString problem = NotPrivate(FFolder);
    if (!problem.isEmpty())
        raiseFileError(FFolder, QStringLiteral("not used for the single-instance lock: %1; "
                                               "remove it, or set XDG_RUNTIME_DIR to a private folder")
                                    .arg(problem));
#endif
}

TSingleInstance::~TSingleInstance()
{
    // Stop listening before the lock goes, so a start that takes the lock
    // next never finds this server still answering.
    delete FServer;
    FServer = nullptr;
    FLock.reset();
}

bool TSingleInstance::TryLock()
{
    if (!FLock) {
        FLock = std::make_unique<QLockFile>(FLockPath);
        // The running editor holds the lock for days; only a dead owner makes
        // it stale, never its age.
        FLock->setStaleLockTime(0);
    }
    return FLock->tryLock(0);
}

void TSingleInstance::Listen()
{
    // Holding the lock makes any server of this name a leftover of a crashed
    // instance, so removing it cannot take the name from a live one.
    QLocalServer::removeServer(FServerName);
    auto *server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(FServerName)) {
        // Still the only instance; later starts just cannot bring it forward.
        qWarning("Single instance: cannot listen on %s: %s", qUtf8Printable(FServerName),
                 qUtf8Printable(server->errorString()));
        delete server;
        return;
    }
    FServer = server;
    connect(FServer, &QLocalServer::newConnection, this, &TSingleInstance::OnNewConnection);
}

bool TSingleInstance::Notify(QString &failure)
{
    QLocalSocket socket;
    socket.connectToServer(FServerName);
    if (!socket.waitForConnected(500)) {
        switch (socket.error()) {
        case QLocalSocket::ServerNotFoundError:
            failure = QStringLiteral("nothing listens on \"%1\"").arg(FServerName);
            break;
        case QLocalSocket::ConnectionRefusedError:
            failure = QStringLiteral("the connection to \"%1\" was refused").arg(FServerName);
            break;
        case QLocalSocket::SocketTimeoutError:
            failure = QStringLiteral("\"%1\" did not accept the connection in time").arg(FServerName);
            break;
        default:
            failure = socket.errorString();
            break;
        }
        return false;
    }
    socket.write(Request(FForwarded));
    socket.flush();
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(1000)) {
            failure = socket.errorString();
            return false;
        }
    }
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(1000);
    return true;
}

bool TSingleInstance::Claim()
{
    if (FClaimed >= 0)
        return FClaimed == 1;

    PrepareFolder();
    QString failure;
    QDeadlineTimer deadline(KReachMs);
    for (;;) {
        if (TryLock()) {
            Listen();
            FClaimed = 1;
            return true;
        }
        if (Notify(failure)) {
            FClaimed = 0;
            return false;
        }
        if (deadline.hasExpired())
            break;
        QThread::msleep(KRetryMs);
    }

    // A lock whose owner cannot be read (a file cut short by a crash) is never
    // taken for stale by QLockFile; with nobody answering on the socket it is
    // a leftover.
    qint64 pid = 0;
    QString host, app;
    const QLockFile::LockError lockError = FLock->error();
    if (lockError == QLockFile::LockFailedError && !FLock->getLockInfo(&pid, &host, &app)) {
        if (FLock->removeStaleLockFile() && TryLock()) {
            Listen();
            FClaimed = 1;
            return true;
        }
    }

    QString reason;
    switch (FLock->error()) {
    case QLockFile::LockFailedError:
        reason = pid > 0 ? QStringLiteral("held by a running instance (process %1) that does not answer: %2")
                               .arg(pid)
                               .arg(failure)
                         : QStringLiteral("held by an instance that does not answer: %1").arg(failure);
        break;
    case QLockFile::PermissionError:
        reason = QStringLiteral("cannot be created (permission denied), and no running instance answers: %1")
                     .arg(failure);
        break;
    default:
        reason = QStringLiteral("cannot be created, and no running instance answers: %1").arg(failure);
        break;
    }
    raiseFileError(FLockPath, reason);
}

void TSingleInstance::OnNewConnection()
{
    while (QLocalSocket *socket = FServer->nextPendingConnection()) {
        auto buffer = std::make_shared<QByteArray>();
        auto consume = [this, socket, buffer] {
            buffer->append(socket->readAll());
            const qsizetype end = buffer->indexOf('\n');
            if (end < 0) {
                if (buffer->size() > (buffer->startsWith(KOpen + '\t') ? KMaxOpenRequest : KMaxRequest))
                    socket->abort();
                return;
            }
            const QByteArray line = buffer->left(end + 1);
            QStringList files;
            const bool open = ParseOpen(line.chopped(1), files);
            const bool activate = open || line == KActivate;
            buffer->clear();
            socket->disconnectFromServer();
            if (open)
                Q_EMIT openRequested(files);
            if (activate)
                Q_EMIT activationRequested();
        };
        connect(socket, &QLocalSocket::readyRead, this, consume);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A peer that connects and says nothing is dropped after a while.
        QTimer::singleShot(5000, socket, [socket] { socket->abort(); });
        // Data that arrived with the connection may not raise readyRead again.
        if (socket->bytesAvailable() > 0)
            QTimer::singleShot(0, socket, consume);
    }
}
