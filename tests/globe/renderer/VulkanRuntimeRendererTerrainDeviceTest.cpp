// Terrain reconfiguration of a renderer with resources, and elevation
// queries answered from local and served elevation tiles.

#include "tests/globe/renderer/RuntimeFrameTestSupport.h"

#include "tests/globe/renderer/TerrariumTestTile.h"

#include "LoopbackHttpServer.h"
#include "support/LercTestWriter.h"

#include <gtest/gtest.h>

#include <QStandardPaths>
#include <QTcpSocket>

#include <atomic>
#include <cmath>

namespace {

using namespace Vantrel3D::GlobeRuntime;
using namespace Vantrel3D::GlobeRuntime::Testing;
using Tile = Vantrel3D::GlobeRuntime::DecodedTile;

int readyElevation(Renderer& renderer)
{
    int ready = 0;
    for (const auto& [key, tile] : renderer.elevTilesForTesting()) {
        ready += tile.state == 2 ? 1 : 0;
    }
    return ready;
}

class TerrainDeviceTest : public RuntimeFrameTest {
protected:
    static RuntimeOptions plain(RuntimeOptions options)
    {
        options.atmosphereEnabled = false;
        options.spaceBackgroundEnabled = false;
        return options;
    }
    // Draws frames until the height at `point` is within 0.01 m of `expected`.
    static bool heightArrives(RuntimeWindow& window, Renderer& renderer, Vec3 point, double expected)
    {
        return waitFor(
            [&] {
                double height = 0.0;
                if (renderer.elevationAt(point, height) && std::abs(height - expected) < 0.01) {
                    return true;
                }
                window.requestUpdate();
                return false;
            });
    }
};

TEST_F(TerrainDeviceTest, OnlyAnEffectiveReconfigurationDropsElevation)
{
    RuntimeOptions options = plain(offline());
    options.localElevation = [](Key key, const std::atomic<bool>&) {
        static const std::vector<std::uint8_t> flat = terrariumTestTile([](int, int) { return 1234.0; });
        return Tile{key, flat};
    };
    const Shown s = show(options);
    ASSERT_NE(s.renderer, nullptr);
    Renderer& renderer = *s.renderer;
    ASSERT_TRUE(heightArrives(*s.window, renderer, Vec3{1.0, 0.0, 0.0}, 1234.0));
    settle(*s.window);
    const std::size_t resident = renderer.elevTilesForTesting().size();
    const std::uint64_t revision = renderer.elevationRevision();
    ASSERT_GT(readyElevation(renderer), 0);

    // The same source, zoom and encoding with another exaggeration keeps everything.
    renderer.configureTerrain(renderer.terrainUrl(), renderer.terrainMaxZoom(), 2.5f, renderer.terrainLerc(), false);
    EXPECT_FLOAT_EQ(renderer.terrainExaggeration(), 2.5f);
    EXPECT_EQ(renderer.elevTilesForTesting().size(), resident);
    EXPECT_EQ(renderer.elevationRevision(), revision);

    // A new zoom drops every elevation tile at once and re-keys colour tiles.
    const std::size_t retiredBefore = renderer.retiredForTesting().size();
    renderer.configureTerrain(renderer.terrainUrl(), 1, 2.5f, renderer.terrainLerc(), false);
    EXPECT_TRUE(renderer.elevTilesForTesting().empty());
    EXPECT_EQ(renderer.elevationRevision(), revision + 1);
    EXPECT_GE(renderer.retiredForTesting().size(), retiredBefore + std::size_t(readyElevation(renderer)));
    EXPECT_TRUE(renderer.intakeForTesting().pendingElevation.empty());
    ASSERT_FALSE(renderer.tilesForTesting().empty());
    for (const auto& [key, tile] : renderer.tilesForTesting()) {
        EXPECT_EQ(tile.elevKey.z, std::min(key.z, 1));
        EXPECT_EQ(tile.elevKey.x, key.x >> (key.z - tile.elevKey.z));
        EXPECT_FLOAT_EQ(tile.elevScale, float(1.0 / std::ldexp(1.0, key.z - tile.elevKey.z)));
        EXPECT_FALSE(tile.spikeChecked);
    }
    double height = 0.0;
    EXPECT_FALSE(renderer.elevationAt(Vec3{1.0, 0.0, 0.0}, height));
    // The rebuilt local source brings the heights back.
    EXPECT_TRUE(heightArrives(*s.window, renderer, Vec3{1.0, 0.0, 0.0}, 1234.0));
    settle(*s.window);

    // A new DEM overlay forces a reconfiguration with the current values.
    const std::uint64_t beforeOverlay = renderer.elevationRevision();
    renderer.setDemOverlay([](Key key, const std::atomic<bool>&) { return Tile{key, {}}; }, std::nullopt);
    EXPECT_TRUE(renderer.elevTilesForTesting().empty());
    EXPECT_EQ(renderer.elevationRevision(), beforeOverlay + 1);
    EXPECT_EQ(renderer.terrainMaxZoom(), 1);
    EXPECT_FLOAT_EQ(renderer.terrainExaggeration(), 2.5f);
    settle(*s.window);
    EXPECT_EQ(validationErrors(), 0);
}

// Elevation over HTTP from a server on the loopback: Terrarium PNG tiles
// first, then a LERC image server configured without placeholders.
TEST_F(TerrainDeviceTest, ServedTerrariumAndLercElevationAnswerQueries)
{
    QStandardPaths::setTestModeEnabled(true);
    std::atomic<int> lercRequests{0};
    std::atomic<int> badPaths{0};
    LoopbackHttpServer server([&](const QByteArray& path, const QByteArray&, QTcpSocket& socket) {
        if (path.startsWith("/terrarium/")) {
            LoopbackHttpServer::reply(socket, 200, LercTestWriter::terrariumPng([](int, int) { return 777.0; }),
                "Content-Type: image/png\r\n");
        } else if (path.startsWith("/ImageServer/tile/")) {
            ++lercRequests;
            LoopbackHttpServer::reply(
                socket, 200, LercTestWriter::encode(LercTestWriter::grid(256, 256, [](int, int) { return 321.5; })));
        } else {
            ++badPaths;
            LoopbackHttpServer::reply(socket, 404, "no");
        }
        return true;
    });
    const QString host = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
    RuntimeOptions options = plain(RuntimeOptions{});
    options.basemap = -1; // no imagery requests
    options.terrainUrl = host + QStringLiteral("/terrarium/{z}/{x}/{y}.png");
    options.terrainMaxZoom = 2;
    const Shown s = show(options);
    ASSERT_NE(s.renderer, nullptr);
    Renderer& renderer = *s.renderer;
    const Vec3 point{1.0, 0.0, 0.0};
    ASSERT_TRUE(heightArrives(*s.window, renderer, point, 777.0));
    EXPECT_EQ(lercRequests.load(), 0);

    renderer.configureTerrain(host + QStringLiteral("/ImageServer//"), 2, 1.0f, true, false);
    EXPECT_TRUE(renderer.terrainLerc());
    EXPECT_TRUE(renderer.elevTilesForTesting().empty());
    EXPECT_TRUE(heightArrives(*s.window, renderer, point, 321.5));
    EXPECT_GT(lercRequests.load(), 0);
    EXPECT_EQ(badPaths.load(), 0) << "the tile path is appended once, without a doubled slash";
    EXPECT_EQ(renderer.elevationError(), QString());
    settle(*s.window);
    EXPECT_EQ(validationErrors(), 0);
}

} // namespace
