#pragma once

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
