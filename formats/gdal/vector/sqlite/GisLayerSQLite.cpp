#include "formats/gdal/vector/sqlite/GisLayerSQLite.h"

#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"
#include "core/foundation/logging/Logger.h"
#include "formats/gdal/common/GdalVectorDrivers.h"
#include "formats/gdal/vector/common/FormatLayerSupport.h"
#include "formats/gdal/vector/common/VectorSourceLayers.h"

#include <QFileInfo>

#include <gdal.h>

namespace Vantrel::Formats::Vector::Sqlite {

namespace {
const QString layerFormat = QStringLiteral("sqlite");
const QString layerChannel = QStringLiteral("sqlite.load");
} // namespace

GisLayerSQLite::GisLayerSQLite(const QString& path)
    : GisLayerGdalVector(path, layerFormat, layerChannel)
{
    setName(QFileInfo(path).completeBaseName());
    setCoordinateSystem(Core::CoordinateSystems::CoordinateSystemFactory::fromEpsg(4326));
}

GisLayerSQLite::~GisLayerSQLite() = default;

void GisLayerSQLite::saveAs(const QString& path) const
{
    saveAs(path, {});
}

void GisLayerSQLite::saveAs(const QString& path, const std::function<void(int)>& progress) const
{
    saveGdalVectorAs(path, writebackDriverName(), writebackSidecars(), progress);
}

void GisLayerSQLite::setLoadMetricsLogEnabled(bool enabled)
{
    Core::Common::Logger::setEnabled(layerChannel, enabled);
}

void GisLayerSQLite::setLoadMetricsLogPath(const QString& path)
{
    Core::Common::Logger::setLogPath(layerChannel, path);
}

QString GisLayerSQLite::writebackDriverName() const
{
    return QStringLiteral("SQLite");
}

QList<QString> GisLayerSQLite::writebackSidecars() const
{
    return {QStringLiteral(".sqlite"), QStringLiteral(".sqlite3"), QStringLiteral(".db")};
}

QList<SqliteSourceLayerInfo> GisLayerSQLite::sourceLayers(const QString& path)
{
    GDALAllRegister();
    return VectorSourceLayers::toRecords<SqliteSourceLayerInfo>(VectorSourceLayers::list(path));
}

QList<QString> GisLayerSQLite::sourceLayerNames(const QString& path)
{
    return VectorSourceLayers::namesOf(sourceLayers(path));
}

} // namespace Vantrel::Formats::Vector::Sqlite
