#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace Vantrel::Cloud {

// One COG asset of a STAC item, ready to hand to GDAL.
struct StacCogLayer
{
    QString itemId;
    QString collection;
    QString assetKey;
    QUrl sourceUrl;
    QString gdalVirtualPath;
    QString title;
    QString mediaType;
    QStringList roles;
    QList<double> bbox;
    QJsonObject geometry;
    QJsonObject itemProperties;
    QJsonObject assetMetadata;
    QHash<QByteArray, QByteArray> requestHeaders;
};

} // namespace Vantrel::Cloud
