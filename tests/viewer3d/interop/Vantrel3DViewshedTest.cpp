// The viewshed of a viewer handle over a ridge between two valleys: picking
// the observer by a click, calculating in slices, pausing, resuming, the
// draped overlay, settings and scene changes, and the final cells against
// GDAL's viewshed of the same DEM.
#include "tests/viewer3d/interop/Viewer3DViewshedDem.h"
#include "tests/viewer3d/viewport/ViewportTestSupport.h"
#include "viewer3d/interop/Vantrel3D.h"
#include "viewer3d/interop/ViewerController.h"
#include "viewer3d/models/PlacedModel.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include "core/foundation/serialization/JsonText.h"

#include <gtest/gtest.h>

#include <gdal_alg.h>
#include <ogr_srs_api.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using Vantrel3D::Testing::waitFor;

class Vantrel3DViewshedTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString reason = Vantrel3D::Testing::vulkanPlatformSkipReason();
        if (!reason.isEmpty())
            GTEST_SKIP() << reason.toStdString();
        ASSERT_TRUE(folder.isValid());
        dem = folder.filePath(QStringLiteral("dem.tif")).toStdString();
        ASSERT_EQ(viewer3dWriteViewshedDem(dem.c_str()), 0);
        parent.resize(320, 240);
        parent.create();
        handle = Vantrel3D_Create(reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent.winId())));
        ASSERT_NE(handle, nullptr) << Vantrel3D_LastError();
        ASSERT_EQ(Vantrel3D_Resize(handle, 320, 240), 1);
        loadTerrain();
    }

    void TearDown() override
    {
        if (handle)
            EXPECT_EQ(Vantrel3D_Destroy(handle), 1);
    }

    // The viewer window embedded in `parent`.
    Vantrel3D::VulkanViewport& viewer() const
    {
        for (QWindow* window : QGuiApplication::allWindows()) {
            if (window->parent() && window->parent()->winId() == parent.winId())
                return *dynamic_cast<Vantrel3D::VulkanViewport*>(window);
        }
        throw std::logic_error("no viewer window");
    }

    // The line overlay, read through a second controller on the window.
    Vantrel3D::MeasurementLineSnapshot markerLine() const
    {
        return Vantrel3D::ViewerController(&viewer()).measurementLine();
    }

    void loadTerrain()
    {
        ASSERT_EQ(Vantrel3D_LoadTerrain(handle, dem.c_str(), 256), 1) << Vantrel3D_LastError();
        int status = 0;
        ASSERT_TRUE(waitFor(
            [&] {
                if (status == 0)
                    status = Vantrel3D_PollLoad(handle);
                return status != 0;
            }));
        ASSERT_EQ(status, 1) << Vantrel3D_LastError();
    }

    QJsonObject snapshot() const
    {
        const char* json = nullptr;
        EXPECT_EQ(Vantrel3D_GetViewshed(handle, &json), 1) << Vantrel3D_LastError();
        if (!json)
            return {};
        return Vantrel::Core::Serialization::JsonText::parse(QByteArray(json), nullptr).object();
    }

    // A click reported by the viewer in terrain query mode; the pick runs
    // from the event loop afterwards.
    void click(QPointF position) const { viewer().notifications.terrainQueryClicked(position); }

    QPointF centre() const { return QPointF(viewer().width() / 2.0, viewer().height() / 2.0); }

    void pickObserver()
    {
        ASSERT_EQ(Vantrel3D_SetViewshedCapture(handle, 1), 1);
        ASSERT_TRUE(viewer().selection.terrainQuery);
        click(centre());
        ASSERT_TRUE(waitFor([&] { return snapshot().value(QStringLiteral("hasObserver")).toBool(); }));
    }

    bool waitComplete() const
    {
        return waitFor([&] { return snapshot().value(QStringLiteral("complete")).toBool(); });
    }

    bool waitOverlayReady() const
    {
        return waitFor(
            [&] {
                return snapshot().value(QStringLiteral("overlayMessage")).toString()
                    == QStringLiteral("Terrain overlay ready (55% opacity).");
            });
    }

    std::shared_ptr<const Vantrel3D::PlacedModel> overlaySlot() const { return viewer().models.analysis.model; }

    QTemporaryDir folder;
    std::string dem;
    QWindow parent;
    void* handle = nullptr;
};

