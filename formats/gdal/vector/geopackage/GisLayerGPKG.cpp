#include "formats/gdal/vector/geopackage/GisLayerGPKG.h"

#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"
#include "core/foundation/logging/Logger.h"
#include "formats/gdal/common/GdalVectorDrivers.h"
#include "formats/gdal/vector/common/FormatLayerSupport.h"
#include "formats/gdal/vector/common/VectorSourceLayers.h"

#include <QFileInfo>

#include <gdal.h>

namespace Vantrel::Formats::Vector::GeoPackage {

namespace {
const QString layerFormat = QStringLiteral("geopackage");
const QString layerChannel = QStringLiteral("geopackage.load");
} // namespace

GisLayerGPKG::GisLayerGPKG(const QString& path)
    : GisLayerGdalVector(path, layerFormat, layerChannel)
{
    setName(QFileInfo(path).completeBaseName());
    setCoordinateSystem(Core::CoordinateSystems::CoordinateSystemFactory::fromEpsg(4326));
}

GisLayerGPKG::~GisLayerGPKG() = default;

void GisLayerGPKG::saveAs(const QString& path) const
{
    saveAs(path, {});
}

void GisLayerGPKG::saveAs(const QString& path, const std::function<void(int)>& progress) const
{
    saveGdalVectorAs(path, writebackDriverName(), writebackSidecars(), progress);
}

void GisLayerGPKG::setLoadMetricsLogEnabled(bool enabled)
{
    Core::Common::Logger::setEnabled(layerChannel, enabled);
}

void GisLayerGPKG::setLoadMetricsLogPath(const QString& path)
{
    Core::Common::Logger::setLogPath(layerChannel, path);
}

QString GisLayerGPKG::writebackDriverName() const
{
    return QStringLiteral("GPKG");
}

QList<QString> GisLayerGPKG::writebackSidecars() const
{
    return {QStringLiteral(".gpkg")};
}

QList<GpkgSourceLayerInfo> GisLayerGPKG::sourceLayers(const QString& path)
{
    GDALAllRegister();
    return VectorSourceLayers::toRecords<GpkgSourceLayerInfo>(VectorSourceLayers::list(path));
}

QList<QString> GisLayerGPKG::sourceLayerNames(const QString& path)
{
    return VectorSourceLayers::namesOf(sourceLayers(path));
}

} // namespace Vantrel::Formats::Vector::GeoPackage
