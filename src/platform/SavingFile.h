#pragma once

#include <QByteArrayView>
#include <QSaveFile>
#include <QString>
#include <QtGlobal>

// Helpers for saves that write a new file and rename it over the old one.

// Asks the system to start putting the bytes just written on the disk, so
// that the flush before the file is renamed into place has less left to wait
// for. A no-op where the system has no such request.
void StartWriteback(int fd, qint64 offset, qint64 length);

// Held across a save that renames a new file over `path`. Renaming over a
// large file frees its blocks and cached pages inside the rename, on the
// saving thread (a few milliseconds for ten megabytes). While this object
// holds the old file open, the rename only drops its name; the file itself
// goes when the object lets it go, which it does on a pool thread. A no-op
// where there is nothing to hold or holding would make the rename fail.
class TReplacedFile
{
public:
    explicit TReplacedFile(const QString &path);
    ~TReplacedFile();

    TReplacedFile(const TReplacedFile &) = delete;
    TReplacedFile &operator=(const TReplacedFile &) = delete;

private:
    int FHandle = -1;
};

// Refuses (EQuillonError naming the path) a save target that exists and is
// not a regular file, or a link to one: a save replaces the target by a new
// file, which must never happen to a folder, a FIFO or a device node.
void CheckSaveTarget(const QString &path);

// One save: the bytes go to a temporary file beside `path`, which replaces
// the target only when everything was written and is on the disk. Every
// failure throws EQuillonError with the path and the system's reason ("No
// space left on device"); the target is then untouched and the temporary
// file removed. Each piece written is handed to the disk at once
// (StartWriteback), and after the rename the folder is flushed too, so that
// the new name survives a power cut.
class TSavingFile
{
public:
    explicit TSavingFile(const QString &path);

    TSavingFile(const TSavingFile &) = delete;
    TSavingFile &operator=(const TSavingFile &) = delete;

    void write(QByteArrayView bytes);
    void commit();

    const QString &path() const { return FPath; }

private:
    [[noreturn]] void fail(const QString &reason);

    QString FPath;
    QSaveFile FFile;
    qint64 FOffset = 0;
};
