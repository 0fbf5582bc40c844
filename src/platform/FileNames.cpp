/*
 * Replaces or appends a file extension, judging only the last path component.
 */
#include "platform/FileNames.h"

#include <QFileInfo>

QString ChangeFileExt(const QString &name, const QString &ext)
{
    const QString file = QFileInfo(name).fileName();
    const qsizetype dot = file.lastIndexOf(u'.');
    QString result = name;
    if (dot >= 0)
        result.chop(file.size() - dot);
    return result + ext;
}
