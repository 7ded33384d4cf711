#include "formats/gdal/vector/shapefile/GisLayerSHP.h"

#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"
#include "core/foundation/logging/Logger.h"
#include "formats/gdal/vector/common/FormatLayerSupport.h"
#include "formats/gdal/vector/shapefile/ShapefilePrj.h"

#include <QFileInfo>

namespace Vantrel::Formats::Vector::Shapefile {

using Core::CoordinateSystems::CoordinateSystem;
using Core::CoordinateSystems::CoordinateSystemFactory;

namespace {
const QString layerFormat = QStringLiteral("shapefile");
const QString layerChannel = QStringLiteral("shapefile.load");
} // namespace

GisLayerSHP::GisLayerSHP(const QString& path)
    : GisLayerGdalVector(path, layerFormat, layerChannel)
{
    setName(QFileInfo(path).completeBaseName());
    // Without a ".prj" the data is taken as WGS 84; a ".prj" whose text is
    // refused leaves the layer without a system rather than a guessed one.
    setCoordinateSystem(tryReadCoordinateSystemFromPrj(path));
}

std::shared_ptr<CoordinateSystem> GisLayerSHP::tryReadCoordinateSystemFromPrj(const QString& path)
{
    // The text is parsed as a definition only: a ".prj" naming a file or a
    // URL makes GDAL read or fetch nothing.
    const QString text = ShapefilePrj::read(FormatLayerSupport::siblingPath(path, QStringLiteral(".prj")));
    if (text.trimmed().isEmpty())
        return CoordinateSystemFactory::fromEpsg(4326);
    return CoordinateSystemFactory::fromUserInput(text);
}

GisLayerSHP::~GisLayerSHP() = default;

void GisLayerSHP::saveAs(const QString& path) const
{
    saveAs(path, {});
}

void GisLayerSHP::saveAs(const QString& path, const std::function<void(int)>& progress) const
{
    saveGdalVectorAs(path, QStringLiteral("ESRI Shapefile"), sidecarSuffixes(), progress);
}

void GisLayerSHP::setLoadMetricsLogEnabled(bool enabled)
{
    Core::Common::Logger::setEnabled(layerChannel, enabled);
}

void GisLayerSHP::setLoadMetricsLogPath(const QString& path)
{
    Core::Common::Logger::setLogPath(layerChannel, path);
}

int GisLayerSHP::rowIndexForFeatureId(int featureId) const
{
    return featureId - 1;
}

qint64 GisLayerSHP::sourceByteSize() const
{
    const qint64 shpSize = QFileInfo(path()).size();
    const QFileInfo dbf(dbfPath());
    const qint64 dbfSize = dbf.exists() ? dbf.size() : 0;
    return (shpSize >= 1 ? shpSize : 0) + (dbfSize > 0 ? dbfSize : 0);
}

QString GisLayerSHP::writebackDriverName() const
{
    return QStringLiteral("ESRI Shapefile");
}

QList<QString> GisLayerSHP::writebackSidecars() const
{
    return sidecarSuffixes();
}

void GisLayerSHP::afterWriteback(const QString& path) const
{
    // A fixed WGS 84 ".prj" would mislabel projected data: it is written only
    // for WGS 84 data or data without a known system. Otherwise the layer's
    // own system is written, and when it cannot be expressed the driver's
    // ".prj" stays.
    const CoordinateSystem* system = coordinateSystem();
    if (ShapefilePrj::isWgs84OrUnknown(system))
        writePrjIfPossible(path);
    else
        ShapefilePrj::write(FormatLayerSupport::siblingPath(path, QStringLiteral(".prj")), *system);
}

QString GisLayerSHP::dbfPath() const
{
    return FormatLayerSupport::siblingPath(path(), QStringLiteral(".dbf"));
}

QList<QString> GisLayerSHP::sidecarSuffixes()
{
    return {QStringLiteral(".shp"), QStringLiteral(".shx"), QStringLiteral(".dbf"),
            QStringLiteral(".prj"), QStringLiteral(".cpg"), QStringLiteral(".qix")};
}


void GisLayerSHP::writePrjIfPossible(const QString& path)
{
    ShapefilePrj::writeText(FormatLayerSupport::siblingPath(path, QStringLiteral(".prj")), ShapefilePrj::wgs84Text());
}

} // namespace Vantrel::Formats::Vector::Shapefile
