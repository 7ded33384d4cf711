// A full 33 x 33 globe viewshed advanced in the host's 128-step budget over a
// DEM of seeded hills, against gdal_viewshed on the same DEM, observer and
// radius, timed as a child process. The globe reads heights from the DEM
// warped to longitude/latitude once (as its terrain tiles hold them).

#include "globe/interop/AnalysisInput.h"
#include "globe/interop/GlobeTerrainAnalysis.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>

#include <gdal.h>
#include <gdal_utils.h>
#include <ogr_srs_api.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Vantrel3D::GlobeRuntime::AnalysisSettings;
using Vantrel3D::GlobeRuntime::GlobeTerrainAnalysis;
using Vantrel3D::GlobeRuntime::Vec3;

constexpr int kSize = 256;
constexpr double kCell = 10.0;
constexpr double kWest = 500000.0;
constexpr double kNorth = 5002560.0;
constexpr double kRadius = 1000.0;
constexpr double kEyeHeight = 1.7;

// Heights in a longitude/latitude grid, sampled bilinearly.
struct GeographicGrid {
    std::vector<float> heights;
    int width = 0;
    int height = 0;
    std::array<double, 6> transform{};

    bool at(double longitude, double latitude, double& value) const
    {
        const double x = (longitude - transform[0]) / transform[1] - 0.5;
        const double y = (latitude - transform[3]) / transform[5] - 0.5;
        if (!(x >= 0.0 && y >= 0.0 && x < width - 1 && y < height - 1))
            return false;
        const int ix = int(x);
        const int iy = int(y);
        const double fx = x - ix;
        const double fy = y - iy;
        const auto h = [&](int cx, int cy) { return double(heights[std::size_t(cy) * width + cx]); };
        value = (h(ix, iy) * (1 - fx) + h(ix + 1, iy) * fx) * (1 - fy)
            + (h(ix, iy + 1) * (1 - fx) + h(ix + 1, iy + 1) * fx) * fy;
        return true;
    }
};

struct Fixture {
    QTemporaryDir folder;
    std::string demPath;
    std::string outputPath;
    GeographicGrid grid;
    double observerLongitude = 0.0;
    double observerLatitude = 0.0;
    bool ready = false;

    Fixture()
    {
        GDALAllRegister();
        demPath = QDir(folder.path()).filePath(QStringLiteral("hills.tif")).toStdString();
        outputPath = QDir(folder.path()).filePath(QStringLiteral("viewshed.tif")).toStdString();
        ready = writeHills() && warpToGeographic() && observerPosition();
    }

    // Twenty seeded Gaussian hills 20..120 m high on a 100 m plain, UTM 33N.
    bool writeHills() const
    {
        GDALDriverH driver = GDALGetDriverByName("GTiff");
        GDALDatasetH dataset = GDALCreate(driver, demPath.c_str(), kSize, kSize, 1, GDT_Float32, nullptr);
        if (!dataset)
            return false;
        double transform[6] = {kWest, kCell, 0.0, kNorth, 0.0, -kCell};
        GDALSetGeoTransform(dataset, transform);
        OGRSpatialReferenceH utm = OSRNewSpatialReference(nullptr);
        OSRImportFromEPSG(utm, 32633);
        GDALSetSpatialRef(dataset, utm);
        OSRDestroySpatialReference(utm);
        std::mt19937 random(281);
        std::uniform_real_distribution<double> place(0.0, kSize);
        std::uniform_real_distribution<double> rise(20.0, 120.0);
        std::uniform_real_distribution<double> spread(5.0, 25.0);
        struct Hill {
            double x, y, h, s;
        };
        std::vector<Hill> hills;
        for (int i = 0; i < 20; ++i)
            hills.push_back({place(random), place(random), rise(random), spread(random)});
        std::vector<float> values(std::size_t(kSize) * kSize);
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x) {
                double z = 100.0;
                for (const Hill& hill : hills) {
                    const double d2 = ((x - hill.x) * (x - hill.x) + (y - hill.y) * (y - hill.y)) / (hill.s * hill.s);
                    z += hill.h * std::exp(-d2);
                }
                values[std::size_t(y) * kSize + x] = float(z);
            }
        }
        const CPLErr written = GDALRasterIO(GDALGetRasterBand(dataset, 1), GF_Write, 0, 0, kSize, kSize, values.data(),
                                            kSize, kSize, GDT_Float32, 0, 0);
        GDALClose(dataset);
        return written == CE_None;
    }

    bool warpToGeographic()
    {
        GDALDatasetH source = GDALOpen(demPath.c_str(), GA_ReadOnly);
        if (!source)
            return false;
        char* arguments[] = {const_cast<char*>("-of"), const_cast<char*>("MEM"), const_cast<char*>("-t_srs"),
                             const_cast<char*>("EPSG:4326"), const_cast<char*>("-r"), const_cast<char*>("bilinear"),
                             nullptr};
        GDALWarpAppOptions* options = GDALWarpAppOptionsNew(arguments, nullptr);
        GDALDatasetH warped = GDALWarp("", nullptr, 1, &source, options, nullptr);
        GDALWarpAppOptionsFree(options);
        GDALClose(source);
        if (!warped)
            return false;
        grid.width = GDALGetRasterXSize(warped);
        grid.height = GDALGetRasterYSize(warped);
        GDALGetGeoTransform(warped, grid.transform.data());
        grid.heights.resize(std::size_t(grid.width) * grid.height);
        const CPLErr read = GDALRasterIO(GDALGetRasterBand(warped, 1), GF_Read, 0, 0, grid.width, grid.height,
                                         grid.heights.data(), grid.width, grid.height, GDT_Float32, 0, 0);
        GDALClose(warped);
        return read == CE_None;
    }

    // The DEM's centre in longitude and latitude.
    bool observerPosition()
    {
        OGRSpatialReferenceH utm = OSRNewSpatialReference(nullptr);
        OGRSpatialReferenceH wgs84 = OSRNewSpatialReference(nullptr);
        OSRImportFromEPSG(utm, 32633);
        OSRImportFromEPSG(wgs84, 4326);
        OSRSetAxisMappingStrategy(wgs84, OAMS_TRADITIONAL_GIS_ORDER);
        OGRCoordinateTransformationH transform = OCTNewCoordinateTransformation(utm, wgs84);
        double x = kWest + kSize * kCell / 2.0;
        double y = kNorth - kSize * kCell / 2.0;
        const bool ok = transform && OCTTransform(transform, 1, &x, &y, nullptr);
        observerLongitude = x;
        observerLatitude = y;
        OCTDestroyCoordinateTransformation(transform);
        OSRDestroySpatialReference(utm);
        OSRDestroySpatialReference(wgs84);
        return ok;
    }
};

