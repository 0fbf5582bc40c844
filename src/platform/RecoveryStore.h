#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>

// Recovery copies of an edited task, so that a crash or a killed process
// loses at most the last minute of work. Each running editor writes one copy
// (a pack file) and beside it a small record: the task's own path, the
// reference it was shown against, when the copy was made and how many changes
// it holds. The record is written after the copy, both through files renamed
// into place, so a record always names a complete copy.
struct TRecoveryRecord
{
    QString recordPath;
    QString copyPath;
    QString originalPath;   // empty for a task never saved
    QString referencePath;
    QDateTime time;
    int changes = 0;
};

class TRecoveryStore
{
public:
    // `folder` empty: the per-user data folder ("<data>/Quillon/recovery").
    explicit TRecoveryStore(const QString &folder = {});

    static QString DefaultFolder();
    QString Folder() const { return FFolder; }
    // Where this process writes its copy.
    QString CopyPath() const;

    // `writeCopy` writes the pack to the path it is given (throwing
    // EQuillonError on failure); the record follows once it has.
    void Write(const std::function<void(const QString &path)> &writeCopy, const QString &originalPath,
               const QString &referencePath, int changes);
    // Whether this process has a copy on disk.
    bool HasCopy() const { return FWritten; }
    // Removes this process' copy and record.
    void Remove();

    // The records found with their copies, newest first; this process' own
    // copy is not among them.
    QList<TRecoveryRecord> List() const;
    // Removes a record and its copy.
    static void Discard(const TRecoveryRecord &record);

private:
    QString RecordPath() const;

    QString FFolder;
    QString FId;
    bool FWritten = false;
};
