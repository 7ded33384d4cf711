#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace Vantrel::Cloud {

// One asset of a STAC item; href is absolute (resolved against the page URL).
struct StacAsset
{
    QUrl href;
    QString title;
    QString description;
    QString mediaType; // the asset's "type"
    QStringList roles;
    QJsonObject raw;
};

} // namespace Vantrel::Cloud
