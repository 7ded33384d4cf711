#include "formats/gdal/vector/mbtiles/GisLayerMBTiles.h"

#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"
#include "core/foundation/logging/Logger.h"
#include "formats/gdal/common/GdalVectorDrivers.h"
#include "formats/gdal/vector/common/FormatLayerSupport.h"
#include "formats/gdal/vector/common/VectorSourceLayers.h"

#include <QFileInfo>

#include <gdal.h>

namespace Vantrel::Formats::Vector::MBTiles {

namespace {
const QString layerFormat = QStringLiteral("mbtiles");
const QString layerChannel = QStringLiteral("mbtiles.load");
} // namespace

GisLayerMBTiles::GisLayerMBTiles(const QString& path)
    : GisLayerGdalVector(path, layerFormat, layerChannel)
{
    Common::Gdal::registerGdalVectorDrivers();
    FormatLayerSupport::lookUpDriver("MBTiles");
    setName(QFileInfo(path).completeBaseName());
    setCoordinateSystem(Core::CoordinateSystems::CoordinateSystemFactory::fromEpsg(4326));
}

GisLayerMBTiles::~GisLayerMBTiles() = default;

void GisLayerMBTiles::saveAs(const QString& path) const
{
    saveAs(path, {});
}

void GisLayerMBTiles::saveAs(const QString& path, const std::function<void(int)>& progress) const
{
    saveGdalVectorAs(path, writebackDriverName(), writebackSidecars(), progress);
}

void GisLayerMBTiles::setLoadMetricsLogEnabled(bool enabled)
{
    Core::Common::Logger::setEnabled(layerChannel, enabled);
}

void GisLayerMBTiles::setLoadMetricsLogPath(const QString& path)
{
    Core::Common::Logger::setLogPath(layerChannel, path);
}

QString GisLayerMBTiles::writebackDriverName() const
{
    return QStringLiteral("MBTiles");
}

QList<QString> GisLayerMBTiles::writebackSidecars() const
{
    return {QStringLiteral(".mbtiles")};
}

QList<MBTilesSourceLayerInfo> GisLayerMBTiles::sourceLayers(const QString& path)
{
    Common::Gdal::registerGdalVectorDrivers();
    GDALAllRegister();
    return VectorSourceLayers::toRecords<MBTilesSourceLayerInfo>(VectorSourceLayers::list(path));
}

QList<QString> GisLayerMBTiles::sourceLayerNames(const QString& path)
{
    return VectorSourceLayers::namesOf(sourceLayers(path));
}

} // namespace Vantrel::Formats::Vector::MBTiles
