#include "formats/gdal/vector/openfilegdb/GisLayerOpenFileGDB.h"

#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"
#include "core/foundation/logging/Logger.h"
#include "formats/gdal/vector/common/FormatLayerSupport.h"

#include <QFileInfo>

#include <gdal.h>

namespace Vantrel::Formats::Vector::OpenFileGDB {

namespace {
const QString layerFormat = QStringLiteral("openfilegdb");
const QString layerChannel = QStringLiteral("openfilegdb.load");
} // namespace

GisLayerOpenFileGDB::GisLayerOpenFileGDB(const QString& path)
    : GisLayerGdalVector(path, layerFormat, layerChannel)
{
    GDALAllRegister();
    FormatLayerSupport::lookUpDriver("OpenFileGDB");
    setName(QFileInfo(path).completeBaseName());
    setCoordinateSystem(Core::CoordinateSystems::CoordinateSystemFactory::fromEpsg(4326));
}

GisLayerOpenFileGDB::~GisLayerOpenFileGDB() = default;

void GisLayerOpenFileGDB::saveAs(const QString& path) const
{
    saveAs(path, {});
}

void GisLayerOpenFileGDB::saveAs(const QString& path, const std::function<void(int)>& progress) const
{
    saveGdalVectorAs(path, writebackDriverName(), writebackSidecars(), progress);
}

void GisLayerOpenFileGDB::setLoadMetricsLogEnabled(bool enabled)
{
    Core::Common::Logger::setEnabled(layerChannel, enabled);
}

void GisLayerOpenFileGDB::setLoadMetricsLogPath(const QString& path)
{
    Core::Common::Logger::setLogPath(layerChannel, path);
}

QString GisLayerOpenFileGDB::writebackDriverName() const
{
    return QStringLiteral("OpenFileGDB");
}

QList<QString> GisLayerOpenFileGDB::writebackSidecars() const
{
    return {QStringLiteral(".gdb")};
}

} // namespace Vantrel::Formats::Vector::OpenFileGDB
