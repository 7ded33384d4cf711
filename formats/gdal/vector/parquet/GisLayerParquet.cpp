#include "formats/gdal/vector/parquet/GisLayerParquet.h"

#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"
#include "core/foundation/logging/Logger.h"
#include "formats/gdal/common/GdalVectorDrivers.h"
#include "formats/gdal/vector/common/FormatLayerSupport.h"

#include <QFileInfo>

namespace Vantrel::Formats::Vector::Parquet {

namespace {
const QString layerFormat = QStringLiteral("parquet");
const QString layerChannel = QStringLiteral("parquet.load");
} // namespace

GisLayerParquet::GisLayerParquet(const QString& path)
    : GisLayerGdalVector(path, layerFormat, layerChannel)
{
    Common::Gdal::registerGdalVectorDrivers();
    FormatLayerSupport::lookUpDriver("Parquet");
    setName(QFileInfo(path).completeBaseName());
    setCoordinateSystem(Core::CoordinateSystems::CoordinateSystemFactory::fromEpsg(4326));
}

GisLayerParquet::~GisLayerParquet() = default;

void GisLayerParquet::saveAs(const QString& path) const
{
    saveAs(path, {});
}

void GisLayerParquet::saveAs(const QString& path, const std::function<void(int)>& progress) const
{
    saveGdalVectorAs(path, writebackDriverName(), writebackSidecars(), progress);
}

void GisLayerParquet::setLoadMetricsLogEnabled(bool enabled)
{
    Core::Common::Logger::setEnabled(layerChannel, enabled);
}

void GisLayerParquet::setLoadMetricsLogPath(const QString& path)
{
    Core::Common::Logger::setLogPath(layerChannel, path);
}

QString GisLayerParquet::writebackDriverName() const
{
    return QStringLiteral("Parquet");
}

QList<QString> GisLayerParquet::writebackSidecars() const
{
    return {QStringLiteral(".parquet")};
}

} // namespace Vantrel::Formats::Vector::Parquet
