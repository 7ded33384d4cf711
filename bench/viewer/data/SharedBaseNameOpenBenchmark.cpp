// A Shapefile and a GeoJSON file of one base name in one folder (50,000
// squares each), opened in turn with an R-tree and its index cache, next to
// OGR's own read of both files, the floor of an open that builds its table.
// Once each file has a cache, the pair's opens read caches only.
#include "OgrEnvelopeRead.h"
#include "SquareLayerFile.h"

#include "viewer/data/GdalShapefileFeatureSource.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

namespace {

using Vantrel::Bench::writeSquareLayer;
using Vantrel::Core::Spatial::SpatialIndexType;
using Vantrel::Viewer::FeatureSources::GdalShapefileFeatureSource;

constexpr int kSquares = 50000;

struct Files {
    Files()
        : shp(QDir(dir.path()).filePath(QStringLiteral("squares.shp")))
        , geojson(QDir(dir.path()).filePath(QStringLiteral("squares.geojson")))
    {
        written = writeSquareLayer(shp, "ESRI Shapefile", kSquares, 250)
            && writeSquareLayer(geojson, "GeoJSON", kSquares, 250);
    }
    QTemporaryDir dir;
    QString shp;
    QString geojson;
    bool written = false;
};

const Files& files()
{
    static const Files fixture;
    return fixture;
}

// Ours: both files opened in turn, each with an R-tree kept in its cache.
void BM_SharedBaseNameOpens(benchmark::State& state)
{
    const Files& fixture = files();
    if (!fixture.written) {
        state.SkipWithError("cannot write the files");
        return;
    }
    for (auto _ : state) {
        for (const QString& path : {fixture.shp, fixture.geojson}) {
            GdalShapefileFeatureSource source(path, SpatialIndexType::RTree, true, nullptr, nullptr, nullptr, -1);
            if (!source.open() || source.featureCount() != kSquares) {
                state.SkipWithError("cannot open the source");
                return;
            }
        }
    }
}

// OGR: both files read, every feature's envelope taken.
void BM_SharedBaseNameOgrRead(benchmark::State& state)
{
    const Files& fixture = files();
    if (!fixture.written) {
        state.SkipWithError("cannot write the files");
        return;
    }
    for (auto _ : state) {
        for (const QString& path : {fixture.shp, fixture.geojson}) {
            const qint64 read = Vantrel::Bench::ogrEnvelopeRead(path);
            if (read != kSquares) {
                state.SkipWithError("cannot read the file");
                return;
            }
        }
    }
}

BENCHMARK(BM_SharedBaseNameOpens)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SharedBaseNameOgrRead)->Unit(benchmark::kMillisecond);

} // namespace
