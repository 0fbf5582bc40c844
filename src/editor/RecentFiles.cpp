/*
 * Keeps reference/task pairs newest first, at most kMaxPairs, plus the last dialog folder. Add and
 * Remove edit the list in memory, while Load and Save move it and the folder through the settings'
 * "Recent" array and "Dialogs/LastFolder" key.
 */
#include "editor/RecentFiles.h"

#include <QSettings>

void TRecentFiles::Add(const QString &reference, const QString &task)
{
    if (reference.isEmpty())
        return;
    const TRecentPair pair{reference, task};
    // Dropping an equal pair first moves it to the front instead of listing it twice.
    FItems.removeAll(pair);
    if (!task.isEmpty())
        FItems.removeAll(TRecentPair{reference, QString()});
    FItems.prepend(pair);
    while (FItems.size() > kMaxPairs)
        FItems.removeLast();
}

void TRecentFiles::Remove(const TRecentPair &pair)
{
    FItems.removeAll(pair);
}

void TRecentFiles::Load(QSettings &settings)
{
    FItems.clear();
    const int count = settings.beginReadArray(QStringLiteral("Recent"));
    // Stored entries with an empty reference, or that repeat an earlier pair, are skipped.
    for (int i = 0; i < count && FItems.size() < kMaxPairs; ++i) {
        settings.setArrayIndex(i);
        const TRecentPair pair{settings.value(QStringLiteral("Reference")).toString(),
                               settings.value(QStringLiteral("Task")).toString()};
        if (!pair.reference.isEmpty() && !FItems.contains(pair))
            FItems.append(pair);
    }
    settings.endArray();
    FLastFolder = settings.value(QStringLiteral("Dialogs/LastFolder")).toString();
}

void TRecentFiles::Save(QSettings &settings) const
{
    // Clearing first drops leftover entries when the list has shrunk since the last save.
    settings.remove(QStringLiteral("Recent"));
    settings.beginWriteArray(QStringLiteral("Recent"), int(FItems.size()));
    for (int i = 0; i < FItems.size(); ++i) {
        settings.setArrayIndex(i);
        settings.setValue(QStringLiteral("Reference"), FItems.at(i).reference);
        settings.setValue(QStringLiteral("Task"), FItems.at(i).task);
    }
    settings.endArray();
    settings.setValue(QStringLiteral("Dialogs/LastFolder"), FLastFolder);
}
