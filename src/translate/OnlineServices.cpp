/*
 * Translation requests go to online services. Translate trims control characters from the text,
 * then calls the subclass's SendRequest, which builds its request and passes it to Send. Send runs
 * one blocking HTTP exchange in a local event loop and bounds it by time, answer size and an
 * optional stop flag. The subclass's ParseResponse then pulls the translation out of the JSON and
 * reports problems through FLastError. Google is queried with a GET and a query string; Baidu gets
 * a signed form by POST. Each thread gets its own network manager, and the language tables feed
 * the list that SelectLanguage indexes.
 */
#include "translate/OnlineServices.h"

#include "platform/QuillonError.h"
#include "translate/TextProtection.h"

#include <QCryptographicHash>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>

#include <iterator>

namespace {

#include "translate/LanguageTables.inc"

// Upper-case hex digits, indexed by a nibble in URLEncode.
constexpr char kHex[] = "0123456789ABCDEF";

// An unset variable, or one holding only whitespace, falls back to the built-in address.
QUrl urlFromEnvironment(const char *variable, const char *fallback)
{
    const QString value = qEnvironmentVariable(variable).trimmed();
    return QUrl(value.isEmpty() ? QString::fromLatin1(fallback) : value);
}

// The base URL with a path added to whatever path it already has, so a
// gateway under a path prefix works as well as a bare host.
QUrl withPath(const QUrl &base, const char *path)
{
    QUrl url = base;
    QString prefix = url.path();
    while (prefix.endsWith(u'/'))
        prefix.chop(1);
    url.setPath(prefix + QLatin1String(path));
    return url;
}

QString describeStatus(int status)
{
    return QStringLiteral("HTTP status %1").arg(status);
}

} // namespace

const char TOnlineTranslate::UserAgent[] =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/76.0.3809.132 Safari/537.36";

// MaxLength is compared with the percent-encoded length that EncodedLength gives, not with the
// length of the text.
TOnlineTranslate::TOnlineTranslate(const QUrl &Url, int MaxLength)
    : FUrl(Url)
    , FMaxLength(MaxLength)
{
}

TOnlineTranslate::~TOnlineTranslate()
{
    ReleaseNetwork();
}

// A manager owned by the current thread, by no thread or by a finished thread is deleted at once.
// Otherwise deleteLater leaves the deletion to the owner's event loop.
void TOnlineTranslate::ReleaseNetwork()
{
    if (!FNetwork)
        return;
    QThread *owner = FNetwork->thread();
    // A manager belongs to the thread that made it; one whose thread still
    // runs elsewhere is handed back to that thread to delete.
    if (owner == QThread::currentThread() || !owner || owner->isFinished())
        FNetwork.reset();
    else
        FNetwork.release()->deleteLater();
}

// A manager made on another thread is dropped and a new one is made here, so every request uses a
// manager of the calling thread.
QNetworkAccessManager &TOnlineTranslate::Network()
{
    if (FNetwork && FNetwork->thread() != QThread::currentThread())
        ReleaseNetwork();
    if (!FNetwork)
        FNetwork = std::make_unique<QNetworkAccessManager>();
    return *FNetwork;
}

// Only the pointer to the rows is kept, so the rows must outlive this object. FLangList entries
// keep the rows' order, so a list index is also a row index for SelectLanguage.
void TOnlineTranslate::LoadLanguages(const TLanguageRow *Rows, int Count)
{
    FRows = Rows;
    FRowCount = Count;
    FLangList.clear();
    // Through QStringView: QString::fromUtf16 would drop the byte order mark
    // that one native name begins with.
    for (int i = 0; i < Count; ++i)
        FLangList.append(QStringLiteral("%1 - %2").arg(QStringView(Rows[i].ChineseName).toString(),
                                                        QStringView(Rows[i].NativeName).toString()));
}

// An index out of range leaves the previous language code in place.
void TOnlineTranslate::SelectLanguage(int Index)
{
    if (Index >= 0 && Index < FRowCount)
        FLangCode = QStringView(FRows[Index].Code).toString();
}

