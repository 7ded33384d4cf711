// readSourceRecord over the 1,000,000 points and 200,000 polygons of the
// shared GeoPackage, page by page as a paged import reads them (cold: every
// record decoded through the feature source's batch read) and over the first
// 20,000 records served by the session's source-feature cache (warm), beside
// a plain OGR loop over the same records: OGR_L_GetNextFeature, OCTTransform
// of each geometry's points and the unit-vector arithmetic, kept in a vector.
#include "GlobeVectorFixtures.h"

#include "globe/vector/VectorImportResult.h"
#include "globe/vector/SourceRecordReadContext.h"
#include "globe/vector/VectorSourceSession.h"
#include "viewer/data/GdalShapefileFeatureSource.h"
#include "viewer/data/GisFeatureGeometry.h"
#include "viewer/data/GisFeatureRequest.h"

#include <benchmark/benchmark.h>

#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

namespace Fixtures = Vantrel3D::GlobeRuntime::GlobeVectorFixtures;
using Vantrel::Viewer::FeatureSources::GisFeatureGeometry;
using Vantrel::Viewer::FeatureSources::GisFeatureRequest;
using Vantrel3D::GlobeRuntime::SourceRecordReadContext;
using Vantrel3D::GlobeRuntime::Vec3;
using Vantrel3D::GlobeRuntime::VectorImportResult;
using Vantrel3D::GlobeRuntime::VectorProgressFunction;
using Vantrel3D::GlobeRuntime::VectorSourceSession;

constexpr int warmRecords = 20'000;
constexpr double radiansPerDegree = M_PI / 180.0;

// Records per page: within the import's 300,000-coordinate budget.
int pageRecords(int layer)
{
    return layer == Fixtures::pointsLayer ? 250'000 : 280'000 / Fixtures::polygonRingPoints;
}

struct LayerSource {
    std::shared_ptr<VectorSourceSession> session;
    std::vector<int> ids;
};

const QString& datasetPath()
{
    static const QString path = [] {
        QString error;
        const QString made = Fixtures::largeGeoPackage(&error);
        if (made.isEmpty()) {
            throw std::runtime_error(error.toStdString());
        }
        return made;
    }();
    return path;
}

LayerSource& source(int layer)
{
    static LayerSource sources[2];
    LayerSource& s = sources[layer];
    if (!s.session) {
        s.session = Fixtures::preparedSession(datasetPath(), layer);
        if (!s.session) {
            throw std::runtime_error("cannot prepare the benchmark session");
        }
        for (const int id : s.session->state->featureSource->query(GisFeatureRequest{})) {
            s.ids.push_back(id);
        }
        std::sort(s.ids.begin(), s.ids.end());
    }
    return s;
}

// One page read the way an import reads it; returns the admitted coordinates.
std::uint64_t readPage(LayerSource& s, const std::vector<int>& ids, bool cellImport, bool batch)
{
    const VectorProgressFunction progress;
    const std::atomic<bool> cancel{false};
    const GisFeatureRequest request;
    VectorImportResult result;
    if (cellImport) {
        result.cellKeys.append(QStringLiteral("wgs84-grid-v1/100/19000/13500"));
    }
    VectorSourceSession::State& state = *s.session->state;
    SourceRecordReadContext context{.progress = progress,
        .recordIds = ids,
        .cancel = cancel,
        .result = result,
        .state = state,
        .featureSource = *state.featureSource,
        .request = request,
        .transformer = *state.transformer};
    if (batch) {
        QList<int> list(ids.begin(), ids.end());
        const bool read = state.featureSource->readFeatureBatch(list, request, false,
            [&context](int id, const GisFeatureGeometry& geometry, const QHash<QString, QVariant>& values) {
                return readSourceRecord(context, id, &geometry, &values);
            });
        if (!read) {
            throw std::runtime_error("batch read failed");
        }
    } else {
        for (const int id : ids) {
            readSourceRecord(context, id, nullptr, nullptr);
        }
    }
    benchmark::DoNotOptimize(context.parts.data());
    return context.admittedCoordinates;
}

void BM_ReadSourceRecordCold(benchmark::State& state)
{
    const int layer = static_cast<int>(state.range(0));
    LayerSource& s = source(layer);
    std::uint64_t coordinates = 0;
    for (auto _ : state) {
        coordinates = 0;
        for (std::size_t first = 0; first < s.ids.size(); first += std::size_t(pageRecords(layer))) {
            const std::size_t end = std::min(s.ids.size(), first + std::size_t(pageRecords(layer)));
            coordinates += readPage(s, std::vector<int>(s.ids.begin() + first, s.ids.begin() + end), false, true);
        }
    }
    state.counters["records"] = double(s.ids.size());
    state.counters["coordinates"] = double(coordinates);
}

