#include "globe/interop/GlobeRecords.h"

#include "globe/interop/GlobeInteropFailure.h"
#include "globe/vector/SphereGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace Vantrel3D::GlobeRuntime::Interop {

static_assert(sizeof(VantrelGlobeOptions) == 48);
static_assert(offsetof(VantrelGlobeOptions, networkEnabled) == 8);
static_assert(offsetof(VantrelGlobeOptions, basemap) == 12);
static_assert(offsetof(VantrelGlobeOptions, terrainEnabled) == 16);
static_assert(offsetof(VantrelGlobeOptions, atmosphereEnabled) == 20);
static_assert(offsetof(VantrelGlobeOptions, sunlightEnabled) == 24);
static_assert(offsetof(VantrelGlobeOptions, spaceBackgroundEnabled) == 28);
static_assert(offsetof(VantrelGlobeOptions, terrainMaxZoom) == 32);
static_assert(offsetof(VantrelGlobeOptions, terrainLerc) == 36);
static_assert(offsetof(VantrelGlobeOptions, terrainExaggeration) == 40);
static_assert(sizeof(VantrelGlobeCamera) == 56);
static_assert(offsetof(VantrelGlobeCamera, longitude) == 8);
static_assert(offsetof(VantrelGlobeCamera, latitude) == 16);
static_assert(offsetof(VantrelGlobeCamera, targetHeightMetres) == 24);
static_assert(offsetof(VantrelGlobeCamera, distanceMetres) == 32);
static_assert(offsetof(VantrelGlobeCamera, pitchDegrees) == 40);
static_assert(offsetof(VantrelGlobeCamera, headingDegrees) == 48);

namespace {

template <typename Record>
void checkHeader(const Record* record)
{
    if (!record || record->structSize < sizeof(Record) || record->abiVersion != 1)
        throw GlobeInteropFailure(-1, "Invalid struct size or ABI version.");
}

bool within(double value, double low, double high)
{
    return std::isfinite(value) && value >= low && value <= high;
}

// A zero vector stays zero.
Vec3 normalised(Vec3 v)
{
    const double length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (length > 0.0)
        return Vec3{v.x / length, v.y / length, v.z / length};
    return v;
}

} // namespace

double maximumCameraLatitude()
{
    static const double latitude = std::asin(kPolarDirectionLimit) / kRadiansPerDegree;
    return latitude;
}

void checkOptionsHeader(const VantrelGlobeOptions* options) { checkHeader(options); }
void checkCameraHeader(const VantrelGlobeCamera* camera) { checkHeader(camera); }

VantrelGlobeOptions defaultOptions()
{
    VantrelGlobeOptions options{};
    options.structSize = sizeof(VantrelGlobeOptions);
    options.abiVersion = 1;
    options.networkEnabled = 1;
    options.basemap = -1;
    options.terrainMaxZoom = 14;
    options.terrainLerc = 1;
    options.terrainExaggeration = 1.0;
    return options;
}

VantrelGlobeCamera defaultCamera()
{
    SurfaceCamera camera;
    camera.target = Vec3{1.0, 0.0, 0.0};
    camera.distance = 2.5;
    return fromSurfaceCamera(camera);
}

void validateBasemap(std::int32_t basemap)
{
    if (basemap < -1 || basemap > 6)
        throw GlobeInteropFailure(-1, "Invalid basemap index.");
}

void validateTerrain(std::int32_t maxZoom, double exaggeration, std::int32_t lerc)
{
    if (lerc != 0 && lerc != 1)
        throw GlobeInteropFailure(-1, "Boolean must be 0 or 1.");
    if (maxZoom < 0 || maxZoom > 16 || !within(exaggeration, 0.3, 4.0))
        throw GlobeInteropFailure(-1, "Invalid terrain zoom or exaggeration.");
}

void validateOptions(const VantrelGlobeOptions* options)
{
    checkHeader(options);
    for (std::int32_t flag : {options->networkEnabled, options->terrainEnabled, options->atmosphereEnabled,
                              options->sunlightEnabled, options->spaceBackgroundEnabled}) {
        if (flag != 0 && flag != 1)
            throw GlobeInteropFailure(-1, "Boolean must be 0 or 1.");
    }
    validateBasemap(options->basemap);
    validateTerrain(options->terrainMaxZoom, options->terrainExaggeration, options->terrainLerc);
}