// Every UTF-8 byte is percent-encoded, letters included: "a b" becomes "%61%20%62". The output is
// always exactly three times the byte count, so the uninitialised string gets filled completely.
QString TOnlineTranslate::URLEncode(const QString &Text)
{
    const QByteArray utf8 = Text.toUtf8();
    QString encoded(utf8.size() * 3, Qt::Uninitialized);
    QChar *out = encoded.data();
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        *out++ = u'%';
        *out++ = QLatin1Char(kHex[byte >> 4]);
        *out++ = QLatin1Char(kHex[byte & 0x0F]);
    }
    return encoded;
}

// This mirrors URLEncode's size. "é" is two UTF-8 bytes and counts as 6; a surrogate pair is four
// bytes and counts as 12.
qsizetype TOnlineTranslate::EncodedLength(const QString &Text) const
{
    // Three characters per UTF-8 byte, counted without building either form.
    qsizetype bytes = 0;
    const qsizetype n = Text.size();
    const char16_t *p = reinterpret_cast<const char16_t *>(Text.utf16());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = p[i];
        if (c < 0x80)
            bytes += 1;
        else if (c < 0x800)
            bytes += 2;
        else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(p[i + 1])) {
            bytes += 4;
            ++i;
        } else
            bytes += 3;   // a lone surrogate becomes U+FFFD, three bytes as well
    }
    return bytes * 3;
}

// With Google's 13000, up to 4333 ASCII characters fit (12999); 4334 characters give 13002 and are
// out of length.
bool TOnlineTranslate::TextOutOfLength(const QString &Text) const
{
    return EncodedLength(Text) > FMaxLength;
}

// The error state is reset on every call. FLastRequestFailed is set when the request or the parse
// failed. An empty answer from a working service only sets FLastError.
QString TOnlineTranslate::Translate(const QString &Text)
{
    FText = TStrProcess::TrimControls(Text);
    FLastError.clear();
    FLastTransport = false;
    FLastRequestFailed = false;
    const THttpResult result = SendRequest();
    if (!result.Failure.isEmpty()) {
        FLastError = result.Failure;
        FLastTransport = result.TransportError;
        FLastRequestFailed = true;
        // The address is part of what the user needs to know about a request
        // that got nowhere.
        if (FLastTransport)
            FLastError = QStringLiteral("%1 (%2)").arg(FLastError, FUrl.toDisplayString(QUrl::RemoveQuery));
        return QString();
    }
    const QString translation = ParseResponse(result.Body);
    if (!FLastError.isEmpty()) {
        FLastRequestFailed = true;   // not the answer of a working service
    } else if (TStrProcess::TrimControls(translation).isEmpty() && !FText.isEmpty()) {
        FLastError = QStringLiteral("the answer holds no translation");
    }
    return translation;
}

