#pragma once

#include <QString>
#include <QStringList>

class QPlainTextEdit;
class QTextBlock;

// A read-only memo that lists the messages of a check under a few header
// lines, and knows which message each of its lines belongs to: a message may
// run over several lines (an entry's text with line breaks), and a click on
// any of them is a click on that message.

// Shows `head`, then each text on lines of its own (a CR LF in a text is one
// line break), and marks every line with the index of the text it shows.
void ShowMessages(QPlainTextEdit *memo, const QString &head, const QStringList &texts);

// The index of the text shown on `block`, as ShowMessages marked it; -1 for
// the head, for lines added later and for an invalid block.
int MessageAt(const QTextBlock &block);
