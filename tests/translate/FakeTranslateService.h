#pragma once

// A stand-in for the translation services on loopback, for the tests and the
// benchmarks: a small HTTP/1.1 server on its own thread that records every
// request and answers through a handler. Header-only so the benchmarks can
// use it as well.

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUrl>

#include <functional>
#include <memory>

struct TFakeRequest
{
    QByteArray Method;
    QByteArray Target;                     // path and query as sent
    QHash<QByteArray, QByteArray> Headers; // names in lower case
    QByteArray Body;

    QByteArray RawQuery() const
    {
        const qsizetype q = Target.indexOf('?');
        return q < 0 ? QByteArray() : Target.mid(q + 1);
    }
    // A field of "a=1&b=2" (the query of a GET, the body of a form POST), percent-decoded.
    static QString Field(const QByteArray &fields, const QByteArray &name)
    {
        for (const QByteArray &pair : fields.split('&')) {
            const qsizetype eq = pair.indexOf('=');
            if (eq >= 0 && pair.left(eq) == name)
                return QUrl::fromPercentEncoding(pair.mid(eq + 1));
        }
        return QString();
    }
    QString QueryField(const QByteArray &name) const { return Field(RawQuery(), name); }
    QString FormField(const QByteArray &name) const { return Field(Body, name); }
};

struct TFakeAnswer
{
    enum Kind { Answer, Silent, Close };
    Kind Mode = Answer;
    int Status = 200;
    QByteArray Body;
    QList<QByteArray> Headers;   // extra header lines, "Name: value"
};

// The ways the fake services misbehave, as real ones do.
enum class TFault {
    None,
    ControlChars,   // every translated line carries U+0000, U+0001, U+001B and U+FFFE
    EmptyAnswer,    // a well-formed answer without any translation: [[],null,"en"], {"trans_result":[]}
    LoseMarker,     // the marker of a batch's second line is dropped
    Hang,           // the request is never answered
    HttpError,      // 503
    Drop,           // the connection is closed without an answer
};

class TFakeService
{
public:
    using THandler = std::function<TFakeAnswer(const TFakeRequest &)>;

    explicit TFakeService(THandler handler = {}) : FHandler(std::move(handler))
    {
        FContext.moveToThread(&FThread);
        FThread.start();
        QMetaObject::invokeMethod(&FContext, [this] { listen(); }, Qt::BlockingQueuedConnection);
    }
    ~TFakeService()
    {
        QMetaObject::invokeMethod(&FContext, [this] { delete FServer; FServer = nullptr; }, Qt::BlockingQueuedConnection);
        FThread.quit();
        FThread.wait();
    }

