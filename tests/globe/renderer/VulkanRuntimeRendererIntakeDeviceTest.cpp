// Decoded tiles from local readers and a custom XYZ server reach the GPU
// through the frame's intake: budgets, refused and failed uploads, a staging
// buffer that cannot be made, wide images uploaded a band of rows at a time,
// elevation tiles of a wrong size, and a world image's overlay at 180 degrees.

#include "tests/globe/renderer/IntakeTestSupport.h"
#include "tests/globe/renderer/RuntimeFrameTestSupport.h"
#include "tests/globe/renderer/SolidTilePng.h"

#include "tests/globe/renderer/TerrariumTestTile.h"

#include "globe/tiles/LocalRasterLayer.h"
#include "globe/vector/SphereGeometry.h"
#include "support/globe/tiles/LocalLayerTestFixtures.h"

#include "LoopbackHttpServer.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QVulkanDeviceFunctions>

#include <atomic>
#include <cmath>
#include <mutex>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using namespace Vantrel3D::GlobeRuntime;
using namespace Vantrel3D::GlobeRuntime::Testing;
using Key = Vantrel3D::GlobeRuntime::TileKey;
using Tile = Vantrel3D::GlobeRuntime::DecodedTile;
using Vantrel3D::GlobeRuntime::Testing::IntakeTest::RuntimeIntakeTest;
using Vantrel3D::GlobeRuntime::Testing::IntakeTest::checkerTile;
using Vantrel3D::GlobeRuntime::Testing::IntakeTest::readyTiles;

using Vantrel3D::Testing::submitOneTime;


// One colour image of one level, in shader-read layout, copied to host
// memory; the image is left in the layout it had.
std::vector<std::uint8_t> readColourImage(QVulkanWindow& window, VkImage image, unsigned width, unsigned height)
{
    QVulkanDeviceFunctions* f = window.vulkanInstance()->deviceFunctions(window.device());
    const VkDevice device = window.device();
    const VkDeviceSize size = VkDeviceSize(width) * height * 4;
    VkBufferCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    info.size = size;
    info.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    VkBuffer buffer = VK_NULL_HANDLE;
    if (f->vkCreateBuffer(device, &info, nullptr, &buffer) != VK_SUCCESS) {
        ADD_FAILURE() << "no read-back buffer";
        return {};
    }
    VkMemoryRequirements needs{};
    f->vkGetBufferMemoryRequirements(device, buffer, &needs);
    VkMemoryAllocateInfo allocation{};
    allocation.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    allocation.allocationSize = needs.size;
    allocation.memoryTypeIndex = window.hostVisibleMemoryIndex();
    VkDeviceMemory memory = VK_NULL_HANDLE;
    std::vector<std::uint8_t> pixels;
    if (f->vkAllocateMemory(device, &allocation, nullptr, &memory) == VK_SUCCESS
        && f->vkBindBufferMemory(device, buffer, memory, 0) == VK_SUCCESS) {
        const auto layout = [&](VkCommandBuffer commands, VkImageLayout from, VkImageLayout to, VkAccessFlags fromAccess,
                                VkAccessFlags toAccess, VkPipelineStageFlags fromStage, VkPipelineStageFlags toStage) {
            VkImageMemoryBarrier barrier{};
            barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
            barrier.srcAccessMask = fromAccess;
            barrier.dstAccessMask = toAccess;
            barrier.oldLayout = from;
            barrier.newLayout = to;
            barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
            barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
            barrier.image = image;
            barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
            f->vkCmdPipelineBarrier(commands, fromStage, toStage, 0, 0, nullptr, 0, nullptr, 1, &barrier);
        };
        submitOneTime(window, [&](VkCommandBuffer commands) {
            layout(commands, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                VK_ACCESS_SHADER_READ_BIT, VK_ACCESS_TRANSFER_READ_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                VK_PIPELINE_STAGE_TRANSFER_BIT);
            VkBufferImageCopy copy{};
            copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
            copy.imageExtent = {width, height, 1};
            f->vkCmdCopyImageToBuffer(commands, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer, 1, &copy);
            layout(commands, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                VK_ACCESS_TRANSFER_READ_BIT, VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
            VkMemoryBarrier host{};
            host.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
            host.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
            host.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
            f->vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &host,
                0, nullptr, 0, nullptr);
        });
        void* mapped = nullptr;
        if (f->vkMapMemory(device, memory, 0, size, 0, &mapped) == VK_SUCCESS) {
            VkMappedMemoryRange range{};
            range.sType = VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE;
            range.memory = memory;
            range.size = VK_WHOLE_SIZE;
            f->vkInvalidateMappedMemoryRanges(device, 1, &range);
            const auto* bytes = static_cast<const std::uint8_t*>(mapped);
            pixels.assign(bytes, bytes + size);
            f->vkUnmapMemory(device, memory);
        }
    } else {
        ADD_FAILURE() << "no read-back memory";
    }
    f->vkDestroyBuffer(device, buffer, nullptr);
    if (memory != VK_NULL_HANDLE) {
        f->vkFreeMemory(device, memory, nullptr);
    }
    return pixels;
}

