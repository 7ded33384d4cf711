// materialize over 100k detections beside the same footprints and attributes created through
// OGR's Memory driver with the C API.
#include "analysis/ai/AiDetectionLayerMaterializer.h"

#include <gdal.h>
#include <ogr_api.h>

#include <benchmark/benchmark.h>

#include <random>

namespace {

using Vantrel::AI::AiDetection;
using Vantrel::Analysis::AiDetectionLayerMaterializer;
using Vantrel::Analysis::AiDetectionLayerRequest;

constexpr int DetectionCount = 100000;
const QList<double> DetectionTransform{500000, 0.5, 0, 5200000, 0, -0.5};

// Boxes over a 40000-pixel square image, sides lognormal around 24 pixels.
const QList<AiDetection>& detections()
{
    static const QList<AiDetection> list = [] {
        std::mt19937 random(207);
        std::uniform_real_distribution<double> position(0, 40000);
        std::lognormal_distribution<double> side(3.2, 0.4);
        std::uniform_real_distribution<double> score(0.25, 1.0);
        const QString labels[] = {QStringLiteral("car"), QStringLiteral("truck"), QStringLiteral("bus")};
        QList<AiDetection> out;
        out.reserve(DetectionCount);
        for (int i = 0; i < DetectionCount; ++i) {
            AiDetection d;
            d.minimumX = position(random);
            d.minimumY = position(random);
            d.maximumX = d.minimumX + side(random);
            d.maximumY = d.minimumY + side(random);
            d.score = score(random);
            d.classIndex = i % 3;
            d.label = labels[i % 3];
            out.append(d);
        }
        return out;
    }();
    return list;
}

void BM_Materialize(benchmark::State& state)
{
    AiDetectionLayerRequest request;
    request.detections = detections();
    request.geoTransform = DetectionTransform;
    request.buildSpatialIndex = state.range(0) != 0;
    int features = 0;
    for (auto _ : state)
        features = AiDetectionLayerMaterializer::materialize(request).featureCount;
    state.counters["features"] = features;
    state.SetItemsProcessed(state.iterations() * DetectionCount);
}
BENCHMARK(BM_Materialize)->ArgName("index")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_OgrMemoryLayer(benchmark::State& state)
{
    GDALAllRegister();
    const QList<AiDetection>& list = detections();
    const double* g = DetectionTransform.constData();
    GIntBig features = 0;
    for (auto _ : state) {
        GDALDatasetH memory = GDALCreate(GDALGetDriverByName("Memory"), "", 0, 0, 0, GDT_Unknown, nullptr);
        OGRLayerH layer = GDALDatasetCreateLayer(memory, "detections", nullptr, wkbPolygon, nullptr);
        const struct {
            const char* name;
            OGRFieldType type;
        } fields[] = {{"class_id", OFTInteger},   {"label", OFTString},       {"score", OFTReal},
                      {"pixel_min_x", OFTReal},   {"pixel_min_y", OFTReal},   {"pixel_max_x", OFTReal},
                      {"pixel_max_y", OFTReal}};
        for (const auto& f : fields) {
            OGRFieldDefnH field = OGR_Fld_Create(f.name, f.type);
            OGR_L_CreateField(layer, field, TRUE);
            OGR_Fld_Destroy(field);
        }
        OGRFeatureDefnH definition = OGR_L_GetLayerDefn(layer);
        for (const AiDetection& d : list) {
            OGRFeatureH feature = OGR_F_Create(definition);
            OGR_F_SetFieldInteger(feature, 0, d.classIndex);
            OGR_F_SetFieldString(feature, 1, d.label.toUtf8().constData());
            OGR_F_SetFieldDouble(feature, 2, d.score);
            OGR_F_SetFieldDouble(feature, 3, d.minimumX);
            OGR_F_SetFieldDouble(feature, 4, d.minimumY);
            OGR_F_SetFieldDouble(feature, 5, d.maximumX);
            OGR_F_SetFieldDouble(feature, 6, d.maximumY);
            OGRGeometryH ring = OGR_G_CreateGeometry(wkbLinearRing);
            const double corners[5][2] = {{d.minimumX, d.minimumY}, {d.maximumX, d.minimumY}, {d.maximumX, d.maximumY},
                                          {d.minimumX, d.maximumY}, {d.minimumX, d.minimumY}};
            for (const auto& c : corners)
                OGR_G_AddPoint_2D(ring, g[0] + c[0] * g[1] + c[1] * g[2], g[3] + c[0] * g[4] + c[1] * g[5]);
            OGRGeometryH polygon = OGR_G_CreateGeometry(wkbPolygon);
            OGR_G_AddGeometryDirectly(polygon, ring);
            OGR_F_SetGeometryDirectly(feature, polygon);
            if (OGR_L_CreateFeature(layer, feature) != OGRERR_NONE)
                state.SkipWithError("feature");
            OGR_F_Destroy(feature);
        }
        features = OGR_L_GetFeatureCount(layer, TRUE);
        GDALClose(memory);
    }
    state.counters["features"] = static_cast<double>(features);
    state.SetItemsProcessed(state.iterations() * DetectionCount);
}
BENCHMARK(BM_OgrMemoryLayer)->Unit(benchmark::kMillisecond);

} // namespace
