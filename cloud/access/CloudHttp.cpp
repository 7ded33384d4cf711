#include "cloud/access/CloudHttp.h"

#include <stdexcept>

namespace Vantrel::Cloud {

bool CloudHttp::isHttpUrl(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

void CloudHttp::checkHeaders(const QHash<QByteArray, QByteArray>& headers)
{
    auto bad = [](const QByteArray& text) {
        return text.contains('\r') || text.contains('\n') || text.contains('\0');
    };
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        if (bad(it.key()) || bad(it.value()))
            throw std::invalid_argument("HTTP header contains a line break");
    }
}

QString CloudHttp::displayUrl(const QUrl& url)
{
    return url.toString(QUrl::RemoveUserInfo);
}

QString CloudHttp::withoutUserInfo(QString text, const QUrl& url)
{
    if (url.userInfo().isEmpty())
        return text;
    const QString clean = displayUrl(url);
    for (const QString& form : {url.toString(), url.toString(QUrl::FullyEncoded), url.toDisplayString(),
                                QString::fromUtf8(url.toEncoded())})
        text.replace(form, clean);
    for (const QString& info : {url.userInfo(QUrl::FullyDecoded), url.userInfo(QUrl::FullyEncoded)})
        text.replace(info + QLatin1Char('@'), QString());
    const QString password = url.password(QUrl::FullyDecoded);
    if (password.size() >= 4) // shorter ones would mangle ordinary words
        text.replace(password, QStringLiteral("***"));
    return text;
}

QString CloudHttp::vsicurlPath(const QUrl& url, const char* message)
{
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        throw std::invalid_argument(message);
    return QStringLiteral("/vsicurl/%1").arg(QString::fromLatin1(url.toEncoded(QUrl::FullyEncoded)));
}

bool CloudHttp::sameOrigin(const QUrl& a, const QUrl& b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
        && a.port(a.scheme() == QLatin1String("https") ? 443 : 80)
               == b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
}

} // namespace Vantrel::Cloud