using Vantrel3D::GlobeRuntimeTest::solidPng;


struct StagingLimit {
    explicit StagingLimit(std::uint64_t bytes) { Renderer::setStagingLimitForTesting(bytes); }
    ~StagingLimit() { Renderer::setStagingLimitForTesting(~std::uint64_t(0)); }
};

struct UploadFailure {
    UploadFailure() { Renderer::setColourUploadFailureForTesting(true); }
    ~UploadFailure() { Renderer::setColourUploadFailureForTesting(false); }
};

TEST_F(RuntimeIntakeTest, LocalImageryIsUploadedAndDrawn)
{
    const Shown s = show(withImagery());
    ASSERT_NE(s.renderer, nullptr);
    s.renderer->setCamera(lookingAt(10.0, 45.0, 0.01));
    settle(*s.window);
    EXPECT_GT(readyTiles(*s.renderer), 1);
    EXPECT_EQ(s.renderer->tileSourceError(), QString());
    // sRGB textures: the view shows the checker's own colours once the
    // finer tiles have arrived. Where the squares' edges fall depends on the
    // level drawn, so count over the whole view instead of at fixed pixels.
    const auto checkerShown = [&] {
        const QImage image = grab(*s.window);
        int red = 0;
        int blue = 0;
        int samples = 0;
        for (int y = 2; y < image.height(); y += 4) {
            for (int x = 2; x < image.width(); x += 4) {
                const QColor colour = at(image, x, y);
                red += nearColour(colour, QColor(200, 40, 40), 24) ? 1 : 0;
                blue += nearColour(colour, QColor(40, 40, 200), 24) ? 1 : 0;
                ++samples;
            }
        }
        return red > samples / 5 && blue > samples / 5;
    };
    EXPECT_TRUE(waitFor([&] { return checkerShown() || (s.window->requestUpdate(), false); }));
}

TEST_F(RuntimeIntakeTest, TwelveColourUploadsPerFrame)
{
    const Shown s = show(withImagery());
    ASSERT_NE(s.renderer, nullptr);
    settle(*s.window);
    // Twenty finished tiles of tiles the cache holds, handed in at once.
    std::vector<Key> keys;
    for (int x = 0; x < 4; ++x) {
        for (int y = 0; y < 5; ++y) {
            keys.push_back(Key{3, x, y});
            s.renderer->ensureTileForTesting(keys.back()).state = 1;
        }
    }
    const std::atomic<bool> never{false};
    for (const Key& key : keys) {
        s.renderer->intakeForTesting().pendingColour.push_back(checkerTile(key, never));
    }
    const int before = readyTiles(*s.renderer);
    ASSERT_TRUE(drawMore(*s.window, 1));
    EXPECT_EQ(readyTiles(*s.renderer), before + 12);
    EXPECT_EQ(s.renderer->intakeForTesting().pendingColour.size(), 8u);
    ASSERT_TRUE(drawMore(*s.window, 1));
    EXPECT_EQ(readyTiles(*s.renderer), before + 20);
    EXPECT_TRUE(s.renderer->intakeForTesting().pendingColour.empty());
}

