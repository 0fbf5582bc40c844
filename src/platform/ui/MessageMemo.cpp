#include "platform/ui/MessageMemo.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>

#include <vector>

void ShowMessages(QPlainTextEdit *memo, const QString &head, const QStringList &texts)
{
    // One string for the whole memo, as setPlainText takes it fastest; where
    // each text starts is noted on the way. With CR LF made one character,
    // every line break is one character of the string and one position of the
    // document, so a line's position tells whose text it is.
    QString all = head;
    std::vector<qsizetype> starts;
    starts.reserve(size_t(texts.size()));
    for (const QString &text : texts) {
        all += u'\n';
        starts.push_back(all.size());
        if (text.contains(QLatin1String("\r\n")))
            all += QString(text).replace(QLatin1String("\r\n"), QLatin1String("\n"));
        else
            all += text;
    }
    memo->setPlainText(all);
    size_t next = 0;
    for (QTextBlock block = memo->document()->begin(); block.isValid(); block = block.next()) {
        while (next < starts.size() && starts[next] <= block.position())
            ++next;
        block.setUserState(int(next) - 1);
    }
}

int MessageAt(const QTextBlock &block)
{
    return block.isValid() ? block.userState() : -1;
}
