// Decoding a 65,000-vertex terrain tile, plain and gzip-wrapped, beside
// zlib inflating the same gzip bytes in one call (the floor of unwrapping).
#include "viewer3d/tiles/QuantizedMeshDecoding.h"

#include "support/QuantizedMeshTestWriter.h"

#include <benchmark/benchmark.h>

#include <zlib.h>

#include <cstring>

using namespace Vantrel3D;

namespace {

const QByteArray& plainTile()
{
    static const QByteArray bytes = QuantizedMeshTestWriter::write(QuantizedMeshTestWriter::random(7, 65000, 128000));
    return bytes;
}

const QByteArray& gzipTile()
{
    static const QByteArray bytes = QuantizedMeshTestWriter::gzip(plainTile());
    return bytes;
}

void report(benchmark::State& state, qsizetype bytes)
{
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["vertices/s"] = benchmark::Counter(double(state.iterations()) * 65000, benchmark::Counter::kIsRate);
}

void BM_DecodePlain(benchmark::State& state)
{
    const std::atomic<bool> cancel{false};
    for (auto _ : state)
        benchmark::DoNotOptimize(decodeQuantizedMesh(plainTile(), cancel));
    report(state, plainTile().size());
}
BENCHMARK(BM_DecodePlain)->Unit(benchmark::kMicrosecond);

void BM_DecodeGzip(benchmark::State& state)
{
    const std::atomic<bool> cancel{false};
    for (auto _ : state)
        benchmark::DoNotOptimize(decodeQuantizedMesh(quantizedMeshPayload(gzipTile(), cancel), cancel));
    report(state, plainTile().size());
}
BENCHMARK(BM_DecodeGzip)->Unit(benchmark::kMicrosecond);

void BM_UnwrapOnly(benchmark::State& state)
{
    const std::atomic<bool> cancel{false};
    for (auto _ : state)
        benchmark::DoNotOptimize(quantizedMeshPayload(gzipTile(), cancel));
    report(state, plainTile().size());
}
BENCHMARK(BM_UnwrapOnly)->Unit(benchmark::kMicrosecond);

// zlib's uncompress reads only the zlib wrapper; the gzip equivalent is one
// inflate call with window bits 31 into an output of the known size.
void BM_ZlibInflateFloor(benchmark::State& state)
{
    QByteArray out(plainTile().size(), '\0');
    for (auto _ : state) {
        z_stream stream;
        std::memset(&stream, 0, sizeof stream);
        inflateInit2(&stream, 31);
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gzipTile().constData()));
        stream.avail_in = static_cast<uInt>(gzipTile().size());
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = static_cast<uInt>(out.size());
        if (inflate(&stream, Z_FINISH) != Z_STREAM_END)
            state.SkipWithError("inflate failed");
        inflateEnd(&stream);
        benchmark::DoNotOptimize(out.data());
    }
    report(state, plainTile().size());
}
BENCHMARK(BM_ZlibInflateFloor)->Unit(benchmark::kMicrosecond);

} // namespace
