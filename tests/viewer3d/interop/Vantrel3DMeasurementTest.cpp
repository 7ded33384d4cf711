// The measurement and terrain profile tools of a viewer handle, clicked on a
// DEM that is a plane rising 10 % to the east, so that lengths, heights,
// ascents and descents have closed forms.
#include "core/foundation/serialization/JsonText.h"
#include "tests/viewer3d/viewport/ViewportTestSupport.h"
#include "viewer3d/geometry/HorizontalTransform.h"
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/interop/Vantrel3D.h"
#include "viewer3d/interop/Vantrel3DHost.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QWindow>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

// UTM 31N extent of the 64 x 64 DEM with 10 m pixels.
constexpr double measurementWest = 400000.0;
constexpr double measurementNorth = 4600640.0;
constexpr double measurementPixel = 10.0;
constexpr int measurementPixels = 64;

// Height of the plane at an easting.
double measurementPlane(double easting)
{
    return 100.0 + 0.1 * (easting - measurementWest);
}

bool measurementWriteDem(const std::string& path)
{
    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
    if (!driver)
        return false;
    std::unique_ptr<GDALDataset> dataset(
        driver->Create(path.c_str(), measurementPixels, measurementPixels, 1, GDT_Float32, nullptr));
    if (!dataset)
        return false;
    double transform[6] = {measurementWest, measurementPixel, 0.0, measurementNorth, 0.0, -measurementPixel};
    OGRSpatialReference utm;
    utm.importFromEPSG(32631);
    char* wkt = nullptr;
    utm.exportToWkt(&wkt);
    const bool projected = dataset->SetProjection(wkt) == CE_None;
    CPLFree(wkt);
    std::vector<float> heights(std::size_t(measurementPixels) * measurementPixels);
    for (int row = 0; row < measurementPixels; ++row) {
        for (int column = 0; column < measurementPixels; ++column)
            heights[std::size_t(row) * measurementPixels + column]
                = float(measurementPlane(measurementWest + (column + 0.5) * measurementPixel));
    }
    return projected && dataset->SetGeoTransform(transform) == CE_None
        && dataset->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, measurementPixels, measurementPixels, heights.data(),
                                               measurementPixels, measurementPixels, GDT_Float32, 0, 0)
        == CE_None;
}

