#include "viewer3d/scene/GeoidGrid.h"
#include "viewer3d/scene/SceneTerrainSampler.h"

#include <QTemporaryDir>

#include <gdal.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

using Vantrel3D::SceneTerrainSampler;
using Vantrel3D::TerrainVertex;

namespace {

// A 0.05-degree EPSG:4326 undulation grid over 5..15 E, 40..50 N.
bool samplerWriteGeoid(const QString& path)
{
    GDALAllRegister();
    GDALDatasetH ds =
        GDALCreate(GDALGetDriverByName("GTiff"), path.toUtf8().constData(), 200, 200, 1, GDT_Float32, nullptr);
    if (!ds)
        return false;
    double transform[6] = {5.0, 0.05, 0.0, 50.0, 0.0, -0.05};
    GDALSetGeoTransform(ds, transform);
    GDALSetProjection(ds, "EPSG:4326");
    std::vector<float> values(200 * 200);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 200; ++x)
            values[std::size_t(y * 200 + x)] = float(45.0 + 3.0 * std::sin(x * 0.07) - 2.0 * std::cos(y * 0.05));
    }
    const bool ok = GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, 0, 200, 200, values.data(), 200, 200,
                                 GDT_Float32, 0, 0)
                    == CE_None;
    GDALClose(ds);
    return ok;
}

// A UTM 32N lattice of 30 m around 9 E, 45 N.
std::shared_ptr<SceneTerrainSampler> samplerMake()
{
    auto sampler = std::make_shared<SceneTerrainSampler>();
    sampler->scene = Vantrel3D::SceneReference(Vantrel3D::Geodetic{9.0, 45.0, 0.0});
    sampler->scene.renderScale = 2.0 / 20000.0;
    sampler->latticeFrame.originX = 500000.0;
    sampler->latticeFrame.originY = 4985000.0;
    sampler->latticeFrame.xPerColumn = 30.0;
    sampler->latticeFrame.xPerRow = 0.0;
    sampler->latticeFrame.yPerColumn = 0.0;
    sampler->latticeFrame.yPerRow = -30.0;
    sampler->demToWgs84 = std::make_shared<Vantrel3D::HorizontalTransform>(QStringLiteral("EPSG:32632"));
    return sampler;
}

float samplerRawHeight(int column, int row)
{
    return 150.0f + 0.5f * float(column) - 0.25f * float(row);
}

} // namespace

