// A 4096-sample terrain profile across a 512 x 512 DEM, sampled the way the
// profile tool of the C interface samples it (planTerrainProfile, then
// advanceTerrainProfile in slices of 32 over the viewer controller's terrain
// height) next to GDAL's bilinear sampling of the same DEM at the same
// positions, one GDALRasterIOEx call with GRIORA_Bilinear per point. The
// tool's 15 ms slice cadence is left out: it is a fixed pause, not work.

#include "viewer3d/geometry/HorizontalTransform.h"
#include "viewer3d/geometry/MeasurementPoint.h"
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/geometry/TerrainProfile.h"
#include "viewer3d/interop/ViewerController.h"
#include "viewer3d/interop/ViewerWindows.h"
#include "viewer3d/scene/LoadControl.h"
#include "viewer3d/scene/LoadedScene.h"
#include "viewer3d/scene/SceneOptions.h"

#include <benchmark/benchmark.h>

#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QWindow>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int profileBenchPixels = 512;
constexpr double profileBenchWest = 400000.0;
constexpr double profileBenchNorth = 4605120.0;
constexpr double profileBenchPixel = 10.0;
constexpr std::uint64_t profileBenchSlice = 32;

// Rolling hills from a few seeded waves, metres.
bool profileBenchWriteDem(const QString& path)
{
    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
    if (!driver)
        return false;
    std::unique_ptr<GDALDataset> dataset(driver->Create(path.toUtf8().constData(), profileBenchPixels,
                                                        profileBenchPixels, 1, GDT_Float32, nullptr));
    if (!dataset)
        return false;
    double transform[6] = {profileBenchWest, profileBenchPixel, 0.0, profileBenchNorth, 0.0, -profileBenchPixel};
    OGRSpatialReference utm;
    utm.importFromEPSG(32631);
    char* wkt = nullptr;
    utm.exportToWkt(&wkt);
    dataset->SetProjection(wkt);
    CPLFree(wkt);
    dataset->SetGeoTransform(transform);
    std::mt19937 random(200);
    std::uniform_real_distribution<double> phase(0.0, 6.283);
    const double a = phase(random), b = phase(random), c = phase(random);
    std::vector<float> heights(std::size_t(profileBenchPixels) * profileBenchPixels);
    for (int row = 0; row < profileBenchPixels; ++row) {
        for (int column = 0; column < profileBenchPixels; ++column) {
            const double x = column / 40.0, y = row / 55.0;
            heights[std::size_t(row) * profileBenchPixels + column]
                = float(300.0 + 40.0 * std::sin(x + a) * std::cos(y + b) + 12.0 * std::sin(2.7 * x + 1.9 * y + c));
        }
    }
    return dataset->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, profileBenchPixels, profileBenchPixels,
                                               heights.data(), profileBenchPixels, profileBenchPixels, GDT_Float32,
                                               0, 0)
        == CE_None;
}

struct ProfileBenchScene {
    QTemporaryDir folder;
    QString dem;
    std::unique_ptr<QWindow> window{Vantrel3D::createViewerWindow(nullptr)};
    std::unique_ptr<Vantrel3D::ViewerController> controller;
    std::shared_ptr<const Vantrel3D::SceneReference> reference;
    std::vector<Vantrel3D::MeasurementPoint> points;
    // UTM positions of the planned samples, for the GDAL peer.
    std::vector<std::array<double, 2>> utmSamples;
    // Heights the tool sampled, to compare with GDAL's.
    std::vector<double> toolHeights;
    std::size_t sampleCount = 0;
    QString error;

    ProfileBenchScene()
    {
        dem = folder.filePath(QStringLiteral("dem.tif"));
        if (!profileBenchWriteDem(dem)) {
            error = QStringLiteral("DEM not written");
            return;
        }
        Vantrel3D::SceneOptions options;
        options.terrainPath = dem;
        options.imageryPath.clear();
        options.roadsPath.clear();
        options.buildingsPath.clear();
        options.terrainResolution = 1024;
        options.heightFromProject = true;
        std::unique_ptr<Vantrel3D::LoadedScene> scene
            = Vantrel3D::loadPreparedScene(folder.path(), options, error, Vantrel3D::LoadControl());
        controller = std::make_unique<Vantrel3D::ViewerController>(window.get());
        if (!scene || !controller->setScene(std::move(scene), error))
            return;
        reference = controller->reference();

        // Corner to corner, 100 m inside the DEM: about 7 km, so the kernel
        // spreads the 4096 samples over the line.
        const Vantrel3D::HorizontalTransform utm(QStringLiteral("EPSG:32631"));
        const double span = profileBenchPixels * profileBenchPixel;
        for (const auto& corner : { std::array<double, 2> { profileBenchWest + 100.0, profileBenchNorth - 100.0 },
                 std::array<double, 2> { profileBenchWest + span - 100.0, profileBenchNorth - span + 100.0 } }) {
            Vantrel3D::MeasurementPoint point;
            point.position = utm.toWgs84(corner[0], corner[1], 300.0);
            points.push_back(point);
        }
        const Vantrel3D::TerrainProfile planned = Vantrel3D::planTerrainProfile(*reference, points, 1.0, 4096);
        sampleCount = planned.samples.size();
        for (const Vantrel3D::TerrainProfileSample& sample : planned.samples) {
            const Vantrel3D::Geodetic at = reference->fromEnu(reference->fromRender(sample.render, 1.0));
            utmSamples.push_back(utm.fromWgs84(at.longitude, at.latitude));
        }
    }
};

