// ensureVectorAttributes of one field over an imported layer of 100,000
// points whose attributes stayed in the source, beside one sequential OGR
// pass (OGR_L_GetNextFeature) storing the same field in the same row map.
#include "GlobeVectorFixtures.h"
#include "globe/vector/VectorAttributeFields.h"
#include "globe/vector/VectorImport.h"

#include <benchmark/benchmark.h>

#include <QJsonArray>
#include <QTemporaryDir>

#include <gdal.h>
#include <ogr_api.h>

#include <atomic>
#include <stdexcept>

namespace {

using namespace Vantrel3D::GlobeRuntime;

constexpr int featureCount = 100'000;
const char* const fieldName = "category";

struct Fixture {
    Fixture()
    {
        path = folder.filePath(QStringLiteral("points.gpkg"));
        if (!GlobeVectorFixtures::writeGeoPackage(path, featureCount, 0, 11)) {
            throw std::runtime_error("cannot write the benchmark GeoPackage");
        }
    }

    QTemporaryDir folder;
    QString path;
};

const Fixture& fixture()
{
    static const Fixture made;
    return made;
}

void BM_EnsureVectorAttributes(benchmark::State& state)
{
    const std::atomic<bool> cancel{false};
    VectorImportResult layer = importVector(fixture().path, GlobeVectorFixtures::pointsLayer, {}, cancel,
        QJsonObject{{QStringLiteral("attributeFields"), QJsonArray{}}}, {}, nullptr, nullptr, nullptr);
    if (!layer.error.isEmpty() || !layer.session) {
        state.SkipWithError(layer.error.toUtf8().constData());
        return;
    }
    const QList<QString> wanted{QString::fromLatin1(fieldName)};
    QString error;
    for (auto _ : state) {
        state.PauseTiming();
        layer.attributes.clear();
        layer.attributeFields.clear();
        state.ResumeTiming();
        if (!ensureVectorAttributes(layer, wanted, error, nullptr) || layer.attributes.size() != featureCount) {
            state.SkipWithError(error.isEmpty() ? "incomplete read" : error.toUtf8().constData());
            return;
        }
        benchmark::DoNotOptimize(layer.attributes);
    }
    state.SetItemsProcessed(state.iterations() * featureCount);
}
BENCHMARK(BM_EnsureVectorAttributes)->Unit(benchmark::kMillisecond);

void BM_OgrNextFeature(benchmark::State& state)
{
    GDALAllRegister();
    GDALDatasetH dataset = GDALOpenEx(fixture().path.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
    OGRLayerH layer = dataset != nullptr ? GDALDatasetGetLayer(dataset, GlobeVectorFixtures::pointsLayer) : nullptr;
    if (layer == nullptr) {
        state.SkipWithError("cannot open the dataset");
        return;
    }
    const int index = OGR_FD_GetFieldIndex(OGR_L_GetLayerDefn(layer), fieldName);
    const QString name = QString::fromLatin1(fieldName);
    const char* ignored[] = {"OGR_GEOMETRY", "label", nullptr};
    OGR_L_SetIgnoredFields(layer, ignored);
    for (auto _ : state) {
        QMap<QString, QVariantMap> rows;
        OGR_L_ResetReading(layer);
        while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
            rows[QString::number(OGR_F_GetFID(feature))].insert(
                name, QString::fromUtf8(OGR_F_GetFieldAsString(feature, index)));
            OGR_F_Destroy(feature);
        }
        benchmark::DoNotOptimize(rows);
    }
    GDALClose(dataset);
    state.SetItemsProcessed(state.iterations() * featureCount);
}
BENCHMARK(BM_OgrNextFeature)->Unit(benchmark::kMillisecond);

} // namespace