// Blocks the calling thread until the reply finishes or is aborted. The result carries either Body
// or Failure, never both.
TOnlineTranslate::THttpResult TOnlineTranslate::Send(const QByteArray &Verb, const QUrl &Url, const QByteArray &Body,
                                                     const QByteArray &ContentType, bool WithUserAgent)
{
    THttpResult result;
    // A stop requested before the call sends nothing at all.
    if (FStop && FStop->load()) {
        result.Failure = QStringLiteral("stopped");
        return result;
    }
    QNetworkRequest request(Url);
    if (WithUserAgent)
        request.setHeader(QNetworkRequest::UserAgentHeader, QByteArray(UserAgent));
    if (!ContentType.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, ContentType);
    // The cache is bypassed in both directions, so every answer comes fresh from the service.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setTransferTimeout(FTimeout);
    // A redirect elsewhere would hand the form, credentials and all, to
    // another host: only redirects within the same origin are followed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);

    QNetworkAccessManager &network = Network();
    std::unique_ptr<QNetworkReply> reply(Verb == "POST" ? network.post(request, Body) : network.get(request));
    // Only the first abort reason is kept. The abort itself ends the reply with a cancellation
    // error, and the recorded reason tells the cases apart later.
    enum class Abort { None, TimedOut, TooLarge, Stopped } aborted = Abort::None;
    const auto abortFor = [&](Abort why) {
        if (aborted == Abort::None)
            aborted = why;
        reply->abort();
    };

    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, &loop, [&](qint64 received, qint64 total) {
        // total is -1 when the size is unknown, so the bytes received so far are checked as well.
        if (received > FResponseLimit || total > FResponseLimit)
            abortFor(Abort::TooLarge);
    });
    // The transfer time-out only counts silence; this one bounds the whole request.
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] { abortFor(Abort::TimedOut); });
    // The same FTimeout is used here: with 10000 ms, the whole request gets ten seconds however
    // steadily data arrives.
    deadline.start(FTimeout);
    QTimer stopWatch;
    if (FStop) {
        QObject::connect(&stopWatch, &QTimer::timeout, &loop, [&] {
            if (FStop->load())
                abortFor(Abort::Stopped);
        });
        // The stop flag is an atomic value that emits no signal, so it is polled every 50 ms.
        stopWatch.start(50);
    }
    // A reply that has already finished would send no further finished signal, and the loop would
    // wait until the deadline. User input stays queued while the loop waits.
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    deadline.stop();
    stopWatch.stop();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    const QString tooLarge = QStringLiteral("answer larger than %1 bytes").arg(FResponseLimit);
    // Our own abort reasons come first, because each abort also shows up as
    // OperationCanceledError. Any other cancellation is reported as a time-out.
    if (aborted == Abort::Stopped)
        result.Failure = QStringLiteral("stopped");
    else if (aborted == Abort::TooLarge)
        result.Failure = tooLarge;
    else if (aborted == Abort::TimedOut || error == QNetworkReply::OperationCanceledError
             || error == QNetworkReply::TimeoutError)
        result.Failure = QStringLiteral("time-out after %1 s").arg(FTimeout / 1000.0);
    else if (error == QNetworkReply::InsecureRedirectError || error == QNetworkReply::TooManyRedirectsError) {
        // The redirect attribute can be empty, so the Location header is tried next. A relative
        // target is resolved against the request URL and shown without its query.
        QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
        if (target.isEmpty())
            target = QUrl::fromEncoded(reply->rawHeader("Location"));
        result.Failure = QStringLiteral("redirected to %1, which is not followed")
                             .arg(target.isEmpty() ? QStringLiteral("another host")
                                                   : Url.resolved(target).adjusted(QUrl::RemoveQuery).toDisplayString());
    } else if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299))
        result.Failure = describeStatus(status.toInt());
    else if (error != QNetworkReply::NoError) {
        const QString reason = reply->errorString();
        // Qt reports a gzip bomb or a broken compressed answer as a content error.
        if (reason.contains(QLatin1String("ecompress"), Qt::CaseInsensitive))
            result.Failure = QStringLiteral("the compressed answer could not be unpacked: %1").arg(reason);
        else
            result.Failure = reason;
        // TransportError is set only when no HTTP status came back, meaning the server never
        // answered.
        result.TransportError = !status.isValid();
    } else {
        result.Body = reply->readAll();
        // A body that grew past the limit without a progress report that caught it is still
        // refused here.
        if (result.Body.size() > FResponseLimit) {
            result.Body.clear();
            result.Failure = tooLarge;
        }
    }
    return result;
}

// Google ---------------------------------------------------------------------

TGoogleTranslate::TGoogleTranslate(const QUrl &Url)
    : TOnlineTranslate(Url.isEmpty() ? DefaultUrl() : Url, 13000)
{
    // Google's requests may reach 13000 encoded characters.
    LoadLanguages(kGoogleLanguages, int(std::size(kGoogleLanguages)));
}

QUrl TGoogleTranslate::DefaultUrl()
{
    return urlFromEnvironment("QUILLON_GOOGLE_URL", "https://translate.googleapis.com");
}

QString TGoogleTranslate::BuildRequest()
{
    // sl=auto leaves detecting the source language to the service.
    return QStringLiteral("/translate_a/single?client=gtx&sl=auto&tl=%1&dt=t&q=%2").arg(FLangCode, GetEncodedText());
}

TOnlineTranslate::THttpResult TGoogleTranslate::SendRequest()
{
    const QString request = BuildRequest();
    // Only the part after the first '?' is used, and the path comes from Path instead. Without a
    // '?', indexOf gives -1 and the whole string becomes the query.
    const qsizetype query = request.indexOf(u'?');
    QUrl url = withPath(FUrl, Path);
    url.setQuery(request.mid(query + 1));
    return Send("GET", url, QByteArray(), QByteArray(), true);
}

