// Commit of 10k geometry moves on a GeoPackage, next to QGIS 3.22 doing the
// same edit session on a copy of the same file (run as a child process: it is
// built on Qt 5 and cannot share this process).
#include "core/foundation/shapes/GisShapePolygon.h"
#include "formats/gdal/vectorlayer/GisLayerGdalVector.h"
#include "viewer/widget/GisViewer.h"
#include "PeerProcess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <random>

namespace {

using Vantrel::Core::Shapes::GisShapePolygon;
using Vantrel::Core::Shapes::GisShapePoint;
using Vantrel::Formats::Common::Gdal::GisLayerGdalVector;
using Vantrel::Viewer::GisViewer;

constexpr int FeatureCount = 10000;

// Seeded squares with an integer and a text field, like a parcel layer.
QString makeSource(const QString& folder)
{
    GDALAllRegister();
    const QString path = QDir(folder).filePath(QStringLiteral("source.gpkg"));
    GDALDriverH driver = GDALGetDriverByName("GPKG");
    GDALDatasetH dataset = GDALCreate(driver, path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr);
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(srs, 3857);
    OGRLayerH layer = GDALDatasetCreateLayer(dataset, "parcels", srs, wkbPolygon, nullptr);
    OSRRelease(srs);
    OGRFieldDefnH id = OGR_Fld_Create("id", OFTInteger);
    OGRFieldDefnH name = OGR_Fld_Create("name", OFTString);
    OGR_L_CreateField(layer, id, TRUE);
    OGR_L_CreateField(layer, name, TRUE);
    OGR_Fld_Destroy(id);
    OGR_Fld_Destroy(name);
    std::mt19937 random(42);
    std::uniform_real_distribution<double> position(0.0, 100000.0);
    std::lognormal_distribution<double> size(3.0, 0.5);
    OGR_L_StartTransaction(layer);
    for (int i = 0; i < FeatureCount; ++i) {
        const double x = position(random), y = position(random), s = size(random);
        OGRFeatureH feature = OGR_F_Create(OGR_L_GetLayerDefn(layer));
        OGR_F_SetFieldInteger(feature, 0, i + 1);
        OGR_F_SetFieldString(feature, 1, QStringLiteral("p%1").arg(i).toUtf8().constData());
        const QByteArray wkt = QStringLiteral("POLYGON ((%1 %2,%3 %2,%3 %4,%1 %4,%1 %2))")
                                   .arg(x, 0, 'f', 3)
                                   .arg(y, 0, 'f', 3)
                                   .arg(x + s, 0, 'f', 3)
                                   .arg(y + s, 0, 'f', 3)
                                   .toUtf8();
        char* text = const_cast<char*>(wkt.constData());
        OGRGeometryH geometry = nullptr;
        OGR_G_CreateFromWkt(&text, nullptr, &geometry);
        OGR_F_SetGeometryDirectly(feature, geometry);
        OGR_L_CreateFeature(layer, feature);
        OGR_F_Destroy(feature);
    }
    OGR_L_CommitTransaction(layer);
    GDALClose(dataset);
    return path;
}

struct Fixture {
    Fixture() { source = makeSource(folder.path()); }
    QString copy(int n) const
    {
        const QString target = QDir(folder.path()).filePath(QStringLiteral("copy%1.gpkg").arg(n));
        QFile::remove(target);
        QFile::copy(source, target);
        return target;
    }
    QTemporaryDir folder;
    QString source;
};

Fixture& fixture()
{
    static Fixture instance;
    return instance;
}

void VantrelViewerCommit10kMoves(benchmark::State& state)
{
    int n = 0;
    double commitMs = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = fixture().copy(n++);
        GisViewer viewer;
        viewer.addLayerFromPath(path, nullptr);
        auto* layer = dynamic_cast<GisLayerGdalVector*>(viewer.layerAt(0));
        state.ResumeTiming();
        if (!layer || !viewer.beginEditLayer(0)) {
            state.SkipWithError("layer not editable");
            break;
        }
        // The moved copies are built from the file's geometries as the host would.
        GDALDatasetH dataset =
            GDALOpenEx(path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
        OGRLayerH source = GDALDatasetGetLayer(dataset, 0);
        int featureId = 0;
        while (OGRFeatureH feature = OGR_L_GetNextFeature(source)) {
            OGRGeometryH ring = OGR_G_GetGeometryRef(OGR_F_GetGeometryRef(feature), 0);
            auto polygon = std::make_unique<GisShapePolygon>();
            QList<GisShapePoint> points;
            for (int i = 0; i < OGR_G_GetPointCount(ring); ++i)
                points.append(GisShapePoint(OGR_G_GetX(ring, i) + 5.0, OGR_G_GetY(ring, i) - 5.0));
            polygon->parts().append(points);
            layer->setProviderFeatureGeometryEdit(++featureId, std::move(polygon));
            OGR_F_Destroy(feature);
        }
        GDALClose(dataset);
        QElapsedTimer commitClock;
        commitClock.start();
        if (!viewer.commitEditLayer(0))
            state.SkipWithError("commit failed");
        commitMs += double(commitClock.elapsed());
    }
    state.SetItemsProcessed(state.iterations() * FeatureCount);
    // The write-back alone, apart from recording the row edits.
    state.counters["commit_ms"] = benchmark::Counter(commitMs / double(std::max<int64_t>(1, state.iterations())));
}

void Qgis322Commit10kMoves(benchmark::State& state)
{
    const QString script = QStringLiteral(VANTREL_EDIT_COMMIT_PEER_SCRIPT);
    int n = 1000;
    for (auto _ : state) {
        const QString path = fixture().copy(n++);
        QByteArray output;
        if (!Vantrel::Bench::runPythonPeer(script, {path, QStringLiteral("5"), QStringLiteral("-5")}, 300000, &output,
                                           nullptr)) {
            state.SkipWithError("QGIS peer failed");
            break;
        }
        bool ok = false;
        const double seconds = QString::fromUtf8(output).trimmed().toDouble(&ok);
        if (!ok) {
            state.SkipWithError("QGIS commit failed");
            break;
        }
        state.SetIterationTime(seconds);
    }
    state.SetItemsProcessed(state.iterations() * FeatureCount);
}

} // namespace

BENCHMARK(VantrelViewerCommit10kMoves)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Qgis322Commit10kMoves)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
