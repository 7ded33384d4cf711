#include "formats/gdal/vector/esrijson/GisLayerESRIJSON.h"

#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"
#include "core/foundation/logging/Logger.h"
#include "formats/gdal/vector/common/FormatLayerSupport.h"

#include <QFileInfo>

#include <gdal.h>

namespace Vantrel::Formats::Vector::EsriJson {

namespace {
const QString layerFormat = QStringLiteral("esrijson");
const QString layerChannel = QStringLiteral("esrijson.load");
} // namespace

GisLayerESRIJSON::GisLayerESRIJSON(const QString& path)
    : GisLayerGdalVector(path, layerFormat, layerChannel)
{
    GDALAllRegister();
    FormatLayerSupport::lookUpDriver("ESRIJSON");
    setName(QFileInfo(path).completeBaseName());
    setCoordinateSystem(Core::CoordinateSystems::CoordinateSystemFactory::fromEpsg(4326));
}

GisLayerESRIJSON::~GisLayerESRIJSON() = default;

void GisLayerESRIJSON::saveAs(const QString& path) const
{
    saveAs(path, {});
}

void GisLayerESRIJSON::saveAs(const QString& path, const std::function<void(int)>& progress) const
{
    (void)path;
    FormatLayerSupport::refuseWrite(progress, QStringLiteral("ESRIJSON write is not supported by the GDAL driver."));
}

void GisLayerESRIJSON::setLoadMetricsLogEnabled(bool enabled)
{
    Core::Common::Logger::setEnabled(layerChannel, enabled);
}

void GisLayerESRIJSON::setLoadMetricsLogPath(const QString& path)
{
    Core::Common::Logger::setLogPath(layerChannel, path);
}

} // namespace Vantrel::Formats::Vector::EsriJson
