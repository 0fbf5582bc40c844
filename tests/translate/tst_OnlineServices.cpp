// The two service clients against a fake service on loopback.

#include "FakeTranslateService.h"

#include "platform/QuillonError.h"
#include "translate/OnlineServices.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QtTest>

namespace {

// Maps a service name to a client: "google" gives a TGoogleTranslate, and every other string,
// including a misspelt one, gives a TBaiduTranslate, so the data rows must spell "google" exactly.
std::unique_ptr<TOnlineTranslate> client(const QString &service, const QUrl &url)
{
    if (service == QLatin1String("google"))
        return std::make_unique<TGoogleTranslate>(url);
    return std::make_unique<TBaiduTranslate>(url);
}

// A loopback port that nothing listens on.
QUrl closedPort()
{
    // Listening on port 0 lets the system pick a free loopback port. The server is destroyed when
    // the function returns, so the returned URL points at a port with no listener.
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        qFatal("cannot find a free port");
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()));
}

} // namespace

// QtTest runs each private slot as a test, and a slot ending in _data supplies the rows that the
// slot of the same name without the suffix reads with QFETCH.
class tst_OnlineServices : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void urlEncode_data();
    void urlEncode();
    void textOutOfLength_data();
    void textOutOfLength();
    void languages_data();
    void languages();
    void googleRequest();
    void baiduRequest();
    void md5Signature();
    void endpointFromEnvironment();
    void answers_data();
    void answers();
    void timeOut_data();
    void timeOut();
    void stopFlagAbortsRequest();
    void unreachableService();
    void redirects_data();
    void redirects();
    void oversizedOrBrokenAnswers_data();
    void oversizedOrBrokenAnswers();
};

void tst_OnlineServices::urlEncode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("encoded");
    // Every UTF-8 byte is encoded, letters included, so each byte becomes three characters: "Ab"
    // gives "%41%62", and one Chinese character, three bytes long, gives nine.
    QTest::newRow("letters too") << "Ab" << "%41%62";
    QTest::newRow("three bytes") << u"中"_qs << "%E4%B8%AD";
    QTest::newRow("four bytes") << u"😀"_qs << "%F0%9F%98%80";
    QTest::newRow("reserved") << "a+b&c" << "%61%2B%62%26%63";
    QTest::newRow("empty") << "" << "";
}

void tst_OnlineServices::urlEncode()
{
    QFETCH(QString, text);
    QFETCH(QString, encoded);
    QCOMPARE(TOnlineTranslate::URLEncode(text), encoded);
    TGoogleTranslate google{QUrl()};
    // EncodedLength must agree with the real encoded size, e.g. 9 for one Chinese character and 0
    // for the empty text; a client with an empty URL sends nothing for this.
    QCOMPARE(google.EncodedLength(text), encoded.size());
}

void tst_OnlineServices::textOutOfLength_data()
{
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("tooLong");

    // The Google limit is on the encoded length: 4333 letters encode to 12999 characters and fit,
    // while 4334 give 13002 and do not; 1444 Chinese characters (12996) plus one letter (3) also
    // make 12999.
    QTest::newRow("google 4333 bytes") << "google" << QString(4333, u'a') << false;
    QTest::newRow("google 4334 bytes") << "google" << QString(4334, u'a') << true;
    QTest::newRow("google 1444 Chinese + 1") << "google" << QString(1444, u'中') + u'a' << false;
    QTest::newRow("google 1445 Chinese") << "google" << QString(1445, u'中') << true;
    // For Baidu the boundary lies between 2933 and 2934 single-byte letters.
    QTest::newRow("baidu 2933 bytes") << "baidu" << QString(2933, u'a') << false;
    QTest::newRow("baidu 2934 bytes") << "baidu" << QString(2934, u'a') << true;
    // 2932 letters plus two spaces is 2934 characters and counts as too long, so the check
    // measures the text before the trimming that Translate applies.
    QTest::newRow("baidu edges not trimmed") << "baidu" << QString(2932, u'a') + QLatin1String("  ") << true;
}

