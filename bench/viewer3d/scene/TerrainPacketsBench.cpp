// Fine terrain packets: 64 x 64-cell packets read by the canonical and the DEM
// demand sources over a 4096 x 4096 lattice, against a plain GDALRasterIO of
// the same expanded windows from a dataset held open. One item is one packet;
// the DEM source opens and closes its raster for every packet, as it must.
#include "viewer3d/scene/CanonicalTerrainDemandSource.h"
#include "viewer3d/scene/CanonicalTerrainFile.h"
#include "viewer3d/scene/DemTerrainDemandSource.h"
#include "viewer3d/scene/TerrainDemandReading.h"
#include "viewer3d/scene/TerrainPacketBuilder.h"
#include "viewer3d/scene/TerrainSourceWindow.h"

#include <QDir>
#include <QList>
#include <QString>

#include <benchmark/benchmark.h>
#include <gdal.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kPacketsDemSize = 4096;
constexpr int kPacketsCells = 64;
constexpr std::uint64_t kPacketsIdentity = 9;

Vantrel3D::TerrainVertex packetsVertex(int column, int row, float height)
{
    // Render space of a 40 km scene: x east, y up, z south.
    constexpr float scale = 2.0f / 40960.0f;
    Vantrel3D::TerrainVertex v;
    v.position[0] = (column * 10.0f - 20480.0f) * scale;
    v.position[1] = height * scale;
    v.position[2] = (row * 10.0f - 20480.0f) * scale;
    v.normal[1] = 1.0f;
    v.texcoord[0] = float(column) / (kPacketsDemSize - 1);
    v.texcoord[1] = float(row) / (kPacketsDemSize - 1);
    v.baseColor[0] = v.baseColor[1] = v.baseColor[2] = 0.0f;
    v.material = 1.0f;
    return v;
}

struct PacketsData {
    std::string demPath;
    std::vector<float> heights;
    std::shared_ptr<Vantrel3D::CanonicalTerrainFile> canonical;
    std::vector<Vantrel3D::TerrainDemandTicket> tickets;
};

const PacketsData& packetsData()
{
    static const PacketsData data = [] {
        PacketsData d;
        GDALAllRegister();
        const std::string folder = QDir::tempPath().toStdString() + "/vantrel-bench-terrain-packets";
        QDir().mkpath(QString::fromStdString(folder));
        d.demPath = folder + "/dem.tif";
        const char* const options[] = {"TILED=YES", nullptr};
        GDALDatasetH dataset = GDALCreate(GDALGetDriverByName("GTiff"), d.demPath.c_str(), kPacketsDemSize,
                                          kPacketsDemSize, 1, GDT_Float32, const_cast<char**>(options));
        if (!dataset) {
            std::fprintf(stderr, "cannot create %s\n", d.demPath.c_str());
            std::exit(1);
        }
        double geoTransform[6] = {600000.0, 10.0, 0.0, 5200000.0, 0.0, -10.0};
        GDALSetGeoTransform(dataset, geoTransform);
        GDALSetProjection(dataset, "EPSG:32632");
        d.heights.resize(std::size_t(kPacketsDemSize) * kPacketsDemSize);
        for (int y = 0; y < kPacketsDemSize; ++y) {
            for (int x = 0; x < kPacketsDemSize; ++x)
                d.heights[std::size_t(y) * kPacketsDemSize + std::size_t(x)] =
                    float(300.0 + 40.0 * std::sin(x * 0.01) * std::cos(y * 0.013) + 0.01 * y);
        }
        if (GDALRasterIO(GDALGetRasterBand(dataset, 1), GF_Write, 0, 0, kPacketsDemSize, kPacketsDemSize,
                         d.heights.data(), kPacketsDemSize, kPacketsDemSize, GDT_Float32, 0, 0)
            != CE_None)
            std::exit(1);
        GDALClose(dataset);
        const QSize lattice(kPacketsDemSize, kPacketsDemSize);
        d.canonical = Vantrel3D::writeCanonicalTerrainFile(
            lattice, QList<float>(d.heights.begin(), d.heights.end()), {});

        // 256 packets spread over the lattice, each with its triangle count.
        for (int i = 0; i < 256; ++i) {
            const int x = (i * 977) % (kPacketsDemSize - kPacketsCells - 1);
            const int y = (i * 1553) % (kPacketsDemSize - kPacketsCells - 1);
            const QRect packet(x, y, kPacketsCells, kPacketsCells);
            const auto built = Vantrel3D::buildTerrainPacket(
                lattice, packet,
                [&d](int column, int row) {
                    return packetsVertex(column, row, d.heights[std::size_t(row) * kPacketsDemSize + column]);
                },
                Vantrel3D::terrainPacketBytes(packet), {});
            Vantrel3D::TerrainDemandTicket ticket;
            ticket.identity = kPacketsIdentity;
            ticket.rect = packet;
            ticket.count = std::uint32_t(built.triangleVertices.size());
            ticket.cancelled = std::make_shared<std::atomic<bool>>(false);
            d.tickets.push_back(ticket);
        }
        return d;
    }();
    return data;
}

