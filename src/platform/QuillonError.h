#pragma once

#include <QString>
#include <stdexcept>

// The error that operations throw and the command boundary catches. It keeps
// the file, the line and the reason apart, and builds from them the message
// the user sees in the error box, so a caller never has to guess from the text
// whether the file is already named.
class EQuillonError : public std::runtime_error
{
public:
    // How a line is written after the file: "<file>: line 12: <reason>", or
    // "<file>:12: <reason>" as compilers and the gettext tools write it.
    enum class TLineForm { Words, Colon };

    // An error that names no file: the message is the reason.
    explicit EQuillonError(const QString &reason);
    // "<file>: <reason>".
    EQuillonError(const QString &path, const QString &reason);
    // "<file>: line <n>: <reason>" (or "<file>:<n>: <reason>"); a line below 1
    // is left out.
    EQuillonError(const QString &path, qint64 line, const QString &reason, TLineForm form = TLineForm::Words);
    // An error about `path` whose text comes whole from elsewhere and already
    // names the file (the gettext library's own messages).
    static EQuillonError Named(const QString &path, const QString &message);

    const QString &message() const noexcept { return FMessage; }
    // The file the error is about, as given; empty when it names none.
    const QString &path() const noexcept { return FPath; }
    // The line in that file, 1-based; 0 when there is none.
    qint64 line() const noexcept { return FLine; }
    const QString &reason() const noexcept { return FReason; }

private:
    EQuillonError(const QString &path, qint64 line, const QString &reason, const QString &message);

    QString FPath;
    qint64 FLine = 0;
    QString FReason;
    QString FMessage;
};

// Convenience for the most common shape: "<file>: <reason>".
[[noreturn]] void raiseFileError(const QString &path, const QString &reason);
// "<file>: line <n>: <reason>".
[[noreturn]] void raiseFileError(const QString &path, qint64 line, const QString &reason);
