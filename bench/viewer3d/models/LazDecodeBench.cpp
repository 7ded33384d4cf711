// Every point of a 5-million-point format-6 LAZ file through LazChunks::point,
// against LASzip's own laszip_read_point loop over the same file.
#include "viewer3d/models/LazChunks.h"

#include "support/LasTestWriter.h"

#include <laszip/laszip_api.h>

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

const QString& fixture()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString p = dir.filePath(QStringLiteral("five-million.laz"));
        VantrelTest::writeLasFile(p, VantrelTest::LasFixture{6, 0, 5000000, 50000, 17}, true);
        return p;
    }();
    return path;
}

void LazChunksPoint(benchmark::State& state)
{
    const VantrelTest::LasFileFacts facts = VantrelTest::readLasFileFacts(fixture());
    QFile file(fixture());
    file.open(QIODevice::ReadOnly);
    const std::atomic<bool> cancel{false};
    for (auto _ : state) {
        Vantrel3D::LazChunks chunks(file, facts.pointDataOffset, facts.pointCount, facts.format,
                                    facts.recordLength, facts.laszipRecord, cancel);
        std::uint64_t sum = 0;
        for (std::uint64_t i = 0; i < facts.pointCount; ++i)
            sum += static_cast<std::uint8_t>(chunks.point(i).at(0));
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(facts.pointCount));
}

void LaszipReadPoint(benchmark::State& state)
{
    const QByteArray path = fixture().toLocal8Bit();
    for (auto _ : state) {
        laszip_POINTER reader = nullptr;
        laszip_create(&reader);
        laszip_BOOL compressed = 0;
        laszip_open_reader(reader, path.constData(), &compressed);
        laszip_header* header = nullptr;
        laszip_get_header_pointer(reader, &header);
        laszip_point* point = nullptr;
        laszip_get_point_pointer(reader, &point);
        const laszip_U64 count = header->extended_number_of_point_records;
        std::uint64_t sum = 0;
        for (laszip_U64 i = 0; i < count; ++i) {
            laszip_read_point(reader);
            sum += static_cast<std::uint8_t>(point->X);
        }
        benchmark::DoNotOptimize(sum);
        laszip_close_reader(reader);
        laszip_destroy(reader);
        state.counters["points"] = double(count);
    }
}

} // namespace

BENCHMARK(LazChunksPoint)->Unit(benchmark::kMillisecond);
BENCHMARK(LaszipReadPoint)->Unit(benchmark::kMillisecond);
