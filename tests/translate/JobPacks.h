#pragma once

// Reference and task packs for translation jobs, written to a folder of their own.

#include "packs/LocaleResource.h"
#include "../support/PackText.h"

#include <QFile>
#include <QList>
#include <QPair>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUrl>

struct TModule
{
    QString Name;
    QList<QPair<QString, QString>> Entries;   // identifier, text
};

inline QByteArray packXml(const QString &localeId, const QList<TModule> &modules)
{
    TPackBuilder pack(localeId.toUtf8());
    pack.layout(TPackBuilder::TLayout::Indented).description("T", "D", "1.0");
    for (const TModule &m : modules) {
        QList<TPackBuilder::TEntry> entries;
        for (const auto &[ident, text] : m.Entries)
            entries.append({ident.toUtf8(), text.toHtmlEscaped().toUtf8()});
        pack.module(m.Name.toUtf8(), entries);
    }
    return pack.bytes();
}

// A loopback port that nothing listens on.
inline QUrl closedPort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        qFatal("cannot find a free port");
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()));
}

// The reference and task packs of one job, written to a folder of their own.
class TJobPacks
{
public:
    TJobPacks(const QList<TModule> &refer, const QList<TModule> &task)
    {
        write(ReferPath(), packXml(QStringLiteral("1033"), refer));
        write(TaskPath(), packXml(QStringLiteral("1036"), task));
        Refer.LoadResource(ReferPath());
        Task.LoadResource(TaskPath());
        if (!Refer.Valid() || !Task.Valid())
            qFatal("test packs are not valid");
    }
    QString ReferPath() const { return FDir.filePath(QStringLiteral("refer.mui")); }
    QString TaskPath() const { return FDir.filePath(QStringLiteral("task.mui")); }
    // The entry as the task file on disk holds it; "-" when it is missing.
    QString Saved(const QString &module, const QString &ident) const
    {
        TbxLocaleResource saved;
        saved.LoadResource(TaskPath());
        return saved.ReadStr(module, ident, QStringLiteral("-"));
    }
    QString Value(const QString &module, const QString &ident) const
    {
        return Task.ReadStr(module, ident, QStringLiteral("-"));
    }

    TbxLocaleResource Refer;
    TbxLocaleResource Task;

private:
    static void write(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
    }
    QTemporaryDir FDir;
};

