// writeGeoTiff of a 4096x4096 Int32 class mask against GDALTranslate from a MEM dataset over
// the same buffer to GTiff with the same two creation options.
#include "ai/runtime/AiRasterInferenceExecutor.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <cpl_string.h>
#include <gdal.h>
#include <gdal_utils.h>

#include <cstdio>

using namespace Vantrel::AI;

namespace {

constexpr int kSize = 4096;

AiRasterInferenceResult mask()
{
    AiRasterInferenceResult r;
    r.width = kSize;
    r.height = kSize;
    r.bandCount = 1;
    r.dataType = AiTensorDataType::Int32;
    r.data = QByteArray(static_cast<qsizetype>(kSize) * kSize * 4, Qt::Uninitialized);
    auto* v = reinterpret_cast<std::int32_t*>(r.data.data());
    for (qsizetype i = 0; i < static_cast<qsizetype>(kSize) * kSize; ++i)
        v[i] = static_cast<std::int32_t>(((i / kSize) / 64 + (i % kSize) / 48) % 9);
    r.geoTransform = {500000.0, 1.0, 0.0, 5200000.0, 0.0, -1.0};
    return r;
}

void BM_AiWriteGeoTiff(benchmark::State& state)
{
    const AiRasterInferenceResult r = mask();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mask.tif"));
    for (auto _ : state)
        AiRasterInferenceExecutor::writeGeoTiff(r, path);
}

void BM_GdalTranslateFromMem(benchmark::State& state)
{
    const AiRasterInferenceResult r = mask();
    QTemporaryDir dir;
    const QByteArray path = dir.filePath(QStringLiteral("peer.tif")).toUtf8();
    GDALAllRegister();
    char** args = nullptr;
    args = CSLAddString(args, "-of");
    args = CSLAddString(args, "GTiff");
    args = CSLAddString(args, "-co");
    args = CSLAddString(args, "TILED=YES");
    args = CSLAddString(args, "-co");
    args = CSLAddString(args, "COMPRESS=DEFLATE");
    GDALTranslateOptions* options = GDALTranslateOptionsNew(args, nullptr);
    for (auto _ : state) {
        GDALDatasetH mem = GDALCreate(GDALGetDriverByName("MEM"), "", kSize, kSize, 0, GDT_Int32, nullptr);
        char pointer[64];
        std::snprintf(pointer, sizeof pointer, "DATAPOINTER=%p", static_cast<const void*>(r.data.constData()));
        char* bandOptions[] = {pointer, nullptr};
        GDALAddBand(mem, GDT_Int32, bandOptions);
        double gt[6] = {500000.0, 1.0, 0.0, 5200000.0, 0.0, -1.0};
        GDALSetGeoTransform(mem, gt);
        GDALDatasetH out = GDALTranslate(path.constData(), mem, options, nullptr);
        GDALClose(out);
        GDALClose(mem);
    }
    GDALTranslateOptionsFree(options);
    CSLDestroy(args);
}

} // namespace

BENCHMARK(BM_AiWriteGeoTiff)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GdalTranslateFromMem)->Unit(benchmark::kMillisecond)->UseRealTime();
