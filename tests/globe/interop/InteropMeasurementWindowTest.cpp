// Measured paths on a globe window (lavapipe under a virtual X server): the
// result documents, refusals, events and overlay without terrain, and
// profiles over a local DEM whose heights gdallocationinfo reads too.

#include "globe/interop/InteropAnalysis.h"

#include "globe/vector/GlobeRenderMesh.h"
#include "globe/interop/AnalysisInput.h"
#include "globe/tiles/LocalDemLayer.h"

#include "tests/globe/interop/PlaneDemFixture.h"
#include "tests/globe/renderer/RuntimeFrameTestSupport.h"

#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace Vantrel3D::GlobeRuntime::InteropMeasurementWindowTesting {

using namespace Vantrel3D::GlobeRuntime::Testing;

namespace {

struct Event {
    QString type;
    QJsonObject data;
};

QJsonObject measure(const std::vector<std::array<double, 2>>& points, QJsonObject flags = {})
{
    QJsonArray list;
    for (const auto& p : points)
        list.append(QJsonObject{{QStringLiteral("longitude"), p[0]}, {QStringLiteral("latitude"), p[1]}});
    flags.insert(QStringLiteral("points"), list);
    return flags;
}

class InteropMeasurementWindowTest : public RuntimeFrameTest {
protected:
    void TearDown() override
    {
        analysis.reset();
        RuntimeFrameTest::TearDown();
    }

    bool showWindow(const RuntimeOptions& options)
    {
        const Shown s = show(options, 320, 240);
        window = s.window;
        analysis = std::make_unique<InteropAnalysis>(
            *window, [this](const QString& type, const QJsonObject& data) { events.push_back({type, data}); });
        return s.renderer != nullptr;
    }

    QString failure(const QJsonObject& request)
    {
        try {
            analysis->setMeasurement(request);
        } catch (const std::invalid_argument& error) {
            return QString::fromUtf8(error.what());
        }
        return {};
    }

    QJsonObject state() const { return analysis->measurementState(); }

    QTemporaryDir folder;
    RuntimeWindow* window = nullptr;
    std::unique_ptr<InteropAnalysis> analysis;
    std::vector<Event> events;
};

} // namespace

