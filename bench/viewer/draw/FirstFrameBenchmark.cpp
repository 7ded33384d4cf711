// Opening a file and drawing its first 1200 x 900 frame at full extent (and,
// for the 1M files, the centre of a 4x zoom), cold: each measurement is a new
// process (this program, run as a child) started after the files the row
// reads have left the page cache. Those are GDAL's file list of the dataset
// and the viewer's index cache files beside it; each is written back
// (`fsync`) and then dropped (`posix_fadvise(POSIX_FADV_DONTNEED)`), so
// nothing else on the machine loses its cache. Programs and libraries stay
// cached: cold means a cold file, as when a user opens data not read lately.
// The run says when a file could not be evicted. Ours is the viewer's own
// path (layer added, then renderToImage); Mapnik (AGG, shape/geojson/topojson
// input plugins) runs in the same program as a child too; QGIS 3.22 is the
// qgis_render_peer.py child (layer created, then its first frame), a new one
// for every repetition.
//
// A second cold child of ours times the steps of opening one by one (the
// order the feature source runs them) for the per-phase table: dataset
// open, locator table, spatial index (built, or read from its ".pgidx"
// cache file), its cache file written, the first geometry reads (every
// record of the view), and the first frame (drawing and commit) of a map
// loaded afterwards.
//
// Files: Natural Earth's countries at 1:10m (Shapefile, GeoJSON and the
// TopoJSON of the countries alone; fetched once by first_frame_fixtures.sh
// into the fixture folder, never here) and the 1M-polygon and 1M-point Shapefiles of the
// drawing benchmark, with their index cache file present and removed.
//   bench/viewer/draw/first_frame_fixtures.sh && bench_viewer_first_frame
#include "MapnikMap.h"
#include "QgisRenderPeer.h"
#include "ViewerBenchData.h"
#include "ViewerFrames.h"

#include "formats/gdal/common/GdalVectorDrivers.h"
#include "support/viewer/data/GdalShapefileFeatureSourceTestAccess.h"
#include "viewer/widget/GisViewer.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace Vantrel::Bench;
using Vantrel::Core::Spatial::SpatialIndexType;
using Vantrel::Viewer::FeatureSources::GdalShapefileFeatureSource;
using Vantrel::Viewer::FeatureSources::GisFeatureGeometry;
using Access = Vantrel::Viewer::FeatureSources::GdalShapefileFeatureSourceTestAccess;

const QSize FirstFrameSize(1200, 900);
const char* const ChildFlag = "--first-frame-child";

// ---- the child side -------------------------------------------------------

double secondsOf(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) * 1e-9;
}

void printValue(const char* key, double value)
{
    std::printf("%s=%.6f\n", key, value);
}

// Ours as a user gets it: the layer added to a map, then its first frame.
int runOurs(const QString& path, const BenchExtent& view)
{
    QElapsedTimer timer;
    timer.start();
    QString error;
    auto viewer = loadViewer({path}, FirstFrameSize, &error);
    if (!viewer) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const double open = secondsOf(timer);
    const QImage image = viewer->renderToImage(FirstFrameSize, toExtent(view), &error);
    const double total = secondsOf(timer);
    if (image.isNull()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    printValue("open", open);
    printValue("frame", total - open);
    printValue("total", total);
    printValue("painted", paintedPixels(image, QFileInfo(path).fileName() + QStringLiteral("-first-frame")));
    return 0;
}

// The steps of opening ours one at a time, then a first frame.
int runOurPhases(const QString& path, const BenchExtent& view)
{
    QElapsedTimer timer;
    timer.start();
    Vantrel::Formats::Common::Gdal::registerGdalVectorDrivers();
    GdalShapefileFeatureSource source(path, SpatialIndexType::RTree, true, {}, {}, {}, -1);
    if (!Access::beginOpenSteps(source)) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(path));
        return 1;
    }
    printValue("phase_dataset_open", secondsOf(timer));

    timer.restart();
    const bool cached = Access::tryLoadSpatialIndexFromDisk(source);
    const double cacheRead = secondsOf(timer);
    double locators = 0.0, indexBuild = 0.0, cacheWrite = 0.0;
    if (!cached) {
        timer.restart();
        Access::buildFeatureLocatorTableAsOpenDoes(source);
        locators = secondsOf(timer);
        timer.restart();
        if (!Access::buildSpatialIndexFromLocators(source)) {
            std::fprintf(stderr, "index build failed\n");
            return 1;
        }
        indexBuild = secondsOf(timer);
        timer.restart();
        Access::trySaveSpatialIndexToDisk(source);
        cacheWrite = secondsOf(timer);
    }
    Access::finishOpenSteps(source);
    printValue("phase_locator_table", locators);
    printValue("phase_index_cache_read", cached ? cacheRead : 0.0);
    printValue("phase_index_build", indexBuild);
    printValue("phase_index_cache_write", cacheWrite);
    printValue("index_cache_hit", cached ? 1.0 : 0.0);

    timer.restart();
    const QList<int> ids = source.query(toExtent(view));
    GisFeatureGeometry geometry;
    qint64 points = 0;
    for (int id : ids) {
        if (source.readGeometry(id, geometry))
            points += geometry.points.size();
    }
    printValue("phase_first_geometry_reads", secondsOf(timer));
    printValue("records", double(ids.size()));
    printValue("points", double(points));

    // A map over the same file, opened now from a warm page cache (and the
    // cache file just written): its frame is the drawing and the commit.
    QString error;
    auto viewer = loadViewer({path}, FirstFrameSize, &error);
    if (!viewer) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    timer.restart();
    const QImage image = viewer->renderToImage(FirstFrameSize, toExtent(view), &error);
    printValue("phase_drawing_commit", secondsOf(timer));
    return image.isNull() ? 1 : 0;
}