TEST_F(RuntimeIntakeTest, AFailedReplacementFallsBackToNoTexture)
{
    const Shown s = show(withImagery());
    ASSERT_NE(s.renderer, nullptr);
    settle(*s.window);
    const Key root{0, 0, 0};
    ASSERT_EQ(s.renderer->tilesForTesting().at(root).state, 2);
    {
        const UploadFailure failure;
        const std::atomic<bool> never{false};
        s.renderer->intakeForTesting().pendingColour.push_back(checkerTile(root, never));
        ASSERT_TRUE(drawMore(*s.window, 3));
    }
    const GpuTile& tile = s.renderer->tilesForTesting().at(root);
    EXPECT_EQ(tile.state, 1);
    EXPECT_EQ(tile.image, VK_NULL_HANDLE);
    EXPECT_EQ(tile.imageView, VK_NULL_HANDLE);
    EXPECT_EQ(tile.descriptorSet, VK_NULL_HANDLE);
    EXPECT_EQ(s.renderer->tilesDrawn(), s.renderer->selectionSize());
    EXPECT_EQ(validationErrors(), 0);
}

TEST_F(RuntimeIntakeTest, UploadsWaitWhileNoStagingBufferCanBeMade)
{
    Shown s;
    {
        const StagingLimit limit(0);
        s = show(withImagery());
        ASSERT_NE(s.renderer, nullptr);
        ASSERT_TRUE(drawMore(*s.window, 6));
        EXPECT_EQ(readyTiles(*s.renderer), 0);
        EXPECT_FALSE(s.renderer->tileSourceError().isEmpty());
        EXPECT_FALSE(s.renderer->intakeForTesting().pendingColour.empty());
    }
    settle(*s.window);
    EXPECT_GT(readyTiles(*s.renderer), 0);
    EXPECT_EQ(s.renderer->tileSourceError(), QString());
}

TEST_F(RuntimeIntakeTest, RefusedColourUploadsChangeNothing)
{
    const Shown s = show(withImagery());
    ASSERT_NE(s.renderer, nullptr);
    GpuTile tile;
    std::vector<unsigned char> pixels(4097 * 4, 0);
    unsigned cursor = 0;
    // Refusals return before anything is recorded.
    EXPECT_FALSE(s.renderer->uploadColorTextureForTesting(VK_NULL_HANDLE, tile, pixels.data(), pixels.size(), 4097, 1,
        false, nullptr));
    EXPECT_FALSE(s.renderer->uploadColorTextureForTesting(VK_NULL_HANDLE, tile, pixels.data(), 100, 16, 16, false, nullptr));
    EXPECT_FALSE(
        s.renderer->uploadColorTextureForTesting(VK_NULL_HANDLE, tile, nullptr, 16 * 16 * 4, 16, 16, false, nullptr));
    EXPECT_FALSE(s.renderer->uploadColorTextureForTesting(
        VK_NULL_HANDLE, tile, pixels.data(), 4 * 4, 2, 2, true, &cursor)); // mipmaps with a cursor
    cursor = 2;
    EXPECT_FALSE(
        s.renderer->uploadColorTextureForTesting(VK_NULL_HANDLE, tile, pixels.data(), 4 * 4, 2, 2, false, &cursor));
    EXPECT_EQ(tile.image, VK_NULL_HANDLE);
    EXPECT_EQ(tile.state, 0);
    EXPECT_EQ(cursor, 2u);
}