TEST_F(InteropMeasurementWindowTest, PathsAndRingsWithoutTerrain)
{
    if (!showWindow(bareGlobe()))
        GTEST_SKIP() << "No Vulkan device";
    const QJsonObject empty{{QStringLiteral("schemaVersion"), 1}, {QStringLiteral("status"), QStringLiteral("empty")}};
    EXPECT_EQ(state(), empty);
    analysis->clearMeasurement();
    EXPECT_TRUE(events.empty());

    const std::vector<std::array<double, 2>> square{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const QJsonObject ring = measure(square, {{QStringLiteral("closed"), true}});
    analysis->setMeasurement(ring);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events.back().type, QStringLiteral("measurementChanged"));
    EXPECT_EQ(events.back().data, state());
    QJsonObject result = state();
    EXPECT_EQ(result.value(QStringLiteral("schemaVersion")).toInt(), 1);
    EXPECT_EQ(result.value(QStringLiteral("points")), ring.value(QStringLiteral("points")));
    EXPECT_TRUE(result.value(QStringLiteral("closed")).toBool());
    EXPECT_NEAR(result.value(QStringLiteral("distanceMetres")).toDouble(), 445260.0, 10.0);
    EXPECT_NEAR(result.value(QStringLiteral("areaSquareMetres")).toDouble() / 1.0e10, 1.23917, 0.00001);
    EXPECT_EQ(result.value(QStringLiteral("reference")).toString(), QStringLiteral("sphere-6378137-metres"));
    EXPECT_EQ(result.value(QStringLiteral("terrainRevision")).toString(), QString::number(window->elevationRevision()));
    EXPECT_FALSE(result.value(QStringLiteral("terrainEnabled")).toBool());
    EXPECT_FALSE(result.value(QStringLiteral("stale")).toBool());
    EXPECT_FALSE(result.contains(QStringLiteral("profile")));
    // The ring is drawn: four edges and four markers.
    ASSERT_TRUE(analysis->publishedOverlay());
    const auto ringMesh = analysis->publishedOverlay();
    EXPECT_GT(ringMesh->vertices.vertexCount, 4u * 12u + 4u * 6u);

    // The opposite order, open.
    std::vector<std::array<double, 2>> reversed(square.rbegin(), square.rend());
    analysis->setMeasurement(measure(reversed, {{QStringLiteral("closed"), true}}));
    EXPECT_NEAR(state().value(QStringLiteral("areaSquareMetres")).toDouble(), result.value(QStringLiteral("areaSquareMetres")).toDouble(), 1.0);
    analysis->setMeasurement(measure(square, {{QStringLiteral("closed"), false}, {QStringLiteral("other"), 3}}));
    EXPECT_NEAR(state().value(QStringLiteral("distanceMetres")).toDouble(), 333940.0, 10.0);
    EXPECT_TRUE(state().value(QStringLiteral("areaSquareMetres")).isNull());
    EXPECT_EQ(events.size(), 3u);

    // A single point with a profile: no samples at the default spacing.
    analysis->setMeasurement(measure({{20, 30}}, {{QStringLiteral("profile"), true}}));
    result = state();
    EXPECT_EQ(result.value(QStringLiteral("distanceMetres")).toDouble(), 0.0);
    const QJsonObject single = result.value(QStringLiteral("profile")).toObject();
    EXPECT_TRUE(single.value(QStringLiteral("samples")).toArray().isEmpty());
    EXPECT_EQ(single.value(QStringLiteral("spacingMetres")).toDouble(), 100.0);
    EXPECT_EQ(single.value(QStringLiteral("validSamples")).toInt(), 0);
    EXPECT_FALSE(single.value(QStringLiteral("complete")).toBool());
    EXPECT_TRUE(single.value(QStringLiteral("minimumMetres")).isNull());
    EXPECT_TRUE(single.value(QStringLiteral("maximumMetres")).isNull());

    // 5000 m along the equator with terrain off: 51 unavailable samples.
    const double degrees = 5000.0 / (6378137.0 * M_PI / 180.0);
    analysis->setMeasurement(measure({{0, 0}, {degrees, 0}}, {{QStringLiteral("profile"), true}}));
    const QJsonObject profile = state().value(QStringLiteral("profile")).toObject();
    EXPECT_EQ(profile.value(QStringLiteral("spacingMetres")).toDouble(), 100.0);
    const QJsonArray samples = profile.value(QStringLiteral("samples")).toArray();
    ASSERT_EQ(samples.size(), 51);
    for (const QJsonValue& sample : samples) {
        EXPECT_FALSE(sample.toObject().value(QStringLiteral("available")).toBool());
        EXPECT_TRUE(sample.toObject().value(QStringLiteral("heightMetres")).isNull());
    }
    EXPECT_FALSE(profile.value(QStringLiteral("complete")).toBool());

    // Refusals, in the order they are checked, change nothing and emit nothing.
    const QJsonObject kept = state();
    const auto keptMesh = analysis->publishedOverlay();
    const std::size_t eventsBefore = events.size();
    struct Refusal {
        QJsonObject request;
        const char* message;
    };
    const Refusal refusals[] = {
        {QJsonObject{{QStringLiteral("closed"), true}}, "points must be an array of {longitude,latitude}."},
        {measure({{0, 85.5}}, {{QStringLiteral("closed"), 1}}), "Invalid geographic coordinate."},
        {measure(square, {{QStringLiteral("closed"), 1}}), "Measurement flags must be boolean."},
        {measure(square, {{QStringLiteral("profile"), QStringLiteral("true")}}), "Measurement flags must be boolean."},
        {measure({{0, 0}, {1, 0}}, {{QStringLiteral("closed"), true}, {QStringLiteral("profile"), 0}}),
         "Measurement flags must be boolean."},
        {measure({{0, 0}, {1, 0}}, {{QStringLiteral("closed"), true}}), "Area measurement needs at least 3 points."},
        {measure({{0, 0}, {89.84, 0}}), "Measurement edge must be shorter than 10,000 km."},
        {measure({{0, 0}, {60, 0}, {120, 0}}, {{QStringLiteral("closed"), true}}),
         "Closing edge must be shorter than 10,000 km."},
        {measure({{0, 0}, {60, 0}, {120, 0}, {180, 0}, {-120, 0}}), "Measurement path exceeds 20,000 km."},
    };
    for (const Refusal& r : refusals)
        EXPECT_EQ(failure(r.request).toStdString(), r.message);
    EXPECT_EQ(events.size(), eventsBefore);
    EXPECT_EQ(state(), kept);
    EXPECT_EQ(analysis->publishedOverlay(), keptMesh);

    // Just inside the edge and path limits.
    EXPECT_EQ(failure(measure({{0, 0}, {89.83, 0}})), QString());
    const double half = 9999999.0 / 6378137.0 * 180.0 / M_PI / 2.0;
    EXPECT_EQ(failure(measure({{0, 0}, {half, 0}, {2 * half, 0}, {3 * half, 0}, {4 * half, 0}})), QString());
    EXPECT_LE(state().value(QStringLiteral("distanceMetres")).toDouble(), 20000000.0);

    // Clear once with an event, then nothing; the overlay goes away.
    const std::size_t beforeClear = events.size();
    analysis->clearMeasurement();
    ASSERT_EQ(events.size(), beforeClear + 1);
    EXPECT_EQ(events.back().data, empty);
    EXPECT_EQ(state(), empty);
    EXPECT_EQ(analysis->publishedOverlay(), nullptr);
    analysis->clearMeasurement();
    EXPECT_EQ(events.size(), beforeClear + 1);
}