QString viewshedTestMessage(const QJsonObject& object)
{
    return object.value(QStringLiteral("message")).toString();
}

qint64 viewshedTestProcessed(const QJsonObject& object)
{
    return object.value(QStringLiteral("processed")).toInteger();
}

// Share of the compared cells on which GDAL's viewshed of the same DEM
// agrees, leaving out cells within 20 m of a change in GDAL's result (the
// horizon line), and how many were compared.
double agreementWithGdal(const QJsonObject& result, const std::string& dem, int& compared)
{
    compared = 0;
    OGRSpatialReferenceH wgs84 = OSRNewSpatialReference(nullptr);
    OGRSpatialReferenceH utm = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(wgs84, 4326);
    OSRImportFromEPSG(utm, 32633);
    OSRSetAxisMappingStrategy(wgs84, OAMS_TRADITIONAL_GIS_ORDER);
    OSRSetAxisMappingStrategy(utm, OAMS_TRADITIONAL_GIS_ORDER);
    OGRCoordinateTransformationH toUtm = OCTNewCoordinateTransformation(wgs84, utm);
    double x = result.value(QStringLiteral("longitude")).toDouble();
    double y = result.value(QStringLiteral("latitude")).toDouble();
    const bool transformed = toUtm && OCTTransform(toUtm, 1, &x, &y, nullptr);
    OCTDestroyCoordinateTransformation(toUtm);
    OSRDestroySpatialReference(wgs84);
    OSRDestroySpatialReference(utm);
    if (!transformed)
        return 0.0;

    GDALDatasetH source = GDALOpen(dem.c_str(), GA_ReadOnly);
    if (!source)
        return 0.0;
    const double radius = result.value(QStringLiteral("radius")).toDouble();
    GDALDatasetH view = GDALViewshedGenerate(GDALGetRasterBand(source, 1), "MEM", "viewshed", nullptr, x, y, 1.7, 1.7,
                                             255.0, 0.0, 127.0, -1.0, 0.0, GVM_Edge, radius, nullptr, nullptr,
                                             GVOT_NORMAL, nullptr);
    if (!view) {
        GDALClose(source);
        return 0.0;
    }
    double transform[6] = {};
    GDALGetGeoTransform(view, transform);
    const int columns = GDALGetRasterXSize(view);
    const int rows = GDALGetRasterYSize(view);
    std::vector<float> visible(std::size_t(columns) * rows);
    const bool read = GDALRasterIO(GDALGetRasterBand(view, 1), GF_Read, 0, 0, columns, rows, visible.data(), columns,
                                   rows, GDT_Float32, 0, 0)
        == CE_None;
    GDALClose(view);
    GDALClose(source);
    if (!read)
        return 0.0;

    const QJsonArray cells = result.value(QStringLiteral("cells")).toArray();
    const int width = result.value(QStringLiteral("width")).toInt();
    const double spacing = result.value(QStringLiteral("cellSpacing")).toDouble();
    int agreed = 0;
    for (int row = 0; row < width; ++row) {
        for (int column = 0; column < width; ++column) {
            const int code = cells.at(row * width + column).toInt();
            if (code != 2 && code != 3)
                continue;
            // Near the central meridian grid north and east match the
            // scene's axes to well under a metre here.
            const double east = x - radius + column * spacing;
            const double north = y + radius - row * spacing;
            if (east < 500020.0 || east > 501260.0 || north < 5000020.0 || north > 5001260.0)
                continue;
            const int px = int(std::floor((east - transform[0]) / transform[1]));
            const int py = int(std::floor((north - transform[3]) / transform[5]));
            bool uniform = true;
            float seen = -1.0f;
            for (int dy = -2; dy <= 2 && uniform; ++dy) {
                for (int dx = -2; dx <= 2 && uniform; ++dx) {
                    const int cx = px + dx;
                    const int cy = py + dy;
                    if (cx < 0 || cy < 0 || cx >= columns || cy >= rows) {
                        uniform = false;
                        break;
                    }
                    const float value = visible[std::size_t(cy) * columns + cx];
                    if (seen < 0.0f)
                        seen = value;
                    uniform = value == seen;
                }
            }
            // Out of GDAL's range or without data there.
            if (!uniform || (seen != 255.0f && seen != 0.0f))
                continue;
            ++compared;
            if ((code == 2) == (seen == 255.0f))
                ++agreed;
        }
    }
    return compared ? double(agreed) / compared : 0.0;
}

