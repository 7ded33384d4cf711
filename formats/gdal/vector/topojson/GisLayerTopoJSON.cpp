#include "formats/gdal/vector/topojson/GisLayerTopoJSON.h"

#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"
#include "core/foundation/logging/Logger.h"
#include "formats/gdal/vector/common/FormatLayerSupport.h"

#include <QFileInfo>

#include <gdal.h>

namespace Vantrel::Formats::Vector::TopoJson {

namespace {
const QString layerFormat = QStringLiteral("topojson");
const QString layerChannel = QStringLiteral("topojson.load");
} // namespace

GisLayerTopoJSON::GisLayerTopoJSON(const QString& path)
    : GisLayerGdalVector(path, layerFormat, layerChannel)
{
    GDALAllRegister();
    FormatLayerSupport::lookUpDriver("TopoJSON");
    setName(QFileInfo(path).completeBaseName());
    setCoordinateSystem(Core::CoordinateSystems::CoordinateSystemFactory::fromEpsg(4326));
}

GisLayerTopoJSON::~GisLayerTopoJSON() = default;

void GisLayerTopoJSON::saveAs(const QString& path) const
{
    saveAs(path, {});
}

void GisLayerTopoJSON::saveAs(const QString& path, const std::function<void(int)>& progress) const
{
    (void)path;
    FormatLayerSupport::refuseWrite(progress, QStringLiteral("TopoJSON write is not supported by the GDAL driver."));
}

void GisLayerTopoJSON::setLoadMetricsLogEnabled(bool enabled)
{
    Core::Common::Logger::setEnabled(layerChannel, enabled);
}

void GisLayerTopoJSON::setLoadMetricsLogPath(const QString& path)
{
    Core::Common::Logger::setLogPath(layerChannel, path);
}

} // namespace Vantrel::Formats::Vector::TopoJson
