// One run compares, on the same generated 1 M-point GeoPackage:
//   - readVectorDataset with a plain OGR GetNextFeature loop that touches
//     the geometry and every field;
//   - copyVectorDataset with ogr2ogr's library entry point (GDALVectorTranslate).
// Each benchmark reports its peak resident memory above the level before the
// run ("peak_MB"), measured by resetting the kernel's high-water mark.
//
// The read holds every shape with its attribute map, and the first touch of
// that memory (page faults) dominates its time; two more runs separate the
// costs: building the same shapes without GDAL, and the read on a heap that
// already holds the pages (run last, as it keeps freed memory in the process).
#include "formats/gdal/common/GdalVectorCopy.h"
#include "formats/gdal/common/GdalVectorReader.h"

#include "core/foundation/shapes/GisShapePoint.h"

#include "bench/formats/gdal/support/PointGeoPackage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gdal_priv.h>
#include <gdal_utils.h>
#include <ogrsf_frmts.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <malloc.h>
#include <memory>
#include <random>
#include <string>
#include <vector>

using Vantrel::Formats::Common::Gdal::copyVectorDataset;
using Vantrel::Formats::Common::Gdal::readVectorDataset;

namespace {

constexpr int PointCount = 1'000'000;

long statusKilobytes(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t length = std::strlen(key);
    while (std::getline(status, line)) {
        if (line.compare(0, length, key) == 0)
            return std::stol(line.substr(length + 1));
    }
    return 0;
}

// Resets VmHWM to the current RSS (Linux 4.0 and later).
void resetPeakMemory()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

class PeakMemory {
public:
    PeakMemory()
    {
        resetPeakMemory();
        m_base = statusKilobytes("VmRSS:");
    }
    double megabytes() const { return static_cast<double>(statusKilobytes("VmHWM:") - m_base) / 1024.0; }

private:
    long m_base = 0;
};

// A seeded sample of places: clustered coordinates, a short name, a count and a score.
class Dataset {
public:
    static Dataset& instance()
    {
        static Dataset dataset;
        return dataset;
    }
    const QString& path() const { return m_path; }
    QString target(const char* name) const { return QDir(m_dir.path()).filePath(QLatin1String(name)); }

private:
    Dataset()
    {
        GDALAllRegister();
        m_path = QDir(m_dir.path()).filePath(QStringLiteral("points.gpkg"));
        Vantrel::Bench::writePointGeoPackage(m_path, PointCount);
    }

