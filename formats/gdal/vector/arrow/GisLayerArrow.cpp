#include "formats/gdal/vector/arrow/GisLayerArrow.h"

#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"
#include "core/foundation/logging/Logger.h"
#include "formats/gdal/common/GdalVectorDrivers.h"
#include "formats/gdal/vector/common/FormatLayerSupport.h"

#include <QFileInfo>

namespace Vantrel::Formats::Vector::Arrow {

namespace {
const QString layerFormat = QStringLiteral("arrow");
const QString layerChannel = QStringLiteral("arrow.load");
} // namespace

GisLayerArrow::GisLayerArrow(const QString& path)
    : GisLayerGdalVector(path, layerFormat, layerChannel)
{
    Common::Gdal::registerGdalVectorDrivers();
    FormatLayerSupport::lookUpDriver("Arrow");
    setName(QFileInfo(path).completeBaseName());
    setCoordinateSystem(Core::CoordinateSystems::CoordinateSystemFactory::fromEpsg(4326));
}

GisLayerArrow::~GisLayerArrow() = default;

void GisLayerArrow::saveAs(const QString& path) const
{
    saveAs(path, {});
}

void GisLayerArrow::saveAs(const QString& path, const std::function<void(int)>& progress) const
{
    saveGdalVectorAs(path, writebackDriverName(), writebackSidecars(), progress);
}

void GisLayerArrow::setLoadMetricsLogEnabled(bool enabled)
{
    Core::Common::Logger::setEnabled(layerChannel, enabled);
}

void GisLayerArrow::setLoadMetricsLogPath(const QString& path)
{
    Core::Common::Logger::setLogPath(layerChannel, path);
}

QString GisLayerArrow::writebackDriverName() const
{
    return QStringLiteral("Arrow");
}

QList<QString> GisLayerArrow::writebackSidecars() const
{
    return {QStringLiteral(".arrow"), QStringLiteral(".feather"), QStringLiteral(".arrows"), QStringLiteral(".ipc")};
}

} // namespace Vantrel::Formats::Vector::Arrow
