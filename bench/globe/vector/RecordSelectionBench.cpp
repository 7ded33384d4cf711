// Viewport record selection over 100 cells of the shared million-point
// layer's Shapefile copy: every record paged through a query cursor (1,024 a
// page), beside one OGR_L_SetSpatialFilterRect per cell with
// OGR_L_GetNextFeature reading feature ids only; and the same 100 cells
// answered from the session's per-cell id cache.
#include "GlobeVectorFixtures.h"

#include "core/foundation/coordinatesystems/CoordinateSystem.h"
#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"
#include "core/foundation/coordinatesystems/CoordinateTransformer.h"
#include "globe/vector/GeographicQueryCell.h"
#include "globe/vector/VectorImportResult.h"
#include "globe/vector/VectorFeatureSourceStage.h"
#include "globe/vector/VectorQueryCursor.h"
#include "globe/vector/VectorRecordSelection.h"
#include "globe/vector/VectorSourceSession.h"
#include "viewer/data/GdalShapefileFeatureSource.h"

#include <benchmark/benchmark.h>

#include <QJsonArray>
#include <QJsonObject>

#include <gdal.h>
#include <ogr_api.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace {

namespace Fixtures = Vantrel3D::GlobeRuntime::GlobeVectorFixtures;
using namespace Vantrel3D::GlobeRuntime;
using Vantrel::Core::CoordinateSystems::CoordinateSystemFactory;
using Vantrel::Core::CoordinateSystems::CoordinateTransformer;

// Ten by ten base cells around the busiest cell of the layer.
QJsonArray busiestBounds(const Vantrel::Viewer::FeatureSources::GdalShapefileFeatureSource& source)
{
    std::map<std::pair<int, int>, int> counts;
    for (int id = 0; id < source.featureCount(); ++id) {
        const auto centre = source.recordExtent(id).center();
        ++counts[{static_cast<int>(std::floor(centre.x() * 100.0)), static_cast<int>(std::floor(centre.y() * 100.0))}];
    }
    const auto busiest = std::max_element(
        counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    const double west = (busiest->first.first - 5) / 100.0;
    const double south = (busiest->first.second - 5) / 100.0;
    return QJsonArray{west + 0.0005, south + 0.0005, west + 0.0995, south + 0.0995};
}

struct Selection {
    QString path;
    QJsonArray bounds;
    std::shared_ptr<VectorSourceSession> session;
    std::shared_ptr<Vantrel::Core::CoordinateSystems::CoordinateSystem> wgs84;
    std::unique_ptr<CoordinateTransformer> identity;
    std::atomic<bool> cancel{false};

    // One selection under the session lock, as an import makes it.
    std::vector<int> select(const QJsonObject& settings, VectorImportResult& result)
    {
        result.epsgCode = 4326;
        VectorSourceSession::State& state = *session->state;
        std::lock_guard<std::mutex> lock(state.mutex);
        const VectorProgressFunction progress;
        const VectorActiveCallbacks active(state, cancel, progress);
        VectorSelectionContext context{
            settings, session, *wgs84, *wgs84, *identity, result, result.cursor, cancel, progress, {}, {}};
        std::vector<int> ids;
        try {
            selectVectorRecords(context, ids);
        } catch (const std::exception& failure) {
            result.error = QString::fromUtf8(failure.what());
        }
        return ids;
    }
};

Selection& selection()
{
    // Built in place: the cancel flag and the transformer do not move.
    static const std::unique_ptr<Selection> made = [] {
        auto s = std::make_unique<Selection>();
        QString error;
        s->path = Fixtures::largePointsShapefile(&error);
        if (s->path.isEmpty()) {
            throw std::runtime_error(error.toStdString());
        }
        s->session = Fixtures::preparedSession(s->path, 0);
        if (s->session) {
            s->bounds = busiestBounds(*s->session->state->featureSource);
        }
        if (!s->session || baseQueryCells(s->bounds).size() != 100) {
            throw std::runtime_error("cannot prepare the benchmark session");
        }
        s->wgs84 = CoordinateSystemFactory::fromEpsg(4326);
        s->identity = std::make_unique<CoordinateTransformer>(*s->wgs84, *s->wgs84);
        return s;
    }();
    return *made;
}

QJsonObject viewport()
{
    return QJsonObject{{QStringLiteral("autoViewport"), true}, {QStringLiteral("boundsWgs84"), true},
        {QStringLiteral("bounds"), selection().bounds}};
}

void BM_CursorPagesOfHundredCells(benchmark::State& state)
{
    Selection& s = selection();
    QJsonObject settings = viewport();
    settings.insert(QStringLiteral("pageSize"), 1024);
    std::int64_t records = 0;
    for (auto _ : state) {
        VectorImportResult result;
        int offset = 0;
        do {
            settings.insert(QStringLiteral("pageOffset"), offset);
            records += static_cast<std::int64_t>(s.select(settings, result).size());
            if (!result.error.isEmpty()) {
                state.SkipWithError(result.error.toStdString().c_str());
                return;
            }
            offset = result.nextOffset;
        } while (result.hasMore);
    }
    state.SetItemsProcessed(records);
}
BENCHMARK(BM_CursorPagesOfHundredCells)->Unit(benchmark::kMillisecond);

void BM_OgrRectanglePerCell(benchmark::State& state)
{
    Selection& s = selection();
    GDALDatasetH dataset = GDALOpenEx(s.path.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
    OGRLayerH layer = dataset != nullptr ? GDALDatasetGetLayer(dataset, 0) : nullptr;
    if (layer == nullptr) {
        state.SkipWithError("cannot open the dataset");
        return;
    }
    const char* ignored[] = {"category", nullptr};
    OGR_L_SetIgnoredFields(layer, ignored);
    const std::vector<GeographicQueryCell> cells = baseQueryCells(s.bounds);
    std::int64_t records = 0;
    for (auto _ : state) {
        for (const GeographicQueryCell& cell : cells) {
            const GeoBox box = queryCellBounds(cell);
            OGR_L_SetSpatialFilterRect(layer, box.west, box.south, box.east, box.north);
            OGR_L_ResetReading(layer);
            while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
                benchmark::DoNotOptimize(OGR_F_GetFID(feature));
                OGR_F_Destroy(feature);
                ++records;
            }
        }
    }
    state.SetItemsProcessed(records);
    GDALClose(dataset);
}
BENCHMARK(BM_OgrRectanglePerCell)->Unit(benchmark::kMillisecond);

// Unpaged: after the first run every cell comes from the per-cell cache.
void BM_CachedHundredCells(benchmark::State& state)
{
    Selection& s = selection();
    const QJsonObject settings = viewport();
    VectorImportResult warm;
    s.select(settings, warm);
    if (!warm.error.isEmpty()) {
        state.SkipWithError(warm.error.toStdString().c_str());
        return;
    }
    std::int64_t records = 0;
    for (auto _ : state) {
        VectorImportResult result;
        records += static_cast<std::int64_t>(s.select(settings, result).size());
    }
    state.SetItemsProcessed(records);
}
BENCHMARK(BM_CachedHundredCells)->Unit(benchmark::kMillisecond);

} // namespace
