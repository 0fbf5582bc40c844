#include "platform/QuillonError.h"

#include <QtTest>

// The error keeps file, line and reason apart and builds the message the user
// sees from them, in the shapes the messages have always had.
class tst_QuillonError : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fieldsAndMessage_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<qint64>("line");
        QTest::addColumn<bool>("colon");
        QTest::addColumn<QString>("message");
        const QString reason = QStringLiteral("the bytes are not valid UTF-8");
        QTest::newRow("no file") << QString() << qint64(0) << false << reason;
        QTest::newRow("file") << QStringLiteral("/p/a.mui") << qint64(0) << false
                              << QStringLiteral("/p/a.mui: the bytes are not valid UTF-8");
        QTest::newRow("file and line") << QStringLiteral("/p/a.mui") << qint64(12) << false
                                       << QStringLiteral("/p/a.mui: line 12: the bytes are not valid UTF-8");
        QTest::newRow("file and line, compiler style") << QStringLiteral("/p/a.xlf") << qint64(3) << true
                                                       << QStringLiteral("/p/a.xlf:3: the bytes are not valid UTF-8");
        // The "%1%2" in the path must come out as written, with no placeholder filled in.
        QTest::newRow("placeholders in the path stay as they are")
            << QStringLiteral("/p/%1%2.mui") << qint64(7) << false
            << QStringLiteral("/p/%1%2.mui: line 7: the bytes are not valid UTF-8");
    }
    void fieldsAndMessage()
    {
        QFETCH(QString, path);
        QFETCH(qint64, line);
        QFETCH(bool, colon);
        QFETCH(QString, message);
        const QString reason = QStringLiteral("the bytes are not valid UTF-8");
        const EQuillonError e = path.isEmpty() ? EQuillonError(reason)
                                : line == 0    ? EQuillonError(path, reason)
                                               : EQuillonError(path, line, reason,
                                                               colon ? EQuillonError::TLineForm::Colon
                                                                     : EQuillonError::TLineForm::Words);
        QCOMPARE(e.message(), message);
        QCOMPARE(e.path(), path);
        QCOMPARE(e.line(), line);
        QCOMPARE(e.reason(), reason);
        // what() must carry the same text as message(), read back through std::string.
        QCOMPARE(QString::fromStdString(e.what()), message);
    }

    void raiseFileErrorCarriesTheFields()
    {
        try {
            raiseFileError(QStringLiteral("a.mui"), 4, QStringLiteral("broken"));
            // Reached only if raiseFileError returns, which counts as a failure.
            QFAIL("nothing thrown");
        } catch (const EQuillonError &e) {
            QCOMPARE(e.message(), QStringLiteral("a.mui: line 4: broken"));
            QCOMPARE(e.path(), QStringLiteral("a.mui"));
            QCOMPARE(e.line(), qint64(4));
        }
    }
};

QTEST_GUILESS_MAIN(tst_QuillonError)
#include "tst_QuillonError.moc"