void tst_OnlineServices::textOutOfLength()
{
    QFETCH(QString, service);
    QFETCH(QString, text);
    QFETCH(bool, tooLong);
    // The length check works offline, so an empty URL is enough.
    QCOMPARE(client(service, QUrl())->TextOutOfLength(text), tooLong);
}

void tst_OnlineServices::languages_data()
{
    QTest::addColumn<QString>("service");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("code");   // after SetLanguage(index)

    // The first display line keeps its byte-order mark character after the dash, and the list is
    // compared as it stands.
    QTest::newRow("google first, with BOM") << "google" << 104 << 0 << u"阿尔巴尼亚语 - \uFEFFshqiptar"_qs << "sq";
    QTest::newRow("google odd name") << "google" << 104 << 13 << u"布尔语(南非荷兰语) - Boolean (Afrikaans)"_qs << "af";
    QTest::newRow("google English") << "google" << 104 << 99 << u"英语 - English"_qs << "en";
    QTest::newRow("google last") << "google" << 104 << 103 << u"中文(简体) - 中文(简体)"_qs << "zh-CN";
    // Index -1 and the list size itself are out of range: SetLanguage leaves the code at "en", and
    // the empty line column skips the list lookup for these rows.
    QTest::newRow("google -1 keeps en") << "google" << 104 << -1 << "" << "en";
    QTest::newRow("google 104 keeps en") << "google" << 104 << 104 << "" << "en";
    QTest::newRow("baidu first") << "baidu" << 28 << 0 << u"中文 - 中文"_qs << "zh";
    QTest::newRow("baidu odd name") << "baidu" << 28 << 23 << u"斯洛文尼亚语 - SlovenskoName"_qs << "slo";
    QTest::newRow("baidu last") << "baidu" << 28 << 27 << u"越南语 - ViệtName"_qs << "vie";
    QTest::newRow("baidu 28 keeps en") << "baidu" << 28 << 28 << "" << "en";
}

void tst_OnlineServices::languages()
{
    QFETCH(QString, service);
    QFETCH(int, count);
    QFETCH(int, index);
    QFETCH(QString, line);
    QFETCH(QString, code);
    const auto api = client(service, QUrl());
    // A new client starts with "en" before any language is set.
    QCOMPARE(api->LanguageCode(), QStringLiteral("en"));
    const QStringList &langs = api->GetSupportedLanguages();
    QCOMPARE(langs.size(), count);
    // LanguageCodes(true) is the Google code table and false the Baidu one. It must have as many
    // entries as the display list, so that an index picks matching text and code.
    QCOMPARE(LanguageCodes(service == QLatin1String("google")).size(), count);
    if (!line.isEmpty())
        QCOMPARE(langs.at(index), line);
    // With an out-of-range index the call changes nothing, which the "keeps en" rows check.
    api->SetLanguage(index);
    QCOMPARE(api->LanguageCode(), code);
}

void tst_OnlineServices::googleRequest()
{
    TFakeService fake(TFakeService::GoogleTranslator(QStringLiteral("de:")));
    TGoogleTranslate google(fake.Url());
    // Index 15 in the Google list carries the code "de", which the request below sends as tl=de.
    google.SetLanguage(15);
    // Leading and trailing spaces and the newline are trimmed before sending. The expected answer
    // is the fake's prefix followed by the trimmed text, with "+" arriving intact because it is
    // encoded as %2B.
    QCOMPARE(google.Translate(u"  Hello 世界+1 \n"_qs), u"de:Hello 世界+1"_qs);
    QCOMPARE(google.LastError(), QString());

    const QList<TFakeRequest> requests = fake.Requests();
    // One call makes one request, with no retry or extra round trip.
    QCOMPARE(requests.size(), 1);
    const TFakeRequest &r = requests.first();
    QCOMPARE(r.Method, QByteArray("GET"));
    // Every byte of the text is percent-encoded by the client; the URL layer
    // sends the unreserved ones (letters, digits) as themselves, which servers
    // read the same way.
    QCOMPARE(r.Target, QByteArray("/translate_a/single?client=gtx&sl=auto&tl=de&dt=t&q=Hello%20%E4%B8%96%E7%95%8C%2B1"));
    // Each request carries the client's UserAgent constant.
    QCOMPARE(r.Headers.value("user-agent"), QByteArray(TOnlineTranslate::UserAgent));
    // A GET request carries no body; the text travels only in the query.
    QCOMPARE(r.Body, QByteArray());
}

