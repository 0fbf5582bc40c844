// The Google and Baidu answer readers on arbitrary bytes: whatever a service
// or a proxy in between sends back, reading it must neither crash nor hang.
// A reader gives either a translation or a reason, never both, and bytes that
// are not JSON always give a reason.
#include "translate/OnlineServices.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QUrl>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Reaching the readers needs no request: they are called on the bytes as the
// request would have delivered them.
template <typename Service>
struct TAnswerReader : Service
{
    TAnswerReader() : Service(QUrl(QStringLiteral("http://127.0.0.1:9"))) {}
    QString Read(const QByteArray &bytes)
    {
        this->FLastError.clear();
        return this->ParseResponse(bytes);
    }
};

void check(const char *service, const QString &translation, const QString &reason, bool json)
{
    if ((!translation.isEmpty() && !reason.isEmpty()) || (!json && reason.isEmpty())) {
        std::fprintf(stderr, "%s: translation %lld units, reason \"%s\", JSON %d\n", service,
                     static_cast<long long>(translation.size()), qPrintable(reason), int(json));
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static TAnswerReader<TGoogleTranslate> google;
    static TAnswerReader<TBaiduTranslate> baidu;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QJsonParseError error;
    (void)QJsonDocument::fromJson(bytes, &error);
    const bool json = error.error == QJsonParseError::NoError;
    const QString fromGoogle = google.Read(bytes);
    check("Google", fromGoogle, google.LastError(), json);
    const QString fromBaidu = baidu.Read(bytes);
    check("Baidu", fromBaidu, baidu.LastError(), json);
    return 0;
}
