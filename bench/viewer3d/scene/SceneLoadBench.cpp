// Scene loading of a 4096 x 4096 DEM with a 4096 x 4096 orthophoto, 20,000
// roads and 20,000 buildings, against the I/O floor of the same sources: one
// GDALRasterIO of the DEM lattice, one of the imagery window and an OGR pass
// over both layers. The load reports its stage times (seconds) as counters,
// taken from its progress callback.
#include "viewer3d/scene/LoadControl.h"
#include "viewer3d/scene/SceneLoader.h"
#include "viewer3d/scene/SceneOptions.h"
#include "viewer3d/scene/TerrainMesh.h"

#include <QDir>
#include <QFileInfo>
#include <QString>

#include <benchmark/benchmark.h>
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kSceneLoadRaster = 4096;
// The grid of the default resolution (512) over the 4096 x 4096 DEM.
constexpr int kSceneLoadLattice = 512;
constexpr int kSceneLoadFeatures = 20000;
constexpr double kSceneLoadPixel = 10.0;
constexpr double kSceneLoadWest = 500000.0;
constexpr double kSceneLoadNorth = 5100000.0;

[[noreturn]] void sceneLoadFail(const std::string& what)
{
    std::fprintf(stderr, "scene load benchmark: %s\n", what.c_str());
    std::exit(1);
}

void sceneLoadRaster(const std::string& path, int bands, GDALDataType type, const std::vector<unsigned char>& row,
                     const std::function<void(int, std::vector<unsigned char>&)>& fill)
{
    const char* const options[] = {"TILED=YES", nullptr};
    GDALDatasetH dataset = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), kSceneLoadRaster, kSceneLoadRaster,
                                      bands, type, const_cast<char**>(options));
    if (!dataset)
        sceneLoadFail("cannot create " + path);
    double geoTransform[6] = {kSceneLoadWest, kSceneLoadPixel, 0.0, kSceneLoadNorth, 0.0, -kSceneLoadPixel};
    GDALSetGeoTransform(dataset, geoTransform);
    GDALSetProjection(dataset, "EPSG:32633");
    std::vector<unsigned char> buffer = row;
    const int size = GDALGetDataTypeSizeBytes(type);
    for (int y = 0; y < kSceneLoadRaster; ++y) {
        fill(y, buffer);
        for (int band = 1; band <= bands; ++band) {
            if (GDALRasterIO(GDALGetRasterBand(dataset, band), GF_Write, 0, y, kSceneLoadRaster, 1,
                             buffer.data() + std::size_t(band - 1) * kSceneLoadRaster * size, kSceneLoadRaster, 1,
                             type, 0, 0)
                != CE_None)
                sceneLoadFail("cannot write " + path);
        }
    }
    GDALClose(dataset);
}

