#include "formats/gdal/vector/mapml/GisLayerMapML.h"

#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"
#include "core/foundation/logging/Logger.h"
#include "formats/gdal/common/GdalVectorDrivers.h"
#include "formats/gdal/vector/common/FormatLayerSupport.h"
#include "formats/gdal/vector/common/VectorSourceLayers.h"

#include <QFileInfo>

#include <gdal.h>

namespace Vantrel::Formats::Vector::MapML {

namespace {
const QString layerFormat = QStringLiteral("mapml");
const QString layerChannel = QStringLiteral("mapml.load");
} // namespace

GisLayerMapML::GisLayerMapML(const QString& path)
    : GisLayerGdalVector(path, layerFormat, layerChannel)
{
    Common::Gdal::registerGdalVectorDrivers();
    FormatLayerSupport::lookUpDriver("MapML");
    setName(QFileInfo(path).completeBaseName());
    setCoordinateSystem(Core::CoordinateSystems::CoordinateSystemFactory::fromEpsg(4326));
}

GisLayerMapML::~GisLayerMapML() = default;

void GisLayerMapML::saveAs(const QString& path) const
{
    saveAs(path, {});
}

void GisLayerMapML::saveAs(const QString& path, const std::function<void(int)>& progress) const
{
    saveGdalVectorAs(path, writebackDriverName(), writebackSidecars(), progress);
}

void GisLayerMapML::setLoadMetricsLogEnabled(bool enabled)
{
    Core::Common::Logger::setEnabled(layerChannel, enabled);
}

void GisLayerMapML::setLoadMetricsLogPath(const QString& path)
{
    Core::Common::Logger::setLogPath(layerChannel, path);
}

QString GisLayerMapML::writebackDriverName() const
{
    return QStringLiteral("MapML");
}

QList<QString> GisLayerMapML::writebackSidecars() const
{
    return {QStringLiteral(".mapml")};
}

QList<MapMLSourceLayerInfo> GisLayerMapML::sourceLayers(const QString& path)
{
    Common::Gdal::registerGdalVectorDrivers();
    GDALAllRegister();
    return VectorSourceLayers::toRecords<MapMLSourceLayerInfo>(VectorSourceLayers::list(path));
}

QList<QString> GisLayerMapML::sourceLayerNames(const QString& path)
{
    return VectorSourceLayers::namesOf(sourceLayers(path));
}

} // namespace Vantrel::Formats::Vector::MapML
