#include "formats/gdal/vector/flatgeobuf/GisLayerFlatGeobuf.h"

#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"
#include "core/foundation/logging/Logger.h"
#include "formats/gdal/vector/common/FormatLayerSupport.h"

#include <QFileInfo>

#include <gdal.h>

namespace Vantrel::Formats::Vector::FlatGeobuf {

namespace {
const QString layerFormat = QStringLiteral("flatgeobuf");
const QString layerChannel = QStringLiteral("flatgeobuf.load");
} // namespace

GisLayerFlatGeobuf::GisLayerFlatGeobuf(const QString& path)
    : GisLayerGdalVector(path, layerFormat, layerChannel)
{
    GDALAllRegister();
    FormatLayerSupport::lookUpDriver("FlatGeobuf");
    setName(QFileInfo(path).completeBaseName());
    setCoordinateSystem(Core::CoordinateSystems::CoordinateSystemFactory::fromEpsg(4326));
}

GisLayerFlatGeobuf::~GisLayerFlatGeobuf() = default;

void GisLayerFlatGeobuf::saveAs(const QString& path) const
{
    saveAs(path, {});
}

void GisLayerFlatGeobuf::saveAs(const QString& path, const std::function<void(int)>& progress) const
{
    saveGdalVectorAs(path, writebackDriverName(), writebackSidecars(), progress);
}

void GisLayerFlatGeobuf::setLoadMetricsLogEnabled(bool enabled)
{
    Core::Common::Logger::setEnabled(layerChannel, enabled);
}

void GisLayerFlatGeobuf::setLoadMetricsLogPath(const QString& path)
{
    Core::Common::Logger::setLogPath(layerChannel, path);
}

QString GisLayerFlatGeobuf::writebackDriverName() const
{
    return QStringLiteral("FlatGeobuf");
}

QList<QString> GisLayerFlatGeobuf::writebackSidecars() const
{
    return {QStringLiteral(".fgb")};
}

} // namespace Vantrel::Formats::Vector::FlatGeobuf
