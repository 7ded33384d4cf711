#include "viewer3d/scene/TileMetadataText.h"
#include "core/foundation/serialization/JsonText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QVariant>

namespace Vantrel3D {

QString tileMetadataText(const QJsonValue& value)
{
    if (value.isArray())
        return QString::fromUtf8(
            Vantrel::Core::Serialization::JsonText::write(QJsonDocument(value.toArray()), QJsonDocument::Compact));
    if (value.isObject())
        return {};
    return value.toVariant().toString();
}

} // namespace Vantrel3D
