#pragma once

// A temporary folder for a test's files: written from text, read back whole.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

class TFixtureDir : public QTemporaryDir
{
public:
    // Writes (or overwrites) `name` in the folder; its full path.
    QString write(const QString &name, const QByteArray &text) const
    {
        const QString path = filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write fixture %s", qPrintable(path));
        f.write(text);
        return path;
    }
    // The whole file; empty when it cannot be read.
    static QByteArray read(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};
