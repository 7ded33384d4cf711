// The open of a Shapefile of one million squares whose ".pgidx" index cache
// is good and in the page cache, next to a plain read(2) of the same cache
// file into a reused 1 MiB buffer (what `dd` of it does): the floor of any
// read of the file. Each open is the first of its process (this program run
// as a child, its GDAL drivers registered before the clock starts), as a
// user's first open of a session is: nothing about the file is remembered.
#include "SquareLayerFile.h"

#include "formats/gdal/common/GdalVectorDrivers.h"
#include "viewer/data/GdalShapefileFeatureSource.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using Vantrel::Bench::writeSquareLayer;
using Vantrel::Core::Spatial::SpatialIndexType;
using Vantrel::Viewer::FeatureSources::GdalShapefileFeatureSource;

constexpr int kSide = 1000;
const char* const ChildFlag = "--warm-open-child";

// The squares and their cache, written once for the run.
struct Files {
    Files()
        : shp(QDir(dir.path()).filePath(QStringLiteral("squares.shp")))
        , cache(QDir(dir.path()).filePath(QStringLiteral("squares.pgidx")))
    {
        if (!writeSquareLayer(shp, "ESRI Shapefile", kSide * kSide, kSide))
            return;
        GdalShapefileFeatureSource source(shp, SpatialIndexType::RTree, true, {}, {}, {}, -1);
        written = source.open() && QFileInfo::exists(cache);
    }
    QTemporaryDir dir;
    QString shp;
    QString cache;
    bool written = false;
};

const Files& files()
{
    static const Files instance;
    return instance;
}

// The child: one open, timed, and whether it read the cache.
int runChild(const QString& path)
{
    Vantrel::Formats::Common::Gdal::registerGdalVectorDrivers();
    GdalShapefileFeatureSource source(path, SpatialIndexType::RTree, true, {}, {}, {}, -1);
    QElapsedTimer timer;
    timer.start();
    const bool opened = source.open();
    const double seconds = double(timer.nsecsElapsed()) * 1e-9;
    if (!opened || source.featureCount() != kSide * kSide)
        return 1;
    std::printf("open=%.6f\n", seconds);
    return 0;
}

void BM_WarmCacheOpen(benchmark::State& state)
{
    const Files& f = files();
    if (!f.written) {
        state.SkipWithError("fixture not written");
        return;
    }
    const qint64 before = QFileInfo(f.cache).lastModified().toMSecsSinceEpoch();
    for (auto _ : state) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(ChildFlag), f.shp});
        if (!child.waitForFinished(600000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
            state.SkipWithError("child failed");
            return;
        }
        const QByteArray out = child.readAllStandardOutput().trimmed();
        state.SetIterationTime(out.mid(out.indexOf('=') + 1).toDouble());
    }
    // A rebuild would have written the cache again.
    if (QFileInfo(f.cache).lastModified().toMSecsSinceEpoch() != before)
        state.SkipWithError("the cache was rebuilt");
    state.counters["bytes"] = double(QFileInfo(f.cache).size());
}
BENCHMARK(BM_WarmCacheOpen)->Unit(benchmark::kMillisecond)->UseManualTime();

// dd of the cache file: read(2) into one reused 1 MiB buffer.
void BM_ReadCacheFile(benchmark::State& state)
{
    const Files& f = files();
    if (!f.written) {
        state.SkipWithError("fixture not written");
        return;
    }
    std::vector<char> buffer(1 << 20);
    const QByteArray name = QFile::encodeName(f.cache);
    qint64 total = 0;
    for (auto _ : state) {
        const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
        for (ssize_t got = 0; fd >= 0 && (got = ::read(fd, buffer.data(), buffer.size())) > 0;)
            total += got;
        if (fd >= 0)
            ::close(fd);
    }
    benchmark::DoNotOptimize(total);
    state.counters["bytes"] = double(total) / double(state.iterations());
}
BENCHMARK(BM_ReadCacheFile)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], ChildFlag) == 0)
        return runChild(QString::fromLocal8Bit(argv[2]));
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
