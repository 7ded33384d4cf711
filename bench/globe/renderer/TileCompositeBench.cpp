// Source-over compositing of 1,000 overlay tiles over basemap tiles with the
// intake's composite, beside the same blend done by QPainter::drawImage
// (CompositionMode_SourceOver) on QImage::Format_RGBA8888.

#include "globe/renderer/TileIntake.h"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

using Vantrel3D::GlobeRuntime::kTileBytes;
using Vantrel3D::GlobeRuntime::kTilePixels;
using Vantrel3D::GlobeRuntime::TileIntake;
using Tile = Vantrel3D::GlobeRuntime::DecodedTile;

constexpr int kPairs = 1000;

// Four distinct random tiles reused cyclically keep the set small in memory.
std::vector<Tile> randomTiles(unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<Tile> tiles(4);
    for (Tile& tile : tiles) {
        tile.bytes.resize(kTileBytes);
        for (std::uint8_t& b : tile.bytes) {
            b = std::uint8_t(byte(random));
        }
    }
    return tiles;
}

void BM_TileIntakeComposite(benchmark::State& state)
{
    const std::vector<Tile> overlays = randomTiles(1);
    const std::vector<Tile> bases = randomTiles(2);
    for (auto _ : state) {
        for (int i = 0; i < kPairs; ++i) {
            Tile r = TileIntake::composite(overlays[std::size_t(i) % 4], bases[std::size_t(i) % 4]);
            benchmark::DoNotOptimize(r.bytes.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * kPairs);
}

void BM_QPainterSourceOver(benchmark::State& state)
{
    const std::vector<Tile> overlays = randomTiles(1);
    const std::vector<Tile> bases = randomTiles(2);
    const auto image = [](const Tile& tile) {
        return QImage(tile.bytes.data(), kTilePixels, kTilePixels, QImage::Format_RGBA8888);
    };
    for (auto _ : state) {
        for (int i = 0; i < kPairs; ++i) {
            QImage result = image(bases[std::size_t(i) % 4]).copy(); // the composite returns a copy too
            QPainter painter(&result);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            painter.drawImage(0, 0, image(overlays[std::size_t(i) % 4]));
            painter.end();
            benchmark::DoNotOptimize(result.constBits());
        }
    }
    state.SetItemsProcessed(state.iterations() * kPairs);
}

BENCHMARK(BM_TileIntakeComposite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QPainterSourceOver)->Unit(benchmark::kMillisecond);

} // namespace
