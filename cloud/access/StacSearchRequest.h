#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace Vantrel::Cloud {

// An item search; empty fields are left out of the request body.
struct StacSearchRequest
{
    QStringList collections;
    QList<double> bbox;     // 4 or 6 numbers
    QJsonObject intersects; // GeoJSON geometry
    QString datetime;
    int limit = 100;
    QJsonObject query;
    QJsonObject filter;
    QString filterLanguage;
};

} // namespace Vantrel::Cloud
