// Peak memory of drawing one large geometry collection beside the same
// polygons as separate features: 3,000 polygons of 500 points spread over the
// world, written as one top-level GeometryCollection GeoJSON (about 32 MB,
// which GDAL reads whole) and as a FeatureCollection of 3,000 features. Each
// row is a new process (this program, run as a child), so that its peak
// resident size is its own: GDAL's read of the file alone (the floor), and
// the layer added to a map whose frames are drawn by the render job's tile
// workers on four pool threads, at full extent and then zoomed 4x.
// Counters: peak_mb (VmHWM of the child), load_ms and frames_ms.
#include "BenchRenderHost.h"
#include "bench/viewer/QtBenchmarkMain.h"
#include "ViewerFrames.h"

#include "support/ProcessMemory.h"
#include "viewer/widget/GisViewer.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>

namespace {

using namespace Vantrel;

constexpr const char* ChildFlag = "--collection-child";
constexpr int Polygons = 3000;
constexpr int RingPoints = 500;

// The rings as GeoJSON polygon geometries, seeded so every run draws the same.
QStringList polygonGeometries()
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> wobble(0.8, 1.0);
    QStringList geometries;
    for (int i = 0; i < Polygons; ++i) {
        const double cx = -177.0 + 6.0 * (i % 60);
        const double cy = -83.3 + 3.4 * (i / 60);
        QString ring;
        QString first;
        for (int k = 0; k < RingPoints - 1; ++k) {
            const double a = 2.0 * M_PI * k / (RingPoints - 1);
            const double r = 1.2 * wobble(random);
            const QString point = QStringLiteral("[%1,%2]")
                                      .arg(cx + r * std::cos(a), 0, 'f', 4)
                                      .arg(cy + 0.8 * r * std::sin(a), 0, 'f', 4);
            if (k == 0)
                first = point;
            ring += point + QLatin1Char(',');
        }
        geometries.append(QStringLiteral(R"({"type":"Polygon","coordinates":[[%1%2]]})").arg(ring, first));
    }
    return geometries;
}

bool writeText(const QString& path, const QString& head, const QStringList& items, const QString& tail)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QTextStream out(&file);
    out << head << items.join(QLatin1Char(',')) << tail;
    return out.status() == QTextStream::Ok;
}

// A file of the pair, both written once per run into a temporary folder;
// empty when they could not be written.
QString fixturePath(const char* file)
{
    static QTemporaryDir dir;
    static const bool written = [] {
        const QStringList geometries = polygonGeometries();
        QStringList features;
        for (int i = 0; i < geometries.size(); ++i)
            features.append(
                QStringLiteral(R"({"type":"Feature","properties":{"n":%1},"geometry":%2})").arg(i).arg(geometries[i]));
        return writeText(dir.filePath(QStringLiteral("collection.geojson")),
                         QStringLiteral(R"({"type":"GeometryCollection","geometries":[)"), geometries,
                         QStringLiteral("]}"))
            && writeText(dir.filePath(QStringLiteral("features.geojson")),
                         QStringLiteral(R"({"type":"FeatureCollection","features":[)"), features, QStringLiteral("]}"));
    }();
    return written ? dir.filePath(QString::fromLatin1(file)) : QString();
}

double peakMegabytes()
{
    return Vantrel::Testing::processStatusMegabytes("VmHWM");
}

// The child: "gdal" reads every feature with GDAL alone; "map" adds the
// layer and draws a full-extent frame and a 4x zoom through the tile workers.
int runChild(const std::string& mode, const QString& path)
{
    QElapsedTimer timer;
    timer.start();
    double loadMs = 0.0;
    if (mode == "gdal") {
        GDALAllRegister();
        GDALDataset* dataset = GDALDataset::Open(path.toUtf8().constData(), GDAL_OF_VECTOR);
        if (dataset == nullptr)
            return 1;
        for (OGRLayer* layer : dataset->GetLayers()) {
            for (auto& feature : *layer)
                benchmark::DoNotOptimize(feature.get());
        }
        GDALClose(dataset);
        loadMs = double(timer.elapsed());
    } else {
        const Bench::BenchExtent world{-180.0, -90.0, 180.0, 90.0};
        Bench::BenchJobFrame frame({path}, QSize(1200, 760), world);
        if (!frame.viewer)
            return 1;
        loadMs = double(timer.elapsed());
        frame.viewer->setViewExtent(Bench::toExtent({-45.0, -22.5, 45.0, 22.5}));
        if (!frame.host->runTiles(frame.context(), 4))
            return 1;
    }
    std::printf("peak_mb=%f load_ms=%f frames_ms=%f\n", peakMegabytes(), loadMs,
                double(timer.elapsed()) - loadMs);
    return 0;
}

void BM_CollectionMemory(benchmark::State& state, const char* mode, const char* file)
{
    const QString path = fixturePath(file);
    if (path.isEmpty()) {
        state.SkipWithError("fixture files could not be written");
        return;
    }
    for (auto _ : state) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {QString::fromLatin1(ChildFlag), QString::fromLatin1(mode), path});
        if (!child.waitForFinished(600000) || child.exitStatus() != QProcess::NormalExit
            || child.exitCode() != 0) {
            state.SkipWithError("child failed");
            return;
        }
        for (const QByteArray& item : child.readAllStandardOutput().trimmed().split(' ')) {
            const QList<QByteArray> pair = item.split('=');
            if (pair.size() == 2)
                state.counters[pair[0].toStdString()] = pair[1].toDouble();
        }
    }
}

BENCHMARK_CAPTURE(BM_CollectionMemory, gdal_read_collection, "gdal", "collection.geojson")
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_CollectionMemory, map_collection, "map", "collection.geojson")
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_CollectionMemory, map_features, "map", "features.geojson")
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// A child runs one row and prints its counters; the parent runs the benchmarks.
const bool childModeSet = [] {
    qtBenchmarkChildMode = [](int argc, char** argv) {
        return argc > 3 && std::string(argv[1]) == ChildFlag ? runChild(argv[2], QString::fromLocal8Bit(argv[3]))
                                                             : -1;
    };
    return true;
}();

} // namespace
