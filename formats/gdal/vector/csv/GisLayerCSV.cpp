#include "formats/gdal/vector/csv/GisLayerCSV.h"

#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"
#include "core/foundation/logging/Logger.h"
#include "formats/gdal/vector/common/FormatLayerSupport.h"

#include <QFileInfo>

#include <gdal.h>

namespace Vantrel::Formats::Vector::Csv {

namespace {
const QString layerFormat = QStringLiteral("csv");
const QString layerChannel = QStringLiteral("csv.load");
} // namespace

GisLayerCSV::GisLayerCSV(const QString& path)
    : GisLayerGdalVector(path, layerFormat, layerChannel)
{
    GDALAllRegister();
    FormatLayerSupport::lookUpDriver("CSV");
    setName(QFileInfo(path).completeBaseName());
    setCoordinateSystem(Core::CoordinateSystems::CoordinateSystemFactory::fromEpsg(4326));
}

GisLayerCSV::~GisLayerCSV() = default;

void GisLayerCSV::saveAs(const QString& path) const
{
    saveAs(path, {});
}

void GisLayerCSV::saveAs(const QString& path, const std::function<void(int)>& progress) const
{
    saveGdalVectorAs(path, writebackDriverName(), writebackSidecars(), progress);
}

void GisLayerCSV::setLoadMetricsLogEnabled(bool enabled)
{
    Core::Common::Logger::setEnabled(layerChannel, enabled);
}

void GisLayerCSV::setLoadMetricsLogPath(const QString& path)
{
    Core::Common::Logger::setLogPath(layerChannel, path);
}

QString GisLayerCSV::writebackDriverName() const
{
    return QStringLiteral("CSV");
}

QList<QString> GisLayerCSV::writebackSidecars() const
{
    return {QStringLiteral(".csv")};
}

} // namespace Vantrel::Formats::Vector::Csv