TEST_F(Vantrel3DViewshedTest, PickCalculatePauseResumeAndOverlay)
{
    ASSERT_EQ(Vantrel3D_ConfigureViewshed(handle, 1.7, 1.7, 700.0, 5.0, 17), 1);
    EXPECT_EQ(viewshedTestMessage(snapshot()), QStringLiteral("Select an observer on the terrain."));

    // A click outside the terrain keeps the pick armed.
    ASSERT_EQ(Vantrel3D_SetViewshedCapture(handle, 1), 1);
    click(QPointF(-40.0, -40.0));
    ASSERT_TRUE(waitFor([&] {
        return viewshedTestMessage(snapshot()) == QStringLiteral("Click inside the loaded terrain.");
    }));
    EXPECT_TRUE(snapshot().value(QStringLiteral("capture")).toBool());
    EXPECT_TRUE(viewer().selection.terrainQuery);

    click(centre());
    ASSERT_TRUE(waitFor([&] { return snapshot().value(QStringLiteral("hasObserver")).toBool(); }));
    QJsonObject state = snapshot();
    EXPECT_EQ(viewshedTestMessage(state), QStringLiteral(u"Ready — calculate with current settings."));
    EXPECT_FALSE(state.value(QStringLiteral("capture")).toBool());
    EXPECT_FALSE(viewer().selection.terrainQuery);
    EXPECT_TRUE(state.contains(QStringLiteral("longitude")));
    EXPECT_NEAR(state.value(QStringLiteral("longitude")).toDouble(), 15.0, 0.05);
    EXPECT_NEAR(state.value(QStringLiteral("latitude")).toDouble(), 45.15, 0.05);
    // The marker: a vertical segment from the ground up to the eye.
    const Vantrel3D::MeasurementLineSnapshot marker = markerLine();
    ASSERT_EQ(marker.points.size(), 2u);
    EXPECT_FALSE(marker.closed);
    EXPECT_NEAR(marker.points[1].x, marker.points[0].x, 1e-3);
    EXPECT_NEAR(marker.points[1].y, marker.points[0].y, 1e-3);
    EXPECT_NEAR(marker.points[1].z - marker.points[0].z, 1.7, 1e-3);

    // Calculating: pending cells are 1, the corners outside the radius 0.
    ASSERT_EQ(Vantrel3D_ViewshedAction(handle, 0), 1);
    state = snapshot();
    EXPECT_EQ(viewshedTestMessage(state), QStringLiteral(u"Calculating — partial result"));
    EXPECT_TRUE(state.value(QStringLiteral("running")).toBool());
    EXPECT_EQ(state.value(QStringLiteral("width")).toInt(), 17);
    EXPECT_DOUBLE_EQ(state.value(QStringLiteral("cellSpacing")).toDouble(), 87.5);
    const QJsonArray cells = state.value(QStringLiteral("cells")).toArray();
    ASSERT_EQ(cells.size(), 17 * 17);
    EXPECT_EQ(cells.at(0).toInt(), 0);
    EXPECT_EQ(cells.at(17 * 17 - 1).toInt(), 0);
    EXPECT_EQ(cells.at(8 * 17 + 8).toInt(), 1);

    // Pause, then resume: processed only grows.
    ASSERT_TRUE(waitFor([&] { return viewshedTestProcessed(snapshot()) > 20; }));
    ASSERT_EQ(Vantrel3D_ViewshedAction(handle, 1), 1);
    state = snapshot();
    const qint64 paused = viewshedTestProcessed(state);
    EXPECT_FALSE(state.value(QStringLiteral("running")).toBool());
    EXPECT_EQ(viewshedTestMessage(state), QStringLiteral(u"Paused — partial result."));
    EXPECT_EQ(state.value(QStringLiteral("overlayMessage")).toString(), QStringLiteral(u"Preparing terrain overlay…"));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    EXPECT_EQ(viewshedTestProcessed(snapshot()), paused);
    ASSERT_EQ(Vantrel3D_ViewshedAction(handle, 0), 1);
    EXPECT_GE(viewshedTestProcessed(snapshot()), paused);
    EXPECT_TRUE(snapshot().value(QStringLiteral("overlayMessage")).toString().isEmpty());
    qint64 previous = paused;
    ASSERT_TRUE(waitFor(
        [&] {
            const QJsonObject now = snapshot();
            EXPECT_GE(viewshedTestProcessed(now), previous);
            previous = viewshedTestProcessed(now);
            return now.value(QStringLiteral("complete")).toBool();
        }));
    state = snapshot();
    EXPECT_EQ(viewshedTestMessage(state), QStringLiteral("Complete"));
    EXPECT_FALSE(state.value(QStringLiteral("running")).toBool());
    EXPECT_GT(state.value(QStringLiteral("maxRaySpacing")).toDouble(), 0.0);

    ASSERT_TRUE(waitOverlayReady());
    const std::shared_ptr<const Vantrel3D::PlacedModel> overlay = overlaySlot();
    ASSERT_TRUE(overlay);
    EXPECT_FALSE(overlay->vertices.empty());

    // Visible, hidden and no-data cells all occur.
    int counts[5] = {};
    for (const QJsonValue& cell : snapshot().value(QStringLiteral("cells")).toArray())
        ++counts[cell.toInt()];
    EXPECT_GT(counts[0], 0);
    EXPECT_EQ(counts[1], 0);
    EXPECT_GT(counts[2], 0);
    EXPECT_GT(counts[3], 0);
    EXPECT_GT(counts[4], 0);

    // Hiding and showing the overlay.
    ASSERT_EQ(Vantrel3D_SetViewshedOverlay(handle, 0), 1);
    EXPECT_FALSE(overlaySlot());
    ASSERT_EQ(Vantrel3D_SetViewshedOverlay(handle, 1), 1);
    EXPECT_EQ(overlaySlot(), overlay);

    // The same settings keep result and overlay.
    ASSERT_EQ(Vantrel3D_ConfigureViewshed(handle, 1.7, 1.7, 700.0, 5.0, 17), 1);
    EXPECT_TRUE(snapshot().value(QStringLiteral("complete")).toBool());
    EXPECT_EQ(overlaySlot(), overlay);

    // Calculating after completion starts over.
    ASSERT_EQ(Vantrel3D_ViewshedAction(handle, 0), 1);
    state = snapshot();
    EXPECT_EQ(viewshedTestProcessed(state), 0);
    EXPECT_TRUE(state.value(QStringLiteral("running")).toBool());
    EXPECT_FALSE(overlaySlot());

    // One changed value empties the job: width and spacing describe it.
    ASSERT_EQ(Vantrel3D_ConfigureViewshed(handle, 1.7, 1.7, 700.0, 6.0, 17), 1);
    state = snapshot();
    EXPECT_TRUE(state.value(QStringLiteral("cells")).toArray().isEmpty());
    EXPECT_EQ(state.value(QStringLiteral("width")).toInt(), 0);
    EXPECT_EQ(state.value(QStringLiteral("cellSpacing")).toDouble(), 0.0);
    EXPECT_FALSE(state.value(QStringLiteral("running")).toBool());
    EXPECT_TRUE(state.value(QStringLiteral("hasObserver")).toBool());
    EXPECT_EQ(viewshedTestMessage(state), QStringLiteral(u"Ready — calculate with current settings."));
    EXPECT_EQ(markerLine().points.size(), 2u);

    // Clearing drops the observer and the marker.
    ASSERT_EQ(Vantrel3D_ViewshedAction(handle, 2), 1);
    state = snapshot();
    EXPECT_FALSE(state.value(QStringLiteral("hasObserver")).toBool());
    EXPECT_FALSE(state.contains(QStringLiteral("longitude")));
    EXPECT_TRUE(markerLine().points.empty());
}