TEST_F(InteropMeasurementWindowTest, ProfileHeightsOverALocalDem)
{
    // A gentle plane in geographic coordinates, 0.0001 degree cells.
    const QString path = folder.filePath(QStringLiteral("plane.tif"));
    ASSERT_TRUE(Interop::Testing::writePlaneDem(path));
    const auto peerHeight = [&](double longitude, double latitude) {
        return Interop::Testing::gdalHeightAt(path, longitude, latitude);
    };

    RuntimeOptions options = offline();
    options.atmosphereEnabled = false;
    options.spaceBackgroundEnabled = false;
    options.basemap = -1;
    options.terrainMaxZoom = 15;
    if (!showWindow(options))
        GTEST_SKIP() << "No Vulkan device";
    const LocalDemResult dem = openLocalDem(path);
    ASSERT_TRUE(dem.reader);
    ASSERT_TRUE(dem.hasCamera);
    window->setCamera(dem.camera);
    window->setDemOverlay(dem.reader, dem.elevationRange);
    const std::array<double, 2> from{10.0025, 45.0175};
    const std::array<double, 2> to{10.0175, 45.0025};
    const bool arrived = waitFor(
        [&] {
            for (const auto& p : {from, to}) {
                double height = 0.0;
                if (!window->elevationAt(directionOfGeodetic({p[0], p[1], 0.0}), height)
                    || std::abs(height - peerHeight(p[0], p[1])) > 0.5) {
                    window->requestUpdate();
                    return false;
                }
            }
            return true;
        },
        90000);
    if (!arrived)
        GTEST_SKIP() << "The DEM's heights never arrived";
    settle(*window, 600);

    analysis->setMeasurement(measure({from, to}, {{QStringLiteral("profile"), true}}));
    QJsonObject result = state();
    EXPECT_TRUE(result.value(QStringLiteral("terrainEnabled")).toBool());
    EXPECT_FALSE(result.value(QStringLiteral("stale")).toBool());
    const QJsonObject profile = result.value(QStringLiteral("profile")).toObject();
    EXPECT_TRUE(profile.value(QStringLiteral("complete")).toBool());
    const QJsonArray samples = profile.value(QStringLiteral("samples")).toArray();
    ASSERT_GT(samples.size(), 20);
    EXPECT_EQ(profile.value(QStringLiteral("validSamples")).toInt(), samples.size());
    // Each sample's height against gdallocationinfo at the same place along
    // the great circle (the path is short enough for a straight line in degrees).
    const double length = result.value(QStringLiteral("distanceMetres")).toDouble();
    for (qsizetype i = 0; i < samples.size(); i += 5) {
        const QJsonObject sample = samples.at(i).toObject();
        const double t = sample.value(QStringLiteral("distanceMetres")).toDouble() / length;
        const double longitude = from[0] + t * (to[0] - from[0]);
        const double latitude = from[1] + t * (to[1] - from[1]);
        EXPECT_NEAR(sample.value(QStringLiteral("heightMetres")).toDouble(), peerHeight(longitude, latitude), 0.5) << i;
    }
    // The path runs east and south, up both slopes of the plane.
    EXPECT_NEAR(profile.value(QStringLiteral("minimumMetres")).toDouble(), peerHeight(from[0], from[1]), 0.5);
    EXPECT_NEAR(profile.value(QStringLiteral("maximumMetres")).toDouble(), peerHeight(to[0], to[1]), 0.5);
    EXPECT_NEAR(profile.value(QStringLiteral("ascentMetres")).toDouble(), peerHeight(to[0], to[1]) - peerHeight(from[0], from[1]), 1.0);
    EXPECT_EQ(profile.value(QStringLiteral("heightDatum")).toString(), QStringLiteral("unverified"));

    // A plain path beside it never turns stale; the profile does, without an event.
    const std::uint64_t revision = window->elevationRevision();
    const std::size_t eventsBefore = events.size();
    window->setDemOverlay(dem.reader, dem.elevationRange);
    ASSERT_TRUE(waitFor([&] {
        window->requestUpdate();
        return window->elevationRevision() != revision;
    }));
    EXPECT_TRUE(state().value(QStringLiteral("stale")).toBool());
    EXPECT_EQ(events.size(), eventsBefore);
    analysis->setMeasurement(measure({from, to}));
    EXPECT_FALSE(state().value(QStringLiteral("stale")).toBool());
    window->toggleTerrain();
    EXPECT_FALSE(state().value(QStringLiteral("stale")).toBool());
}

} // namespace Vantrel3D::GlobeRuntime::InteropMeasurementWindowTesting
