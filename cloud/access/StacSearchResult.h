#pragma once

#include "cloud/access/StacItem.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QUrl>
#include <QtGlobal>

namespace Vantrel::Cloud {

// One page of an item search.
struct StacSearchResult
{
    QList<StacItem> items;
    QUrl nextPage;             // invalid when there is no next page
    QByteArray nextMethod = "GET";
    QJsonObject nextBody;
    qint64 matched = -1;
    qint64 returned = -1;
    QJsonObject raw;
};

} // namespace Vantrel::Cloud
