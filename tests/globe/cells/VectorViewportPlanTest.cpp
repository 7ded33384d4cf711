// Viewport planning of a streamed layer: when it acts, the coverage and
// tolerances it rests on, the overview query it builds and when a loaded
// view or overview only updates the status.

#include "globe/cells/VectorViewportPlan.h"

#include "globe/vector/GeographicQueryCell.h"
#include "globe/vector/SphereGeometry.h"
#include "globe/vector/VectorCellKeys.h"
#include "globe/cells/VectorLayerState.h"
#include "globe/vector/VectorSourceSession.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace Vantrel3D::GlobeRuntime {
namespace {

constexpr double radiusMetres = 6378137.0;

// Looking straight down on (lon, lat) from `altitude` metres above the sphere.
SurfaceCamera lookDown(double lon, double lat, double altitude)
{
    SurfaceCamera camera;
    camera.target = unitVector(lon, lat);
    camera.distance = altitude / radiusMetres;
    return camera;
}

VectorViewportSnapshot snapshotAt(double altitude, std::optional<double> surface = 0.0)
{
    VectorViewportSnapshot snapshot;
    snapshot.camera = lookDown(11.3, 46.2, altitude);
    snapshot.width = 1200;
    snapshot.height = 800;
    snapshot.surfaceHeight = surface;
    return snapshot;
}

VectorLayerState streamedLayer()
{
    VectorLayerState layer;
    layer.viewportStreaming = true;
    layer.result.settings = QJsonObject{{QStringLiteral("autoViewport"), true}};
    layer.result.session = std::make_shared<VectorSourceSession>(nullptr);
    return layer;
}

// Far enough that the view tolerance (128 m) skips query cells; near enough
// for a frustum footprint.
constexpr double overviewAltitude = 950000.0;
constexpr double cellAltitude = 150000.0;
constexpr double closeUpAltitude = 500.0;

TEST(VectorViewportPlanTest, LayersThatDoNotStreamAViewAreLeftAlone)
{
    struct Case {
        const char* name;
        void (*change)(VectorLayerState&);
    };
    const Case cases[] = {
        {"not streamed", [](VectorLayerState& l) { l.viewportStreaming = false; }},
        {"autoViewport off", [](VectorLayerState& l) { l.result.settings[QStringLiteral("autoViewport")] = false; }},
        {"autoViewport missing", [](VectorLayerState& l) { l.result.settings = QJsonObject{}; }},
        {"no session", [](VectorLayerState& l) { l.result.session.reset(); }},
        {"same view key", [](VectorLayerState& l) { l.plannedViewKey = QStringLiteral("v"); }},
    };
    for (const Case& c : cases) {
        VectorLayerState layer = streamedLayer();
        c.change(layer);
        const QString planned = layer.plannedViewKey;
        const VectorViewportPlan plan = planVectorViewport(layer, QStringLiteral("v"), snapshotAt(cellAltitude));
        EXPECT_EQ(plan.action, VectorViewportPlan::Nothing) << c.name;
        EXPECT_TRUE(plan.bounds.isEmpty()) << c.name;
        EXPECT_TRUE(plan.query.isEmpty()) << c.name;
        EXPECT_EQ(layer.plannedViewKey, planned) << c.name;
        EXPECT_TRUE(layer.status.isEmpty()) << c.name;
    }

    // A view is planned once until something clears the key.
    VectorLayerState layer = streamedLayer();
    EXPECT_NE(planVectorViewport(layer, QStringLiteral("v"), snapshotAt(cellAltitude)).action, 0);
    EXPECT_EQ(layer.plannedViewKey, QStringLiteral("v"));
    EXPECT_EQ(planVectorViewport(layer, QStringLiteral("v"), snapshotAt(cellAltitude)).action, 0);
}

TEST(VectorViewportPlanTest, MissingViewDataKeepsTheCoverageAndSaysWhy)
{
    struct Case {
        std::optional<double> surface;
        int height;
        QString status;
    };
    const QString unavailable = QStringLiteral(
        "Viewport unavailable: Vector query dimensions or surface height unavailable. Previous coverage retained.");
    const Case cases[] = {
        {std::nullopt, 800, QStringLiteral("Waiting for terrain height; previous coverage retained.")},
        {150000.0, 800, unavailable},
        {-10001.0, 800, unavailable},
        {std::numeric_limits<double>::infinity(), 800, unavailable},
        {0.0, 0, unavailable}, // an empty viewport: aspect 0
    };
    for (const Case& c : cases) {
        VectorLayerState layer = streamedLayer();
        VectorViewportSnapshot snapshot = snapshotAt(cellAltitude, c.surface);
        snapshot.height = c.height;
        if (c.height == 0) {
            snapshot.width = 0;
        }
        const VectorViewportPlan plan = planVectorViewport(layer, QStringLiteral("v"), snapshot);
        EXPECT_EQ(plan.action, VectorViewportPlan::StatusOnly);
        EXPECT_TRUE(plan.bounds.isEmpty());
        EXPECT_EQ(layer.status, c.status);
        EXPECT_EQ(layer.plannedViewKey, QStringLiteral("v"));
    }
}

TEST(VectorViewportPlanTest, CoverageIsCloseUpFrustumOrHorizon)
{
    const VectorViewportSnapshot near = snapshotAt(closeUpAltitude);
    const ViewportCoverage closeUp = viewportCoverage(near, 1.5, 0.0, std::nullopt, std::nullopt);
    ASSERT_EQ(closeUp.bounds.size(), 4);
    EXPECT_TRUE(closeUp.closeUp);
    EXPECT_FALSE(closeUp.horizon);
    EXPECT_TRUE(closeUp.message.isEmpty());
    EXPECT_LT(closeUp.bounds[0].toDouble(), 11.3);
    EXPECT_GT(closeUp.bounds[2].toDouble(), 11.3);

    // The footprint height range moves the close-up footprint: a footprint
    // raised towards the eye is smaller.
    const ViewportCoverage raised = viewportCoverage(near, 1.5, 0.0, std::nullopt, std::pair{250.0, 300.0});
    ASSERT_EQ(raised.bounds.size(), 4);
    EXPECT_LT(raised.bounds[2].toDouble() - raised.bounds[0].toDouble(),
        closeUp.bounds[2].toDouble() - closeUp.bounds[0].toDouble());

    const ViewportCoverage frustum = viewportCoverage(snapshotAt(cellAltitude), 1.5, 0.0, std::nullopt, std::nullopt);
    EXPECT_FALSE(frustum.closeUp);
    EXPECT_FALSE(frustum.horizon);
    EXPECT_EQ(frustum.message, QStringLiteral("SDK overview: conservative frustum coverage."));
    EXPECT_EQ(frustum.bounds,
        snappedOverviewBounds(viewFootprintBounds(snapshotAt(cellAltitude).camera, 1.5, 0.0)));

    // From nine sphere radii the corner rays miss the globe.
    const ViewportCoverage far = viewportCoverage(snapshotAt(9.0 * radiusMetres), 1.5, 0.0, std::nullopt, std::nullopt);
    EXPECT_TRUE(far.horizon);
    EXPECT_EQ(far.bounds.size(), 4);
    EXPECT_EQ(far.message, QStringLiteral("SDK overview: conservative horizon/frustum coverage."));

    for (const double aspect : {0.0, -1.0, std::nan("")}) {
        const ViewportCoverage none = viewportCoverage(near, aspect, 0.0, std::nullopt, std::nullopt);
        EXPECT_TRUE(none.bounds.isEmpty());
        EXPECT_EQ(none.message, QStringLiteral("Vector query dimensions or surface height unavailable."));
    }
}

TEST(VectorViewportPlanTest, TolerancesArePowersOfTwoWithinTheirCaps)
{
    // Straight down, the eye is `altitude` above the sphere.
    const auto viewCase = [](double altitude, double height, double surface) {
        return viewRenderTolerance(snapshotAt(altitude), height, surface);
    };
    EXPECT_EQ(viewCase(100000.0, 1000.0, 0.0), 16.0); // 2 * 1e5 * tan(22.5) / 1000 / 4 = 20.7
    EXPECT_EQ(viewCase(100000.0 + 5000.0, 1000.0, 5000.0), 16.0);
    EXPECT_EQ(viewCase(1e9, 1000.0, 0.0), 4096.0);
    EXPECT_EQ(viewCase(1000.0, 1000.0, 0.0), 0.0); // 0.2 m: full detail
    EXPECT_EQ(viewCase(100000.0, 0.5, 0.0), 0.0);
    EXPECT_EQ(viewCase(100000.0, 1000.0, std::nan("")), 0.0);

    VectorViewportSnapshot snapshot = snapshotAt(20000.0 + 300.0);
    snapshot.width = 1000;
    snapshot.height = 1000;
    EXPECT_EQ(cameraPixelTolerance(snapshot), 0.0); // no terrain range
    snapshot.terrainHeightRange = std::pair{100.0, 300.0};
    // x = (a / b / 4) / (f b + 1/4), b = hypot(1, sqrt 2 tan 22.5), f = 1000 / (2 tan 22.5)
    const double t = std::tan(M_PI / 8.0);
    const double b = std::hypot(1.0, std::sqrt(2.0) * t);
    const double x = (20000.0 / b * 0.25) / (1000.0 / (2.0 * t) * b + 0.25);
    ASSERT_GT(x, 2.0);
    ASSERT_LT(x, 4.0);
    EXPECT_EQ(cameraPixelTolerance(snapshot), 2.0);
    snapshot.terrainHeightRange = std::pair{300.0, 100.0};
    EXPECT_EQ(cameraPixelTolerance(snapshot), 0.0);
    snapshot.terrainHeightRange = std::pair{100.0, 30000.0}; // above the eye
    EXPECT_EQ(cameraPixelTolerance(snapshot), 0.0);
    snapshot = snapshotAt(1e7);
    snapshot.terrainHeightRange = std::pair{0.0, 0.0};
    EXPECT_EQ(cameraPixelTolerance(snapshot), 4.0);

    EXPECT_EQ(boundsRenderTolerance(QJsonArray{0.0, 0.0, 0.001, 0.001}, 10, 10), 1.0); // 1.99 m
    EXPECT_EQ(boundsRenderTolerance(QJsonArray{0.0, 0.0, 1.0, 1.0}, 100, 100), 4.0);
    EXPECT_EQ(boundsRenderTolerance(QJsonArray{0.0, 0.0, 1.0, 1.0}, 100000, 100000), 0.0);
    EXPECT_EQ(boundsRenderTolerance(QJsonArray{0.0, 0.0, 1.0}, 100, 100), 0.0);
    EXPECT_EQ(boundsRenderTolerance(QJsonArray{0.0, 0.0, 1.0, 1.0}, 0, 100), 0.0);
}

TEST(VectorViewportPlanTest, ACoarseViewBuildsAPagedDensityOverviewQuery)
{
    VectorLayerState layer = streamedLayer();
    layer.result.settings.insert(QStringLiteral("bounds"), QJsonArray{1, 2, 3, 4});
    layer.result.settings.insert(QStringLiteral("overviewBounds"), QJsonArray{5, 6, 7, 8});
    layer.result.settings.insert(QStringLiteral("sourceOnly"), true);
    layer.result.style = QJsonObject{{QStringLiteral("categoryField"), QStringLiteral("category")},
        {QStringLiteral("labels"), true}, {QStringLiteral("labelField"), QStringLiteral("label")}};
    layer.cellViewActive = true; // no stream: only the flag goes

    const VectorViewportSnapshot snapshot = snapshotAt(overviewAltitude);
    const VectorViewportPlan plan = planVectorViewport(layer, QStringLiteral("v"), snapshot);
    ASSERT_EQ(plan.action, VectorViewportPlan::OverviewQuery);
    EXPECT_EQ(plan.toleranceMetres, 128.0);
    EXPECT_EQ(plan.toleranceMetres, viewRenderTolerance(snapshot, 800, 0.0));
    EXPECT_TRUE(plan.cellKeys.isEmpty());
    EXPECT_FALSE(layer.cellViewActive);
    EXPECT_EQ(layer.status, QStringLiteral("Loading complete source overview through SDK\u2026"));
    const QJsonArray bounds = viewportCoverage(snapshot, 1.5, 0.0, std::nullopt, std::nullopt).bounds;
    EXPECT_EQ(plan.bounds, bounds);

    const QJsonObject expected{{QStringLiteral("autoViewport"), true}, {QStringLiteral("sourceOnly"), false},
        {QStringLiteral("overview"), true}, {QStringLiteral("renderToleranceMetres"), 128.0},
        {QStringLiteral("boundsWgs84"), true}, {QStringLiteral("overviewBounds"), bounds},
        {QStringLiteral("pageSize"), 256}, {QStringLiteral("pageOffset"), 0},
        {QStringLiteral("densityOverview"), true},
        {QStringLiteral("attributeFields"), QJsonArray{QStringLiteral("category"), QStringLiteral("label")}}};
    EXPECT_EQ(plan.query, expected);
}

TEST(VectorViewportPlanTest, AnOverviewContinuesOnlyForTheSameIncompleteView)
{
    const VectorViewportSnapshot snapshot = snapshotAt(overviewAltitude);
    const QJsonArray bounds = viewportCoverage(snapshot, 1.5, 0.0, std::nullopt, std::nullopt).bounds;
    struct Case {
        const char* name;
        void (*change)(VectorLayerState&);
        int offset;
    };
    const Case cases[] = {
        {"same view", [](VectorLayerState&) {}, 512},
        {"other view key", [](VectorLayerState& l) { l.loadedViewKey = QStringLiteral("old"); }, 0},
        {"other bounds", [](VectorLayerState& l) { l.loadedOverviewBounds = QJsonArray{0, 0, 1, 1}; }, 0},
                // complete, at another tolerance (at the same one it would fit)
        {"complete", [](VectorLayerState& l) { l.result.hasMore = false; l.result.renderToleranceMetres = 64.0; }, 0},
        {"not an overview", [](VectorLayerState& l) { l.result.overview = false; }, 0},
        {"cell view", [](VectorLayerState& l) { l.result.cellView = true; }, 0},
    };
    for (const Case& c : cases) {
        VectorLayerState layer = streamedLayer();
        layer.loadedViewKey = QStringLiteral("v");
        layer.loadedOverviewBounds = bounds;
        layer.result.overview = true;
        layer.result.hasMore = true;
        layer.result.nextOffset = 512;
        layer.result.renderToleranceMetres = 128.0;
        c.change(layer);
        const VectorViewportPlan plan = planVectorViewport(layer, QStringLiteral("v"), snapshot);
        ASSERT_EQ(plan.action, VectorViewportPlan::OverviewQuery) << c.name;
        EXPECT_EQ(plan.query.value(QStringLiteral("pageOffset")).toInt(), c.offset) << c.name;
    }
}

TEST(VectorViewportPlanTest, ALoadedOverviewThatFitsOnlyUpdatesTheStatus)
{
    const VectorViewportSnapshot snapshot = snapshotAt(overviewAltitude);
    const QJsonArray bounds = viewportCoverage(snapshot, 1.5, 0.0, std::nullopt, std::nullopt).bounds;
    for (const bool density : {false, true}) {
        for (const bool emptyBounds : {false, true}) {
            VectorLayerState layer = streamedLayer();
            layer.result.overview = true;
            layer.result.renderToleranceMetres = 128.0;
            layer.result.recordCount = 4321;
            layer.loadedOverviewBounds = emptyBounds ? QJsonArray{} : bounds;
            if (density) {
                layer.result.densityGrid = std::make_shared<GeographicDensityGrid>(
                    8, 64, [](std::uint64_t) { return std::make_shared<int>(0); });
                layer.result.densityGrid->add(11.0, 46.0, 4000);
                layer.result.densityGrid->add(-40.0, 10.0, 321);
            }
            const VectorViewportPlan plan = planVectorViewport(layer, QStringLiteral("v"), snapshot);
            EXPECT_EQ(plan.action, VectorViewportPlan::StatusOnly);
            EXPECT_EQ(layer.status,
                density ? QStringLiteral("Density overview: 4321 records in 2 cells; zoom in for geometry")
                        : QStringLiteral("SDK overview \u2014 simplified feature locations; zoom in for detail."));
        }
    }

    // Another tolerance, pending pages or other bounds query again.
    for (int change = 0; change < 3; ++change) {
        VectorLayerState layer = streamedLayer();
        layer.result.overview = true;
        layer.result.renderToleranceMetres = change == 0 ? 64.0 : 128.0;
        layer.result.hasMore = change == 1;
        layer.loadedOverviewBounds = change == 2 ? QJsonArray{0, 0, 1, 1} : bounds;
        EXPECT_EQ(planVectorViewport(layer, QStringLiteral("v"), snapshot).action, VectorViewportPlan::OverviewQuery)
            << change;
    }
}

TEST(VectorViewportPlanTest, AMidRangeViewPlansQueryCellsUnlessItsCellLoadFailed)
{
    const VectorViewportSnapshot snapshot = snapshotAt(cellAltitude);
    VectorLayerState layer = streamedLayer();
    const VectorViewportPlan plan = planVectorViewport(layer, QStringLiteral("v"), snapshot);
    ASSERT_EQ(plan.action, VectorViewportPlan::CellView);
    const QJsonArray bounds = viewportCoverage(snapshot, 1.5, 0.0, std::nullopt, std::nullopt).bounds;
    EXPECT_EQ(plan.bounds, bounds);
    EXPECT_EQ(plan.cellKeys, queryCellKeys(bounds));
    EXPECT_FALSE(plan.cellKeys.isEmpty());
    EXPECT_LE(plan.cellKeys.size(), 100);
    EXPECT_EQ(plan.toleranceMetres, 0.0); // no terrain range: full detail
    EXPECT_TRUE(plan.query.isEmpty());
    EXPECT_TRUE(layer.status.isEmpty());

    layer.plannedViewKey.clear();
    layer.failedCellViewKey = QStringLiteral("v");
    const VectorViewportPlan fallback = planVectorViewport(layer, QStringLiteral("v"), snapshot);
    EXPECT_EQ(fallback.action, VectorViewportPlan::OverviewQuery);
    EXPECT_EQ(fallback.bounds, bounds);
}

TEST(VectorViewportPlanTest, ACloseUpPlansBoundsAndFindsTheSameCellsLoaded)
{
    VectorViewportSnapshot snapshot = snapshotAt(closeUpAltitude);
    snapshot.terrainHeightRange = std::pair{0.0, 10.0};
    VectorLayerState layer = streamedLayer();
    const VectorViewportPlan plan = planVectorViewport(layer, QStringLiteral("v1"), snapshot);
    ASSERT_EQ(plan.action, VectorViewportPlan::CellView);
    EXPECT_TRUE(plan.cellKeys.isEmpty());
    EXPECT_LE(plan.toleranceMetres, 4.0);
    EXPECT_EQ(plan.toleranceMetres,
        std::min(cameraPixelTolerance(snapshot), boundsRenderTolerance(plan.bounds, 1200, 800)));

    // The cells of those bounds, loaded completely at that tolerance.
    layer.result.cellKeys = cellKeysForBounds(plan.bounds);
    ASSERT_FALSE(layer.result.cellKeys.isEmpty());
    layer.result.renderToleranceMetres = plan.toleranceMetres;
    layer.result.recordCount = 77;
    const VectorViewportPlan loaded = planVectorViewport(layer, QStringLiteral("v2"), snapshot);
    EXPECT_EQ(loaded.action, VectorViewportPlan::StatusOnly);
    EXPECT_EQ(layer.status, QStringLiteral("Viewport: 77 records loaded"));
    EXPECT_EQ(layer.loadedViewKey, QStringLiteral("v2"));
    EXPECT_EQ(layer.cellViewKey, QStringLiteral("v2"));
    EXPECT_EQ(layer.cellViewKeys, layer.result.cellKeys);

    // Pending pages, another tolerance or a registered source load again.
    for (int change = 0; change < 3; ++change) {
        VectorLayerState other = streamedLayer();
        other.result.cellKeys = layer.result.cellKeys;
        other.result.renderToleranceMetres = change == 1 ? plan.toleranceMetres + 1.0 : plan.toleranceMetres;
        other.result.hasMore = change == 0;
        other.result.sourceOnly = change == 2;
        EXPECT_EQ(planVectorViewport(other, QStringLiteral("v"), snapshot).action, VectorViewportPlan::CellView)
            << change;
    }
}

TEST(VectorViewportPlanTest, RefinementMatchesACoarseCellToTheFinerCellsLoaded)
{
    const VectorViewportSnapshot snapshot = snapshotAt(cellAltitude);
    VectorLayerState first = streamedLayer();
    const VectorViewportPlan plan = planVectorViewport(first, QStringLiteral("v"), snapshot);
    ASSERT_EQ(plan.action, VectorViewportPlan::CellView);
    const auto coarse = std::find_if(plan.cellKeys.cbegin(), plan.cellKeys.cend(),
        [](const QString& key) { return parseVectorCellKey(key)->coarseLevel > 0; });
    ASSERT_NE(coarse, plan.cellKeys.cend());

    // The loaded view split that coarse cell into its four children.
    const GeographicQueryCell cell = *parseVectorCellKey(*coarse);
    QStringList finer = plan.cellKeys;
    finer.removeOne(*coarse);
    for (int i = 0; i < 4; ++i) {
        finer.append(vectorCellKey(GeographicQueryCell{
            cell.x * 2 + i % 2, cell.y * 2 + i / 2, 0, cell.coarseLevel - 1}));
    }
    std::sort(finer.begin(), finer.end());
    ASSERT_LE(finer.size(), 100);

    VectorLayerState layer = streamedLayer();
    layer.result.cellKeys = finer;
    layer.result.renderToleranceMetres = plan.toleranceMetres;
    layer.result.recordCount = 9;
    EXPECT_EQ(planVectorViewport(layer, QStringLiteral("v"), snapshot).action, VectorViewportPlan::StatusOnly);
    EXPECT_EQ(layer.status, QStringLiteral("Viewport: 9 records loaded"));
    EXPECT_EQ(layer.cellViewKeys, finer);

    // With pages pending nothing is refined, and the plan carries the
    // unrefined keys.
    layer.plannedViewKey.clear();
    layer.result.hasMore = true;
    const VectorViewportPlan again = planVectorViewport(layer, QStringLiteral("v"), snapshot);
    EXPECT_EQ(again.action, VectorViewportPlan::CellView);
    EXPECT_EQ(again.cellKeys, plan.cellKeys);

    // A loaded list too long to refine is an error for the caller.
    VectorLayerState huge = streamedLayer();
    for (int i = 0; i < 4097; ++i) {
        huge.result.cellKeys.append(vectorCellKey(GeographicQueryCell{i, 100, 0, 0}));
    }
    huge.result.renderToleranceMetres = plan.toleranceMetres;
    try {
        planVectorViewport(huge, QStringLiteral("v"), snapshot);
        ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Previous refinement plan exceeds cell limit");
    }
    EXPECT_EQ(huge.plannedViewKey, QStringLiteral("v"));
}

} // namespace
} // namespace Vantrel3D::GlobeRuntime