void tst_OnlineServices::baiduRequest()
{
    TFakeService fake(TFakeService::BaiduTranslator(QStringLiteral("fr:")));
    TBaiduTranslate baidu(fake.Url());
    // App id and key are those of the MD5 example in md5Signature; only the text and the salt
    // differ here.
    baidu.SetAuth(QStringLiteral("2015063000000001"), QStringLiteral("12345678"));
    // Index 6 in the Baidu list carries the code "fra", sent below as to=fra.
    baidu.SetLanguage(6);
    QCOMPARE(baidu.Translate(QStringLiteral(" apple ")), QStringLiteral("fr:apple"));

    const QList<TFakeRequest> requests = fake.Requests();
    QCOMPARE(requests.size(), 1);
    const TFakeRequest &r = requests.first();
    // Baidu gets a POST form, so text, app id, salt and sign go in the body rather than in the
    // target.
    QCOMPARE(r.Method, QByteArray("POST"));
    QCOMPARE(r.Target, QByteArray("/api/trans/vip/translate"));
    // The body is pinned byte for byte, so the salt this client sends, and with it the sign, must
    // come out the same on every run; the text is encoded byte by byte as in the Google query.
    QCOMPARE(r.Headers.value("content-type"), QByteArray("application/x-www-form-urlencoded"));
    // sign = MD5 of app id + trimmed text + salt + key.
    QCOMPARE(r.Body, QByteArray("q=%61%70%70%6C%65&from=auto&to=fra&appid=2015063000000001&salt=1690137284"
                                "&sign=41306a74ad85429b1fd94c56f7e98be7"));
}

void tst_OnlineServices::md5Signature()
{
    // The example of the service's own documentation.
    QCOMPARE(TBaiduTranslate::MD5Hex(QStringLiteral("2015063000000001apple143566028812345678")),
             QStringLiteral("f89f9594663708c1605f3d736d01d2d4"));
    // A non-ASCII input is hashed as well, and the result is written as 32 lowercase hex digits.
    QCOMPARE(TBaiduTranslate::MD5Hex(u"中"_qs), QStringLiteral("aed1dfbc31703955e64806b799b67645"));
}

void tst_OnlineServices::endpointFromEnvironment()
{
    TFakeService fake(TFakeService::GoogleTranslator(QString()));
    // The base ends with a slash, and each client appends its own path after it.
    const QByteArray gateway = fake.Url().toString().toUtf8() + "/gateway/";
    // The variables are read when a client is constructed, so they are set just before the two
    // clients are built and removed right after.
    qputenv("QUILLON_GOOGLE_URL", gateway);
    qputenv("QUILLON_BAIDU_URL", gateway);
    TGoogleTranslate google;
    TBaiduTranslate baidu;
    qunsetenv("QUILLON_GOOGLE_URL");
    qunsetenv("QUILLON_BAIDU_URL");
    // Baidu's URL is the base plus its API path.
    QCOMPARE(baidu.Url(), QUrl(QString::fromUtf8(gateway) + QLatin1String("api/trans/vip/translate")));

    // With an empty prefix the fake answers with the text itself, so "x" comes back unchanged.
    QCOMPARE(google.Translate(QStringLiteral("x")), QStringLiteral("x"));
    // Google keeps the /gateway/ prefix of the base and adds its own path after it.
    QVERIFY(fake.Requests().first().Target.startsWith("/gateway/translate_a/single?"));

    // With the variables removed, newly built clients fall back to the public endpoints; building
    // them sends no request.
    QCOMPARE(TGoogleTranslate().Url(), QUrl(QStringLiteral("https://translate.googleapis.com")));
    QCOMPARE(TBaiduTranslate().Url(), QUrl(QStringLiteral("https://fanyi-api.baidu.com/api/trans/vip/translate")));
}