SurfaceCamera toSurfaceCamera(const VantrelGlobeCamera* record)
{
    checkHeader(record);
    const VantrelGlobeCamera& c = *record;
    const double maximumLatitude = maximumCameraLatitude();
    if (!within(c.longitude, -180.0, 180.0) || !within(c.latitude, -maximumLatitude, maximumLatitude)
        || !within(c.targetHeightMetres, -10000.0, 100000.0) || !within(c.distanceMetres, 1.0, 57403233.0)
        || !within(c.pitchDegrees, 0.0, 1000.0) || c.pitchDegrees * kRadiansPerDegree > 1.4
        || !within(c.headingDegrees, -360.0, 360.0))
        throw GlobeInteropFailure(-1, "Invalid geographic camera values.");
    const double lon = c.longitude * kRadiansPerDegree;
    const double lat = c.latitude * kRadiansPerDegree;
    SurfaceCamera camera;
    camera.target = Vec3{std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
    camera.distance = c.distanceMetres / kSphereRadiusMetres;
    camera.pitch = c.pitchDegrees * kRadiansPerDegree;
    camera.heading = c.headingDegrees * kRadiansPerDegree;
    camera.clearance = 0.0;
    camera.targetHeight = c.targetHeightMetres;
    return camera;
}

VantrelGlobeCamera fromSurfaceCamera(const SurfaceCamera& camera)
{
    const Vec3 target = normalised(camera.target);
    VantrelGlobeCamera record{};
    record.structSize = sizeof(VantrelGlobeCamera);
    record.abiVersion = 1;
    record.longitude = std::atan2(target.y, target.x) / kRadiansPerDegree;
    // Reported within what toSurfaceCamera accepts, so that a host can hand
    // back any camera it was given.
    const double maximumLatitude = maximumCameraLatitude();
    record.latitude = std::clamp(std::asin(std::clamp(target.z, -1.0, 1.0)) / kRadiansPerDegree, -maximumLatitude,
                                 maximumLatitude);
    record.targetHeightMetres = camera.targetHeight;
    record.distanceMetres = camera.distance * kSphereRadiusMetres;
    record.pitchDegrees = camera.pitch / kRadiansPerDegree;
    record.headingDegrees = camera.heading / kRadiansPerDegree;
    return record;
}

GeodeticPoint toGeodetic(Vec3& position, double heightMetres)
{
    constexpr double pi = 3.141592653589793;
    position = normalised(position);
    return GeodeticPoint{std::atan2(position.y, position.x) * 180.0 / pi,
                         std::asin(std::clamp(position.z, -1.0, 1.0)) * 180.0 / pi, heightMetres};
}

void writeOptions(const VantrelGlobeOptions& values, VantrelGlobeOptions* target)
{
    const std::uint32_t size = target->structSize;
    *target = values;
    target->structSize = size;
    target->abiVersion = 1;
}

void writeCamera(const VantrelGlobeCamera& values, VantrelGlobeCamera* target)
{
    const std::uint32_t size = target->structSize;
    *target = values;
    target->structSize = size;
    target->abiVersion = 1;
}

QJsonObject cameraJson(const SurfaceCamera& camera)
{
    const VantrelGlobeCamera record = fromSurfaceCamera(camera);
    return QJsonObject{{QStringLiteral("longitude"), record.longitude},
                       {QStringLiteral("latitude"), record.latitude},
                       {QStringLiteral("targetHeightMetres"), record.targetHeightMetres},
                       {QStringLiteral("distanceMetres"), record.distanceMetres},
                       {QStringLiteral("pitchDegrees"), record.pitchDegrees},
                       {QStringLiteral("headingDegrees"), record.headingDegrees}};
}

QJsonObject optionsJson(const VantrelGlobeOptions& options)
{
    return QJsonObject{{QStringLiteral("networkEnabled"), options.networkEnabled != 0},
                       {QStringLiteral("basemap"), options.basemap},
                       {QStringLiteral("terrainEnabled"), options.terrainEnabled != 0},
                       {QStringLiteral("atmosphereEnabled"), options.atmosphereEnabled != 0},
                       {QStringLiteral("sunlightEnabled"), options.sunlightEnabled != 0},
                       {QStringLiteral("spaceBackgroundEnabled"), options.spaceBackgroundEnabled != 0},
                       {QStringLiteral("terrainMaxZoom"), options.terrainMaxZoom},
                       {QStringLiteral("terrainLerc"), options.terrainLerc != 0},
                       {QStringLiteral("terrainExaggeration"), options.terrainExaggeration}};
}

} // namespace Vantrel3D::GlobeRuntime::Interop
