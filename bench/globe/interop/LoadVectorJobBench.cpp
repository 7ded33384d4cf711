// A host's VantrelGlobe_LoadVector of a 100,000-polygon Shapefile until its
// "jobFinished" event, against OGR reading every feature and field of the
// same file. 100,000 quadrilaterals pass the complete-load coordinate budget
// of 300,000 only as a refusal, so 50,000 are timed too; the label says how
// the job ended. The counter resident_growth_mb is what the process holds
// after the last job beyond what it held before the first (a refusal gives
// back all it read). Run under a display (xvfb-run): the globe makes a
// window.
#include "globe/interop/VantrelGlobe.h"
#include "support/ProcessMemory.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>

#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// Small quadrilaterals over western Europe, two attributes each (seeded).
std::string writeShapefile(const QString& folder, int polygons)
{
    const std::string path = QDir(folder).filePath(QStringLiteral("parcels%1.shp").arg(polygons)).toStdString();
    GDALAllRegister();
    GDALDriverH driver = GDALGetDriverByName("ESRI Shapefile");
    GDALDatasetH dataset = GDALCreate(driver, path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
    OGRSpatialReferenceH wgs84 = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(wgs84, 4326);
    OGRLayerH layer = GDALDatasetCreateLayer(dataset, "parcels", wgs84, wkbPolygon, nullptr);
    OGRFieldDefnH name = OGR_Fld_Create("name", OFTString);
    OGRFieldDefnH area = OGR_Fld_Create("area", OFTReal);
    OGR_L_CreateField(layer, name, TRUE);
    OGR_L_CreateField(layer, area, TRUE);
    std::mt19937 random(42);
    std::uniform_real_distribution<double> longitude(-5.0, 15.0);
    std::uniform_real_distribution<double> latitude(40.0, 55.0);
    std::lognormal_distribution<double> size(-7.0, 0.5);
    for (int i = 0; i < polygons; ++i) {
        const double x = longitude(random);
        const double y = latitude(random);
        const double w = size(random);
        const double h = size(random);
        OGRGeometryH ring = OGR_G_CreateGeometry(wkbLinearRing);
        OGR_G_AddPoint_2D(ring, x, y);
        OGR_G_AddPoint_2D(ring, x + w, y);
        OGR_G_AddPoint_2D(ring, x + w, y + h);
        OGR_G_AddPoint_2D(ring, x, y + h);
        OGR_G_AddPoint_2D(ring, x, y);
        OGRGeometryH polygon = OGR_G_CreateGeometry(wkbPolygon);
        OGR_G_AddGeometryDirectly(polygon, ring);
        OGRFeatureH feature = OGR_F_Create(OGR_L_GetLayerDefn(layer));
        OGR_F_SetFieldString(feature, 0, ("parcel " + std::to_string(i)).c_str());
        OGR_F_SetFieldDouble(feature, 1, w * h);
        OGR_F_SetGeometryDirectly(feature, polygon);
        if (OGR_L_CreateFeature(layer, feature) != OGRERR_NONE)
            std::fprintf(stderr, "feature %d not written\n", i);
        OGR_F_Destroy(feature);
    }
    OGR_Fld_Destroy(name);
    OGR_Fld_Destroy(area);
    OSRDestroySpatialReference(wgs84);
    GDALClose(dataset);
    return path;
}

const std::string& shapefile(int polygons)
{
    static QTemporaryDir folder;
    static std::map<int, std::string> paths;
    auto found = paths.find(polygons);
    if (found == paths.end())
        found = paths.emplace(polygons, writeShapefile(folder.path(), polygons)).first;
    return found->second;
}

// Pumps and polls until the job's "jobFinished" event; its text.
std::string waitForJob(std::uint64_t handle, std::uint64_t job)
{
    const std::string pattern = "\"jobId\":\"" + std::to_string(job) + "\"";
    std::vector<char> buffer(1 << 16);
    for (;;) {
        VantrelGlobe_ProcessEvents();
        std::uint32_t required = 0;
        while (VantrelGlobe_PollEvent(handle, buffer.data(), std::uint32_t(buffer.size()), &required) == 0) {
            const std::string event(buffer.data());
            if (event.find("\"type\":\"jobFinished\"") != std::string::npos && event.find(pattern) != std::string::npos)
                return event;
        }
    }
}

void BM_GlobeLoadVectorJob(benchmark::State& state)
{
    const std::string& path = shapefile(int(state.range(0)));
    if (VantrelGlobe_Initialize() != 0) {
        state.SkipWithError("no GUI application");
        return;
    }
    VantrelGlobeOptions options;
    std::memset(&options, 0, sizeof options);
    options.structSize = sizeof options;
    options.abiVersion = 1;
    VantrelGlobe_DefaultOptions(&options);
    options.networkEnabled = 0;
    std::uint64_t handle = 0;
    if (VantrelGlobe_Create(0, &options, nullptr, &handle) != 0) {
        state.SkipWithError("no globe");
        return;
    }
    const std::string request = "{\"id\":\"parcels\",\"path\":\"" + path + "\"}";
    const double residentBefore = Vantrel::Testing::processStatusMegabytes("VmRSS");
    for (auto _ : state) {
        std::uint64_t job = 0;
        VantrelGlobe_LoadVector(handle, request.c_str(), &job);
        const std::string finished = waitForJob(handle, job);
        state.SetLabel(finished.find("\"status\":\"completed\"") != std::string::npos ? "completed" : "refused");
        VantrelGlobe_ForgetJob(handle, job);
    }
    // A completed job keeps its layer; each iteration replaces it.
    state.counters["resident_growth_mb"] = Vantrel::Testing::processStatusMegabytes("VmRSS") - residentBefore;
    VantrelGlobe_Destroy(handle);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_GlobeLoadVectorJob)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: OGR reads every feature with its geometry and every field.
void BM_OgrReadAllFeatures(benchmark::State& state)
{
    const std::string& path = shapefile(int(state.range(0)));
    for (auto _ : state) {
        GDALDatasetH dataset = GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
        OGRLayerH layer = GDALDatasetGetLayer(dataset, 0);
        std::int64_t characters = 0;
        while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
            for (int i = 0; i < OGR_F_GetFieldCount(feature); ++i)
                characters += std::int64_t(std::strlen(OGR_F_GetFieldAsString(feature, i)));
            benchmark::DoNotOptimize(OGR_F_GetGeometryRef(feature));
            OGR_F_Destroy(feature);
        }
        GDALClose(dataset);
        benchmark::DoNotOptimize(characters);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_OgrReadAllFeatures)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
