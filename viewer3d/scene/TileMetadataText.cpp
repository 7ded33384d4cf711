#include "viewer3d/scene/TileMetadataText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QVariant>

namespace Vantrel3D {

QString tileMetadataText(const QJsonValue& value)
{
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    if (value.isObject())
        return {};
    return value.toVariant().toString();
}

} // namespace Vantrel3D
