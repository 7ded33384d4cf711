#include "formats/gdal/vector/mvt/GisLayerMVT.h"

#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"
#include "core/foundation/logging/Logger.h"
#include "formats/gdal/common/GdalVectorDrivers.h"
#include "formats/gdal/vector/common/FormatLayerSupport.h"
#include "formats/gdal/vector/common/VectorSourceLayers.h"

#include <gdal.h>

namespace Vantrel::Formats::Vector::Mvt {

namespace {
const QString layerFormat = QStringLiteral("mvt");
const QString layerChannel = QStringLiteral("mvt.load");
} // namespace

GisLayerMVT::GisLayerMVT(const QString& path)
    : GisLayerGdalVector(resolveDatasetPath(path), layerFormat, layerChannel)
{
    Common::Gdal::registerGdalVectorDrivers();
    FormatLayerSupport::lookUpDriver("MVT");
    setName(layerNameFor(path));
    setCoordinateSystem(Core::CoordinateSystems::CoordinateSystemFactory::fromEpsg(4326));
}

GisLayerMVT::~GisLayerMVT() = default;

QList<MvtSourceLayerInfo> GisLayerMVT::sourceLayers(const QString& path)
{
    Common::Gdal::registerGdalVectorDrivers();
    GDALAllRegister();
    return VectorSourceLayers::toRecords<MvtSourceLayerInfo>(VectorSourceLayers::list(resolveDatasetPath(path)));
}

QList<QString> GisLayerMVT::sourceLayerNames(const QString& path)
{
    return VectorSourceLayers::namesOf(sourceLayers(path));
}

void GisLayerMVT::saveAs(const QString& path) const
{
    saveAs(path, {});
}

void GisLayerMVT::saveAs(const QString& path, const std::function<void(int)>& progress) const
{
    (void)path;
    FormatLayerSupport::refuseWrite(progress, QStringLiteral("MVT write is not supported by this adapter."));
}

void GisLayerMVT::setLoadMetricsLogEnabled(bool enabled)
{
    Core::Common::Logger::setEnabled(layerChannel, enabled);
}

void GisLayerMVT::setLoadMetricsLogPath(const QString& path)
{
    Core::Common::Logger::setLogPath(layerChannel, path);
}

} // namespace Vantrel::Formats::Vector::Mvt