TEST_F(Vantrel3DViewshedTest, FinalCellsAgreeWithGdalViewshed)
{
    ASSERT_EQ(Vantrel3D_ConfigureViewshed(handle, 1.7, 1.7, 600.0, 5.0, 33), 1);
    pickObserver();
    ASSERT_EQ(Vantrel3D_ViewshedAction(handle, 0), 1);
    ASSERT_TRUE(waitComplete());
    int compared = 0;
    const double agreement = agreementWithGdal(snapshot(), dem, compared);
    RecordProperty("agreement", std::to_string(agreement) + " of " + std::to_string(compared));
    EXPECT_GT(compared, 100);
    EXPECT_GE(agreement, 0.95) << compared << " cells compared";
}

TEST_F(Vantrel3DViewshedTest, NewSceneDropsObserverAndIgnoresAnEarlierClick)
{
    ASSERT_EQ(Vantrel3D_ConfigureViewshed(handle, 1.7, 1.7, 300.0, 5.0, 17), 1);
    pickObserver();
    ASSERT_EQ(Vantrel3D_SetViewshedCapture(handle, 1), 1);

    // The click is posted, then a new scene is installed before the event
    // loop runs again.
    click(centre());
    ASSERT_EQ(Vantrel3D_LoadTerrain(handle, dem.c_str(), 256), 1);
    QElapsedTimer clock;
    clock.start();
    int status = 0;
    while ((status = Vantrel3D_PollLoad(handle)) == 0 && clock.elapsed() < 120000)
        QThread::msleep(10);
    ASSERT_EQ(status, 1) << Vantrel3D_LastError();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

    const QJsonObject state = snapshot();
    EXPECT_FALSE(state.value(QStringLiteral("hasObserver")).toBool());
    EXPECT_FALSE(state.contains(QStringLiteral("longitude")));
    EXPECT_FALSE(state.contains(QStringLiteral("latitude")));
    EXPECT_EQ(viewshedTestMessage(state), QStringLiteral("Select an observer on the terrain."));
    // Still armed for the new scene.
    EXPECT_TRUE(state.value(QStringLiteral("capture")).toBool());
}

TEST_F(Vantrel3DViewshedTest, CaptureStopsTheProfileSampling)
{
    // The handle's one timer is the profile's.
    QTimer* profileTimer = static_cast<QObject*>(handle)->findChild<QTimer*>();
    ASSERT_NE(profileTimer, nullptr);
    profileTimer->start();
    ASSERT_EQ(Vantrel3D_SetViewshedCapture(handle, 1), 1);
    EXPECT_FALSE(profileTimer->isActive());
    EXPECT_TRUE(viewer().selection.terrainQuery);
    ASSERT_EQ(Vantrel3D_SetViewshedCapture(handle, 0), 1);
    EXPECT_FALSE(viewer().selection.terrainQuery);
}

} // namespace
