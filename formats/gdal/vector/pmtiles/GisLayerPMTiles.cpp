#include "formats/gdal/vector/pmtiles/GisLayerPMTiles.h"

#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"
#include "core/foundation/logging/Logger.h"
#include "formats/gdal/common/GdalVectorDrivers.h"
#include "formats/gdal/vector/common/FormatLayerSupport.h"
#include "formats/gdal/vector/common/VectorSourceLayers.h"

#include <QFileInfo>

namespace Vantrel::Formats::Vector::PMTiles {

namespace {
const QString layerFormat = QStringLiteral("pmtiles");
const QString layerChannel = QStringLiteral("pmtiles.load");
} // namespace

GisLayerPMTiles::GisLayerPMTiles(const QString& path)
    : GisLayerGdalVector(path, layerFormat, layerChannel)
{
    Common::Gdal::registerGdalVectorDrivers();
    FormatLayerSupport::lookUpDriver("PMTiles");
    setName(QFileInfo(path).completeBaseName());
    setCoordinateSystem(Core::CoordinateSystems::CoordinateSystemFactory::fromEpsg(3857));
}

GisLayerPMTiles::~GisLayerPMTiles() = default;

QList<PmTilesSourceLayerInfo> GisLayerPMTiles::sourceLayers(const QString& path)
{
    Common::Gdal::registerGdalVectorDrivers();
    return VectorSourceLayers::toRecords<PmTilesSourceLayerInfo>(VectorSourceLayers::list(path));
}

QList<QString> GisLayerPMTiles::sourceLayerNames(const QString& path)
{
    return VectorSourceLayers::namesOf(sourceLayers(path));
}

void GisLayerPMTiles::saveAs(const QString& path) const
{
    saveAs(path, {});
}

void GisLayerPMTiles::saveAs(const QString& path, const std::function<void(int)>& progress) const
{
    saveGdalVectorAs(path, writebackDriverName(), writebackSidecars(), progress);
}

void GisLayerPMTiles::setLoadMetricsLogEnabled(bool enabled)
{
    Core::Common::Logger::setEnabled(layerChannel, enabled);
}

void GisLayerPMTiles::setLoadMetricsLogPath(const QString& path)
{
    Core::Common::Logger::setLogPath(layerChannel, path);
}

QString GisLayerPMTiles::writebackDriverName() const
{
    return QStringLiteral("PMTiles");
}

QList<QString> GisLayerPMTiles::writebackSidecars() const
{
    return {QStringLiteral(".pmtiles")};
}

} // namespace Vantrel::Formats::Vector::PMTiles
