// Publishing a SAM3 GIS product from a 4096 x 4096 staging state with 5,000 instances, against
// GDALPolygonize of the same label raster into a GeoPackage followed by an OGR loop that
// unions each id's parts into one feature.
#include "ai/vision/AiSamGisWriter.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <gdal.h>
#include <gdal_alg.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <cstdlib>
#include <random>
#include <vector>

using namespace Vantrel::AI;

namespace {

constexpr int kGisFinishBenchTile = 512;
constexpr int kGisFinishBenchTiles = 8;
constexpr int kGisFinishBenchSize = kGisFinishBenchTile * kGisFinishBenchTiles;
constexpr int kGisFinishBenchGrid = 64;
constexpr int kGisFinishBenchInstances = 5000;

struct GisFinishBenchScene
{
    QTemporaryDir dir;
    QString raster;
    QString labels;
    QString mask;
    std::vector<AiSamTileResult> tiles;
    int run = 0;

    GisFinishBenchScene()
    {
        raster = dir.filePath(QStringLiteral("source.tif"));
        GDALAllRegister();
        const char* sparse[] = {"SPARSE_OK=YES", nullptr};
        GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), raster.toUtf8().constData(), kGisFinishBenchSize,
                                     kGisFinishBenchSize, 1, GDT_Byte, const_cast<char**>(sparse));
        double g[6] = {500000, 0.5, 0, 5000000, 0, -0.5};
        GDALSetGeoTransform(ds, g);
        OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
        OSRImportFromEPSG(srs, 32632);
        GDALSetSpatialRef(ds, srs);
        OSRDestroySpatialReference(srs);
        const QString wkt = QString::fromUtf8(GDALGetProjectionRef(ds));
        GDALClose(ds);

        std::mt19937 random(219);
        std::uniform_int_distribution<int> corner(0, kGisFinishBenchGrid - 8);
        std::uniform_int_distribution<int> extent(2, 8);
        std::uniform_real_distribution<double> score(0.3, 1.0);
        const int count = kGisFinishBenchTiles * kGisFinishBenchTiles;
        for (int t = 0; t < count; ++t) {
            const int x = (t % kGisFinishBenchTiles) * kGisFinishBenchTile;
            const int y = (t / kGisFinishBenchTiles) * kGisFinishBenchTile;
            AiSamTileResult tile;
            tile.window = AiTileWindow{t % kGisFinishBenchTiles, t / kGisFinishBenchTiles, x, y, kGisFinishBenchTile,
                                       kGisFinishBenchTile};
            AiSamTextResult& r = tile.result;
            r.width = kGisFinishBenchTile;
            r.height = kGisFinishBenchTile;
            r.maskWidth = kGisFinishBenchGrid;
            r.maskHeight = kGisFinishBenchGrid;
            r.geoTransform = {g[0] + x * g[1], g[1], 0, g[3] + y * g[5], 0, g[5]};
            r.projectionWkt = wkt;
            r.window = tile.window;
            r.validityMask = QByteArray(kGisFinishBenchTile * kGisFinishBenchTile, '\1');
            r.validPixels = kGisFinishBenchTile * kGisFinishBenchTile;
            const int instances = kGisFinishBenchInstances / count + (t < kGisFinishBenchInstances % count ? 1 : 0);
            for (int i = 0; i < instances; ++i) {
                const int c0 = corner(random);
                const int r0 = corner(random);
                const int c1 = c0 + extent(random);
                const int r1 = r0 + extent(random);
                AiSamTextInstance instance;
                instance.score = score(random);
                instance.mask = QByteArray(kGisFinishBenchGrid * kGisFinishBenchGrid, '\0');
                for (int row = r0; row < r1; ++row)
                    for (int column = c0; column < c1; ++column)
                        instance.mask[row * kGisFinishBenchGrid + column] = 1;
                r.instances.append(instance);
            }
            tiles.push_back(tile);
        }

        // The peer's input: the label raster of one product and its foreground mask.
        const AiSamGisResult product = finishOne();
        labels = product.rasterPath;
        mask = dir.filePath(QStringLiteral("mask.tif"));
        GDALDatasetH source = GDALOpen(labels.toUtf8().constData(), GA_ReadOnly);
        GDALDatasetH out = GDALCreate(GDALGetDriverByName("GTiff"), mask.toUtf8().constData(), kGisFinishBenchSize,
                                      kGisFinishBenchSize, 1, GDT_Byte, nullptr);
        std::vector<std::int32_t> row(kGisFinishBenchSize);
        for (int y = 0; y < kGisFinishBenchSize; ++y) {
            if (GDALRasterIO(GDALGetRasterBand(source, 1), GF_Read, 0, y, kGisFinishBenchSize, 1, row.data(),
                             kGisFinishBenchSize, 1, GDT_Int32, 0, 0)
                != CE_None)
                std::abort();
            for (std::int32_t& v : row)
                v = v > 0 ? 1 : 0;
            if (GDALRasterIO(GDALGetRasterBand(out, 1), GF_Write, 0, y, kGisFinishBenchSize, 1, row.data(),
                             kGisFinishBenchSize, 1, GDT_Int32, 0, 0)
                != CE_None)
                std::abort();
        }
        GDALClose(out);
        GDALClose(source);
    }

    AiSamGisWriter stage()
    {
        AiSamGisOptions options;
        options.outputDirectory = dir.filePath(QStringLiteral("writer/product%1").arg(run++));
        AiSamGisWriter writer(raster, options);
        for (const AiSamTileResult& tile : tiles)
            writer.consume(tile);
        return writer;
    }

    AiSamGisResult finishOne()
    {
        AiSamGisWriter writer = stage();
        return writer.finish(summary());
    }

    AiSamTiledSummary summary() const
    {
        AiSamTiledSummary s;
        s.width = kGisFinishBenchSize;
        s.height = kGisFinishBenchSize;
        s.plannedTiles = qint64(tiles.size());
        s.processedTiles = qint64(tiles.size());
        s.observations = kGisFinishBenchInstances;
        s.completed = true;
        return s;
    }
};

