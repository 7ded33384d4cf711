// readTileset of a generated 10000-tile manifest against QJsonDocument::fromJson
// of the same bytes (the parse alone is the floor of any checked reader).
#include "viewer3d/tiles/TilesetReader.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <atomic>

namespace {

QByteArray quadTile(int depth, int& remaining, const QByteArray& path)
{
    --remaining;
    QByteArray text = R"({"boundingVolume":{"box":[0,0,0,10,0,0,0,10,0,0,0,10]},"geometricError":)"
        + QByteArray::number(64 >> depth) + R"(,"content":{"uri":"tiles/)" + path + R"(.glb"})";
    if (depth == 0)
        text += R"(,"refine":"REPLACE","transform":[1,0,0,0,0,1,0,0,0,0,1,0,4000000,300000,4500000,1])";
    QByteArray children;
    for (int i = 0; i < 4 && depth < 7 && remaining > 0; ++i) {
        children += (children.isEmpty() ? "" : ",") + quadTile(depth + 1, remaining, path + "_" + QByteArray::number(i));
    }
    if (!children.isEmpty())
        text += R"(,"children":[)" + children + "]";
    return text + "}";
}

struct Fixture {
    QTemporaryDir folder;
    QString path;
    QByteArray bytes;
    Fixture()
    {
        int remaining = 10000;
        bytes = R"({"asset":{"version":"1.0"},"geometricError":100,"root":)" + quadTile(0, remaining, "r") + "}";
        path = folder.filePath(QStringLiteral("tileset.json"));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void readTilesetManifest(benchmark::State& state)
{
    const std::atomic<bool> cancel{false};
    (void)fixture(); // generated outside the timed loop
    for (auto _ : state) {
        const Vantrel3D::Tileset tileset = Vantrel3D::readTileset(fixture().path, cancel);
        benchmark::DoNotOptimize(tileset.tiles.size());
        state.counters["tiles"] = double(tileset.tiles.size());
    }
    state.SetBytesProcessed(state.iterations() * fixture().bytes.size());
}

void qtJsonParse(benchmark::State& state)
{
    (void)fixture();
    for (auto _ : state) {
        QFile file(fixture().path);
        (void)file.open(QIODevice::ReadOnly);
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
        benchmark::DoNotOptimize(document.isObject());
    }
    state.SetBytesProcessed(state.iterations() * fixture().bytes.size());
}

} // namespace

BENCHMARK(readTilesetManifest)->Unit(benchmark::kMillisecond);
BENCHMARK(qtJsonParse)->Unit(benchmark::kMillisecond);