class Vantrel3DMeasurementTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString reason = Vantrel3D::Testing::vulkanPlatformSkipReason();
        if (!reason.isEmpty())
            GTEST_SKIP() << reason.toStdString();
        ASSERT_TRUE(folder.isValid());
        dem = folder.filePath(QStringLiteral("plane.tif")).toStdString();
        ASSERT_TRUE(measurementWriteDem(dem));
        parent.resize(320, 240);
        parent.create();
        handle = Vantrel3D_Create(reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent.winId())));
        ASSERT_NE(handle, nullptr) << Vantrel3D_LastError();
        ASSERT_EQ(Vantrel3D_Resize(handle, 320, 240), 1);
        ASSERT_TRUE(loadPlane());
    }

    void TearDown() override
    {
        if (handle)
            EXPECT_EQ(Vantrel3D_Destroy(handle), 1);
    }

    bool loadPlane()
    {
        if (Vantrel3D_LoadTerrain(handle, dem.c_str(), 256) != 1)
            return false;
        int status = 0;
        Vantrel::Support::waitUntil([&] { return (status = Vantrel3D_PollLoad(handle)) != 0; });
        return status == 1;
    }

    // What no C function hands out, read from the host behind the handle.
    // Its type information is not exported, so the sanitizer's vptr check
    // cannot see it.
    __attribute__((no_sanitize("vptr"))) const Vantrel3D::Interop::Host& host() const
    {
        return *static_cast<const Vantrel3D::Interop::Host*>(static_cast<QObject*>(handle));
    }
    __attribute__((no_sanitize("vptr"))) bool profileSampling() const { return host().profileTimer.isActive(); }
    __attribute__((no_sanitize("vptr"))) Vantrel3D::TerrainProfile plannedProfile() const { return host().profile; }
    __attribute__((no_sanitize("vptr"))) std::shared_ptr<const Vantrel3D::SceneReference> profileScene() const
    {
        return host().profileScene;
    }

    Vantrel3D::VulkanViewport* viewer() const
    {
        for (QWindow* window : QGuiApplication::allWindows()) {
            if (window->parent() && window->parent()->winId() == parent.winId())
                return dynamic_cast<Vantrel3D::VulkanViewport*>(window);
        }
        return nullptr;
    }

    // The window position of the terrain at a UTM position.
    QPointF windowPosition(double easting, double northing) const
    {
        const Vantrel3D::Geodetic ground = utm.toWgs84(easting, northing, measurementPlane(easting));
        Vantrel3D::VulkanViewport* window = viewer();
        const std::shared_ptr<const Vantrel3D::SceneReference> scene = window->scene.mesh.reference;
        const Vantrel3D::Vec3d render = scene->toRender(scene->toEnu(ground), double(window->display.heightScale));
        const QVector3D ndc
            = window->viewProjection().map(QVector3D(float(render.x), float(render.y), float(render.z)));
        return {(ndc.x() + 1.0) * 0.5 * window->width(), (ndc.y() + 1.0) * 0.5 * window->height()};
    }

    // Orbits the terrain at a UTM position from a few metres away.
    void lookCloselyAt(double easting, double northing) const
    {
        Vantrel3D::VulkanViewport* window = viewer();
        const Vantrel3D::Geodetic ground = utm.toWgs84(easting, northing, measurementPlane(easting));
        const std::shared_ptr<const Vantrel3D::SceneReference> scene = window->scene.mesh.reference;
        const Vantrel3D::Vec3d render = scene->toRender(scene->toEnu(ground), double(window->display.heightScale));
        Vantrel3D::CameraState& camera = window->camera.state;
        camera.x = float(render.x);
        camera.y = float(render.y);
        camera.z = float(render.z);
        camera.distance = 0.005f;
    }

    // A left click as the user makes it, then the deferred tools' work.
    void click(QPointF at) const
    {
        Vantrel3D::VulkanViewport* window = viewer();
        QMouseEvent press(QEvent::MouseButtonPress, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &press);
        QCoreApplication::sendEvent(window, &release);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    void clickUtm(double easting, double northing) const { click(windowPosition(easting, northing)); }

    QJsonObject measurement() const
    {
        const char* json = nullptr;
        EXPECT_EQ(Vantrel3D_GetMeasurement(handle, &json), 1) << Vantrel3D_LastError();
        return json ? Vantrel::Core::Serialization::JsonText::parse(json).object() : QJsonObject();
    }

    QJsonObject profile() const
    {
        const char* json = nullptr;
        EXPECT_EQ(Vantrel3D_GetProfile(handle, &json), 1) << Vantrel3D_LastError();
        return json ? Vantrel::Core::Serialization::JsonText::parse(json).object() : QJsonObject();
    }

    // Waits (bounded) until every planned sample is processed.
    QJsonObject sampledProfile() const
    {
        QJsonObject json;
        Vantrel::Support::waitUntil([&] {
            json = profile();
            return json.value(QStringLiteral("processed")).toInt() >= json.value(QStringLiteral("samples")).toArray().size();
        });
        return json;
    }

    QTemporaryDir folder;
    std::string dem;
    QWindow parent;
    void* handle = nullptr;
    Vantrel3D::HorizontalTransform utm{QStringLiteral("EPSG:32631")};
};

