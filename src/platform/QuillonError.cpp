#include "QuillonError.h"

#include <QDir>

EQuillonError::EQuillonError(const QString &message)
    : std::runtime_error(message.toStdString()), FMessage(message)
{
}

void raiseFileError(const QString &path, const QString &reason)
{
    throw EQuillonError(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), reason));
}