    QUrl Url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(FPort)); }
    quint16 Port() const { return FPort; }

    void SetHandler(THandler handler)
    {
        QMutexLocker lock(&FMutex);
        FHandler = std::move(handler);
    }
    QList<TFakeRequest> Requests() const
    {
        QMutexLocker lock(&FMutex);
        return FRequests;
    }
    int RequestCount() const
    {
        QMutexLocker lock(&FMutex);
        return int(FRequests.size());
    }
    void ClearRequests()
    {
        QMutexLocker lock(&FMutex);
        FRequests.clear();
    }

    // The answer of each service for a translation, in the shapes the clients read.
    static TFakeAnswer GoogleAnswer(const QStringList &segments)
    {
        QJsonArray parts;
        for (const QString &s : segments)
            parts.append(QJsonArray{s, QStringLiteral("source"), QJsonValue(), QJsonValue(), 1});
        TFakeAnswer answer;
        answer.Body = QJsonDocument(QJsonArray{parts, QJsonValue(), QStringLiteral("en")}).toJson(QJsonDocument::Compact);
        return answer;
    }
    static TFakeAnswer BaiduAnswer(const QStringList &results)
    {
        QJsonArray items;
        for (const QString &s : results)
            items.append(QJsonObject{{QStringLiteral("src"), QStringLiteral("source")}, {QStringLiteral("dst"), s}});
        TFakeAnswer answer;
        answer.Body = QJsonDocument(QJsonObject{{QStringLiteral("from"), QStringLiteral("en")},
                                                {QStringLiteral("to"), QStringLiteral("fr")},
                                                {QStringLiteral("trans_result"), items}})
                          .toJson(QJsonDocument::Compact);
        return answer;
    }
    static TFakeAnswer RawAnswer(const QByteArray &body, int status = 200)
    {
        TFakeAnswer answer;
        answer.Status = status;
        answer.Body = body;
        return answer;
    }
    static TFakeAnswer Silence()
    {
        TFakeAnswer answer;
        answer.Mode = TFakeAnswer::Silent;
        return answer;
    }
    // A redirect to `to`, which the client may or may not follow.
    static TFakeAnswer Redirect(const QUrl &to, int status = 307)
    {
        TFakeAnswer answer = RawAnswer("moved", status);
        answer.Headers.append("Location: " + to.toEncoded());
        return answer;
    }
    // The body sent deflate-compressed (a zlib stream), as a server may
    // answer a client that accepts it; Qt unpacks it on the way in.
    static TFakeAnswer Compressed(const QByteArray &body)
    {
        TFakeAnswer answer = RawAnswer(qCompress(body, 9).mid(4));
        answer.Headers.append("Content-Encoding: deflate");
        return answer;
    }
    // A body that claims to be compressed and is not.
    static TFakeAnswer BrokenCompressed()
    {
        TFakeAnswer answer = RawAnswer(QByteArray(4096, '\xA5'));
        answer.Headers.append("Content-Encoding: deflate");
        return answer;
    }

    // A translator that keeps each line's marker and puts Prefix before its
    // words; a line without a marker gets the prefix in front. Each line
    // keeps the line break it had.
    static QStringList TranslateLines(const QString &text, const QString &prefix)
    {
        static const QRegularExpression marker(QStringLiteral("^(66-[0-9]+-[0-9]+:)(.*)$"));
        QStringList lines = text.split(u'\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            QString &line = lines[i];
            const QRegularExpressionMatch m = marker.match(line);
            line = m.hasMatch() ? m.captured(1) + prefix + m.captured(2) : prefix + line;
            if (i + 1 < lines.size())
                line += u'\n';
        }
        return lines;
    }
    // Google answers one segment per line, line breaks kept; Baidu one
    // result per line, without the line breaks.
    static THandler GoogleTranslator(const QString &prefix)
    {
        return [prefix](const TFakeRequest &r) { return GoogleAnswer(TranslateLines(r.QueryField("q"), prefix)); };
    }
    static THandler BaiduTranslator(const QString &prefix)
    {
        return [prefix](const TFakeRequest &r) {
            QStringList lines = TranslateLines(r.FormField("q"), prefix);
            for (QString &line : lines)
                line = line.trimmed();
            return BaiduAnswer(lines);
        };
    }

    // A translator (as GoogleTranslator or BaiduTranslator) that misbehaves
    // in one of the ways above on every request.
    static THandler Faulty(bool google, TFault fault, const QString &prefix)
    {
        return [google, fault, prefix](const TFakeRequest &r) {
            const QString text = google ? r.QueryField("q") : r.FormField("q");
            QStringList lines = TranslateLines(text, prefix);
            switch (fault) {
            case TFault::None:
                break;
            case TFault::ControlChars:
                for (QString &line : lines)
                    line.replace(prefix, prefix + QChar(0x0000) + QChar(0x0001) + QChar(0x001B) + QChar(0xFFFE));
                break;
            case TFault::EmptyAnswer:
                return RawAnswer(google ? QByteArray(R"([[],null,"en"])") : QByteArray(R"({"trans_result":[]})"));
            case TFault::LoseMarker:
                if (lines.size() > 1)
                    lines[1].remove(QRegularExpression(QStringLiteral("^66-[0-9]+-[0-9]+:")));
                break;
            case TFault::Hang:
                return Silence();
            case TFault::HttpError:
                return RawAnswer("busy", 503);
            case TFault::Drop: {
                TFakeAnswer answer;
                answer.Mode = TFakeAnswer::Close;
                return answer;
            }
            }
            if (google)
                return GoogleAnswer(lines);
            for (QString &line : lines)
                line = line.trimmed();
            return BaiduAnswer(lines);
        };
    }

private:
    void listen()
    {
        FServer = new QTcpServer;
        if (!FServer->listen(QHostAddress::LocalHost, 0))
            qFatal("fake service: cannot listen on loopback");
        FPort = FServer->serverPort();
        QObject::connect(FServer, &QTcpServer::newConnection, FServer, [this] {
            while (QTcpSocket *socket = FServer->nextPendingConnection()) {
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    buffer->append(socket->readAll());
                    serve(socket, *buffer);
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    void serve(QTcpSocket *socket, QByteArray &buffer)
    {
        for (;;) {
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            TFakeRequest request;
            const QList<QByteArray> lines = buffer.left(end).split('\n');
            const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
            if (requestLine.size() >= 2) {
                request.Method = requestLine.at(0);
                request.Target = requestLine.at(1);
            }
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines.at(i).indexOf(':');
                if (colon > 0)
                    request.Headers.insert(lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed());
            }
            const qsizetype length = request.Headers.value("content-length", "0").toLongLong();
            if (buffer.size() < end + 4 + length)
                return;
            request.Body = buffer.mid(end + 4, length);
            buffer.remove(0, end + 4 + length);

            THandler handler;
            {
                QMutexLocker lock(&FMutex);
                FRequests.append(request);
                handler = FHandler;
            }
            const TFakeAnswer answer = handler ? handler(request) : GoogleAnswer({});
            if (answer.Mode == TFakeAnswer::Silent)
                continue;
            if (answer.Mode == TFakeAnswer::Close) {
                socket->abort();
                return;
            }
            QByteArray response = "HTTP/1.1 " + QByteArray::number(answer.Status) + " Fake\r\n"
                                  "Content-Type: application/json; charset=utf-8\r\n"
                                  "Content-Length: " + QByteArray::number(answer.Body.size()) + "\r\n"
                                  "Connection: keep-alive\r\n";
            for (const QByteArray &header : answer.Headers)
                response += header + "\r\n";
            response += "\r\n";
            socket->write(response + answer.Body);
        }
    }

    mutable QMutex FMutex;
    THandler FHandler;
    QList<TFakeRequest> FRequests;
    QThread FThread;
    QObject FContext;
    QTcpServer *FServer = nullptr;
    quint16 FPort = 0;
};
