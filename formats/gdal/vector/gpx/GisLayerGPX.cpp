#include "formats/gdal/vector/gpx/GisLayerGPX.h"

#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"
#include "core/foundation/logging/Logger.h"
#include "formats/gdal/vector/common/FormatLayerSupport.h"

#include <QFileInfo>

#include <gdal.h>

namespace Vantrel::Formats::Vector::Gpx {

namespace {
const QString layerFormat = QStringLiteral("gpx");
const QString layerChannel = QStringLiteral("gpx.load");
} // namespace

GisLayerGPX::GisLayerGPX(const QString& path)
    : GisLayerGdalVector(path, layerFormat, layerChannel)
{
    GDALAllRegister();
    FormatLayerSupport::lookUpDriver("GPX");
    setName(QFileInfo(path).completeBaseName());
    setCoordinateSystem(Core::CoordinateSystems::CoordinateSystemFactory::fromEpsg(4326));
}

GisLayerGPX::~GisLayerGPX() = default;

void GisLayerGPX::saveAs(const QString& path) const
{
    saveAs(path, {});
}

void GisLayerGPX::saveAs(const QString& path, const std::function<void(int)>& progress) const
{
    saveGdalVectorAs(path, writebackDriverName(), writebackSidecars(), progress);
}

void GisLayerGPX::setLoadMetricsLogEnabled(bool enabled)
{
    Core::Common::Logger::setEnabled(layerChannel, enabled);
}

void GisLayerGPX::setLoadMetricsLogPath(const QString& path)
{
    Core::Common::Logger::setLogPath(layerChannel, path);
}

QString GisLayerGPX::writebackDriverName() const
{
    return QStringLiteral("GPX");
}

QList<QString> GisLayerGPX::writebackSidecars() const
{
    return {QStringLiteral(".gpx")};
}

} // namespace Vantrel::Formats::Vector::Gpx
