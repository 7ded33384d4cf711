#include "globe/interop/GlobeInteropFailure.h"
#include "globe/interop/GlobeRecords.h"
#include "globe/vector/SphereGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <functional>
#include <memory>
#include <string>
#include <utility>

using namespace Vantrel3D::GlobeRuntime;
using namespace Vantrel3D::GlobeRuntime::Interop;

namespace {

std::string refusalMessage(const std::function<void()>& call)
{
    try {
        call();
    } catch (const GlobeInteropFailure& failure) {
        EXPECT_EQ(failure.status(), -1);
        return failure.what();
    }
    return {};
}

VantrelGlobeCamera camera(double lon, double lat, double height, double distance, double pitch, double heading)
{
    return VantrelGlobeCamera{56, 1, lon, lat, height, distance, pitch, heading};
}

} // namespace

TEST(GlobeRecords, DefaultsFillExactRecordsAndKeepTrailingBytes)
{
    // Heap records of exactly the known size, so ASan sees any write beyond them.
    auto options = std::make_unique<unsigned char[]>(48);
    std::memset(options.get(), 0, 48);
    auto* record = reinterpret_cast<VantrelGlobeOptions*>(options.get());
    record->structSize = 48;
    record->abiVersion = 1;
    writeOptions(defaultOptions(), record);
    EXPECT_EQ(record->structSize, 48u);
    EXPECT_EQ(record->networkEnabled, 1);
    EXPECT_EQ(record->basemap, -1);
    EXPECT_EQ(record->terrainEnabled + record->atmosphereEnabled + record->sunlightEnabled
                  + record->spaceBackgroundEnabled, 0);
    EXPECT_EQ(record->terrainMaxZoom, 14);
    EXPECT_EQ(record->terrainLerc, 1);
    EXPECT_EQ(record->terrainExaggeration, 1.0);

    auto exactCamera = std::make_unique<unsigned char[]>(56);
    auto* cameraRecord = reinterpret_cast<VantrelGlobeCamera*>(exactCamera.get());
    cameraRecord->structSize = 56;
    cameraRecord->abiVersion = 1;
    EXPECT_EQ(VantrelGlobe_DefaultCamera(cameraRecord), 0);
    EXPECT_EQ(cameraRecord->headingDegrees, 0.0);
    EXPECT_EQ(VantrelGlobe_DefaultOptions(record), 0);

    unsigned char bytes[64];
    std::memset(bytes, 0xAB, sizeof bytes);
    auto* larger = reinterpret_cast<VantrelGlobeCamera*>(bytes);
    larger->structSize = 64;
    larger->abiVersion = 1;
    checkCameraHeader(larger);
    writeCamera(defaultCamera(), larger);
    EXPECT_EQ(larger->structSize, 64u);
    EXPECT_EQ(larger->distanceMetres, 15945342.5);
    EXPECT_EQ(larger->longitude, 0.0);
    for (int i = 56; i < 64; ++i)
        EXPECT_EQ(bytes[i], 0xAB) << i;
}

TEST(GlobeRecords, HeaderRules)
{
    const char* message = "Invalid struct size or ABI version.";
    VantrelGlobeOptions options = defaultOptions();
    EXPECT_EQ(refusalMessage([] { checkOptionsHeader(nullptr); }), message);
    for (auto [size, abi] : {std::pair{47u, 1u}, {48u, 0u}, {48u, 2u}}) {
        options.structSize = size;
        options.abiVersion = abi;
        EXPECT_EQ(refusalMessage([&] { checkOptionsHeader(&options); }), message) << size << " " << abi;
    }
    VantrelGlobeCamera c = defaultCamera();
    c.structSize = 55;
    EXPECT_EQ(refusalMessage([&] { toSurfaceCamera(&c); }), message);
}

TEST(GlobeRecords, CameraBounds)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Latitudes reach the polar limit of the sphere geometry, not a degree beyond.
    const double pole = std::asin(kPolarDirectionLimit) / kRadiansPerDegree;
    EXPECT_EQ(maximumCameraLatitude(), pole);
    EXPECT_NEAR(pole, 85.003487, 1e-6);
    for (const VantrelGlobeCamera& good :
         {camera(0, 85, 0, 1000, 0, -360), camera(-180, -85, -10000, 1, 80.2, 360), camera(180, 0, 100000, 57403233, 0, 0),
          camera(10, pole, 0, 1000, 0, 0), camera(-10, -pole, 0, 1000, 0, 0)})
        EXPECT_NO_THROW(toSurfaceCamera(&good));
    for (const VantrelGlobeCamera& bad :
         {camera(0, std::nextafter(pole, 90.0), 0, 1000, 0, 0), camera(0, -85.0036, 0, 1000, 0, 0),
          camera(0, 90, 0, 1000, 0, 0), camera(180.0001, 0, 0, 1000, 0, 0), camera(0, 0, 0, 0.5, 0, 0),
          camera(0, 0, 0, 57403234, 0, 0), camera(0, 0, 0, 1000, -0.1, 0), camera(0, 0, 0, 1000, 80.3, 0),
          camera(nan, 0, 0, 1000, 0, 0), camera(0, 0, nan, 1000, 0, 0), camera(0, 0, 0, 1000, 0, nan),
          camera(0, 0, 100000.5, 1000, 0, 0), camera(0, 0, 0, 1000, 0, 360.5)})
        EXPECT_EQ(refusalMessage([&] { toSurfaceCamera(&bad); }), "Invalid geographic camera values.");
}

