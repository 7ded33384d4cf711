#include "formats/gdal/vector/kml/GisLayerKML.h"

#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"
#include "core/foundation/logging/Logger.h"

#include <QFileInfo>

#include <gdal_priv.h>

namespace Vantrel::Formats::Vector::Kml {

namespace {
const QString layerFormat = QStringLiteral("kml");
const QString layerChannel = QStringLiteral("kml.load");
} // namespace

GisLayerKML::GisLayerKML(const QString& path)
    : GisLayerGdalVector(path, layerFormat, layerChannel)
{
    setName(QFileInfo(path).completeBaseName());
    setCoordinateSystem(Core::CoordinateSystems::CoordinateSystemFactory::fromEpsg(4326));
}

GisLayerKML::~GisLayerKML() = default;

void GisLayerKML::saveAs(const QString& path) const
{
    saveAs(path, {});
}

void GisLayerKML::saveAs(const QString& path, const std::function<void(int)>& progress) const
{
    saveGdalVectorAs(path, writebackDriverName(), writebackSidecars(), progress);
}

void GisLayerKML::setLoadMetricsLogEnabled(bool enabled)
{
    Core::Common::Logger::setEnabled(layerChannel, enabled);
}

void GisLayerKML::setLoadMetricsLogPath(const QString& path)
{
    Core::Common::Logger::setLogPath(layerChannel, path);
}

QString GisLayerKML::writebackDriverName() const
{
    return preferredWriterDriverName();
}

QList<QString> GisLayerKML::writebackSidecars() const
{
    return {QStringLiteral(".kml"), QStringLiteral(".kmz")};
}

QString GisLayerKML::preferredWriterDriverName()
{
    GDALAllRegister();
    return GetGDALDriverManager()->GetDriverByName("LIBKML") != nullptr ? QStringLiteral("LIBKML")
                                                                         : QStringLiteral("KML");
}

} // namespace Vantrel::Formats::Vector::Kml
