// A 257 x 257 float LERC tile (0.01 m error bound, as elevation services
// serve them) decoded into a Terrarium tile, beside liblerc's own decode
// loop alone (blob information and decode to doubles) on the same bytes.
#include "globe/tiles/LercElevation.h"

#include "ElevationBenchTerrain.h"
#include "support/LercTestWriter.h"

#include <Lerc_c_api.h>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

const QByteArray& lercBenchBlob()
{
    static const QByteArray blob = [] {
        const ElevationBench::Terrain terrain(226);
        LercTestWriter::Grid grid = LercTestWriter::grid(257, 257,
            [&terrain](int c, int r) { return terrain(c, r, 256); });
        grid.maxError = 0.01;
        return LercTestWriter::encode(grid);
    }();
    return blob;
}

void lercBenchReport(benchmark::State& state)
{
    state.SetBytesProcessed(state.iterations() * lercBenchBlob().size());
    state.counters["pixels/s"] = benchmark::Counter(double(state.iterations()) * 65536, benchmark::Counter::kIsRate);
}

void BM_DecodeLercElevation(benchmark::State& state)
{
    const QByteArray& blob = lercBenchBlob();
    QString error;
    for (auto _ : state) {
        QImage image = Vantrel3D::GlobeRuntime::decodeLercElevation(blob, error);
        if (image.isNull()) {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["blob bytes"] = double(blob.size());
    lercBenchReport(state);
}
BENCHMARK(BM_DecodeLercElevation)->Unit(benchmark::kMicrosecond);

// The peer: what liblerc itself needs, with the same per-call buffers.
void BM_LercLibraryDecode(benchmark::State& state)
{
    const QByteArray& blob = lercBenchBlob();
    const auto* data = reinterpret_cast<const unsigned char*>(blob.constData());
    const auto size = static_cast<unsigned int>(blob.size());
    for (auto _ : state) {
        unsigned int info[11] = {};
        double ranges[3] = {};
        if (lerc_getBlobInfo(data, size, info, ranges, 11, 3) != 0) {
            state.SkipWithError("blob info failed");
            break;
        }
        const int columns = int(info[3]);
        const int rows = int(info[4]);
        std::vector<double> values(std::size_t(columns) * rows);
        std::vector<unsigned char> mask(values.size(), 1);
        if (lerc_decodeToDouble(data, size, 1, mask.data(), 1, columns, rows, 1, values.data()) != 0) {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(values.data());
        benchmark::DoNotOptimize(mask.data());
    }
    lercBenchReport(state);
}
BENCHMARK(BM_LercLibraryDecode)->Unit(benchmark::kMicrosecond);

} // namespace
