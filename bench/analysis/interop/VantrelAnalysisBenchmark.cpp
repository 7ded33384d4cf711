// The C road of a host (Execute, MaterializeLayer, LayerFeaturesJson) over a generated
// 100k-polygon GeoPackage beside an OGR C API loop that filters the same way and writes WKB hex.
#include "analysis/interop/VantrelAnalysis.h"

#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const char* const Where = "category < 3";

// 100k squares with an integer category, written once per process.
const QString& polygonsFile()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        GDALAllRegister();
        const QString file = dir.filePath(QStringLiteral("polygons.gpkg"));
        GDALDatasetH dataset = GDALCreate(GDALGetDriverByName("GPKG"), file.toUtf8().constData(), 0, 0, 0,
                                          GDT_Unknown, nullptr);
        OGRSpatialReferenceH wgs84 = OSRNewSpatialReference(nullptr);
        OSRImportFromEPSG(wgs84, 4326);
        OGRLayerH layer = GDALDatasetCreateLayer(dataset, "polygons", wgs84, wkbPolygon, nullptr);
        OSRDestroySpatialReference(wgs84);
        OGRFieldDefnH category = OGR_Fld_Create("category", OFTInteger);
        if (OGR_L_CreateField(layer, category, TRUE) != OGRERR_NONE)
            throw std::runtime_error("benchmark fixture: field");
        OGR_Fld_Destroy(category);
        std::mt19937 random(5);
        std::uniform_real_distribution<double> lon(-10, 30), lat(35, 60);
        std::uniform_int_distribution<int> cat(0, 9);
        if (OGR_L_StartTransaction(layer) != OGRERR_NONE)
            throw std::runtime_error("benchmark fixture: transaction");
        for (int i = 0; i < 100000; ++i) {
            OGRFeatureH feature = OGR_F_Create(OGR_L_GetLayerDefn(layer));
            OGR_F_SetFieldInteger(feature, 0, cat(random));
            const double x = lon(random), y = lat(random);
            OGRGeometryH ring = OGR_G_CreateGeometry(wkbLinearRing);
            OGR_G_AddPoint_2D(ring, x, y);
            OGR_G_AddPoint_2D(ring, x + 0.01, y);
            OGR_G_AddPoint_2D(ring, x + 0.01, y + 0.01);
            OGR_G_AddPoint_2D(ring, x, y + 0.01);
            OGR_G_AddPoint_2D(ring, x, y);
            OGRGeometryH polygon = OGR_G_CreateGeometry(wkbPolygon);
            OGR_G_AddGeometryDirectly(polygon, ring);
            OGR_F_SetGeometryDirectly(feature, polygon);
            if (OGR_L_CreateFeature(layer, feature) != OGRERR_NONE)
                throw std::runtime_error("benchmark fixture: feature");
            OGR_F_Destroy(feature);
        }
        if (OGR_L_CommitTransaction(layer) != OGRERR_NONE)
            throw std::runtime_error("benchmark fixture: commit");
        GDALClose(dataset);
        return file;
    }();
    return path;
}

std::wstring gdalRequest()
{
    return (QStringLiteral(R"({"backend":"gdal","inputKind":"vectorfile","source":")") +
                                  polygonsFile() + QStringLiteral(R"(","options":{"where":")") +
                                  QString::fromLatin1(Where) + QStringLiteral(R"("}})"))
                                     .toStdWString();
}

// The parts of the road alone (stage 0: Execute, 1: + MaterializeLayer, 2: + LayerFeaturesJson).
void BM_CFunctionsExecuteMaterializeFeatures(benchmark::State& state)
{
    const std::wstring request = gdalRequest();
    const int stages = static_cast<int>(state.range(0));
    std::vector<wchar_t> buffer;
    int length = 0;
    for (auto _ : state) {
        VantrelAnalysisResult* result = VantrelAnalysis_Execute(request.c_str());
        if (stages == 0) {
            VantrelAnalysis_DestroyResult(result);
            continue;
        }
        VantrelAnalysisLayer* layer = VantrelAnalysis_MaterializeLayer(result, nullptr);
        if (!layer) {
            state.SkipWithError("materialization failed");
            break;
        }
        if (stages == 2) {
            length = VantrelAnalysis_LayerFeaturesJson(layer, nullptr, 0);
            buffer.resize(static_cast<size_t>(length) + 1);
            VantrelAnalysis_LayerFeaturesJson(layer, buffer.data(), length + 1);
        }
        VantrelAnalysis_DestroyLayer(layer);
        VantrelAnalysis_DestroyResult(result);
    }
    state.counters["units"] = length;
}
BENCHMARK(BM_CFunctionsExecuteMaterializeFeatures)->Arg(2)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The features document alone, as a host reads it: a size query, then the copy.
void BM_LayerFeaturesJsonSizeQueryAndCopy(benchmark::State& state)
{
    const std::wstring request = gdalRequest();
    VantrelAnalysisResult* result = VantrelAnalysis_Execute(request.c_str());
    VantrelAnalysisLayer* layer = VantrelAnalysis_MaterializeLayer(result, nullptr);
    if (!layer) {
        state.SkipWithError("materialization failed");
        VantrelAnalysis_DestroyResult(result);
        return;
    }
    std::vector<wchar_t> buffer;
    int length = 0;
    for (auto _ : state) {
        length = VantrelAnalysis_LayerFeaturesJson(layer, nullptr, 0);
        buffer.resize(static_cast<size_t>(length) + 1);
        VantrelAnalysis_LayerFeaturesJson(layer, buffer.data(), length + 1);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.counters["units"] = length;
    VantrelAnalysis_DestroyLayer(layer);
    VantrelAnalysis_DestroyResult(result);
}
BENCHMARK(BM_LayerFeaturesJsonSizeQueryAndCopy)->Unit(benchmark::kMillisecond);

void BM_OgrCApiLoopToWkbHex(benchmark::State& state)
{
    const QByteArray path = polygonsFile().toUtf8();
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    std::vector<unsigned char> wkb;
    size_t rows = 0;
    for (auto _ : state) {
        GDALDatasetH dataset = GDALOpenEx(path.constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
        OGRLayerH layer = GDALDatasetGetLayer(dataset, 0);
        OGR_L_SetAttributeFilter(layer, Where);
        hex.clear();
        rows = 0;
        while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
            if (OGRGeometryH geometry = OGR_F_GetGeometryRef(feature)) {
                wkb.resize(static_cast<size_t>(OGR_G_WkbSize(geometry)));
                OGR_G_ExportToWkb(geometry, wkbNDR, wkb.data());
                if (rows++)
                    hex.push_back('\n');
                for (const unsigned char byte : wkb) {
                    hex.push_back(digits[byte >> 4]);
                    hex.push_back(digits[byte & 15]);
                }
            }
            OGR_F_Destroy(feature);
        }
        GDALClose(dataset);
        benchmark::DoNotOptimize(hex.data());
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_OgrCApiLoopToWkbHex)->Unit(benchmark::kMillisecond);

} // namespace