// Made on first use; dropped before the application goes.
std::unique_ptr<ProfileBenchScene> profileBenchShared;

ProfileBenchScene& profileBenchScene()
{
    if (!profileBenchShared)
        profileBenchShared = std::make_unique<ProfileBenchScene>();
    return *profileBenchShared;
}

void BM_ProfileToolSampling(benchmark::State& state)
{
    ProfileBenchScene& scene = profileBenchScene();
    if (!scene.reference) {
        state.SkipWithError(scene.error.toUtf8().constData());
        return;
    }
    Vantrel3D::ViewerController& controller = *scene.controller;
    const std::shared_ptr<const Vantrel3D::SceneReference> reference = scene.reference;
    const Vantrel3D::TerrainHeightSampler sampler
        = [&controller, &reference](float x, float z) { return controller.terrainRenderHeight(reference, x, z); };
    double missing = 0.0;
    for (auto _ : state) {
        Vantrel3D::TerrainProfile profile = Vantrel3D::planTerrainProfile(*reference, scene.points, 1.0, 4096);
        while (profile.nextSample < profile.samples.size())
            Vantrel3D::advanceTerrainProfile(profile, *reference, sampler, profileBenchSlice);
        missing = double(profile.missingSamples);
        benchmark::DoNotOptimize(profile.ascent);
        state.PauseTiming();
        scene.toolHeights.clear();
        for (const Vantrel3D::TerrainProfileSample& sample : profile.samples)
            scene.toolHeights.push_back(sample.height.value_or(NAN));
        state.ResumeTiming();
    }
    state.counters["samples"] = double(scene.sampleCount);
    state.counters["missing"] = missing;
}
BENCHMARK(BM_ProfileToolSampling)->Unit(benchmark::kMillisecond);

void BM_GdalBilinearSampling(benchmark::State& state)
{
    ProfileBenchScene& scene = profileBenchScene();
    std::unique_ptr<GDALDataset> dataset(
        GDALDataset::Open(scene.dem.toUtf8().constData(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    if (!dataset || scene.utmSamples.empty()) {
        state.SkipWithError("DEM not readable");
        return;
    }
    const GDALRasterBandH band = GDALRasterBand::ToHandle(dataset->GetRasterBand(1));
    double sum = 0.0;
    double difference = 0.0;
    for (auto _ : state) {
        sum = 0.0;
        difference = 0.0;
        for (std::size_t i = 0; i < scene.utmSamples.size(); ++i) {
            const std::array<double, 2>& at = scene.utmSamples[i];
            // A one-pixel floating window centred on the point, inside a
            // two-pixel integer window, so that GDAL resamples it.
            const double x = (at[0] - profileBenchWest) / profileBenchPixel - 0.5;
            const double y = (profileBenchNorth - at[1]) / profileBenchPixel - 0.5;
            const int x0 = std::clamp(int(std::floor(x)), 0, profileBenchPixels - 2);
            const int y0 = std::clamp(int(std::floor(y)), 0, profileBenchPixels - 2);
            GDALRasterIOExtraArg extra;
            INIT_RASTERIO_EXTRA_ARG(extra);
            extra.eResampleAlg = GRIORA_Bilinear;
            extra.bFloatingPointWindowValidity = TRUE;
            extra.dfXOff = x;
            extra.dfYOff = y;
            extra.dfXSize = 1.0;
            extra.dfYSize = 1.0;
            float height = 0.0f;
            if (GDALRasterIOEx(band, GF_Read, x0, y0, 2, 2, &height, 1, 1, GDT_Float32, 0, 0, &extra) != CE_None) {
                state.SkipWithError("RasterIO failed");
                return;
            }
            sum += height;
            if (i < scene.toolHeights.size())
                difference = std::max(difference, std::abs(scene.toolHeights[i] - height));
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["samples"] = double(scene.utmSamples.size());
    // Largest height difference to the tool's samples, metres (the tool reads
    // the displayed mesh, GDAL the DEM's pixels).
    state.counters["maxDifference"] = difference;
}
BENCHMARK(BM_GdalBilinearSampling)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    profileBenchShared.reset();
    return 0;
}
