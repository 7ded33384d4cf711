#include "formats/gdal/vector/jsonfg/GisLayerJSONFG.h"

#include "formats/gdal/vector/common/FormatLayerSupport.h"
#include "core/foundation/serialization/JsonText.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace Vantrel::Formats::Vector::JsonFg {

namespace {

bool declaresJsonFgConformance(const QJsonObject& object)
{
    const QJsonArray conformsTo = object.value(QLatin1String("conformsTo")).toArray();
    for (const QJsonValue& entry : conformsTo) {
        if (entry.toString().contains(QLatin1String("json-fg"), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

bool looksLikeJsonFg(const QJsonObject& object)
{
    if (declaresJsonFgConformance(object))
        return true;
    for (const char* key : {"featureType", "coordRefSys", "xy_coordinate_resolution_place",
                            "z_coordinate_resolution_place"}) {
        if (object.contains(QLatin1String(key)))
            return true;
    }
    const QJsonArray features = object.value(QLatin1String("features")).toArray();
    if (features.isEmpty())
        return false;
    const QJsonObject first = features.first().toObject();
    return first.contains(QLatin1String("place")) || first.contains(QLatin1String("time"));
}

} // namespace

bool GisLayerJSONFG::isJsonFgPath(const QString& path)
{
    const QFileInfo info(path);
    if (info.suffix().compare(QLatin1String("jsonfg"), Qt::CaseInsensitive) == 0)
        return true;
    if (info.completeSuffix().compare(QLatin1String("fg.json"), Qt::CaseInsensitive) == 0)
        return true;
    if (info.suffix().compare(QLatin1String("json"), Qt::CaseInsensitive) != 0)
        return false;

    // Sniffing runs for every ".json" the viewer is shown: a huge file is not
    // read whole just to answer this; it counts as plain JSON.
    QByteArray content;
    if (!FormatLayerSupport::readSmallFile(path, FormatLayerSupport::maximumSniffBytes, content))
        return false;
    QJsonParseError error;
    const QJsonDocument document = Vantrel::Core::Serialization::JsonText::parse(content, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    return looksLikeJsonFg(document.object());
}

} // namespace Vantrel::Formats::Vector::JsonFg
