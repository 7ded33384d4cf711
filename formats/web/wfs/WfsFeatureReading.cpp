#include "formats/web/wfs/WfsFeatureReading.h"

#include "core/foundation/serialization/GisGeoJsonReader.h"
#include "formats/web/common/UrlRedaction.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <cmath>

namespace Vantrel::Formats::Raster::Wfs {

using Vantrel::Core::Serialization::GeoJson::GisGeoJsonReader;

int wfsAttributeType(const QJsonValue& value)
{
    if (value.isBool())
        return 3;
    if (value.isDouble()) {
        const double v = value.toDouble();
        return std::abs(v - std::round(v)) < 1e-9 ? 1 : 2;
    }
    return 0;
}

int mergeWfsAttributeType(int known, int added)
{
    if (known == added)
        return known;
    if ((known == 1 && added == 2) || (known == 2 && added == 1))
        return 2;
    return 0;
}

WfsFeatures readWfsFeatures(const QJsonObject& document)
{
    WfsFeatures out;
    const QString type = document.value(QStringLiteral("type")).toString();
    QJsonArray features;
    if (type.compare(QStringLiteral("FeatureCollection"), Qt::CaseInsensitive) == 0) {
        features = document.value(QStringLiteral("features")).toArray();
    } else if (type.compare(QStringLiteral("Feature"), Qt::CaseInsensitive) == 0) {
        features.append(document);
    } else {
        std::unique_ptr<Vantrel::Core::Shapes::GisShape> shape = GisGeoJsonReader::read(document);
        if (shape)
            out.records.push_back({std::move(shape), {}});
        return out;
    }
    for (const QJsonValue& value : features) {
        const QJsonObject feature = value.toObject();
        WfsFeatureRecord record;
        record.shape = GisGeoJsonReader::read(feature.value(QStringLiteral("geometry")).toObject());
        if (!record.shape)
            continue;
        const QJsonObject properties = feature.value(QStringLiteral("properties")).toObject();
        for (auto it = properties.begin(); it != properties.end(); ++it) {
            const QString name = it.key().trimmed();
            if (name.isEmpty())
                continue;
            record.attributes.insert(name, it.value().toVariant());
            const int code = wfsAttributeType(it.value());
            auto known = out.attributeTypes.find(name);
            if (known == out.attributeTypes.end())
                out.attributeTypes.insert(name, code);
            else
                *known = mergeWfsAttributeType(*known, code);
        }
        out.records.push_back(std::move(record));
    }
    return out;
}

WfsDownloadLimits& wfsDownloadLimits()
{
    static WfsDownloadLimits limits;
    return limits;
}

QByteArray downloadWfsBytes(const QString& url, QString* error)
{
    const WfsDownloadLimits limits = wfsDownloadLimits();
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(url, QUrl::TolerantMode)};
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Vantrel/1.0"));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setRawHeader("Accept", "application/geo+json,application/json,text/json,*/*;q=0.8");

    QNetworkReply* reply = manager.get(request);
    // The body is held whole before parsing, so a peer may not stream without end.
    qint64 tooLarge = -1;
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [reply, &tooLarge, limits](qint64 received, qint64 total) {
                         if (tooLarge < 0 && (received > limits.maxBodyBytes || total > limits.maxBodyBytes)) {
                             tooLarge = qMax(received, total);
                             reply->abort();
                         }
                     });
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(limits.timeoutMs);
    if (!reply->isFinished())
        loop.exec();

    QString message;
    if (timer.isActive()) {
        timer.stop();
    } else {
        reply->abort();
        message = QStringLiteral("Request timed out: %1").arg(Vantrel::Formats::Web::redactedUrl(url));
    }
    if (message.isEmpty() && tooLarge >= 0)
        message = QStringLiteral("WFS response is too large: %1 bytes").arg(tooLarge);

    QByteArray body;
    if (message.isEmpty() && reply->error() == QNetworkReply::NoError)
        body = reply->readAll();
    else if (message.isEmpty())
        message = Vantrel::Formats::Web::redactedUrl(reply->errorString());
    reply->deleteLater();
    if (error)
        *error = message;
    return body;
}

} // namespace Vantrel::Formats::Raster::Wfs
