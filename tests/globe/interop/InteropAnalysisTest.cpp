// Terrain analyses of a globe window over local DEMs of known shape: the
// ridge of the 3D viewshed tests and a plane of known slope, on a lavapipe
// device under a virtual X server.

#include "globe/interop/InteropAnalysis.h"

#include "globe/vector/GlobeRenderMesh.h"
#include "globe/interop/AnalysisInput.h"
#include "globe/tiles/LocalDemLayer.h"

#include "support/globe/tiles/LocalLayerTestFixtures.h"
#include "tests/globe/renderer/RuntimeFrameTestSupport.h"
#include "tests/viewer3d/interop/Viewer3DViewshedDem.h"

#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace Vantrel3D::GlobeRuntime::InteropAnalysisTesting {

using namespace Vantrel3D::GlobeRuntime::Testing;

namespace {

constexpr double kWest = 500000.0;
constexpr double kNorth = 5001280.0;

struct Event {
    QString type;
    QJsonObject data;
};

// Longitude and latitude of a UTM 33N position.
std::array<double, 2> geographic(double easting, double northing)
{
    return LocalLayerTest::transformPoint(QStringLiteral("EPSG:32633"), QStringLiteral("EPSG:4326"), easting, northing);
}

// The centre of a ridge DEM cell.
std::array<double, 2> cellCentre(double column, double row)
{
    return geographic(kWest + 10.0 * column + 5.0, kNorth - 10.0 * row - 5.0);
}

QJsonObject point(const std::array<double, 2>& lonLat)
{
    return QJsonObject{{QStringLiteral("longitude"), lonLat[0]}, {QStringLiteral("latitude"), lonLat[1]}};
}

QJsonObject request(const QString& mode, const std::vector<std::array<double, 2>>& points, QJsonObject settings = {})
{
    QJsonArray list;
    for (const auto& p : points)
        list.append(point(p));
    settings.insert(QStringLiteral("mode"), mode);
    settings.insert(QStringLiteral("points"), list);
    return settings;
}

class InteropAnalysisTest : public RuntimeFrameTest {
protected:
    void TearDown() override
    {
        analysis.reset();
        RuntimeFrameTest::TearDown();
    }

    // Shows a window over the DEM, waits until the probes have heights near
    // the expected ones and the terrain is quiet, then makes the analyses.
    bool showDem(const QString& path, const std::vector<std::pair<std::array<double, 2>, double>>& probes)
    {
        RuntimeOptions options = offline();
        options.atmosphereEnabled = false;
        options.spaceBackgroundEnabled = false;
        options.basemap = -1;
        options.terrainMaxZoom = 15;
        const Shown s = show(options, 320, 240);
        if (!s.renderer)
            return false;
        window = s.window;
        const LocalDemResult dem = openLocalDem(path);
        if (!dem.reader || !dem.hasCamera)
            return false;
        window->setCamera(dem.camera);
        window->setDemOverlay(dem.reader, dem.elevationRange);
        const bool arrived = waitFor(
            [&] {
                for (const auto& [lonLat, expected] : probes) {
                    double height = 0.0;
                    if (!window->elevationAt(directionOfGeodetic({lonLat[0], lonLat[1], 0.0}), height)
                        || std::abs(height - expected) > 2.0) {
                        window->requestUpdate();
                        return false;
                    }
                }
                return true;
            },
            90000);
        settle(*window, 600);
        makeAnalysis();
        return arrived;
    }

    void makeAnalysis()
    {
        analysis = std::make_unique<InteropAnalysis>(
            *window, [this](const QString& type, const QJsonObject& data) { events.push_back({type, data}); });
    }

    // Steps until the analysis leaves "calculating"; the number of steps.
    int finish()
    {
        int steps = 0;
        while (analysis->state().value(QStringLiteral("status")).toString() == QLatin1String("calculating")
               && steps < 100) {
            analysis->advance();
            ++steps;
        }
        return steps;
    }

    QJsonObject state() const { return analysis->state(); }

