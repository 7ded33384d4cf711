// Layers in a shown globe window on a lavapipe device: buildings whose bases
// are sampled from the terrain a DEM layer brings, and overlapping rasters
// stacked in layer id order.

#include "globe/interop/InteropLayers.h"

#include "globe/interop/InteropLayersState.h"
#include "globe/renderer/RuntimeWindow.h"

#include "support/globe/tiles/LocalLayerTestFixtures.h"
#include "tests/formats/gdal/support/VectorFixtures.h"
#include "tests/globe/renderer/RuntimeFrameTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace Vantrel3D::GlobeRuntime::InteropLayersTerrainTesting {

using namespace Vantrel3D::GlobeRuntime::Testing;
using Vantrel::Formats::Tests::FixtureFeature;
using Vantrel::Formats::Tests::FixtureLayer;

class InteropLayersTerrainTest : public RuntimeFrameTest {
protected:
    void TearDown() override
    {
        layers.reset();
        RuntimeFrameTest::TearDown();
    }

    // Steps the jobs (and the window) until the job is terminal; its status.
    QString run(std::uint64_t job)
    {
        QString status;
        waitFor(
            [&] {
                layers->advance();
                status = layers->jobState(job).value(QStringLiteral("status")).toString();
                window->requestUpdate();
                return status != QLatin1String("queued") && status != QLatin1String("running");
            },
            120000);
        return status;
    }

    QTemporaryDir folder;
    RuntimeWindow* window = nullptr;
    std::unique_ptr<InteropLayers> layers;
};

TEST_F(InteropLayersTerrainTest, BuildingsStandOnSampledDemTerrain)
{
    const QString demPath = QDir(folder.path()).filePath(QStringLiteral("dem.tif"));
    LocalLayerTest::GridSpec spec;
    spec.projection = QStringLiteral("EPSG:4326");
    spec.geoTransform = std::array<double, 6>{10.0, 0.005, 0.0, 45.32, 0.0, -0.005};
    ASSERT_TRUE(LocalLayerTest::createGrid(demPath, spec, [](int, int x, int y) { return 100.0 + x + y; }));
    FixtureLayer squares{QStringLiteral("squares"), wkbPolygon, 4326, {{QStringLiteral("h"), OFTInteger}}, {}, {}};
    for (int i = 0; i < 3; ++i) {
        const double x = 10.15 + 0.002 * i;
        squares.features.append(FixtureFeature{
            QStringLiteral("POLYGON ((%1 45.15, %2 45.15, %2 45.151, %1 45.151, %1 45.15))").arg(x).arg(x + 0.001),
            {10 * (i + 1)}});
    }
    const QString shapes = QDir(folder.path()).filePath(QStringLiteral("squares.shp"));
    ASSERT_TRUE(Vantrel::Formats::Tests::createDataset(shapes, QStringLiteral("ESRI Shapefile"), {squares}));

    RuntimeOptions options = offline();
    options.atmosphereEnabled = false;
    options.spaceBackgroundEnabled = false;
    options.basemap = -1;
    options.terrainMaxZoom = 15;
    const Shown shown = show(options, 320, 240);
    if (!shown.renderer)
        GTEST_SKIP() << "no Vulkan device";
    window = shown.window;
    layers = std::make_unique<InteropLayers>(*window, GlobeEventSink());

    EXPECT_EQ(run(layers->submit(QStringLiteral("dem"), QJsonObject{{"id", "dem"}, {"path", demPath}})),
        QStringLiteral("completed"));
    EXPECT_EQ(run(layers->submit(QStringLiteral("vector"), QJsonObject{{"id", "b"}, {"path", shapes}})),
        QStringLiteral("completed"));
    window->setCamera(lookingAt(10.152, 45.1505, 3000.0 / kR));
    ASSERT_TRUE(waitFor(
        [&] {
            double height = 0.0;
            window->requestUpdate();
            return window->elevationAt(unitVector(10.152, 45.1505), height);
        }));
    settle(*window, 600);

    // The terrain may still refine while the buildings prepare: retry then.
    QString status;
    QString error;
    for (int attempt = 0; attempt < 5; ++attempt) {
        const std::uint64_t job = layers->submit(QStringLiteral("buildings"),
            QJsonObject{{"id", "b"}, {"baseMode", "currentTerrain"}, {"heightField", "h"}});
        status = run(job);
        error = layers->jobState(job).value(QStringLiteral("error")).toString();
        if (error != QLatin1String("Terrain changed during extrusion; retry."))
            break;
        settle(*window, 600);
    }
    EXPECT_EQ(status, QStringLiteral("completed")) << error.toStdString();
    const auto& layer = *layers->state().layers.at(QStringLiteral("b"));
    EXPECT_TRUE(layer.extruded);
    EXPECT_EQ(layer.statistics.value(QStringLiteral("extrudedPolygons")).toInt(), 3);
}

TEST_F(InteropLayersTerrainTest, RastersStackInIdOrderOnScreen)
{
    const auto colourRaster = [&](const QString& name, int red, int blue) {
        LocalLayerTest::GridSpec spec;
        spec.width = 32;
        spec.height = 32;
        spec.bands = 3;
        spec.type = GDT_Byte;
        spec.projection = QStringLiteral("EPSG:4326");
        spec.geoTransform = std::array<double, 6>{10.0, 0.01, 0.0, 45.32, 0.0, -0.01};
        const QString path = QDir(folder.path()).filePath(name);
        EXPECT_TRUE(LocalLayerTest::createGrid(path, spec, [&](int band, int, int) {
            return band == 1 ? red : band == 3 ? blue : 0;
        }));
        return path;
    };
    RuntimeOptions options = bareGlobe();
    options.basemap = -1;
    options.sunlightEnabled = false;
    const Shown shown = show(options, 160, 120);
    if (!shown.renderer)
        GTEST_SKIP() << "no Vulkan device";
    window = shown.window;
    layers = std::make_unique<InteropLayers>(*window, GlobeEventSink());
    EXPECT_EQ(run(layers->submit(QStringLiteral("raster"),
                  QJsonObject{{"id", "b-blue"}, {"path", colourRaster(QStringLiteral("blue.tif"), 0, 255)}})),
        QStringLiteral("completed"));
    EXPECT_EQ(run(layers->submit(QStringLiteral("raster"),
                  QJsonObject{{"id", "a-red"}, {"path", colourRaster(QStringLiteral("red.tif"), 255, 0)}})),
        QStringLiteral("completed"));
    window->setCamera(lookingAt(10.16, 45.16, 20000.0 / kR));

    // Blue (sorting last) lies on top wherever both cover the ground.
    QColor centre;
    const bool blue = waitFor(
        [&] {
            window->requestUpdate();
            if (!drawMore(*window, 1))
                return false;
            centre = grab(*window).pixelColor(80, 60);
            return centre.blue() > 150 && centre.red() < 40;
        },
        60000);
    EXPECT_TRUE(blue) << centre.name().toStdString();

    // Hiding blue shows red.
    layers->setVisible(QStringLiteral("b-blue"), false);
    const bool red = waitFor(
        [&] {
            window->requestUpdate();
            if (!drawMore(*window, 1))
                return false;
            centre = grab(*window).pixelColor(80, 60);
            return centre.red() > 150 && centre.blue() < 40;
        },
        60000);
    EXPECT_TRUE(red) << centre.name().toStdString();
}

} // namespace Vantrel3D::GlobeRuntime::InteropLayersTerrainTesting
