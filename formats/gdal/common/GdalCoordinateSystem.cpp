#include "formats/gdal/common/GdalCoordinateSystem.h"

#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"
#include "core/foundation/coordinatesystems/CoordinateSystemTextGuard.h"

#include <cpl_conv.h>
#include <ogr_spatialref.h>

namespace Vantrel::Formats::Common::Gdal {

using Core::CoordinateSystems::CoordinateSystem;

std::shared_ptr<CoordinateSystem> coordinateSystemOf(const OGRSpatialReference* reference, bool& refused)
{
    refused = false;
    if (reference == nullptr)
        return nullptr;
    // GeoJSON's CRS84 among them.
    OGRSpatialReference wgs84;
    static const char* const sameOptions[] = {"IGNORE_DATA_AXIS_TO_SRS_AXIS_MAPPING=YES",
                                              "CRITERION=EQUIVALENT_EXCEPT_AXIS_ORDER_GEOGCRS", nullptr};
    if (wgs84.importFromEPSG(4326) == OGRERR_NONE && reference->IsSame(&wgs84, sameOptions))
        return nullptr;
    char* wkt = nullptr;
    QString text;
    if (reference->exportToWkt(&wkt) == OGRERR_NONE && wkt != nullptr)
        text = QString::fromUtf8(wkt);
    CPLFree(wkt);
    std::shared_ptr<CoordinateSystem> system =
        text.isEmpty() ? nullptr : Core::CoordinateSystems::CoordinateSystemFactory::fromUserInput(text);
    refused = system == nullptr;
    return system;
}

std::shared_ptr<CoordinateSystem> coordinateSystemOfWkt(const QString& wkt, bool& refused)
{
    refused = false;
    const QByteArray utf8 = wkt.trimmed().toUtf8();
    if (utf8.isEmpty())
        return nullptr;
    OGRSpatialReference reference;
    if (!Core::CoordinateSystems::CoordinateSystemTextGuard::admits(utf8)
        || reference.importFromWkt(utf8.constData()) != OGRERR_NONE) {
        refused = true;
        return nullptr;
    }
    return coordinateSystemOf(&reference, refused);
}

} // namespace Vantrel::Formats::Common::Gdal