    QTemporaryDir m_dir;
    QString m_path;
};

void BM_ReadVectorDataset(benchmark::State& state)
{
    const QString path = Dataset::instance().path();
    double peak = 0.0;
    for (auto _ : state) {
        PeakMemory memory;
        {
            GdalVectorOpenResult result = readVectorDataset(path, {});
            benchmark::DoNotOptimize(result.shapes.data());
            if (result.shapes.size() != static_cast<std::size_t>(PointCount))
                state.SkipWithError("wrong feature count");
            peak = std::max(peak, memory.megabytes());
        }
    }
    state.counters["peak_MB"] = peak;
    state.counters["features"] = PointCount;
}

void BM_OgrGetNextFeatureLoop(benchmark::State& state)
{
    const QByteArray path = Dataset::instance().path().toUtf8();
    double peak = 0.0;
    for (auto _ : state) {
        PeakMemory memory;
        GDALDataset* dataset = GDALDataset::FromHandle(
            GDALOpenEx(path.constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
        OGRLayer* layer = dataset->GetLayer(0);
        const int fields = layer->GetLayerDefn()->GetFieldCount();
        double sum = 0.0;
        std::size_t textBytes = 0;
        layer->ResetReading();
        while (OGRFeature* feature = layer->GetNextFeature()) {
            if (const OGRGeometry* geometry = feature->GetGeometryRef()) {
                const OGRPoint* point = geometry->toPoint();
                sum += point->getX() + point->getY();
            }
            for (int i = 0; i < fields; ++i) {
                if (!feature->IsFieldSetAndNotNull(i))
                    continue;
                switch (feature->GetFieldDefnRef(i)->GetType()) {
                case OFTInteger64:
                    sum += static_cast<double>(feature->GetFieldAsInteger64(i));
                    break;
                case OFTReal:
                    sum += feature->GetFieldAsDouble(i);
                    break;
                default:
                    textBytes += std::strlen(feature->GetFieldAsString(i));
                    break;
                }
            }
            OGRFeature::DestroyFeature(feature);
        }
        GDALClose(dataset);
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(textBytes);
        peak = std::max(peak, memory.megabytes());
    }
    state.counters["peak_MB"] = peak;
    state.counters["features"] = PointCount;
}

// The core's shapes and attribute maps for as many points, without reading anything.
void BM_CoreShapesOnly(benchmark::State& state)
{
    const QString name = QStringLiteral("name");
    const QString count = QStringLiteral("count");
    const QString score = QStringLiteral("score");
    double peak = 0.0;
    for (auto _ : state) {
        PeakMemory memory;
        {
            std::vector<std::unique_ptr<Vantrel::Core::Shapes::GisShape>> shapes;
            shapes.reserve(PointCount);
            for (int i = 0; i < PointCount; ++i) {
                auto shape = std::make_unique<Vantrel::Core::Shapes::GisShapePoint>(i, i);
                shape->attributes().insert(name, QVariant(QStringLiteral("place %1").arg(i)));
                shape->attributes().insert(count, QVariant(static_cast<qlonglong>(i)));
                shape->attributes().insert(score, QVariant(0.5 * i));
                shapes.push_back(std::move(shape));
            }
            benchmark::DoNotOptimize(shapes.data());
            peak = std::max(peak, memory.megabytes());
        }
    }
    state.counters["peak_MB"] = peak;
}

void BM_ReadVectorDatasetWarmHeap(benchmark::State& state)
{
    // Keep freed pages in the process, then fill the heap once untimed.
    mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
    const QString path = Dataset::instance().path();
    readVectorDataset(path, {});
    for (auto _ : state) {
        GdalVectorOpenResult result = readVectorDataset(path, {});
        benchmark::DoNotOptimize(result.shapes.data());
    }
    state.counters["features"] = PointCount;
}

void BM_CopyVectorDataset(benchmark::State& state)
{
    const QString source = Dataset::instance().path();
    const QString target = Dataset::instance().target("copy.gpkg");
    double peak = 0.0;
    for (auto _ : state) {
        QFile::remove(target);
        PeakMemory memory;
        copyVectorDataset(source, target, QStringLiteral("GPKG"), QStringLiteral("points"));
        peak = std::max(peak, memory.megabytes());
    }
    state.counters["peak_MB"] = peak;
}

void BM_Ogr2Ogr(benchmark::State& state)
{
    const QByteArray source = Dataset::instance().path().toUtf8();
    const QByteArray target = Dataset::instance().target("ogr2ogr.gpkg").toUtf8();
    char* arguments[] = {const_cast<char*>("-f"), const_cast<char*>("GPKG"), const_cast<char*>("-nln"),
                         const_cast<char*>("points"), nullptr};
    double peak = 0.0;
    for (auto _ : state) {
        QFile::remove(QString::fromUtf8(target));
        PeakMemory memory;
        GDALVectorTranslateOptions* options = GDALVectorTranslateOptionsNew(arguments, nullptr);
        GDALDatasetH input = GDALOpenEx(source.constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
        int failed = 0;
        GDALDatasetH output = GDALVectorTranslate(target.constData(), nullptr, 1, &input, options, &failed);
        if (output == nullptr || failed)
            state.SkipWithError("ogr2ogr failed");
        GDALClose(output);
        GDALClose(input);
        GDALVectorTranslateOptionsFree(options);
        peak = std::max(peak, memory.megabytes());
    }
    state.counters["peak_MB"] = peak;
}

} // namespace

BENCHMARK(BM_OgrGetNextFeatureLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ReadVectorDataset)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Ogr2Ogr)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CopyVectorDataset)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CoreShapesOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ReadVectorDatasetWarmHeap)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
