/*
 * Keeps one recovery pack per editor process in a shared folder, named by an id made of the
 * process id and the construction time in milliseconds. Write creates the folder, has the caller
 * write the copy, then saves a JSON record beside it; Remove deletes this process' pair. List
 * reads the other processes' records so they can be offered for recovery, and Discard removes one
 * of them.
 */
#include "platform/RecoveryStore.h"

#include "platform/QuillonError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>

namespace {

const QString kCopySuffix = QStringLiteral(".mui");
const QString kRecordSuffix = QStringLiteral(".recovery");

void EnsureFolder(const QString &folder)
{
    QDir dir(folder);
    // An existing folder skips creation; mkpath of "." creates it together with any missing
    // parents.
    if (!dir.exists() && !dir.mkpath(QStringLiteral(".")))
        raiseFileError(folder, QStringLiteral("the folder for recovery copies cannot be created"));
    // Recovery copies are the user's unsaved work: nobody else reads them.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace

// Pid 4120 at millisecond 5000 gets id "4120-5000", hence files "4120-5000.mui" and
// "4120-5000.recovery"; the time part keeps a reused pid from colliding with a stale copy.
TRecoveryStore::TRecoveryStore(const QString &folder)
    : FFolder(folder.isEmpty() ? DefaultFolder() : folder),
      FId(QStringLiteral("%1-%2").arg(QCoreApplication::applicationPid()).arg(QDateTime::currentMSecsSinceEpoch()))
{
}

QString TRecoveryStore::DefaultFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("Quillon/recovery"));
}

QString TRecoveryStore::CopyPath() const
{
    return QDir(FFolder).filePath(FId + kCopySuffix);
}

QString TRecoveryStore::RecordPath() const
{
    return QDir(FFolder).filePath(FId + kRecordSuffix);
}

void TRecoveryStore::Write(const std::function<void(const QString &)> &writeCopy, const QString &originalPath,
                           const QString &referencePath, int changes)
{
    EnsureFolder(FFolder);
    writeCopy(CopyPath());
    // Set once the copy exists and before the record is tried, so a failed record still leaves
    // Remove able to delete the copy.
    FWritten = true;
    QJsonObject record;
    record.insert(QStringLiteral("original"), originalPath);
    record.insert(QStringLiteral("reference"), referencePath);
    record.insert(QStringLiteral("time"), QDateTime::currentDateTime().toString(Qt::ISODateWithMs));
    record.insert(QStringLiteral("changes"), changes);
    // QSaveFile writes a temporary file and renames it over the record only on commit, so a reader
    // never sees half a record.
    QSaveFile file(RecordPath());
    if (!file.open(QIODevice::WriteOnly))
        raiseFileError(RecordPath(), file.errorString());
    file.write(QJsonDocument(record).toJson());
    if (!file.commit())
        raiseFileError(RecordPath(), file.errorString());
}

void TRecoveryStore::Remove()
{
    if (!FWritten)
        return;
    // The record first: a copy without a record is never offered.
    QFile::remove(RecordPath());
    QFile::remove(CopyPath());
    FWritten = false;
}

QList<TRecoveryRecord> TRecoveryStore::List() const
{
    QList<TRecoveryRecord> records;
    const QDir dir(FFolder);
    for (const QString &name : dir.entryList({QLatin1Char('*') + kRecordSuffix}, QDir::Files)) {
        const QString id = name.chopped(kRecordSuffix.size());
        if (id == FId)
            continue;
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // At most 64 KiB is read; text that is not a JSON object yields an empty object, which is
        // dropped below.
        const QJsonObject object = QJsonDocument::fromJson(file.read(64 * 1024)).object();
        TRecoveryRecord record;
        record.recordPath = dir.filePath(name);
        record.copyPath = dir.filePath(id + kCopySuffix);
        record.originalPath = object.value(QStringLiteral("original")).toString();
        record.referencePath = object.value(QStringLiteral("reference")).toString();
        record.time = QDateTime::fromString(object.value(QStringLiteral("time")).toString(), Qt::ISODateWithMs);
        record.changes = object.value(QStringLiteral("changes")).toInt();
        // A record whose copy has vanished cannot be restored, so it is left out of the list but
        // not deleted.
        if (object.isEmpty() || !QFile::exists(record.copyPath))
            continue;
        records.append(record);
    }
    // stable_sort keeps directory order among records with equal times.
    std::stable_sort(records.begin(), records.end(),
                     [](const TRecoveryRecord &a, const TRecoveryRecord &b) { return a.time > b.time; });
    return records;
}

void TRecoveryStore::Discard(const TRecoveryRecord &record)
{
    QFile::remove(record.recordPath);
    QFile::remove(record.copyPath);
}