TEST_F(Vantrel3DMeasurementTest, SixtyFifthClickGivesTheMaximumTextAndRepeatedSpotsCountOnce)
{
    ASSERT_EQ(Vantrel3D_SetMeasurementMode(handle, 0, 1), 1);
    clickUtm(400200.0, 4600320.0);
    clickUtm(400200.0, 4600320.0);
    EXPECT_EQ(measurement().value(QStringLiteral("points")).toArray().size(), 1);

    // 64 distinct spots on an 8 x 8 grid of 20 m.
    ASSERT_EQ(Vantrel3D_EditMeasurement(handle, 0), 1);
    for (int i = 0; i < 64; ++i)
        clickUtm(400240.0 + 20.0 * (i % 8), 4600240.0 + 20.0 * (i / 8));
    QJsonObject json = measurement();
    ASSERT_EQ(json.value(QStringLiteral("points")).toArray().size(), 64);
    EXPECT_EQ(json.value(QStringLiteral("message")).toString(), QString());
    clickUtm(400150.0, 4600150.0);
    json = measurement();
    EXPECT_EQ(json.value(QStringLiteral("points")).toArray().size(), 64);
    EXPECT_EQ(json.value(QStringLiteral("message")).toString(), QStringLiteral("Maximum 64 points. Undo or clear."));

    // Undo removes the last point and the text.
    ASSERT_EQ(Vantrel3D_EditMeasurement(handle, 1), 1);
    json = measurement();
    EXPECT_EQ(json.value(QStringLiteral("points")).toArray().size(), 63);
    EXPECT_EQ(json.value(QStringLiteral("message")).toString(), QString());

    // Outside the window nothing is hit.
    click(QPointF(-5.0, -5.0));
    EXPECT_EQ(
        measurement().value(QStringLiteral("message")).toString(), QStringLiteral("No terrain at this position."));
}

TEST_F(Vantrel3DMeasurementTest, ProfileDropsPointsCloserThanOneCentimetreHorizontally)
{
    // Close enough for a pixel to cover millimetres.
    lookCloselyAt(400300.0, 4600320.0);
    // 5 mm apart along the slope: half a millimetre higher.
    const QPointF first = windowPosition(400300.0, 4600320.0);
    const QPointF second = windowPosition(400300.005, 4600320.0);
    ASSERT_EQ(Vantrel3D_SetMeasurementMode(handle, 0, 1), 1);
    click(first);
    click(second);
    const QJsonArray points = measurement().value(QStringLiteral("points")).toArray();
    ASSERT_EQ(points.size(), 2);
    const double apart
        = std::hypot(points[1][QStringLiteral("east")].toDouble() - points[0][QStringLiteral("east")].toDouble(),
            points[1][QStringLiteral("north")].toDouble() - points[0][QStringLiteral("north")].toDouble());
    EXPECT_GT(apart, 0.001);
    EXPECT_LT(apart, 0.01);
    EXPECT_NE(points[1][QStringLiteral("up")].toDouble(), points[0][QStringLiteral("up")].toDouble());

    ASSERT_EQ(Vantrel3D_SetProfileMode(handle, 1, 10.0), 1);
    click(first);
    click(second);
    const QJsonObject json = profile();
    EXPECT_EQ(json.value(QStringLiteral("pointCount")).toInt(), 1);
    EXPECT_TRUE(json.value(QStringLiteral("samples")).toArray().isEmpty());
}

