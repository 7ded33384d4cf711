// Export of a completed task: a 512 MiB GeoTIFF against std::filesystem::copy_file, and
// 100,000 polygons to a Shapefile against GDALVectorTranslate called directly.
#include "ai/interop/Task.h"
#include "ai/interop/TaskTestSeam.h"
#include "ai/interop/VantrelAI.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <gdal.h>
#include <gdal_utils.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

namespace {

struct ExportBenchInputs
{
    QTemporaryDir dir;
    QString raster = dir.filePath(QStringLiteral("big.tif"));
    QString polygons = dir.filePath(QStringLiteral("polygons.gpkg"));
    std::uint64_t task = 0;

    ExportBenchInputs()
    {
        GDALAllRegister();
        QFile file(raster);
        if (!file.open(QIODevice::WriteOnly))
            std::abort();
        std::vector<char> chunk(1 << 20);
        for (size_t i = 0; i < chunk.size(); ++i)
            chunk[i] = static_cast<char>(i * 31);
        for (int i = 0; i < 512; ++i)
            file.write(chunk.data(), static_cast<qint64>(chunk.size()));
        file.close();

        GDALDatasetH gpkg =
            GDALCreate(GDALGetDriverByName("GPKG"), polygons.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr);
        OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
        OSRImportFromEPSG(srs, 32632);
        OGRLayerH layer = GDALDatasetCreateLayer(gpkg, "classes", srs, wkbPolygon, nullptr);
        OSRDestroySpatialReference(srs);
        OGRFieldDefnH field = OGR_Fld_Create("class_id", OFTInteger);
        OGR_L_CreateField(layer, field, TRUE);
        OGR_Fld_Destroy(field);
        GDALDatasetStartTransaction(gpkg, FALSE);
        for (int i = 0; i < 100000; ++i) {
            const double x = 500000.0 + (i % 400) * 10.0;
            const double y = 5200000.0 - (i / 400) * 10.0;
            OGRFeatureH feature = OGR_F_Create(OGR_L_GetLayerDefn(layer));
            OGR_F_SetFieldInteger(feature, 0, i % 9);
            OGRGeometryH ring = OGR_G_CreateGeometry(wkbLinearRing);
            OGR_G_AddPoint_2D(ring, x, y);
            OGR_G_AddPoint_2D(ring, x + 10, y);
            OGR_G_AddPoint_2D(ring, x + 10, y - 10);
            OGR_G_AddPoint_2D(ring, x, y - 10);
            OGR_G_AddPoint_2D(ring, x, y);
            OGRGeometryH polygon = OGR_G_CreateGeometry(wkbPolygon);
            OGR_G_AddGeometryDirectly(polygon, ring);
            OGR_F_SetGeometryDirectly(feature, polygon);
            OGR_L_CreateFeature(layer, feature);
            OGR_F_Destroy(feature);
        }
        GDALDatasetCommitTransaction(gpkg);
        GDALClose(gpkg);

        // A completed task whose result points at these two files.
        const QString rasterPath = raster;
        const QString vectorPath = polygons;
        Vantrel::AI::TaskTestSeam::setWorkflow(
            QStringLiteral("prue-fields"),
            [rasterPath, vectorPath](Vantrel::AI::Task&, const QJsonObject&, QTemporaryDir&, QElapsedTimer&,
                                     const Vantrel::AI::TaskCheck&) {
                return QJsonObject{{QStringLiteral("rasterPath"), rasterPath}, {QStringLiteral("vectorPath"), vectorPath}};
            });
        task = VantrelAI_StartTaskUtf8(
            "{\"task\":\"prue-fields\",\"modelPackagePath\":\"/m\",\"rasterPath\":\"/r.tif\"}");
        for (;;) {
            char* status = VantrelAI_GetTaskStatusUtf8(task);
            const bool done = status && std::strstr(status, "\"state\":\"completed\"");
            VantrelAI_FreeTaskString(status);
            if (done)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};

ExportBenchInputs& inputs()
{
    static ExportBenchInputs instance;
    return instance;
}

void exportOnce(std::uint64_t task, const char* format, const QString& path)
{
    const QByteArray request =
        QJsonDocument(QJsonObject{{QStringLiteral("format"), QString::fromLatin1(format)}, {QStringLiteral("path"), path}})
            .toJson(QJsonDocument::Compact);
    char* report = VantrelAI_ExportTaskResultUtf8(task, request.constData());
    if (!report)
        std::abort();
    VantrelAI_FreeTaskString(report);
}

void BM_ExportGeoTiff512MiB(benchmark::State& state)
{
    ExportBenchInputs& in = inputs();
    QTemporaryDir out;
    const QString target = out.filePath(QStringLiteral("copy.tif"));
    for (auto _ : state) {
        exportOnce(in.task, "geotiff", target);
        state.PauseTiming();
        QFile::remove(target);
        state.ResumeTiming();
    }
}

void BM_CopyFile512MiB(benchmark::State& state)
{
    ExportBenchInputs& in = inputs();
    QTemporaryDir out;
    const std::filesystem::path target = out.filePath(QStringLiteral("copy.tif")).toStdString();
    for (auto _ : state) {
        std::filesystem::copy_file(in.raster.toStdString(), target);
        state.PauseTiming();
        std::filesystem::remove(target);
        state.ResumeTiming();
    }
}

void BM_ExportShapefile100k(benchmark::State& state)
{
    ExportBenchInputs& in = inputs();
    for (auto _ : state) {
        QTemporaryDir out;
        exportOnce(in.task, "shapefile", out.filePath(QStringLiteral("classes.shp")));
        state.PauseTiming();
        out.remove();
        state.ResumeTiming();
    }
}

void BM_VectorTranslate100k(benchmark::State& state)
{
    ExportBenchInputs& in = inputs();
    for (auto _ : state) {
        QTemporaryDir out;
        GDALDatasetH source = GDALOpenEx(in.polygons.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
        char* arguments[] = {const_cast<char*>("-f"), const_cast<char*>("ESRI Shapefile"), nullptr};
        GDALVectorTranslateOptions* options = GDALVectorTranslateOptionsNew(arguments, nullptr);
        int usage = 0;
        GDALDatasetH written = GDALVectorTranslate(out.filePath(QStringLiteral("classes.shp")).toUtf8().constData(),
                                                   nullptr, 1, &source, options, &usage);
        if (!written)
            std::abort();
        GDALClose(written);
        GDALVectorTranslateOptionsFree(options);
        GDALClose(source);
        state.PauseTiming();
        out.remove();
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_ExportGeoTiff512MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_CopyFile512MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ExportShapefile100k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_VectorTranslate100k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
