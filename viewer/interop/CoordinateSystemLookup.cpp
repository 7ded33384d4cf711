#include "viewer/interop/CoordinateSystemLookup.h"

#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"
#include "core/foundation/coordinatesystems/SpatialReferenceLoader.h"
#include "formats/gdal/common/GdalConfiguration.h"
#include "viewer/interop/ViewerInteropSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QRegularExpression>

#include <cpl_conv.h>
#include <gdal.h>
#include <ogr_spatialref.h>

#include <mutex>
#include <stdexcept>

namespace Vantrel::Viewer::Interop {

using Core::CoordinateSystems::CoordinateSystem;
using Core::CoordinateSystems::CoordinateSystemFactory;

namespace {

// Takes GDAL's buffer, releasing it with VSIFree.
QString takeGdalText(OGRErr error, char* buffer)
{
    QString text;
    if (error == OGRERR_NONE && buffer)
        text = QString::fromUtf8(buffer);
    VSIFree(buffer);
    return text;
}

QString executableDirectory()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // No application object yet: the kernel knows where the program lives.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
}

bool hasConfigOption(const char* name)
{
    const char* value = CPLGetConfigOption(name, nullptr);
    return value && *value;
}

} // namespace

std::shared_ptr<CoordinateSystem> coordinateSystemFromPreset(const QString& preset)
{
    const QString word = preset.trimmed().toLower();
    if (word == QLatin1String("wgs84") || word == QLatin1String("epsg:4326"))
        return CoordinateSystemFactory::fromEpsg(4326);
    if (word == QLatin1String("webmercator") || word == QLatin1String("epsg:3857"))
        return CoordinateSystemFactory::fromEpsg(3857);
    if (word == QLatin1String("worldmercator") || word == QLatin1String("epsg:3395"))
        return CoordinateSystemFactory::fromEpsg(3395);
    const auto proj = [](const char* name) {
        return CoordinateSystemFactory::fromUserInput(
            QStringLiteral("+proj=%1 +lon_0=0 +datum=WGS84 +units=m +no_defs +type=crs").arg(QLatin1String(name)));
    };
    if (word == QLatin1String("miller"))
        return proj("mill");
    if (word == QLatin1String("mollweide"))
        return proj("moll");
    if (word == QLatin1String("sinusoidal"))
        return proj("sinu");
    if (word == QLatin1String("eckertiv") || word == QLatin1String("eckert iv"))
        return proj("eck4");
    if (word == QLatin1String("eckertvi") || word == QLatin1String("eckert vi"))
        return proj("eck6");
    return nullptr;
}

std::optional<CoordinateSystemLookup> lookupCoordinateSystem(const QString& userInput,
                                                             const QString& fallbackAuthName,
                                                             std::int32_t fallbackAuthSrid, std::int32_t fallbackSrid)
{
    ensureProjDataPath();
    // Once per process: registration scans the plug-in folders each time.
    static std::once_flag registered;
    std::call_once(registered, [] { GDALAllRegister(); });
    OGRSpatialReference reference;
    reference.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    // The host's text goes only through the engine's limited reader: GDAL
    // opens no file and fetches no URL, whatever the text names.
    if (!Core::CoordinateSystems::SpatialReferenceLoader::setFromText(reference, userInput.toUtf8()))
        return std::nullopt;
    // Again: reading may reset the reference's axis mapping.
    reference.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    reference.AutoIdentifyEPSG();

    CoordinateSystemLookup lookup;
    const char* authority = reference.GetAuthorityName(nullptr);
    lookup.authName = authority && *authority ? QString::fromUtf8(authority) : fallbackAuthName;
    lookup.authSrid = fallbackAuthSrid;
    if (const char* code = reference.GetAuthorityCode(nullptr)) {
        bool ok = false;
        const int parsed = QString::fromUtf8(code).toInt(&ok, 10);
        if (ok)
            lookup.authSrid = parsed;
    }
    lookup.srid = lookup.authName.compare(QLatin1String("EPSG"), Qt::CaseInsensitive) == 0 ? lookup.authSrid
                                                                                          : fallbackSrid;
    char* wkt = nullptr;
    const OGRErr wktError = reference.exportToWkt(&wkt);
    lookup.srText = takeGdalText(wktError, wkt);
    char* proj4 = nullptr;
    const OGRErr projError = reference.exportToProj4(&proj4);
    lookup.proj4Text = takeGdalText(projError, proj4);
    return lookup;
}

QString lookupEpsgJson(std::int32_t code)
{
    try {
        const auto lookup =
            lookupCoordinateSystem(QStringLiteral("EPSG:%1").arg(code), QStringLiteral("EPSG"), code, code);
        return lookup ? coordinateSystemLookupToJson(*lookup) : lookupNotFoundByEpsgJson(code);
    } catch (const std::exception& error) {
        return lookupErrorJson(QString::fromUtf8(error.what()));
    }
}

QString lookupAuthorityJson(const QString& authority, std::int32_t code)
{
    try {
        const QString name = authority.trimmed().toUpper();
        if (name.isEmpty())
            throw std::invalid_argument("Authority name is empty.");
        // Only a plain authority word: anything else could name a file or a URL.
        static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-]+$"));
        if (!plain.match(name).hasMatch())
            throw std::invalid_argument("Authority name may contain only letters, digits, '_' and '-'.");
        const auto lookup = lookupCoordinateSystem(QStringLiteral("%1:%2").arg(name).arg(code), name, code, code);
        return lookup ? coordinateSystemLookupToJson(*lookup) : lookupNotFoundByAuthorityJson(name, code);
    } catch (const std::exception& error) {
        return lookupErrorJson(QString::fromUtf8(error.what()));
    }
}

QString coordinateSystemLookupToJson(const CoordinateSystemLookup& lookup)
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

QString lookupNotFoundByEpsgJson(std::int32_t code)
{
    QJsonObject object;
    object.insert(QStringLiteral("found"), false);
    object.insert(QStringLiteral("srid"), code);
    return compactJson(object);
}

QString lookupNotFoundByAuthorityJson(const QString& authName, std::int32_t code)
{
    QJsonObject object;
    object.insert(QStringLiteral("found"), false);
    object.insert(QStringLiteral("authName"), authName.trimmed().toUpper());
    object.insert(QStringLiteral("authSrid"), code);
    return compactJson(object);
}

QString lookupErrorJson(const QString& message)
{
    QJsonObject object;
    object.insert(QStringLiteral("found"), false);
    object.insert(QStringLiteral("error"), message);
    return compactJson(object);
}

void ensureProjDataPath()
{
    if (hasConfigOption("PROJ_DATA") || hasConfigOption("PROJ_LIB"))
        return;
    ensureProjDataPath(executableDirectory());
}

void ensureProjDataPath(const QString& executableDirectory)
{
    if (hasConfigOption("PROJ_DATA") || hasConfigOption("PROJ_LIB") || executableDirectory.isEmpty())
        return;
    Formats::Common::Gdal::setProjDataFromFolder(executableDirectory);
}

} // namespace Vantrel::Viewer::Interop