TEST_F(Vantrel3DMeasurementTest, LengthsAndHeightDifferenceOfAnOpenLine)
{
    ASSERT_EQ(Vantrel3D_SetMeasurementMode(handle, 0, 1), 1);
    clickUtm(400200.0, 4600200.0);
    clickUtm(400500.0, 4600200.0);
    clickUtm(400500.0, 4600400.0);
    const QJsonObject json = measurement();
    const QJsonArray points = json.value(QStringLiteral("points")).toArray();
    ASSERT_EQ(points.size(), 3);
    // 300 m east rising 30 m, then 200 m north on the level.
    EXPECT_NEAR(json.value(QStringLiteral("horizontal")).toDouble(), 500.0, 0.5);
    EXPECT_NEAR(json.value(QStringLiteral("length3D")).toDouble(), std::hypot(300.0, 30.0) + 200.0, 0.5);
    const double deltaUp
        = points.last()[QStringLiteral("up")].toDouble() - points.first()[QStringLiteral("up")].toDouble();
    EXPECT_DOUBLE_EQ(json.value(QStringLiteral("deltaUp")).toDouble(), deltaUp);
    EXPECT_NEAR(deltaUp, 30.0, 0.1);
    EXPECT_FALSE(json.value(QStringLiteral("validArea")).toBool());
    EXPECT_EQ(json.value(QStringLiteral("planArea")).toDouble(), 0.0);
    EXPECT_TRUE(json.value(QStringLiteral("capture")).toBool());
    EXPECT_FALSE(json.value(QStringLiteral("areaMode")).toBool());
    const Vantrel3D::OverlayLine& line = viewer()->overlays.measurementLine;
    EXPECT_EQ(line.count, 3u);
    EXPECT_FALSE(line.closed);

    // Unchanged, the same text is handed out again.
    const char* once = nullptr;
    const char* twice = nullptr;
    ASSERT_EQ(Vantrel3D_GetMeasurement(handle, &once), 1);
    ASSERT_EQ(Vantrel3D_GetMeasurement(handle, &twice), 1);
    EXPECT_EQ(once, twice);
}

TEST_F(Vantrel3DMeasurementTest, AreaModeClosesValidAreasOnly)
{
    ASSERT_EQ(Vantrel3D_SetMeasurementMode(handle, 1, 1), 1);
    clickUtm(400200.0, 4600200.0);
    clickUtm(400400.0, 4600200.0);
    QJsonObject json = measurement();
    EXPECT_FALSE(json.value(QStringLiteral("validArea")).toBool());
    EXPECT_EQ(json.value(QStringLiteral("planArea")).toDouble(), 0.0);
    EXPECT_NEAR(json.value(QStringLiteral("horizontal")).toDouble(), 200.0, 0.5);
    EXPECT_FALSE(viewer()->overlays.measurementLine.closed);

    // A right triangle of 200 x 200 m; the closing side counts.
    clickUtm(400400.0, 4600400.0);
    json = measurement();
    EXPECT_TRUE(json.value(QStringLiteral("validArea")).toBool());
    EXPECT_NEAR(json.value(QStringLiteral("planArea")).toDouble(), 20000.0, 50.0);
    EXPECT_NEAR(json.value(QStringLiteral("horizontal")).toDouble(), 400.0 + std::hypot(200.0, 200.0), 1.0);
    EXPECT_NEAR(json.value(QStringLiteral("length3D")).toDouble(),
                std::hypot(200.0, 20.0) + 200.0 + std::hypot(std::hypot(200.0, 200.0), 20.0), 1.0);
    EXPECT_EQ(json.value(QStringLiteral("message")).toString(), QString());
    EXPECT_TRUE(viewer()->overlays.measurementLine.closed);
    EXPECT_EQ(viewer()->overlays.measurementLine.count, 3u);

    // The same area flag keeps the points; another one clears them.
    ASSERT_EQ(Vantrel3D_SetMeasurementMode(handle, 1, 1), 1);
    EXPECT_EQ(measurement().value(QStringLiteral("points")).toArray().size(), 3);
    ASSERT_EQ(Vantrel3D_SetMeasurementMode(handle, 0, 1), 1);
    EXPECT_TRUE(measurement().value(QStringLiteral("points")).toArray().isEmpty());
    ASSERT_EQ(Vantrel3D_SetMeasurementMode(handle, 1, 1), 1);

    // A bow tie crosses itself: the kernel's text and an open line.
    clickUtm(400200.0, 4600200.0);
    clickUtm(400400.0, 4600400.0);
    clickUtm(400400.0, 4600200.0);
    clickUtm(400200.0, 4600400.0);
    json = measurement();
    EXPECT_FALSE(json.value(QStringLiteral("validArea")).toBool());
    EXPECT_EQ(json.value(QStringLiteral("planArea")).toDouble(), 0.0);
    EXPECT_EQ(json.value(QStringLiteral("message")).toString(),
              QStringLiteral("Area boundary crosses or touches itself. Undo points or clear it."));
    EXPECT_FALSE(viewer()->overlays.measurementLine.closed);
    EXPECT_EQ(viewer()->overlays.measurementLine.count, 4u);
}