TEST_F(RuntimeIntakeTest, WideImagesUploadABandOfRowsPerCall)
{
    const Shown s = show(withImagery());
    ASSERT_NE(s.renderer, nullptr);
    settle(*s.window);
    // An atlas row is 16 KiB: 64 rows fill the 1 MiB a call may stage.
    constexpr unsigned width = 4096;
    constexpr unsigned height = 200;
    std::vector<unsigned char> pixels(std::size_t(width) * height * 4);
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x) {
            unsigned char* p = pixels.data() + (std::size_t(y) * width + x) * 4;
            p[0] = static_cast<unsigned char>(x);
            p[1] = static_cast<unsigned char>(x >> 8);
            p[2] = static_cast<unsigned char>(y);
            p[3] = static_cast<unsigned char>(255 - y);
        }
    }
    // A tile far from the view, so that the renderer releases the image with
    // its own; no frame runs between the calls.
    GpuTile& tile = s.renderer->ensureTileForTesting(Key{12, 100, 100});
    std::vector<unsigned> cursors;
    {
        const StagingLimit limit(1048576);
        unsigned cursor = 0;
        for (int call = 0; call < 8 && cursor < height; ++call) {
            bool uploaded = false;
            submitOneTime(*s.window, [&](VkCommandBuffer commands) {
                EXPECT_NO_THROW(uploaded = s.renderer->uploadColorTextureForTesting(
                                    commands, tile, pixels.data(), pixels.size(), width, height, false, &cursor));
            });
            ASSERT_TRUE(uploaded) << "call " << call;
            cursors.push_back(cursor);
            if (cursor < height) {
                // Unfinished: the image exists but is not drawable yet.
                EXPECT_NE(tile.image, VK_NULL_HANDLE);
                EXPECT_EQ(tile.imageView, VK_NULL_HANDLE);
                EXPECT_EQ(tile.descriptorSet, VK_NULL_HANDLE);
                EXPECT_NE(tile.state, 2);
            }
        }
    }
    EXPECT_EQ(cursors, (std::vector<unsigned>{64, 128, 192, 200}));
    ASSERT_EQ(tile.state, 2);
    EXPECT_NE(tile.imageView, VK_NULL_HANDLE);
    EXPECT_NE(tile.descriptorSet, VK_NULL_HANDLE);
    const std::vector<std::uint8_t> stored = readColourImage(*s.window, tile.image, width, height);
    ASSERT_EQ(stored.size(), pixels.size());
    const auto differ = std::mismatch(stored.begin(), stored.end(), pixels.begin());
    EXPECT_TRUE(differ.first == stored.end())
        << "first difference in row " << (differ.first - stored.begin()) / (width * 4);
    EXPECT_EQ(validationErrors(), 0);
}

TEST_F(RuntimeIntakeTest, CustomXyzTemplateTilesAreFetchedAndDrawn)
{
    // Coarse tiles are grey, so that the view's colours prove the finer
    // tiles arrived.
    const QColor even(30, 160, 60);
    const QColor odd(220, 180, 20);
    const QByteArray coarsePng = solidPng(QColor(90, 90, 90));
    const QByteArray evenPng = solidPng(even);
    const QByteArray oddPng = solidPng(odd);
    std::mutex servedMutex;
    std::set<std::tuple<int, int, int>> served;
    std::atomic<int> malformed{0};
    // Answers /xyz/<z>/<x>/<y>.png with a colour by the key's level and parity.
    LoopbackHttpServer server([&](const QByteArray& path, const QByteArray&, QTcpSocket& socket) {
        const QList<QByteArray> parts = path.split('/');
        bool ok = parts.size() == 5 && parts[1] == "xyz" && parts[4].endsWith(".png");
        bool zOk = false;
        bool xOk = false;
        bool yOk = false;
        const int z = ok ? parts[2].toInt(&zOk) : -1;
        const int x = ok ? parts[3].toInt(&xOk) : -1;
        const int y = ok ? parts[4].chopped(4).toInt(&yOk) : -1;
        ok = ok && zOk && xOk && yOk && z >= 0 && z <= 24 && x >= 0 && y >= 0 && x < (1 << z) && y < (1 << z);
        if (!ok) {
            ++malformed;
            LoopbackHttpServer::reply(socket, 404, "no");
            return true;
        }
        {
            const std::lock_guard lock(servedMutex);
            served.emplace(z, x, y);
        }
        const QByteArray& png = z < 6 ? coarsePng : (x + y) % 2 == 0 ? evenPng : oddPng;
        LoopbackHttpServer::reply(socket, 200, png, "Content-Type: image/png\r\n");
        return true;
    });
    QTemporaryDir cache;
    ASSERT_TRUE(cache.isValid());
    RuntimeOptions options = withImagery();
    options.localImagery = {};
    options.networkEnabled = true;
    // Spelled out: QUrl would encode the markers.
    options.customTileUrl
        = QStringLiteral("http://127.0.0.1:%1/xyz/{z}/{x}/{y}.png").arg(server.port());
    options.customTileCacheDirectory = cache.path();
    const Shown s = show(options);
    ASSERT_NE(s.renderer, nullptr);
    s.renderer->setCamera(lookingAt(10.0, 45.0, 0.01));
    const auto tilesShown = [&] {
        const QImage image = grab(*s.window);
        int shown = 0;
        for (const auto& [x, y] : {std::pair{20, 20}, std::pair{140, 20}, std::pair{20, 100}, std::pair{140, 100}}) {
            const QColor colour = at(image, x, y);
            shown += nearColour(colour, even, 24) || nearColour(colour, odd, 24) ? 1 : 0;
        }
        return shown == 4;
    };
    EXPECT_TRUE(waitFor([&] { return tilesShown() || (s.window->requestUpdate(), false); }));
    settle(*s.window);
    EXPECT_TRUE(tilesShown());
    EXPECT_EQ(malformed.load(), 0);
    EXPECT_EQ(s.renderer->tileSourceError(), QString());
    // Every drawable tile is one the server answered for its own key.
    int ready = 0;
    {
        const std::lock_guard lock(servedMutex);
        EXPECT_FALSE(served.empty());
        for (const auto& [key, tile] : s.renderer->tilesForTesting()) {
            if (tile.state == 2) {
                ++ready;
                EXPECT_TRUE(served.contains({key.z, key.x, key.y})) << key.z << "/" << key.x << "/" << key.y;
            }
        }
    }
    EXPECT_GT(ready, 1);
    EXPECT_EQ(validationErrors(), 0);
}

