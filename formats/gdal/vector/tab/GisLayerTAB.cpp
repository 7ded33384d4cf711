#include "formats/gdal/vector/tab/GisLayerTAB.h"

#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"
#include "core/foundation/logging/Logger.h"
#include "formats/gdal/vector/common/FormatLayerSupport.h"

#include <QFileInfo>

namespace Vantrel::Formats::Vector::Tab {

namespace {
const QString layerFormat = QStringLiteral("tab");
const QString layerChannel = QStringLiteral("tab.load");
} // namespace

GisLayerTAB::GisLayerTAB(const QString& path)
    : GisLayerGdalVector(path, layerFormat, layerChannel)
{
    setName(QFileInfo(path).completeBaseName());
    setCoordinateSystem(Core::CoordinateSystems::CoordinateSystemFactory::fromEpsg(4326));
}

GisLayerTAB::~GisLayerTAB() = default;

void GisLayerTAB::saveAs(const QString& path) const
{
    saveAs(path, {});
}

void GisLayerTAB::saveAs(const QString& path, const std::function<void(int)>& progress) const
{
    saveGdalVectorAs(path, writebackDriverName(), writebackSidecars(), progress);
}

void GisLayerTAB::setLoadMetricsLogEnabled(bool enabled)
{
    Core::Common::Logger::setEnabled(layerChannel, enabled);
}

void GisLayerTAB::setLoadMetricsLogPath(const QString& path)
{
    Core::Common::Logger::setLogPath(layerChannel, path);
}

QString GisLayerTAB::writebackDriverName() const
{
    return QStringLiteral("MapInfo File");
}

QList<QString> GisLayerTAB::writebackSidecars() const
{
    return {QStringLiteral(".tab"), QStringLiteral(".dat"), QStringLiteral(".map"), QStringLiteral(".id"), QStringLiteral(".ind")};
}

QString GisLayerTAB::datPath() const
{
    return FormatLayerSupport::siblingPath(path(), QStringLiteral(".dat"));
}

QString GisLayerTAB::dbfPath() const
{
    return FormatLayerSupport::siblingPath(path(), QStringLiteral(".dbf"));
}

QString GisLayerTAB::idPath() const
{
    return FormatLayerSupport::siblingPath(path(), QStringLiteral(".id"));
}

QString GisLayerTAB::mapPath() const
{
    return FormatLayerSupport::siblingPath(path(), QStringLiteral(".map"));
}

} // namespace Vantrel::Formats::Vector::Tab