TEST_F(Vantrel3DMeasurementTest, ProfileListsPlannedSamplesAndMatchesThePlane)
{
    ASSERT_EQ(Vantrel3D_SetProfileMode(handle, 1, 1.0), 1);
    clickUtm(400150.0, 4600300.0);
    clickUtm(400500.0, 4600350.0);
    QJsonObject json = profile();
    EXPECT_EQ(json.value(QStringLiteral("pointCount")).toInt(), 2);
    QJsonArray samples = json.value(QStringLiteral("samples")).toArray();
    const int processed = json.value(QStringLiteral("processed")).toInt();
    ASSERT_GT(samples.size(), 300);
    ASSERT_LT(processed, samples.size());
    const double horizontal = json.value(QStringLiteral("horizontal")).toDouble();
    EXPECT_NEAR(horizontal, std::hypot(350.0, 50.0), 0.5);
    EXPECT_LE(json.value(QStringLiteral("maxInterval")).toDouble(), 1.0);
    // Every planned distance is there; unprocessed heights are null.
    EXPECT_EQ(samples.first()[QStringLiteral("distance")].toDouble(), 0.0);
    EXPECT_NEAR(samples.last()[QStringLiteral("distance")].toDouble(), horizontal, 1e-6);
    for (int i = 0; i < samples.size(); ++i) {
        if (i > 0)
            EXPECT_GT(samples[i][QStringLiteral("distance")].toDouble(),
                samples[i - 1][QStringLiteral("distance")].toDouble());
        if (i >= processed)
            EXPECT_TRUE(samples[i][QStringLiteral("height")].isNull()) << i;
    }

    json = sampledProfile();
    samples = json.value(QStringLiteral("samples")).toArray();
    ASSERT_EQ(json.value(QStringLiteral("processed")).toInt(), samples.size());
    EXPECT_EQ(json.value(QStringLiteral("missing")).toInt(), 0);
    EXPECT_EQ(json.value(QStringLiteral("message")).toString(), QString());
    EXPECT_FALSE(profileSampling());

    // Each height is the plane's at the sample's own position.
    const Vantrel3D::TerrainProfile planned = plannedProfile();
    ASSERT_EQ(planned.samples.size(), std::size_t(samples.size()));
    const std::shared_ptr<const Vantrel3D::SceneReference> scene = profileScene();
    double first = 0.0;
    double last = 0.0;
    for (int i = 0; i < samples.size(); ++i) {
        const Vantrel3D::Geodetic at = scene->fromEnu(scene->fromRender(planned.samples[std::size_t(i)].render, 1.0));
        const double expected = measurementPlane(utm.fromWgs84(at.longitude, at.latitude)[0]);
        const QJsonValue height = samples[i][QStringLiteral("height")];
        ASSERT_TRUE(height.isDouble()) << i;
        EXPECT_NEAR(height.toDouble(), expected, 1e-3) << i;
        if (i == 0)
            first = expected;
        last = expected;
    }
    const double ascent = json.value(QStringLiteral("ascent")).toDouble();
    const double descent = json.value(QStringLiteral("descent")).toDouble();
    EXPECT_NEAR(ascent - descent, last - first, 1e-3);
    EXPECT_NEAR(ascent, 35.0, 0.5);

    // Undo back to one point empties the profile; the line stays.
    ASSERT_EQ(Vantrel3D_EditProfile(handle, 1), 1);
    json = profile();
    EXPECT_EQ(json.value(QStringLiteral("pointCount")).toInt(), 1);
    EXPECT_TRUE(json.value(QStringLiteral("samples")).toArray().isEmpty());
    EXPECT_EQ(viewer()->overlays.measurementLine.count, 1u);
}

