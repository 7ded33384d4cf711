// Session pages from the 200,000 polygons of the shared GeoPackage:
// readAttributePage of 1,024 records and readPolygonPage of 256 records,
// beside the same reads with OGR_L_GetFeature by feature id into the same
// shapes (rows keyed by id; rings of unit vectors). Each iteration reads the
// next page, and the iteration counts stay within one pass over the layer,
// so neither side is served from its own caches.
#include "GlobeVectorFixtures.h"

#include "globe/vector/SphereGeometry.h"
#include "globe/vector/VectorPolygon.h"
#include "globe/vector/VectorSourceSession.h"
#include "viewer/data/GdalShapefileFeatureSource.h"
#include "viewer/data/GisFeatureRequest.h"

#include <benchmark/benchmark.h>

#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

#include <gdal.h>
#include <ogr_api.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

namespace Fixtures = Vantrel3D::GlobeRuntime::GlobeVectorFixtures;
using Vantrel::Viewer::FeatureSources::GisFeatureRequest;
using Vantrel3D::GlobeRuntime::Vec3;
using Vantrel3D::GlobeRuntime::VectorSourceSession;

constexpr int attributePage = 1024;
constexpr int polygonPage = 256;
const QList<QString> fields{QStringLiteral("category"), QStringLiteral("label")};

struct Polygons {
    QString path;
    std::shared_ptr<VectorSourceSession> session;
    QList<int> ids;
};

Polygons& polygons()
{
    static Polygons made = [] {
        Polygons p;
        QString error;
        p.path = Fixtures::largeGeoPackage(&error);
        if (p.path.isEmpty()) {
            throw std::runtime_error(error.toStdString());
        }
        p.session = Fixtures::preparedSession(p.path, Fixtures::polygonsLayer);
        if (!p.session) {
            throw std::runtime_error("cannot prepare the benchmark session");
        }
        for (const int id : p.session->state->featureSource->query(GisFeatureRequest{})) {
            p.ids.append(id);
        }
        std::sort(p.ids.begin(), p.ids.end());
        return p;
    }();
    return made;
}

QList<int> pageAt(const Polygons& p, std::int64_t iteration, int size)
{
    const qsizetype pages = p.ids.size() / size;
    const qsizetype first = (iteration % pages) * size;
    return p.ids.mid(first, size);
}

// The polygon layer opened plainly with OGR.
struct OgrLayer {
    GDALDatasetH dataset = nullptr;
    OGRLayerH layer = nullptr;
    explicit OgrLayer(const QString& path)
    {
        dataset = GDALOpenEx(path.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
        layer = dataset != nullptr ? GDALDatasetGetLayer(dataset, Fixtures::polygonsLayer) : nullptr;
    }
    ~OgrLayer()
    {
        if (dataset != nullptr) {
            GDALClose(dataset);
        }
    }
    OgrLayer(const OgrLayer&) = delete;
    OgrLayer& operator=(const OgrLayer&) = delete;
};

void BM_SessionAttributePage(benchmark::State& state)
{
    Polygons& p = polygons();
    const std::atomic<bool> cancel{false};
    QString error;
    std::int64_t iteration = 0;
    for (auto _ : state) {
        const auto rows = p.session->readAttributePage(pageAt(p, iteration++, attributePage), fields, cancel, error);
        if (rows.size() != attributePage) {
            state.SkipWithError((QStringLiteral("incomplete page: ") + error).toStdString().c_str());
            return;
        }
        benchmark::DoNotOptimize(rows);
    }
    state.SetItemsProcessed(state.iterations() * attributePage);
}
BENCHMARK(BM_SessionAttributePage)->Unit(benchmark::kMillisecond)->Iterations(180);

void BM_OgrAttributePage(benchmark::State& state)
{
    Polygons& p = polygons();
    OgrLayer ogr(p.path);
    if (ogr.layer == nullptr) {
        state.SkipWithError("cannot open the dataset");
        return;
    }
    OGRFeatureDefnH definition = OGR_L_GetLayerDefn(ogr.layer);
    const int category = OGR_FD_GetFieldIndex(definition, "category");
    const int label = OGR_FD_GetFieldIndex(definition, "label");
    std::int64_t iteration = 0;
    for (auto _ : state) {
        QMap<QString, QMap<QString, QVariant>> rows;
        for (const int id : pageAt(p, iteration++, attributePage)) {
            OGRFeatureH feature = OGR_L_GetFeature(ogr.layer, id);
            if (feature == nullptr) {
                state.SkipWithError("feature id is not the record id");
                return;
            }
            QMap<QString, QVariant>& row = rows[QString::number(id)];
            row.insert(fields[0], QString::fromUtf8(OGR_F_GetFieldAsString(feature, category)));
            row.insert(fields[1], QString::fromUtf8(OGR_F_GetFieldAsString(feature, label)));
            OGR_F_Destroy(feature);
        }
        benchmark::DoNotOptimize(rows);
    }
    state.SetItemsProcessed(state.iterations() * attributePage);
}
BENCHMARK(BM_OgrAttributePage)->Unit(benchmark::kMillisecond)->Iterations(180);

void BM_SessionPolygonPage(benchmark::State& state)
{
    Polygons& p = polygons();
    const std::atomic<bool> cancel{false};
    QString error;
    std::int64_t iteration = 0;
    for (auto _ : state) {
        const auto page = p.session->readPolygonPage(pageAt(p, iteration++, polygonPage), cancel, error);
        if (page.size() != polygonPage) {
            state.SkipWithError((QStringLiteral("incomplete page: ") + error).toStdString().c_str());
            return;
        }
        benchmark::DoNotOptimize(page.data());
    }
    state.SetItemsProcessed(state.iterations() * polygonPage);
}
BENCHMARK(BM_SessionPolygonPage)->Unit(benchmark::kMillisecond)->Iterations(700);

void BM_OgrPolygonPage(benchmark::State& state)
{
    Polygons& p = polygons();
    OgrLayer ogr(p.path);
    if (ogr.layer == nullptr) {
        state.SkipWithError("cannot open the dataset");
        return;
    }
    std::int64_t iteration = 0;
    for (auto _ : state) {
        std::vector<Vantrel3D::GlobeRuntime::VectorPolygon> page;
        for (const int id : pageAt(p, iteration++, polygonPage)) {
            OGRFeatureH feature = OGR_L_GetFeature(ogr.layer, id);
            OGRGeometryH geometry = feature != nullptr ? OGR_F_GetGeometryRef(feature) : nullptr;
            if (geometry == nullptr) {
                state.SkipWithError("feature id is not the record id");
                return;
            }
            std::vector<QList<Vec3>> rings;
            for (int r = 0; r < OGR_G_GetGeometryCount(geometry); ++r) {
                OGRGeometryH ring = OGR_G_GetGeometryRef(geometry, r);
                QList<Vec3>& points = rings.emplace_back();
                points.reserve(OGR_G_GetPointCount(ring));
                for (int k = 0; k < OGR_G_GetPointCount(ring); ++k) {
                    points.append(Vantrel3D::GlobeRuntime::unitVector(OGR_G_GetX(ring, k), OGR_G_GetY(ring, k)));
                }
            }
            page.emplace_back(QString::number(id), std::move(rings));
            OGR_F_Destroy(feature);
        }
        benchmark::DoNotOptimize(page.data());
    }
    state.SetItemsProcessed(state.iterations() * polygonPage);
}
BENCHMARK(BM_OgrPolygonPage)->Unit(benchmark::kMillisecond)->Iterations(700);

} // namespace
