#include "formats/gdal/vector/geojson/GisLayerGeoJSON.h"

#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"
#include "core/foundation/logging/Logger.h"

#include <QFileInfo>

namespace Vantrel::Formats::Vector::GeoJson {

namespace {
const QString layerFormat = QStringLiteral("geojson");
const QString layerChannel = QStringLiteral("geojson.load");
} // namespace

GisLayerGeoJSON::GisLayerGeoJSON(const QString& path)
    : GisLayerGdalVector(path, layerFormat, layerChannel)
{
    setName(QFileInfo(path).completeBaseName());
    setCoordinateSystem(Core::CoordinateSystems::CoordinateSystemFactory::fromEpsg(4326));
}

GisLayerGeoJSON::~GisLayerGeoJSON() = default;

void GisLayerGeoJSON::saveAs(const QString& path) const
{
    saveAs(path, {});
}

void GisLayerGeoJSON::saveAs(const QString& path, const std::function<void(int)>& progress) const
{
    saveGdalVectorAs(path, writebackDriverName(), writebackSidecars(), progress);
}

void GisLayerGeoJSON::setLoadMetricsLogEnabled(bool enabled)
{
    Core::Common::Logger::setEnabled(layerChannel, enabled);
}

void GisLayerGeoJSON::setLoadMetricsLogPath(const QString& path)
{
    Core::Common::Logger::setLogPath(layerChannel, path);
}

QString GisLayerGeoJSON::writebackDriverName() const
{
    return QStringLiteral("GeoJSON");
}

QList<QString> GisLayerGeoJSON::writebackSidecars() const
{
    return {QStringLiteral(".geojson"), QStringLiteral(".json")};
}

} // namespace Vantrel::Formats::Vector::GeoJson
