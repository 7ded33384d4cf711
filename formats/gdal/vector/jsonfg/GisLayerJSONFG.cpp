#include "formats/gdal/vector/jsonfg/GisLayerJSONFG.h"

#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"
#include "core/foundation/logging/Logger.h"
#include "formats/gdal/common/GdalVectorDrivers.h"
#include "formats/gdal/vector/common/FormatLayerSupport.h"
#include "formats/gdal/vector/common/VectorSourceLayers.h"

#include <QFileInfo>

#include <gdal.h>

namespace Vantrel::Formats::Vector::JsonFg {

namespace {
const QString layerFormat = QStringLiteral("jsonfg");
const QString layerChannel = QStringLiteral("jsonfg.load");
} // namespace

GisLayerJSONFG::GisLayerJSONFG(const QString& path)
    : GisLayerGdalVector(path, layerFormat, layerChannel)
{
    Common::Gdal::registerGdalVectorDrivers();
    FormatLayerSupport::lookUpDriver("JSONFG");
    setName(QFileInfo(path).completeBaseName());
    setCoordinateSystem(Core::CoordinateSystems::CoordinateSystemFactory::fromEpsg(4326));
}

GisLayerJSONFG::~GisLayerJSONFG() = default;

void GisLayerJSONFG::saveAs(const QString& path) const
{
    saveAs(path, {});
}

void GisLayerJSONFG::saveAs(const QString& path, const std::function<void(int)>& progress) const
{
    saveGdalVectorAs(path, writebackDriverName(), writebackSidecars(), progress);
}

void GisLayerJSONFG::setLoadMetricsLogEnabled(bool enabled)
{
    Core::Common::Logger::setEnabled(layerChannel, enabled);
}

void GisLayerJSONFG::setLoadMetricsLogPath(const QString& path)
{
    Core::Common::Logger::setLogPath(layerChannel, path);
}

QString GisLayerJSONFG::writebackDriverName() const
{
    return QStringLiteral("JSONFG");
}

QList<QString> GisLayerJSONFG::writebackSidecars() const
{
    return {QStringLiteral(".fg.json"), QStringLiteral(".jsonfg"), QStringLiteral(".json")};
}

QList<JsonFgSourceLayerInfo> GisLayerJSONFG::sourceLayers(const QString& path)
{
    Common::Gdal::registerGdalVectorDrivers();
    GDALAllRegister();
    static const char* const drivers[] = {"JSONFG", nullptr};
    return VectorSourceLayers::toRecords<JsonFgSourceLayerInfo>(VectorSourceLayers::list(path, drivers));
}

QList<QString> GisLayerJSONFG::sourceLayerNames(const QString& path)
{
    return VectorSourceLayers::namesOf(sourceLayers(path));
}

} // namespace Vantrel::Formats::Vector::JsonFg
