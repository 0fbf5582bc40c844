#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// One message of a check, with the place it speaks of kept beside the text
// shown to the user: a window goes to the place from these fields, never by
// reading them back out of the text (which may run over several lines).
struct TCheckMessage
{
    QString text;     // as shown
    QString module;   // the entry's module and identifier; empty when it names none
    QString ident;
    int line = 0;     // the line of the file, from 1; 0 when it names none
};

using TCheckMessages = QList<TCheckMessage>;

// The texts of the messages, in order.
inline QStringList MessageTexts(const TCheckMessages &messages)
{
    QStringList texts;
    texts.reserve(messages.size());
    for (const TCheckMessage &message : messages)
        texts.append(message.text);
    return texts;
}
