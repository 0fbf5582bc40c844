/*
 * Builds the error texts: each public constructor delegates to the private one, which stores path,
 * line, reason and the finished message, and hands that message to runtime_error so what() shows
 * the same text.
 */
#include "QuillonError.h"

#include <QDir>

namespace {

QString buildMessage(const QString &path, qint64 line, const QString &reason, EQuillonError::TLineForm form)
{
    const QString file = QDir::toNativeSeparators(path);
    if (line < 1)
        return QStringLiteral("%1: %2").arg(file, reason);
    if (form == EQuillonError::TLineForm::Colon)
        return QStringLiteral("%1:%2: %3").arg(file, QString::number(line), reason);
    return QStringLiteral("%1: line %2: %3").arg(file, QString::number(line), reason);
}

} // namespace

// Lines below 1 are stored as 0, so line() never returns a negative value.
EQuillonError::EQuillonError(const QString &path, qint64 line, const QString &reason, const QString &message)
    : std::runtime_error(message.toStdString()), FPath(path), FLine(line > 0 ? line : 0), FReason(reason),
      FMessage(message)
{
}

EQuillonError::EQuillonError(const QString &reason) : EQuillonError(QString(), 0, reason, reason)
{
}

EQuillonError::EQuillonError(const QString &path, const QString &reason)
    : EQuillonError(path, 0, reason, buildMessage(path, 0, reason, TLineForm::Words))
{
}

EQuillonError::EQuillonError(const QString &path, qint64 line, const QString &reason, TLineForm form)
    : EQuillonError(path, line, reason, buildMessage(path, line, reason, form))
{
}

EQuillonError EQuillonError::Named(const QString &path, const QString &message)
{
    return EQuillonError(path, 0, message, message);
}

void raiseFileError(const QString &path, const QString &reason)
{
    throw EQuillonError(path, reason);
}

void raiseFileError(const QString &path, qint64 line, const QString &reason)
{
    throw EQuillonError(path, line, reason);
}