void tst_OnlineServices::answers_data()
{
    QTest::addColumn<QString>("service");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("translation");
    QTest::addColumn<QString>("error");

    // GoogleAnswer builds a three-segment body. The client joins the segments in order with no
    // separator of its own, giving "One. Two. Three.".
    const QByteArray three = TFakeService::GoogleAnswer({QStringLiteral("One. "), QStringLiteral("Two. "), QStringLiteral("Three.")}).Body;
    QTest::newRow("google three segments") << "google" << 200 << three << "One. Two. Three." << "";
    // Segments that are not arrays or lack a leading string are skipped: of
    // [["a"],[],null,5,["b",1]] only "a" and "b" are used.
    QTest::newRow("google odd segments skipped") << "google" << 200 << QByteArray(R"([[["a"],[],null,5,["b",1]],null])") << "ab" << "";
    QTest::newRow("google not JSON") << "google" << 200 << QByteArray("<html>busy</html>") << "" << "the answer is not JSON";
    // The shape errors cover a root that is an object, an empty root array and a first element
    // that is null.
    QTest::newRow("google object") << "google" << 200 << QByteArray(R"({"a":1})") << "" << "the answer has an unexpected shape";
    QTest::newRow("google empty array") << "google" << 200 << QByteArray("[]") << "" << "the answer has an unexpected shape";
    QTest::newRow("google root[0] null") << "google" << 200 << QByteArray("[null]") << "" << "the answer has an unexpected shape";
    // A non-200 status is an error even when the body would parse.
    QTest::newRow("google status") << "google" << 429 << three << "" << "HTTP status 429";

    const QByteArray two = TFakeService::BaiduAnswer({QStringLiteral("Un."), QStringLiteral("Deux.")}).Body;
    // The service cuts its answer at the text's line breaks: they go back.
    QTest::newRow("baidu two results") << "baidu" << 200 << two << "Un.\nDeux." << "";
    // A first element that is an empty array is a well-formed answer with nothing in it, and it is
    // reported apart from the shape errors.
    QTest::newRow("google no translation") << "google" << 200 << QByteArray(R"([[],null,"en"])") << ""
                                           << "the answer holds no translation";
    QTest::newRow("baidu no translation") << "baidu" << 200 << QByteArray(R"({"trans_result":[]})") << ""
                                          << "the answer holds no translation";
    // Results that lack "dst" or are not objects are skipped, leaving "b".
    QTest::newRow("baidu result without dst") << "baidu" << 200 << QByteArray(R"({"trans_result":[{"src":"a"},{"dst":"b"},7]})") << "b" << "";
    // An error object is reported with its code and message even under status 200.
    QTest::newRow("baidu error answer") << "baidu" << 200 << QByteArray(R"({"error_code":"54001","error_msg":"Invalid Sign"})") << ""
                                        << "service error 54001: Invalid Sign";
    QTest::newRow("baidu garbage") << "baidu" << 200 << QByteArray("\x01\x02garbage") << "" << "the answer is not JSON";
    QTest::newRow("baidu status") << "baidu" << 500 << two << "" << "HTTP status 500";
}

void tst_OnlineServices::answers()
{
    QFETCH(QString, service);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, translation);
    QFETCH(QString, error);
    // The same body and status answer every request, whatever the client sends.
    TFakeService fake([&](const TFakeRequest &) { return TFakeService::RawAnswer(body, status); });
    const auto api = client(service, fake.Url());
    QCOMPARE(api->Translate(QStringLiteral("text")), translation);
    QCOMPARE(api->LastError(), error);
    // An answer without a translation is not a failed request; the others are.
    QCOMPARE(api->LastRequestFailed(), !error.isEmpty() && error != QLatin1String("the answer holds no translation"));
}