void readPackets(benchmark::State& state, const Vantrel3D::TerrainDemandSource& source)
{
    const auto& tickets = packetsData().tickets;
    std::size_t next = 0;
    for (auto _ : state) {
        const auto& ticket = tickets[next++ % tickets.size()];
        const auto payload = source.read(ticket, source.estimatedBytes(ticket));
        benchmark::DoNotOptimize(payload.vertices.data());
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()));
}

void BM_CanonicalSourcePackets(benchmark::State& state)
{
    const auto& data = packetsData();
    const Vantrel3D::CanonicalTerrainDemandSource source(data.canonical, kPacketsIdentity, false, 0.0f,
                                                         packetsVertex);
    readPackets(state, source);
}
BENCHMARK(BM_CanonicalSourcePackets)->Unit(benchmark::kMicrosecond);

void BM_DemSourcePackets(benchmark::State& state)
{
    const auto& data = packetsData();
    const Vantrel3D::DemTerrainDemandSource source(QString::fromStdString(data.demPath),
                                                   QSize(kPacketsDemSize, kPacketsDemSize),
                                                   QSize(kPacketsDemSize, kPacketsDemSize), kPacketsIdentity,
                                                   packetsVertex);
    readPackets(state, source);
}
BENCHMARK(BM_DemSourcePackets)->Unit(benchmark::kMicrosecond);

void BM_GdalRasterIOWindows(benchmark::State& state)
{
    const auto& data = packetsData();
    GDALDatasetH dataset = GDALOpen(data.demPath.c_str(), GA_ReadOnly);
    if (!dataset) {
        state.SkipWithError("open failed");
        return;
    }
    const QSize size(kPacketsDemSize, kPacketsDemSize);
    std::vector<Vantrel3D::TerrainSourceWindow> windows;
    for (const auto& ticket : data.tickets) {
        const QRect& p = ticket.rect;
        windows.push_back(Vantrel3D::terrainSourceWindow(size, size, QRect(p.x(), p.y(), p.width() + 1, p.height() + 1), 2));
    }
    std::size_t next = 0;
    for (auto _ : state) {
        const auto& request = windows[next++ % windows.size()].request;
        std::vector<float> samples(std::size_t(request.outputWidth) * std::size_t(request.outputHeight));
        if (GDALRasterIO(GDALGetRasterBand(dataset, 1), GF_Read, request.x, request.y, request.width,
                         request.height, samples.data(), request.outputWidth, request.outputHeight, GDT_Float32, 0,
                         0)
            != CE_None)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(samples.data());
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()));
    GDALClose(dataset);
}
BENCHMARK(BM_GdalRasterIOWindows)->Unit(benchmark::kMicrosecond);

} // namespace
