#include "formats/gdal/vector/shapefile/ShapefilePrj.h"

#include "core/foundation/coordinatesystems/CoordinateSystem.h"
#include "core/foundation/coordinatesystems/CoordinateSystemTextGuard.h"
#include "formats/gdal/vector/common/FormatLayerSupport.h"

#include <QFile>

#include <cpl_conv.h>
#include <ogr_spatialref.h>

namespace Vantrel::Formats::Vector::Shapefile {

using Core::CoordinateSystems::CoordinateSystem;

namespace {

// Definitions are a few kilobytes; anything this large is not one.
constexpr qint64 maximumPrjBytes = 1024 * 1024;

bool loadReference(OGRSpatialReference& reference, const CoordinateSystem& system)
{
    if (system.epsgCode() >= 1 && reference.importFromEPSG(system.epsgCode()) == OGRERR_NONE)
        return true;
    const QByteArray wkt = system.definition().toUtf8();
    return !wkt.isEmpty() && !wkt.contains('\0') && Core::CoordinateSystems::CoordinateSystemTextGuard::admits(wkt)
        && reference.importFromWkt(wkt.constData()) == OGRERR_NONE;
}

} // namespace

QString ShapefilePrj::wgs84Text()
{
    return QStringLiteral("GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563]],"
                          "PRIMEM[\"Greenwich\",0],UNIT[\"Degree\",0.0174532925199433]]");
}

QString ShapefilePrj::read(const QString& prjPath)
{
    QByteArray content;
    if (!FormatLayerSupport::readSmallFile(prjPath, maximumPrjBytes, content))
        return {};
    return QString::fromUtf8(content);
}

bool ShapefilePrj::writeText(const QString& prjPath, const QString& text)
{
    QFile file(prjPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    const QByteArray bytes = text.toUtf8();
    return file.write(bytes) == bytes.size();
}

bool ShapefilePrj::write(const QString& prjPath, const CoordinateSystem& system)
{
    OGRSpatialReference reference;
    if (!loadReference(reference, system))
        return false;
    char* wkt = nullptr;
    static const char* const options[] = {"FORMAT=WKT1_ESRI", nullptr};
    const bool exported = reference.exportToWkt(&wkt, options) == OGRERR_NONE && wkt != nullptr && *wkt != '\0';
    const QString text = exported ? QString::fromUtf8(wkt) : QString();
    CPLFree(wkt);
    return exported && writeText(prjPath, text);
}

bool ShapefilePrj::isWgs84OrUnknown(const CoordinateSystem* system)
{
    if (system == nullptr || system->epsgCode() == 4326)
        return true;
    if (system->epsgCode() >= 1)
        return false;
    // A ".prj" in the ESRI form carries no code and ESRI names ("GCS_WGS_1984"):
    // compare what it means, axis order aside.
    OGRSpatialReference reference;
    OGRSpatialReference wgs84;
    if (!loadReference(reference, *system) || wgs84.importFromEPSG(4326) != OGRERR_NONE)
        return false;
    static const char* const options[] = {"IGNORE_DATA_AXIS_TO_SRS_AXIS_MAPPING=YES",
                                          "CRITERION=EQUIVALENT_EXCEPT_AXIS_ORDER_GEOGCRS", nullptr};
    return reference.IsSame(&wgs84, options) != 0;
}

} // namespace Vantrel::Formats::Vector::Shapefile
