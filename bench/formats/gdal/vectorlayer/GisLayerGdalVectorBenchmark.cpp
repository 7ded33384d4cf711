// One run compares, on the same generated 1 M-point GeoPackage:
//   - openMetadataOnly with the summary "ogrinfo -so" prints, read through
//     OGR directly (geometry type, extent, fields, unforced feature count);
//   - a commit of 10 provider edits with copying the whole file through
//     ogr2ogr's library entry point (GDALVectorTranslate), for a GeoPackage
//     (edited in place) and a Shapefile (rewritten and swapped in).
#include "formats/gdal/vectorlayer/GisLayerGdalVector.h"

#include "core/foundation/shapes/GisShapePoint.h"
#include "formats/gdal/common/GdalVectorDrivers.h"

#include "bench/formats/gdal/support/PointGeoPackage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gdal_priv.h>
#include <gdal_utils.h>
#include <ogrsf_frmts.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>

using Vantrel::Formats::Common::Gdal::GisLayerGdalVector;

namespace {

constexpr int PointCount = 1'000'000;

class WritableLayer : public GisLayerGdalVector {
public:
    WritableLayer(const QString& path, QString driver, QList<QString> sidecars)
        : GisLayerGdalVector(path, QStringLiteral("bench"), QString())
        , m_driver(std::move(driver))
        , m_sidecars(std::move(sidecars))
    {
    }

protected:
    QString writebackDriverName() const override { return m_driver; }
    QList<QString> writebackSidecars() const override { return m_sidecars; }

private:
    QString m_driver;
    QList<QString> m_sidecars;
};

// Seeded points in clusters, with a name, a count and a score.
class Dataset {
public:
    static Dataset& instance()
    {
        static Dataset dataset;
        return dataset;
    }
    const QString& package() const { return m_package; }
    const QString& shapefileFolder() const { return m_shapefileFolder; }
    QString file(const QString& name) const { return QDir(m_dir.path()).filePath(name); }

private:
    Dataset()
    {
        GDALAllRegister();
        m_package = file(QStringLiteral("points.gpkg"));
        Vantrel::Bench::writePointGeoPackage(m_package, PointCount);

        m_shapefileFolder = file(QStringLiteral("shapefile"));
        QDir().mkpath(m_shapefileFolder);
        translate(m_package, m_shapefileFolder + QStringLiteral("/points.shp"), "ESRI Shapefile");
    }

public:
    static void translate(const QString& source, const QString& target, const char* driver)
    {
        GDALDatasetH input = GDALOpenEx(source.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
        char* arguments[] = {const_cast<char*>("-f"), const_cast<char*>(driver), nullptr};
        GDALVectorTranslateOptions* options = GDALVectorTranslateOptionsNew(arguments, nullptr);
        int failed = 0;
        GDALDatasetH output = GDALVectorTranslate(target.toUtf8().constData(), nullptr, 1, &input, options, &failed);
        GDALVectorTranslateOptionsFree(options);
        if (output != nullptr)
            GDALClose(output);
        GDALClose(input);
        if (failed != 0 || output == nullptr)
            std::fprintf(stderr, "ogr2ogr copy failed: %s\n", target.toUtf8().constData());
    }

private:
    QTemporaryDir m_dir;
    QString m_package;
    QString m_shapefileFolder;
};

void BM_OpenMetadataOnly(benchmark::State& state)
{
    GisLayerGdalVector layer(Dataset::instance().package(), QStringLiteral("geopackage"), QString());
    for (auto _ : state) {
        layer.openMetadataOnly({});
        benchmark::DoNotOptimize(layer.extent());
    }
}

// What "ogrinfo -so" reads, straight through OGR.
void BM_OgrInfoSummary(benchmark::State& state)
{
    const QByteArray path = Dataset::instance().package().toUtf8();
    for (auto _ : state) {
        GDALDataset* dataset =
            GDALDataset::FromHandle(GDALOpenEx(path.constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr));
        for (OGRLayer* layer : dataset->GetLayers()) {
            benchmark::DoNotOptimize(layer->GetGeomType());
            OGREnvelope envelope;
            benchmark::DoNotOptimize(layer->GetExtent(&envelope, TRUE));
            const OGRFeatureDefn* definition = layer->GetLayerDefn();
            for (int i = 0; i < definition->GetFieldCount(); ++i)
                benchmark::DoNotOptimize(definition->GetFieldDefn(i)->GetNameRef());
            benchmark::DoNotOptimize(layer->GetFeatureCount(FALSE));
            benchmark::DoNotOptimize(envelope.MaxX);
        }
        GDALClose(dataset);
    }
}

// The part of openMetadataOnly that the plain OGR read does not do: the
// driver registration (plug-in folder scan) that precedes every dataset open.
void BM_RegisterGdalVectorDrivers(benchmark::State& state)
{
    for (auto _ : state)
        Vantrel::Formats::Common::Gdal::registerGdalVectorDrivers();
}

void copyFolderFiles(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    for (const QString& name : QDir(from).entryList(QDir::Files)) {
        QFile::remove(to + QLatin1Char('/') + name);
        QFile::copy(from + QLatin1Char('/') + name, to + QLatin1Char('/') + name);
    }
}

// state.range(0): 0 GeoPackage, 1 Shapefile.
void BM_CommitTenEdits(benchmark::State& state)
{
    const Dataset& data = Dataset::instance();
    const bool shapefile = state.range(0) == 1;
    const QString folder = data.file(QStringLiteral("commit"));
    QString path;
    for (auto _ : state) {
        state.PauseTiming();
        QDir(folder).removeRecursively();
        if (shapefile) {
            copyFolderFiles(data.shapefileFolder(), folder);
            path = folder + QStringLiteral("/points.shp");
        } else {
            QDir().mkpath(folder);
            path = folder + QStringLiteral("/points.gpkg");
            QFile::copy(data.package(), path);
        }
        WritableLayer layer(path, shapefile ? QStringLiteral("ESRI Shapefile") : QStringLiteral("GPKG"),
                            shapefile ? QList<QString>{QStringLiteral(".shp"), QStringLiteral(".shx"),
                                                       QStringLiteral(".dbf"), QStringLiteral(".prj"),
                                                       QStringLiteral(".cpg"), QStringLiteral(".qix")}
                                      : QList<QString>{QStringLiteral(".gpkg")});
        layer.open();
        layer.beginEdit();
        state.ResumeTiming();

        for (int i = 0; i < 10; ++i) {
            const int featureId = 1 + i * 97'003;
            switch (i % 3) {
            case 0:
                layer.deleteProviderFeatureEdit(featureId);
                break;
            case 1:
                layer.setProviderFeatureAttributesEdit(featureId, {{QStringLiteral("name"), QStringLiteral("edited")}});
                break;
            default:
                layer.setProviderFeatureGeometryEdit(featureId, std::make_unique<Vantrel::Core::Shapes::GisShapePoint>(1, 2));
                break;
            }
        }
        if (!layer.commitEdit())
            state.SkipWithError("commit failed");
    }
}

void BM_Ogr2OgrCopy(benchmark::State& state)
{
    const Dataset& data = Dataset::instance();
    const bool shapefile = state.range(0) == 1;
    const QString folder = data.file(QStringLiteral("copy"));
    for (auto _ : state) {
        state.PauseTiming();
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        state.ResumeTiming();
        if (shapefile)
            Dataset::translate(data.shapefileFolder() + QStringLiteral("/points.shp"),
                               folder + QStringLiteral("/points.shp"), "ESRI Shapefile");
        else
            Dataset::translate(data.package(), folder + QStringLiteral("/points.gpkg"), "GPKG");
    }
}

} // namespace

BENCHMARK(BM_OpenMetadataOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OgrInfoSummary)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RegisterGdalVectorDrivers)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CommitTenEdits)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Ogr2OgrCopy)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