TEST(GlobeRecords, CameraConversionRoundTrip)
{
    const VantrelGlobeCamera in = camera(12.5, -33.25, 150, 250000, 45, -90);
    const SurfaceCamera surface = toSurfaceCamera(&in);
    EXPECT_NEAR(std::hypot(surface.target.x, surface.target.y, surface.target.z), 1.0, 1e-15);
    EXPECT_EQ(surface.clearance, 0.0);
    const VantrelGlobeCamera out = fromSurfaceCamera(surface);
    EXPECT_NEAR(out.longitude, 12.5, 1e-9);
    EXPECT_NEAR(out.latitude, -33.25, 1e-9);
    EXPECT_EQ(out.targetHeightMetres, 150.0);
    EXPECT_NEAR(out.distanceMetres, 250000.0, 1e-6);
    EXPECT_NEAR(out.pitchDegrees, 45.0, 1e-9);
    EXPECT_NEAR(out.headingDegrees, -90.0, 1e-9);

    SurfaceCamera zero;
    const VantrelGlobeCamera fromZero = fromSurfaceCamera(zero);
    EXPECT_EQ(fromZero.longitude, 0.0);
    EXPECT_EQ(fromZero.latitude, 0.0);

    // A target beyond the polar limit is reported at the limit, which is accepted back.
    for (const double z : {1.0, -1.0}) {
        SurfaceCamera polar;
        polar.target = Vec3{0.0, 0.0, z};
        polar.distance = 1.0;
        const VantrelGlobeCamera reported = fromSurfaceCamera(polar);
        EXPECT_EQ(reported.latitude, z * maximumCameraLatitude());
        EXPECT_NEAR(toSurfaceCamera(&reported).target.z, z * kPolarDirectionLimit, 1e-15);
    }

    Vec3 north{0.0, 0.0, 3.0};
    const GeodeticPoint pole = toGeodetic(north, 12.0);
    EXPECT_EQ(pole.latitude, 90.0);
    EXPECT_EQ(pole.heightMetres, 12.0);
    EXPECT_EQ(north.z, 1.0);
}

TEST(GlobeRecords, OptionRules)
{
    struct Case {
        void (*change)(VantrelGlobeOptions&);
        const char* message;
    };
    const Case cases[] = {
        {[](VantrelGlobeOptions& o) { o.basemap = 7; }, "Invalid basemap index."},
        {[](VantrelGlobeOptions& o) { o.basemap = -2; }, "Invalid basemap index."},
        {[](VantrelGlobeOptions& o) { o.terrainMaxZoom = 17; }, "Invalid terrain zoom or exaggeration."},
        {[](VantrelGlobeOptions& o) { o.terrainMaxZoom = -1; }, "Invalid terrain zoom or exaggeration."},
        {[](VantrelGlobeOptions& o) { o.terrainExaggeration = 0.29; }, "Invalid terrain zoom or exaggeration."},
        {[](VantrelGlobeOptions& o) { o.terrainExaggeration = 4.01; }, "Invalid terrain zoom or exaggeration."},
        {[](VantrelGlobeOptions& o) { o.terrainExaggeration = std::nan(""); }, "Invalid terrain zoom or exaggeration."},
        {[](VantrelGlobeOptions& o) { o.terrainLerc = 2; }, "Boolean must be 0 or 1."},
        {[](VantrelGlobeOptions& o) { o.sunlightEnabled = -1; }, "Boolean must be 0 or 1."},
        {[](VantrelGlobeOptions& o) { o.networkEnabled = 2; }, "Boolean must be 0 or 1."},
    };
    for (const Case& c : cases) {
        VantrelGlobeOptions options = defaultOptions();
        c.change(options);
        EXPECT_EQ(refusalMessage([&] { validateOptions(&options); }), c.message);
    }
    VantrelGlobeOptions edge = defaultOptions();
    edge.terrainMaxZoom = 16;
    edge.terrainExaggeration = 4.0;
    edge.basemap = 6;
    EXPECT_NO_THROW(validateOptions(&edge));
}

TEST(GlobeRecords, JsonForms)
{
    const QJsonObject options = optionsJson(defaultOptions());
    EXPECT_EQ(options.size(), 9);
    EXPECT_EQ(options.value(QStringLiteral("basemap")).toInt(), -1);
    EXPECT_TRUE(options.value(QStringLiteral("terrainLerc")).isBool());
    SurfaceCamera c;
    c.target = Vec3{1.0, 0.0, 0.0};
    c.distance = 2.5;
    const QJsonObject json = cameraJson(c);
    EXPECT_EQ(json.size(), 6);
    EXPECT_EQ(json.value(QStringLiteral("distanceMetres")).toDouble(), 15945342.5);
}