TEST_F(Vantrel3DMeasurementTest, LongProfileStaysWithinTheSampleLimit)
{
    // 64 points zigzagging across the DEM: far more than 4096 metres, so the
    // kernel widens the spacing to stay within 4096 samples.
    ASSERT_EQ(Vantrel3D_SetProfileMode(handle, 1, 1.0), 1);
    for (int i = 0; i < 64; ++i)
        clickUtm(i % 2 ? 400560.0 : 400080.0, 4600080.0 + 7.0 * i);
    QJsonObject json = profile();
    EXPECT_EQ(json.value(QStringLiteral("pointCount")).toInt(), 64);
    EXPECT_GT(json.value(QStringLiteral("horizontal")).toDouble(), 4096.0 * 5);
    const qsizetype count = json.value(QStringLiteral("samples")).toArray().size();
    EXPECT_LE(count, 4096);
    EXPECT_GE(count, 4000);
    EXPECT_GT(json.value(QStringLiteral("maxInterval")).toDouble(), 1.0);
    EXPECT_EQ(json.value(QStringLiteral("message")).toString(), QString());

    // The 65th point is refused.
    clickUtm(400300.0, 4600500.0);
    json = profile();
    EXPECT_EQ(json.value(QStringLiteral("pointCount")).toInt(), 64);
    EXPECT_EQ(json.value(QStringLiteral("message")).toString(), QStringLiteral("Maximum 64 points. Undo or clear."));
}

TEST_F(Vantrel3DMeasurementTest, ToolsExcludeEachOther)
{
    ASSERT_EQ(Vantrel3D_SetProfileMode(handle, 1, 2.0), 1);
    clickUtm(400150.0, 4600300.0);
    clickUtm(400500.0, 4600300.0);
    ASSERT_TRUE(profileSampling());

    // Measurement on: profile capture off and its sampling stopped.
    ASSERT_EQ(Vantrel3D_SetMeasurementMode(handle, 0, 1), 1);
    EXPECT_FALSE(profileSampling());
    QJsonObject json = profile();
    EXPECT_FALSE(json.value(QStringLiteral("capture")).toBool());
    const int stopped = json.value(QStringLiteral("processed")).toInt();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(profile().value(QStringLiteral("processed")).toInt(), stopped);
    clickUtm(400300.0, 4600300.0);
    EXPECT_EQ(measurement().value(QStringLiteral("points")).toArray().size(), 1);
    EXPECT_EQ(profile().value(QStringLiteral("pointCount")).toInt(), 2);
    EXPECT_TRUE(measurement().value(QStringLiteral("capture")).toBool());

    // Profile on again: measurement capture off, and the JSON says so.
    ASSERT_EQ(Vantrel3D_SetProfileMode(handle, 1, 2.0), 1);
    EXPECT_FALSE(measurement().value(QStringLiteral("capture")).toBool());
    EXPECT_TRUE(profile().value(QStringLiteral("capture")).toBool());
    // Same spacing: the partial profile stays partial.
    EXPECT_EQ(profile().value(QStringLiteral("processed")).toInt(), stopped);
    EXPECT_FALSE(profileSampling());
    ASSERT_EQ(Vantrel3D_SetProfileMode(handle, 0, 3.0), 1);
    EXPECT_EQ(profile().value(QStringLiteral("processed")).toInt(), 0);
    EXPECT_TRUE(profileSampling());
    EXPECT_FALSE(viewer()->selection.terrainQuery);
    // Reading the measurement leaves the profile's line on show.
    EXPECT_FALSE(measurement().value(QStringLiteral("capture")).toBool());
    EXPECT_EQ(viewer()->overlays.measurementLine.count, 2u);
}

