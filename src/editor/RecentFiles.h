#pragma once

#include <QList>
#include <QString>

class QSettings;

// The reference/task pairs worked on lately, newest first, and the folder the
// open dialogs last took a file from; kept in the user's settings.
struct TRecentPair
{
    QString reference;
    QString task;   // empty: the reference was opened without a task
    bool operator==(const TRecentPair &) const = default;
};

class TRecentFiles
{
public:
    static constexpr int kMaxPairs = 8;

    // Puts the pair first. A pair with a task replaces the same reference
    // opened alone; an empty reference is not remembered.
    void Add(const QString &reference, const QString &task);
    void Remove(const TRecentPair &pair);
    const QList<TRecentPair> &Items() const { return FItems; }

    QString LastFolder() const { return FLastFolder; }
    void SetLastFolder(const QString &folder) { FLastFolder = folder; }

    void Load(QSettings &settings);
    void Save(QSettings &settings) const;

private:
    QList<TRecentPair> FItems;
    QString FLastFolder;
};