TEST_F(RuntimeIntakeTest, ElevationTilesOfAnotherSizeAreDropped)
{
    RuntimeOptions options = withImagery();
    options.terrainEnabled = true;
    options.localElevation = [](Key key, const std::atomic<bool>&) {
        return Tile{key, std::vector<std::uint8_t>(128 * 128 * 4, 7)};
    };
    const Shown s = show(options);
    ASSERT_NE(s.renderer, nullptr);
    settle(*s.window);
    // One handed to the upload directly is refused too.
    s.renderer->intakeForTesting().pendingElevation.push_back(
        Tile{Key{2, 1, 1}, std::vector<std::uint8_t>(128 * 128 * 4, 7)});
    ASSERT_TRUE(drawMore(*s.window, 2));
    EXPECT_TRUE(s.renderer->intakeForTesting().pendingElevation.empty());
    for (const auto& [key, tile] : s.renderer->elevTilesForTesting()) {
        EXPECT_NE(tile.state, 2);
        EXPECT_EQ(tile.image, VK_NULL_HANDLE);
    }
}

TEST_F(RuntimeIntakeTest, TileSourceSwitches)
{
    RuntimeOptions options = withImagery();
    options.localImagery = {};
    options.basemap = -1; // blank: nothing is fetched
    options.networkEnabled = true;
    const Shown s = show(options);
    ASSERT_NE(s.renderer, nullptr);
    ASSERT_FALSE(s.renderer->tilesForTesting().empty());
    const std::size_t cached = s.renderer->tilesForTesting().size();
    for (int index : {7, -2, -1}) {
        s.renderer->setTileSource(index, false); // out of range, or the current row without force
        EXPECT_EQ(s.renderer->tileSource(), -1);
        EXPECT_EQ(s.renderer->tilesForTesting().size(), cached);
    }
    // From -1 the next row is 0; the switch empties the colour cache. Back
    // to blank before any frame could fetch a tile.
    s.renderer->nextTileSource();
    EXPECT_EQ(s.renderer->tileSource(), 0);
    EXPECT_TRUE(s.renderer->tilesForTesting().empty());
    s.renderer->setTileSource(-1, true);
    EXPECT_EQ(s.renderer->tileSource(), -1);
    ASSERT_TRUE(drawMore(*s.window, 2));
    EXPECT_FALSE(s.renderer->tilesForTesting().empty());
    EXPECT_EQ(validationErrors(), 0);
}

TEST_F(RuntimeIntakeTest, SwitchesWithoutForceWaitWhileImageryIsLocal)
{
    const Shown s = show(withImagery());
    ASSERT_NE(s.renderer, nullptr);
    const int before = s.renderer->tileSource();
    s.renderer->setTileSource(before == 2 ? 3 : 2, false);
    EXPECT_EQ(s.renderer->tileSource(), before);
    s.renderer->setTileSource(-1, true);
    EXPECT_EQ(s.renderer->tileSource(), -1);
    EXPECT_TRUE(s.renderer->tilesForTesting().empty());
}

