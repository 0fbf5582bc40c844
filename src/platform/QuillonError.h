#pragma once

#include <QString>
#include <stdexcept>

// The error that operations throw and the command boundary catches. Its message
// is exactly what the user sees in the error box, so it names the file and the
// reason wherever there is one.
class EQuillonError : public std::runtime_error
{
public:
    explicit EQuillonError(const QString &message);

    const QString &message() const noexcept { return FMessage; }

private:
    QString FMessage;
};

// Convenience for the most common shape: "<file>: <reason>".
[[noreturn]] void raiseFileError(const QString &path, const QString &reason);