Fixture& fixture()
{
    static Fixture instance;
    return instance;
}

} // namespace

static void BM_GlobeViewshed(benchmark::State& state)
{
    Fixture& f = fixture();
    if (!f.ready) {
        state.SkipWithError("DEM fixture failed");
        return;
    }
    const GeographicGrid& grid = f.grid;
    const GlobeTerrainAnalysis::HeightFunction heights = [&grid](const Vec3& direction, double& metres) {
        const auto g = Vantrel3D::GlobeRuntime::geodeticOfDirection(direction, 0.0);
        return grid.at(g.longitude, g.latitude, metres);
    };
    const Vec3 observer = Vantrel3D::GlobeRuntime::directionOfGeodetic({f.observerLongitude, f.observerLatitude, 0.0});
    AnalysisSettings settings;
    settings.radiusMetres = kRadius;
    settings.spacingMetres = kCell;
    std::int64_t steps = 0;
    std::int64_t queries = 0;
    for (auto _ : state) {
        GlobeTerrainAnalysis analysis;
        analysis.plan(GlobeTerrainAnalysis::kViewshed, {observer}, settings, heights);
        while (analysis.running()) {
            analysis.advance(128);
            ++steps;
        }
        if (!analysis.viewshed || !analysis.error.isEmpty()) {
            state.SkipWithError("Viewshed failed");
            return;
        }
        queries += std::int64_t(analysis.viewshed->samplesTaken);
        benchmark::DoNotOptimize(analysis.viewshed->cells.data());
    }
    state.counters["steps"] = double(steps) / double(state.iterations());
    state.counters["queries"] = double(queries) / double(state.iterations());
}
BENCHMARK(BM_GlobeViewshed)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole raster within the same radius, one child process per run.
static void BM_GdalViewshedProcess(benchmark::State& state)
{
    Fixture& f = fixture();
    if (!f.ready) {
        state.SkipWithError("DEM fixture failed");
        return;
    }
    const std::string command = "gdal_viewshed -q -ox " + std::to_string(kWest + kSize * kCell / 2.0) + " -oy "
        + std::to_string(kNorth - kSize * kCell / 2.0) + " -oz " + std::to_string(kEyeHeight) + " -tz "
        + std::to_string(kEyeHeight) + " -md " + std::to_string(kRadius) + " '" + f.demPath + "' '" + f.outputPath
        + "' > /dev/null 2>&1";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("gdal_viewshed failed");
            return;
        }
    }
}
BENCHMARK(BM_GdalViewshedProcess)->Unit(benchmark::kMillisecond)->UseRealTime();