TEST(SceneTerrainSampler, PositionsFollowTheSceneFramesWithoutImagery)
{
    const auto sampler = samplerMake();
    sampler->scene.terrainHeight.scale = 0.5;
    sampler->scene.terrainHeight.offset = 3.0;
    const Vantrel3D::HorizontalTransform utm(QStringLiteral("EPSG:32632"));
    const Vantrel3D::SceneReference scene = sampler->scene;
    for (const auto& [column, row] : {std::pair{0, 0}, std::pair{17, 4}, std::pair{300, 250}}) {
        const float raw = samplerRawHeight(column, row);
        const TerrainVertex v = sampler->vertexAt(column, row, raw);
        const Vantrel3D::Geodetic g = utm.toWgs84(500000.0 + 30.0 * column, 4985000.0 - 30.0 * row, 0.0);
        const float metres = float(0.5 * raw + 3.0);
        const Vantrel3D::Vec3d expected =
            scene.toRender(scene.toEnu(Vantrel3D::Geodetic{g.longitude, g.latitude, metres}), 1.0);
        EXPECT_EQ(v.position[0], float(expected.x));
        EXPECT_EQ(v.position[1], float(expected.y));
        EXPECT_EQ(v.position[2], float(expected.z));
        EXPECT_EQ(v.texcoord[0], -1.0f);
        EXPECT_EQ(v.texcoord[1], -1.0f);
        const float rest[16] = {0, 1, 0, -1, -1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
        EXPECT_EQ(std::memcmp(reinterpret_cast<const char*>(&v) + 12, rest, 15 * sizeof(float)), 0);
    }
}

TEST(SceneTerrainSampler, ImageryCoordinatesAreThePixelCentresInTheWindow)
{
    const auto sampler = samplerMake();
    sampler->imageryTransform = std::make_shared<Vantrel3D::HorizontalTransform>(QStringLiteral("EPSG:4326"));
    sampler->imageryFrame.originX = 8.0;
    sampler->imageryFrame.originY = 46.0;
    sampler->imageryFrame.xPerColumn = 0.001;
    sampler->imageryFrame.xPerRow = 0.0;
    sampler->imageryFrame.yPerColumn = 0.0;
    sampler->imageryFrame.yPerRow = -0.001;
    sampler->imageryWindow = QRect(100, 50, 2000, 1500);
    const Vantrel3D::HorizontalTransform utm(QStringLiteral("EPSG:32632"));
    const TerrainVertex v = sampler->vertexAt(40, 60, 200.0f);
    const Vantrel3D::Geodetic g = utm.toWgs84(500000.0 + 1200.0, 4985000.0 - 1800.0, 0.0);
    EXPECT_NEAR(v.texcoord[0], ((g.longitude - 8.0) / 0.001 + 0.5 - 100.0) / 2000.0, 1e-6);
    EXPECT_NEAR(v.texcoord[1], ((46.0 - g.latitude) / 0.001 + 0.5 - 50.0) / 1500.0, 1e-6);
}

TEST(SceneTerrainSampler, OrthometricHeightsAddTheGeoidAndShareItAcrossThreads)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath("geoid.tif");
    ASSERT_TRUE(samplerWriteGeoid(path));
    const auto grid = std::make_shared<Vantrel3D::GeoidGrid>(path);
    const auto sampler = samplerMake();
    sampler->scene.terrainHeight.datum = Vantrel3D::HeightDatum::Orthometric;
    sampler->scene.terrainHeight.geoid = [grid](double longitude, double latitude) {
        return grid->undulationAt(longitude, latitude);
    };

    const Vantrel3D::HorizontalTransform utm(QStringLiteral("EPSG:32632"));
    const Vantrel3D::Geodetic g = utm.toWgs84(500000.0 + 30.0 * 5, 4985000.0 - 30.0 * 7, 0.0);
    const TerrainVertex one = sampler->vertexAt(5, 7, 100.0f);
    Vantrel3D::GeoidGrid oracle(path);
    const float ellipsoidal = float(100.0 + oracle.undulationAt(g.longitude, g.latitude));
    const Vantrel3D::Vec3d expected = sampler->scene.toRender(
        sampler->scene.toEnu(Vantrel3D::Geodetic{g.longitude, g.latitude, ellipsoidal}), 1.0);
    EXPECT_EQ(one.position[1], float(expected.y));

    // The loader and a demand worker on one sampler: the same vertices as one
    // thread alone.
    constexpr int side = 90;
    const auto run = [&](std::vector<TerrainVertex>& out, bool reversed) {
        out.resize(std::size_t(side) * side);
        for (int i = 0; i < side * side; ++i) {
            const int k = reversed ? side * side - 1 - i : i;
            out[std::size_t(k)] = sampler->vertexAt(k % side * 7, k / side * 9, samplerRawHeight(k % side, k / side));
        }
    };
    std::vector<TerrainVertex> single;
    run(single, false);
    grid->blocks.clear();
    std::vector<TerrainVertex> loader;
    std::vector<TerrainVertex> worker;
    std::thread a([&] { run(loader, false); });
    std::thread b([&] { run(worker, true); });
    a.join();
    b.join();
    EXPECT_EQ(std::memcmp(loader.data(), single.data(), single.size() * sizeof(TerrainVertex)), 0);
    EXPECT_EQ(std::memcmp(worker.data(), single.data(), single.size() * sizeof(TerrainVertex)), 0);
}
