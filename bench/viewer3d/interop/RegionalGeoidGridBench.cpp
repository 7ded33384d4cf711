// The regional geoid conversion (digest, parse, grid text, two saves) of the
// generated 211 x 181 geoid file, beside GDAL's AAIGrid driver writing the
// same grid from a MEM dataset.
#include "support/viewer3d/interop/RegionalGeoidTestFile.h"
#include "viewer3d/interop/RegionalGeoidGrid.h"

#include <benchmark/benchmark.h>

#include <gdal_priv.h>

#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace {

constexpr int geoidBenchColumns = 211;
constexpr int geoidBenchRows = 181;

void RegionalGeoidConversion(benchmark::State& state)
{
    QTemporaryDir folder;
    const QString input = folder.filePath(QStringLiteral("geoid.txt"));
    if (!folder.isValid() || !Vantrel3D::Testing::writeRegionalGeoidTestFile(input)) {
        state.SkipWithError("cannot write the geoid file");
        return;
    }
    Vantrel3D::setRegionalGeoidDigestForTesting(Vantrel3D::Testing::regionalGeoidTestDigest());
    const QString grid = folder.filePath(QStringLiteral("egm08d595.asc"));
    const QString prj = folder.filePath(QStringLiteral("egm08d595.prj"));
    for (auto _ : state) {
        // Fresh outputs each time: an unchanged grid would only be compared.
        state.PauseTiming();
        QFile::remove(grid);
        QFile::remove(prj);
        state.ResumeTiming();
        benchmark::DoNotOptimize(Vantrel3D::convertRegionalGeoid(input));
    }
    Vantrel3D::setRegionalGeoidDigestForTesting({});
}
BENCHMARK(RegionalGeoidConversion)->Unit(benchmark::kMillisecond);

void GdalAaigridFromMem(benchmark::State& state)
{
    GDALAllRegister();
    std::vector<float> values(std::size_t(geoidBenchColumns) * geoidBenchRows);
    for (std::size_t index = 0; index < values.size(); ++index)
        values[index] = Vantrel3D::Testing::regionalGeoidTestValue(int(index)).toFloat();
    QTemporaryDir folder;
    const QByteArray output = QFile::encodeName(folder.filePath(QStringLiteral("gdal.asc")));
    GDALDriver* mem = GetGDALDriverManager()->GetDriverByName("MEM");
    GDALDriver* aaigrid = GetGDALDriverManager()->GetDriverByName("AAIGrid");
    if (!folder.isValid() || !mem || !aaigrid) {
        state.SkipWithError("GDAL drivers missing");
        return;
    }
    const std::unique_ptr<GDALDataset> source(mem->Create("", geoidBenchColumns, geoidBenchRows, 1, GDT_Float32, nullptr));
    double transform[6] = {-1.0 / 120, 1.0 / 60, 0, 43.0 + 1.0 / 120, 0, -1.0 / 60};
    source->SetGeoTransform(transform);
    source->SetProjection("EPSG:4258");
    if (source->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, geoidBenchColumns, geoidBenchRows, values.data(),
                                           geoidBenchColumns, geoidBenchRows, GDT_Float32, 0, 0)
        != CE_None) {
        state.SkipWithError("cannot fill the MEM dataset");
        return;
    }
    for (auto _ : state) {
        GDALDataset* copy = aaigrid->CreateCopy(output.constData(), source.get(), FALSE, nullptr, nullptr, nullptr);
        benchmark::DoNotOptimize(copy);
        GDALClose(copy);
    }
}
BENCHMARK(GdalAaigridFromMem)->Unit(benchmark::kMillisecond);

} // namespace