TEST_F(RuntimeIntakeTest, BlankBasemapGetsTheSyntheticBaseUnderARasterOverlay)
{
    RuntimeOptions options = withImagery();
    options.localImagery = {};
    options.basemap = -1;
    const Shown s = show(options);
    ASSERT_NE(s.renderer, nullptr);
    s.renderer->setRasterOverlay([](Key key, const std::atomic<bool>&) {
        // Transparent but for the first row: the base shows through.
        Tile tile{key, std::vector<std::uint8_t>(kTileBytes, 0)};
        for (std::size_t i = 0; i < 256 * 4; i += 4) {
            tile.bytes[i] = 255;
            tile.bytes[i + 3] = 255;
        }
        return tile;
    });
    settle(*s.window);
    const TileIntake& intake = s.renderer->intakeForTesting();
    ASSERT_FALSE(intake.rawBasemapTiles.empty());
    for (const auto& [key, base] : intake.rawBasemapTiles) {
        ASSERT_EQ(base.bytes.size(), kTileBytes);
        EXPECT_EQ(base.bytes[1000 * 4], 26);
        EXPECT_EQ(base.bytes[1000 * 4 + 1], 33);
        EXPECT_EQ(base.bytes[1000 * 4 + 2], 51);
    }
    EXPECT_FALSE(intake.overlayTiles.empty());
    EXPECT_GT(readyTiles(*s.renderer), 0);
    EXPECT_EQ(validationErrors(), 0);
}

TEST_F(RuntimeIntakeTest, HeightRangesHoldSeaLevel)
{
    RuntimeOptions options = withImagery();
    options.terrainEnabled = true;
    options.localElevation = [](Key key, const std::atomic<bool>&) {
        return Tile{key, terrariumTestTile([](int x, int) { return 100.0 + x; })};
    };
    const Shown s = show(options);
    ASSERT_NE(s.renderer, nullptr);
    settle(*s.window);
    int ready = 0;
    for (const auto& [key, tile] : s.renderer->elevTilesForTesting()) {
        if (tile.state == 2) {
            ++ready;
            EXPECT_TRUE(tile.rangeValid);
            EXPECT_EQ(tile.minHeight, 0.0) << "all heights are positive";
            EXPECT_EQ(tile.maxHeight, 355.0);
            EXPECT_NE(tile.descriptorSet, VK_NULL_HANDLE);
        }
    }
    EXPECT_GT(ready, 0);
}

// A world image of one colour over a white basemap, seen across the
// antimeridian at a zoom where its tile pixels are narrower than its own:
// the row through 180 degrees shows the image's colour from side to side,
// with no line of the basemap between its east and west edges.
TEST_F(RuntimeIntakeTest, AWorldImageOverlayShowsNoSeamAtTheAntimeridian)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString world = folder.filePath(QStringLiteral("world.tif"));
    ASSERT_TRUE(LocalLayerTest::createGrid(world, LocalLayerTest::geographicGrid({720, 360, -180.0, 90.0, 0.5}, 3,
                                                                                 GDT_Byte),
                                           [](int band, int, int) { return band == 1 ? 40 : band == 2 ? 90 : 160; }));
    const LocalDemResult raster = openLocalRaster(world);
    ASSERT_TRUE(raster.error.isEmpty()) << raster.error.toStdString();
    RuntimeOptions options = bareGlobe();
    options.localImagery = [](Key key, const std::atomic<bool>&) {
        return Tile{key, std::vector<std::uint8_t>(kTileBytes, 255)};
    };
    const Shown s = show(options, 160, 120);
    ASSERT_NE(s.renderer, nullptr);
    s.renderer->setRasterOverlay(raster.reader);
    s.renderer->setCamera(lookingAt(180.0, 0.0, 0.03));
    settle(*s.window);
    const QImage image = grab(*s.window);
    ASSERT_FALSE(image.isNull());
    const int y = image.height() / 2;
    const QColor middle = at(image, image.width() / 2, y);
    EXPECT_LT(middle.red(), 128) << "the image, not the basemap";
    for (int x = 0; x < image.width(); ++x)
        EXPECT_TRUE(nearColour(at(image, x, y), middle, 3)) << x << ": " << at(image, x, y).name().toStdString();
    EXPECT_EQ(validationErrors(), 0);
}

} // namespace
