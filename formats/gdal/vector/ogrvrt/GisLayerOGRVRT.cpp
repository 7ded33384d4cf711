#include "formats/gdal/vector/ogrvrt/GisLayerOGRVRT.h"

#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"
#include "core/foundation/logging/Logger.h"
#include "formats/gdal/vector/common/FormatLayerSupport.h"

#include <QFileInfo>

#include <gdal.h>

namespace Vantrel::Formats::Vector::OgrVrt {

namespace {
const QString layerFormat = QStringLiteral("ogr_vrt");
const QString layerChannel = QStringLiteral("ogr_vrt.load");
} // namespace

GisLayerOGRVRT::GisLayerOGRVRT(const QString& path)
    : GisLayerGdalVector(path, layerFormat, layerChannel)
{
    GDALAllRegister();
    FormatLayerSupport::lookUpDriver("OGR_VRT");
    setName(QFileInfo(path).completeBaseName());
    setCoordinateSystem(Core::CoordinateSystems::CoordinateSystemFactory::fromEpsg(4326));
}

GisLayerOGRVRT::~GisLayerOGRVRT() = default;

void GisLayerOGRVRT::saveAs(const QString& path) const
{
    saveAs(path, {});
}

void GisLayerOGRVRT::saveAs(const QString& path, const std::function<void(int)>& progress) const
{
    saveGdalVectorAs(path, writebackDriverName(), writebackSidecars(), progress);
}

void GisLayerOGRVRT::setLoadMetricsLogEnabled(bool enabled)
{
    Core::Common::Logger::setEnabled(layerChannel, enabled);
}

void GisLayerOGRVRT::setLoadMetricsLogPath(const QString& path)
{
    Core::Common::Logger::setLogPath(layerChannel, path);
}

QString GisLayerOGRVRT::writebackDriverName() const
{
    return QStringLiteral("OGR_VRT");
}

QList<QString> GisLayerOGRVRT::writebackSidecars() const
{
    return {QStringLiteral(".vrt"), QStringLiteral(".xml")};
}

} // namespace Vantrel::Formats::Vector::OgrVrt
