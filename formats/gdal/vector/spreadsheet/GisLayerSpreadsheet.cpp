#include "formats/gdal/vector/spreadsheet/GisLayerSpreadsheet.h"

#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"
#include "core/foundation/logging/Logger.h"
#include "formats/gdal/common/GdalVectorDrivers.h"
#include "formats/gdal/vector/common/FormatLayerSupport.h"
#include "formats/gdal/vector/spreadsheet/SpreadsheetVirtualDatasets.h"

#include <QFileInfo>

namespace Vantrel::Formats::Vector::Spreadsheet {

namespace {
const QString layerFormat = QStringLiteral("spreadsheet");
const QString layerChannel = QStringLiteral("spreadsheet.load");
} // namespace

GisLayerSpreadsheet::GisLayerSpreadsheet(const QString& path)
    : GisLayerGdalVector(path, layerFormat, layerChannel)
{
    Common::Gdal::registerGdalVectorDrivers();
    const QString driver = driverNameForPath(path);
    if (!driver.isEmpty())
        FormatLayerSupport::lookUpDriver(driver.toLatin1().constData());
    setName(QFileInfo(path).completeBaseName());
    setCoordinateSystem(Core::CoordinateSystems::CoordinateSystemFactory::fromEpsg(4326));
}

GisLayerSpreadsheet::~GisLayerSpreadsheet() = default;

QString GisLayerSpreadsheet::driverNameForPath(const QString& path)
{
    return SpreadsheetVirtualDatasets::driverNameForPath(path);
}

bool GisLayerSpreadsheet::isSpreadsheetPath(const QString& path)
{
    return SpreadsheetVirtualDatasets::isSpreadsheetPath(path);
}

QString GisLayerSpreadsheet::virtualDatasetPath(const QString& path)
{
    return SpreadsheetVirtualDatasets::virtualDatasetPath(path);
}

QList<SpreadsheetSourceLayerInfo> GisLayerSpreadsheet::sourceLayers(const QString& path)
{
    return SpreadsheetVirtualDatasets::sourceLayers(path);
}

QList<QString> GisLayerSpreadsheet::sourceLayerNames(const QString& path)
{
    return SpreadsheetVirtualDatasets::sourceLayerNames(path);
}

void GisLayerSpreadsheet::saveAs(const QString& path) const
{
    saveAs(path, {});
}

void GisLayerSpreadsheet::saveAs(const QString& path, const std::function<void(int)>& progress) const
{
    saveGdalVectorAs(path, writebackDriverName(), writebackSidecars(), progress);
}

void GisLayerSpreadsheet::setLoadMetricsLogEnabled(bool enabled)
{
    Core::Common::Logger::setEnabled(layerChannel, enabled);
}

void GisLayerSpreadsheet::setLoadMetricsLogPath(const QString& path)
{
    Core::Common::Logger::setLogPath(layerChannel, path);
}

QString GisLayerSpreadsheet::writebackDriverName() const
{
    const QString driver = driverNameForPath(path());
    return driver.isEmpty() ? QStringLiteral("XLSX") : driver;
}

QList<QString> GisLayerSpreadsheet::writebackSidecars() const
{
    const QString suffix = QFileInfo(path()).suffix();
    if (suffix.compare(QLatin1String("xls"), Qt::CaseInsensitive) == 0)
        return {QStringLiteral(".xls")};
    if (suffix.compare(QLatin1String("ods"), Qt::CaseInsensitive) == 0)
        return {QStringLiteral(".ods")};
    return {QStringLiteral(".xlsx")};
}

} // namespace Vantrel::Formats::Vector::Spreadsheet
