/*
 * Runs the pack tool under test with the given arguments and returns its exit code and both output
 * streams as UTF-8 text.
 */
#pragma once

// Runs quillon-pack (QUILLON_PACK_EXE) for the command-line tests and keeps
// what it printed.
#include <QProcess>
#include <QString>
#include <QStringList>

struct TRun
{
    int code = -1;
    QString out;
    QString err;
};

inline TRun run(const QStringList &args)
{
    QProcess process;
    process.start(QStringLiteral(QUILLON_PACK_EXE), args);
    TRun result;
    // If the tool crashes or is still running after a minute, code stays -1 and out stays empty.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) {
        result.err = QStringLiteral("quillon-pack did not finish normally");
        return result;
    }
    result.code = process.exitCode();
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}