GisFinishBenchScene& gisFinishBenchScene()
{
    static GisFinishBenchScene scene;
    return scene;
}

void BM_SamGisWriterFinish(benchmark::State& state)
{
    GisFinishBenchScene& scene = gisFinishBenchScene();
    for (auto _ : state) {
        state.PauseTiming();
        AiSamGisWriter writer = scene.stage();
        state.ResumeTiming();
        benchmark::DoNotOptimize(writer.finish(scene.summary()));
    }
}

void BM_GdalPolygonizeAndUnion(benchmark::State& state)
{
    GisFinishBenchScene& scene = gisFinishBenchScene();
    int run = 0;
    for (auto _ : state) {
        GDALDatasetH labels = GDALOpen(scene.labels.toUtf8().constData(), GA_ReadOnly);
        GDALDatasetH mask = GDALOpen(scene.mask.toUtf8().constData(), GA_ReadOnly);
        const QByteArray path = scene.dir.filePath(QStringLiteral("peer%1.gpkg").arg(run++)).toUtf8();
        GDALDatasetH gpkg =
            GDALCreate(GDALGetDriverByName("GPKG"), path.constData(), 0, 0, 0, GDT_Unknown, nullptr);
        OGRSpatialReferenceH srs = OSRNewSpatialReference(GDALGetProjectionRef(labels));
        OGRLayerH parts = GDALDatasetCreateLayer(gpkg, "parts", srs, wkbPolygon, nullptr);
        OGRFieldDefnH field = OGR_Fld_Create("id", OFTInteger);
        OGR_L_CreateField(parts, field, TRUE);
        OGR_Fld_Destroy(field);
        GDALDatasetStartTransaction(gpkg, FALSE);
        if (GDALPolygonize(GDALGetRasterBand(labels, 1), GDALGetRasterBand(mask, 1), parts, 0, nullptr, nullptr,
                           nullptr)
            != CE_None)
            std::abort();
        GDALDatasetCommitTransaction(gpkg);
        GDALDatasetReleaseResultSet(gpkg, GDALDatasetExecuteSQL(gpkg, "CREATE INDEX parts_id ON parts(id)", nullptr,
                                                               nullptr));
        OGRLayerH out = GDALDatasetCreateLayer(gpkg, "instances", srs, wkbMultiPolygon, nullptr);
        field = OGR_Fld_Create("id", OFTInteger);
        OGR_L_CreateField(out, field, TRUE);
        OGR_Fld_Destroy(field);
        GDALDatasetStartTransaction(gpkg, FALSE);
        for (int id = 1; id <= kGisFinishBenchInstances; ++id) {
            OGR_L_SetAttributeFilter(parts, QByteArray("id = ").append(QByteArray::number(id)).constData());
            OGR_L_ResetReading(parts);
            OGRGeometryH collected = OGR_G_CreateGeometry(wkbMultiPolygon);
            while (OGRFeatureH f = OGR_L_GetNextFeature(parts)) {
                OGR_G_AddGeometry(collected, OGR_F_GetGeometryRef(f));
                OGR_F_Destroy(f);
            }
            if (OGR_G_GetGeometryCount(collected) > 0) {
                OGRGeometryH united = OGR_G_UnionCascaded(collected);
                OGRFeatureH feature = OGR_F_Create(OGR_L_GetLayerDefn(out));
                OGR_F_SetFieldInteger(feature, 0, id);
                OGR_F_SetGeometryDirectly(feature, OGR_G_ForceToMultiPolygon(united));
                if (OGR_L_CreateFeature(out, feature) != OGRERR_NONE)
                    std::abort();
                OGR_F_Destroy(feature);
            }
            OGR_G_DestroyGeometry(collected);
        }
        GDALDatasetCommitTransaction(gpkg);
        OSRDestroySpatialReference(srs);
        GDALClose(gpkg);
        GDALClose(mask);
        GDALClose(labels);
    }
}

} // namespace

BENCHMARK(BM_GdalPolygonizeAndUnion)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_SamGisWriterFinish)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
