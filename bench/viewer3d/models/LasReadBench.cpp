// 250,000 evenly sampled points of a 20-million-point LAZ file through
// readLasPoints, against LASzip's laszip_seek_point + laszip_read_point over
// the same indices. The fixture is written before timing starts.
#include "viewer3d/models/LasPointReading.h"

#include "support/LasTestWriter.h"

#include <laszip/laszip_api.h>

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr std::uint64_t total = 20000000;
constexpr std::uint64_t samples = 250000;

const QString& fixture()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString p = dir.filePath(QStringLiteral("twenty-million.laz"));
        VantrelTest::writeLasFile(p, VantrelTest::LasFixture{6, 0, total, 50000, 23}, true);
        return p;
    }();
    return path;
}

void ReadLasPoints(benchmark::State& state)
{
    const std::atomic<bool> cancel{false};
    const QString& path = fixture();
    for (auto _ : state) {
        const Vantrel3D::LasPointCloud cloud = Vantrel3D::readLasPoints(path, cancel, samples, {});
        benchmark::DoNotOptimize(cloud.points.data());
    }
}

std::int64_t laszipSeekRead(const QByteArray& path)
{
    laszip_POINTER reader = nullptr;
    laszip_create(&reader);
    laszip_BOOL compressed = 0;
    laszip_open_reader(reader, path.constData(), &compressed);
    laszip_point* point = nullptr;
    laszip_get_point_pointer(reader, &point);
    std::int64_t sum = 0;
    const std::uint64_t step = total / samples, rest = total % samples;
    for (std::uint64_t i = 0; i < samples; ++i) {
        laszip_seek_point(reader, static_cast<laszip_I64>(step * i + (rest * i) / samples));
        laszip_read_point(reader);
        sum += point->X;
    }
    laszip_close_reader(reader);
    laszip_destroy(reader);
    return sum;
}

void LaszipSeekRead(benchmark::State& state)
{
    const QByteArray path = fixture().toLocal8Bit();
    for (auto _ : state)
        benchmark::DoNotOptimize(laszipSeekRead(path));
}

} // namespace

BENCHMARK(ReadLasPoints)->Unit(benchmark::kMillisecond);
BENCHMARK(LaszipSeekRead)->Unit(benchmark::kMillisecond);
