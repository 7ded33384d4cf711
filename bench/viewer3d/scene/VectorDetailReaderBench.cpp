// Shapefile detail reading: readVectorDetails against a plain OGR C API loop
// that reads the same FIDs, vertices (x, y, z, m) and typed fields into its
// own vectors, on one generated 200,000-feature 3D line Shapefile (seeded
// lengths of 2 to 16 vertices, an integer, a real and a text field).
#include "viewer3d/scene/VectorDetailReader.h"

#include <QByteArray>
#include <QDir>
#include <QString>

#include <benchmark/benchmark.h>
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kFeatures = 200000;

const std::string& benchShapefile()
{
    static const std::string path = [] {
        GDALAllRegister();
        const std::string folder = QDir::tempPath().toStdString() + "/vantrel-bench-vector-details";
        QDir().mkpath(QString::fromStdString(folder));
        const std::string shp = folder + "/roads.shp";
        GDALDriverH driver = GDALGetDriverByName("ESRI Shapefile");
        GDALDeleteDataset(driver, shp.c_str());
        GDALDatasetH dataset = GDALCreate(driver, shp.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
        if (!dataset) {
            std::fprintf(stderr, "cannot create %s\n", shp.c_str());
            std::exit(1);
        }
        OGRLayerH layer = GDALDatasetCreateLayer(dataset, "roads", nullptr, wkbLineStringZM, nullptr);
        const std::pair<const char*, OGRFieldType> fields[] = {
            {"lanes", OFTInteger}, {"width", OFTReal}, {"name", OFTString}};
        for (const auto& field : fields) {
            OGRFieldDefnH definition = OGR_Fld_Create(field.first, field.second);
            OGR_L_CreateField(layer, definition, TRUE);
            OGR_Fld_Destroy(definition);
        }
        std::mt19937 random(162);
        std::uniform_int_distribution<int> length(2, 16);
        std::uniform_real_distribution<double> coordinate(0.0, 10000.0);
        for (int i = 0; i < kFeatures; ++i) {
            OGRFeatureH feature = OGR_F_Create(OGR_L_GetLayerDefn(layer));
            OGR_F_SetFieldInteger(feature, 0, i % 6);
            OGR_F_SetFieldDouble(feature, 1, 3.5 + (i % 4));
            const std::string name = "Road " + std::to_string(i);
            OGR_F_SetFieldString(feature, 2, name.c_str());
            OGRGeometryH line = OGR_G_CreateGeometry(wkbLineStringZM);
            double x = coordinate(random), y = coordinate(random);
            const int n = length(random);
            for (int k = 0; k < n; ++k)
                OGR_G_AddPointZM(line, x + k, y + k * 0.5, 100.0 + k, k * 10.0);
            OGR_F_SetGeometryDirectly(feature, line);
            OGR_L_CreateFeature(layer, feature);
            OGR_F_Destroy(feature);
        }
        GDALClose(dataset);
        return shp;
    }();
    return path;
}

struct BenchPoint {
    double x, y, z, m;
};

struct BenchFeature {
    GIntBig fid;
    std::vector<std::vector<BenchPoint>> parts;
    int lanes;
    double width;
    std::string name;
};

void benchReadPart(OGRGeometryH part, std::vector<std::vector<BenchPoint>>& parts)
{
    const int n = OGR_G_GetPointCount(part);
    std::vector<BenchPoint> points;
    points.reserve(n);
    for (int i = 0; i < n; ++i)
        points.push_back({OGR_G_GetX(part, i), OGR_G_GetY(part, i), OGR_G_GetZ(part, i), OGR_G_GetM(part, i)});
    parts.push_back(std::move(points));
}

void BM_ReadVectorDetails(benchmark::State& state)
{
    const QString path = QString::fromStdString(benchShapefile());
    for (auto _ : state) {
        const std::vector<Vantrel3D::VectorDetail> details = Vantrel3D::readVectorDetails(path, nullptr, {});
        benchmark::DoNotOptimize(details.data());
        if (details.size() != std::size_t(kFeatures))
            state.SkipWithError("wrong feature count");
    }
    state.SetItemsProcessed(state.iterations() * kFeatures);
}
BENCHMARK(BM_ReadVectorDetails)->Unit(benchmark::kMillisecond);

void BM_OgrCApiLoop(benchmark::State& state)
{
    const std::string path = benchShapefile();
    for (auto _ : state) {
        const char* const drivers[] = {"ESRI Shapefile", nullptr};
        const char* const options[] = {"ADJUST_GEOM_TYPE=NO", nullptr};
        GDALDatasetH dataset = GDALOpenEx(path.c_str(), GDAL_OF_VECTOR, drivers, options, nullptr);
        OGRLayerH layer = GDALDatasetGetLayer(dataset, 0);
        std::vector<BenchFeature> features;
        OGR_L_ResetReading(layer);
        while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
            BenchFeature record;
            record.fid = OGR_F_GetFID(feature);
            if (OGRGeometryH geometry = OGR_F_GetGeometryRef(feature)) {
                const OGRwkbGeometryType type = wkbFlatten(OGR_G_GetGeometryType(geometry));
                if (type == wkbLineString) {
                    benchReadPart(geometry, record.parts);
                } else {
                    for (int i = 0; i < OGR_G_GetGeometryCount(geometry); ++i)
                        benchReadPart(OGR_G_GetGeometryRef(geometry, i), record.parts);
                }
            }
            record.lanes = OGR_F_GetFieldAsInteger(feature, 0);
            record.width = OGR_F_GetFieldAsDouble(feature, 1);
            record.name = OGR_F_GetFieldAsString(feature, 2);
            features.push_back(std::move(record));
            OGR_F_Destroy(feature);
        }
        GDALClose(dataset);
        benchmark::DoNotOptimize(features.data());
        if (features.size() != std::size_t(kFeatures))
            state.SkipWithError("wrong feature count");
    }
    state.SetItemsProcessed(state.iterations() * kFeatures);
}
BENCHMARK(BM_OgrCApiLoop)->Unit(benchmark::kMillisecond);

} // namespace
