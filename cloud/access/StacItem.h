#pragma once

#include "cloud/access/StacAsset.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

namespace Vantrel::Cloud {

// One feature of a STAC item collection.
struct StacItem
{
    QString id;
    QString collection;
    QList<double> bbox;
    QJsonObject geometry;
    QJsonObject properties;
    QMap<QString, StacAsset> assets; // ordered by key
    QJsonArray links;
    QJsonObject raw;
};

} // namespace Vantrel::Cloud