    QTemporaryDir folder;
    RuntimeWindow* window = nullptr;
    std::unique_ptr<InteropAnalysis> analysis;
    std::vector<Event> events;
};

QString startFailure(InteropAnalysis& analysis, const QJsonObject& startRequest)
{
    try {
        analysis.start(startRequest);
    } catch (const std::invalid_argument& error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

} // namespace

TEST_F(InteropAnalysisTest, SightLinesAndViewshedOverTheRidge)
{
    const QString path = folder.filePath(QStringLiteral("ridge.tif"));
    ASSERT_EQ(viewer3dWriteViewshedDem(path.toUtf8().constData()), 0);
    const auto observer = cellCentre(40, 64);
    const auto target = cellCentre(120, 64);
    const auto top = cellCentre(80, 64);
    if (!showDem(path, {{observer, viewer3dViewshedDemHeight(40)},
                        {target, viewer3dViewshedDemHeight(120)},
                        {top, viewer3dViewshedDemHeight(80)},
                        {cellCentre(20, 20), viewer3dViewshedDemHeight(20)},
                        {cellCentre(20, 100), viewer3dViewshedDemHeight(20)}})) {
        GTEST_SKIP() << "No Vulkan device or the DEM's heights never arrived";
    }

    // Across the ridge from 50 m above the western valley: the first sample
    // at or under the terrain, found on the DEM's own surface.
    const QJsonObject across = request(QStringLiteral("lineOfSight"), {observer, target},
                                       {{QStringLiteral("observerHeightMetres"), 50.0},
                                        {QStringLiteral("spacingMetres"), 10.0}});
    EXPECT_EQ(analysis->start(across), 1u);
    finish();
    QJsonObject line = state().value(QStringLiteral("lineOfSight")).toObject();
    EXPECT_EQ(state().value(QStringLiteral("status")).toString(), QStringLiteral("completed"));
    EXPECT_EQ(line.value(QStringLiteral("outcome")).toString(), QStringLiteral("blocked"));
    const double length = line.value(QStringLiteral("lengthMetres")).toDouble();
    EXPECT_NEAR(length, 800.0, 5.0);
    const double eye = viewer3dViewshedDemHeight(40) + 50.0;
    const double end = viewer3dViewshedDemHeight(120) + 1.7;
    double expected = -1.0;
    for (double d = 0.0; d <= 800.0 && expected < 0.0; d += 1.0) {
        if (eye + (end - eye) * d / 800.0 <= viewer3dViewshedDemHeight(40 + d / 10.0))
            expected = d;
    }
    ASSERT_GT(expected, 0.0);
    EXPECT_NEAR(line.value(QStringLiteral("obstructionDistanceMetres")).toDouble(), expected, 20.0);
    ASSERT_TRUE(analysis->publishedOverlay());
    EXPECT_EQ(analysis->publishedOverlay()->vertices.vertexAt(0).color, (std::array<std::uint8_t, 3>{255, 38, 26}));

    // Along the flat western side, north to south: nothing in the way.
    EXPECT_EQ(analysis->start(request(QStringLiteral("lineOfSight"), {cellCentre(20, 20), cellCentre(20, 100)})), 2u);
    finish();
    line = state().value(QStringLiteral("lineOfSight")).toObject();
    EXPECT_EQ(line.value(QStringLiteral("outcome")).toString(), QStringLiteral("clear"));
    EXPECT_EQ(line.value(QStringLiteral("missingSamples")).toInt(), 0);
    EXPECT_TRUE(line.value(QStringLiteral("obstructionDistanceMetres")).isNull());

    // A viewshed in the middle: the ridge to the east hides cells behind it.
    const QJsonObject viewshed =
        request(QStringLiteral("viewshed"), {cellCentre(64, 64)}, {{QStringLiteral("radiusMetres"), 600.0}});
    EXPECT_EQ(analysis->start(viewshed), 3u);
    QJsonObject cells = state().value(QStringLiteral("viewshed")).toObject();
    EXPECT_EQ(state().value(QStringLiteral("status")).toString(), QStringLiteral("calculating"));
    EXPECT_EQ(cells.value(QStringLiteral("cells")).toArray().size(), 1089);
    EXPECT_EQ(cells.value(QStringLiteral("cells")).toArray().at(0).toInt(), 0);
    EXPECT_DOUBLE_EQ(cells.value(QStringLiteral("cellSpacingMetres")).toDouble(), 37.5);
    const int steps = finish();
    EXPECT_GT(steps, 1);
    cells = state().value(QStringLiteral("viewshed")).toObject();
    EXPECT_EQ(cells.value(QStringLiteral("processed")).toInt(), 1089);
    EXPECT_EQ(cells.value(QStringLiteral("pending")).toInt(), 0);
    EXPECT_GT(cells.value(QStringLiteral("clear")).toInt(), 0);
    EXPECT_GT(cells.value(QStringLiteral("blocked")).toInt(), 0);
    EXPECT_EQ(cells.value(QStringLiteral("clear")).toInt() + cells.value(QStringLiteral("blocked")).toInt()
                  + cells.value(QStringLiteral("unknown")).toInt() + cells.value(QStringLiteral("outside")).toInt(),
              1089);
    for (const int corner : {0, 32, 1056, 1088})
        EXPECT_EQ(cells.value(QStringLiteral("cells")).toArray().at(corner).toInt(), 0);
    EXPECT_FLOAT_EQ(analysis->publishedOverlay()->style.opacity, 0.65f);

    // A completed analysis turns stale on the step after a terrain change.
    const std::size_t beforeChange = events.size();
    analysis->advance();
    EXPECT_EQ(events.size(), beforeChange);
    window->toggleTerrain();
    analysis->advance();
    ASSERT_EQ(events.size(), beforeChange + 1);
    EXPECT_EQ(events.back().data.value(QStringLiteral("status")).toString(), QStringLiteral("stale"));
    EXPECT_EQ(analysis->publishedOverlay(), nullptr);
}

TEST_F(InteropAnalysisTest, LifecycleOfARunningAnalysis)
{
    const QString path = folder.filePath(QStringLiteral("ridge.tif"));
    ASSERT_EQ(viewer3dWriteViewshedDem(path.toUtf8().constData()), 0);
    const auto centre = cellCentre(64, 64);
    if (!showDem(path, {{centre, viewer3dViewshedDemHeight(64)}}))
        GTEST_SKIP() << "No Vulkan device or the DEM's heights never arrived";
    const QJsonObject viewshed = request(QStringLiteral("viewshed"), {centre});

    EXPECT_EQ(analysis->start(viewshed), 1u);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events.back().type, QStringLiteral("analysisChanged"));
    EXPECT_EQ(events.back().data.value(QStringLiteral("status")).toString(), QStringLiteral("calculating"));
    EXPECT_EQ(events.back().data.value(QStringLiteral("request")).toObject(), viewshed);
    EXPECT_EQ(events.back().data.value(QStringLiteral("schemaVersion")).toInt(), 1);
    analysis->advance();
    EXPECT_EQ(events.size(), 2u);

    // A hidden overlay keeps running; the window gets no picture.
    analysis->setOverlayVisible(false);
    EXPECT_EQ(events.size(), 3u);
    EXPECT_FALSE(analysis->publishedOverlay());
    analysis->advance();
    EXPECT_EQ(state().value(QStringLiteral("status")).toString(), QStringLiteral("calculating"));
    EXPECT_FALSE(state().value(QStringLiteral("overlayRequested")).toBool());
    EXPECT_FALSE(state().value(QStringLiteral("overlayVisible")).toBool());
    EXPECT_GT(state().value(QStringLiteral("viewshed")).toObject().value(QStringLiteral("processed")).toInt(), 0);

    // A new start replaces it at once and asks for the overlay again.
    EXPECT_EQ(analysis->start(viewshed), 2u);
    EXPECT_EQ(events.back().data.value(QStringLiteral("analysisId")).toString(), QStringLiteral("2"));
    EXPECT_EQ(events.back().data.value(QStringLiteral("status")).toString(), QStringLiteral("calculating"));
    EXPECT_TRUE(state().value(QStringLiteral("overlayRequested")).toBool());
    EXPECT_TRUE(analysis->publishedOverlay());
    analysis->advance();

    // Cancel keeps the partial result readable; a second cancel does nothing.
    analysis->cancel();
    EXPECT_EQ(state().value(QStringLiteral("status")).toString(), QStringLiteral("cancelled"));
    EXPECT_FALSE(analysis->publishedOverlay());
    const int processed = state().value(QStringLiteral("viewshed")).toObject().value(QStringLiteral("processed")).toInt();
    EXPECT_GT(processed, 0);
    const std::size_t afterCancel = events.size();
    analysis->cancel();
    analysis->advance();
    EXPECT_EQ(events.size(), afterCancel);
    EXPECT_EQ(state().value(QStringLiteral("viewshed")).toObject().value(QStringLiteral("processed")).toInt(), processed);
    // Asked for again, the partial picture is drawn.
    analysis->setOverlayVisible(true);
    ASSERT_TRUE(analysis->publishedOverlay());
    EXPECT_GT(analysis->publishedOverlay()->vertices.vertexCount, 6u);

    // A terrain change makes a running analysis stale before another sample, once.
    EXPECT_EQ(analysis->start(viewshed), 3u);
    const int before = state().value(QStringLiteral("viewshed")).toObject().value(QStringLiteral("processed")).toInt();
    window->toggleTerrain();
    const std::size_t beforeStale = events.size();
    analysis->advance();
    ASSERT_EQ(events.size(), beforeStale + 1);
    const QJsonObject stale = events.back().data;
    EXPECT_EQ(stale.value(QStringLiteral("status")).toString(), QStringLiteral("stale"));
    EXPECT_TRUE(stale.value(QStringLiteral("stale")).toBool());
    EXPECT_FALSE(stale.value(QStringLiteral("overlayVisible")).toBool());
    EXPECT_EQ(stale.value(QStringLiteral("viewshed")).toObject().value(QStringLiteral("processed")).toInt(), before);
    EXPECT_FALSE(analysis->publishedOverlay());
    window->toggleTerrain();
    analysis->advance();
    analysis->cancel();
    EXPECT_EQ(events.size(), beforeStale + 1);

    // Clear keeps the identifier and emits only once.
    analysis->clear();
    EXPECT_EQ(state().value(QStringLiteral("status")).toString(), QStringLiteral("idle"));
    EXPECT_EQ(state().value(QStringLiteral("analysisId")).toString(), QStringLiteral("3"));
    EXPECT_EQ(state().value(QStringLiteral("request")).toObject(), QJsonObject());
    EXPECT_EQ(state().value(QStringLiteral("mode")).toString(), QString());
    EXPECT_FALSE(state().contains(QStringLiteral("viewshed")));
    const std::size_t afterClear = events.size();
    analysis->clear();
    EXPECT_EQ(events.size(), afterClear);
    EXPECT_EQ(analysis->publishedOverlay(), nullptr);
}

TEST_F(InteropAnalysisTest, SlopeAgreesWithGdaldemAndRequestsAreChecked)
{
    // 0.2 m per metre up to the east and 0.1 m per metre up to the south.
    const QString path = folder.filePath(QStringLiteral("plane.tif"));
    LocalLayerTest::GridSpec spec;
    spec.width = 160;
    spec.height = 160;
    spec.projection = QStringLiteral("EPSG:32633");
    spec.geoTransform = std::array<double, 6>{500000.0, 10.0, 0.0, 5001600.0, 0.0, -10.0};
    ASSERT_TRUE(LocalLayerTest::createGrid(path, spec, [](int, int x, int y) { return 100.0 + 2.0 * x + 1.0 * y; }));
    const QString slopePath = folder.filePath(QStringLiteral("slope.tif"));
    ASSERT_EQ(QProcess::execute(QStringLiteral("gdaldem"), {QStringLiteral("slope"), QStringLiteral("-q"), path, slopePath}),
              0);
    GDALDatasetH slopes = GDALOpen(slopePath.toUtf8().constData(), GA_ReadOnly);
    ASSERT_NE(slopes, nullptr);
    float peer = 0.0f;
    ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(slopes, 1), GF_Read, 32, 140, 1, 1, &peer, 1, 1, GDT_Float32, 0, 0), CE_None);
    GDALClose(slopes);

    // Cell (32, 140), and 300 m east and 1000 m north of it.
    const auto centre = geographic(500325.0, 5000195.0);
    const auto east = geographic(500625.0, 5000195.0);
    const auto north = geographic(500325.0, 5001195.0);
    if (!showDem(path, {{centre, 100.0 + 2.0 * 32 + 140}, {east, 100.0 + 2.0 * 62 + 140}, {north, 100.0 + 2.0 * 32 + 40}}))
        GTEST_SKIP() << "No Vulkan device or the DEM's heights never arrived";

    // Slope completes at once, from a 3 x 3 grid at the spacing.
    EXPECT_EQ(analysis->start(request(QStringLiteral("slope"), {centre})), 1u);
    QJsonObject slope = state().value(QStringLiteral("slope")).toObject();
    EXPECT_EQ(state().value(QStringLiteral("status")).toString(), QStringLiteral("completed"));
    EXPECT_TRUE(slope.value(QStringLiteral("available")).toBool());
    EXPECT_NEAR(slope.value(QStringLiteral("degrees")).toDouble(), double(peer), 0.5);
    EXPECT_NEAR(slope.value(QStringLiteral("aspectDegrees")).toDouble(),
                std::atan2(-0.2, 0.1) * 180.0 / M_PI + 360.0, 1.0);
    ASSERT_TRUE(analysis->publishedOverlay());
    EXPECT_EQ(analysis->publishedOverlay()->vertices.vertexCount, 6u);

    // Default settings: spacing 30 (33 samples between 1000 m ends), eye and
    // target 1.7 m over the plane, radius 1000.
    const QJsonObject line = request(QStringLiteral("lineOfSight"), {centre, east});
    EXPECT_EQ(analysis->start(line), 2u);
    EXPECT_EQ(finish(), 1);
    QJsonObject sight = state().value(QStringLiteral("lineOfSight")).toObject();
    EXPECT_NEAR(sight.value(QStringLiteral("minimumClearanceMetres")).toDouble(), 1.7, 0.3);
    EXPECT_EQ(sight.value(QStringLiteral("outcome")).toString(), QStringLiteral("clear"));
    EXPECT_EQ(analysis->start(request(QStringLiteral("lineOfSight"), {centre, north})), 3u);
    EXPECT_EQ(state().value(QStringLiteral("lineOfSight")).toObject().value(QStringLiteral("total")).toInt(), 33);
    EXPECT_EQ(analysis->start(request(QStringLiteral("viewshed"), {centre})), 4u);
    EXPECT_EQ(state().value(QStringLiteral("viewshed")).toObject().value(QStringLiteral("radiusMetres")).toDouble(), 1000.0);

    // Refusals leave everything as it was and use no identifier.
    const double metre = 1.0 / (6378137.0 * M_PI / 180.0);
    const auto offset = [&](double metres) { return std::array<double, 2>{centre[0], centre[1] + metres * metre}; };
    const std::size_t eventsBefore = events.size();
    const QJsonObject stateBefore = state();
    struct Refusal {
        QJsonObject request;
        const char* message;
    };
    const Refusal refusals[] = {
        {request(QStringLiteral("lineOfSight"), {centre, offset(0.5)}), "Line of sight endpoints must be 1 m..10 km apart."},
        {request(QStringLiteral("slope"), {centre}, {{QStringLiteral("spacingMetres"), QStringLiteral("30")}}),
         "Analysis settings must be numeric."},
        {request(QStringLiteral("slope"), {centre}, {{QStringLiteral("spacingMetres"), 0}}),
         "Analysis setting outside supported range."},
        {request(QStringLiteral("slope"), {{15.0, 85.5}}), "Invalid geographic coordinate."},
        {request(QStringLiteral("Slope"), {centre}), "Unknown analysis mode."},
        {request(QStringLiteral("viewshed"), {centre, east}), "Line of sight requires two points; viewshed/slope require one."},
    };
    for (const Refusal& r : refusals)
        EXPECT_EQ(startFailure(*analysis, r.request).toStdString(), r.message);
    EXPECT_EQ(events.size(), eventsBefore);
    EXPECT_EQ(state(), stateBefore);
    // Just inside both limits (exactly 1 m and 10 km depend on the last bit).
    EXPECT_EQ(analysis->start(request(QStringLiteral("lineOfSight"), {centre, offset(1.0001)})), 5u);
    EXPECT_EQ(analysis->start(request(QStringLiteral("lineOfSight"), {centre, offset(9999.99)})), 6u);
    analysis->setLastAnalysisIdForTesting(std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(startFailure(*analysis, request(QStringLiteral("slope"), {centre})).toStdString(),
              "Analysis ID space exhausted.");

    // With terrain off: slope without values, line of sight without an observer.
    analysis->setLastAnalysisIdForTesting(6);
    window->toggleTerrain();
    EXPECT_EQ(analysis->start(request(QStringLiteral("slope"), {centre})), 7u);
    EXPECT_EQ(state().value(QStringLiteral("status")).toString(), QStringLiteral("completed"));
    EXPECT_EQ(state().value(QStringLiteral("error")).toString(), QString());
    const QJsonValue null(QJsonValue::Null);
    EXPECT_EQ(state().value(QStringLiteral("slope")).toObject(),
              (QJsonObject{{QStringLiteral("available"), false},
                           {QStringLiteral("degrees"), null},
                           {QStringLiteral("percent"), null},
                           {QStringLiteral("aspectDegrees"), null}}));
    EXPECT_EQ(analysis->start(line), 8u);
    EXPECT_EQ(state().value(QStringLiteral("status")).toString(), QStringLiteral("completed"));
    EXPECT_EQ(state().value(QStringLiteral("error")).toString(),
              QStringLiteral("Observer elevation is unavailable. Load terrain and click Recalculate."));
    EXPECT_EQ(state().value(QStringLiteral("lineOfSight")).toObject(),
              (QJsonObject{{QStringLiteral("outcome"), QStringLiteral("unknown")}}));
}

} // namespace Vantrel3D::GlobeRuntime::InteropAnalysisTesting
