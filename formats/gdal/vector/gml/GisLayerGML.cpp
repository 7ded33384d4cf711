#include "formats/gdal/vector/gml/GisLayerGML.h"

#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"
#include "core/foundation/logging/Logger.h"
#include "formats/gdal/vector/common/FormatLayerSupport.h"

#include <QFileInfo>

#include <gdal.h>

namespace Vantrel::Formats::Vector::Gml {

namespace {
const QString layerFormat = QStringLiteral("gml");
const QString layerChannel = QStringLiteral("gml.load");
} // namespace

GisLayerGML::GisLayerGML(const QString& path)
    : GisLayerGdalVector(path, layerFormat, layerChannel)
{
    GDALAllRegister();
    FormatLayerSupport::lookUpDriver("GML");
    setName(QFileInfo(path).completeBaseName());
    setCoordinateSystem(Core::CoordinateSystems::CoordinateSystemFactory::fromEpsg(4326));
}

GisLayerGML::~GisLayerGML() = default;

void GisLayerGML::saveAs(const QString& path) const
{
    saveAs(path, {});
}

void GisLayerGML::saveAs(const QString& path, const std::function<void(int)>& progress) const
{
    saveGdalVectorAs(path, writebackDriverName(), writebackSidecars(), progress);
}

void GisLayerGML::setLoadMetricsLogEnabled(bool enabled)
{
    Core::Common::Logger::setEnabled(layerChannel, enabled);
}

void GisLayerGML::setLoadMetricsLogPath(const QString& path)
{
    Core::Common::Logger::setLogPath(layerChannel, path);
}

QString GisLayerGML::writebackDriverName() const
{
    return QStringLiteral("GML");
}

QList<QString> GisLayerGML::writebackSidecars() const
{
    return {QStringLiteral(".gml"), QStringLiteral(".xsd")};
}

} // namespace Vantrel::Formats::Vector::Gml
