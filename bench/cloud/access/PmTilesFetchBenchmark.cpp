// Tile fetch latency from nginx: header, root directory and one tile, through
// PmTilesSource::readRange (cold: cache cleared; warm) beside GDAL's /vsicurl/ VSIFReadL of the
// same three ranges.
#include "cloud/access/PmTilesSource.h"

#include "support/cloud/NginxServer.h"
#include "support/cloud/PmTilesWriter.h"

#include "support/cloud/CloudTestHelpers.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QtEndian>

#include <cpl_conv.h>
#include <cpl_vsi.h>

#include <array>

using namespace Vantrel::Cloud;
using Vantrel::Cloud::Testing::memoryCache;
using Vantrel::Cloud::Testing::NginxServer;
using Vantrel::Cloud::Testing::PmTilesWriter;

namespace {

struct Fixture
{
    NginxServer nginx;
    QString url;
    std::array<std::pair<qint64, qint64>, 3> ranges{};
    Fixture()
    {
        QList<PmTilesWriter::Tile> tiles;
        for (quint64 id = 0; id < 400; ++id)
            tiles.append({id, QByteArray(20000 + int(id), char('a' + id % 26))});
        const QByteArray archive = PmTilesWriter::write(tiles, R"({"name":"bench"})", {});
        nginx.writeFile(QStringLiteral("t.pmtiles"), archive);
        url = QString::fromLatin1(nginx.url("/t.pmtiles"));
        const quint64 rootOffset = qFromLittleEndian<quint64>(archive.constData() + 8);
        const quint64 rootLength = qFromLittleEndian<quint64>(archive.constData() + 16);
        const auto tile = PmTilesWriter::find(archive.left(127), archive.mid(qsizetype(rootOffset), qsizetype(rootLength)), 321);
        ranges = {{{0, 127}, {qint64(rootOffset), qint64(rootLength)}, {qint64(tile->offset), qint64(tile->length)}}};
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}


void Ours(benchmark::State& state, bool cold)
{
    const auto cache = memoryCache();
    PmTilesSource source(cache);
    for (const auto& [offset, length] : fixture().ranges)
        source.readRange(fixture().url, offset, length, {});
    for (auto _ : state) {
        if (cold)
            cache->clear();
        for (const auto& [offset, length] : fixture().ranges)
            benchmark::DoNotOptimize(source.readRange(fixture().url, offset, length, {}));
    }
}

void Gdal(benchmark::State& state, bool cold)
{
    CPLSetConfigOption("GDAL_DISABLE_READDIR_ON_OPEN", "EMPTY_DIR");
    const QByteArray path = "/vsicurl/" + fixture().url.toLatin1();
    QByteArray buffer(1 << 20, '\0');
    for (auto _ : state) {
        if (cold)
            VSICurlClearCache();
        VSILFILE* file = VSIFOpenL(path.constData(), "rb");
        for (const auto& [offset, length] : fixture().ranges) {
            VSIFSeekL(file, vsi_l_offset(offset), SEEK_SET);
            benchmark::DoNotOptimize(VSIFReadL(buffer.data(), 1, size_t(length), file));
        }
        VSIFCloseL(file);
    }
}

void OursCold(benchmark::State& s) { Ours(s, true); }
void OursWarm(benchmark::State& s) { Ours(s, false); }
void GdalCold(benchmark::State& s) { Gdal(s, true); }
void GdalWarm(benchmark::State& s) { Gdal(s, false); }

} // namespace

BENCHMARK(OursCold)->Iterations(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(GdalCold)->Iterations(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(OursWarm)->Iterations(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(GdalWarm)->Iterations(100)->Unit(benchmark::kMicrosecond);