void BM_ReadSourceRecordWarm(benchmark::State& state)
{
    LayerSource& s = source(static_cast<int>(state.range(0)));
    const std::vector<int> ids(s.ids.begin(), s.ids.begin() + warmRecords);
    s.session->state->sourceFeatures.cache.clear();
    readPage(s, ids, true, true); // fills the cache
    const std::uint64_t hitsBefore = s.session->state->sourceFeatures.hits;
    std::uint64_t coordinates = 0;
    for (auto _ : state) {
        coordinates = readPage(s, ids, true, false);
    }
    const std::uint64_t hits = s.session->state->sourceFeatures.hits - hitsBefore;
    state.counters["records"] = double(ids.size());
    state.counters["coordinates"] = double(coordinates);
    state.counters["hitRate"] = double(hits) / double(state.iterations() * ids.size());
    s.session->state->sourceFeatures.cache.clear();
}

// The feature source's batch read alone, with a visitor that keeps nothing:
// the floor under the cold reader.
void BM_FeatureBatchOnly(benchmark::State& state)
{
    const int layer = static_cast<int>(state.range(0));
    LayerSource& s = source(layer);
    const GisFeatureRequest request;
    std::uint64_t points = 0;
    for (auto _ : state) {
        points = 0;
        for (std::size_t first = 0; first < s.ids.size(); first += std::size_t(pageRecords(layer))) {
            const std::size_t end = std::min(s.ids.size(), first + std::size_t(pageRecords(layer)));
            const QList<int> list(s.ids.begin() + first, s.ids.begin() + end);
            s.session->state->featureSource->readFeatureBatch(list, request, false,
                [&points](int, const GisFeatureGeometry& geometry, const QHash<QString, QVariant>&) {
                    points += std::uint64_t(geometry.points.size());
                    return true;
                });
        }
    }
    state.counters["coordinates"] = double(points);
}

// Appends the unit vectors of `count` transformed points.
void appendUnitVectors(OGRCoordinateTransformationH transform, std::vector<double>& x, std::vector<double>& y,
    std::vector<Vec3>& out)
{
    if (!OCTTransform(transform, static_cast<int>(x.size()), x.data(), y.data(), nullptr)) {
        throw std::runtime_error("OCTTransform failed");
    }
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double lambda = x[i] * radiansPerDegree;
        const double phi = y[i] * radiansPerDegree;
        out.push_back({std::cos(phi) * std::cos(lambda), std::cos(phi) * std::sin(lambda), std::sin(phi)});
    }
}

// The OGR loop over the layer's first `limit` features (all when negative).
std::uint64_t ogrLoop(GDALDatasetH dataset, int layerIndex, OGRCoordinateTransformationH transform, int limit)
{
    OGRLayerH layer = GDALDatasetGetLayer(dataset, layerIndex);
    OGR_L_ResetReading(layer);
    std::vector<Vec3> units;
    units.reserve(300'000);
    std::vector<double> x;
    std::vector<double> y;
    std::uint64_t coordinates = 0;
    int read = 0;
    while (limit < 0 || read < limit) {
        OGRFeatureH feature = OGR_L_GetNextFeature(layer);
        if (feature == nullptr) {
            break;
        }
        ++read;
        OGRGeometryH geometry = OGR_F_GetGeometryRef(feature);
        if (wkbFlatten(OGR_G_GetGeometryType(geometry)) == wkbPolygon) {
            geometry = OGR_G_GetGeometryRef(geometry, 0);
        }
        const int count = OGR_G_GetPointCount(geometry);
        x.resize(std::size_t(count));
        y.resize(std::size_t(count));
        OGR_G_GetPoints(geometry, x.data(), sizeof(double), y.data(), sizeof(double), nullptr, 0);
        if (units.size() + std::size_t(count) > 300'000) {
            benchmark::DoNotOptimize(units.data());
            units.clear();
        }
        appendUnitVectors(transform, x, y, units);
        coordinates += std::uint64_t(count);
        OGR_F_Destroy(feature);
    }
    benchmark::DoNotOptimize(units.data());
    return coordinates;
}

void runOgrLoop(benchmark::State& state, int limit)
{
    const int layer = static_cast<int>(state.range(0));
    GDALAllRegister(); // run alone, no session has registered the drivers
    GDALDatasetH dataset
        = GDALOpenEx(datasetPath().toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
    OGRSpatialReferenceH wgs84 = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(wgs84, 4326);
    OSRSetAxisMappingStrategy(wgs84, OAMS_TRADITIONAL_GIS_ORDER);
    OGRCoordinateTransformationH transform = OCTNewCoordinateTransformation(wgs84, wgs84);
    std::uint64_t coordinates = 0;
    for (auto _ : state) {
        coordinates = ogrLoop(dataset, layer, transform, limit);
    }
    state.counters["coordinates"] = double(coordinates);
    OCTDestroyCoordinateTransformation(transform);
    OSRDestroySpatialReference(wgs84);
    GDALClose(dataset);
}

void BM_OgrLoopAll(benchmark::State& state)
{
    runOgrLoop(state, -1);
}

void BM_OgrLoopWarmRecords(benchmark::State& state)
{
    runOgrLoop(state, warmRecords);
}

// Argument: the layer, 0 points, 1 polygons.
BENCHMARK(BM_ReadSourceRecordCold)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FeatureBatchOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OgrLoopAll)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadSourceRecordWarm)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_OgrLoopWarmRecords)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
