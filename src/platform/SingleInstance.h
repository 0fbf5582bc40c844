#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QLocalServer;
class QLockFile;

// Keeps the editor to one running process per user. The first start takes a
// lock file and listens on a local socket; a later start finds the lock held,
// tells the running instance to come forward and ends. Both live in a folder
// that no other user can write, so nobody else can plant a lock that keeps
// the editor from starting or a socket that a start would talk to.
class TSingleInstance : public QObject
{
    Q_OBJECT
public:
    // `name` identifies the program, e.g. "brixel-localeresource-muifile-editor";
    // the lock and the socket are made per user from it.
    explicit TSingleInstance(const QString &name, QObject *parent = nullptr);
    ~TSingleInstance() override;

    // true: this process is the running instance and now listens for later
    // starts. false: another instance runs and has been asked to come forward;
    // this process should end silently. Throws EQuillonError naming the reason
    // when the name can be neither claimed nor reached.
    bool Claim();

    // Files a later start hands to the running instance with its request to
    // come forward (absolute paths). Set before Claim.
    void SetForwardedFiles(const QStringList &files) { FForwarded = files; }

    QString LockFilePath() const { return FLockPath; }
    QString ServerName() const { return FServerName; }
    // The folder of the lock and the socket (on Unix, one only this user can
    // write: $XDG_RUNTIME_DIR, else a folder of this user's in the temp folder).
    QString Folder() const { return FFolder; }

Q_SIGNALS:
    // A later start asked this instance to come forward. Emitted from the event
    // loop when the request has been read.
    void activationRequested();
    // A later start handed over files to open; emitted before activationRequested.
    void openRequested(const QStringList &files);

private:
    void PrepareFolder();
    bool TryLock();
    void Listen();
    bool Notify(QString &failure);
    void OnNewConnection();

    QString FFolder;
    QString FLockPath;
    QString FServerName;
    std::unique_ptr<QLockFile> FLock;
    QLocalServer *FServer = nullptr;
    int FClaimed = -1;   // -1 not yet asked, else the result of Claim
    QStringList FForwarded;
};
