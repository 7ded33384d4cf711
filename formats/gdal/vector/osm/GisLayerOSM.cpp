#include "formats/gdal/vector/osm/GisLayerOSM.h"

#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"
#include "core/foundation/logging/Logger.h"
#include "formats/gdal/vector/common/FormatLayerSupport.h"
#include "formats/gdal/vector/common/VectorSourceLayers.h"
#include "formats/gdal/vector/osm/OsmConfigSearch.h"

#include <QFileInfo>

#include <gdal.h>
#include <ogrsf_frmts.h>

namespace Vantrel::Formats::Vector::Osm {

namespace {

const QString layerFormat = QStringLiteral("osm");
const QString layerChannel = QStringLiteral("osm.load");

bool isStandardOsmLayerName(const QString& name)
{
    for (const char* standard : {"points", "lines", "multilinestrings", "multipolygons"}) {
        if (name.compare(QLatin1String(standard), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

GisLayerOSM::GisLayerOSM(const QString& path)
    : GisLayerGdalVector(path, layerFormat, layerChannel)
{
    OsmConfigSearch::ensure();
    GDALAllRegister();
    FormatLayerSupport::lookUpDriver("OSM");
    setName(QFileInfo(path).completeBaseName());
    setCoordinateSystem(Core::CoordinateSystems::CoordinateSystemFactory::fromEpsg(4326));
}

GisLayerOSM::~GisLayerOSM() = default;

QList<OsmSourceLayerInfo> GisLayerOSM::sourceLayers(const QString& path)
{
    OsmConfigSearch::ensure();
    GDALAllRegister();
    // The driver's other layers (other_relations ...) are never offered.
    const auto keep = [](OGRLayer& layer) {
        return VectorSourceLayers::hasFeatureWithGeometry(layer)
               && isStandardOsmLayerName(QString::fromUtf8(layer.GetName()));
    };
    return VectorSourceLayers::toRecords<OsmSourceLayerInfo>(VectorSourceLayers::list(path, nullptr, keep));
}

QList<QString> GisLayerOSM::sourceLayerNames(const QString& path)
{
    return VectorSourceLayers::namesOf(sourceLayers(path));
}

void GisLayerOSM::saveAs(const QString& path) const
{
    saveAs(path, {});
}

void GisLayerOSM::saveAs(const QString& path, const std::function<void(int)>& progress) const
{
    (void)path;
    FormatLayerSupport::refuseWrite(progress, QStringLiteral("OSM write is not supported by the GDAL driver."));
}

void GisLayerOSM::setLoadMetricsLogEnabled(bool enabled)
{
    Core::Common::Logger::setEnabled(layerChannel, enabled);
}

void GisLayerOSM::setLoadMetricsLogPath(const QString& path)
{
    Core::Common::Logger::setLogPath(layerChannel, path);
}

} // namespace Vantrel::Formats::Vector::Osm