// Lines of three vertices and squares, drawn with a fixed seed inside the
// DEM's inner part.
void sceneLoadVectors(const std::string& path, bool buildings)
{
    GDALDriverH driver = GDALGetDriverByName("ESRI Shapefile");
    GDALDatasetH dataset = GDALCreate(driver, path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
    if (!dataset)
        sceneLoadFail("cannot create " + path);
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(srs, 32633);
    OGRLayerH layer =
        GDALDatasetCreateLayer(dataset, buildings ? "buildings" : "roads", srs, buildings ? wkbPolygon : wkbLineString,
                               nullptr);
    OSRDestroySpatialReference(srs);
    OGRFieldDefnH field = OGR_Fld_Create(buildings ? "height" : "fclass", buildings ? OFTReal : OFTString);
    OGR_L_CreateField(layer, field, TRUE);
    OGR_Fld_Destroy(field);
    std::mt19937 random(buildings ? 17 : 11);
    const double span = kSceneLoadRaster * kSceneLoadPixel;
    std::uniform_real_distribution<double> position(0.05 * span, 0.95 * span);
    std::uniform_real_distribution<double> step(-60.0, 60.0);
    std::lognormal_distribution<double> side(2.5, 0.3);
    for (int i = 0; i < kSceneLoadFeatures; ++i) {
        OGRFeatureH feature = OGR_F_Create(OGR_L_GetLayerDefn(layer));
        const double x = kSceneLoadWest + position(random);
        const double y = kSceneLoadNorth - position(random);
        OGRGeometryH geometry = nullptr;
        if (buildings) {
            const double s = std::min(side(random), 60.0);
            OGRGeometryH ring = OGR_G_CreateGeometry(wkbLinearRing);
            OGR_G_AddPoint_2D(ring, x, y);
            OGR_G_AddPoint_2D(ring, x + s, y);
            OGR_G_AddPoint_2D(ring, x + s, y - s);
            OGR_G_AddPoint_2D(ring, x, y - s);
            OGR_G_AddPoint_2D(ring, x, y);
            geometry = OGR_G_CreateGeometry(wkbPolygon);
            OGR_G_AddGeometryDirectly(geometry, ring);
            OGR_F_SetFieldDouble(feature, 0, 6.0 + (i % 7) * 3.0);
        } else {
            geometry = OGR_G_CreateGeometry(wkbLineString);
            double px = x;
            double py = y;
            for (int k = 0; k < 3; ++k) {
                OGR_G_AddPoint_2D(geometry, px, py);
                px += step(random);
                py += step(random);
            }
            OGR_F_SetFieldString(feature, 0, i % 5 == 0 ? "primary" : "residential");
        }
        OGR_F_SetGeometryDirectly(feature, geometry);
        if (OGR_L_CreateFeature(layer, feature) != OGRERR_NONE)
            sceneLoadFail("cannot write " + path);
        OGR_F_Destroy(feature);
    }
    GDALClose(dataset);
}

// The project folder, made once and kept in the temporary folder.
const QString& sceneLoadFolder()
{
    static const QString folder = [] {
        GDALAllRegister();
        const QString path = QDir::tempPath() + QStringLiteral("/vantrel-bench-scene-load");
        QDir().mkpath(path);
        const std::string base = path.toStdString();
        if (!QFileInfo::exists(path + QStringLiteral("/dem.tif"))) {
            std::vector<unsigned char> row(std::size_t(kSceneLoadRaster) * sizeof(float));
            sceneLoadRaster(base + "/dem.tif", 1, GDT_Float32, row, [](int y, std::vector<unsigned char>& bytes) {
                auto* heights = reinterpret_cast<float*>(bytes.data());
                for (int x = 0; x < kSceneLoadRaster; ++x)
                    heights[x] = float(400.0 + 60.0 * std::sin(x * 0.004) * std::cos(y * 0.005) + 0.01 * y);
            });
        }
        if (!QFileInfo::exists(path + QStringLiteral("/ortophoto.tiff"))) {
            std::vector<unsigned char> row(std::size_t(kSceneLoadRaster) * 3);
            sceneLoadRaster(base + "/ortophoto.tiff", 3, GDT_Byte, row, [](int y, std::vector<unsigned char>& bytes) {
                for (int x = 0; x < kSceneLoadRaster; ++x) {
                    bytes[std::size_t(x)] = static_cast<unsigned char>(x);
                    bytes[std::size_t(kSceneLoadRaster + x)] = static_cast<unsigned char>(y);
                    bytes[std::size_t(2 * kSceneLoadRaster + x)] = static_cast<unsigned char>(x ^ y);
                }
            });
        }
        if (!QFileInfo::exists(path + QStringLiteral("/roads.shp")))
            sceneLoadVectors(base + "/roads.shp", false);
        if (!QFileInfo::exists(path + QStringLiteral("/buildings.shp")))
            sceneLoadVectors(base + "/buildings.shp", true);
        return path;
    }();
    return folder;
}

// Stage boundaries: each stage runs from its first text to the next one's.
const std::vector<std::pair<const char*, const char*>>& sceneLoadStages()
{
    static const std::vector<std::pair<const char*, const char*>> stages{
        {"Reading terrain metadata", "terrain_samples_s"},
        {"Reading orthophoto", "imagery_s"},
        {"Counting valid terrain triangles", "terrain_patches_s"},
        {"Preparing terrain LOD hierarchy", "lod_hierarchy_s"},
        {"Reading roads", "roads_s"},
        {"Reading buildings", "buildings_s"},
        {"Protecting vector placement in terrain LOD", "final_structures_s"},
        {"Ready", nullptr},
    };
    return stages;
}

void BM_LoadScene(benchmark::State& state)
{
    const QString& folder = sceneLoadFolder();
    const Vantrel3D::SceneOptions options;
    std::map<QString, std::chrono::steady_clock::time_point> firsts;
    Vantrel3D::LoadControl control;
    control.progress = [&firsts](int, const QString& text) {
        firsts.emplace(text, std::chrono::steady_clock::now());
    };
    std::map<std::string, double> totals;
    for (auto _ : state) {
        firsts.clear();
        Vantrel3D::TerrainMesh mesh;
        QString summary;
        QString error;
        if (!Vantrel3D::loadScene(folder, options, mesh, summary, error, control))
            sceneLoadFail(error.toStdString());
        benchmark::DoNotOptimize(mesh.vertices.data());
        state.PauseTiming();
        const auto& stages = sceneLoadStages();
        for (std::size_t i = 0; i + 1 < stages.size(); ++i) {
            const auto begin = firsts.find(QString::fromUtf8(stages[i].first));
            const auto end = firsts.find(QString::fromUtf8(stages[i + 1].first));
            if (begin != firsts.end() && end != firsts.end())
                totals[stages[i].second] += std::chrono::duration<double>(end->second - begin->second).count();
        }
        state.SetLabel(summary.section(QStringLiteral(" | "), 1, 4).toStdString());
        mesh = Vantrel3D::TerrainMesh();
        state.ResumeTiming();
    }
    for (const auto& [name, seconds] : totals)
        state.counters[name] = benchmark::Counter(seconds / double(state.iterations()));
}
BENCHMARK(BM_LoadScene)->Unit(benchmark::kMillisecond)->Iterations(2);

// What any loader must read: the 512 x 512 DEM lattice, the 4096 x 4096
// imagery window and every feature of both layers with its field.
void BM_SceneSourcesIoFloor(benchmark::State& state)
{
    const std::string folder = sceneLoadFolder().toStdString();
    std::vector<float> lattice(std::size_t(kSceneLoadLattice) * kSceneLoadLattice);
    std::vector<unsigned char> imagery(std::size_t(kSceneLoadRaster) * kSceneLoadRaster * 4);
    for (auto _ : state) {
        GDALDatasetH dem = GDALOpen((folder + "/dem.tif").c_str(), GA_ReadOnly);
        if (!dem || GDALRasterIO(GDALGetRasterBand(dem, 1), GF_Read, 0, 0, kSceneLoadRaster, kSceneLoadRaster,
                                 lattice.data(), kSceneLoadLattice, kSceneLoadLattice, GDT_Float32, 0, 0)
                        != CE_None)
            sceneLoadFail("cannot read the DEM");
        GDALClose(dem);
        GDALDatasetH photo = GDALOpen((folder + "/ortophoto.tiff").c_str(), GA_ReadOnly);
        int bands[3] = {1, 2, 3};
        if (!photo || GDALDatasetRasterIO(photo, GF_Read, 0, 0, kSceneLoadRaster, kSceneLoadRaster, imagery.data(),
                                          kSceneLoadRaster, kSceneLoadRaster, GDT_Byte, 3, bands, 4,
                                          4 * kSceneLoadRaster, 1)
                              != CE_None)
            sceneLoadFail("cannot read the orthophoto");
        GDALClose(photo);
        std::size_t points = 0;
        for (const char* name : {"/roads.shp", "/buildings.shp"}) {
            GDALDatasetH vectors = GDALOpenEx((folder + name).c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
            if (!vectors)
                sceneLoadFail("cannot open the vectors");
            OGRLayerH layer = GDALDatasetGetLayer(vectors, 0);
            OGR_L_ResetReading(layer);
            while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
                OGRGeometryH geometry = OGR_F_GetGeometryRef(feature);
                if (OGR_G_GetGeometryCount(geometry) > 0)
                    geometry = OGR_G_GetGeometryRef(geometry, 0);
                points += std::size_t(OGR_G_GetPointCount(geometry));
                benchmark::DoNotOptimize(OGR_F_GetFieldAsString(feature, 0));
                OGR_F_Destroy(feature);
            }
            GDALClose(vectors);
        }
        benchmark::DoNotOptimize(points);
        benchmark::DoNotOptimize(lattice.data());
        benchmark::DoNotOptimize(imagery.data());
    }
}
BENCHMARK(BM_SceneSourcesIoFloor)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