MapnikMap::Kind mapnikKind(const QString& kind)
{
    return kind == QLatin1String("point") ? MapnikMap::Kind::Point : MapnikMap::Kind::Polygon;
}

int runMapnik(const QString& path, const QString& kind, const BenchExtent& view)
{
    QElapsedTimer timer;
    timer.start();
    MapnikMap map(FirstFrameSize.width(), FirstFrameSize.height());
    if (!map.addLayer(path.toStdString(), mapnikKind(kind))) {
        std::fprintf(stderr, "%s\n", map.error().c_str());
        return 1;
    }
    map.zoomTo(view.xMin, view.yMin, view.xMax, view.yMax);
    const int painted = map.render();
    printValue("total", secondsOf(timer));
    printValue("painted", painted);
    return 0;
}

// <program> <flag> ours|phases|mapnik <path> <kind> xmin ymin xmax ymax
int runChild(const QStringList& args)
{
    if (args.size() != 9)
        return 2;
    const BenchExtent view{args[5].toDouble(), args[6].toDouble(), args[7].toDouble(), args[8].toDouble()};
    const QString& mode = args[2];
    if (mode == QLatin1String("ours"))
        return runOurs(args[3], view);
    if (mode == QLatin1String("phases"))
        return runOurPhases(args[3], view);
    if (mode == QLatin1String("mapnik"))
        return runMapnik(args[3], args[4], view);
    return 2;
}

// ---- the parent side ------------------------------------------------------

struct FirstFrameFile {
    std::string name;
    std::function<QString()> path;
    QString kind; // "polygon" or "point"
    QString qgisLayer; // OGR layer name for QGIS when the file has several
    std::optional<BenchExtent> view; // the file's whole extent when unset
};

// The fixture script's output folder; empty when it was not run.
QString naturalEarthFile(const QString& name)
{
    const QString folder = benchFixtureFolder();
    const QString path = QDir(folder).filePath(QStringLiteral("natural-earth/") + name);
    return folder.isEmpty() || !QFileInfo::exists(path) ? QString() : path;
}

// The viewer's index cache files of a file (any layer suffix).
QStringList indexCacheFiles(const QString& path)
{
    const QFileInfo info(path);
    const QDir folder = info.dir();
    QStringList files;
    for (const QString& name : folder.entryList(
             {info.completeBaseName() + QStringLiteral("*.pgidx"), info.fileName() + QStringLiteral("*.pgidx")},
             QDir::Files))
        files.append(folder.filePath(name));
    return files;
}

QString g_evictionFailure;

// Written back first: dirty pages (an index cache file a child just wrote)
// would otherwise stay cached.
void evictFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0 || ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) != 0)
        g_evictionFailure = path;
    if (fd >= 0)
        ::close(fd);
}

// Every file a row over `path` reads leaves the page cache before a cold run.
void evictFiles(const QString& path)
{
    GDALAllRegister();
    QStringList files = indexCacheFiles(path);
    GDALDatasetUniquePtr dataset(GDALDataset::Open(path.toUtf8().constData(), GDAL_OF_VECTOR));
    if (!dataset) {
        files.append(path);
    } else {
        char** list = dataset->GetFileList();
        for (char** name = list; name && *name; ++name)
            files.append(QString::fromUtf8(*name));
        CSLDestroy(list);
    }
    dataset.reset();
    for (const QString& file : files)
        evictFile(file);
}

