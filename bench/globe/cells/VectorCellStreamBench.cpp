// Loading the 100 cells of a view of the million-point GeoPackage through a
// cell stream (pages of 1,024), cold and with the cells resident, beside one
// OGR rectangle filter per cell reading the geometries and transforming them
// to geocentric coordinates with OSR.

#include "globe/cells/GeographicQueryCell.h"
#include "globe/cells/VectorCellKeys.h"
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

void BM_OgrFilterPerCell(benchmark::State& state)
{
    GDALDatasetH dataset
        = GDALOpenEx(streamView().path.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
    if (!dataset) {
        state.SkipWithError("no fixture");
        return;
    }
    OGRLayerH layer = GDALDatasetGetLayer(dataset, GlobeVectorFixtures::pointsLayer);
    OGRSpatialReferenceH wgs84 = OSRNewSpatialReference(nullptr);
    OGRSpatialReferenceH geocentric = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(wgs84, 4326);
    OSRImportFromEPSG(geocentric, 4978);
    OSRSetAxisMappingStrategy(wgs84, OAMS_TRADITIONAL_GIS_ORDER);
    OGRCoordinateTransformationH transform = OCTNewCoordinateTransformation(wgs84, geocentric);
    std::int64_t points = 0;
    for (auto _ : state) {
        for (const QString& key : streamView().cells) {
            points += CellBenchSupport::ogrReadCell(layer, key, transform);
        }
    }
    state.counters["points"] = benchmark::Counter(static_cast<double>(points), benchmark::Counter::kAvgIterations);
    OCTDestroyCoordinateTransformation(transform);
    OSRDestroySpatialReference(geocentric);
    OSRDestroySpatialReference(wgs84);
    GDALClose(dataset);
}
BENCHMARK(BM_OgrFilterPerCell)->Unit(benchmark::kMillisecond);

} // namespace
