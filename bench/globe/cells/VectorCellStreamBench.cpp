// Loading the 100 cells of a view of the million-point GeoPackage through a
// cell stream (pages of 1,024), cold and with the cells resident, beside one
// OGR rectangle filter per cell reading the geometries and transforming them
// to geocentric coordinates with OSR.

#include "globe/vector/GeographicQueryCell.h"
#include "globe/vector/VectorCellKeys.h"
#include "globe/cells/VectorCellStream.h"

#include "GlobeVectorFixtures.h"
#include "StreamViewBenchSupport.h"

#include <benchmark/benchmark.h>

#include <QEventLoop>
#include <QJsonArray>
#include <QTimer>

#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <cstdio>
#include <optional>

namespace {

using namespace Vantrel3D::GlobeRuntime;

using CellBenchSupport::StreamView;

// A box around the first record, as wide as 100 base cells allow.
const StreamView& streamView()
{
    static const StreamView view = CellBenchSupport::firstRecordView();
    return view;
}

// Runs a load of the view to its end; the finishing message.
QString loadView(VectorCellStream& stream)
{
    std::optional<QString> finished;
    QEventLoop loop;
    stream.loadFinished = [&](std::uint64_t, const QString& message) {
        finished = message;
        loop.quit();
    };
    stream.setView(streamView().path, GlobeVectorFixtures::pointsLayer, QString(), QJsonObject{},
        streamView().cells, stream.sourceSession());
    if (!finished) {
        loop.exec();
    }
    stream.loadFinished = nullptr;
    return *finished;
}

void BM_CellStreamCold(benchmark::State& state)
{
    if (streamView().cells.isEmpty()) {
        state.SkipWithError("no fixture view");
        return;
    }
    for (auto _ : state) {
        VectorCellStream stream;
        const QString message = loadView(stream);
        if (!message.isEmpty()) {
            state.SkipWithError(message.toStdString().c_str());
            break;
        }
    }
    state.counters["cells"] = static_cast<double>(streamView().cells.size());
}
BENCHMARK(BM_CellStreamCold)->Unit(benchmark::kMillisecond);

void BM_CellStreamResident(benchmark::State& state)
{
    VectorCellStream stream;
    if (streamView().cells.isEmpty() || !loadView(stream).isEmpty()) {
        state.SkipWithError("the first load failed");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(loadView(stream));
    }
}
BENCHMARK(BM_CellStreamResident)->Unit(benchmark::kMillisecond);

// First argument 1: the dataset is opened afresh for every pass, as a cold
// stream's new session opens it, so that SQLite's page cache starts empty on
// both sides; 0: one dataset stays open over all passes. Second argument 1:
// every record's fields are kept too, as the stream's pages must keep them.
void BM_OgrFilterPerCell(benchmark::State& state)
{
    const bool freshOpen = state.range(0) != 0;
    const bool withRows = state.range(1) != 0;
    const QByteArray path = streamView().path.toUtf8();
    const auto open = [&] { return GDALOpenEx(path.constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr); };
    GDALDatasetH dataset = freshOpen ? nullptr : open();
    if (!freshOpen && !dataset) {
        state.SkipWithError("no fixture");
        return;
    }
    OGRSpatialReferenceH wgs84 = OSRNewSpatialReference(nullptr);
    OGRSpatialReferenceH geocentric = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(wgs84, 4326);
    OSRImportFromEPSG(geocentric, 4978);
    OSRSetAxisMappingStrategy(wgs84, OAMS_TRADITIONAL_GIS_ORDER);
    OGRCoordinateTransformationH transform = OCTNewCoordinateTransformation(wgs84, geocentric);
    std::int64_t points = 0;
    for (auto _ : state) {
        GDALDatasetH pass = freshOpen ? open() : dataset;
        if (!pass) {
            state.SkipWithError("no fixture");
            break;
        }
        OGRLayerH layer = GDALDatasetGetLayer(pass, GlobeVectorFixtures::pointsLayer);
        QMap<QString, QVariantMap> rows;
        for (const QString& key : streamView().cells) {
            points += CellBenchSupport::ogrReadCell(layer, key, transform, withRows ? &rows : nullptr);
        }
        benchmark::DoNotOptimize(rows.size());
        if (freshOpen) {
            GDALClose(pass);
        }
    }
    state.counters["points"] = benchmark::Counter(static_cast<double>(points), benchmark::Counter::kAvgIterations);
    OCTDestroyCoordinateTransformation(transform);
    OSRDestroySpatialReference(geocentric);
    OSRDestroySpatialReference(wgs84);
    if (dataset) {
        GDALClose(dataset);
    }
}
BENCHMARK(BM_OgrFilterPerCell)->Args({0, 0})->Args({1, 0})->Args({1, 1})->Unit(benchmark::kMillisecond);

} // namespace