void tst_OnlineServices::timeOut_data()
{
    QTest::addColumn<QString>("service");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("error");
    // The Silent fake takes the request but does not answer, so the 300 ms time-out set below ends
    // it, and it is reported as 0.3 s.
    QTest::newRow("google silent") << "google" << int(TFakeAnswer::Silent) << "time-out after 0.3 s";
    QTest::newRow("baidu silent") << "baidu" << int(TFakeAnswer::Silent) << "time-out after 0.3 s";
    // In Answer mode the 5000-character body goes over the 1000-byte limit, which is reported
    // instead of a time-out.
    QTest::newRow("google too large") << "google" << int(TFakeAnswer::Answer) << "answer larger than 1000 bytes";
}

void tst_OnlineServices::timeOut()
{
    QFETCH(QString, service);
    QFETCH(int, mode);
    QFETCH(QString, error);
    TFakeService fake([&](const TFakeRequest &) {
        // A Google-shaped body is built for every row. In Silent mode it is not sent, so the Baidu
        // row does not depend on its format.
        TFakeAnswer answer = TFakeService::GoogleAnswer({QString(5000, u'x')});
        answer.Mode = TFakeAnswer::Kind(mode);
        return answer;
    });
    const auto api = client(service, fake.Url());
    api->SetTimeout(300);
    api->SetResponseLimit(1000);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(api->Translate(QStringLiteral("text")), QString());
    QCOMPARE(api->LastError(), error);
    // 5000 ms is far above the 300 ms time-out, so only a request that waits without a bound fails
    // this.
    QVERIFY2(clock.elapsed() < 5000, "the time-out bounds the request");
    // The client is usable again afterwards.
    fake.SetHandler(TFakeService::GoogleTranslator(QString()));
    // The new handler answers in the Google format, so a translation is checked only for the
    // Google client.
    if (service == QLatin1String("google"))
        QCOMPARE(api->Translate(QStringLiteral("again")), QStringLiteral("again"));
}

void tst_OnlineServices::stopFlagAbortsRequest()
{
    // The fake does not answer, so only the stop flag can end the request before the 5000 ms
    // bound.
    TFakeService fake([](const TFakeRequest &) {
        TFakeAnswer answer;
        answer.Mode = TFakeAnswer::Silent;
        return answer;
    });
    TGoogleTranslate google(fake.Url());
    // The client keeps a pointer to the flag, so the flag must outlive every Translate call.
    std::atomic_bool stop = false;
    google.SetStopFlag(&stop);
    // The timer fires on this thread, so it can set the flag only while Translate keeps processing
    // events as it waits.
    QTimer::singleShot(100, [&] { stop = true; });
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(google.Translate(QStringLiteral("text")), QString());
    QCOMPARE(google.LastError(), QStringLiteral("stopped"));
    QVERIFY(clock.elapsed() < 5000);
}

void tst_OnlineServices::unreachableService()
{
    const QUrl nowhere = closedPort();
    TGoogleTranslate google(nowhere);
    QCOMPARE(google.Translate(QStringLiteral("text")), QString());
    // Only a non-empty message is required here; its wording depends on the system's network
    // error.
    QVERIFY(!google.LastError().isEmpty());

    // The failure names the address, for the job's report.
    TBaiduTranslate baidu(nowhere);
    QCOMPARE(baidu.Translate(QStringLiteral("text")), QString());
    QVERIFY(baidu.LastRequestFailed());
    // The message must contain the display form of the URL.
    QVERIFY2(baidu.LastError().contains(baidu.Url().toDisplayString()), qPrintable(baidu.LastError()));
}

void tst_OnlineServices::redirects_data()
{
    QTest::addColumn<QString>("service");
    QTest::addColumn<bool>("sameOrigin");
    // Same origin is tested for Google only; the other-host rows check that neither client follows
    // such a redirect.
    QTest::newRow("google, same origin") << "google" << true;
    QTest::newRow("google, another host") << "google" << false;
    QTest::newRow("baidu, another host") << "baidu" << false;
}

