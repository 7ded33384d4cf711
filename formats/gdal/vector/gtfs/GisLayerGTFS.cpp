#include "formats/gdal/vector/gtfs/GisLayerGTFS.h"

#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"
#include "core/foundation/logging/Logger.h"
#include "formats/gdal/common/GdalVectorDrivers.h"
#include "formats/gdal/vector/gtfs/GtfsFeedPaths.h"
#include "formats/gdal/vector/common/FormatLayerSupport.h"
#include "formats/gdal/vector/common/VectorSourceLayers.h"

#include <QFileInfo>

namespace Vantrel::Formats::Vector::Gtfs {

namespace {
const QString layerFormat = QStringLiteral("gtfs");
const QString layerChannel = QStringLiteral("gtfs.load");
} // namespace

GisLayerGTFS::GisLayerGTFS(const QString& path)
    : GisLayerGdalVector(path, layerFormat, layerChannel)
{
    Common::Gdal::registerGdalVectorDrivers();
    FormatLayerSupport::lookUpDriver("GTFS");
    setName(QFileInfo(path).completeBaseName());
    setCoordinateSystem(Core::CoordinateSystems::CoordinateSystemFactory::fromEpsg(4326));
}

GisLayerGTFS::~GisLayerGTFS() = default;

void GisLayerGTFS::saveAs(const QString& path) const
{
    saveAs(path, {});
}

void GisLayerGTFS::saveAs(const QString& path, const std::function<void(int)>& progress) const
{
    (void)path;
    FormatLayerSupport::refuseWrite(progress, QStringLiteral("GTFS write is not supported by the GDAL driver."));
}

void GisLayerGTFS::setLoadMetricsLogEnabled(bool enabled)
{
    Core::Common::Logger::setEnabled(layerChannel, enabled);
}

void GisLayerGTFS::setLoadMetricsLogPath(const QString& path)
{
    Core::Common::Logger::setLogPath(layerChannel, path);
}

bool GisLayerGTFS::isGtfsPath(const QString& path)
{
    return GtfsFeedPaths::isGtfsPath(path);
}

QString GisLayerGTFS::gdalDatasetPath(const QString& path)
{
    return GtfsFeedPaths::gdalDatasetPath(path);
}

QList<GtfsSourceLayerInfo> GisLayerGTFS::sourceLayers(const QString& path)
{
    Common::Gdal::registerGdalVectorDrivers();
    static const char* const drivers[] = {"GTFS", nullptr};
    // Attribute-only tables (agency, calendar ...) are never offered.
    return VectorSourceLayers::toRecords<GtfsSourceLayerInfo>(
        VectorSourceLayers::list(gdalDatasetPath(path), drivers, &VectorSourceLayers::hasFeatureWithGeometry));
}

QList<QString> GisLayerGTFS::sourceLayerNames(const QString& path)
{
    return VectorSourceLayers::namesOf(sourceLayers(path));
}

} // namespace Vantrel::Formats::Vector::Gtfs
