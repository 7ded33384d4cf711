#include "formats/gdal/vector/georss/GisLayerGeoRSS.h"

#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"
#include "core/foundation/logging/Logger.h"
#include "formats/gdal/vector/common/FormatLayerSupport.h"

#include <QFileInfo>

#include <gdal.h>

namespace Vantrel::Formats::Vector::GeoRss {

namespace {
const QString layerFormat = QStringLiteral("georss");
const QString layerChannel = QStringLiteral("georss.load");
} // namespace

GisLayerGeoRSS::GisLayerGeoRSS(const QString& path)
    : GisLayerGdalVector(path, layerFormat, layerChannel)
{
    GDALAllRegister();
    FormatLayerSupport::lookUpDriver("GeoRSS");
    setName(QFileInfo(path).completeBaseName());
    setCoordinateSystem(Core::CoordinateSystems::CoordinateSystemFactory::fromEpsg(4326));
}

GisLayerGeoRSS::~GisLayerGeoRSS() = default;

void GisLayerGeoRSS::saveAs(const QString& path) const
{
    saveAs(path, {});
}

void GisLayerGeoRSS::saveAs(const QString& path, const std::function<void(int)>& progress) const
{
    saveGdalVectorAs(path, writebackDriverName(), writebackSidecars(), progress);
}

void GisLayerGeoRSS::setLoadMetricsLogEnabled(bool enabled)
{
    Core::Common::Logger::setEnabled(layerChannel, enabled);
}

void GisLayerGeoRSS::setLoadMetricsLogPath(const QString& path)
{
    Core::Common::Logger::setLogPath(layerChannel, path);
}

QString GisLayerGeoRSS::writebackDriverName() const
{
    return QStringLiteral("GeoRSS");
}

QList<QString> GisLayerGeoRSS::writebackSidecars() const
{
    return {QStringLiteral(".rss"), QStringLiteral(".atom"), QStringLiteral(".xml")};
}

} // namespace Vantrel::Formats::Vector::GeoRss