TEST_F(Vantrel3DMeasurementTest, ViewshedAndTheMeasuringToolsExcludeEachOther)
{
    const auto viewshed = [this] {
        const char* json = nullptr;
        EXPECT_EQ(Vantrel3D_GetViewshed(handle, &json), 1) << Vantrel3D_LastError();
        return json ? Vantrel::Core::Serialization::JsonText::parse(json).object() : QJsonObject();
    };
    ASSERT_EQ(Vantrel3D_SetProfileMode(handle, 1, 2.0), 1);
    clickUtm(400150.0, 4600300.0);
    clickUtm(400500.0, 4600300.0);
    ASSERT_TRUE(profileSampling());
    ASSERT_EQ(Vantrel3D_SetMeasurementMode(handle, 0, 1), 1);
    ASSERT_EQ(Vantrel3D_SetProfileMode(handle, 1, 3.0), 1);
    ASSERT_TRUE(profileSampling());

    // The observer pick switches both measuring tools off and stops the
    // profile sampling.
    ASSERT_EQ(Vantrel3D_SetViewshedCapture(handle, 1), 1);
    EXPECT_FALSE(profileSampling());
    EXPECT_FALSE(profile().value(QStringLiteral("capture")).toBool());
    EXPECT_FALSE(measurement().value(QStringLiteral("capture")).toBool());
    EXPECT_TRUE(viewshed().value(QStringLiteral("capture")).toBool());

    // Pick an observer and start the calculation.
    clickUtm(400300.0, 4600300.0);
    ASSERT_TRUE(viewshed().value(QStringLiteral("hasObserver")).toBool());
    ASSERT_EQ(Vantrel3D_ViewshedAction(handle, 0), 1);
    ASSERT_TRUE(viewshed().value(QStringLiteral("running")).toBool());

    // Measurement on: the calculation stops where it is.
    ASSERT_EQ(Vantrel3D_SetMeasurementMode(handle, 0, 0), 1);
    QJsonObject json = viewshed();
    EXPECT_FALSE(json.value(QStringLiteral("running")).toBool());
    EXPECT_FALSE(json.value(QStringLiteral("capture")).toBool());
    EXPECT_TRUE(json.value(QStringLiteral("hasObserver")).toBool());

    // Profile on: the armed pick disarms.
    ASSERT_EQ(Vantrel3D_ViewshedAction(handle, 0), 1);
    ASSERT_EQ(Vantrel3D_SetViewshedCapture(handle, 1), 1);
    ASSERT_EQ(Vantrel3D_SetProfileMode(handle, 1, 3.0), 1);
    json = viewshed();
    EXPECT_FALSE(json.value(QStringLiteral("capture")).toBool());
    EXPECT_FALSE(json.value(QStringLiteral("running")).toBool());
    EXPECT_TRUE(profile().value(QStringLiteral("capture")).toBool());
    EXPECT_TRUE(viewer()->selection.terrainQuery);
}

TEST_F(Vantrel3DMeasurementTest, AnotherSceneEmptiesBothToolsSilently)
{
    ASSERT_EQ(Vantrel3D_SetMeasurementMode(handle, 0, 1), 1);
    clickUtm(400200.0, 4600200.0);
    clickUtm(400300.0, 4600200.0);
    ASSERT_EQ(Vantrel3D_SetProfileMode(handle, 1, 5.0), 1);
    clickUtm(400200.0, 4600300.0);
    clickUtm(400300.0, 4600300.0);
    ASSERT_EQ(measurement().value(QStringLiteral("points")).toArray().size(), 2);
    ASSERT_EQ(profile().value(QStringLiteral("pointCount")).toInt(), 2);

    ASSERT_TRUE(loadPlane());
    const QJsonObject measured = measurement();
    EXPECT_TRUE(measured.value(QStringLiteral("points")).toArray().isEmpty());
    EXPECT_EQ(measured.value(QStringLiteral("horizontal")).toDouble(), 0.0);
    EXPECT_EQ(measured.value(QStringLiteral("message")).toString(), QString());
    const QJsonObject profiled = profile();
    EXPECT_EQ(profiled.value(QStringLiteral("pointCount")).toInt(), 0);
    EXPECT_TRUE(profiled.value(QStringLiteral("samples")).toArray().isEmpty());
    EXPECT_EQ(profiled.value(QStringLiteral("message")).toString(), QString());
    EXPECT_FALSE(profileSampling());
}

} // namespace