// Every layer's extent together: the full-extent view.
bool fileExtent(const QString& path, BenchExtent& extent)
{
    GDALAllRegister();
    GDALDatasetUniquePtr dataset(GDALDataset::Open(path.toUtf8().constData(), GDAL_OF_VECTOR));
    if (!dataset)
        return false;
    bool any = false;
    for (OGRLayer* layer : dataset->GetLayers()) {
        OGREnvelope envelope;
        if (layer->GetExtent(&envelope, TRUE) != OGRERR_NONE)
            continue;
        if (!any)
            extent = {envelope.MinX, envelope.MinY, envelope.MaxX, envelope.MaxY};
        extent = {std::min(extent.xMin, envelope.MinX), std::min(extent.yMin, envelope.MinY),
                  std::max(extent.xMax, envelope.MaxX), std::max(extent.yMax, envelope.MaxY)};
        any = true;
    }
    return any;
}

// Key=value lines of a cold child of this program; empty with `error` set on failure.
QMap<QString, double> runColdChild(const QString& mode, const QString& path, const QString& kind,
                                   const BenchExtent& view, QString* error)
{
    evictFiles(path);
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {QString::fromLatin1(ChildFlag), mode, path, kind, QString::number(view.xMin, 'g', 17),
                 QString::number(view.yMin, 'g', 17), QString::number(view.xMax, 'g', 17),
                 QString::number(view.yMax, 'g', 17)});
    QMap<QString, double> values;
    if (!child.waitForFinished(1800000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        *error = QStringLiteral("%1 child failed: %2").arg(mode, QString::fromLocal8Bit(child.readAllStandardError()));
        child.kill();
        child.waitForFinished(10000);
        return values;
    }
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        const int equals = line.indexOf('=');
        if (equals > 0)
            values.insert(QString::fromLatin1(line.left(equals)), line.mid(equals + 1).toDouble());
    }
    if (!values.contains(QStringLiteral("total")) && mode != QLatin1String("phases"))
        *error = QStringLiteral("%1 child printed no time").arg(mode);
    return values;
}

void removeIndexCache(const QString& path)
{
    for (const QString& file : indexCacheFiles(path))
        QFile::remove(file);
}

// Results for the closing summary: seconds by "<file>/<row>".
std::map<std::string, double>& summary()
{
    static std::map<std::string, double> results;
    return results;
}

struct Prepared {
    QString path;
    BenchExtent view;
    QString error;
};

Prepared prepare(const FirstFrameFile& file)
{
    Prepared p;
    p.path = file.path();
    if (p.path.isEmpty())
        p.error = QStringLiteral("fixture missing (run bench/viewer/draw/first_frame_fixtures.sh)");
    else if (file.view)
        p.view = *file.view;
    else if (!fileExtent(p.path, p.view))
        p.error = QStringLiteral("no extent");
    return p;
}

void report(benchmark::State& state, const std::string& key, const QString& error, double seconds)
{
    reportPeerSeconds(state, error, seconds);
    if (error.isEmpty())
        summary()[key] = seconds;
}

// Ours: `indexCache` false removes the index cache file first (index built).
void ours(benchmark::State& state, const FirstFrameFile& file, bool indexCache)
{
    const Prepared p = prepare(file);
    QString error = p.error;
    QMap<QString, double> phases, run;
    if (error.isEmpty()) {
        if (!indexCache)
            removeIndexCache(p.path);
        phases = runColdChild(QStringLiteral("phases"), p.path, file.kind, p.view, &error);
        if (!indexCache)
            removeIndexCache(p.path);
        if (error.isEmpty())
            run = runColdChild(QStringLiteral("ours"), p.path, file.kind, p.view, &error);
    }
    const std::string row = indexCache ? "Vantrel" : "Vantrel_index_built";
    report(state, file.name + "/" + row, error, run.value(QStringLiteral("total")));
    for (auto it = phases.cbegin(); it != phases.cend(); ++it) {
        const bool seconds = it.key().startsWith(QLatin1String("phase_"));
        state.counters[it.key().toStdString()] = seconds ? it.value() * 1000.0 : it.value();
        if (seconds)
            summary()[file.name + "/" + row + "/" + it.key().toStdString()] = it.value();
    }
    state.counters["open_ms"] = run.value(QStringLiteral("open")) * 1000.0;
    state.counters["frame_ms"] = run.value(QStringLiteral("frame")) * 1000.0;
    state.counters["painted"] = run.value(QStringLiteral("painted"));
}

