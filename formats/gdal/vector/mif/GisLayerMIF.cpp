#include "formats/gdal/vector/mif/GisLayerMIF.h"

#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"
#include "core/foundation/logging/Logger.h"
#include "formats/gdal/vector/common/FormatLayerSupport.h"

#include <QFileInfo>

namespace Vantrel::Formats::Vector::Mif {

namespace {
const QString layerFormat = QStringLiteral("mif");
const QString layerChannel = QStringLiteral("mif.load");
} // namespace

GisLayerMIF::GisLayerMIF(const QString& path)
    : GisLayerGdalVector(path, layerFormat, layerChannel)
{
    setName(QFileInfo(path).completeBaseName());
    setCoordinateSystem(defaultCoordinateSystem());
}

GisLayerMIF::~GisLayerMIF() = default;

void GisLayerMIF::saveAs(const QString& path) const
{
    saveAs(path, {});
}

void GisLayerMIF::saveAs(const QString& path, const std::function<void(int)>& progress) const
{
    saveGdalVectorAs(path, writebackDriverName(), writebackSidecars(), progress);
}

void GisLayerMIF::setLoadMetricsLogEnabled(bool enabled)
{
    Core::Common::Logger::setEnabled(layerChannel, enabled);
}

void GisLayerMIF::setLoadMetricsLogPath(const QString& path)
{
    Core::Common::Logger::setLogPath(layerChannel, path);
}

QString GisLayerMIF::writebackDriverName() const
{
    return QStringLiteral("MapInfo File");
}

QList<QString> GisLayerMIF::writebackSidecars() const
{
    return mifSidecars();
}

QString GisLayerMIF::midPath() const
{
    return defaultMidPath(path());
}

QString GisLayerMIF::defaultMidPath(const QString& path)
{
    return FormatLayerSupport::siblingPath(path, QStringLiteral(".mid"));
}

std::shared_ptr<Core::CoordinateSystems::CoordinateSystem> GisLayerMIF::defaultCoordinateSystem()
{
    return Core::CoordinateSystems::CoordinateSystemFactory::fromEpsg(4326);
}

QList<QString> GisLayerMIF::mifSidecars() const
{
    return {QStringLiteral(".mif"), QStringLiteral(".mid")};
}

} // namespace Vantrel::Formats::Vector::Mif
