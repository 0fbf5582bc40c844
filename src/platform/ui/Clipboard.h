#pragma once

#include <QString>

// The system clipboard's text.
class TClipboard
{
public:
    void SetText(const QString &text);
    QString Text() const;
};