// The expected shape is an array whose first element lists segments, each segment starting with
// its translated piece. For [[["Hallo ","Hello "],["Welt","world"]]] the result is "Hallo Welt".
QString TGoogleTranslate::ParseResponse(const QByteArray &Response)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(Response, &error);
    if (error.error != QJsonParseError::NoError) {
        FLastError = QStringLiteral("the answer is not JSON");
        return QString();
    }
    // array() of a non-array document is empty, and the isArray test catches an object answer.
    const QJsonArray root = document.array();
    if (!document.isArray() || root.isEmpty() || !root.at(0).isArray()) {
        FLastError = QStringLiteral("the answer has an unexpected shape");
        return QString();
    }
    QString translation;
    for (const QJsonValue &segment : root.at(0).toArray()) {
        const QJsonArray parts = segment.toArray();
        if (!parts.isEmpty())
            translation += parts.at(0).toString();
    }
    return translation;
}

// Baidu ----------------------------------------------------------------------

TBaiduTranslate::TBaiduTranslate(const QUrl &Url)
    : TOnlineTranslate(withPath(Url.isEmpty() ? DefaultUrl() : Url, Path), 8800)
{
    // Path is joined to the base once, here, so FUrl is already the full endpoint that SendRequest
    // posts to.
    LoadLanguages(kBaiduLanguages, int(std::size(kBaiduLanguages)));
}

QUrl TBaiduTranslate::DefaultUrl()
{
    return urlFromEnvironment("QUILLON_BAIDU_URL", "https://fanyi-api.baidu.com");
}

void TBaiduTranslate::SetAuth(const QString &AppId, const QString &Key)
{
    FAppId = AppId;
    FPassWord = Key;
}

QString TBaiduTranslate::MD5Hex(const QString &Text)
{
    // The digest is lower-case hex of MD5 over the UTF-8 bytes.
    return QString::fromLatin1(QCryptographicHash::hash(Text.toUtf8(), QCryptographicHash::Md5).toHex());
}

QString TBaiduTranslate::GetSign() const
{
    // The signature covers the raw FText, not its encoded form. The key goes into the signature
    // only and is never sent itself.
    return MD5Hex(FAppId + FText + QLatin1String(Salt) + FPassWord);
}

QString TBaiduTranslate::BuildRequest()
{
    return QStringLiteral("q=%1&from=auto&to=%2&appid=%3&salt=%4&sign=%5")
        .arg(GetEncodedText(), FLangCode, FAppId, QLatin1String(Salt), GetSign());
}

TOnlineTranslate::THttpResult TBaiduTranslate::SendRequest()
{
    // The form is posted to FUrl without the browser user agent.
    return Send("POST", FUrl, BuildRequest().toUtf8(), "application/x-www-form-urlencoded", false);
}

QString TBaiduTranslate::ParseResponse(const QByteArray &Response)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(Response, &error);
    if (error.error != QJsonParseError::NoError) {
        FLastError = QStringLiteral("the answer is not JSON");
        return QString();
    }
    // object() of a non-object document is empty, so such an answer ends up as an unexpected
    // shape.
    const QJsonObject root = document.object();
    const QJsonValue results = root.value(QLatin1String("trans_result"));
    if (!results.isArray()) {
        // The service's error answers carry a code and a message.
        const QJsonValue code = root.value(QLatin1String("error_code"));
        // The error code may come back as a string or as a number; both are printed.
        if (!code.isUndefined())
            FLastError = QStringLiteral("service error %1: %2")
                             .arg(code.isString() ? code.toString() : QString::number(code.toInteger()),
                                  root.value(QLatin1String("error_msg")).toString());
        else
            FLastError = QStringLiteral("the answer has an unexpected shape");
        return QString();
    }
    // The service cuts its answer at the line breaks of the text: they go back
    // between the parts. The batch decoder trims each result, so a line feed
    // next to a marker changes nothing.
    QStringList parts;
    // Results without a string "dst" are skipped: [{"dst":"a"},{"dst":"b"}] gives "a\nb".
    for (const QJsonValue &result : results.toArray()) {
        const QJsonValue dst = result.toObject().value(QLatin1String("dst"));
        if (dst.isString())
            parts.append(dst.toString());
    }
    return parts.join(u'\n');
}

// The codes keep the table order, the same order LoadLanguages gives its list, so an index means
// the same language in both.
QStringList LanguageCodes(bool Google)
{
    QStringList codes;
    const auto add = [&](const auto &rows) {
        for (const TLanguageRow &row : rows)
            codes.append(QStringView(row.Code).toString());
    };
    if (Google)
        add(kGoogleLanguages);
    else
        add(kBaiduLanguages);
    return codes;
}