void mapnik(benchmark::State& state, const FirstFrameFile& file)
{
    const Prepared p = prepare(file);
    QString error = p.error;
    QMap<QString, double> run;
    if (error.isEmpty())
        run = runColdChild(QStringLiteral("mapnik"), p.path, file.kind, p.view, &error);
    report(state, file.name + "/Mapnik", error, run.value(QStringLiteral("total")));
    state.counters["painted"] = run.value(QStringLiteral("painted"));
}

void qgis(benchmark::State& state, const FirstFrameFile& file)
{
    const Prepared p = prepare(file);
    if (!p.error.isEmpty()) {
        reportPeerSeconds(state, p.error, 0.0);
        return;
    }
    QString source = p.path;
    if (!file.qgisLayer.isEmpty())
        source += QStringLiteral("|layername=") + file.qgisLayer;
    evictFiles(p.path);
    const QgisFrameTimes run = qgisFrames(QJsonArray{qgisLayer(file.kind, source)}, p.view, FirstFrameSize.width(),
                                          FirstFrameSize.height(), 1);
    report(state, file.name + "/Qgis322", run.error, run.cold());
    state.counters["open_ms"] = run.open * 1000.0;
    state.counters["painted"] = run.painted;
}

const std::vector<FirstFrameFile>& files()
{
    const QString polygon = QStringLiteral("polygon");
    static const std::vector<FirstFrameFile> list{
        {"countries_10m_shp", [] { return naturalEarthFile(QStringLiteral("countries-10m.shp")); }, polygon, {},
         {}},
        {"countries_10m_geojson", [] { return naturalEarthFile(QStringLiteral("countries-10m.geojson")); },
         polygon, {}, {}},
        {"countries_10m_topojson", [] { return naturalEarthFile(QStringLiteral("countries-10m-countries.topojson")); },
         polygon, QStringLiteral("countries"), {}},
        {"polygons_1m", millionPolygons, polygon, {}, {}},
        {"points_1m", millionPoints, QStringLiteral("point"), {}, {}},
        // A cold map opened straight at a zoomed-in view.
        {"polygons_1m_zoom4", millionPolygons, polygon, {}, WorldZoom4},
        {"points_1m_zoom4", millionPoints, QStringLiteral("point"), {}, WorldZoom4},
    };
    return list;
}

const bool registered = [] {
    const auto ms = benchmark::kMillisecond;
    for (const FirstFrameFile& file : files()) {
        benchmark::RegisterBenchmark((file.name + "/Vantrel_index_built/cold").c_str(), ours, file, false)
            ->Unit(ms)->UseManualTime()->Iterations(1);
        benchmark::RegisterBenchmark((file.name + "/Vantrel/cold").c_str(), ours, file, true)
            ->Unit(ms)->UseManualTime()->Iterations(1);
        benchmark::RegisterBenchmark((file.name + "/Mapnik/cold").c_str(), mapnik, file)
            ->Unit(ms)->UseManualTime()->Iterations(1);
        benchmark::RegisterBenchmark((file.name + "/Qgis322/cold").c_str(), qgis, file)
            ->Unit(ms)->UseManualTime()->Iterations(1);
    }
    return true;
}();

// The per-phase table of ours and every ratio of ours to a peer.
void printSummary()
{
    const auto& results = summary();
    if (g_evictionFailure.isEmpty())
        std::printf("\nFirst frame, cold (the row's files evicted from the page cache before each run)\n");
    else
        std::printf("\nFirst frame, NOT cold: %s could not be evicted from the page cache\n",
                    qPrintable(g_evictionFailure));
    const char* phases[] = {"phase_dataset_open",     "phase_locator_table",        "phase_index_cache_read",
                            "phase_index_build",      "phase_index_cache_write",    "phase_first_geometry_reads",
                            "phase_drawing_commit"};
    for (const FirstFrameFile& file : files()) {
        for (const char* row : {"Vantrel", "Vantrel_index_built"}) {
            const std::string base = file.name + "/" + row;
            if (!results.count(base))
                continue;
            std::printf("%-36s total %9.1f ms |", base.c_str(), results.at(base) * 1000.0);
            for (const char* phase : phases) {
                const auto found = results.find(base + "/" + phase);
                std::printf(" %s %.1f", phase + 6, found != results.end() ? found->second * 1000.0 : -1.0);
            }
            std::printf("\n");
            for (const char* peer : {"Qgis322", "Mapnik"}) {
                const auto other = results.find(file.name + "/" + peer);
                if (other != results.end() && other->second > 0.0)
                    std::printf("    ratio %s / %s = %.2f\n", row, peer, results.at(base) / other->second);
            }
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc > 1 && std::string(argv[1]) == ChildFlag)
        return runChild(QCoreApplication::arguments());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSummary();
    return 0;
}
