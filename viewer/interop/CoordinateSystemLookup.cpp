#include "viewer/interop/CoordinateSystemLookup.h"

#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"
#include "core/foundation/coordinatesystems/SpatialReferenceLoader.h"
#include "formats/gdal/common/GdalConfiguration.h"
#include "viewer/interop/ViewerInteropSupport.h"

#include <QJsonObject>

#include <cpl_conv.h>
#include <ogr_spatialref.h>

#include <mutex>

namespace Vantrel::Viewer::Interop {

using Core::CoordinateSystems::CoordinateSystem;
using Core::CoordinateSystems::CoordinateSystemFactory;

namespace {

QString takeGdalText(char* text)
{
    const QString value = text ? QString::fromUtf8(text) : QString();
    CPLFree(text);
    return value;
}

} // namespace

CoordinateSystemLookup lookupCoordinateSystem(const QString& text, const QString& authority, int code)
{
    // Once per process: the driver scan reads the plug-in folders.
    static std::once_flag configured;
    std::call_once(configured, [] {
        Formats::Common::Gdal::configureProjData();
        Formats::Common::Gdal::registerGdalDrivers();
    });
    CoordinateSystemLookup lookup;
    OGRSpatialReference reference;
    // Host text reaches GDAL only through the limited reader: it opens no
    // file and fetches no URL, whatever the text names.
    if (!Core::CoordinateSystems::SpatialReferenceLoader::setFromText(reference, text.toUtf8()))
        return lookup;
    reference.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    reference.AutoIdentifyEPSG();
    lookup.found = true;
    const char* reportedAuthority = reference.GetAuthorityName(nullptr);
    const char* reportedCode = reference.GetAuthorityCode(nullptr);
    lookup.authName = reportedAuthority ? QString::fromUtf8(reportedAuthority) : authority;
    bool numeric = false;
    const int reported = reportedCode ? QString::fromUtf8(reportedCode).toInt(&numeric, 10) : 0;
    lookup.authSrid = numeric ? reported : code;
    lookup.srid = numeric && lookup.authName.compare(QLatin1String("EPSG"), Qt::CaseInsensitive) == 0 ? reported
                                                                                                       : code;
    char* wkt = nullptr;
    if (reference.exportToWkt(&wkt) == OGRERR_NONE)
        lookup.srText = takeGdalText(wkt);
    else
        CPLFree(wkt);
    char* proj4 = nullptr;
    if (reference.exportToProj4(&proj4) == OGRERR_NONE)
        lookup.proj4Text = takeGdalText(proj4);
    else
        CPLFree(proj4);
    return lookup;
}

QString coordinateSystemLookupJson(const CoordinateSystemLookup& lookup)
{
    QJsonObject object;
    object.insert(QStringLiteral("found"), true);
    object.insert(QStringLiteral("srid"), lookup.srid);
    object.insert(QStringLiteral("authName"), lookup.authName);
    object.insert(QStringLiteral("authSrid"), lookup.authSrid);
    object.insert(QStringLiteral("srText"), lookup.srText);
    object.insert(QStringLiteral("proj4Text"), lookup.proj4Text);
    return compactJson(object);
}

QString coordinateSystemNotFoundJson(const QString& authority, int code)
{
    QJsonObject object;
    object.insert(QStringLiteral("found"), false);
    object.insert(QStringLiteral("authName"), authority);
    object.insert(QStringLiteral("authSrid"), code);
    return compactJson(object);
}

QString coordinateSystemNotFoundJson(int code)
{
    QJsonObject object;
    object.insert(QStringLiteral("found"), false);
    object.insert(QStringLiteral("srid"), code);
    return compactJson(object);
}

QString coordinateSystemErrorJson(const QString& message)
{
    QJsonObject object;
    object.insert(QStringLiteral("found"), false);
    object.insert(QStringLiteral("error"), message);
    return compactJson(object);
}

std::shared_ptr<CoordinateSystem> coordinateSystemFromPreset(const QString& text)
{
    const QString key = text.trimmed().toLower();
    if (key == QLatin1String("wgs84") || key == QLatin1String("epsg:4326"))
        return CoordinateSystemFactory::fromEpsg(4326);
    if (key == QLatin1String("webmercator") || key == QLatin1String("epsg:3857"))
        return CoordinateSystemFactory::fromEpsg(3857);
    if (key == QLatin1String("worldmercator") || key == QLatin1String("epsg:3395"))
        return CoordinateSystemFactory::fromEpsg(3395);
    const auto world = [](const char* projection) {
        return CoordinateSystemFactory::fromUserInput(
            QStringLiteral("+proj=%1 +lon_0=0 +datum=WGS84 +units=m +no_defs +type=crs")
                .arg(QLatin1String(projection)));
    };
    if (key == QLatin1String("miller"))
        return world("mill");
    if (key == QLatin1String("mollweide"))
        return world("moll");
    if (key == QLatin1String("sinusoidal"))
        return world("sinu");
    if (key == QLatin1String("eckertiv") || key == QLatin1String("eckert iv"))
        return world("eck4");
    if (key == QLatin1String("eckertvi") || key == QLatin1String("eckert vi"))
        return world("eck6");
    return nullptr;
}

} // namespace Vantrel::Viewer::Interop
