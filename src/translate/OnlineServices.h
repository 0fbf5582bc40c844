#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <memory>

class QNetworkAccessManager;

// A machine-translation service: one text in, its translation out, through
// one synchronous HTTP request on the calling thread. A failed request gives
// an empty translation and says why in LastError.
class IOnlineTranlate
{
public:
    virtual ~IOnlineTranlate() = default;

    // Picks the target language by its row in the service's table; an index
    // outside the table changes nothing.
    virtual void SetLanguage(int Index) = 0;
    virtual void SetAuth(const QString &AppId, const QString &Key) = 0;
    // True when the URL-encoded Text (as passed, not trimmed) is longer than
    // one request may carry.
    virtual bool TextOutOfLength(const QString &Text) const = 0;
    // The table's lines "<Chinese name> - <native name>"; a line's index is
    // its row. Owned by the service.
    virtual const QStringList &GetSupportedLanguages() const = 0;
    virtual QString Translate(const QString &Text) = 0;

    // Why the last Translate gave nothing usable; empty when it did.
    virtual QString LastError() const = 0;
    // The last request itself failed: no answer, a time-out, an HTTP error,
    // an answer too large or undecodable, or the service's error answer. An
    // answer that merely holds no translation is not such a failure.
    virtual bool LastRequestFailed() const { return false; }
    // Length of URLEncode(Text), and the most one request may carry: the sum
    // for a batch can be kept as lines are added.
    virtual qsizetype EncodedLength(const QString &Text) const = 0;
    virtual int MaxLength() const = 0;
    // The code of the target language ("en" until SetLanguage picks one).
    virtual QString LanguageCode() const = 0;
    // A flag that, once set, aborts the request under way (the job's stop flag).
    virtual void SetStopFlag(const std::atomic_bool *Stop) = 0;
    // Drops the network access of the calling thread; the next request makes a new one.
    virtual void ReleaseNetwork() = 0;
};

struct TLanguageRow
{
    const char16_t *Code;
    const char16_t *ChineseName;
    const char16_t *NativeName;
};

class TOnlineTranslate : public IOnlineTranlate
{
public:
    ~TOnlineTranslate() override;

    bool TextOutOfLength(const QString &Text) const override;
    const QStringList &GetSupportedLanguages() const override { return FLangList; }
    QString Translate(const QString &Text) override;
    QString LastError() const override { return FLastError; }
    bool LastRequestFailed() const override { return FLastRequestFailed; }
    qsizetype EncodedLength(const QString &Text) const override;
    int MaxLength() const override { return FMaxLength; }
    QString LanguageCode() const override { return FLangCode; }
    void SetStopFlag(const std::atomic_bool *Stop) override { FStop = Stop; }
    void ReleaseNetwork() override;

    // Every byte of the UTF-8 form as %XX, letters and digits included.
    static QString URLEncode(const QString &Text);

    // Seams for tests: the longest a request may take, and the largest answer taken.
    void SetTimeout(int Milliseconds) { FTimeout = Milliseconds; }
    void SetResponseLimit(qint64 Bytes) { FResponseLimit = Bytes; }
    const QUrl &Url() const { return FUrl; }

    static constexpr int DefaultTimeout = 30000;
    static constexpr qint64 DefaultResponseLimit = 16 * 1024 * 1024;
    static const char UserAgent[];

protected:
    explicit TOnlineTranslate(const QUrl &Url, int MaxLength);

    struct THttpResult
    {
        QByteArray Body;
        QString Failure;          // empty when a 2xx answer arrived in full
        bool TransportError = false;   // the request never got an HTTP answer
    };

    // Fills FLangList from a table and keeps the table for SetLanguage.
    void LoadLanguages(const TLanguageRow *Rows, int Count);
    void SelectLanguage(int Index);
    QString GetEncodedText() const { return URLEncode(FText); }

    virtual QString BuildRequest() { return QString(); }
    virtual THttpResult SendRequest() = 0;
    // The translation, or an empty string with FLastError set.
    virtual QString ParseResponse(const QByteArray &Response) { return QString(); }

    // Sends one request and waits for the whole answer, the time-out, the
    // size limit or the stop flag, whichever comes first.
    THttpResult Send(const QByteArray &Verb, const QUrl &Url, const QByteArray &Body,
                     const QByteArray &ContentType, bool WithUserAgent);

    QUrl FUrl;
    QString FText;
    int FMaxLength;
    QStringList FLangList;
    QString FLangCode = QStringLiteral("en");
    QString FLastError;
    bool FLastTransport = false;   // the last request got no HTTP answer at all
    bool FLastRequestFailed = false;

private:
    QNetworkAccessManager &Network();

    const TLanguageRow *FRows = nullptr;
    int FRowCount = 0;
    int FTimeout = DefaultTimeout;
    qint64 FResponseLimit = DefaultResponseLimit;
    const std::atomic_bool *FStop = nullptr;
    std::unique_ptr<QNetworkAccessManager> FNetwork;
};

// Google's translation endpoint: GET with the text in the query.
class TGoogleTranslate : public TOnlineTranslate
{
public:
    // An empty Url takes QUILLON_GOOGLE_URL, else the public endpoint.
    explicit TGoogleTranslate(const QUrl &Url = QUrl());

    void SetLanguage(int Index) override { SelectLanguage(Index); }
    void SetAuth(const QString &AppId, const QString &Key) override {}

    static QUrl DefaultUrl();
    static constexpr int LanguageCount = 104;
    static constexpr const char *Path = "/translate_a/single";

protected:
    QString BuildRequest() override;
    THttpResult SendRequest() override;
    QString ParseResponse(const QByteArray &Response) override;
};

// Baidu's translation API: a signed form POST.
class TBaiduTranslate : public TOnlineTranslate
{
public:
    // An empty Url takes QUILLON_BAIDU_URL, else the public endpoint.
    explicit TBaiduTranslate(const QUrl &Url = QUrl());

    void SetLanguage(int Index) override { SelectLanguage(Index); }
    void SetAuth(const QString &AppId, const QString &Key) override;

    static QUrl DefaultUrl();
    static QString MD5Hex(const QString &Text);
    static constexpr int LanguageCount = 28;
    static constexpr const char *Path = "/api/trans/vip/translate";
    static constexpr const char *Salt = "1690137284";

protected:
    QString BuildRequest() override;
    THttpResult SendRequest() override;
    QString ParseResponse(const QByteArray &Response) override;
    QString GetSign() const;

private:
    QString FAppId;
    QString FPassWord;
};

// The language code of a row of the Google or Baidu table.
QStringList LanguageCodes(bool Google);
