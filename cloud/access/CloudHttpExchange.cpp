#include "cloud/access/CloudHttpExchange.h"

#include "cloud/access/CloudHttp.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <memory>
#include <stdexcept>

namespace Vantrel::Cloud {

namespace {

bool carriesCredentials(const QNetworkRequest& request)
{
    for (const char* name : {"Authorization", "Proxy-Authorization", "Cookie"}) {
        if (request.hasRawHeader(name))
            return true;
    }
    return false;
}

// Why a redirect may not be followed; empty when it may.
QString redirectRefusal(const QNetworkRequest& request, const QUrl& current, const QUrl& target)
{
    if (!CloudHttp::isHttpUrl(target))
        return QStringLiteral("redirect to a non-HTTP URL refused");
    if (current.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
        && target.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("redirect from HTTPS to HTTP refused");
    if (carriesCredentials(request) && !CloudHttp::sameOrigin(request.url(), target))
        return QStringLiteral("cross-origin redirect refused while credentials are set");
    return QString();
}

} // namespace

CloudHttpExchange::Result CloudHttpExchange::run(const QNetworkRequest& prepared, Verb verb,
                                                 const QByteArray& body, const Options& options)
{
    QNetworkRequest request(prepared);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    QNetworkAccessManager manager;
    QNetworkReply* raw = nullptr;
    switch (verb) {
    case Verb::Get: raw = manager.get(request); break;
    case Verb::Head: raw = manager.head(request); break;
    case Verb::Post: raw = manager.post(request, body); break;
    }
    // The manager is destroyed at the end of this call; the reply goes with it or earlier.
    std::unique_ptr<QNetworkReply> reply(raw);

    Result result;
    QString refusal;
    QUrl current = request.url();
    const qint64 limit = options.bodyLimit < 0 ? 0 : options.bodyLimit;

    bool sized = false;
    auto drain = [&] {
        if (!sized) {
            // One allocation for the whole body when the server announces its size; never
            // more than the limit, so a false Content-Length cannot make us allocate more.
            sized = true;
            bool ok = false;
            const qint64 announced = reply->rawHeader("Content-Length").trimmed().toLongLong(&ok);
            if (ok && announced > 0)
                result.body.reserve(qsizetype(qMin(announced, limit)));
        }
        while (reply->bytesAvailable() > 0) {
            const qint64 room = limit - result.body.size();
            const qint64 available = reply->bytesAvailable();
            if (room > 0) {
                // Read straight into the body: no chunk copy, no regrowth when it was sized.
                const qsizetype kept = result.body.size();
                const qint64 wanted = qMin(room, available);
                result.body.resize(kept + qsizetype(wanted));
                const qint64 got = reply->read(result.body.data() + kept, wanted);
                result.body.resize(kept + qsizetype(qMax<qint64>(got, 0)));
                if (got <= 0)
                    return true;
                result.receivedBytes += got;
                continue;
            }
            // Over the limit: count what arrived and stop the transfer.
            result.receivedBytes += reply->skip(available);
            result.overflowed = true;
            return false;
        }
        return true;
    };

    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    QTimer poll;
    poll.setInterval(25);
    bool stopped = false;
    bool cancelSeen = false;

    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, [&] {
        if (!stopped && !drain()) {
            stopped = true;
            loop.quit();
        }
    });
    QObject::connect(reply.get(), &QNetworkReply::redirected, &loop, [&](const QUrl& target) {
        refusal = redirectRefusal(request, current, target);
        if (!refusal.isEmpty()) {
            stopped = true;
            loop.quit();
            return;
        }
        current = target;
        emit reply->redirectAllowed();
    });
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    if (options.cancelled) {
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (options.cancelled()) {
                cancelSeen = true;
                loop.quit();
            }
        });
    }
    timeout.start(options.timeoutMilliseconds);
    if (options.cancelled)
        poll.start();
    while (!reply->isFinished() && !stopped && !cancelSeen && timeout.isActive())
        loop.exec();

    const bool cancelled = cancelSeen || (options.cancelled && options.cancelled());
    const bool timedOut = !timeout.isActive();
    timeout.stop();
    poll.stop();
    if (!stopped && (cancelled || (timedOut && !reply->isFinished()))) {
        reply->abort();
        throw std::runtime_error(cancelled ? options.cancelMessage : options.timeoutMessage);
    }

    result.statusCode = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.url = reply->url();
    for (const QNetworkReply::RawHeaderPair& pair : reply->rawHeaderPairs())
        result.headers.insert(pair.first.toLower(), pair.second);
    if (!stopped)
        stopped = !drain();
    if (!refusal.isEmpty()) {
        result.failed = true;
        result.errorText = refusal;
    } else if (!stopped && reply->error() != QNetworkReply::NoError) {
        result.failed = true;
        result.errorText = CloudHttp::withoutUserInfo(reply->errorString(), request.url());
    } else if (stopped && result.statusCode >= 400) {
        // The error page was cut short before Qt reported the status as an error.
        result.failed = true;
        result.errorText = reply->error() != QNetworkReply::NoError
            ? CloudHttp::withoutUserInfo(reply->errorString(), request.url())
            : QStringLiteral("Error transferring %1 - server replied: %2")
                  .arg(CloudHttp::displayUrl(request.url()),
                       QString::fromLatin1(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray()));
    }
    if (!reply->isFinished())
        reply->abort();
    return result;
}

} // namespace Vantrel::Cloud