// A redirect to another origin (here another port) is not followed: the
// Baidu form, signed with the account's key, must not go there.
void tst_OnlineServices::redirects()
{
    QFETCH(QString, service);
    QFETCH(bool, sameOrigin);
    const bool google = service == QLatin1String("google");
    // A second fake on its own port is the other origin. It answers like the first, so only its
    // request count shows whether a request reached it.
    TFakeService elsewhere(TFakeService::Faulty(google, TFault::None, QStringLiteral("moved:")));
    TFakeService fake;
    fake.SetHandler([&](const TFakeRequest &r) {
        // Requests already under /moved are answered, and any other request is redirected.
        if (r.Target.startsWith("/moved"))
            return TFakeService::Faulty(google, TFault::None, QStringLiteral("moved:"))(r);
        QUrl to = (sameOrigin ? fake.Url() : elsewhere.Url());
        // The redirect target is "/moved" plus the original path without its query, e.g.
        // "/moved/translate_a/single"; the raw query is copied unchanged on the next line.
        to.setPath(QStringLiteral("/moved") + QString::fromLatin1(r.Target.left(r.Target.indexOf('?'))));
        to.setQuery(QString::fromLatin1(r.RawQuery()));
        return TFakeService::Redirect(to);
    });
    const auto api = client(service, fake.Url());
    // Credentials are set on both clients, so the Baidu row sends a signed form.
    api->SetAuth(QStringLiteral("id"), QStringLiteral("secret"));
    const QString translation = api->Translate(QStringLiteral("Hello"));
    // In every row the other origin must see no request at all.
    QCOMPARE(elsewhere.RequestCount(), 0);
    if (sameOrigin) {
        QVERIFY2(translation == QStringLiteral("moved:Hello"), qPrintable(api->LastError()));
        // The last request of the first fake is the followed one.
        QVERIFY(fake.Requests().last().Target.startsWith("/moved/"));
    } else {
        QCOMPARE(translation, QString());
        QVERIFY(api->LastRequestFailed());
        // The message begins with the rejected target in display form.
        QVERIFY2(api->LastError().startsWith(QStringLiteral("redirected to %1").arg(elsewhere.Url().toDisplayString())),
                 qPrintable(api->LastError()));
    }
}

void tst_OnlineServices::oversizedOrBrokenAnswers_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("error");
    // 8 * 1024 * 1024 characters go over the limit of 1048576 bytes set below, and that number
    // appears in the message.
    QTest::newRow("larger than the limit") << 0 << "answer larger than 1048576 bytes";
    // The expected message is left empty because this row accepts either of two messages, checked
    // below.
    QTest::newRow("compression bomb") << 1 << "";
    // Only the prefix is fixed; the rest of the message comes from the decompression failure.
    QTest::newRow("broken compression") << 2 << "the compressed answer could not be unpacked: ";
}

// An answer that is too large or cannot be unpacked says so; it is not taken
// for a time-out.
void tst_OnlineServices::oversizedOrBrokenAnswers()
{
    QFETCH(int, kind);
    QFETCH(QString, error);
    TFakeService fake([kind](const TFakeRequest &) {
        if (kind == 0)
            return TFakeService::GoogleAnswer({QString(8 * 1024 * 1024, u'x')});
        if (kind == 1)
            return TFakeService::Compressed(QByteArray(64 * 1024 * 1024, ' '));
        return TFakeService::BrokenCompressed();
    });
    TGoogleTranslate google(fake.Url());
    // 1024 * 1024 = 1048576, the number in the expected messages.
    google.SetResponseLimit(1024 * 1024);
    QCOMPARE(google.Translate(QStringLiteral("text")), QString());
    QVERIFY(google.LastRequestFailed());
    // A size or unpacking failure must be reported as such, not left to run into a time-out.
    QVERIFY2(!google.LastError().startsWith(QLatin1String("time-out")), qPrintable(google.LastError()));
    if (kind == 1)   // either Qt's own guard or ours may stop it first
        QVERIFY2(google.LastError().startsWith(QLatin1String("the compressed answer could not be unpacked: "))
                     || google.LastError() == QLatin1String("answer larger than 1048576 bytes"),
                 qPrintable(google.LastError()));
    else
        QVERIFY2(google.LastError().startsWith(error), qPrintable(google.LastError()));
}

QTEST_GUILESS_MAIN(tst_OnlineServices)
#include "tst_OnlineServices.moc"
