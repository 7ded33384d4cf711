// Opening a 20-layer project (GeoPackage, Shapefile and GeoTIFF layers) until
// its layers are loaded, and saving it, next to QGIS 3.22's QgsProject.read()
// and QgsProject.write() of an equivalent .qgs (a child process: QGIS is built
// on Qt 5 and cannot share this process; it times its own calls).
#include "bench/formats/gdal/support/PointGeoPackage.h"

#include "viewer/widget/GisViewer.h"

#include "PeerProcess.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gdal.h>
#include <gdal_utils.h>
#include <ogr_srs_api.h>

#include <memory>
#include <vector>

namespace {

using Vantrel::Viewer::GisViewer;

constexpr int kVectorLayers = 7; // each as GeoPackage and as Shapefile
constexpr int kRasterLayers = 6;
constexpr int kPoints = 20000;
constexpr int kPeerRounds = 5;

bool toShapefile(const QString& gpkg, const QString& shp)
{
    GDALDatasetH input = GDALOpenEx(gpkg.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
    if (!input)
        return false;
    const char* args[] = {"-f", "ESRI Shapefile", nullptr};
    GDALVectorTranslateOptions* options = GDALVectorTranslateOptionsNew(const_cast<char**>(args), nullptr);
    GDALDatasetH output = GDALVectorTranslate(shp.toUtf8().constData(), nullptr, 1, &input, options, nullptr);
    GDALVectorTranslateOptionsFree(options);
    GDALClose(input);
    if (output)
        GDALClose(output);
    return output != nullptr;
}

// A 1024x1024 one-band byte GeoTIFF in WGS 84 with a gradient.
bool writeGeoTiff(const QString& path, int seed)
{
    GDALDatasetH dataset = GDALCreate(GDALGetDriverByName("GTiff"), path.toUtf8().constData(), 1024, 1024, 1,
                                      GDT_Byte, nullptr);
    if (!dataset)
        return false;
    double transform[6] = {-10.0 + seed, 0.01, 0.0, 50.0, 0.0, -0.01};
    GDALSetGeoTransform(dataset, transform);
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(srs, 4326);
    GDALSetSpatialRef(dataset, srs);
    OSRDestroySpatialReference(srs);
    std::vector<unsigned char> row(1024);
    bool ok = true;
    GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
    for (int y = 0; y < 1024 && ok; ++y) {
        for (int x = 0; x < 1024; ++x)
            row[x] = static_cast<unsigned char>((x + y + seed * 17) & 0xff);
        ok = GDALRasterIO(band, GF_Write, 0, y, 1024, 1, row.data(), 1024, 1, GDT_Byte, 0, 0) == CE_None;
    }
    GDALClose(dataset);
    return ok;
}

struct ProjectFixture {
    ProjectFixture()
    {
        GDALAllRegister();
        const QDir folder(dir.path());
        for (int i = 0; i < kVectorLayers && ok; ++i) {
            const QString gpkg = folder.filePath(QStringLiteral("points%1.gpkg").arg(i));
            const QString shp = folder.filePath(QStringLiteral("points%1.shp").arg(i));
            Vantrel::Bench::writePointGeoPackage(gpkg, kPoints);
            ok = toShapefile(gpkg, shp);
            files << gpkg << shp;
        }
        for (int i = 0; i < kRasterLayers && ok; ++i) {
            const QString tif = folder.filePath(QStringLiteral("raster%1.tif").arg(i));
            ok = writeGeoTiff(tif, i);
            files << tif;
        }
        if (!ok)
            return;
        project = folder.filePath(QStringLiteral("project.xml"));
        GisViewer viewer;
        for (const QString& file : files) {
            QString error;
            ok = ok && viewer.addLayerFromPath(file, &error);
        }
        ok = ok && viewer.layerCount() == files.size() && viewer.saveProject(project);
    }

    QTemporaryDir dir;
    QStringList files;
    QString project;
    bool ok = true;
};

ProjectFixture& fixture()
{
    static ProjectFixture f;
    return f;
}

// QGIS's read and write times (ms), measured once for all rounds.
const QJsonObject& qgisTimes()
{
    static const QJsonObject times = [] {
        ProjectFixture& f = fixture();
        return Vantrel::Bench::runPythonPeerJson(QStringLiteral(VANTREL_PROJECT_PEER_SCRIPT),
                                                 QStringList{f.dir.path(), QString::number(kPeerRounds)} + f.files,
                                                 600000, nullptr);
    }();
    return times;
}

void BM_VantrelOpenProject20Layers(benchmark::State& state)
{
    ProjectFixture& f = fixture();
    if (!f.ok) {
        state.SkipWithError("cannot build the project");
        return;
    }
    int layers = 0;
    for (auto _ : state) {
        auto viewer = std::make_unique<GisViewer>();
        if (!viewer->openProject(f.project)) {
            state.SkipWithError("openProject failed");
            break;
        }
        layers = viewer->layerCount();
        // The viewer's teardown is no part of opening.
        state.PauseTiming();
        viewer.reset();
        state.ResumeTiming();
    }
    state.counters["layers"] = layers;
}

void BM_VantrelSaveProject20Layers(benchmark::State& state)
{
    ProjectFixture& f = fixture();
    GisViewer viewer;
    if (!f.ok || !viewer.openProject(f.project)) {
        state.SkipWithError("cannot open the project");
        return;
    }
    const QString target = QDir(f.dir.path()).filePath(QStringLiteral("saved.xml"));
    for (auto _ : state) {
        if (!viewer.saveProject(target)) {
            state.SkipWithError("saveProject failed");
            break;
        }
    }
}

void reportPeer(benchmark::State& state, const char* key)
{
    const QJsonObject& times = qgisTimes();
    const QJsonArray values = times.value(QLatin1String(key)).toArray();
    if (values.isEmpty()) {
        state.SkipWithError("QGIS peer failed");
        return;
    }
    int i = 0;
    for (auto _ : state)
        state.SetIterationTime(values.at(i++ % values.size()).toDouble() / 1000.0);
    state.counters["layers"] = times.value(QLatin1String("layers")).toDouble();
}

void BM_Qgis322ReadProject20Layers(benchmark::State& state)
{
    reportPeer(state, "read_ms");
}

void BM_Qgis322WriteProject20Layers(benchmark::State& state)
{
    reportPeer(state, "write_ms");
}

} // namespace

BENCHMARK(BM_VantrelOpenProject20Layers)->Unit(benchmark::kMillisecond)->Iterations(kPeerRounds);
BENCHMARK(BM_Qgis322ReadProject20Layers)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kPeerRounds);
BENCHMARK(BM_VantrelSaveProject20Layers)->Unit(benchmark::kMillisecond)->Iterations(kPeerRounds);
BENCHMARK(BM_Qgis322WriteProject20Layers)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kPeerRounds);
